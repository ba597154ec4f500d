// What the task files of restore and cleanup tasks share: the eight
// security-copy keys, the security copies taken from a backup task, the
// account of a network folder ([User]), the mail keys, and the header every
// written task file gets.
#pragma once

#include "core/settings/BuConsts.h"
#include "core/settings/MailData.h"
#include "core/text/StringUtils.h"

#include <QString>

class TMemIniFile;
class TUnicodeIniFile;

// How the selection keys (BakDirs, BakFiles, SyncDirs, SyncFiles) store a
// selection: restore tasks keep "ignored" (True when not selected, default
// True), cleanup tasks "present" (True when selected, default False).
enum class TSecKeyForm { Ignored, Present };

// The eight security-copy keys of Section. The folder prefixes are whole
// name prefixes of security-copy folders (the program's prefix + folder
// suffix by default); the folder suffixes stay empty so that nothing is
// added to them twice. The backup-date separators are set.
void ReadSecSettings(const TMemIniFile &Ini, const QString &Section, TSecKeyForm Form, TSecSettings &BakSec,
                     TSecSettings &SyncSec);
void WriteSecSettings(TMemIniFile &Ini, const QString &Section, TSecKeyForm Form, const TSecSettings &BakSec,
                      const TSecSettings &SyncSec);
// Both records from [Global] of a backup task file: no folder mode, nothing
// selected, the whole folder prefixes (prefix + the program's folder
// suffix) and the file suffixes (a backup suffix cut before its first "/",
// else after its first "#").
void ImportSecSettings(const TMemIniFile &TaskIni, TSecSettings &BakSec, TSecSettings &SyncSec);

// The case rule of a backup's stored names: the key ChangeNames of Section
// (a backup task's [Global], or the section of a restore or verify task
// made for a backup task). tcNone where the key is missing or holds no
// rule: the names are taken as they are stored.
TTextChange ReadCaseRule(const TMemIniFile &Ini, const QString &Section);
void WriteCaseRule(TMemIniFile &Ini, const QString &Section, TTextChange Rule);
// The folder (with "/") a backup of DestMode keeps the source folder
// Source in below its destination Dest, its names changed by the case
// rule Rule as the backup made them (core/fs/NewFolderCase.h).
QString BackupFolderOf(int DestMode, const QString &DriveId, const QString &Dest, const QString &Source,
                       TTextChange Rule);

// [User]: the account; the password only when there is a user name.
void ReadTaskAccount(const TMemIniFile &Ini, QString &UserAccount, QString &UserPwd);
void WriteTaskAccount(TMemIniFile &Ini, const QString &UserAccount, const QString &UserPwd);
// [Mail] into MailData; the mail mode of the key ModeIdent of Section, or
// mmNone when the data lacks a server or recipients.
TMailMode ReadTaskMail(const TMemIniFile &Ini, const QString &Section, const QString &ModeIdent,
                       TMailData &MailData);
// [Global] erased (these tasks keep nothing there), Program and Version.
void WriteTaskHeader(TUnicodeIniFile &Ini);

// Ident with "?" appended when it has none.
QString WithDrivePlaceholder(const QString &Ident);
// The program-wide drive identifier with its "?".
QString DefaultDriveIdent();
// The current date at 00:00.
TDateTime Today();
