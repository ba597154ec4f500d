// Recently-used lists (folders, file names, servers, mail addresses ...)
// kept in INI sections.
//
// A history section holds the keys Prefix + "0", Prefix + "1", ... (Prefix
// "History" when none is given), entry 0 being the most recent. Empty values
// are skipped when loading, so gaps in the numbering are allowed. With
// quoting, a double quote in an entry is stored as "#".
#pragma once

#include "core/settings/IniFileUtils.h"

#include <QString>
#include <QStringList>

// The default size of a history list.
constexpr int DefaultHistoryCount = 50;

// When Section exists, List becomes its non-empty values of Prefix + 0 ..
// Prefix + (MaxCount - 1) in order ("#" turned into a double quote with
// Unquote); otherwise List stays unchanged.
void LoadHistoryEx(const TMemIniFile &IniFile, const QString &Section, const QString &Prefix, QStringList &List,
                   int MaxCount, bool Unquote);
void LoadHistory(const TMemIniFile &IniFile, const QString &Section, const QString &Prefix, QStringList &List,
                 bool Unquote);
// The same on the file FileName (read only).
void LoadHistoryFileEx(const QString &FileName, const QString &Section, const QString &Prefix, QStringList &List,
                       int MaxCount, bool Unquote);
void LoadHistoryFromFile(const QString &FileName, const QString &Section, const QString &Prefix,
                         QStringList &List, bool Unquote);

// Writes the first min(MaxCount, List.size()) entries as Prefix + index (a
// double quote turned into "#" with Quote). Erase removes the section first;
// without it, older keys behind the written ones stay.
void SaveHistoryEx(TMemIniFile &IniFile, const QString &Section, const QString &Prefix, bool Erase,
                   const QStringList &List, int MaxCount, bool Quote);
void SaveHistory(TMemIniFile &IniFile, const QString &Section, const QString &Prefix, bool Erase,
                 const QStringList &List, bool Quote);
// The same on the settings file FileName, which is then saved (UTF-16LE);
// raises EWriteError when it cannot be written.
void SaveHistoryFileEx(const QString &FileName, const QString &Section, const QString &Prefix, bool Erase,
                       const QStringList &List, int MaxCount, bool Quote);
void SaveHistoryToFile(const QString &FileName, const QString &Section, const QString &Prefix, bool Erase,
                       const QStringList &List, bool Quote);

// Puts Text at the top of List. Text already there (ignoring case) moves up
// and takes the new spelling; a new Text drops the last entry when the list
// holds MaxCount (at least 1) or more. An empty Text changes nothing.
void AddHistoryEntry(QStringList &List, const QString &Text, int MaxCount);
void AddToHistory(QStringList &List, const QString &Text);

// Deletes the entry equal to Text, ignoring case; nothing for an empty Text.
void RemoveHistoryItem(QStringList &List, const QString &Text);
