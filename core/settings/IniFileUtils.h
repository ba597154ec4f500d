// INI files of the suite: every settings and task file is read and written
// through TUnicodeIniFile.
//
// Format: "[Section]" lines, "Name=Value" entries, CR LF line ends, an empty
// line after every section. Sections and keys are matched without regard to
// case. Reading accepts UTF-8 and UTF-16 (LE, BE) with a byte-order mark;
// a file without one is UTF-8 when its bytes are valid UTF-8 (what Linux
// editors write), else 8-bit Windows-1252.
#pragma once

#include "core/text/Exceptions.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// Text encoding of an INI file on disk.
enum class TIniEncoding
{
    Ansi,      // Windows-1252, no byte-order mark
    Utf8,      // EF BB BF
    Utf8NoBom, // UTF-8 without a mark, as found (kept when written back)
    Utf16LE, // FF FE
    Utf16BE, // FE FF
};

// A section or key name as lookups compare it: without regard to case (Qt's
// case folding). Hashes alike whatever the case.
struct TIniName
{
    QString Name;
    bool operator==(const TIniName &Other) const { return Name.compare(Other.Name, Qt::CaseInsensitive) == 0; }
};
size_t qHash(const TIniName &Key, size_t Seed = 0) noexcept;

// An INI file held in memory: loaded whole at creation, written back whole by
// UpdateFile. The encoding is the detected one (Ansi for a missing file) and
// is kept on writing.
class TMemIniFile
{
public:
    // Loads FileName when it is not empty and exists; raises EFOpenError when
    // it exists but cannot be read.
    explicit TMemIniFile(const QString &FileName);
    virtual ~TMemIniFile() = default;

    TMemIniFile(const TMemIniFile &) = default;
    TMemIniFile &operator=(const TMemIniFile &) = default;
    TMemIniFile(TMemIniFile &&) = default;
    TMemIniFile &operator=(TMemIniFile &&) = default;

    const QString &FileName() const { return FFileName; }
    TIniEncoding Encoding() const { return FEncoding; }
    void SetEncoding(TIniEncoding Value) { FEncoding = Value; }

    QString ReadString(const QString &Section, const QString &Ident, const QString &Default) const;
    // Replaces the first entry of Ident or appends one; adds the section at
    // the end when it is missing. Line breaks in Value become blanks, so a
    // value can never add lines to the file. A section name holding a line
    // break or "]", or a key holding a line break or "=" or beginning with
    // "[", would read back as other lines: it raises EIniNameError.
    void WriteString(const QString &Section, const QString &Ident, const QString &Value);

    // Decimal, "0x" or "$" hexadecimal (a hexadecimal text of up to 8 digits
    // wraps to a negative number); Default for a missing key or a text that
    // is no 32-bit number.
    int ReadInteger(const QString &Section, const QString &Ident, int Default) const;
    void WriteInteger(const QString &Section, const QString &Ident, int Value);
    // An integer not equal to 0; written as "1" or "0".
    bool ReadBool(const QString &Section, const QString &Ident, bool Default) const;
    void WriteBool(const QString &Section, const QString &Ident, bool Value);

    bool SectionExists(const QString &Section) const;
    bool ValueExists(const QString &Section, const QString &Ident) const;
    // Key names of the section in file order (lines without "=" have none).
    QStringList ReadSection(const QString &Section) const;
    QStringList ReadSections() const;
    // The entries of the section as "Name=Value" lines.
    QStringList ReadSectionValues(const QString &Section) const;
    // Removes the first section of that name with its header.
    void EraseSection(const QString &Section);
    void DeleteKey(const QString &Section, const QString &Ident);
    // Drops every section.
    void Clear();

    // Ident of Section holds a secret (empty or not). While one of them has a
    // value, UpdateFile leaves the file readable by its owner only (a file
    // that allows less keeps that).
    void NoteSecret(const QString &Section, const QString &Ident);
    const QList<std::pair<QString, QString>> &SecretKeys() const { return FSecretKeys; }
    bool HoldsSecret() const;

    // The lines of the file as UpdateFile writes them (without line ends).
    QStringList GetLines() const;

    // Writes the file now in its encoding, with its byte-order mark: into a
    // temporary file in the same folder, flushed to disk, then renamed over
    // the old file (whose permissions it keeps, less those of group and others
    // when the file is private), so a failure never leaves a truncated file.
    // Raises EWriteError with the file name.
    virtual void UpdateFile();

protected:
    // One section: its entries in file order and the position of the first
    // entry of every key (indexed once the section is large: a task file has
    // a section of a few keys for each of thousands of folders). The entries
    // stand in one text, each a span of it: a task of 10,000 folders holds
    // 300,000 entries, and a string of its own for each cost more than the
    // text itself.
    class TSection
    {
    public:
        TSection() = default;
        explicit TSection(const QString &AName) : Name(AName) {}
        QString Name;
        qsizetype EntryCount() const { return qsizetype(FSpans.size()); }
        // "Name=Value", or a line without "=" held whole; valid until the
        // section changes.
        QStringView Entry(qsizetype Index) const
        {
            return QStringView(FText).mid(FSpans[size_t(Index)].Start, FSpans[size_t(Index)].Length);
        }
        // The characters of all entries together.
        qsizetype EntryChars() const { return FText.size() - FUnused; }
        qsizetype IndexOf(QStringView Ident) const;
        void Append(QStringView Entry);
        // The entries of a section read whole, in place of those it had.
        void Assign(const std::vector<QStringView> &Entries);
        // Entry has the key of the one it replaces (in any case).
        void Replace(qsizetype Index, QStringView Entry);
        void RemoveAt(qsizetype Index);
        void Clear();

    private:
        // Sections up to this many entries are searched entry by entry;
        // from HashedFrom on by a hash table.
        static constexpr qsizetype IndexedFrom = 24;
        static constexpr qsizetype HashedFrom = 1024;
        void IndexKey(qsizetype Position);
        // Writes the entries back to back again, in order.
        void Compact();

        // A key's folded hash and its entry, in file order: the first entry
        // of a key is found first. Eight bytes a key, no copy of its name (a
        // task holds thousands of folder sections of about 30 keys).
        struct TKeyHash
        {
            quint32 Hash;
            qint32 Position;
        };
        // Where an entry stands in FText. A replaced entry that grew is
        // written behind the others, so writing keys one by one never moves
        // the rest of the section.
        struct TSpan
        {
            qint32 Start;
            qint32 Length;
        };
        QString FText;
        std::vector<TSpan> FSpans;
        qsizetype FUnused = 0;                // characters of FText no span holds
        std::vector<TKeyHash> FKeys;          // from IndexedFrom entries
        QMultiHash<quint32, qint32> FHashed; // from HashedFrom entries
    };

    const TSection *FindSection(const QString &Section) const;
    TSection *FindSection(const QString &Section);
    // The value of the first entry of Ident (valid until the file changes);
    // false when there is none.
    bool FindValue(const QString &Section, const QString &Ident, QStringView &Value) const;
    TSection &AddSection(const QString &Section);

private:
    void LoadFromFile();
    void ParseText(QStringView Text);
    QByteArray EncodeText() const;

    QString FFileName;
    QList<TSection> FSections;
    // Position of the first section of every name.
    QHash<TIniName, qsizetype> FSectionIndex;
    TIniEncoding FEncoding = TIniEncoding::Ansi;
    QList<std::pair<QString, QString>> FSecretKeys;
};

// A section or key name that cannot be written without changing the lines
// of the file; the message names it.
class EIniNameError : public Exception
{
public:
    using Exception::Exception;
};

// The suite's INI file: written as UTF-16LE with a byte-order mark and a
// section [Unicode] that says so. Every writer calls UpdateFile when it is
// done, also without changes; destroying the object never writes, so a
// failure is always raised to the writer.
class TUnicodeIniFile : public TMemIniFile
{
public:
    // Read only: the detected encoding; UpdateFile never writes.
    static TUnicodeIniFile CreateForRead(const QString &FileName);
    // Loads an existing file (dropping its sections when ClearEntries), sets
    // UTF-16LE for writing and makes sure [Unicode] has an Encoding entry; a
    // new [Unicode] section is appended, so in a new or cleared file it comes
    // first. An existing Encoding entry keeps its value.
    static TUnicodeIniFile CreateForWrite(const QString &FileName, bool ClearEntries);

    bool IsReadOnly() const { return FReadOnly; }

    // Ident = Value into [Unicode] ("Program", "Version").
    void WriteProgramInfo(const QString &Ident, const QString &Value);

    // Decimal, "0x" or "$" hexadecimal signed 64-bit value; Default for a
    // missing key or a text that is no number.
    std::int64_t ReadInt64(const QString &Section, const QString &Ident, std::int64_t Default) const;
    void WriteInt64(const QString &Section, const QString &Ident, std::int64_t Value);

    // Removes all entries of the section but keeps the section itself.
    void EraseSectionValues(const QString &Section);

    // Nothing for a read-only object.
    void UpdateFile() override;

private:
    TUnicodeIniFile(const QString &FileName, bool ReadOnly);

    bool FReadOnly;
};

// Values that must read back exactly though they hold a blank: in double
// quotes, inner ones doubled, when the value holds a blank or begins with a
// double quote; otherwise as it is. The INI class itself keeps quotes.
QString QuoteIniValue(const QString &Value);
// A value that begins with a double quote without its quotes (inner ones
// undoubled, anything behind the closing quote dropped); others unchanged.
QString DequoteIniValue(const QString &Value);

// The numbers of the numbered names ("Dir007", "SubDir012") among Names
// that are below Count: those whose name is NameOf(number), compared without
// regard to case; ascending, each once. Readers of numbered sections and keys
// take them from here, so a count in a file never makes them look up more
// names than the file holds.
QList<int> NumberedNames(const QStringList &Names, int Count, const std::function<QString(int)> &NameOf);

// One-shot access to a single value of FileName through a TMemIniFile. The
// writers save at once in the encoding the file was found in (a new file or
// one without byte-order mark stays 8-bit Windows-1252 while its text reads
// back the same, else it becomes UTF-8 with a mark) and add no [Unicode]
// section; they raise EWriteError when the file cannot be written.
QString ReadIniString(const QString &FileName, const QString &Section, const QString &Ident,
                      const QString &Default);
int ReadIniInteger(const QString &FileName, const QString &Section, const QString &Ident, int Default);
bool ReadIniBool(const QString &FileName, const QString &Section, const QString &Ident, bool Default);
void WriteIniString(const QString &FileName, const QString &Section, const QString &Ident,
                    const QString &Value);
void WriteIniInteger(const QString &FileName, const QString &Section, const QString &Ident, int Value);
void WriteIniBool(const QString &FileName, const QString &Section, const QString &Ident, bool Value);
