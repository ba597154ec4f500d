#include "devices/DeviceTask.h"

#include "core/text/NameBytes.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {

// The program started as a scheduler would: a task name and "-force
// -close", a stand-in phone, no display.
class MoblorixProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Home = Tmp.filePath(QStringLiteral("home"));
        Devices = Tmp.filePath(QStringLiteral("devices"));
        Dest = Tmp.filePath(QStringLiteral("dest"));
        vxtest::WriteFile(Devices + QStringLiteral("/Phone/Internal storage/DCIM/photo.jpg"), "jpeg");
        vxtest::WriteFile(Devices + QStringLiteral("/Phone/Internal storage/DCIM/Camera/v.mp4"), "video");
        TaskDir = Home + QStringLiteral("/Documents/Voskarex");
        QDir().mkpath(TaskDir);
        TDeviceTaskSettings task;
        task.DeviceName = QStringLiteral("Phone");
        task.Destination = Dest + QStringLiteral("/%device%");
        task.Directories = {QStringLiteral("Internal storage/DCIM")};
        SaveDeviceTask(TaskDir + QStringLiteral("/Phone.mxj"), task);
    }

    void Launch(QProcess &P, const QStringList &Args)
    {
        vxtest::PrepareHeadlessStart(P, Home);
        QProcessEnvironment env = P.processEnvironment();
        env.insert(QStringLiteral("VOSKARA_DEVICE_FOLDERS"), Devices);
        P.setProcessEnvironment(env);
        P.start(QCoreApplication::applicationDirPath() + QStringLiteral("/Moblorix"), Args);
    }

    int Start(const QStringList &Args, QString &Output, int TimeoutMs = 120000)
    {
        QProcess p;
        Launch(p, Args);
        return vxtest::FinishStart(p, TimeoutMs, Output);
    }

    // The task run as a scheduler starts it.
    int RunTask(QString &Output)
    {
        return Start({QStringLiteral("Phone"), QStringLiteral("-force"), QStringLiteral("-close")}, Output);
    }

    QString Log() const
    {
        return QString::fromUtf8(vxtest::ReadFile(Home + QStringLiteral("/config/Voskarex6/mx-Phone.log")));
    }

    QString Phone(const QString &Rel) const { return Devices + QStringLiteral("/Phone/Internal storage/DCIM/") + Rel; }
    QString Out(const QString &Rel) const { return Dest + QStringLiteral("/Phone/Internal storage/DCIM/") + Rel; }

    // The hidden staging files in Folder.
    static QStringList Staging(const QString &Folder)
    {
        return QDir(Folder).entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden);
    }

    // A copy at the destination that a run has to replace (older than the
    // phone's file).
    void OldCopy(const QString &Rel, const QByteArray &Data)
    {
        vxtest::WriteFile(Out(Rel), Data);
        struct utimbuf t{time_t(1500000000), time_t(1500000000)};
        ASSERT_EQ(::utime(NameToBytes(Out(Rel)).constData(), &t), 0);
    }

    QTemporaryDir Tmp;
    QString Home, Devices, Dest, TaskDir;
};

// Names of every kind on the phone: what a file system can hold is copied
// under its name, what it cannot is an error line naming it, shown escaped.
TEST_F(MoblorixProgramTest, OddNamesAreCopiedOrReportedAndNeverBreakTheLog)
{
    const QByteArray dcim = NameToBytes(Phone(QString()));
    const QByteArray longName(255, 'L');
    const struct
    {
        QByteArray Name;
        bool Copied;
    } cases[] = {{"with blank.txt", true},   {"-dash.txt", true}, {"sub dir/-s.txt", true},
                 {longName, true},           {"new\nline.txt", false}, {"raw\xff.txt", false},
                 {"tab\tname.txt", false}};
    QDir().mkpath(Phone(QStringLiteral("sub dir")));
    for (const auto &c : cases) {
        const int fd = ::open((dcim + c.Name).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << c.Name.toStdString();
        ASSERT_EQ(::write(fd, c.Name.constData(), size_t(c.Name.size())), c.Name.size());
        ::close(fd);
    }
    QString output;
    EXPECT_EQ(RunTask(output), 4) << output.toStdString();
    const QByteArray out = NameToBytes(Out(QString()));
    for (const auto &c : cases) {
        struct stat st;
        EXPECT_EQ(::stat((out + c.Name).constData(), &st) == 0, c.Copied) << c.Name.toStdString();
        if (c.Copied) {
            EXPECT_EQ(vxtest::ReadFile(BytesToName(out + c.Name)), c.Name) << c.Name.toStdString();
        }
    }
    const QString log = Log();
    EXPECT_EQ(log.count(QStringLiteral("cannot be used as a file name")), 3) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("\"new\\nline.txt\""))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("\"raw\\xFF.txt\""))) << log.toStdString();
    // Every line is a line the run wrote: no name adds one.
    for (const QString &line : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        EXPECT_TRUE(line.startsWith(QLatin1Char(' ')) || line.startsWith(QLatin1Char('=')) ||
                    line.startsWith(QStringLiteral("Moblorix")) || line.startsWith(QChar(0xFEFF)) ||
                    line.startsWith(QLatin1Char('*')))
            << line.toStdString();
    EXPECT_TRUE(Staging(Out(QString())).isEmpty());

    // A destination folder with a blank and a leading "-" in its name.
    TDeviceTaskSettings task;
    task.DeviceName = QStringLiteral("Phone");
    task.Destination = Tmp.filePath(QStringLiteral("-odd dest"));
    task.Directories = {QStringLiteral("Internal storage/DCIM/sub dir")};
    SaveDeviceTask(TaskDir + QStringLiteral("/-odd task.mxj"), task);
    EXPECT_EQ(Start({QStringLiteral("-f"), QStringLiteral("-c"), QStringLiteral("--"), QStringLiteral("-odd task")},
                    output),
              0)
        << output.toStdString();
    EXPECT_EQ(vxtest::ReadFile(task.Destination + QStringLiteral("/Internal storage/DCIM/sub dir/-s.txt")),
              QByteArray("sub dir/-s.txt"));
}

// A folder the phone cannot list fails the run: its files are not backed
// up, and an unattended run must not end as if they were.
TEST_F(MoblorixProgramTest, FolderThePhoneCannotListFailsTheRun)
{
    vxtest::WriteFile(Phone(QStringLiteral("Locked/inside.txt")), "x");
    vxtest::WriteFile(Devices + QStringLiteral("/Phone/device.ini"),
                      "[Failures]\nList=Internal storage/DCIM/Locked\n");
    QString output;
    EXPECT_EQ(RunTask(output), 4) << output.toStdString();
    EXPECT_EQ(vxtest::ReadFile(Out(QStringLiteral("photo.jpg"))), QByteArray("jpeg"));
    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("  *** The directory \"Internal storage/DCIM/Locked\" could not be read: ")))
        << log.toStdString();
}

// A run killed in the middle of a copy leaves the older copy whole under its
// name; a second run of the task meanwhile is refused and writes nothing;
// the next run copies and removes what the killed one left.
TEST_F(MoblorixProgramTest, KilledRunKeepsTheOldCopyAndASecondRunIsRefused)
{
    const QByteArray data = vxtest::RandomBytes(2 * 1024 * 1024, 7);
    vxtest::WriteFile(Phone(QStringLiteral("big.bin")), data);
    OldCopy(QStringLiteral("big.bin"), "old copy");
    // The phone stops sending big.bin after 1 MiB while "hold" exists.
    vxtest::WriteFile(Devices + QStringLiteral("/Phone/device.ini"),
                      "[Failures]\nHold=Internal storage/DCIM/big.bin@1048576\n");
    vxtest::WriteFile(Devices + QStringLiteral("/Phone/hold"), "");

    QProcess first;
    Launch(first, {QStringLiteral("Phone"), QStringLiteral("-force"), QStringLiteral("-close")});
    // Wait until the copy has written its first MiB.
    const QDeadlineTimer deadline(120000);
    QStringList staged;
    while (!deadline.hasExpired()) {
        staged = Staging(Out(QString()));
        if (staged.size() == 1 && QFileInfo(Out(staged.first())).size() >= 1048576)
            break;
        QThread::msleep(20);
    }
    ASSERT_EQ(staged.size(), 1) << first.readAll().toStdString();
    ASSERT_GE(QFileInfo(Out(staged.first())).size(), 1048576);

    const QStringList before = vxtest::TreeListing(Dest);
    QString output;
    EXPECT_EQ(RunTask(output), 4) << output.toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("is already running in another process (process id %1)")
                                   .arg(first.processId())))
        << Log().toStdString();
    EXPECT_EQ(vxtest::TreeListing(Dest), before);

    first.kill();
    ASSERT_TRUE(first.waitForFinished(60000));
    EXPECT_EQ(vxtest::ReadFile(Out(QStringLiteral("big.bin"))), QByteArray("old copy"));
    EXPECT_EQ(Staging(Out(QString())), staged);

    QFile::remove(Devices + QStringLiteral("/Phone/hold"));
    EXPECT_EQ(RunTask(output), 0) << output.toStdString();
    EXPECT_EQ(vxtest::ReadFile(Out(QStringLiteral("big.bin"))), data);
    EXPECT_TRUE(Staging(Out(QString())).isEmpty());
}

// A destination that fills up fails the file that does not fit: its older
// copy stays whole, nothing half is left, the files after it are copied.
TEST_F(MoblorixProgramTest, FullDestinationKeepsTheOldCopy)
{
    QDir().mkpath(Dest);
    if (::mount("tmpfs", NameToBytes(Dest).constData(), "tmpfs", 0, "size=512k") != 0)
        GTEST_SKIP() << "no tmpfs mounts here";
    struct TUnmount
    {
        QByteArray Path;
        ~TUnmount() { ::umount2(Path.constData(), MNT_DETACH); }
    } unmount{NameToBytes(Dest)};
    const QByteArray old = vxtest::RandomBytes(200 * 1024, 3);
    vxtest::WriteFile(Phone(QStringLiteral("a-big.bin")), vxtest::RandomBytes(1024 * 1024, 4));
    vxtest::WriteFile(Phone(QStringLiteral("b-small.txt")), "small");
    OldCopy(QStringLiteral("a-big.bin"), old);
    QString output;
    EXPECT_EQ(RunTask(output), 4) << output.toStdString();
    EXPECT_EQ(vxtest::ReadFile(Out(QStringLiteral("a-big.bin"))), old);
    EXPECT_EQ(vxtest::ReadFile(Out(QStringLiteral("b-small.txt"))), QByteArray("small"));
    EXPECT_TRUE(Staging(Out(QString())).isEmpty());
    EXPECT_TRUE(Log().contains(QStringLiteral("Low disk space"))) << Log().toStdString();
}

TEST_F(MoblorixProgramTest, ForcedTaskRunsWritesItsLogAndEnds)
{
    QString output;
    ASSERT_EQ(Start({QStringLiteral("Phone"), QStringLiteral("-force"), QStringLiteral("-close")}, output), 0)
        << output.toStdString();
    EXPECT_EQ(vxtest::ReadFile(Dest + QStringLiteral("/Phone/Internal storage/DCIM/photo.jpg")), QByteArray("jpeg"));
    EXPECT_EQ(vxtest::ReadFile(Dest + QStringLiteral("/Phone/Internal storage/DCIM/Camera/v.mp4")),
              QByteArray("video"));
    const QByteArray log = vxtest::ReadFile(Home + QStringLiteral("/config/Voskarex6/mx-Phone.log"));
    ASSERT_TRUE(log.startsWith("\xEF\xBB\xBF")) << output.toStdString();
    const QString text = QString::fromUtf8(log.mid(3));
    EXPECT_TRUE(text.contains(QStringLiteral("==> Start: "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("    + Copied: photo.jpg"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("==> Backup finished: "))) << text.toStdString();
}

// "-f" alone runs the task in the window and leaves the program open; a
// task without it is only loaded.
TEST_F(MoblorixProgramTest, ForcedTaskWithoutCloseCopiesAndStays)
{
    QProcess p;
    Launch(p, {QStringLiteral("Phone"), QStringLiteral("-f")});
    ASSERT_TRUE(p.waitForStarted(30000));
    QDeadlineTimer deadline(120000);
    // The folder's own files come after its subfolders: photo.jpg is last.
    while (!QFileInfo::exists(Out(QStringLiteral("photo.jpg"))) && !deadline.hasExpired()
           && p.state() == QProcess::Running)
        QThread::msleep(50);
    const bool copied = QFileInfo::exists(Out(QStringLiteral("photo.jpg")));
    // Still open a while after the copy.
    const bool ended = p.waitForFinished(3000);
    p.kill();
    p.waitForFinished(30000);
    EXPECT_TRUE(copied) << p.readAll().toStdString();
    EXPECT_FALSE(ended) << p.readAll().toStdString();
    EXPECT_EQ(vxtest::ReadFile(Out(QStringLiteral("Camera/v.mp4"))), QByteArray("video"));
    // No unattended log: that is written on closing runs only.
    EXPECT_FALSE(QFileInfo::exists(Home + QStringLiteral("/config/Voskarex6/mx-Phone.log")));

    QDir(Dest).removeRecursively();
    QProcess loaded;
    Launch(loaded, {QStringLiteral("Phone")});
    ASSERT_TRUE(loaded.waitForStarted(30000));
    EXPECT_FALSE(loaded.waitForFinished(5000));
    loaded.kill();
    loaded.waitForFinished(30000);
    EXPECT_FALSE(QFileInfo::exists(Dest));
}

// A task named by bytes that are no UTF-8 (as a shell passes them) is that
// task: it runs, copies and writes its log under its name.
TEST_F(MoblorixProgramTest, TaskNamedByBytesThatAreNoUtf8)
{
    const QByteArray tasks = NameToBytes(TaskDir);
    ASSERT_EQ(::rename((tasks + "/Phone.mxj").constData(), (tasks + "/caf\xe9.mxj").constData()), 0);
    QProcess p;
    vxtest::PrepareHeadlessStart(p, Home);
    QProcessEnvironment env = p.processEnvironment();
    env.insert(QStringLiteral("VOSKARA_DEVICE_FOLDERS"), Devices);
    p.setProcessEnvironment(env);
    // The shell makes the byte; a QProcess argument could not carry it.
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$(printf 'caf\\351')\" -force -close"),
                                        QCoreApplication::applicationDirPath() + QStringLiteral("/Moblorix")});
    QString output;
    EXPECT_EQ(vxtest::FinishStart(p, 120000, output), 0) << output.toStdString();
    EXPECT_EQ(vxtest::ReadFile(Out(QStringLiteral("photo.jpg"))), "jpeg");
    EXPECT_EQ(::access((NameToBytes(Home) + "/config/Voskarex6/mx-caf\xe9.log").constData(), F_OK), 0);
    // The temporary folder's removal goes by names that cannot carry the byte.
    ::unlink((NameToBytes(Home) + "/config/Voskarex6/mx-caf\xe9.log").constData());
    ::unlink((tasks + "/caf\xe9.mxj").constData());
}

TEST_F(MoblorixProgramTest, MissingTaskOrDeviceEndsWithoutACopy)
{
    QString output;
    EXPECT_EQ(Start({QStringLiteral("Nothing"), QStringLiteral("-f"), QStringLiteral("-c")}, output), 1)
        << output.toStdString();
    QDir(Devices + QStringLiteral("/Phone")).removeRecursively();
    EXPECT_EQ(Start({QStringLiteral("Phone"), QStringLiteral("-f"), QStringLiteral("-c")}, output), 1)
        << output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Dest));
}

} // namespace
