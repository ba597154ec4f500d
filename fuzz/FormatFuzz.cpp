// Message and date patterns: Format, SafeFormat and FormatDateTime with a
// fuzzed pattern and typed arguments.
//
// Input: a byte with the number of arguments (low 3 bits), per argument a
// kind byte and its value (8 bytes, a string a block), then the pattern as
// UTF-8.
#include "fuzz/FuzzSupport.h"

#include "core/text/DateTimeFormat.h"
#include "core/text/ExtSysUtils.h"

#include <cstring>

namespace {

std::uint64_t Value(vxfuzz::TInput &In)
{
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= std::uint64_t(In.Byte()) << (8 * i);
    return v;
}

FormatArg Argument(vxfuzz::TInput &In)
{
    const std::uint8_t kind = In.Byte() % 8;
    switch (kind) {
    case 0:
        return FormatArg(int(std::int32_t(Value(In))));
    case 1:
        return FormatArg(unsigned(Value(In)));
    case 2:
        return FormatArg(static_cast<long long>(Value(In)));
    case 3:
        return FormatArg(static_cast<unsigned long long>(Value(In)));
    case 4: {
        const std::uint64_t bits = Value(In);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return FormatArg(d);
    }
    case 5:
        return FormatArg(QString::fromUtf8(In.Block()));
    case 6:
        return FormatArg(QChar(char16_t(Value(In))));
    default:
        return FormatArg(reinterpret_cast<const void *>(static_cast<std::uintptr_t>(Value(In))));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    vxfuzz::Prepare();
    vxfuzz::TInput in(Data, Size);
    const int count = in.Byte() & 7;
    FormatArgs args;
    double date = 0;
    for (int i = 0; i < count; ++i) {
        args.append(Argument(in));
        if (args.last().GetKind() == FormatArg::Kind::Float)
            date = args.last().AsFloat();
    }
    const QString pattern = QString::fromUtf8(in.Rest());
    (void)SafeFormat(pattern, args);
    try {
        (void)Format(pattern, args);
    } catch (const Exception &) {
    }
    try {
        (void)FormatDateTime(pattern, date);
    } catch (const Exception &) {
    }
    return 0;
}
