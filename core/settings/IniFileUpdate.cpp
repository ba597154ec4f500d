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

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype ReadSize = 65536;
// Characters of the new file gathered before they are encoded and written.
constexpr qsizetype WriteChars = 32768;

// The lines of an open INI file, read piece by piece from its start (after
// a byte-order mark), split where the reader splits them: at every CR and
// LF (the empty line between CR and LF is nothing to the reader).
class TLineReader
{
public:
    TLineReader(int Fd, qint64 Start, TIniEncoding Encoding)
        : FFd(Fd), FPos(Start), FWide(Encoding == TIniEncoding::Utf16LE || Encoding == TIniEncoding::Utf16BE),
          FBigEndian(Encoding == TIniEncoding::Utf16BE)
    {
    }

    // The next line's bytes; false at the end or on a read error (Error()).
    bool Next(QByteArray &Line)
    {
        for (;;) {
            const qsizetype end = LineEnd();
            if (end >= 0) {
                Line = FBuf.mid(FAt, end - FAt);
                FAt = end + (FWide ? 2 : 1);
                return true;
            }
            if (FEnd) {
                if (FAt >= FBuf.size())
                    return false;
                Line = FBuf.mid(FAt);
                FAt = FBuf.size();
                return true;
            }
            Fill();
        }
    }
    int Error() const { return FError; }

private:
    qsizetype LineEnd() const
    {
        const char *b = FBuf.constData();
        if (!FWide) {
            for (qsizetype i = FAt; i < FBuf.size(); ++i)
                if (b[i] == '\r' || b[i] == '\n')
                    return i;
            return -1;
        }
        for (qsizetype i = FAt; i + 1 < FBuf.size(); i += 2) {
            const char high = FBigEndian ? b[i] : b[i + 1];
            const char low = FBigEndian ? b[i + 1] : b[i];
            if (high == 0 && (low == '\r' || low == '\n'))
                return i;
        }
        return -1;
    }

    void Fill()
    {
        // What was taken goes; an even count, so units stay aligned.
        FBuf.remove(0, FAt);
        FAt = 0;
        if (FFd < 0) {
            FEnd = true;
            return;
        }
        const qsizetype had = FBuf.size();
        FBuf.resize(had + ReadSize);
        ssize_t n;
        do
            n = ::pread(FFd, FBuf.data() + had, size_t(ReadSize), off_t(FPos));
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            FError = errno;
            n = 0;
        }
        FBuf.resize(had + n);
        FPos += n;
        FEnd = n == 0;
    }

    int FFd;
    qint64 FPos;
    bool FWide;
    bool FBigEndian;
    QByteArray FBuf;
    qsizetype FAt = 0;
    bool FEnd = false;
    int FError = 0;
};

QString DecodeLine(const QByteArray &Line, TIniEncoding Encoding)
{
    switch (Encoding) {
    // A byte order mark that starts a line within the file is text of that
    // line (the file's own mark is behind its start).
    case TIniEncoding::Utf8:
    case TIniEncoding::Utf8NoBom:
        return QStringDecoder(QStringConverter::Utf8,
                              QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom)(Line);
    case TIniEncoding::Utf16LE:
    case TIniEncoding::Utf16BE: {
        // Only the file's last line can end in half a unit: the whole file
        // decoded reads it as one replacement character.
        const bool half = Line.size() % 2 != 0;
        QString text = QStringDecoder(Encoding == TIniEncoding::Utf16LE ? QStringConverter::Utf16LE
                                                                        : QStringConverter::Utf16BE,
                                      QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom)(
            QByteArrayView(Line).chopped(half ? 1 : 0));
        if (half)
            text += QChar(QChar::ReplacementCharacter);
        return text;
    }
    case TIniEncoding::Ansi:
        break;
    }
    return AnsiToString(Line);
}

// One section of the file held to be changed, with TMemIniFile's own rules.
class TSectionFile : public TMemIniFile
{
public:
    explicit TSectionFile(const QString &AName) : TMemIniFile(QString()), Name(AName) { AddSection(Name); }
    void Append(const QString &Entry) { FindSection(Name)->Append(Entry); }
    const QString Name;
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

[[noreturn]] void RaiseOpenError(const QString &FileName, int Error)
{
    const std::uint32_t code = ErrnoToSystemError(Error, FileName);
    throw EFOpenError(SafeFormat(Tr("Cannot open file \"%s\". %s"), {FileName, GetSystemErrorText(code)}), int(code));
}

// Unmarked bytes: UTF-8 when they are valid UTF-8 and not plain ASCII, else
// Windows-1252 (as TMemIniFile decides, line by line: no UTF-8 sequence
// holds a line end).
TIniEncoding UnmarkedEncoding(const TOpenIni &File, int &Error)
{
    TLineReader reader(File.Fd, File.Start, TIniEncoding::Ansi);
    bool ascii = true;
    QByteArray line;
    while (reader.Next(line)) {
        if (std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            continue;
        ascii = false;
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        const QString text = utf8(line);
        if (utf8.hasError())
            return TIniEncoding::Ansi;
    }
    Error = reader.Error();
    return ascii ? TIniEncoding::Ansi : TIniEncoding::Utf8NoBom;
}

void OpenIni(const QString &FileName, TOpenIni &File)
{
    File.Fd = ::open(NameToBytes(FileName).constData(), O_RDONLY | O_CLOEXEC);
    if (File.Fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return; // a missing file is an empty one
        RaiseOpenError(FileName, errno);
    }
    struct stat st;
    if (::fstat(File.Fd, &st) != 0)
        RaiseOpenError(FileName, errno);
    if (S_ISDIR(st.st_mode))
        RaiseOpenError(FileName, EISDIR);
    char mark[3] = {};
    ssize_t n;
    do
        n = ::pread(File.Fd, mark, sizeof mark, 0);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        RaiseOpenError(FileName, errno);
    const QByteArray start(mark, n);
    if (start.startsWith("\xEF\xBB\xBF")) {
        File.Encoding = TIniEncoding::Utf8;
        File.Start = 3;
    } else if (start.startsWith("\xFF\xFE")) {
        File.Encoding = TIniEncoding::Utf16LE;
        File.Start = 2;
    } else if (start.startsWith("\xFE\xFF")) {
        File.Encoding = TIniEncoding::Utf16BE;
        File.Start = 2;
    } else {
        int error = 0;
        File.Encoding = UnmarkedEncoding(File, error);
        if (error != 0)
            RaiseOpenError(FileName, error);
    }
}

// Calls Header with each section's name and Entry with each of its entries,
// in file order; 0 or the errno of a failed read.
int WalkIni(const TOpenIni &File, const std::function<void(const QString &)> &Header,
            const std::function<void(const QString &)> &Entry)
{
    TLineReader reader(File.Fd, File.Start, File.Encoding);
    QByteArray bytes;
    bool inSection = false;
    while (reader.Next(bytes)) {
        const TIniLine line = ReadIniLine(DecodeLine(bytes, File.Encoding), inSection);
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
    const TIniName name{Section};
    qsizetype i = FIndex.value(name, -1);
    if (i < 0) {
        i = FSections.size();
        FSections.append(TSectionChanges{Section, false, {}});
        FIndex.insert(name, i);
    }
    return FSections[i];
}

void TIniFileUpdate::Change(const QString &Section, TChange::TKind Kind, const QString &Ident, const QString &Value,
                            bool AddSection)
{
    if (Kind != TChange::Delete)
        RequireWritableIniNames(Section, Ident);
    TSectionChanges &s = ChangesOf(Section);
    s.AddWhenMissing = s.AddWhenMissing || AddSection;
    s.Changes.append(TChange{Kind, Ident, Value});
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

    const auto apply = [this](TSectionFile &Section, qsizetype Index) {
        for (const TChange &c : std::as_const(FSections[Index].Changes)) {
            if (c.Kind == TChange::Delete)
                Section.DeleteKey(Section.Name, c.Ident);
            else if (c.Kind == TChange::Write || !Section.ValueExists(Section.Name, c.Ident))
                Section.WriteString(Section.Name, c.Ident, c.Value);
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

    // Whether a secret has a value once changed decides the new file's
    // rights before its first byte: a first walk over those sections.
    bool secret = false;
    if (!FSecretKeys.isEmpty()) {
        QHash<TIniName, bool> secretSeen; // the first section of a name counts
        for (const auto &[section, ident] : std::as_const(FSecretKeys))
            secretSeen.insert(TIniName{section}, false);
        std::vector<bool> seen(size_t(FSections.size()), false);
        std::optional<TSectionFile> held;
        const auto check = [&] {
            if (!held)
                return;
            const qsizetype i = FIndex.value(TIniName{held->Name}, -1);
            if (i >= 0)
                apply(*held, i);
            for (const auto &[section, ident] : std::as_const(FSecretKeys))
                if (TIniName{section} == TIniName{held->Name} && !held->ReadString(section, ident, QString()).isEmpty())
                    secret = true;
            held.reset();
        };
        const int e = WalkIni(
            file,
            [&](const QString &Name) {
                check();
                const TIniName name{Name};
                const qsizetype i = FIndex.value(name, -1);
                if (i >= 0)
                    seen[size_t(i)] = true;
                const auto s = secretSeen.find(name);
                if (s != secretSeen.end() && !s.value()) {
                    s.value() = true;
                    held.emplace(Name);
                }
            },
            [&](const QString &Entry) {
                if (held)
                    held->Append(Entry);
            });
        check();
        if (e != 0)
            RaiseOpenError(FFileName, e);
        for (const qsizetype i : added(seen)) {
            if (!secretSeen.contains(TIniName{FSections[i].Name}))
                continue;
            held.emplace(FSections[i].Name);
            check();
        }
    }

    int readError = 0;
    const int e = ReplaceFileWhole(
        FFileName,
        [&](const TWholeFileWrite &Write) {
            int writeError = Write("\xFF\xFE", 2);
            QString text;
            QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless);
            const auto flush = [&] {
                if (writeError == 0 && !text.isEmpty()) {
                    const QByteArray bytes = encoder(text);
                    writeError = Write(bytes.constData(), bytes.size());
                }
                text.clear();
            };
            const auto line = [&](const QString &Line) {
                text += Line;
                text += QLatin1String("\r\n");
                if (text.size() >= WriteChars)
                    flush();
            };
            std::vector<bool> seen(size_t(FSections.size()), false);
            std::optional<TSectionFile> held;
            bool open = false;
            const auto close = [&] {
                if (held) {
                    apply(*held, FIndex.value(TIniName{held->Name}));
                    for (const QString &l : held->GetLines())
                        line(l);
                    held.reset();
                } else if (open) {
                    line(QString());
                }
                open = false;
            };
            readError = WalkIni(
                file,
                [&](const QString &Name) {
                    close();
                    const qsizetype i = FIndex.value(TIniName{Name}, -1);
                    if (i >= 0 && !seen[size_t(i)]) {
                        seen[size_t(i)] = true;
                        held.emplace(Name);
                    } else {
                        line(QLatin1Char('[') + Name + QLatin1Char(']'));
                        open = true;
                    }
                },
                [&](const QString &Entry) {
                    if (held)
                        held->Append(Entry);
                    else
                        line(Entry);
                });
            close();
            if (readError != 0)
                return readError;
            for (const qsizetype i : added(seen)) {
                held.emplace(FSections[i].Name);
                close();
            }
            flush();
            return writeError;
        },
        secret);
    if (readError != 0)
        RaiseOpenError(FFileName, readError);
    if (e != 0)
        throw EWriteError(SafeFormat(Tr("Error writing to \"%s\""), {FFileName}),
                          int(ErrnoToSystemError(e, FFileName)));
}
