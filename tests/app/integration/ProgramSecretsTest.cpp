// What the built programs do to keep the secrets they hold: no core dump of
// any of them (a dump holds the passwords in the clear), and the password
// tool leaves the task file it writes to its owner alone.
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

namespace {

class ProgramSecretsTest : public ::testing::Test
{
protected:
    QTemporaryDir Dir;

    void SetUp() override { ASSERT_TRUE(Dir.isValid()); }

    // P set up as a start without display in a home folder of its own.
    void Prepare(QProcess &P, const QString &Name)
    {
        P.setProgram(QCoreApplication::applicationDirPath() + QLatin1Char('/') + Name);
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        const QString Home = Dir.filePath(Name);
        for (const char *Sub : {"", "/config", "/runtime"})
            QDir().mkpath(Home + QLatin1String(Sub));
        QFile::setPermissions(Home + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Env.insert("HOME", Home);
        Env.insert("XDG_CONFIG_HOME", Home + "/config");
        Env.insert("XDG_RUNTIME_DIR", Home + "/runtime");
        Env.insert("QT_QPA_PLATFORM", "offscreen");
        Env.remove("DBUS_SESSION_BUS_ADDRESS");
        P.setProcessEnvironment(Env);
    }

    // Soft and hard core file size limit of a running process, as its
    // /proc entry tells; "" when it is gone.
    static QString CoreLimit(qint64 Pid)
    {
        QFile F(QStringLiteral("/proc/%1/limits").arg(Pid));
        if (!F.open(QIODevice::ReadOnly))
            return {};
        static const QRegularExpression Line(QStringLiteral("^Max core file size\\s+(\\S+)\\s+(\\S+)"),
                                             QRegularExpression::MultilineOption);
        const QRegularExpressionMatch M = Line.match(QString::fromLatin1(F.readAll()));
        return M.hasMatch() ? M.captured(1) + QLatin1Char(' ') + M.captured(2) : QString();
    }
};

TEST_F(ProgramSecretsTest, NoProgramLeavesACoreDump)
{
    // Started with core dumps allowed, as after "ulimit -c unlimited".
    rlimit Allowed{};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &Allowed), 0);
    if (Allowed.rlim_max == 0)
        GTEST_SKIP() << "core dumps are off for the tests already";
    const rlimit Saved = Allowed;
    Allowed.rlim_cur = Allowed.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &Allowed), 0);

    // The password tool waits for its password on standard input.
    const std::pair<const char *, QStringList> Programs[] = {
        {"Voskarex", {}},
        {"VxStarter", {}},
        {"VxPlaner", {}},
        {"VxWatchdog", {}},
        {"Moblorix", {}},
        {"vxtaskpassword", {Dir.path(), Dir.filePath("task.buj")}},
    };
    for (const auto &[Name, Args] : Programs) {
        SCOPED_TRACE(Name);
        QProcess P;
        Prepare(P, QString::fromLatin1(Name));
        P.setArguments(Args);
        P.start();
        ASSERT_TRUE(P.waitForStarted(30000));
        QString Limit;
        QDeadlineTimer Deadline(60000);
        while (!Deadline.hasExpired() && P.state() == QProcess::Running) {
            Limit = CoreLimit(P.processId());
            if (Limit == QLatin1String("0 0"))
                break;
            QThread::msleep(20);
        }
        EXPECT_EQ(Limit.toStdString(), "0 0") << P.readAllStandardError().toStdString();
        P.kill();
        P.waitForFinished(30000);
    }
    ::setrlimit(RLIMIT_CORE, &Saved);
}

TEST_F(ProgramSecretsTest, PasswordToolLeavesTheTaskFileToItsOwner)
{
    const mode_t OldMask = ::umask(S_IWGRP | S_IWOTH);
    const QString Task = Dir.filePath("new.buj");
    QProcess P;
    Prepare(P, QStringLiteral("vxtaskpassword"));
    P.setArguments({Dir.path(), Task});
    P.start();
    ASSERT_TRUE(P.waitForStarted(30000));
    P.write("open sesame\n");
    P.closeWriteChannel();
    ASSERT_TRUE(P.waitForFinished(60000));
    ::umask(OldMask);
    ASSERT_EQ(P.exitCode(), 0) << P.readAllStandardError().toStdString();
    struct stat St{};
    ASSERT_EQ(::stat(QFile::encodeName(Task).constData(), &St), 0);
    EXPECT_EQ(St.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO), mode_t(S_IRUSR | S_IWUSR));
}

} // namespace
