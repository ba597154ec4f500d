/*
 * Translates between the keys of a task's ini file and the records the program works with:
 * security-copy names and selections, case rule, network account and mail data. The caller brings
 * the ini object and mostly the section, so one function serves several kinds of task file.
 * Readers and writers come in pairs that must agree on key names and value forms; a change to one
 * needs the same change in the other. Missing name keys fall back to the program-wide
 * ProgSettings, so the same file can read differently after those settings change.
 */
#include "maintenance/TaskFileKeys.h"

#include "core/fs/NewFolderCase.h"
#include "core/fs/PathUtils.h"
#include "core/settings/IniFileUtils.h"
#include "core/settings/IniSecrets.h"
#include "core/settings/SecSuffix.h"
#include "core/settings/VxUtils.h"
#include "core/sys/InitProg.h"
#include "core/text/AnsiStrings.h"
#include "core/text/ExtSysUtils.h"

#include <cmath>

namespace {

const QString Global = QStringLiteral("Global");
const QString MailSection = QStringLiteral("Mail");
const QString UserSection = QStringLiteral("User");

void ReadSec(const TMemIniFile &Ini, const QString &Section, TSecKeyForm Form, const QString &Kind,
             const QString &DefPrefix, const QString &DefSuffix, TSecSettings &Sec)
{
    // Doubles as the default and as the stored value that means "not selected", so a missing key
    // selects nothing in either form. Ignored: a stored False gives False != True, selected.
    // Present: a stored True gives True != False, selected.
    const bool ignored = Form == TSecKeyForm::Ignored;
    Sec.DirMode = sdNone;
    Sec.Selection = {};
    if (Ini.ReadBool(Section, Kind + QStringLiteral("Dirs"), ignored) != ignored)
        Sec.Selection.Include(TSecSelection::ssDirs);
    if (Ini.ReadBool(Section, Kind + QStringLiteral("Files"), ignored) != ignored)
        Sec.Selection.Include(TSecSelection::ssFiles);
    Sec.DirPrefix = Ini.ReadString(Section, Kind + QStringLiteral("Prefix"), DefPrefix);
    // DirPrefix already holds the whole name prefix, so a suffix left over from earlier use of the
    // record would be added a second time.
    Sec.DirSuffix.clear();
    Sec.FileSuffix = Ini.ReadString(Section, Kind + QStringLiteral("Suffix"), DefSuffix);
    GetBackupDateSeparator(Sec);
}

void WriteSec(TMemIniFile &Ini, const QString &Section, TSecKeyForm Form, const QString &Kind,
              const TSecSettings &Sec)
{
    // Mirror of ReadSec: a selected kind is stored as True != True = False in the Ignored form and
    // as True != False = True in the Present form. DirMode and DirSuffix are not stored, since
    // ReadSec gives them fixed values.
    const bool ignored = Form == TSecKeyForm::Ignored;
    Ini.WriteBool(Section, Kind + QStringLiteral("Dirs"), Sec.Selection.Contains(TSecSelection::ssDirs) != ignored);
    Ini.WriteBool(Section, Kind + QStringLiteral("Files"),
                  Sec.Selection.Contains(TSecSelection::ssFiles) != ignored);
    Ini.WriteString(Section, Kind + QStringLiteral("Prefix"), Sec.DirPrefix);
    Ini.WriteString(Section, Kind + QStringLiteral("Suffix"), Sec.FileSuffix);
}

QString TaskProgramVersion()
{
    return ProgramInfo.Version.isEmpty() ? GetBuildVersion() : ProgramInfo.Version;
}

} // namespace

void ReadSecSettings(const TMemIniFile &Ini, const QString &Section, TSecKeyForm Form, TSecSettings &BakSec,
                     TSecSettings &SyncSec)
{
    const TVxSecCopySettings &p = ProgSettings.SecCopySettings;
    // The defaults are put together here because a stored prefix is already whole: with prefix "a"
    // and suffix "b" a missing key gives "ab", while a stored "ab" is taken unchanged.
    ReadSec(Ini, Section, Form, QStringLiteral("Bak"), p.BakPrefix + p.BakSuffix, p.BakSuffix, BakSec);
    ReadSec(Ini, Section, Form, QStringLiteral("Sync"), p.SyncPrefix + p.SyncSuffix, p.SyncSuffix, SyncSec);
}

void WriteSecSettings(TMemIniFile &Ini, const QString &Section, TSecKeyForm Form, const TSecSettings &BakSec,
                      const TSecSettings &SyncSec)
{
    WriteSec(Ini, Section, Form, QStringLiteral("Bak"), BakSec);
    WriteSec(Ini, Section, Form, QStringLiteral("Sync"), SyncSec);
}

void ImportSecSettings(const TMemIniFile &TaskIni, TSecSettings &BakSec, TSecSettings &SyncSec)
{
    const TVxSecCopySettings &p = ProgSettings.SecCopySettings;
    for (TSecSettings *s : {&BakSec, &SyncSec}) {
        s->DirMode = sdNone;
        s->Selection = {};
    }
    // Only the prefix comes from the task; the folder suffix is the program's, as the task's own
    // BakSuffix is used for files alone.
    BakSec.DirPrefix = TaskIni.ReadString(Global, QStringLiteral("BakPrefix"), p.BakPrefix) + p.BakSuffix;
    // The stored form carries the history counts after the "#".
    QString suffix = TaskIni.ReadString(Global, QStringLiteral("BakSuffix"), p.BakSuffix);
    int maxHist = 0, minHist = 0, weeks = 0;
    // Shortens suffix in place, which is all that is wanted here; the three counts are dropped.
    ParseHistorySuffix(suffix, maxHist, minHist, weeks);
    BakSec.FileSuffix = suffix;
    SyncSec.DirPrefix = TaskIni.ReadString(Global, QStringLiteral("SyncPrefix"), p.SyncPrefix) + p.SyncSuffix;
    SyncSec.FileSuffix = TaskIni.ReadString(Global, QStringLiteral("SyncSuffix"), p.SyncSuffix);
    GetBackupDateSeparator(BakSec);
    GetBackupDateSeparator(SyncSec);
}

TTextChange ReadCaseRule(const TMemIniFile &Ini, const QString &Section)
{
    const int rule = Ini.ReadInteger(Section, QStringLiteral("ChangeNames"), tcNone);
    // Checked before the cast, so a number that is no rule reads as tcNone instead of becoming an
    // invalid enum value.
    return rule == tcLower || rule == tcUpper ? TTextChange(rule) : tcNone;
}

void WriteCaseRule(TMemIniFile &Ini, const QString &Section, TTextChange Rule)
{
    Ini.WriteInteger(Section, QStringLiteral("ChangeNames"), Rule);
}

QString BackupFolderOf(int DestMode, const QString &DriveId, const QString &Dest, const QString &Source,
                       TTextChange Rule)
{
    // The trailing delimiter is off during the case change and put back afterwards, so the result
    // ends in one either way.
    const QString folder = ExcludeTrailingDelimiter(MakeDestDirName(DestMode, DriveId, Dest, Source));
    return IncludeTrailingDelimiter(ChangeCaseOfNewPart(folder, Rule, Dest));
}

void ReadTaskAccount(const TMemIniFile &Ini, QString &UserAccount, QString &UserPwd)
{
    UserAccount = Ini.ReadString(UserSection, QStringLiteral("Username"), QString());
    // Without a user name the Password key is not even read, so a leftover password never reaches
    // the caller.
    UserPwd = UserAccount.isEmpty() ? QString()
                                    : AnsiToString(ReadIniPassword(Ini, UserSection, QStringLiteral("Password")));
}

void WriteTaskAccount(TMemIniFile &Ini, const QString &UserAccount, const QString &UserPwd)
{
    Ini.WriteString(UserSection, QStringLiteral("Username"), UserAccount);
    WriteIniPassword(Ini, UserSection, QStringLiteral("Password"), StringToAnsi(UserPwd));
}

TMailMode ReadTaskMail(const TMemIniFile &Ini, const QString &Section, const QString &ModeIdent,
                       TMailData &MailData)
{
    ReadMailData(Ini, MailSection, MailData);
    const int mail = Ini.ReadInteger(Section, ModeIdent, mmNone);
    // MailData stays filled even when mmNone is returned, so callers must go by the mode. The
    // range check comes before the cast and relies on mmNone and mmError being the lowest and
    // highest modes.
    if (mail < mmNone || mail > mmError || MailData.SMTP.isEmpty() || MailData.Recipients.isEmpty())
        return mmNone;
    return TMailMode(mail);
}

void WriteTaskHeader(TUnicodeIniFile &Ini)
{
    // Call this before writing other keys to [Global]: whatever is there already is lost.
    Ini.EraseSection(Global);
    Ini.WriteProgramInfo(QStringLiteral("Program"), QStringLiteral("Voskara"));
    Ini.WriteProgramInfo(QStringLiteral("Version"), TaskProgramVersion());
}

QString WithDrivePlaceholder(const QString &Ident)
{
    // "abc" becomes "abc?", "a?c" stays as it is, and an empty Ident becomes "?".
    return Ident.contains(QLatin1Char('?')) ? Ident : Ident + QLatin1Char('?');
}

QString DefaultDriveIdent()
{
    const QString id = ProgSettings.OtherSettings.DefDriveId;
    // The fallback is chosen before the "?" is added, because afterwards the identifier is never
    // empty.
    return WithDrivePlaceholder(id.isEmpty() ? GetDefaultDriveIdent() : id);
}

TDateTime Today()
{
    // The whole part of a TDateTime counts days and the fraction is the time of day: 45000.75
    // (18:00) becomes 45000.0.
    return std::floor(Now());
}
