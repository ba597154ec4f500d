// A second start of the built program beside a running instance of the
// same user. The running instance is vx_instance_peer, which holds the
// instance as the program does and prints what reaches it; both processes
// share one home and runtime folder.
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <csignal>

namespace {

class InstanceProgramTest : public ::testing::Test
{
protected:
    QTemporaryDir Dir;
    QString Program;
    QProcess Peer;
    QString PeerOutput;

    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Program = QCoreApplication::applicationDirPath() + QStringLiteral("/Voskarex");
        ASSERT_TRUE(QFileInfo(Program).isExecutable());
    }

    void TearDown() override
    {
        if (Peer.state() != QProcess::NotRunning) {
            Peer.kill();
            Peer.waitForFinished();
        }
    }

    QString Path(const QString &Name) const { return Dir.filePath(Name); }

    void StartPeer(const QStringList &Args = {})
    {
        vxtest::PrepareHeadlessStart(Peer, Dir.path());
        Peer.setProcessChannelMode(QProcess::SeparateChannels);
        Peer.start(QCoreApplication::applicationDirPath() + QStringLiteral("/vx_instance_peer"), Args);
        ASSERT_TRUE(Peer.waitForStarted());
        ASSERT_TRUE(WaitForPeer("ready")) << PeerOutput.toStdString();
    }

    // Waits up to a minute for Line among the peer's lines.
    bool WaitForPeer(const QString &Line)
    {
        QDeadlineTimer Deadline(60000);
        while (!PeerLines().contains(Line) && !Deadline.hasExpired() && Peer.state() == QProcess::Running) {
            Peer.waitForReadyRead(200);
            PeerOutput += QString::fromUtf8(Peer.readAllStandardOutput());
        }
        return PeerLines().contains(Line);
    }

    QStringList PeerLines() const { return PeerOutput.split('\n', Qt::SkipEmptyParts); }

    // A second start of the program; its exit code (-1 when it did not end
    // within two minutes).
    int Second(const QStringList &Args, QString &Output)
    {
        QProcess P;
        vxtest::PrepareHeadlessStart(P, Dir.path());
        P.start(Program, Args);
        return vxtest::FinishStart(P, 120000, Output);
    }

    // What the peer received from one second start, up to a marking start
    // that hands over a cleanup task (its probe and open request end the
    // lines returned).
    QStringList Received(const QStringList &Before)
    {
        const QString Marker = Path(QStringLiteral("marker-%1.cuj").arg(++FMarkers));
        vxtest::WriteFile(Marker, "[Global]\r\n");
        QString Out;
        EXPECT_EQ(Second({Marker}, Out), 0) << Out.toStdString();
        const QString Line = "open 0 " + Marker;
        EXPECT_TRUE(WaitForPeer(Line)) << PeerOutput.toStdString();
        const QStringList Lines = PeerLines();
        const qsizetype End = Lines.indexOf(Line) - 2;
        return End >= Before.size() ? Lines.mid(Before.size(), End - Before.size()) : QStringList({"?"});
    }
    int FMarkers = 0;

    void WriteTask(const QString &Name)
    {
        vxtest::WriteFile(Path("src/a.txt"), "alpha");
        vxtest::WriteFile(Path(Name), QStringLiteral("[Global]\r\nDestination=%1\r\nDestMode=2\r\nCompress=0\r\n"
                                                     "CompressAsZip=0\r\nDirCount=1\r\n[Dir000]\r\nEnabled=1\r\n"
                                                     "BackupMode=1\r\nSource=%2\r\n")
                                          .arg(Path("dest"), Path("src"))
                                          .toUtf8());
    }
};

TEST_F(InstanceProgramTest, SecondStartsBesideTheRunningInstance)
{
    StartPeer();
    QString Out;

    // Plain: the instance is asked to show itself, the start ends.
    EXPECT_EQ(Second({}, Out), 0) << Out.toStdString();
    ASSERT_TRUE(WaitForPeer("show")) << PeerOutput.toStdString();
    EXPECT_EQ(PeerLines(), QStringList({"ready", "peer yes", "peer yes", "show"}));

    // A restore task: handed over for editing without a question.
    const QString Rsj = Path("my restore.rsj");
    vxtest::WriteFile(Rsj, "[Global]\r\n");
    QStringList Before = PeerLines();
    EXPECT_EQ(Second({Rsj}, Out), 0) << Out.toStdString();
    EXPECT_EQ(Received(Before), QStringList({"peer yes", "peer yes", "open 0 " + Rsj, "peer yes", "show"}));

    // A name of 600 characters arrives whole.
    QString Deep = Path(QString(250, 'd') + "/" + QString(250, 'e') + "/" + QString(100, 'f') + ".vfj");
    vxtest::WriteFile(Deep, "[Global]\r\n");
    ASSERT_GT(Deep.size(), 600);
    Before = PeerLines();
    EXPECT_EQ(Second({Deep}, Out), 0) << Out.toStdString();
    EXPECT_EQ(Received(Before), QStringList({"peer yes", "peer yes", "open 0 " + Deep, "peer yes", "show"}));

    // A missing file: no question, the instance shows itself.
    Before = PeerLines();
    EXPECT_EQ(Second({Path("gone.buj")}, Out), 0) << Out.toStdString();
    EXPECT_EQ(Received(Before), QStringList({"peer yes", "peer yes", "show"}));

    // An automatic start: looks, asks for nothing, ends at once.
    Before = PeerLines();
    EXPECT_EQ(Second({"-auto"}, Out), 0) << Out.toStdString();
    EXPECT_FALSE(Out.contains("checking for pending backups")) << Out.toStdString();
    EXPECT_EQ(Received(Before), QStringList({"peer yes"}));

    // A batch start runs its task and never contacts the instance.
    WriteTask("t.buj");
    Before = PeerLines();
    EXPECT_EQ(Second({"-force", Path("t.buj")}, Out), 0) << Out.toStdString();
    EXPECT_TRUE(QFileInfo(Path("dest/a.txt")).isFile());
    EXPECT_EQ(Received(Before), QStringList());
}

TEST_F(InstanceProgramTest, AHandedOverTaskMeetsABusyTaskWindowOrWaitsForTheRun)
{
    ASSERT_NO_FATAL_FAILURE(StartPeer({"--form"}));
    const auto Tell = [this](const QByteArray &Line) {
        Peer.write(Line + '\n');
        ASSERT_TRUE(WaitForPeer("done " + QString::fromUtf8(Line))) << PeerOutput.toStdString();
    };
    const QString Rsj = Path("my restore.rsj");
    vxtest::WriteFile(Rsj, "[Global]\r\n");
    QString Out;

    // The task window is open for another task: said, and nothing opens.
    Tell("editor on");
    EXPECT_EQ(Second({Rsj}, Out), 0) << Out.toStdString();
    EXPECT_TRUE(WaitForPeer("message The editor window is already opened for another task!"))
        << PeerOutput.toStdString();
    Tell("editor off");
    EXPECT_FALSE(PeerLines().contains("edit " + Rsj)) << PeerOutput.toStdString();

    // During a run the name is kept and opened once the run has ended.
    Tell("run on");
    EXPECT_EQ(Second({Rsj}, Out), 0) << Out.toStdString();
    EXPECT_FALSE(PeerLines().contains("edit " + Rsj)) << PeerOutput.toStdString();
    Tell("run off");
    const QStringList Lines = PeerLines();
    EXPECT_EQ(Lines.count("edit " + Rsj), 1) << PeerOutput.toStdString();
    EXPECT_EQ(Lines.indexOf("edit " + Rsj) + 1, Lines.indexOf("done run off")) << PeerOutput.toStdString();
}

TEST_F(InstanceProgramTest, APlainStartShowsTheControlPanelUntilItCloses)
{
    // The settings file with a list, and a section the program does not own.
    WriteTask("daily.buj");
    const QString Settings = Path("config/Voskarex6/Voskarex.ini");
    vxtest::WriteFile(Settings, QStringLiteral("[Later]\r\nKey=kept\r\n[MyBackup]\r\nCount=2\r\nTask0=&==> mine\r\n"
                                               "Task1=%1\r\n")
                                    .arg(Path("daily.buj"))
                                    .toUtf8());
    QProcess First;
    vxtest::PrepareHeadlessStart(First, Dir.path());
    // Offscreen asked for: the window is there, nobody sees it.
    QProcessEnvironment Env = First.processEnvironment();
    Env.insert("QT_QPA_PLATFORM", "offscreen");
    First.setProcessEnvironment(Env);
    First.start(Program, {});
    ASSERT_TRUE(First.waitForStarted());
    // Once the first holds the instance, a second plain start asks it to
    // show itself and ends; a third one is answered only after the first
    // has handled that request.
    QDeadlineTimer Deadline(60000);
    while (!QFileInfo::exists(Path("runtime/voskara/instance")) && !Deadline.hasExpired()
           && First.state() == QProcess::Running)
        First.waitForFinished(50);
    ASSERT_TRUE(QFileInfo::exists(Path("runtime/voskara/instance")));
    QString Out;
    EXPECT_EQ(Second({}, Out), 0) << Out.toStdString();
    EXPECT_EQ(Second({}, Out), 0) << Out.toStdString();
    ASSERT_EQ(First.state(), QProcess::Running);

    // SIGTERM closes the window as its close box does: the settings file
    // is written whole, keeping what it does not own.
    ::kill(pid_t(First.processId()), SIGTERM);
    EXPECT_EQ(vxtest::FinishStart(First, 60000, Out), 0) << Out.toStdString();
    const QString Written = QString::fromUtf16(
        reinterpret_cast<const char16_t *>(vxtest::ReadFile(Settings).constData() + 2),
        (vxtest::ReadFile(Settings).size() - 2) / 2);
    EXPECT_TRUE(Written.contains("[Later]\r\nKey=kept")) << Written.toStdString();
    EXPECT_TRUE(Written.contains("Task0=&==> mine")) << Written.toStdString();
    EXPECT_TRUE(Written.contains("LastFile=" + Path("daily.buj"))) << Written.toStdString();
}

TEST_F(InstanceProgramTest, AResidentAutoStartHoldsTheInstanceAndASecondOneEndsAtOnce)
{
    // The program itself as the instance: a resident automatic start.
    WriteTask("evening.buj");
    const qint64 Tomorrow = QDate(1899, 12, 30).daysTo(QDate::currentDate()) + 693594 + 1;
    vxtest::WriteFile(Path("config/Voskarex6/Voskarex.ini"),
                      QStringLiteral("[Config]\r\nTaskCount=16\r\n[AutoTask1]\r\nName=%1\r\nMode=3\r\nBackupDate=%2\r\n"
                                     "BackupTime=64800000\r\n")
                          .arg(Path("evening.buj"))
                          .arg(Tomorrow)
                          .toUtf8());
    QProcess First;
    vxtest::PrepareHeadlessStart(First, Dir.path());
    First.start(Program, {"-auto"});
    ASSERT_TRUE(First.waitForStarted());
    QString FirstOut;
    QDeadlineTimer Deadline(60000);
    while (!FirstOut.contains("will remain active") && !Deadline.hasExpired() && First.state() == QProcess::Running) {
        First.waitForReadyRead(200);
        FirstOut += QString::fromLocal8Bit(First.readAll());
    }
    ASSERT_TRUE(FirstOut.contains("will remain active")) << FirstOut.toStdString();

    // The second automatic start ends at once and says nothing.
    QString Out;
    EXPECT_EQ(Second({"-auto"}, Out), 0);
    EXPECT_FALSE(Out.contains("checking")) << Out.toStdString();
    // The peer cannot take the instance while the program holds it.
    QProcess Taker;
    vxtest::PrepareHeadlessStart(Taker, Dir.path());
    Taker.start(QCoreApplication::applicationDirPath() + QStringLiteral("/vx_instance_peer"), {});
    EXPECT_EQ(vxtest::FinishStart(Taker, 60000, Out), 1);
    EXPECT_EQ(Out.trimmed(), "taken");

    ::kill(pid_t(First.processId()), SIGTERM);
    ASSERT_TRUE(First.waitForFinished(120000));
    // Once it has ended, a start is the instance again.
    StartPeer();
}

} // namespace
