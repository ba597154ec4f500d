// The lines of an INI file as the reader takes them: shared by the
// whole-file class (IniFileUtils.h) and the line-by-line update
// (IniFileUpdate.h), so both read and check names alike.
#pragma once

#include <QString>
#include <QStringView>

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
