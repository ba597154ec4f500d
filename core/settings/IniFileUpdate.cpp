#include "core/settings/IniFileUpdate.h"

#include "core/fs/WholeFile.h"
#include "core/text/AnsiStrings.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/NameBytes.h"
#include "core/text/StringUtils.h"
#include "core/text/SystemErrors.h"
#include "core/text/Translate.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype ReadSize = 65536;
// Characters of the new file gathered before they are written.
constexpr qsizetype WriteChars = 32768;

// The lines of an open INI file, read piece by piece from its start (after
// a byte-order mark), split where the reader splits them: at every CR and
// LF (the empty line between CR and LF is nothing to the reader). The text
// is what TMemIniFile decodes from the whole file: a mark that follows the
// file's own is dropped, and half a unit at the end of a UTF-16 file is one
// replacement character.
class TLineReader
{
public:
    TLineReader(int Fd, qint64 Start, TIniEncoding Encoding)
        : FFd(Fd), FPos(Start), FEncoding(Encoding),
          FWide(Encoding == TIniEncoding::Utf16LE || Encoding == TIniEncoding::Utf16BE)
    {
    }

    // The next line's text, valid until the next call; false at the end or
    // on a read error (Error()).
    bool Next(QStringView &Line)
    {
        if (FWide)
            return NextWide(Line);
        QByteArrayView bytes;
        if (!NextBytes(bytes))
            return false;
        FDecoded = DecodeLine(bytes);
        Line = FDecoded;
        return true;
    }

    // The next line's bytes (an 8-bit or UTF-8 file), valid until the next
    // call.
    bool NextBytes(QByteArrayView &Line)
    {
        for (;;) {
            const char *b = FBytes.constData();
            for (qsizetype i = FAt; i < FBytes.size(); ++i)
                if (b[i] == '\r' || b[i] == '\n') {
                    Line = QByteArrayView(b + FAt, i - FAt);
                    FAt = i + 1;
                    return true;
                }
            if (FEnd) {
                if (FAt >= FBytes.size())
                    return false;
                Line = QByteArrayView(FBytes).sliced(FAt);
                FAt = FBytes.size();
                return true;
            }
            FBytes.remove(0, FAt);
            FAt = 0;
            const qsizetype had = FBytes.size();
            FBytes.resize(had + ReadSize);
            const qsizetype n = Read(FBytes.data() + had);
            FBytes.resize(had + n);
        }
    }

    int Error() const { return FError; }

private:
    QString DecodeLine(QByteArrayView Line)
    {
        // A mark that starts a line within the file is text of that line;
        // one right behind the file's own is not.
        const bool first = FFirst;
        FFirst = false;
        if (FEncoding == TIniEncoding::Ansi)
            return AnsiToString(Line.toByteArray());
        return QStringDecoder(QStringConverter::Utf8,
                              first ? QStringConverter::Flag::Stateless
                                    : QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom)(
            Line);
    }

    bool NextWide(QStringView &Line)
    {
        for (;;) {
            const QChar *u = FUnits.constData();
            for (qsizetype i = FAt; i < FReady; ++i)
                if (u[i] == u'\r' || u[i] == u'\n') {
                    Line = QStringView(u + FAt, i - FAt);
                    FAt = i + 1;
                    return true;
                }
            if (FEnd) {
                if (FAt >= FReady)
                    return false;
                Line = QStringView(u + FAt, FReady - FAt);
                FAt = FReady;
                return true;
            }
            FillWide();
        }
    }

    // Reads the next piece of the file as UTF-16 units in the host's order,
    // behind what is not taken yet.
    void FillWide()
    {
        const qsizetype keep = FFilled - 2 * FAt; // bytes not taken
        if (keep > 0 && FAt > 0) {
            char *b = reinterpret_cast<char *>(FUnits.data());
            std::memmove(b, b + 2 * FAt, size_t(keep));
        }
        FReady -= FAt;
        FAt = 0;
        FFilled = keep;
        if (FUnits.size() < (keep + ReadSize) / 2 + 1)
            FUnits.resize((keep + ReadSize) / 2 + 1);
        FFilled += Read(reinterpret_cast<char *>(FUnits.data()) + FFilled);
        const qsizetype whole = FFilled / 2;
        QChar *u = FUnits.data();
        Utf16ToHostOrder(u + FReady, whole - FReady, FEncoding == TIniEncoding::Utf16BE);
        FReady = whole;
        if (FEnd && FFilled % 2 != 0) {
            u[whole] = QChar(QChar::ReplacementCharacter);
            FReady = whole + 1;
            FFilled = 2 * FReady;
        }
        if (FFirst && FReady > 0) {
            FFirst = false;
            if (u[0] == QChar::ByteOrderMark)
                FAt = 1;
        }
    }

    // Up to ReadSize bytes into To; 0 at the end or on an error.
    qsizetype Read(char *To)
    {
        if (FFd < 0) {
            FEnd = true;
            return 0;
        }
        ssize_t n;
        do
            n = ::pread(FFd, To, size_t(ReadSize), off_t(FPos));
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            FError = errno;
            n = 0;
        }
        FPos += n;
        if (FPos > MaxIniFileBytes) {
            FError = EFBIG; // grew while read
            n = 0;
        }
        FEnd = n == 0;
        return qsizetype(n);
    }

    int FFd;
    qint64 FPos;
    TIniEncoding FEncoding;
    bool FWide;
    bool FEnd = false;
    bool FFirst = true; // nothing of the text taken yet
    int FError = 0;
    qsizetype FAt = 0;  // the next byte, or unit, to take
    QByteArray FBytes;  // 8-bit and UTF-8
    QString FDecoded;
    QString FUnits;     // UTF-16: the units, then a unit's first byte
    qsizetype FReady = 0;  // whole units in FUnits
    qsizetype FFilled = 0; // bytes in FUnits
};

// One section of the file held to be changed, with TMemIniFile's own rules
// (a large section with many changes: it finds keys by its index).
class TSectionFile : public TMemIniFile
{
public:
    explicit TSectionFile(const QString &AName) : TMemIniFile(QString()), Name(AName) { AddSection(Name); }
    void Append(QStringView Entry) { FindSection(Name)->Append(Entry); }
    const QString Name;
};

// A section held while its changes are made: its entries as read, back to
// back in one text, found entry by entry (a section has a few changes).
// The rules are TMemIniFile's: the first entry of a key, in any case, is
// the one replaced or deleted; a new key goes to the section's end.
class TSectionEdit
{
public:
    // Held sections with more entries times changes go through TSectionFile.
    static constexpr qsizetype SearchedUpTo = 4096;

    const QString &Name() const { return FName; }
    void Begin(QStringView Name)
    {
        FName.resize(0);
        FName.append(Name);
        ClearEntries();
    }
    void ClearEntries()
    {
        FText.resize(0);
        FSpans.clear();
    }
    void Append(QStringView Entry)
    {
        FSpans.push_back(TSpan{FText.size(), Entry.size(), Entry.indexOf(QLatin1Char('='))});
        FText.append(Entry);
    }
    qsizetype Count() const { return qsizetype(FSpans.size()); }
    QStringView Entry(qsizetype Index) const
    {
        const TSpan &s = FSpans[size_t(Index)];
        return QStringView(FText).mid(s.Start, s.Length);
    }
    QStringView Value(qsizetype Index) const
    {
        return Entry(Index).sliced(FSpans[size_t(Index)].NameLength + 1);
    }
    // The first entry of Ident, or -1.
    qsizetype IndexOf(QStringView Ident) const
    {
        // Names that differ in length never compare equal, whatever the case.
        for (size_t i = 0; i < FSpans.size(); ++i) {
            const TSpan &s = FSpans[i];
            if (s.NameLength == Ident.size()
                && QStringView(FText).mid(s.Start, s.NameLength).compare(Ident, Qt::CaseInsensitive) == 0)
                return qsizetype(i);
        }
        return -1;
    }
    // Entry has the key of the one it replaces.
    void Replace(qsizetype Index, QStringView Entry)
    {
        FSpans[size_t(Index)] = TSpan{FText.size(), Entry.size(), Entry.indexOf(QLatin1Char('='))};
        FText.append(Entry);
    }
    void RemoveAt(qsizetype Index) { FSpans.erase(FSpans.begin() + Index); }

private:
    struct TSpan
    {
        qsizetype Start;
        qsizetype Length;
        qsizetype NameLength; // -1: a line without "="
    };
    QString FName;
    QString FText;
    std::vector<TSpan> FSpans;
};

// The new file's text, written in pieces as UTF-16LE.
class TTextWriter
{
public:
    explicit TTextWriter(const TWholeFileWrite &Write) : FWrite(Write) { FText.reserve(WriteChars + 256); }

    void Line(QStringView Text)
    {
        FText.append(Text);
        EndLine();
    }
    void Header(QStringView Name)
    {
        FText.append(QLatin1Char('['));
        FText.append(Name);
        FText.append(QLatin1Char(']'));
        EndLine();
    }
    // 0 or the errno of the first failed write.
    int Flush()
    {
        if (FError == 0 && !FText.isEmpty()) {
            if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
                FError = FWrite(reinterpret_cast<const char *>(FText.utf16()), 2 * FText.size());
            } else {
                const QByteArray bytes = QStringEncoder(QStringConverter::Utf16LE)(FText);
                FError = FWrite(bytes.constData(), bytes.size());
            }
        }
        FText.resize(0);
        return FError;
    }

private:
    void EndLine()
    {
        FText.append(QLatin1String("\r\n"));
        if (FText.size() >= WriteChars)
            Flush();
    }

    const TWholeFileWrite &FWrite;
    QString FText;
    int FError = 0;
};

// The open file: its descriptor (-1 for a missing file) and where its text
// begins.
struct TOpenIni
{
    int Fd = -1;
    qint64 Start = 0;
    TIniEncoding Encoding = TIniEncoding::Ansi;
    ~TOpenIni()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
};

// Unmarked bytes, as TMemIniFile decides for the whole file.
TIniEncoding UnmarkedEncoding(const TOpenIni &File, int &Error)
{
    TLineReader reader(File.Fd, File.Start, TIniEncoding::Ansi);
    TUnmarkedEncoding sniff;
    QByteArrayView line;
    while (reader.NextBytes(line))
        if (!sniff.Add(line))
            break;
    Error = reader.Error();
    return sniff.Result();
}

void OpenIni(const QString &FileName, TOpenIni &File)
{
    if (const int error = OpenIniForRead(FileName, File.Fd); error != 0)
        RaiseIniOpenError(FileName, error);
    if (File.Fd < 0)
        return; // a missing file is an empty one
    char mark[3] = {};
    ssize_t n;
    do
        n = ::pread(File.Fd, mark, sizeof mark, 0);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        RaiseIniOpenError(FileName, errno);
    qsizetype markSize = 0;
    if (MarkedIniEncoding(QByteArrayView(mark, n), File.Encoding, markSize)) {
        File.Start = markSize;
    } else {
        int error = 0;
        File.Encoding = UnmarkedEncoding(File, error);
        if (error != 0)
            RaiseIniOpenError(FileName, error);
    }
}

// Calls Header with each section's name and Entry with each of its entries,
// in file order (each valid during the call); 0 or the errno of a failed
// read.
template <class THeader, class TEntry>
int WalkIni(const TOpenIni &File, THeader &&Header, TEntry &&Entry)
{
    TLineReader reader(File.Fd, File.Start, File.Encoding);
    QStringView raw;
    QString scratch;
    bool inSection = false;
    while (reader.Next(raw)) {
        const TIniLineView line = ReadIniLineView(raw, inSection, scratch);
        if (line.Kind == TIniLine::Header) {
            inSection = true;
            Header(line.Text);
        } else if (line.Kind == TIniLine::Entry) {
            Entry(line.Text);
        }
    }
    return reader.Error();
}

} // namespace

TIniFileUpdate::TIniFileUpdate(const QString &FileName)
    : FFileName(FileName)
{
    // As TUnicodeIniFile::CreateForWrite: the file says what it is.
    Change(QStringLiteral("Unicode"), TChange::WriteIfMissing, QStringLiteral("Encoding"), QStringLiteral("UTF-16LE"),
           true);
}

TIniFileUpdate::TSectionChanges &TIniFileUpdate::ChangesOf(const QString &Section)
{
    // A writer changes a section key by key: the last one is asked again.
    if (FLast >= 0 && FSections[FLast].Name == Section)
        return FSections[FLast];
    const TIniName name{Section};
    qsizetype i = FIndex.value(name, -1);
    if (i < 0) {
        i = FSections.size();
        FSections.append(TSectionChanges{Section, false, {}});
        FIndex.insert(name, i);
    }
    FLast = i;
    return FSections[i];
}

void TIniFileUpdate::Change(const QString &Section, TChange::TKind Kind, const QString &Ident, const QString &Value,
                            bool AddSection)
{
    if (Kind != TChange::Delete)
        RequireWritableIniNames(Section, Ident);
    TSectionChanges &s = ChangesOf(Section);
    s.AddWhenMissing = s.AddWhenMissing || AddSection;
    s.Changes.append(TChange{Kind, Ident, Value, Kind != TChange::Delete ? IniEntryLine(Ident, Value) : QString()});
}

void TIniFileUpdate::WriteString(const QString &Section, const QString &Ident, const QString &Value, bool AddSection)
{
    Change(Section, TChange::Write, Ident, Value, AddSection);
}

void TIniFileUpdate::WriteInteger(const QString &Section, const QString &Ident, int Value, bool AddSection)
{
    WriteString(Section, Ident, QString::number(Value), AddSection);
}

void TIniFileUpdate::WriteBool(const QString &Section, const QString &Ident, bool Value, bool AddSection)
{
    WriteString(Section, Ident, Value ? QStringLiteral("1") : QStringLiteral("0"), AddSection);
}

void TIniFileUpdate::DeleteKey(const QString &Section, const QString &Ident)
{
    Change(Section, TChange::Delete, Ident, QString(), false);
}

void TIniFileUpdate::NoteSecret(const QString &Section, const QString &Ident)
{
    FSecretKeys.append({Section, Ident});
}

void TIniFileUpdate::UpdateFile()
{
    if (FFileName.isEmpty())
        throw EWriteError(SafeFormat(Tr("Error writing to \"%s\""), {FFileName}), int(ERROR_INVALID_NAME));
    TOpenIni file;
    OpenIni(FFileName, file);

    // Makes the changes of section Index to the held section.
    const auto apply = [this](TSectionEdit &Section, qsizetype Index) {
        const QList<TChange> &changes = FSections[Index].Changes;
        if (Section.Count() * changes.size() > TSectionEdit::SearchedUpTo) {
            TSectionFile whole(Section.Name());
            for (qsizetype i = 0; i < Section.Count(); ++i)
                whole.Append(Section.Entry(i));
            for (const TChange &c : changes) {
                if (c.Kind == TChange::Delete)
                    whole.DeleteKey(whole.Name, c.Ident);
                else if (c.Kind == TChange::Write || !whole.ValueExists(whole.Name, c.Ident))
                    whole.WriteString(whole.Name, c.Ident, c.Value);
            }
            Section.ClearEntries();
            for (const QString &entry : whole.ReadSectionValues(whole.Name))
                Section.Append(entry);
            return;
        }
        for (const TChange &c : changes) {
            const qsizetype i = Section.IndexOf(c.Ident);
            if (c.Kind == TChange::Delete) {
                if (i >= 0)
                    Section.RemoveAt(i);
            } else if (i < 0) {
                Section.Append(c.Line);
            } else if (c.Kind == TChange::Write) {
                Section.Replace(i, c.Line);
            }
        }
    };
    // The sections the file lacks that the changes add, in their order.
    const auto added = [this](const std::vector<bool> &Seen) {
        std::vector<qsizetype> list;
        for (qsizetype i = 0; i < FSections.size(); ++i)
            if (!Seen[size_t(i)] && FSections[i].AddWhenMissing)
                list.push_back(i);
        return list;
    };
    const auto indexOf = [this](QStringView Name) { return FIndex.value(TIniName{Name.toString()}, -1); };

    // Whether a secret has a value once changed decides the new file's
    // rights before its first byte: a first walk over those sections.
    bool secret = false;
    if (!FSecretKeys.isEmpty()) {
        QHash<TIniName, bool> secretSeen; // the first section of a name counts
        for (const auto &[section, ident] : std::as_const(FSecretKeys))
            secretSeen.insert(TIniName{section}, false);
        std::vector<bool> seen(size_t(FSections.size()), false);
        TSectionEdit held;
        bool holding = false;
        const auto check = [&] {
            if (!holding)
                return;
            holding = false;
            const qsizetype i = indexOf(held.Name());
            if (i >= 0)
                apply(held, i);
            for (const auto &[section, ident] : std::as_const(FSecretKeys)) {
                if (section.compare(held.Name(), Qt::CaseInsensitive) != 0)
                    continue;
                const qsizetype k = held.IndexOf(ident);
                if (k >= 0 && !held.Value(k).isEmpty())
                    secret = true;
            }
        };
        const int e = WalkIni(
            file,
            [&](QStringView Name) {
                check();
                const TIniName name{Name.toString()};
                const qsizetype i = FIndex.value(name, -1);
                if (i >= 0)
                    seen[size_t(i)] = true;
                const auto s = secretSeen.find(name);
                if (s != secretSeen.end() && !s.value()) {
                    s.value() = true;
                    held.Begin(Name);
                    holding = true;
                }
            },
            [&](QStringView Entry) {
                if (holding)
                    held.Append(Entry);
            });
        check();
        if (e != 0)
            RaiseIniOpenError(FFileName, e);
        for (const qsizetype i : added(seen)) {
            if (!secretSeen.contains(TIniName{FSections[i].Name}))
                continue;
            held.Begin(FSections[i].Name);
            holding = true;
            check();
        }
    }

    int readError = 0;
    const int e = ReplaceFileWhole(
        FFileName,
        [&](const TWholeFileWrite &Write) {
            if (const int writeError = Write("\xFF\xFE", 2); writeError != 0)
                return writeError;
            TTextWriter out(Write);
            std::vector<bool> seen(size_t(FSections.size()), false);
            TSectionEdit held;
            qsizetype heldIndex = -1; // the changes of the held section
            bool open = false;
            const auto close = [&] {
                if (heldIndex >= 0) {
                    apply(held, heldIndex);
                    out.Header(held.Name());
                    for (qsizetype k = 0; k < held.Count(); ++k)
                        out.Line(held.Entry(k));
                    out.Line({});
                    heldIndex = -1;
                } else if (open) {
                    out.Line({});
                }
                open = false;
            };
            readError = WalkIni(
                file,
                [&](QStringView Name) {
                    close();
                    const qsizetype i = indexOf(Name);
                    if (i >= 0 && !seen[size_t(i)]) {
                        seen[size_t(i)] = true;
                        held.Begin(Name);
                        heldIndex = i;
                    } else {
                        out.Header(Name);
                        open = true;
                    }
                },
                [&](QStringView Entry) {
                    if (heldIndex >= 0)
                        held.Append(Entry);
                    else
                        out.Line(Entry);
                });
            close();
            if (readError != 0)
                return readError;
            for (const qsizetype i : added(seen)) {
                held.Begin(FSections[i].Name);
                heldIndex = i;
                close();
            }
            return out.Flush();
        },
        secret);
    if (readError != 0)
        RaiseIniOpenError(FFileName, readError);
    if (e != 0)
        throw EWriteError(SafeFormat(Tr("Error writing to \"%s\""), {FFileName}),
                          int(ErrnoToSystemError(e, FFileName)));
}
