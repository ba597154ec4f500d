// The lines of an INI file as the reader takes them: shared by the
// whole-file class (IniFileUtils.h) and the line-by-line update
// (IniFileUpdate.h), so both read and check names alike.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstdint>

enum class TIniEncoding;

// One line of an INI file (without its line end) as the reader takes it:
// nothing (empty, a comment, a line before the first section), a section
// header with its name, or an entry "Name=Value" (blanks around both
// dropped) or a line without "=", kept whole.
struct TIniLine
{
    enum TKind { Nothing, Header, Entry };
    TKind Kind = Nothing;
    QString Text; // the section's name, or the entry
};
// InSection: a section header came before the line.
TIniLine ReadIniLine(QStringView Line, bool InSection);
// The same without a copy where the line is already as it is read: Text
// is a part of Line, or of Scratch for an entry with blanks around its "="
// (valid until Scratch changes).
struct TIniLineView
{
    TIniLine::TKind Kind = TIniLine::Nothing;
    QStringView Text;
};
TIniLineView ReadIniLineView(QStringView Line, bool InSection, QString &Scratch);
// The entry TMemIniFile::WriteString writes: "Ident=Value", line breaks of
// the value made blanks.
QString IniEntryLine(const QString &Ident, const QString &Value);
// Count UTF-16 units read from a file of the byte order BigEndian, into
// the order of this machine.
void Utf16ToHostOrder(QChar *Units, qsizetype Count, bool BigEndian);
// Raises EIniNameError when Section or Ident cannot be written without
// changing the lines of the file (see TMemIniFile::WriteString).
void RequireWritableIniNames(const QString &Section, const QString &Ident);

// The largest settings or task file the readers take: far above what a task
// of a hundred thousand folders holds, far below what would exhaust memory.
constexpr qint64 MaxIniFileBytes = qint64(512) << 20;
// OpenIniForRead's error for a name that is a pipe, a device or a socket.
constexpr int IniNotRegularFile = -1;

// Opens FileName to be read without ever waiting on it (a pipe or a device
// in its place never holds a start). 0 with Fd -1 when nothing stands there;
// 0 with Fd open on a regular file of at most MaxIniFileBytes; else an
// errno (EISDIR for a folder, EFBIG for a larger file) or IniNotRegularFile.
int OpenIniForRead(const QString &FileName, int &Fd);
// "Cannot open file ..." with the reason of an OpenIniForRead error, or of
// an errno of reading, and the error code that goes with it.
QString IniOpenErrorText(const QString &FileName, int Error, std::uint32_t *Code = nullptr);
// EFOpenError with that text and code.
[[noreturn]] void RaiseIniOpenError(const QString &FileName, int Error);

// The encoding the byte-order mark at the start of a file names, and the
// size of the mark; false when Start begins with no mark.
bool MarkedIniEncoding(QByteArrayView Start, TIniEncoding &Encoding, qsizetype &MarkSize);

// The encoding of text without a mark, seen piece by piece (pieces end at
// line ends, which no UTF-8 sequence holds): UTF-8 when the text is valid
// UTF-8 and not plain ASCII (where both readings agree), else Windows-1252.
class TUnmarkedEncoding
{
public:
    // False once the text is known to be no UTF-8: more pieces change nothing.
    bool Add(QByteArrayView Piece);
    TIniEncoding Result() const;

private:
    bool FAscii = true;
    bool FUtf8 = true;
};
