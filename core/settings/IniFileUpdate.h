// A few keys of a large INI file changed without loading it: the file is
// read line by line, and only the sections with changes are held, one at a
// time. What it writes is byte for byte what TUnicodeIniFile::CreateForWrite
// (FileName, false), the same calls and UpdateFile write: the suite's
// UTF-16LE file with its mark and CR LF, through a staging file renamed over
// the old one. The counters a run writes into a task of thousands of source
// folders go this way.
#pragma once

#include "core/settings/IniFileUtils.h"
#include "core/settings/IniLines.h"

#include <QHash>
#include <QList>
#include <QString>

class TIniFileUpdate
{
public:
    explicit TIniFileUpdate(const QString &FileName);

    // As TMemIniFile's writers (names checked at once, EIniNameError). A
    // section the file lacks is added at its end, in the order of the first
    // change of each, unless AddSection is false for every write of it:
    // then its changes are made only where the file has it.
    void WriteString(const QString &Section, const QString &Ident, const QString &Value, bool AddSection = true);
    void WriteInteger(const QString &Section, const QString &Ident, int Value, bool AddSection = true);
    void WriteBool(const QString &Section, const QString &Ident, bool Value, bool AddSection = true);
    void DeleteKey(const QString &Section, const QString &Ident);
    // As TMemIniFile::NoteSecret: while one of them has a value, the file is
    // written readable by its owner only.
    void NoteSecret(const QString &Section, const QString &Ident);

    // Reads the file and writes it anew with the changes. Raises
    // EFOpenError when it cannot be read, EWriteError when it cannot be
    // written; the old file then stays as it was.
    void UpdateFile();

private:
    struct TChange
    {
        enum TKind { Write, WriteIfMissing, Delete };
        TKind Kind;
        QString Ident;
        QString Value;
        QString Line; // the entry written
    };
    struct TSectionChanges
    {
        QString Name;
        bool AddWhenMissing = false;
        QList<TChange> Changes;
    };
    TSectionChanges &ChangesOf(const QString &Section);
    void Change(const QString &Section, TChange::TKind Kind, const QString &Ident, const QString &Value,
                bool AddSection);

    QString FFileName;
    QList<TSectionChanges> FSections; // in the order of their first change
    QHash<TIniName, qsizetype> FIndex;
    qsizetype FLast = -1; // the section of the last change
    QList<std::pair<QString, QString>> FSecretKeys;
};
