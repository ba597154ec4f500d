/*
 * Checks how the name of a log file is worked out, from single placeholders up to the name read
 * from a task file on disk. The fixture supplies a fixed user, computer and time as well as an
 * invented mount table, so that the expected paths can be written out. Names that cannot be
 * resolved, for instance because the destination volume is not mounted, lead to DefLogName. Log
 * folder, settings folder and default name are globals, which the fixture saves and restores
 * around each test.
 */
#include "core/settings/VxUtils.h"

#include "core/settings/BuConsts.h"
#include "core/settings/IniFileUtils.h"
#include "core/settings/Placeholders.h"

#include "tests/core/ListedMountTable.h"

namespace {

// Answers with constants, so that every expanded date is 2024-03-05 and every time 07:08:09.
class TFixedClock : public TPlaceholderEnvironment
{
public:
    QString UserName() const override { return QStringLiteral("anna"); }
    QString ComputerName() const override { return QStringLiteral("pc1"); }
    QDateTime Now() const override { return QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)); }
};

// The volumes exist only in the table, while the folders are made in the test's own tree. Tests
// may change the three saved globals without restoring them; anything else they alter they must
// put back themselves.
class VxLogNamesTest : public vxtest::MountedVolumes
{
protected:
    void SetUp() override
    {
        MountedVolumes::SetUp();
        MkDir(QStringLiteral("usb"));
        MkDir(QStringLiteral("logs"));
        Usb = Path(QStringLiteral("usb"));
        // One volume without a label, one with a plain label, and one whose label would climb out
        // of the folder if it were inserted into a path unchanged.
        Table.Entries = {
            {"/", "/dev/sda1", "ext4", "", ""},
            {Usb, "/dev/sdb1", "ext4", "Backup", ""},
            {Path(QStringLiteral("evil")), "/dev/sdc1", "vfat", "../..", ""},
        };
        SetPlaceholderEnvironment(&Clock);
        // Taken before the lines below overwrite the values. TearDown relies on this order. IniDir
        // is included because the log folder test changes it.
        Saved = {ProgSettings.Directories.LogDir, IniDir, DefLogName};
        ProgSettings.Directories.LogDir = Path(QStringLiteral("logs"));
        DefLogName = QStringLiteral("/var/log/vx/Voskarex.log");
    }
    void TearDown() override
    {
        // The environment points at Clock, a member of this fixture, so it must be cleared before
        // the fixture is destroyed.
        SetPlaceholderEnvironment(nullptr);
        ProgSettings.Directories.LogDir = Saved[0];
        IniDir = Saved[1];
        DefLogName = Saved[2];
        MountedVolumes::TearDown();
    }
    // A task file with the given [Section] values.
    QString Task(const QString &Name, const QList<std::pair<QString, QString>> &Global,
                 const QString &Section = QStringLiteral("Global"))
    {
        const QString file = Path(QStringLiteral("tasks/") + Name);
        MkDir(QStringLiteral("tasks"));
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(file, true);
        for (const auto &kv : Global) {
            // A key with a dot names its own section: "Dir000.Volume" is written as Volume in
            // [Dir000]. Keys without one go to the section passed in.
            const qsizetype dot = kv.first.indexOf(QLatin1Char('.'));
            if (dot < 0)
                ini.WriteString(Section, kv.first, kv.second);
            else
                ini.WriteString(kv.first.left(dot), kv.first.mid(dot + 1), kv.second);
        }
        // The functions under test receive only the path, so the values have to be written before
        // it is returned.
        ini.UpdateFile();
        return file;
    }
    TFixedClock Clock;
    QString Usb;
    QStringList Saved;
};

TEST_F(VxLogNamesTest, Placeholders)
{
    const QString dest = Usb + QStringLiteral("/bk");
    // Placeholder names ignore case, and text that is no known placeholder stays, stray percent
    // signs included. A destination given as ":BACKUP:" yields the label as typed, while a path
    // yields the label from the table. In the label "../.." the slash turns into "_". %taskname%
    // is left alone because no task is known at this level.
    const struct {
        QString Text, Dest, Result;
    } cases[] = {
        {"%date%_%TIME%", "", "2024-03-05_070809"},
        {"%yaw% %yam% %year%", "", "2024-10 2024-03 2024"},
        {"%username%@%ComputerName%", "", "anna@pc1"},
        {"%dest%/x.log", dest, dest + "/x.log"},
        {"%drive%/x.log", dest, Usb + "/x.log"},
        {"%drive%/x.log", "/home/anna", "/x.log"}, // the root volume has no folder name
        {"%volume%.log", dest, "Backup.log"},
        {"%volume%.log", ":BACKUP:/bk", "BACKUP.log"},
        {"%volume%.log", ":Gone:/bk", ".log"},
        {"%volume%.log", "/home/anna", ".log"}, // a volume without label
        {"%volume%/x", Path("evil/bk"), ".._../x"}, // a label cannot add folders
        {"%dest%.log", "/a/%date%", "/a/%date%.log"}, // inserted text is not expanded again
        {"100% %dat%e% %%date%", "", "100% %dat%e% %2024-03-05"},
        {"%taskname%.log", "", "%taskname%.log"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExpandLogPlaceholders(c.Text, c.Dest), c.Result) << c.Text.toStdString();
}

TEST_F(VxLogNamesTest, LogFileNames)
{
    const QString logs = Path(QStringLiteral("logs/"));
    const QString task = QStringLiteral("/t/Daily backup.buj");
    // The log folder is put in front only if AddLogDir is set and the expanded name is still
    // relative. A %dest% that is empty or on an unmounted volume gives the default log, and
    // %taskname% without a task file gives an empty name. The task name is the file name without
    // folder and extension.
    const struct {
        QString Name, TaskFile, Dest;
        bool AddLogDir;
        QString Result;
    } cases[] = {
        {"", task, "", true, ""},
        {"%taskname%.log", "", "", true, ""},
        {"%taskname%-%date%.log", task, "", false, "Daily backup-2024-03-05.log"},
        {"%TaskName%-%date%.log", task, "", true, logs + "Daily backup-2024-03-05.log"},
        {"/var/log/%taskname%.log", task, "", true, "/var/log/Daily backup.log"},
        {"%dest%/logs/x.log", task, ":Backup:/bk", true, Usb + "/bk/logs/x.log"},
        {"%dest%/logs/x.log", task, ":Gone:/bk", true, "/var/log/vx/Voskarex.log"},
        {"%dest%/logs/x.log", task, "", false, "/var/log/vx/Voskarex.log"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExpandLogFileName(c.Name, c.TaskFile, c.Dest, c.AddLogDir), c.Result) << c.Name.toStdString();

    EXPECT_EQ(ExpandTaskLogName(QStringLiteral("%taskname%.log"), task), QStringLiteral("Daily backup.log"));
    // A bare ":Backup:" stands for the top folder of the volume, and joining must not double the
    // slash.
    EXPECT_EQ(ExpandBackupLogName(QStringLiteral("%dest%/%taskname%.log"), task, QStringLiteral(":Backup:")),
              Usb + QStringLiteral("/Daily backup.log"));
    EXPECT_EQ(ExpandTaskLogPath(QStringLiteral("%taskname%.log"), task, true), logs + QStringLiteral("Daily backup.log"));
}

TEST_F(VxLogNamesTest, LogFolder)
{
    // The sources are tried in turn: the configured folder, then IniDir, then XDG_CONFIG_HOME.
    // Each result ends in a slash, so a file name can be appended directly.
    EXPECT_EQ(GetLogDir(), Path(QStringLiteral("logs/")));
    ProgSettings.Directories.LogDir.clear();
    IniDir = QStringLiteral("/home/anna/.config/Voskarex6");
    EXPECT_EQ(GetLogDir(), QStringLiteral("/home/anna/.config/Voskarex6/"));
    IniDir.clear();
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/home/anna/.cfg");
    EXPECT_EQ(GetLogDir(), QStringLiteral("/home/anna/.cfg/"));
    qputenv("XDG_CONFIG_HOME", saved);
}

// An empty LogName, a missing task file and an empty path all give the default log. Inside the
// destination, %volume% takes the source's name "Home" from Dir000 and not the label "Backup" of
// the target; with a BackupCount of 5 the counter %v#3% gives 2, hence the folder "Home-2".
TEST_F(VxLogNamesTest, LogOfABackupTaskFile)
{
    const QString logs = Path(QStringLiteral("logs/"));
    EXPECT_EQ(GetBackupLogName(Task(QStringLiteral("daily.buj"), {{"LogName", "%taskname%-%date%.log"}})),
              logs + QStringLiteral("daily-2024-03-05.log"));
    EXPECT_EQ(GetBackupLogName(Task(QStringLiteral("plain.buj"), {{"LogName", ""}})), DefLogName);
    EXPECT_EQ(GetBackupLogName(Path(QStringLiteral("tasks/missing.buj"))), DefLogName);
    EXPECT_EQ(GetBackupLogName(QString()), DefLogName);

    // A log in the destination: its volume label, counters and the source's
    // volume name are resolved as a run would.
    EXPECT_EQ(GetBackupLogName(Task(QStringLiteral("usb.buj"), {{"LogName", "%dest%/%taskname%.log"},
                                                                {"Destination", ":Backup:/bk/%volume%-%v#3%"},
                                                                {"BackupCount", "5"},
                                                                {"Dir000.Volume", "Home"}})),
              Usb + QStringLiteral("/bk/Home-2/usb.log"));
    // The volume is not mounted, so there is no folder to put the log in and the default is used.
    EXPECT_EQ(GetBackupLogName(Task(QStringLiteral("gone.buj"),
                                    {{"LogName", "%dest%/x.log"}, {"Destination", ":Gone:/bk"}})),
              DefLogName);
    EXPECT_EQ(GetBackupLogName(Task(QStringLiteral("local.buj"),
                                    {{"LogName", "%dest%/x.log"}, {"Destination", "/srv/backup"}})),
              QStringLiteral("/srv/backup/x.log"));
}

TEST_F(VxLogNamesTest, LogOfOtherTaskFiles)
{
    // The section passed in decides where LogName is read. Asking the same file for "Restore"
    // finds none and gives the default.
    const QString file = Task(QStringLiteral("check.vfj"), {{"LogName", "%taskname%-%year%.txt"}}, QStringLiteral("Verify"));
    EXPECT_EQ(GetTaskLogName(QStringLiteral("Verify"), file), Path(QStringLiteral("logs/check-2024.txt")));
    EXPECT_EQ(GetTaskLogName(QStringLiteral("Restore"), file), DefLogName);
    EXPECT_EQ(GetTaskLogName(QStringLiteral("Verify"), Path(QStringLiteral("tasks/none.vfj"))), DefLogName);
    const QString abs = Task(QStringLiteral("clean.cuj"), {{"LogName", "/var/tmp/%taskname%.log"}}, QStringLiteral("Cleanup"));
    EXPECT_EQ(GetTaskLogName(QStringLiteral("Cleanup"), abs), QStringLiteral("/var/tmp/clean.log"));
}

TEST_F(VxLogNamesTest, DefaultLogModes)
{
    const int saved = ProgSettings.LogSettings.LogMode;
    // For 8 and 32 only 0x01, 0x04 and 0x40 remain of the bits set here; 0x08, 0x20, 0x80 and
    // 0x100 are masked out. For 16 nothing remains.
    ProgSettings.LogSettings.LogMode = 0x01 | 0x04 | 0x08 | 0x20 | 0x40 | 0x80 | 0x100;
    EXPECT_EQ(GetDefaultLogMode(8), 0x01 | 0x04 | 0x40);
    EXPECT_EQ(GetDefaultLogMode(16), 0);
    EXPECT_EQ(GetDefaultLogMode(32), 0x01 | 0x04 | 0x40);
    // The fixture does not save this setting, so the test restores it itself.
    ProgSettings.LogSettings.LogMode = saved;
}

} // namespace
