#include "core/text/AnsiStrings.h"

#include <QList>
#include <QSysInfo>

#include <cerrno>
#include <iconv.h>

namespace {

// Bytes that Windows-1252 leaves unassigned. Windows maps them to the C1
// control of the same value both ways; iconv rejects them, so they are
// handled here and nothing read from old files is lost.
bool IsUnassigned(unsigned Code)
{
    return Code == 0x81 || Code == 0x8D || Code == 0x8F || Code == 0x90 || Code == 0x9D;
}

const char *Ucs4Name()
{
    return QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-32LE" : "UTF-32BE";
}

// A fresh descriptor per call: iconv state is not shared between threads.
class TIconv
{
public:
    TIconv(const char *To, const char *From) : FCd(iconv_open(To, From)) {}
    ~TIconv()
    {
        if (Valid())
            iconv_close(FCd);
    }
    TIconv(const TIconv &) = delete;
    TIconv &operator=(const TIconv &) = delete;

    bool Valid() const { return FCd != reinterpret_cast<iconv_t>(-1); }
    // Converts one unit; False when the target has no such character.
    bool Convert(const char *In, size_t InLen, char *Out, size_t OutLen)
    {
        char *in = const_cast<char *>(In);
        return iconv(FCd, &in, &InLen, &Out, &OutLen) != size_t(-1);
    }

private:
    iconv_t FCd;
};

} // namespace

QByteArray StringToAnsi(const QString &S)
{
    QByteArray result;
    if (S.isEmpty())
        return result;
    // Unpaired surrogates arrive here as U+FFFD and become "?".
    QList<uint> codes = S.toUcs4();
    result.reserve(codes.size());
    TIconv cd("WINDOWS-1252", Ucs4Name());
    for (uint code : codes) {
        char out = '?';
        if (code < 0x80)
            out = char(code);
        else if (IsUnassigned(code))
            out = char(code);
        else if (!cd.Valid() || !cd.Convert(reinterpret_cast<const char *>(&code), sizeof code, &out, 1))
            out = '?';
        result.append(out);
    }
    return result;
}

bool IsAnsiText(const QString &S)
{
    // A character the code page lacks comes back as "?".
    return AnsiToString(StringToAnsi(S)) == S;
}

QString AnsiToString(const QByteArray &S)
{
    QString result;
    result.reserve(S.size());
    TIconv cd(Ucs4Name(), "WINDOWS-1252");
    for (char c : S) {
        auto byte = static_cast<unsigned char>(c);
        uint code = 0xFFFD;
        if (byte < 0x80 || IsUnassigned(byte))
            code = byte;
        else if (cd.Valid())
            cd.Convert(&c, 1, reinterpret_cast<char *>(&code), sizeof code);
        result.append(QChar(char16_t(code)));
    }
    return result;
}
