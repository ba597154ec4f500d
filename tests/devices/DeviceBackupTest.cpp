/*
 * Backs up a folder that plays the phone and checks the resulting files, their times, the counts
 * and the log text. Most cases build a tree with File, may plant older copies under the
 * destination, call Run with device paths, then compare what Out points at. Run fixes the clock,
 * so the dated destination folder is known beforehand. Failures come from a device.ini in the
 * phone's folder, from permission bits, from a full file system or from the phone's folder being
 * renamed. A few cases call the destination and overwrite rules, the copy thread or the task
 * loader directly.
 */
#include "devices/DeviceBackup.h"
#include "devices/DeviceMain.h"

#include "core/fs/FileUtils.h"
#include "core/fs/XlFileUtils.h"
#include "core/text/DateTime.h"
#include "core/text/NameBytes.h"
#include "core/transfer/WinCopyThread.h"
#include "platform/FolderDevices.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ZoneGuard.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {

// The log of a run, line by line.
class TLines : public TDeviceBackupLog
{
public:
    // Stores the text as DeviceLogLine forms it from the level, which is why expected lines carry
    // indents and marks such as "    + ".
    void AddLine(int Level, const QString &Text) override { Lines.append(DeviceLogLine(Level, Text)); }
    QStringList Lines;
    QString Text() const { return Lines.join(QLatin1Char('\n')); }
};

// Sets the access and modification time in whole seconds. The assertion makes a void return type
// necessary, and a failure ends this helper but not its caller.
void SetTime(const QString &Path, qint64 UnixSecs)
{
    struct utimbuf t{time_t(UnixSecs), time_t(UnixSecs)};
    ASSERT_EQ(::utime(NameToBytes(Path).constData(), &t), 0) << Path.toStdString();
}

// A file whose name may hold any bytes.
void WriteRaw(const QByteArray &Path, const QByteArray &Data)
{
    // Works on plain bytes because a QString can't carry a name such as "raw\xff.txt" through
    // unchanged: the byte ff occurs nowhere in valid UTF-8.
    const int fd = ::open(Path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << Path.toStdString();
    ASSERT_EQ(::write(fd, Data.constData(), size_t(Data.size())), Data.size());
    ::close(fd);
}

// Gives -1 when the file can't be examined, so a comparison with an expected time fails instead of
// reading an unset structure.
qint64 TimeOf(const QString &Path)
{
    struct stat st;
    if (::stat(NameToBytes(Path).constData(), &st) != 0)
        return -1;
    return st.st_mtime;
}

// A stand-in phone under Root/Phone and a destination folder.
class DeviceBackupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Root = Tmp.filePath(QStringLiteral("devices"));
        Dest = Tmp.filePath(QStringLiteral("dest"));
        QDir().mkpath(Root);
        // The backend has to be in place before Run creates a device manager, since that manager
        // is expected to find "Phone" under Root.
        SetPortableDeviceBackend(std::make_shared<TFolderDeviceBackend>(Root));
        // With the clock that Run sets, this expands to Dest/Phone/2026-03-01, the folder that Out
        // assumes.
        Settings.Destination = Dest + QStringLiteral("/%device%/%date%");
    }
    // The backend is global to the process; without this reset the next test would start with one
    // that points into a deleted temporary folder.
    void TearDown() override { SetPortableDeviceBackend(nullptr); }

    // Rel starts at the storage, for example "Card/a.txt". The time is set after the content
    // because writing would move it to the present.
    void File(const QString &Rel, const QByteArray &Data, qint64 Time = 1700000000)
    {
        const QString path = Root + QStringLiteral("/Phone/") + Rel;
        vxtest::WriteFile(path, Data);
        SetTime(path, Time);
    }

    // Opens the phone and runs over the folders of these paths.
    void Run(const QStringList &Paths)
    {
        // A new manager for each run keeps device state of an earlier run from deciding this one,
        // as tests change the phone's files between runs.
        Manager = std::make_unique<TPortableDeviceManager>();
        TPortableDevice *device = Manager->GetDeviceByName(QStringLiteral("Phone"));
        ASSERT_NE(device, nullptr);
        device->Content()->Refresh();
        QList<int> selected;
        for (const QString &p : Paths) {
            // Indexes are looked up after the refresh, and a path that isn't found ends Run before
            // anything is copied. Files and Errors then keep their former values.
            const int index = device->Content()->GetObjectIndexByPath(p);
            ASSERT_GE(index, 0) << p.toStdString();
            selected.append(index);
        }
        // Tests that run several times see the lines of the last run alone.
        Log.Lines.clear();
        TDeviceBackup run(*device, Settings, Log);
        // Must be set before the run starts; otherwise %date% would follow the real day and Out
        // would point at the wrong folder.
        run.Now = [] { return QDateTime(QDate(2026, 3, 1), QTime(12, 0)); };
        run.Run(selected);
        // Not reached when the run throws, so a test that expects an exception has to judge by the
        // files and the log, not by these counts.
        Files = run.FileCount;
        Errors = run.ErrorCount;
    }

    // Fits the default destination pattern only. Tests that replace Settings.Destination build
    // their paths from Dest instead.
    QString Out(const QString &Rel) const { return Dest + QStringLiteral("/Phone/2026-03-01/") + Rel; }

    // Declared first and therefore destroyed last: the folder still exists while the manager and
    // the other members go away.
    QTemporaryDir Tmp;
    QString Root, Dest;
    TDeviceTaskSettings Settings;
    std::unique_ptr<TPortableDeviceManager> Manager;
    TLines Log;
    int Files = 0;
    int Errors = 0;
};

TEST(DeviceDestination, PlaceholdersOfTheDayAndDevice)
{
    const QDate march(2026, 3, 1);
    // The upper-case %DEVICE% shows that placeholders are matched without regard to case.
    EXPECT_EQ(ExpandDeviceDestination(QStringLiteral("/b/%DEVICE%/%date%"), QStringLiteral("Phone"), march),
              QStringLiteral("/b/Phone/2026-03-01"));
    // %yaw% pairs the ISO week with the year that week belongs to: 2 January 2027 is a Saturday in
    // week 53 of 2026, so the calendar year 2027 would be wrong here.
    EXPECT_EQ(ExpandDeviceDestination(QStringLiteral("%yaw%"), QString(), QDate(2027, 1, 2)), QStringLiteral("2026-53"));
    // 1 March 2026 is a Sunday: ISO week 09, weekday 7 counted from Monday, and day 31 + 28 + 1 =
    // 060 of the year. Week, day, day of month and month are padded with zeros; weekday and week
    // of month are not.
    EXPECT_EQ(ExpandDeviceDestination(QStringLiteral("%week%|%dnw%|%day%|%dom%|%month%|%year%|%wom%"), QString(), march),
              QStringLiteral("09|7|060|01|03|2026|1"));
    // A device name can add no folder, no parent and no placeholder.
    const QString odd = ExpandDeviceDestination(QStringLiteral("/b/%device%"), QStringLiteral("../x/%date%"), march);
    // Skips the three characters of "/b/", so that a slash found after them can only come from the
    // device name.
    EXPECT_FALSE(odd.mid(3).contains(QLatin1Char('/'))) << odd.toStdString();
    EXPECT_FALSE(odd.contains(QStringLiteral("%"))) << odd.toStdString();
    // Left as it is, a device called ".." would send the backup to the parent of /b.
    EXPECT_NE(ExpandDeviceDestination(QStringLiteral("/b/%device%"), QStringLiteral(".."), march),
              QStringLiteral("/b/.."));
}

TEST(DeviceDestination, OverwriteRules)
{
    const struct
    {
        int Mode;
        bool Exists;
        // Dest is the time of the existing copy and T the time of the device's file. Where Exists
        // is false, Dest is a mere filler.
        qint64 Dest, T;
        // Equal times (5 and 5) need no copy, so the comparison is strict. omAlways replaces even
        // a newer copy (6 against 5), and omNever still copies a file that has no copy yet.
        bool Copy;
    } cases[] = {{omWhenOlder, false, 0, 5, true},  {omWhenOlder, true, 5, 5, false}, {omWhenOlder, true, 4, 5, true},
                 {omWhenOlder, true, 6, 5, false},  {omAlways, true, 6, 5, true},     {omNever, true, 1, 5, false},
                 {omNever, false, 0, 5, true}};
    for (const auto &c : cases)
        EXPECT_EQ(DeviceFileNeedsCopy(c.Mode, c.Exists, c.Dest, c.T), c.Copy) << c.Mode << c.Exists << c.Dest;
}

TEST_F(DeviceBackupTest, CopiesTheFolderTreeBelowItsPath)
{
    File(QStringLiteral("Internal storage/DCIM/photo.jpg"), "jpeg data");
    File(QStringLiteral("Internal storage/DCIM/Camera/v.mp4"), "video");
    File(QStringLiteral("Internal storage/DCIM/Empty/.keep"), "");
    Run({QStringLiteral("Internal storage/DCIM")});
    EXPECT_EQ(Errors, 0) << Log.Text().toStdString();
    // The whole device path is repeated below the destination, not just its last folder, so
    // equally named folders of two storages stay apart.
    EXPECT_EQ(vxtest::ReadFile(Out(QStringLiteral("Internal storage/DCIM/photo.jpg"))), QByteArray("jpeg data"));
    EXPECT_EQ(vxtest::ReadFile(Out(QStringLiteral("Internal storage/DCIM/Camera/v.mp4"))), QByteArray("video"));
    // The copy takes over the device's time. Comparing times on a later run depends on this: with
    // the time of copying, the two sides would no longer match.
    EXPECT_EQ(TimeOf(Out(QStringLiteral("Internal storage/DCIM/photo.jpg"))), 1700000000);
    EXPECT_TRUE(Log.Lines.contains(QStringLiteral("  Destination directory: ") + Out(QStringLiteral("Internal storage/DCIM"))))
        << Log.Text().toStdString();
    EXPECT_TRUE(Log.Lines.contains(QStringLiteral("    + Copied: photo.jpg")));
    EXPECT_TRUE(Log.Lines.contains(QStringLiteral("  Subdirectory: Internal storage/DCIM/Camera")));
    // The last folder's count: one file below Camera, two with .keep and photo.
    EXPECT_EQ(Log.Lines.last(), QStringLiteral("  3 files copied"));
}

TEST_F(DeviceBackupTest, NoSelectionLogsOnlyThat)
{
    File(QStringLiteral("Card/a.txt"), "a");
    Run({});
    EXPECT_EQ(Log.Lines, QStringList{QStringLiteral("No directory selected")});
    // The run ends before it creates the destination folder.
    EXPECT_FALSE(QFileInfo::exists(Dest));
}

TEST_F(DeviceBackupTest, CompressesAsGzipOrZipByType)
{
    // Equal bytes compress very well, so when the photo is found stored in its zip further down,
    // that comes from its type and not from data that would not shrink.
    File(QStringLiteral("Card/photo.jpg"), QByteArray(5000, 'j'));
    File(QStringLiteral("Card/notes.txt"), QByteArray(5000, 'n'));
    File(QStringLiteral("Card/empty.txt"), QByteArray());
    // Plain: an empty file for the empty one.
    Run({QStringLiteral("Card")});
    EXPECT_EQ(Errors, 0) << Log.Text().toStdString();
    EXPECT_TRUE(QFileInfo(Out(QStringLiteral("Card/empty.txt"))).isFile());
    EXPECT_EQ(QFileInfo(Out(QStringLiteral("Card/empty.txt"))).size(), 0);
    // Clears the plain copies, so that the photo found after the gzip run was written by that run
    // and not left from this one.
    QDir(Dest).removeRecursively();

    Settings.Compress = true;
    Run({QStringLiteral("Card")});
    EXPECT_EQ(Errors, 0) << Log.Text().toStdString();
    // In gzip mode the photo keeps its name and content: its type is exempt from compression, and
    // no .gz wrapper is added.
    EXPECT_EQ(vxtest::ReadFile(Out(QStringLiteral("Card/photo.jpg"))), QByteArray(5000, 'j'));
    for (const char *name : {"notes.txt", "empty.txt"}) {
        const QString gz = Out(QStringLiteral("Card/%1.gz").arg(QLatin1String(name)));
        // An outside tool unpacks the result, so a mistake shared by the program's own writer and
        // reader could not hide. The empty file must also give a valid stream that unpacks to
        // nothing.
        const vxtest::TToolRun r = vxtest::RunTool(QStringLiteral("gzip"), {QStringLiteral("-dc"), gz});
        EXPECT_EQ(r.ExitCode, 0) << name;
        EXPECT_EQ(r.Output, vxtest::ReadFile(Root + QStringLiteral("/Phone/Card/") + QLatin1String(name))) << name;
    }

    // Set on top of Compress. The .zip names are new in the destination, so the copies of the gzip
    // run don't cause these files to be skipped.
    Settings.CompressAsZip = true;
    Run({QStringLiteral("Card")});
    EXPECT_EQ(Errors, 0) << Log.Text().toStdString();
    for (const char *name : {"photo.jpg", "notes.txt", "empty.txt"}) {
        // Unlike gzip mode, zip mode wraps the photo too; its type then decides just the method
        // inside the archive.
        const QString zip = Out(QStringLiteral("Card/%1.zip").arg(QLatin1String(name)));
        // The -t option checks the stored checksums, and the -p call after it compares the content
        // itself.
        EXPECT_EQ(vxtest::RunTool(QStringLiteral("unzip"), {QStringLiteral("-tq"), zip}).ExitCode, 0) << name;
        const vxtest::TToolRun r = vxtest::RunTool(QStringLiteral("unzip"), {QStringLiteral("-p"), zip});
        EXPECT_EQ(r.Output, vxtest::ReadFile(Root + QStringLiteral("/Phone/Card/") + QLatin1String(name))) << name;
    }
    // The photo stored, the notes deflated.
    const QString listing = QString::fromUtf8(vxtest::RunTool(QStringLiteral("unzip"),
                                                              {QStringLiteral("-v"), Out(QStringLiteral("Card/photo.jpg.zip"))}).Output);
    EXPECT_TRUE(listing.contains(QStringLiteral("Stored"))) << listing.toStdString();
    EXPECT_TRUE(QString::fromUtf8(vxtest::RunTool(QStringLiteral("unzip"),
                                                  {QStringLiteral("-v"), Out(QStringLiteral("Card/notes.txt.zip"))}).Output)
                    .contains(QStringLiteral("Defl")));
}

// A name without extension is compressed unless the list holds the marker
// of such names.
TEST_F(DeviceBackupTest, NamesWithoutExtensionFollowTheirMarker)
{
    File(QStringLiteral("Card/README"), QByteArray(3000, 'r'));
    File(QStringLiteral("Card/notes.txt"), QByteArray(3000, 'n'));
    Settings.Compress = true;
    Run({QStringLiteral("Card")});
    EXPECT_EQ(Errors, 0) << Log.Text().toStdString();
    EXPECT_TRUE(QFileInfo::exists(Out(QStringLiteral("Card/README.gz"))));
    EXPECT_FALSE(QFileInfo::exists(Out(QStringLiteral("Card/README"))));

    Settings.NoCompTypes.append(QStringLiteral("<ohne>"));
    // README.gz and notes.txt.gz of the first run are still there. The plain README, and the
    // absence of a plain notes.txt, are what show how this second run decided.
    Run({QStringLiteral("Card")});
    EXPECT_EQ(Errors, 0) << Log.Text().toStdString();
    EXPECT_EQ(vxtest::ReadFile(Out(QStringLiteral("Card/README"))), QByteArray(3000, 'r'));
    EXPECT_TRUE(QFileInfo::exists(Out(QStringLiteral("Card/notes.txt.gz"))));
    EXPECT_FALSE(QFileInfo::exists(Out(QStringLiteral("Card/notes.txt"))));
}

// The phone unplugged in the middle of a file (its folder taken away): that
// file fails without a partial copy, the old copy stays, and the run ends
// with the device layer's error instead of failing every file after it.
TEST_F(DeviceBackupTest, DeviceUnpluggedDuringACopyEndsTheRun)
{
    File(QStringLiteral("Card/A/first.txt"), "first");
    // 4 MiB, with the hold named at byte 1048576, a quarter of the way in, so that the phone can
    // vanish while data is still outstanding.
    File(QStringLiteral("Card/big.bin"), QByteArray(4 << 20, 'b'));
    File(QStringLiteral("Card/later.txt"), "later");
    vxtest::WriteFile(Root + QStringLiteral("/Phone/device.ini"), "[Failures]\nHold=Card/big.bin@1048576\n");
    vxtest::WriteFile(Root + QStringLiteral("/Phone/hold"), "");
    vxtest::WriteFile(Out(QStringLiteral("Card/big.bin")), "old copy");
    // Older than the device's 1700000000, so the time comparison selects the file for copying
    // instead of skipping it.
    SetTime(Out(QStringLiteral("Card/big.bin")), 1500000000);
    // Once the copy has begun, the phone goes.
    std::atomic<bool> unplugged{false};
    // This thread works on the file system and the atomic flag alone. It leaves the log and the
    // counts to the thread that runs the backup.
    std::thread unplug([&] {
        // A limit of two minutes lets the thread end, and the join return, even if no staging file
        // ever appears.
        const QDeadlineTimer deadline(120000);
        // Watches for a hidden .tmp file directly in Card. The staging file of A/first.txt would
        // lie in Card/A and so can't trigger the unplugging too early.
        while (!deadline.hasExpired()
               && QDir(Out(QStringLiteral("Card"))).entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden).isEmpty())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        unplugged = QDir().rename(Root + QStringLiteral("/Phone"), Root + QStringLiteral("/Gone"));
    });
    QString message;
    // The exception has to be caught here: leaving the scope with the thread still joinable would
    // end the whole process.
    try {
        Run({QStringLiteral("Card")});
    } catch (const EOleSysError &e) {
        message = e.Message();
    }
    // Joined before the flag is read and before the fixture's paths, which the thread uses, go
    // away.
    unplug.join();
    ASSERT_TRUE(unplugged);
    EXPECT_TRUE(message.contains(QStringLiteral("The device is no longer connected"))) << message.toStdString();
    EXPECT_EQ(vxtest::ReadFile(Out(QStringLiteral("Card/A/first.txt"))), QByteArray("first"));
    EXPECT_EQ(vxtest::ReadFile(Out(QStringLiteral("Card/big.bin"))), QByteArray("old copy"));
    EXPECT_EQ(TimeOf(Out(QStringLiteral("Card/big.bin"))), 1500000000);
    EXPECT_FALSE(QFileInfo::exists(Out(QStringLiteral("Card/later.txt"))));
    EXPECT_TRUE(QDir(Out(QStringLiteral("Card"))).entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden).isEmpty());
    const QString log = Log.Text();
    // One error mark for the whole run: the interrupted file is reported, and the files after it
    // add no failures of their own.
    EXPECT_EQ(log.count(QStringLiteral("***")), 1) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("later.txt"))) << log.toStdString();
}

// The dates of a time slot are days of the user's calendar: a photo of
// 23:30 on the evening before the first day stays out east and west of
// UTC, one of 00:30 on it is copied; the last day of a slot ends at the
// user's midnight.
TEST_F(DeviceBackupTest, TimeSlotDatesAreOnTheUsersClock)
{
    // A TDateTime counts days from 30 December 1899, which makes 10 December 2026 day 46366.
    // Having no fraction, it means the start of that day.
    const TDateTime first = TDateTime(QDate(1899, 12, 30).daysTo(QDate(2026, 12, 10)));
    const struct {
        const char *Zone;
        TTimeMode Mode;
        // Each zone exposes a different mistake. In New York 23:30 on the 9th is 04:30 UTC on the
        // 10th, so counting in UTC would let the evening photo in; in Berlin 00:30 on the 10th is
        // 23:30 UTC on the 9th, so it would shut the morning photo out.
        QTime Evening, Morning; // on 12-09 and 12-10, local
        bool EveningIn, MorningIn;
    } cases[] = {
        {"America/New_York", tmNewer, QTime(23, 30), QTime(0, 30), false, true},
        {"Europe/Berlin", tmNewer, QTime(23, 30), QTime(0, 30), false, true},
        {"America/New_York", tmOlder, QTime(23, 30), QTime(0, 30), true, false},
        {"Europe/Berlin", tmOlder, QTime(23, 30), QTime(0, 30), true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Zone);
        SCOPED_TRACE(int(c.Mode));
        // Holds for one turn of the loop and must cover the run, where the slot's dates are turned
        // into moments of the user's clock.
        vxtest::TZoneGuard zone(c.Zone);
        const QTimeZone tz(c.Zone);
        // Both sides start empty for each case, as a copy left by the case before would pass for a
        // file that this slot let in.
        QDir(Root).removeRecursively();
        QDir(Dest).removeRecursively();
        File("Internal storage/DCIM/evening.jpg", "e", QDateTime(QDate(2026, 12, 9), c.Evening, tz).toSecsSinceEpoch());
        File("Internal storage/DCIM/morning.jpg", "m", QDateTime(QDate(2026, 12, 10), c.Morning, tz).toSecsSinceEpoch());
        Settings.TimeSlot = TTimePeriod();
        Settings.TimeSlot.Mode = c.Mode;
        // Both dates get the same day, so the mode alone makes the difference between the cases.
        Settings.TimeSlot.Dat1 = first;
        Settings.TimeSlot.Dat2 = first;
        Run({"Internal storage/DCIM"});
        EXPECT_EQ(QFile::exists(Out("Internal storage/DCIM/evening.jpg")), c.EveningIn) << Log.Text().toStdString();
        EXPECT_EQ(QFile::exists(Out("Internal storage/DCIM/morning.jpg")), c.MorningIn) << Log.Text().toStdString();
    }
}

TEST_F(DeviceBackupTest, OverwriteModeZeroComparesTimes)
{
    // The device's files say "new" and the planted copies "old", so the content shows which of
    // them was replaced.
    File(QStringLiteral("Card/same.txt"), "new", 1700000000);
    File(QStringLiteral("Card/older.txt"), "new", 1700000000);
    vxtest::WriteFile(Out(QStringLiteral("Card/same.txt")), "old");
    SetTime(Out(QStringLiteral("Card/same.txt")), 1700000000);
    vxtest::WriteFile(Out(QStringLiteral("Card/older.txt")), "old");
    SetTime(Out(QStringLiteral("Card/older.txt")), 1600000000);
    Run({QStringLiteral("Card")});
    EXPECT_EQ(vxtest::ReadFile(Out(QStringLiteral("Card/same.txt"))), QByteArray("old"));
    EXPECT_EQ(vxtest::ReadFile(Out(QStringLiteral("Card/older.txt"))), QByteArray("new"));
    EXPECT_TRUE(Log.Lines.contains(QStringLiteral("    - Skipped: same.txt"))) << Log.Text().toStdString();
    // A replaced copy is logged as "Updated", a first one as "Copied".
    EXPECT_TRUE(Log.Lines.contains(QStringLiteral("    + Updated: older.txt")));
    // A skipped file doesn't count as copied.
    EXPECT_EQ(Files, 1);
}

TEST_F(DeviceBackupTest, FailedReadKeepsTheOldCopyAndFailedOpenIsNotCounted)
{
    // Reading breaks at byte 1000 of 100000, after data has already been delivered; this is the
    // case in which writing straight into the old copy would ruin it.
    File(QStringLiteral("Card/broken.txt"), QByteArray(100000, 'b'), 1700000000);
    File(QStringLiteral("Card/locked.txt"), "x", 1700000000);
    File(QStringLiteral("Card/good.txt"), "good", 1700000000);
    // The file lies beside Card, outside the selected folder, so it is not itself part of the
    // backup.
    vxtest::WriteFile(Root + QStringLiteral("/Phone/device.ini"),
                      "[Failures]\nRead=Card/broken.txt@1000\nOpen=Card/locked.txt\n");
    vxtest::WriteFile(Out(QStringLiteral("Card/broken.txt")), "old copy");
    SetTime(Out(QStringLiteral("Card/broken.txt")), 1600000000);
    Run({QStringLiteral("Card")});
    EXPECT_EQ(Errors, 2) << Log.Text().toStdString();
    // Just good.txt: neither the file that broke off nor the one that would not open is counted.
    EXPECT_EQ(Files, 1);
    EXPECT_EQ(vxtest::ReadFile(Out(QStringLiteral("Card/broken.txt"))), QByteArray("old copy"));
    EXPECT_EQ(TimeOf(Out(QStringLiteral("Card/broken.txt"))), 1600000000);
    EXPECT_FALSE(QFileInfo::exists(Out(QStringLiteral("Card/locked.txt"))));
    EXPECT_EQ(vxtest::ReadFile(Out(QStringLiteral("Card/good.txt"))), QByteArray("good"));
    // No staging file is left behind.
    EXPECT_EQ(QDir(Out(QStringLiteral("Card"))).entryList(QDir::Files | QDir::Hidden).size(), 2);
    const QString text = Log.Text();
    // The device's own error text has to reach the log, not merely a general notice of failure.
    EXPECT_TRUE(text.contains(QStringLiteral("stand-in failure"))) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("  *** ")), 2) << text.toStdString();
}

// A file the user may not read and a folder the user may not list fail the
// run; the older copy of the file stays as it was, time included.
TEST_F(DeviceBackupTest, UnreadableFileAndFolderFailAndKeepTheOldCopy)
{
    // Permission bits don't stop root, so the test needs an ordinary user for the two chmod calls
    // below to have an effect.
    if (vxtest::RanAsUnprivilegedUser())
        return;
    File(QStringLiteral("Card/secret.txt"), "new data", 1700000000);
    File(QStringLiteral("Card/Locked/inside.txt"), "x");
    File(QStringLiteral("Card/good.txt"), "good");
    const QString secret = Root + QStringLiteral("/Phone/Card/secret.txt");
    const QString locked = Root + QStringLiteral("/Phone/Card/Locked");
    ASSERT_EQ(::chmod(NameToBytes(secret).constData(), 0), 0);
    // Without any rights the folder can't be listed. It gets its rights back right after the run,
    // as the temporary folder could not be emptied otherwise.
    ASSERT_EQ(::chmod(NameToBytes(locked).constData(), 0), 0);
    vxtest::WriteFile(Out(QStringLiteral("Card/secret.txt")), "old copy");
    SetTime(Out(QStringLiteral("Card/secret.txt")), 1600000000);
    Run({QStringLiteral("Card")});
    ::chmod(NameToBytes(locked).constData(), S_IRWXU);
    // One error for the file and one for the folder; the unreadable folder doesn't keep good.txt
    // beside it from being copied.
    EXPECT_EQ(Errors, 2) << Log.Text().toStdString();
    EXPECT_EQ(Files, 1);
    EXPECT_EQ(vxtest::ReadFile(Out(QStringLiteral("Card/secret.txt"))), QByteArray("old copy"));
    EXPECT_EQ(TimeOf(Out(QStringLiteral("Card/secret.txt"))), 1600000000);
    EXPECT_EQ(vxtest::ReadFile(Out(QStringLiteral("Card/good.txt"))), QByteArray("good"));
    // The line is there although the copy failed: it tells what was attempted, and the error is
    // reported separately.
    EXPECT_TRUE(Log.Lines.contains(QStringLiteral("    + Updated: secret.txt"))) << Log.Text().toStdString();
    EXPECT_TRUE(Log.Text().contains(QStringLiteral("The directory \"Card/Locked\" could not be read")))
        << Log.Text().toStdString();
    EXPECT_EQ(QDir(Out(QStringLiteral("Card"))).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(DeviceBackupTest, ReadFailureWordsOfTheStreamWorker)
{
    File(QStringLiteral("Card/broken.txt"), QByteArray(100000, 'b'));
    vxtest::WriteFile(Root + QStringLiteral("/Phone/device.ini"), "[Failures]\nRead=Card/broken.txt@1000\n");
    Manager = std::make_unique<TPortableDeviceManager>();
    // Index 0 is enough, since the phone is the one device folder under Root.
    TPortableDevice *device = Manager->GetDevice(0);
    device->Content()->Refresh();
    const TPortableDeviceObject *o = device->Content()->GetObjectByPath(QStringLiteral("Card/broken.txt"));
    ASSERT_NE(o, nullptr);
    const struct
    {
        TCopyOptions Options;
        int Word;
    } cases[] = {{{}, 0x1104}, {{coCompress}, 0x2104}, {{coZipCompress}, 0x4104}};
    for (const auto &c : cases) {
        TFileData data;
        QString error;
        // Each case fetches its file data anew and writes to a name made from its word, such as
        // out-1104, so no case meets the output of another.
        ASSERT_TRUE(o->GetFileData(data, true, error));
        const QString dest = Tmp.filePath(QStringLiteral("out-%1").arg(c.Word, 0, 16));
        TWinCopyThread t(data, dest, nullptr, c.Options);
        t.Start();
        // The time limit turns a worker that hangs into a failed test.
        ASSERT_TRUE(t.WaitUntilDone(60000));
        EXPECT_EQ(t.ErrorWord(), c.Word);
        EXPECT_TRUE(t.SysErrMsg().contains(QStringLiteral("stand-in failure"))) << t.SysErrMsg().toStdString();
    }
}

TEST_F(DeviceBackupTest, FullDestinationFailsThatFileAndTheNextCopies)
{
    QDir().mkpath(Dest);
    // Mounting needs rights that an ordinary user lacks, hence the skip. The 256 KiB limit can't
    // hold the 600 KiB file but leaves ample room for the small one.
    if (::mount("tmpfs", NameToBytes(Dest).constData(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "no tmpfs mounts here";
    File(QStringLiteral("Card/a-big.bin"), vxtest::RandomBytes(600 * 1024, 1));
    File(QStringLiteral("Card/b-small.txt"), "small");
    Settings.Destination = Dest;
    Run({QStringLiteral("Card")});
    // Listed before the unmount, because the content of a tmpfs disappears with it.
    const QStringList left = QDir(Dest + QStringLiteral("/Card")).entryList(QDir::Files | QDir::Hidden);
    ::umount2(NameToBytes(Dest).constData(), MNT_DETACH);
    EXPECT_EQ(Errors, 1) << Log.Text().toStdString();
    EXPECT_EQ(Files, 1);
    // Nothing of the large file may stay: a partial copy would keep the space occupied that the
    // next file needs.
    EXPECT_EQ(left, QStringList{QStringLiteral("b-small.txt")});
    EXPECT_TRUE(Log.Text().contains(QStringLiteral("  *** "))) << Log.Text().toStdString();
}

TEST_F(DeviceBackupTest, UnsafeNamesAndDestinationsAreRefused)
{
    File(QStringLiteral("Card/ok.txt"), "ok");
    // The names are joined as bytes for WriteRaw. One holds a line break, which the file system
    // allows, and the other isn't valid UTF-8.
    const QByteArray card = NameToBytes(Root + QStringLiteral("/Phone/Card/"));
    WriteRaw(card + "bad\nname.txt", "x");
    WriteRaw(card + "raw\xff.txt", "x");
    Run({QStringLiteral("Card")});
    EXPECT_EQ(Errors, 2) << Log.Text().toStdString();
    // What remains is ok.txt: a refused name costs that one file, not the folder.
    EXPECT_EQ(QDir(Out(QStringLiteral("Card"))).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(Log.Text().count(QStringLiteral("cannot be used as a file name")), 2);
    // "/tmp/../" is the root folder written differently, so a comparison with "/" alone would miss
    // it.
    for (const char *dest : {"/", "relative/dir", "/tmp/../"}) {
        Settings.Destination = QString::fromLatin1(dest);
        Run({QStringLiteral("Card")});
        // A refused destination gives a single error for the run, not one per file, and nothing is
        // copied.
        EXPECT_EQ(Errors, 1) << dest;
        EXPECT_EQ(Files, 0) << dest;
    }
}

TEST_F(DeviceBackupTest, LoadTaskFindsDeviceAndFoldersAndRunsIt)
{
    File(QStringLiteral("Card/DCIM/a.jpg"), "a");
    File(QStringLiteral("Internal/b.txt"), "b");
    TDeviceTaskSettings task;
    // Lower case on purpose: the folder is called "Phone", so the device has to be found
    // regardless of case.
    task.DeviceName = QStringLiteral("phone");
    task.Destination = Dest;
    // "Gone/x" doesn't exist on the phone. Loading drops it and keeps the others in their order
    // instead of failing the task.
    task.Directories = {QStringLiteral("Card/DCIM"), QStringLiteral("Gone/x"), QStringLiteral("Internal")};
    const QString file = Tmp.filePath(QStringLiteral("Phone.mxj"));
    SaveDeviceTask(file, task);
    TDeviceMain main;
    ASSERT_TRUE(main.LoadTask(file));
    EXPECT_EQ(main.SelectedPaths(), (QStringList{"Card/DCIM", "Internal"}));
    EXPECT_EQ(main.RunTask(), 0);
    EXPECT_EQ(vxtest::ReadFile(Dest + QStringLiteral("/Card/DCIM/a.jpg")), QByteArray("a"));
    EXPECT_EQ(vxtest::ReadFile(Dest + QStringLiteral("/Internal/b.txt")), QByteArray("b"));
    const QString log = main.SaveLog(Tmp.path());
    EXPECT_TRUE(log.endsWith(QStringLiteral("/mx-Phone.log")));
    // The saved log starts with the UTF-8 byte order mark.
    EXPECT_TRUE(vxtest::ReadFile(log).startsWith("\xEF\xBB\xBF"));

    // A missing device: nobody answers the question, the load ends.
    task.DeviceName = QStringLiteral("Camera");
    SaveDeviceTask(file, task);
    // A fresh object, so that the device found by the first load can't answer for the missing one.
    TDeviceMain other;
    EXPECT_FALSE(other.LoadTask(file));
}

} // namespace
