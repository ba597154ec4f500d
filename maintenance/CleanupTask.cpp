/*
 * Holds the settings of one cleanup task and moves them between the object, its task file and a
 * backup task file. The constructor fills in defaults, loading overwrites them key by key and then
 * switches off combinations that do not go together, and saving writes the fields as they stand.
 * Loading and saving turn an exception into a false result with its text; preparing a task from a
 * backup task catches nothing, so its caller meets the exception.
 */
#include "maintenance/CleanupTask.h"

#include "core/fs/PathUtils.h"
#include "core/settings/IniFileUtils.h"
#include "core/settings/Placeholders.h"
#include "core/settings/StoredDates.h"
#include "core/settings/VxUtils.h"
#include "core/text/Exceptions.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/NumberUtils.h"
#include "core/text/Translate.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>

namespace {

const QString Global = QStringLiteral("Global");
const QString FtpSection = QStringLiteral("Ftp");
const QString MailSection = QStringLiteral("Mail");

// The unit field holds 0 for weeks, 1 for months and 2 for years; the unit constants are these
// numbers already shifted into place, so packing can simply add them.
constexpr int SecCountMask = 0xFFF;
constexpr int SecUnitShift = 12;
constexpr int SecUnitMonths = 0x1000;
constexpr int SecUnitYears = 0x2000;
constexpr int SecOptionBit = 0x10000;

// A value outside Low to High is replaced by Default, not moved to the nearest bound: with "Sync"
// stored as 7 the mode becomes csOff, not csFolder.
int ReadRange(const TMemIniFile &Ini, const QString &Ident, int Default, int Low, int High)
{
    const int v = Ini.ReadInteger(CleanupSection, Ident, Default);
    return v < Low || v > High ? Default : v;
}

// A stored amount: its digits as they are (exact), else the text, which
// then does not parse when the run reads it.
QString StoredSpaceText(const QString &Raw)
{
    // Blanks around the digits are allowed and trimmed: " 500 " becomes "500", while "10 MB" is
    // handed on unchanged.
    static const QRegularExpression digits(QStringLiteral("^\\s*\\d+\\s*$"));
    return digits.match(Raw).hasMatch() ? Raw.trimmed() : Raw;
}

} // namespace

TCleanupTask::TCleanupTask() : DFilter(true, true)
{
    Date = Today();
    DriveIdent = DefaultDriveIdent();
    SpaceText = QString::number(DefaultSpaceSize);
    ProtMode = GetDefaultLogMode(CleanupLogKind);
    const TVxSecCopySettings &p = ProgSettings.SecCopySettings;
    BakSec.DirPrefix = p.BakPrefix + p.BakSuffix;
    BakSec.FileSuffix = p.BakSuffix;
    SyncSec.DirPrefix = p.SyncPrefix + p.SyncSuffix;
    SyncSec.FileSuffix = p.SyncSuffix;
    InitFtpParams(FtpPar);
    ResetMailData(MailData);
}

// The mask keeps a large count from spilling into the unit bits. Six months with the option on
// pack to 6 + 4096 + 65536 = 69638.
int TCleanupTask::GetSecOptions() const
{
    const int unit = SecUnit == suYears ? SecUnitYears : SecUnit == suMonths ? SecUnitMonths : 0;
    return (SecCount & SecCountMask) + unit + (SecOption ? SecOptionBit : 0);
}

void TCleanupTask::SetSecOptions(int Value)
{
    SecOption = (Value & SecOptionBit) != 0;
    // The cast to 16 bits makes a value with bit 15 set negative, so it matches no unit and ends
    // as weeks. 0x1006 gives months, 0x2006 years, and each other unit number weeks.
    const int unit = std::int16_t(Value & 0xFFFF) >> SecUnitShift;
    SecUnit = (Value >> SecUnitShift & 0xF) == 1 ? suMonths : unit == 2 ? suYears : suWeeks;
    // A stored count of 0 becomes 1 and 4095 becomes 999; counts from 1 to 999 come back exactly
    // as GetSecOptions packed them.
    SecCount = std::clamp(Value & SecCountMask, 1, 999);
}

// Size is written only on success, so a caller may preset it with a fallback. A negative amount
// counts as unreadable.
bool TCleanupTask::SpaceSize(std::int64_t &Size) const
{
    qint64 v = 0;
    if (!TryStrToByteSize(SpaceText, v) || v < 0)
        return false;
    Size = v;
    return true;
}

// A false result does not bring back the former settings: keys read before the exception have
// already been taken over, and ApplyDialogRules has not run.
bool TCleanupTask::LoadCleanupTask(const QString &FileName, QString *Error)
{
    if (!FileExists(FileName)) {
        if (Error)
            *Error = SafeFormat(Tr("File not found: \"%s\""), {FileName});
        return false;
    }
    try {
        const TUnicodeIniFile r = TUnicodeIniFile::CreateForRead(FileName);
        CJobName = FileName;
        CuFtp = false;
        const QString &s = CleanupSection;
        Directory = r.ReadString(s, QStringLiteral("Directory"), QString());
        const int count = r.ReadInteger(s, QStringLiteral("TimeCount"), 0);
        const int mode = r.ReadInteger(s, QStringLiteral("Mode"), amWeeks);
        // A count other than 0 marks the current format, in which Mode and TimeCount are
        // independent. It is brought into 1 to 999, so 1200 is read as 999.
        if (count != 0) {
            AgeMode = mode >= amAll && mode <= amSince ? mode : amWeeks;
            TimeCount = std::clamp(count, 1, 999);
        } else {
            // An earlier format knew four fixed ages.
            TimeCount = 1;
            // Here Mode alone gives the age: 2 means four weeks and 3 means six months. With both
            // keys missing, Mode defaults to amWeeks, which is 2, and the result is four weeks,
            // the same as a new task has.
            switch (mode) {
            case 1: AgeMode = amWeeks; break;
            case 2: AgeMode = amWeeks; TimeCount = 4; break;
            case 3: AgeMode = amMonths; TimeCount = 6; break;
            case 4: AgeMode = amYears; break;
            default: AgeMode = mode >= amAll && mode <= amSince ? mode : amWeeks; break;
            }
        }
        // The whole part of the value is the day, so rounding down drops a time of day and leaves
        // 00:00.
        Date = std::floor(ReadIniDate(r, s, QStringLiteral("Date"), Today()));
        DriveIdent = WithDrivePlaceholder(r.ReadString(s, QStringLiteral("DriveId"), DriveIdent));
        SyncMode = ReadRange(r, QStringLiteral("Sync"), csOff, csOff, csFolder);
        SyncDir = r.ReadString(s, QStringLiteral("SyncDir"), QString());
        const int subject = r.ReadInteger(s, QStringLiteral("Subject"), cuFiles);
        Subject = subject == cuRootDirs || subject == cuSecCopies ? subject : cuFiles;
        ReadSecSettings(r, s, TSecKeyForm::Present, BakSec, SyncSec);
        // The default 4102 is 0x1006: six months with the option off.
        SetSecOptions(r.ReadInteger(s, QStringLiteral("SecOptions"), 4102));
        // The fallback keeps only the low three bits of the default mode, which drops the kind bit
        // CleanupLogKind (32). A stored value is taken whole.
        ProtMode = r.ReadInteger(s, QStringLiteral("LogFile"), ProtMode & 7);
        TaskLogName = r.ReadString(s, QStringLiteral("LogName"), QString());
        UseRecycler = r.ReadBool(s, QStringLiteral("UseRecycler"), false);
        EmptyDirs = r.ReadBool(s, QStringLiteral("EmptyDirs"), true);
        EmptyRoot = r.ReadBool(s, QStringLiteral("EmptyRoot"), true);
        Compressed = r.ReadBool(s, QStringLiteral("Compressed"), true);
        IgnoreEnc = r.ReadBool(s, QStringLiteral("IgnoreEnc"), true);
        FreeSpace = r.ReadBool(s, QStringLiteral("FreeSpace"), false);
        // Read as text, so that the digits reach SpaceText without passing through a number.
        SpaceText = StoredSpaceText(r.ReadString(s, QStringLiteral("SpaceSize"), QString::number(DefaultSpaceSize)));
        TypeMode = ReadRange(r, QStringLiteral("Types"), tmAllTypes, tmAllTypes, tmExceptTypes);
        TypeList = r.ReadString(s, QStringLiteral("TypeList"), QString());
        DFilter.SetRegular(r.ReadBool(s, QStringLiteral("Regular"), false));
        DFilter.SetMode(TFilterMode(ReadRange(r, QStringLiteral("FilterMode"), fmOff, fmOff, fmExclude)));
        // This inner try keeps a filter that is rejected from failing the whole load; the keys
        // after it are still read.
        try {
            DFilter.SetFilter(r.ReadString(s, QStringLiteral("Filter"), DFilter.MatchAll()));
        } catch (const Exception &) {
            // the filter keeps its match-all rule
        }
        CuFtp = r.ReadBool(s, QStringLiteral("FtpBackup"), false);
        ReadFtpParams(r, FtpSection, FtpPar);
        MailMode = ReadTaskMail(r, s, QStringLiteral("SendMail"), MailData);
        ReadTaskAccount(r, UserAccount, UserPwd);
    } catch (const Exception &e) {
        if (Error)
            *Error = e.Message();
        return false;
    }
    // Runs after all keys are read, because the rules weigh several settings against each other.
    ApplyDialogRules();
    return true;
}

// Only loading calls this. What is switched off here is also written as off by the next save.
void TCleanupTask::ApplyDialogRules()
{
    if (CuFtp) {
        // Not offered for a server.
        UseRecycler = false;
        FreeSpace = false;
        if (Subject == cuFiles) {
            BakSec.Selection = {};
            SyncSec.Selection = {};
        }
    }
    // AddScannedFile tests a file against both ages, so a remaining AgeMode would hold back copies
    // that are already past SecCount and SecUnit.
    if (Subject == cuSecCopies && SecOption)
        AgeMode = amAll;
    if (Subject != cuSecCopies)
        SecOption = false;
    if (Subject == cuRootDirs)
        SyncMode = csOff;
}

bool TCleanupTask::SaveCleanupTask(const QString &FileName, QString *Error)
{
    CJobName = FileName;
    try {
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(FileName, false);
        WriteTaskHeader(ini);
        // Emptied first, so that keys of an earlier format do not survive beside the new ones.
        ini.EraseSection(CleanupSection);
        const QString &s = CleanupSection;
        ini.WriteString(s, QStringLiteral("Directory"), Directory);
        ini.WriteInteger(s, QStringLiteral("Mode"), AgeMode);
        // A count other than 0 tells LoadCleanupTask that this is the current format; with 0, a
        // Mode of 3 would come back as six months whatever was set.
        ini.WriteInteger(s, QStringLiteral("TimeCount"), TimeCount);
        WriteIniDate(ini, s, QStringLiteral("Date"), Date);
        ini.WriteInteger(s, QStringLiteral("Types"), GetTypeMode());
        ini.WriteInteger(s, QStringLiteral("Subject"), Subject);
        ini.WriteBool(s, QStringLiteral("Compressed"), Compressed);
        ini.WriteBool(s, QStringLiteral("IgnoreEnc"), IgnoreEnc);
        ini.WriteBool(s, QStringLiteral("FreeSpace"), FreeSpace);
        // The file gets plain bytes, not the typed text. Text that does not parse is stored as the
        // default amount, while SpaceText itself stays as typed.
        std::int64_t size = DefaultSpaceSize;
        if (!SpaceSize(size))
            size = DefaultSpaceSize;
        ini.WriteInt64(s, QStringLiteral("SpaceSize"), size);
        ini.WriteString(s, QStringLiteral("TypeList"), TypeList);
        ini.WriteString(s, QStringLiteral("DriveId"), DriveIdent);
        ini.WriteInteger(s, QStringLiteral("Sync"), GetSyncMode());
        ini.WriteString(s, QStringLiteral("SyncDir"), SyncDir);
        ini.WriteBool(s, QStringLiteral("UseRecycler"), UseRecycler);
        ini.WriteBool(s, QStringLiteral("EmptyDirs"), EmptyDirs);
        ini.WriteBool(s, QStringLiteral("EmptyRoot"), EmptyRoot);
        WriteSecSettings(ini, s, TSecKeyForm::Present, BakSec, SyncSec);
        ini.WriteInteger(s, QStringLiteral("SecOptions"), GetSecOptions());
        ini.WriteBool(s, QStringLiteral("Regular"), DFilter.Regular());
        ini.WriteInteger(s, QStringLiteral("FilterMode"), DFilter.Mode());
        ini.WriteString(s, QStringLiteral("Filter"), DFilter.Filter());
        ini.WriteInteger(s, QStringLiteral("LogFile"), ProtMode);
        ini.WriteString(s, QStringLiteral("LogName"), TaskLogName);
        ini.WriteBool(s, QStringLiteral("FtpBackup"), CuFtp);
        WriteFtpParams(ini, FtpSection, FtpPar);
        ini.WriteInteger(s, QStringLiteral("SendMail"), MailMode);
        WriteMailData(ini, MailSection, MailData);
        WriteTaskAccount(ini, UserAccount, UserPwd);
        ini.UpdateFile();
    } catch (const Exception &e) {
        if (Error)
            *Error = e.Message();
        return false;
    }
    return true;
}

// Account, server and log settings are reset so that nothing of a former task remains in them.
// Age, name filter, type and mail settings are not touched and keep what the object held.
void TCleanupTask::PrepareFromBackupTask(const QString &BuTask)
{
    BuJobName = BuTask;
    UserAccount.clear();
    UserPwd.clear();
    InitFtpParams(FtpPar);
    CuFtp = false;
    QString drvId = DefaultDriveIdent();
    QString dir;
    if (!BuTask.isEmpty() && FileExists(BuTask)) {
        const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(BuTask);
        // Only one of the two destinations is read. For a server dir stays empty, and Directory
        // then keeps its former value.
        CuFtp = ini.ReadBool(Global, QStringLiteral("FtpBackup"), false);
        if (CuFtp)
            ReadFtpParams(ini, FtpSection, FtpPar);
        else
            dir = ini.ReadString(Global, QStringLiteral("Destination"), QString());
        drvId = WithDrivePlaceholder(ini.ReadString(Global, QStringLiteral("DriveId"), drvId));
        ImportSecSettings(ini, BakSec, SyncSec);
        ReadTaskAccount(ini, UserAccount, UserPwd);
    } else {
        dir = DocumentsDir;
    }
    // The same pairing that ApplyDialogRules enforces: the option belongs to subject security
    // copies alone.
    Subject = cuFiles;
    SecOption = false;
    DriveIdent = drvId;
    ProtMode = GetDefaultLogMode(CleanupLogKind);
    TaskLogName.clear();
    CJobName.clear();
    if (CuFtp) {
        // The backup's case rule stays: it tells where older runs stored
        // the copies and which source name each stored name was made of.
        if (!FtpPar.Directory.isEmpty())
            FtpPar.Directory = CutPathAtPlaceholder(FtpPar.Directory);
    } else if (!dir.isEmpty()) {
        Directory = CutPathAtPlaceholder(dir);
    }
}
