// Naming of security copies: the suffix that marks a kept copy of a
// replaced file, its placeholders, the stored form that carries the history
// counts, and finding and removing a suffix in a file name.
//
// Suffix placeholders (any case): "%fdate%" the file's last-write time
// "yyyy-mm-dd-hh-nn", "%bdate%" the backup date "yyyy-mm-dd", "%btime%" the
// backup time "hh-nn-ss"; fixed forms that no locale changes. "#" in a
// backup suffix stands for the number of a history copy.
#pragma once

#include "core/settings/BuConsts.h"
#include "core/fs/FileUtils.h"

#include <QString>

// Splits a stored suffix: "bak-#5/4/2" gives "bak-#" with MaxHist 5,
// AgeInWeeks 4 and MinHist 2. The counts default to 1, 1 and 0; at most two
// digits follow "#", the first of them not 0.
void ParseHistorySuffix(QString &Suffix, int &MaxHist, int &MinHist, int &AgeInWeeks);
// The stored form: Suffix, MaxHist when 2 or more, and "/" AgeInWeeks "/"
// MinHist when AgeInWeeks is above 0.
QString MakeHistorySuffix(const QString &Suffix, int MaxHist, int MinHist, int AgeInWeeks);

// The text before the first "%"; without "%", before the first "#"; the
// whole suffix when it has neither.
QString GetFixedSuffix(const QString &Suffix);
// FileName (without its extension when WithoutExt) contains "." + the fixed
// part, ignoring case; a suffix without fixed text ("#", "%bdate%") is found
// by the numbers and dates it stands for, as a whole part between dots.
bool HasSuffix(const QString &FileName, const QString &Suffix, bool WithoutExt);
// FileName without "." + the fixed part and what follows up to the next
// ".": "report.bak.docx" with "bak" gives "report.docx"; a suffix without
// fixed text goes where HasSuffix finds it.
QString RemoveSuffix(const QString &FileName, const QString &Suffix);
// CopyName is a security copy of FileName under Suffix: FileName with "."
// + Suffix inserted before its extension, "#" and the placeholders standing
// for the numbers and dates they are replaced by (suffix compared ignoring
// case, the file's own name exactly). An empty Suffix (copies in a folder
// of their own) keeps the file's name.
bool IsSecurityCopyName(const QString &CopyName, const QString &FileName, const QString &Suffix);

// VxWatchdog keeps up to three older versions of a copy it replaces, beside
// it: ".bak-K" before the extension ("report.txt", 2 gives
// "report.bak-2.txt"), a compression suffix after that.
inline constexpr int WatchdogMaxVersions = 3;
QString WatchdogVersionName(const QString &DestFile, int K);
// The name of the copy whose watchdog version Name is (without compression
// suffix); "" when Name is no such version.
QString WatchdogVersionOf(const QString &Name);

// Every placeholder replaced by its search mask ("????-??-??" ...).
QString SuffixToMask(const QString &Suffix);
// "%bdate%" and "%btime%" replaced by now (the placeholder clock); an empty
// Suffix gives the program's default backup suffix.
QString ExpandDirSuffix(const QString &Suffix);
// "%fdate%" from FileTime (UTC, as it is), then "%bdate%" and "%btime%"; an
// empty Suffix gives the program's default backup suffix.
QString ExpandFileSuffix(const QString &Suffix, const FILETIME &FileTime);

// A date "yyyy-mm-dd" whose year starts at the 1-based position Pos; the
// separators are not examined. False (Date 0) when a part is no number or
// the date does not exist.
bool TryReadDate(const QString &Text, int Pos, TDateTime &Date);
// The same as whole seconds since 1970-01-01 (0 when it fails).
bool TryReadUnixDate(const QString &Text, int Pos, int &UnixTime);

// Text holds none of the characters a security-copy name cannot carry:
// control characters, " * / : < > ? \ | and ";". Prefixes and folder
// suffixes need only this.
bool IsValidSecSuffixText(const QString &Text);
// A file suffix that marks copies: valid text and not dots alone (with "."
// every name holding ".." would count as a copy).
bool IsValidSecSuffix(const QString &Suffix);

// Backup copies: in place, the program's backup prefix and suffix, one
// generation, no age limit.
void DefaultBakSecSettings(TSecSettings &Settings);
// Synchronisation copies: in place, the program's synchronisation prefix
// and suffix, no folder suffix.
void DefaultSyncSecSettings(TSecSettings &Settings);
