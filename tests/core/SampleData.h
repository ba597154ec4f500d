// Test data for the compression and file-engine tests.
#pragma once

#include <QByteArray>

#include <cstdint>

namespace vxtest {

// Size bytes that compress to about half: text-like runs mixed with noise,
// the same for the same Seed.
inline QByteArray SampleData(qint64 Size, std::uint32_t Seed = 1)
{
    QByteArray data(Size, Qt::Uninitialized);
    std::uint32_t x = Seed * 2654435761u + 1;
    for (qint64 i = 0; i < Size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data[i] = (x & 0x100) ? char('a' + (i / 7) % 26) : char(x & 0xFF);
    }
    return data;
}

} // namespace vxtest
