#include "core/transfer/AeWriteDevice.h"

#include "core/fs/HandleStream.h"
#include "core/text/SystemErrors.h"
#include "core/transfer/AesLib.h"
#include "core/transfer/MemoryBuffer.h"

#include <QBuffer>

#include <algorithm>
#include <functional>

namespace {

// Encrypted in pieces, so the buffer stays small and in the cache.
constexpr qint64 PieceSize = 64 * 1024;

// Whether Size bytes at Data lie in the array Bytes (a caller writing a
// buffer's own bytes into it): those would move as it grows.
bool Overlaps(const QByteArray &Bytes, const char *Data, qint64 Size)
{
    const std::less<const char *> before;
    return before(Data, Bytes.constData() + Bytes.capacity()) && before(Bytes.constData(), Data + Size);
}

} // namespace

TAeWriteDevice::TAeWriteDevice(TEncryption &Encryption, QIODevice *Dest)
    : FEncryption(Encryption), FDest(Dest)
{
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 TAeWriteDevice::readData(char *, qint64)
{
    return -1;
}

qint64 TAeWriteDevice::writeData(const char *Data, qint64 Size)
{
    if (FLastError)
        return -1;
    // A destination in memory is encrypted into where the bytes go: no
    // buffer of our own and no copy out of it.
    if (QBuffer *memory = InMemory(FDest, QIODevice::WriteOnly); memory && !Overlaps(memory->buffer(), Data, Size)) {
        FEncryption.EncryptBlock(Data, MemoryRoom(memory, Size), Size);
        Advance(memory, Size);
        return Size;
    }
    if (FBuffer.empty())
        FBuffer.resize(size_t(PieceSize));
    for (qint64 done = 0; done < Size;) {
        const qint64 n = std::min(PieceSize, Size - done);
        // Encrypted from the caller's bytes into the buffer: the copy is
        // the transform's own write, no pass of its own.
        FEncryption.EncryptBlock(Data + done, FBuffer.data(), n);
        try {
            WriteStreamBuffer(FDest, FBuffer.data(), n);
        } catch (const EWriteFileStreamError &e) {
            FLastError = e.FCode();
            return -1;
        } catch (const std::exception &) {
            FLastError = StreamError(FDest);
            if (!FLastError)
                FLastError = ERROR_WRITE_FAULT;
            return -1;
        }
        done += n;
    }
    return Size;
}
