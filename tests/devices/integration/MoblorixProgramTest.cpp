#include "devices/DeviceTask.h"

#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

    int Start(const QStringList &Args, QString &Output, int TimeoutMs = 120000)
    {
        QProcess p;
        vxtest::PrepareHeadlessStart(p, Home);
        QProcessEnvironment env = p.processEnvironment();
        env.insert(QStringLiteral("VOSKARA_DEVICE_FOLDERS"), Devices);
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/Moblorix"), Args);
        return vxtest::FinishStart(p, TimeoutMs, Output);
    }

    QTemporaryDir Tmp;
    QString Home, Devices, Dest, TaskDir;
};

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
