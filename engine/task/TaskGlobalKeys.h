// The [Global] section of a task file: every key with the setting it holds,
// its type and the value a file without it gives, in one table that both the
// reader and the writer walk, so the two cannot drift apart. Keys that are
// converted, checked against a range, stored as secrets, written only in some
// cases or read for older files too carry their own code beside the table.
// DirCount, and the other sections, are the task file's (BuTaskFile.cpp).
#pragma once

#include "core/settings/IniFileUtils.h"
#include "engine/task/BuTaskSettings.h"

#include <QString>

inline const QString TaskGlobalSection = QStringLiteral("Global");

// Every key of [Global] into Settings, the program settings (ProgSettings)
// giving the defaults they stand for; then the rules between keys (a fixed
// password needs encryption and a password, names are encrypted in zip
// archives only ...).
void ReadGlobalKeys(TBuTaskSettings &Settings, const TUnicodeIniFile &Ini);
// Every key of Settings into [Global] in the table's order; a task without
// folders (WithFolders false) keeps only its destination and method, the
// compression keys, the zip names and the last backup.
void WriteGlobalKeys(const TBuTaskSettings &Settings, TUnicodeIniFile &Ini, bool WithFolders);
// The description (comma text) alone, from and into [Global] Note, where its
// double quotes are kept as "#"; the table's reader and writer use these.
QString ReadTaskNote(const TUnicodeIniFile &Ini);
void WriteTaskNote(TUnicodeIniFile &Ini, const QString &TaskNote);
// Name is a key of [Global] the reader knows: one of the table, DirCount,
// or an older key it still reads.
bool IsGlobalKeyName(const QString &Name);
