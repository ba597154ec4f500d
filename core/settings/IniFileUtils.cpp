/*
 * Holds the text of an INI file in memory as sections of entries, lets callers read and change
 * them, and writes the whole file back. Loading finds the encoding from the mark or the bytes,
 * decodes the text and splits it through ReadIniLineView. Sections are found through an index of
 * case-insensitive names, and entries by scan or index depending on their number; in both, the
 * first of equal names wins. Changes stay in memory until UpdateFile encodes the sections and
 * replaces the file. TUnicodeIniFile adds UTF-16LE output, a read-only mode and 64-bit numbers,
 * while the one-shot functions load the file anew at each call.
 */
#include "core/settings/IniFileUtils.h"
#include "core/fs/WholeFile.h"
#include "core/settings/IniLines.h"

#include "core/text/AnsiStrings.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/NameBytes.h"
#include "core/text/StringUtils.h"
#include "core/text/SystemErrors.h"
#include "core/text/Translate.h"

#include <QFileInfo>
#include <QSysInfo>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ---- Lines and numbers -----------------------------------------------------

// Trims blanks and control characters (everything up to the blank).
QStringView TrimBlanks(QStringView S)
{
    // The result is a part of S, not a copy, so it lives only as long as the text behind S. A text
    // of nothing but blanks ends with b equal to e and gives an empty view. A no-break space
    // (0xA0) is above the limit and stays.
    qsizetype b = 0, e = S.size();
    while (b < e && S[b].unicode() <= 0x20)
        ++b;
    while (e > b && S[e - 1].unicode() <= 0x20)
        --e;
    return S.mid(b, e - b);
}

TIniName IniName(const QString &Name)
{
    return TIniName{Name};
}

// The key part of an entry line; false for a line without "=".
bool EntryName(QStringView Entry, QStringView &Name)
{
    // The first "=" splits, so "Path=a=b" has the name "Path". A line without one is still kept
    // and written back, but no lookup by key can find it.
    qsizetype eq = Entry.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    Name = Entry.left(eq);
    return true;
}

// Keeps the position of the first of several equal names.
void InsertFirst(QHash<TIniName, qsizetype> &Index, const TIniName &Name, qsizetype Position)
{
    const qsizetype had = Index.size();
    // The operator adds a missing name, so a grown size tells a new name from a known one with a
    // single lookup. For a known name the earlier position stands.
    qsizetype &position = Index[Name];
    if (Index.size() != had)
        position = Position;
}

bool HasLineBreak(const QString &Name)
{
    return Name.contains(QLatin1Char('\r')) || Name.contains(QLatin1Char('\n'));
}

// A section name that reads back as written: "[Name]" on one line.
bool IsWritableSectionName(const QString &Name)
{
    return !HasLineBreak(Name) && !Name.contains(QLatin1Char(']'));
}

// A key that reads back as written: "Key=Value" on one line, split at the
// first "=", and not taken for a section header.
bool IsWritableKeyName(const QString &Name)
{
    // The bracket matters because ReadIniLineView tests for a header first: the key "[a" with the
    // value "b]" would be written as "[a=b]" and read as a section.
    return !HasLineBreak(Name) && !Name.contains(QLatin1Char('=')) && !Name.startsWith(QLatin1Char('['));
}

// Bytes without a byte-order mark, as TUnmarkedEncoding decides.
QString DecodeUnmarked(const QByteArray &Data, TIniEncoding &Encoding)
{
    // The whole text goes in as one piece, so no character can be cut between two pieces and
    // wrongly count as an error.
    TUnmarkedEncoding sniff;
    sniff.Add(Data);
    Encoding = sniff.Result();
    return Encoding == TIniEncoding::Utf8NoBom ? QString::fromUtf8(Data) : AnsiToString(Data);
}

// An integer text: optional sign, then decimal digits, or "$" or "0x" and
// hexadecimal digits. A decimal magnitude must fit a signed 64-bit value; a
// hexadecimal one of up to 16 digits is taken as a bit pattern.
bool ParseIniNumber(QStringView S, std::uint64_t &Magnitude, bool &Negative, bool &Hex)
{
    qsizetype i = 0;
    Negative = false;
    if (i < S.size() && (S[i] == QLatin1Char('-') || S[i] == QLatin1Char('+')))
        Negative = S[i++] == QLatin1Char('-');
    Hex = false;
    if (i < S.size() && S[i] == QLatin1Char('$')) {
        Hex = true;
        ++i;
    } else if (i + 1 < S.size() && S[i] == QLatin1Char('0') && (S[i + 1] == QLatin1Char('x') || S[i + 1] == QLatin1Char('X'))) {
        Hex = true;
        i += 2;
    }
    // A sign or prefix alone, such as "-" or "0x", is no number, and neither is an empty text. On
    // failure Negative and Hex may already be set, but Magnitude is not.
    if (i >= S.size())
        return false;
    std::uint64_t v = 0;
    int digits = 0;
    for (; i < S.size(); ++i) {
        char16_t c = S[i].unicode();
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (Hex && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (Hex && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        if (Hex) {
            // Leading zeros do not count, so "$00000000000000001" passes with one digit, while a
            // 17th significant digit would push bits out of the 64.
            if (v != 0 || d != 0)
                ++digits;
            if (digits > 16)
                return false;
            v = v * 16 + d;
        } else {
            // Checked before multiplying, so that v * 10 cannot wrap. The bound is
            // 922337203685477580; that value followed by the digit 8 gives exactly 2^63 and
            // passes, while a 9 fails the second check.
            if (v > (std::uint64_t(1) << 63) / 10)
                return false;
            v = v * 10 + d;
            if (v > (std::uint64_t(1) << 63))
                return false;
        }
    }
    // 2^63 itself is a valid magnitude only behind a minus sign, where it is the smallest signed
    // 64-bit value.
    if (!Hex && !Negative && v > std::uint64_t(INT64_MAX))
        return false;
    Magnitude = v;
    return true;
}

std::uint32_t LastError(const QString &Path, std::uint32_t Fallback)
{
    // Taken at once, since a later call may change errno. Fallback serves when errno is zero.
    int e = errno;
    return e != 0 ? ErrnoToSystemError(e, Path) : Fallback;
}

[[noreturn]] void RaiseWriteError(const QString &FileName, std::uint32_t Code)
{
    throw EWriteError(SafeFormat(Tr("Error writing to \"%s\""), {FileName}), int(Code));
}

} // namespace

// ---- TMemIniFile -----------------------------------------------------------

TMemIniFile::TMemIniFile(const QString &FileName)
    : FFileName(FileName)
{
    // The file is read here, so constructing the object raises EFOpenError when the file exists
    // but cannot be read.
    LoadFromFile();
}

namespace {

// Reads the rest of Fd behind the Had bytes of Data into it, in place
// (Data is a QByteArray or a QString taken as bytes); 0 or the errno.
template <class TBuffer>
int ReadRest(int Fd, TBuffer &Data, qsizetype &Had, qsizetype Expected)
{
    // All sizes below are in bytes, but the buffer grows in its own units: a QString asked for 11
    // bytes gets 6 units, which is 12 bytes.
    constexpr qsizetype Unit = qsizetype(sizeof(*Data.data()));
    const auto room = [&](qsizetype Bytes) {
        Data.reserve((Bytes + Unit - 1) / Unit);
        Data.resize((Bytes + Unit - 1) / Unit);
    };
    room(std::max(Expected, Had) + 1); // one byte more sees the end
    for (;;) {
        const qsizetype free = Data.size() * Unit - Had;
        // A full buffer does not mean the end, only a read of 0 bytes does. The buffer then grows
        // by half, but by at least 65536 bytes: from 1000 bytes to 66536, from 200000 to 300000.
        if (free == 0) {
            if (Had > MaxIniFileBytes)
                return EFBIG; // grew while read
            room(Had + std::max<qsizetype>(Had / 2, 65536));
            continue;
        }
        const ssize_t n = ::read(Fd, reinterpret_cast<char *>(Data.data()) + Had, size_t(free));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return 0;
        // Data keeps unused room behind Had, so the caller must go by Had and not by the size of
        // the buffer.
        Had += n;
    }
}

} // namespace

void TMemIniFile::LoadFromFile()
{
    // Without a name the object starts empty and lives in memory only; UpdateFile raises
    // EWriteError for it.
    if (FFileName.isEmpty())
        return;
    int fd = -1;
    int err = OpenIniForRead(FFileName, fd);
    if (err == 0 && fd < 0)
        return; // a missing file gives an empty object
    // A UTF-16 file is read straight into its text: never held twice.
    QByteArray data;
    QString units;
    qsizetype had = 0;
    bool wide = false;
    if (fd >= 0) {
        struct stat st;
        char mark[3];
        ssize_t n = 0;
        if (::fstat(fd, &st) != 0) {
            err = errno;
        } else {
            // A read may deliver fewer bytes than asked for, so it is repeated until three are
            // there or the file ends. A file shorter than three bytes leaves n smaller and is no
            // error.
            while (n < qsizetype(sizeof mark)) {
                const ssize_t got = ::read(fd, mark + n, sizeof mark - size_t(n));
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0) {
                    err = got < 0 ? errno : 0;
                    break;
                }
                n += got;
            }
        }
        if (err == 0) {
            const QByteArrayView start(mark, n);
            qsizetype markSize = 0;
            // Without a mark this sets Ansi for now; DecodeUnmarked decides between Ansi and
            // Utf8NoBom once all the bytes are there.
            MarkedIniEncoding(start, FEncoding, markSize);
            wide = FEncoding == TIniEncoding::Utf16LE || FEncoding == TIniEncoding::Utf16BE;
            if (wide) {
                // The byte behind a UTF-16 mark is the text's first.
                units.resize(1);
                // Three bytes were read but the mark has two, so up to one byte of text is already
                // here. It must go to the front of units, and ReadRest continues behind it.
                std::memcpy(units.data(), start.data() + markSize, size_t(n - markSize));
                had = n - markSize;
                err = ReadRest(fd, units, had, qsizetype(st.st_size) - markSize);
            } else {
                // The bytes read as a possible mark go in front, since an unmarked file needs them
                // as text. A UTF-8 mark stays in data too and is skipped when decoding.
                data.append(start);
                had = data.size();
                err = ReadRest(fd, data, had, qsizetype(st.st_size));
            }
        }
        ::close(fd);
    }
    if (err != 0)
        RaiseIniOpenError(FFileName, err);

    if (wide) {
        // As the UTF-16 decoders read it: half a unit at the end is a
        // replacement character (unless it is all there is), and a mark
        // that begins the text is dropped.
        qsizetype count = had / 2;
        QChar *u = units.data();
        Utf16ToHostOrder(u, count, FEncoding == TIniEncoding::Utf16BE);
        // With 5 bytes, count is 2 and the odd byte lies in the third unit, which is within the
        // buffer and is overwritten here. This comes after the change of byte order, which would
        // otherwise swap the replacement character as well.
        if (had % 2 != 0 && count > 0)
            u[count++] = QChar(QChar::ReplacementCharacter);
        const qsizetype first = count > 0 && u[0] == QChar(QChar::ByteOrderMark) ? 1 : 0;
        ParseText(QStringView(units).mid(first, count - first));
        return;
    }
    // Cuts off the spare room ReadRest left, which would otherwise be decoded as text.
    data.truncate(had);
    QString text;
    if (FEncoding == TIniEncoding::Utf8)
        text = QString::fromUtf8(data.constData() + 3, data.size() - 3);
    else
        text = DecodeUnmarked(data, FEncoding);
    data = QByteArray(); // the text is all the sections need
    ParseText(text);
}

int OpenIniForRead(const QString &FileName, int &Fd)
{
    // The result 0 with Fd at -1 means a missing file, which callers must tell from an opened one.
    // With Fd at 0 or above the caller owns the descriptor and closes it.
    Fd = -1;
    // Without waiting: a pipe in the file's place never delivers, and
    // opening one to read waits for a writer.
    const int fd = ::open(NameToBytes(FileName).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? 0 : errno;
    // Asked of the open descriptor and not of the name, so the answer is about the very file that
    // will be read, even if the name is given to another one meanwhile.
    struct stat st;
    int err = 0;
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (S_ISDIR(st.st_mode))
        err = EISDIR;
    else if (!S_ISREG(st.st_mode))
        err = IniNotRegularFile; // a device may never end
    else if (st.st_size > MaxIniFileBytes)
        err = EFBIG;
    if (err != 0) {
        ::close(fd);
        return err;
    }
    Fd = fd;
    return 0;
}

QString IniOpenErrorText(const QString &FileName, int Error, std::uint32_t *Code)
{
    // A folder, a link loop or a file too large: the system's own words,
    // not the nearest Windows number's.
    const bool ownText = Error == EISDIR || Error == ELOOP || Error == EFBIG;
    // The errors with their own text are carried as ErrnoCodeBase plus the errno, so the code
    // still names the exact error instead of its nearest Windows number.
    const std::uint32_t code = Error == IniNotRegularFile ? std::uint32_t(ERROR_ACCESS_DENIED)
                               : ownText                  ? ErrnoCodeBase + std::uint32_t(Error)
                                                          : ErrnoToSystemError(Error, FileName);
    if (Code)
        *Code = code;
    const QString reason =
        Error == IniNotRegularFile ? Tr("It is no regular file (a pipe, a device or a socket).") : GetSystemErrorText(code);
    return SafeFormat(Tr("Cannot open file \"%s\". %s"), {FileName, reason});
}

void RaiseIniOpenError(const QString &FileName, int Error)
{
    std::uint32_t code = 0;
    const QString text = IniOpenErrorText(FileName, Error, &code);
    throw EFOpenError(text, int(code));
}

// Returns false and a mark size of 0 when there is no mark. Encoding is then set to Ansi only as a
// starting value, because the bytes behind may still prove to be UTF-8.
bool MarkedIniEncoding(QByteArrayView Start, TIniEncoding &Encoding, qsizetype &MarkSize)
{
    if (Start.startsWith("\xEF\xBB\xBF")) {
        Encoding = TIniEncoding::Utf8;
        MarkSize = 3;
    } else if (Start.startsWith("\xFF\xFE")) {
        Encoding = TIniEncoding::Utf16LE;
        MarkSize = 2;
    } else if (Start.startsWith("\xFE\xFF")) {
        Encoding = TIniEncoding::Utf16BE;
        MarkSize = 2;
    } else {
        Encoding = TIniEncoding::Ansi;
        MarkSize = 0;
        return false;
    }
    return true;
}

bool TUnmarkedEncoding::Add(QByteArrayView Piece)
{
    // Once a piece has failed as UTF-8, the later ones are not looked at: one bad sequence decides
    // for the whole text.
    if (!FUtf8)
        return false;
    // Plain ASCII says nothing about the encoding, so such a piece leaves both flags alone and
    // spares the decoding.
    if (std::all_of(Piece.begin(), Piece.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return true;
    FAscii = false;
    // Each piece is decoded on its own and an incomplete character at its end counts as an error,
    // so callers must cut pieces between characters, for instance behind a line break.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // The decoder does its work only when its result becomes a string, so this must come before
    // hasError is asked.
    const QString text = utf8(Piece);
    FUtf8 = !utf8.hasError();
    return FUtf8;
}

TIniEncoding TUnmarkedEncoding::Result() const
{
    // Text of ASCII alone counts as Ansi; only a valid sequence beyond ASCII makes it Utf8NoBom.
    return FUtf8 && !FAscii ? TIniEncoding::Utf8NoBom : TIniEncoding::Ansi;
}

// The returned text is a part of Raw, or of Scratch when the line had to be rebuilt. It is
// therefore good only while Raw lives and until the next call with the same Scratch.
TIniLineView ReadIniLineView(QStringView Raw, bool InSection, QString &Scratch)
{
    const QStringView line = TrimBlanks(Raw);
    // Empty lines and comment lines yield nothing to keep, so they are gone from the file once it
    // is written back.
    if (line.isEmpty() || line.front() == QLatin1Char(';'))
        return {};
    // Needs the closing bracket at the very end of the line: "[ Main ]" gives the name "Main",
    // while "[Main" within a section becomes an entry without a key.
    if (line.front() == QLatin1Char('[') && line.back() == QLatin1Char(']') && line.size() >= 2)
        return {TIniLine::Header, TrimBlanks(line.mid(1, line.size() - 2))};
    if (!InSection)
        return {}; // lines before the first section are dropped
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return {TIniLine::Entry, line};
    const QStringView name = TrimBlanks(line.left(eq));
    const QStringView value = TrimBlanks(line.mid(eq + 1));
    // The lengths add up only when no blanks stand around "=". "a=b" has 1 + 1 + 1 = 3 characters
    // and is returned as it is; "a = b" has 5 and is rebuilt as "a=b" in Scratch.
    if (name.size() + value.size() + 1 == line.size())
        return {TIniLine::Entry, line};
    Scratch.resize(0);
    Scratch.append(name);
    Scratch.append(QLatin1Char('='));
    Scratch.append(value);
    return {TIniLine::Entry, Scratch};
}

TIniLine ReadIniLine(QStringView Raw, bool InSection)
{
    // The text is copied out before scratch goes away, so this result, unlike the view, may be
    // kept.
    QString scratch;
    const TIniLineView line = ReadIniLineView(Raw, InSection, scratch);
    return {line.Kind, line.Text.toString()};
}

QString IniEntryLine(const QString &Ident, const QString &Value)
{
    // A line break in the value would start a new line in the file, so each CR and each LF becomes
    // a blank; a CR LF pair gives two. Blanks at the ends are written but trimmed when read, which
    // is what QuoteIniValue is for.
    QString v = Value;
    v.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return Ident + QLatin1Char('=') + v;
}

void Utf16ToHostOrder(QChar *Units, qsizetype Count, bool BigEndian)
{
    if (BigEndian == (QSysInfo::ByteOrder == QSysInfo::BigEndian))
        return;
    // Exchanges the two bytes of each unit, 0x4100 to 0x0041; the cast drops what the shift left
    // moves above 16 bits.
    for (qsizetype i = 0; i < Count; ++i)
        Units[i] = QChar(char16_t((Units[i].unicode() >> 8) | (Units[i].unicode() << 8)));
}

void RequireWritableIniNames(const QString &Section, const QString &Ident)
{
    // Raises before the caller has changed anything, so a refused name leaves no empty section
    // behind.
    if (!IsWritableSectionName(Section))
        throw EIniNameError(SafeFormat(Tr("Invalid section name \"%s\""), {Section}));
    if (!IsWritableKeyName(Ident))
        throw EIniNameError(SafeFormat(Tr("Invalid key name \"%s\" in section [%s]"), {Ident, Section}));
}

void TMemIniFile::ParseText(QStringView Text)
{
    // The entries of the section being read, parts of Text or of Owned
    // (entries read with blanks around "="), taken at once when it ends.
    std::vector<QStringView> entries;
    QStringList owned;
    QString scratch;
    TSection *current = nullptr;
    // Hands the collected entries to their section, which copies them. Only then may owned be
    // cleared, as some of the entries point into it.
    const auto finish = [&] {
        if (current)
            current->Assign(entries);
        entries.clear();
        owned.clear();
    };
    qsizetype pos = 0;
    const qsizetype len = Text.size();
    const QChar *t = Text.data();
    while (pos <= len) {
        qsizetype end = pos;
        while (end < len && t[end] != QLatin1Char('\r') && t[end] != QLatin1Char('\n'))
            ++end;
        const TIniLineView line = ReadIniLineView(Text.mid(pos, end - pos), current != nullptr, scratch);
        // CR LF counts as one line end, but a lone CR or a lone LF ends a line too.
        if (end < len && t[end] == QLatin1Char('\r') && end + 1 < len && t[end + 1] == QLatin1Char('\n'))
            ++end;
        pos = end + 1;

        if (line.Kind == TIniLine::Header) {
            // Must come before AddSection: adding to FSections may move its elements, and current
            // would then point to the old place.
            finish();
            current = &AddSection(line.Text.toString());
        } else if (line.Kind == TIniLine::Entry) {
            // An entry rebuilt in scratch would be lost with the next line. The list keeps a
            // string sharing that buffer, scratch takes a new one when it is changed next, and the
            // view stays good even when the list itself grows.
            if (line.Text.data() == scratch.constData()) {
                owned.append(scratch);
                entries.push_back(owned.constLast());
            } else {
                entries.push_back(line.Text);
            }
        }
    }
    finish();
    FSections.squeeze();
}

// ---- Sections and their index ----------------------------------------------

namespace {

// Folded by code point, as QString's case-insensitive compare does.
size_t FoldedHash(QStringView s)
{
    // Names that compare equal without regard to case must give the same hash, or lookups would
    // miss them. The reverse need not hold, since each hit is compared by name as well.
    size_t h = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        char32_t c = s[i].unicode();
        if (c < 0x80) {
            // ASCII folds to its lower case.
            h = h * 31 + (c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
            continue;
        }
        // A surrogate pair is folded as the one character it stands for; its halves have no case
        // of their own.
        if (QChar::isHighSurrogate(c) && i + 1 < s.size() && s[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), s[++i].unicode());
        h = h * 31 + QChar::toCaseFolded(c);
    }
    return h;
}

} // namespace

size_t qHash(const TIniName &Key, size_t Seed) noexcept
{
    return ::qHash(FoldedHash(Key.Name), Seed);
}

// Finds the first entry with this key, or -1. Short sections are scanned, from IndexedFrom entries
// on a list of hashes is searched, and from HashedFrom on a hash table. All three must give the
// same answer, so an index has to hold every entry that has a key.
qsizetype TMemIniFile::TSection::IndexOf(QStringView Ident) const
{
    const auto named = [&](qsizetype i) {
        QStringView name;
        return EntryName(Entry(i), name) && name.compare(Ident, Qt::CaseInsensitive) == 0;
    };
    if (!FHashed.isEmpty()) {
        // The table returns equal hashes in no useful order, so all of them are looked at for the
        // lowest position. The name is compared only where it could lower the result.
        qsizetype first = -1;
        const auto hash = quint32(FoldedHash(Ident));
        for (auto it = FHashed.constFind(hash); it != FHashed.cend() && it.key() == hash; ++it)
            if ((first < 0 || it.value() < first) && named(it.value()))
                first = it.value();
        return first;
    }
    if (!FKeys.empty()) {
        const auto hash = quint32(FoldedHash(Ident));
        // FKeys is filled in the order of the entries, so the first match is also the first entry
        // of that name.
        for (const TKeyHash &k : FKeys)
            if (k.Hash == hash && named(k.Position))
                return k.Position;
        return -1;
    }
    for (qsizetype i = 0; i < EntryCount(); ++i)
        if (named(i))
            return i;
    return -1;
}

void TMemIniFile::TSection::IndexKey(qsizetype Position)
{
    QStringView name;
    // Entries without "=" have no key and are left out of the index; positions still count them.
    if (!EntryName(Entry(Position), name))
        return;
    const TKeyHash key{quint32(FoldedHash(name)), qint32(Position)};
    if (!FHashed.isEmpty()) {
        FHashed.insert(key.Hash, key.Position);
        return;
    }
    FKeys.push_back(key);
    // The change to the table happens with the first key added once there are enough entries.
    // After Assign the count is complete from the start, so only one key is ever moved over.
    if (EntryCount() >= HashedFrom) {
        for (const TKeyHash &k : FKeys)
            FHashed.insert(k.Hash, k.Position);
        FKeys = {};
    }
}

namespace {

// Room for Extra more characters behind Text, where positions are 32-bit.
void RequireSpanRoom(const QString &Text, qsizetype Extra)
{
    // Spans hold 32-bit positions, so a longer text would make them wrap and point to wrong
    // places.
    if (Text.size() + Extra > std::numeric_limits<qint32>::max())
        qBadAlloc();
}

} // namespace

void TMemIniFile::TSection::Append(QStringView Entry)
{
    RequireSpanRoom(FText, Entry.size());
    FSpans.push_back(TSpan{qint32(FText.size()), qint32(Entry.size())});
    FText.append(Entry);
    const qsizetype count = EntryCount();
    // The entry that reaches the threshold has all earlier ones indexed with it; each one behind
    // it adds only itself. Below the threshold there is no index at all.
    if (count == IndexedFrom) {
        for (qsizetype i = 0; i < count; ++i)
            IndexKey(i);
    } else if (count > IndexedFrom) {
        IndexKey(count - 1);
    }
}

// Takes all entries at once, so the room is reserved a single time. They are copied, which lets
// the caller drop the text they point into, but they must not point into this section's own text,
// which is cleared first.
void TMemIniFile::TSection::Assign(const std::vector<QStringView> &Entries)
{
    qsizetype chars = 0;
    for (const QStringView e : Entries)
        chars += e.size();
    Clear();
    RequireSpanRoom(FText, chars);
    FText.reserve(chars);
    FSpans.reserve(Entries.size());
    for (const QStringView e : Entries) {
        FSpans.push_back(TSpan{qint32(FText.size()), qint32(e.size())});
        FText.append(e);
    }
    if (EntryCount() >= IndexedFrom) {
        // Larger sections go straight to the hash table, where room in FKeys would be wasted.
        if (EntryCount() < HashedFrom)
            FKeys.reserve(size_t(EntryCount()));
        for (qsizetype i = 0; i < EntryCount(); ++i)
            IndexKey(i);
    }
}

// The new entry must have the same key as the old one, apart from case, because the index is not
// touched. WriteString ensures this by replacing only what IndexOf found for the same name.
void TMemIniFile::TSection::Replace(qsizetype Index, QStringView Entry)
{
    TSpan &span = FSpans[size_t(Index)];
    // Three cases: a text that fits overwrites the old one, the last text in FText grows in place,
    // and any other moves to the end and leaves a gap. "Count=9" becoming "Count=10" in the middle
    // leaves 7 unused characters.
    if (Entry.size() <= span.Length) {
        std::copy(Entry.begin(), Entry.end(), FText.data() + span.Start);
        FUnused += span.Length - Entry.size();
        span.Length = qint32(Entry.size());
    } else if (span.Start + span.Length == FText.size()) {
        RequireSpanRoom(FText, Entry.size() - span.Length);
        FText.truncate(span.Start);
        FText.append(Entry);
        span.Length = qint32(Entry.size());
    } else {
        RequireSpanRoom(FText, Entry.size());
        FUnused += span.Length;
        span = TSpan{qint32(FText.size()), qint32(Entry.size())};
        FText.append(Entry);
    }
    // Gaps may take up to half of the text before it is packed, so repeated writes of growing
    // values do not copy everything each time.
    if (FUnused > FText.size() / 2)
        Compact();
}

void TMemIniFile::TSection::RemoveAt(qsizetype Index)
{
    // The characters stay in FText as a gap; only the span goes.
    FUnused += FSpans[size_t(Index)].Length;
    FSpans.erase(FSpans.begin() + Index);
    // Positions behind it move: build the index anew (rare: deleted keys).
    FKeys = {};
    FHashed.clear();
    if (EntryCount() >= IndexedFrom)
        for (qsizetype i = 0; i < EntryCount(); ++i)
            IndexKey(i);
    if (FUnused > FText.size() / 2)
        Compact();
}

void TMemIniFile::TSection::Clear()
{
    FText.clear();
    FSpans = {};
    FUnused = 0;
    FKeys = {};
    FHashed.clear();
}

// The order of the spans stays, and the index holds positions of entries rather than of
// characters, so it remains right without being rebuilt.
void TMemIniFile::TSection::Compact()
{
    QString text;
    text.reserve(EntryChars());
    for (TSpan &span : FSpans) {
        const auto start = qint32(text.size());
        text.append(QStringView(FText).mid(span.Start, span.Length));
        span.Start = start;
    }
    FText = std::move(text);
    FUnused = 0;
}

const TMemIniFile::TSection *TMemIniFile::FindSection(const QString &Section) const
{
    const qsizetype i = FSectionIndex.value(IniName(Section), -1);
    return i >= 0 ? &FSections[i] : nullptr;
}

// The pointer is good until sections are added or erased, which may move them.
TMemIniFile::TSection *TMemIniFile::FindSection(const QString &Section)
{
    const qsizetype i = FSectionIndex.value(IniName(Section), -1);
    return i >= 0 ? &FSections[i] : nullptr;
}

TMemIniFile::TSection &TMemIniFile::AddSection(const QString &Section)
{
    // May move the sections already there, so a pointer or reference to one of them must not be
    // used afterwards.
    FSections.append(TSection(Section));
    // A later section of the same name is kept but never found.
    InsertFirst(FSectionIndex, IniName(Section), FSections.size() - 1);
    return FSections.last();
}

// Value is set only when the key is found. It points into the section's text, so it must be used
// before that section changes.
bool TMemIniFile::FindValue(const QString &Section, const QString &Ident, QStringView &Value) const
{
    const TSection *s = FindSection(Section);
    if (!s)
        return false;
    const qsizetype i = s->IndexOf(Ident);
    if (i < 0)
        return false;
    const QStringView e = s->Entry(i);
    // The "=" is surely there, as IndexOf matches only entries with one. "Key=" gives an empty
    // value, which counts as found.
    Value = e.sliced(e.indexOf(QLatin1Char('=')) + 1);
    return true;
}

QString TMemIniFile::ReadString(const QString &Section, const QString &Ident, const QString &Default) const
{
    QStringView value;
    return FindValue(Section, Ident, value) ? value.toString() : Default;
}

void TMemIniFile::WriteString(const QString &Section, const QString &Ident, const QString &Value)
{
    RequireWritableIniNames(Section, Ident);
    TSection *s = FindSection(Section);
    if (!s)
        s = &AddSection(Section);
    const QString line = IniEntryLine(Ident, Value);
    qsizetype i = s->IndexOf(Ident);
    if (i >= 0)
        s->Replace(i, line);
    else
        s->Append(line);
}

int TMemIniFile::ReadInteger(const QString &Section, const QString &Ident, int Default) const
{
    QStringView text;
    // The result can be ignored: for a missing key the text stays empty, ParseIniNumber refuses it
    // and Default is returned, just as for a text that is no number.
    FindValue(Section, Ident, text);
    std::uint64_t m;
    bool neg, hex;
    if (!ParseIniNumber(text, m, neg, hex))
        return Default;
    if (hex) {
        if (m > 0xFFFFFFFFu)
            return Default;
        // A hexadecimal text is a 32-bit pattern, so "$FFFFFFFF" reads as -1. The minus sign is
        // applied to the unsigned value, where wrapping is defined.
        std::uint32_t v = std::uint32_t(m);
        return int(neg ? 0u - v : v);
    }
    if (neg ? m > 0x80000000u : m > 0x7FFFFFFFu)
        return Default;
    // Negated in 64 bits because 2147483648 does not fit an int, while -2147483648 does.
    return neg ? int(-std::int64_t(m)) : int(m);
}

void TMemIniFile::WriteInteger(const QString &Section, const QString &Ident, int Value)
{
    WriteString(Section, Ident, QString::number(Value));
}

bool TMemIniFile::ReadBool(const QString &Section, const QString &Ident, bool Default) const
{
    // Any number other than 0 is true, "-1" included; a text such as "yes" is no number and gives
    // Default.
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TMemIniFile::WriteBool(const QString &Section, const QString &Ident, bool Value)
{
    WriteString(Section, Ident, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TMemIniFile::SectionExists(const QString &Section) const
{
    return FindSection(Section) != nullptr;
}

bool TMemIniFile::ValueExists(const QString &Section, const QString &Ident) const
{
    const TSection *s = FindSection(Section);
    return s && s->IndexOf(Ident) >= 0;
}

QStringList TMemIniFile::ReadSection(const QString &Section) const
{
    QStringList names;
    if (const TSection *s = FindSection(Section)) {
        for (qsizetype i = 0; i < s->EntryCount(); ++i) {
            QStringView name;
            // Entries without "=" are skipped here, while ReadSectionValues returns them too. A
            // key that occurs twice is listed twice.
            if (EntryName(s->Entry(i), name))
                names.append(name.toString());
        }
    }
    return names;
}

QStringList TMemIniFile::ReadSections() const
{
    QStringList names;
    for (const TSection &s : FSections)
        names.append(s.Name);
    return names;
}

QStringList TMemIniFile::ReadSectionValues(const QString &Section) const
{
    QStringList values;
    if (const TSection *s = FindSection(Section)) {
        values.reserve(s->EntryCount());
        for (qsizetype i = 0; i < s->EntryCount(); ++i)
            values.append(s->Entry(i).toString());
    }
    return values;
}

void TMemIniFile::EraseSection(const QString &Section)
{
    const qsizetype i = FSectionIndex.value(IniName(Section), -1);
    if (i < 0)
        return;
    // Removes only the first section of that name. With A, B and a second A, erasing A leaves the
    // last one at position 1, where the new index finds it.
    FSections.removeAt(i);
    // Positions behind it move, and a later section of that name is now
    // the first: build the index anew.
    FSectionIndex.clear();
    for (qsizetype k = 0; k < FSections.size(); ++k)
        InsertFirst(FSectionIndex, IniName(FSections[k].Name), k);
}

void TMemIniFile::DeleteKey(const QString &Section, const QString &Ident)
{
    if (TSection *s = FindSection(Section)) {
        qsizetype i = s->IndexOf(Ident);
        // Only the first entry of that name goes; a later one with the same key is found from then
        // on.
        if (i >= 0)
            s->RemoveAt(i);
    }
}

void TMemIniFile::Clear()
{
    // The encoding and the noted secrets stay as they are; only the contents go.
    FSections.clear();
    FSectionIndex.clear();
}

void TMemIniFile::NoteSecret(const QString &Section, const QString &Ident)
{
    // Only the names are kept. Whether there is a value is looked up at each write, so the order
    // of noting and writing does not matter.
    FSecretKeys.append({Section, Ident});
}

bool TMemIniFile::HoldsSecret() const
{
    return std::any_of(FSecretKeys.begin(), FSecretKeys.end(),
                       [this](const auto &Key) { return !ReadString(Key.first, Key.second, QString()).isEmpty(); });
}

QStringList TMemIniFile::GetLines() const
{
    QStringList lines;
    for (const TSection &s : FSections) {
        lines.append(QLatin1Char('[') + s.Name + QLatin1Char(']'));
        for (qsizetype i = 0; i < s.EntryCount(); ++i)
            lines.append(s.Entry(i).toString());
        lines.append(QString());
    }
    return lines;
}

QByteArray TMemIniFile::EncodeText() const
{
    // Each section as its lines read ("[Name]", its entries, an empty line),
    // every line ended by CR LF.
    const auto sectionChars = [](const TSection &Section) {
        // The 6 are the two brackets and the two line breaks of the header and the closing empty
        // line. Section "A" with the entry "K=1" has 1 + 6 + 3 + 2 = 12 characters.
        return Section.Name.size() + 6 + Section.EntryChars() + 2 * Section.EntryCount();
    };
    const auto sectionText = [&](const TSection &Section) {
        QString text;
        text.reserve(sectionChars(Section));
        text += QLatin1Char('[');
        text += Section.Name;
        text += QLatin1String("]\r\n");
        for (qsizetype i = 0; i < Section.EntryCount(); ++i) {
            text += Section.Entry(i);
            text += QLatin1String("\r\n");
        }
        text += QLatin1String("\r\n");
        return text;
    };
    // The Unicode forms are encoded section by section into the file's
    // bytes: a task of thousands of folders is never held as one text
    // besides them. A section ends with a line break, so no character is
    // split between two of them.
    std::optional<QStringConverter::Encoding> unicode;
    QByteArray out;
    switch (FEncoding) {
    case TIniEncoding::Utf8:
        out = QByteArray("\xEF\xBB\xBF");
        unicode = QStringConverter::Utf8;
        break;
    case TIniEncoding::Utf8NoBom:
        unicode = QStringConverter::Utf8;
        break;
    case TIniEncoding::Utf16LE:
        out = QByteArray("\xFF\xFE");
        unicode = QStringConverter::Utf16LE;
        break;
    case TIniEncoding::Utf16BE:
        out = QByteArray("\xFE\xFF");
        unicode = QStringConverter::Utf16BE;
        break;
    case TIniEncoding::Ansi:
        break;
    }
    if (unicode) {
        qsizetype chars = 0;
        for (const TSection &s : FSections)
            chars += sectionChars(s);
        // Exact for UTF-16 at two bytes a unit; for UTF-8 it is the least needed, and out grows
        // when characters take more than one byte.
        out.reserve(out.size() + (*unicode == QStringConverter::Utf8 ? chars : 2 * chars));
        QStringEncoder encoder(*unicode, QStringConverter::Flag::Stateless);
        for (const TSection &s : FSections)
            out += encoder(sectionText(s));
        return out;
    }
    QString text;
    for (const TSection &s : FSections)
        text += sectionText(s);
    // An 8-bit file stays one only while it reads back as written: a text
    // the code page lacks, or bytes that would read as UTF-8 or as a mark
    // (a line with the file's only stray byte was dropped), would change
    // its text; such a file becomes UTF-8 with a mark.
    const QByteArray ansi = StringToAnsi(text);
    TIniEncoding found;
    const bool marked = ansi.startsWith("\xEF\xBB\xBF") || ansi.startsWith("\xFF\xFE") || ansi.startsWith("\xFE\xFF");
    // The round trip catches text that code page 1252 can hold but that reads differently: "Ã©"
    // becomes the bytes C3 A9, which are valid UTF-8 for "é". Such a file gets the UTF-8 mark
    // below, and FEncoding stays Ansi in this object.
    if (!marked && IsAnsiText(text) && DecodeUnmarked(ansi, found) == text)
        return ansi;
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

void TMemIniFile::UpdateFile()
{
    const QByteArray data = EncodeText();
    if (FFileName.isEmpty())
        RaiseWriteError(FFileName, ERROR_INVALID_NAME);

    // The old file stays untouched until the new one is whole; before its
    // first byte, the secret never stands in a readable file.
    if (const int e = ReplaceFileWhole(FFileName, data, HoldsSecret()); e != 0) {
        // LastError works from errno, so the code that was returned is put there first.
        errno = e;
        RaiseWriteError(FFileName, LastError(FFileName, ERROR_WRITE_FAULT));
    }
}

// ---- TUnicodeIniFile -------------------------------------------------------

TUnicodeIniFile::TUnicodeIniFile(const QString &FileName, bool ReadOnly)
    : TMemIniFile(FileName), FReadOnly(ReadOnly)
{
}

TUnicodeIniFile TUnicodeIniFile::CreateForRead(const QString &FileName)
{
    return TUnicodeIniFile(FileName, true);
}

TUnicodeIniFile TUnicodeIniFile::CreateForWrite(const QString &FileName, bool ClearEntries)
{
    // The old file is read even when its entries are dropped next, so one that cannot be read
    // raises EFOpenError in either case.
    TUnicodeIniFile ini(FileName, false);
    if (ClearEntries)
        ini.Clear();
    // Applies to writing only: the file has been decoded by now, so any encoding it had is turned
    // into UTF-16LE at the next UpdateFile.
    ini.SetEncoding(TIniEncoding::Utf16LE);
    // Must follow Clear, which would remove the entry again. A value already in the file is left
    // alone.
    if (!ini.ValueExists(QStringLiteral("Unicode"), QStringLiteral("Encoding")))
        ini.WriteString(QStringLiteral("Unicode"), QStringLiteral("Encoding"), QStringLiteral("UTF-16LE"));
    return ini;
}

void TUnicodeIniFile::WriteProgramInfo(const QString &Ident, const QString &Value)
{
    WriteString(QStringLiteral("Unicode"), Ident, Value);
}

std::int64_t TUnicodeIniFile::ReadInt64(const QString &Section, const QString &Ident, std::int64_t Default) const
{
    QStringView text;
    FindValue(Section, Ident, text);
    std::uint64_t m;
    bool neg, hex;
    if (!ParseIniNumber(text, m, neg, hex))
        return Default;
    // Subtracted unsigned, so that a magnitude of 2^63 gives the smallest 64-bit value without
    // overflow. Hexadecimal text uses all 64 bits: "$FFFFFFFFFFFFFFFF" is -1.
    return neg ? std::int64_t(0 - m) : std::int64_t(m);
}

void TUnicodeIniFile::WriteInt64(const QString &Section, const QString &Ident, std::int64_t Value)
{
    WriteString(Section, Ident, QString::number(Value));
}

void TUnicodeIniFile::EraseSectionValues(const QString &Section)
{
    // The section itself stays with its name and place, so SectionExists still finds it and new
    // values go where the old ones were. EraseSection removes it altogether.
    if (TSection *s = FindSection(Section))
        s->Clear();
}

void TUnicodeIniFile::UpdateFile()
{
    // On a read-only object this does nothing and raises nothing; changes made to it remain in
    // memory.
    if (!FReadOnly)
        TMemIniFile::UpdateFile();
}

// ---- One-shot access -------------------------------------------------------

QString ReadIniString(const QString &FileName, const QString &Section, const QString &Ident,
                      const QString &Default)
{
    return TMemIniFile(FileName).ReadString(Section, Ident, Default);
}

int ReadIniInteger(const QString &FileName, const QString &Section, const QString &Ident, int Default)
{
    return TMemIniFile(FileName).ReadInteger(Section, Ident, Default);
}

bool ReadIniBool(const QString &FileName, const QString &Section, const QString &Ident, bool Default)
{
    return TMemIniFile(FileName).ReadBool(Section, Ident, Default);
}

void WriteIniString(const QString &FileName, const QString &Section, const QString &Ident,
                    const QString &Value)
{
    // Each of these writers reads the whole file and replaces it for one value, so several values
    // are better written through one TMemIniFile. Both EFOpenError and EWriteError reach the
    // caller.
    TMemIniFile ini(FileName);
    ini.WriteString(Section, Ident, Value);
    ini.UpdateFile();
}

void WriteIniInteger(const QString &FileName, const QString &Section, const QString &Ident, int Value)
{
    TMemIniFile ini(FileName);
    ini.WriteInteger(Section, Ident, Value);
    ini.UpdateFile();
}

void WriteIniBool(const QString &FileName, const QString &Section, const QString &Ident, bool Value)
{
    TMemIniFile ini(FileName);
    ini.WriteBool(Section, Ident, Value);
    ini.UpdateFile();
}

// ---- Numbered names ----------------------------------------------------------

QList<int> NumberedNames(const QStringList &Names, int Count, const std::function<QString(int)> &NameOf)
{
    QList<int> numbers;
    for (const QString &name : Names) {
        // Goes back over the digits at the end of the name, so NameOf must put the number last and
        // behind a character that is no digit.
        qsizetype start = name.size();
        while (start > 0 && name[start - 1] >= QLatin1Char('0') && name[start - 1] <= QLatin1Char('9'))
            --start;
        bool ok = false;
        const int n = QStringView(name).mid(start).toInt(&ok);
        // A name without digits or with too large a number leaves ok false. Comparing with
        // NameOf(n) rejects foreign prefixes and leading zeros: where 7 is named "Item7", "Item07"
        // does not count.
        if (ok && n >= 0 && n < Count && name.compare(NameOf(n), Qt::CaseInsensitive) == 0)
            numbers.append(n);
    }
    std::sort(numbers.begin(), numbers.end());
    // Names differing only in case give the same number twice; unique drops neighbours only, so
    // the sort must come first.
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

// ---- Quoted values -----------------------------------------------------------

QString QuoteIniValue(const QString &Value)
{
    // A leading quote is handled apart, because DequoteIniValue takes it for the start of a quoted
    // text.
    if (Value.startsWith(QLatin1Char('"')))
        return QuoteIfContains(Value, QString());
    return QuoteIfContains(Value, QStringLiteral(" "));
}

QString DequoteIniValue(const QString &Value)
{
    // A value without a leading quote comes back as it is, with any quotes further in, so values
    // written unquoted read the same.
    if (!Value.startsWith(QLatin1Char('"')))
        return Value;
    QString s = Value;
    return CutNextQuotedItem(s, QChar(0), QLatin1Char('"'));
}
