/*
 * Holds the program-wide variables with their start values and the functions that reset or derive
 * them. DefaultSettings writes only to the record it is given, so ProgSettings changes only when
 * passed in. InitTimeFormats replaces the initial date and time patterns as a set, and SetExitCode
 * records the state of a run. The remaining functions look up weekday names, the separator in a
 * suffix and whether a screen reader runs.
 */
#include "core/settings/BuConsts.h"

#include "core/sys/SystemInfo.h"
#include "core/sys/WinApiUtils.h"

namespace {

// A colour value as the settings store it (0x00BBGGRR).
constexpr int ColorValue(int R, int G, int B)
{
    // (255, 255, 160) gives 0x00A0FFFF: red is the lowest byte, blue the third. The masks keep a
    // value above 255 from spilling into the next channel.
    return (R & 0xFF) | ((G & 0xFF) << 8) | ((B & 0xFF) << 16);
}

} // namespace

TVxSettings ProgSettings;
QString IniDir;
QString AltIniName;
QString IniName;
QString DocumentsDir;
QString TaskDir;
QString DefLogName;
QString UserName;
int ErrorCount = 0;
bool DelTemp = true;
int StartedBy = StartedByUser;
int TaskErrorStatus = ecOK;
int FailedTask = 0;

// The last call wins: a later ecOK replaces an earlier error, and the process is not ended here.
void SetExitCode(int AExitCode, int ATaskNr)
{
    TaskErrorStatus = AExitCode;
    FailedTask = ATaskNr;
}
bool ScreenReaderActive()
{
    // The first call fixes the answer; a screen reader started or closed later is not noticed.
    static const bool Active = IsScreenReaderActive();
    return Active;
}
bool EventLogAvailable = false;
bool SchedulerAvailable = false;
// This and the next three are set by calls before main runs; initialisers in other source files
// may still read them as false.
bool IsWin64 = Is64BitWindows();
bool IsWin64Process = IsNative64BitProcess();
bool IsWin2000Up = IsWindows2000OrLater();
bool IsVistaUp = IsWindowsVistaOrLater();
bool IsWin7Up = true;
bool IsWin8Up = true;
bool IsWin10Up = true;

QString DateFormat = QStringLiteral("yyyy-mm-dd");
QString TimeFormat = QStringLiteral("hh:nn:ss");
QString ShortTimeFormat = QStringLiteral("hh:nn");
QString PickerDateFormat = QStringLiteral("yyyy-MM-dd");
QString PickerTimeFormat = QStringLiteral("HH:mm");

// 5 is the folder watchdog.
const QStringList StartAppCodes = {QString(), QStringLiteral("WS"), QStringLiteral("MR"),
                                   QStringLiteral("VS"), QStringLiteral("VP"), QStringLiteral("VW")};

const QStringList TaskPlaceholders = {
    QStringLiteral("%taskname%"), QStringLiteral("%dest%"),     QStringLiteral("%zipname%"),
    QStringLiteral("%sysdir%"),   QStringLiteral("%taskdir%"),  QStringLiteral("%progpath%"),
    QStringLiteral("%username%"), QStringLiteral("%password%"), QStringLiteral("%logfile%"),
    QStringLiteral("%status%")};

const QStringList LogPlaceholders = {
    QStringLiteral("%date%"),     QStringLiteral("%time%"),         QStringLiteral("%yaw%"),
    QStringLiteral("%yam%"),      QStringLiteral("%year%"),         QStringLiteral("%username%"),
    QStringLiteral("%computername%"), QStringLiteral("%dest%"),     QStringLiteral("%drive%"),
    QStringLiteral("%volume%")};

void DefaultPrinterSettings(TPrinterSettings &Settings)
{
    Settings.PrtName.clear();
    // Used as four separate edges, not as a rectangle: right (100) is less than left (200), so
    // width() would give -99. In units of 0.1 mm, 200 is 2 cm.
    Settings.Margins = QRect(QPoint(200, 150), QPoint(100, 150));
    Settings.FontName = QStringLiteral("Courier New");
    Settings.FontSize = 10;
    Settings.FontStyle = 0;
    Settings.Orientation = poPortrait;
}

// Assigns field by field, so a field not named here keeps what Settings held before. A member
// added to one of the records needs its own line to take part in the reset.
void DefaultSettings(TVxSettings &Settings, const QString &DefaultTaskDir, const QString &DefaultDriveIdent)
{
    TVxCopySettings &c = Settings.CopySettings;
    c.NoCompress = QStringLiteral("7z,ace,arc,arj,bz2,cab,docx,epub,gif,gz,gze,jpeg,jpg,lha,lzh,mp3,mp4,mpg,"
                                  "odg,odp,ods,odt,otp,ots,ott,pdf,png,pptx,rar,webm,webp,xlsm,xlsx,xpi,zip,zipx");
    c.CompMode = 1;
    // 4 MiB, and 256 KiB for FTP.
    c.BufferSize = 4194304;
    c.FTPBufferSize = 262144;

    TVxSecCopySettings &s = Settings.SecCopySettings;
    s.BakPrefix = QStringLiteral("~");
    s.SyncPrefix = QStringLiteral("_");
    s.BakSuffix = QStringLiteral("bak");
    s.SyncSuffix = QStringLiteral("sync");

    TVxViewSettings &v = Settings.ViewSettings;
    v.WindowActions = {};
    v.SizeProgress = false;
    v.InstantShowTask = false;
    v.StatusOnTop = false;
    v.PlaySound = true;
    v.ShowNotifications = true;
    v.ShowToolTips = true;
    v.DarkMode = false;
    v.ViewStyle = 0;
    v.AutoWaitTime = 5;
    v.ComBgCol = ColorValue(255, 255, 160);
    v.ComFgCol = ColorValue(255, 0, 0);
    v.CustomCols.clear();

    TVxStartSettings &st = Settings.StartSettings;
    st.NoSplashScreen = false;
    st.FailNotification = true;
    st.ScanOnStart = true;
    st.UpdateChg = false;
    st.CheckUpdates = true;
    st.ForceUpdate = false;
    // Clears server, user name and password in one go. The port must follow, because this
    // assignment also sets it to 0.
    st.ProxySettings = TProxyParams{};
    st.ProxySettings.Port = 80;
    st.StartupDelay = 10;

    TVxShutdownSettings &sd = Settings.ShutdownSettings;
    sd.DownMode = dmShutdown;
    sd.LockComputer = false;
    sd.ShutdownDelay = 0;

    DefaultPrinterSettings(Settings.PrinterSettings);

    TVxLogSettings &l = Settings.LogSettings;
    l.LogMode = 57;
    l.LogSize = 1000;
    l.DecimalSizes = false;
    l.MailLogPrefix = QStringLiteral("VX");

    TVxOtherSettings &o = Settings.OtherSettings;
    o.DefaultTask.clear();
    o.DefDriveId = DefaultDriveIdent;
    o.MinPwdLength = 8;
    o.MaxWaitTime = 2;
    o.ContextMenu = false;
    o.UseWizard = true;
    o.VssLog = false;
    o.SMTPLog = false;
    o.CertKeyPassphrase = DefaultCertKeyPassphrase;

    TVxDirectories &d = Settings.Directories;
    d.TaskDir = DefaultTaskDir;
    d.LogDir.clear();
    d.TempDir.clear();
    d.IniLoc = ilNormal;
    d.UseTaskDir = true;
    d.UseLogDir = true;
    d.UseTempDir = true;
}

void InitTimeFormats(const QLocale &Locale)
{
    // The C locale says nothing about the user's habits: 24 hours, year first.
    const bool known = Locale.language() != QLocale::C;
    // Looks for the letter of an AM/PM marker: "h:mm AP" means 12 hours, "HH:mm" means 24. An
    // unknown locale is not asked.
    const bool clock24 = !known || !Locale.timeFormat(QLocale::ShortFormat).contains(QLatin1Char('a'), Qt::CaseInsensitive);
    // Both branches set all three patterns, so a second call with another locale leaves no
    // mixture.
    if (clock24) {
        PickerTimeFormat = QStringLiteral("HH:mm");
        ShortTimeFormat = QStringLiteral("hh:nn");
        TimeFormat = QStringLiteral("hh:nn:ss");
    } else {
        PickerTimeFormat = QStringLiteral("hh:mm tt");
        ShortTimeFormat = QStringLiteral("hh:nn am/pm");
        TimeFormat = QStringLiteral("hh:nn:ss am/pm");
    }

    // Short date order: 0 month-day-year, 1 day-month-year, 2 year first.
    int order = 2;
    // Compares where each letter first occurs: "M/d/yy" gives 0, 2, 4 for month, day, year and so
    // order 0; "dd.MM.yyyy" gives order 1. With a letter missing (-1) or in another sequence, the
    // year-first order stays.
    if (known) {
        const QString f = Locale.dateFormat(QLocale::ShortFormat);
        const qsizetype d = f.indexOf(QLatin1Char('d'));
        const qsizetype m = f.indexOf(QLatin1Char('M'));
        const qsizetype y = f.indexOf(QLatin1Char('y'));
        if (d >= 0 && m >= 0 && y >= 0) {
            if (m < d && d < y)
                order = 0;
            else if (d < m && m < y)
                order = 1;
        }
    }
    // Only the order comes from the locale, the separators are fixed: "dd/MM/yyyy" also ends up as
    // "dd.MM.yyyy".
    switch (order) {
    case 0:
        PickerDateFormat = QStringLiteral("MM/dd/yyyy");
        break;
    case 1:
        PickerDateFormat = QStringLiteral("dd.MM.yyyy");
        break;
    default:
        PickerDateFormat = QStringLiteral("yyyy-MM-dd");
        break;
    }
    DateFormat = PickerDateFormat;
}

void InitTimeFormats()
{
    // QLocale() is the application's default locale, which is the system's unless
    // QLocale::setDefault changed it.
    InitTimeFormats(QLocale());
}

// For "_%bdate%_x" the tag starts at 1 and is 7 long, so the size must exceed 9; it is 10, and the
// result is the "_" at index 8. Without the "x" the size is 9 and the result is a null character.
// That null is stored too, so no separator of an earlier suffix survives.
QChar GetBackupDateSeparator(TSecSettings &Settings)
{
    static const QString Tag = QStringLiteral("%bdate%");
    const qsizetype i = Settings.FileSuffix.indexOf(Tag, 0, Qt::CaseInsensitive);
    // At least two characters must follow the placeholder.
    if (i >= 0 && Settings.FileSuffix.size() > i + Tag.size() + 1)
        Settings.BDateSeparator = Settings.FileSuffix.at(i + Tag.size());
    else
        Settings.BDateSeparator = QChar();
    return Settings.BDateSeparator;
}

QString GetLongDayName(int Day)
{
    // Qt also counts from Monday = 1, so Day needs no shift. The locale is fetched on each call
    // and follows a later change of the default.
    return Day >= 1 && Day <= 7 ? QLocale().dayName(Day, QLocale::LongFormat) : QString();
}

QString GetShortDayName(int Day)
{
    return Day >= 1 && Day <= 7 ? QLocale().dayName(Day, QLocale::ShortFormat) : QString();
}
