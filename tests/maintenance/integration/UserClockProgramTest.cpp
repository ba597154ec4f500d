// The built program Voskarex taking the dates a user types as days of the
// user's own calendar, east and west of UTC: a restore, a verify and a
// cleanup "since" or "before" 2026-12-10 read a file of 23:30 on the evening
// before as older, one of 00:30 on the day as not older, as the backup's
// own date filter does.
#include "tests/maintenance/VoskarexProgramFixture.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimeZone>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

class UserClockProgramTest : public vxtest::VoskarexProgramTest
{
protected:
    UserClockProgramTest() : VoskarexProgramTest("clock") {}

    int RunIn(const char *Zone, const QStringList &Args)
    {
        QProcess P;
        vxtest::PrepareHeadlessStart(P, Dir.path());
        QProcessEnvironment env = P.processEnvironment();
        env.insert(QStringLiteral("TZ"), QString::fromLatin1(Zone));
        P.setProcessEnvironment(env);
        P.start(Program, WithSettings(Args));
        if (!P.waitForStarted())
            return -1;
        return vxtest::FinishStart(P, 120000, Output);
    }
    // Writes Rel with Data, dated Time on the clock of Zone.
    void Dated(const QString &Rel, const QByteArray &Data, const char *Zone, const QDate &Day, const QTime &Time)
    {
        vxtest::WriteFile(Path(Rel), Data);
        const time_t t = time_t(QDateTime(Day, Time, QTimeZone(Zone)).toSecsSinceEpoch());
        const timespec ts[2] = {{t, 0}, {t, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(Path(Rel)).constData(), ts, 0), 0);
    }
};

TEST_F(UserClockProgramTest, AgeLimitsCompareOnTheUsersClock)
{
    const QDate day(2026, 12, 10);
    const QString dateKey = QStringLiteral("Date=2026-12-10\r\n");
    for (const char *zone : {"Europe/Berlin", "America/New_York"}) {
        SCOPED_TRACE(zone);
        for (const char *d : {"backup", "ref", "clean", "out"})
            QDir(Path(d)).removeRecursively();
        // The evening's file differs from its reference: a verify that
        // takes it ends with a difference.
        Dated("backup/evening.txt", "evening", zone, day.addDays(-1), QTime(23, 30));
        Dated("backup/morning.txt", "morning", zone, day, QTime(0, 30));
        Dated("ref/evening.txt", "EVENING", zone, day.addDays(-1), QTime(23, 30));
        Dated("ref/morning.txt", "morning", zone, day, QTime(0, 30));
        Dated("clean/evening.txt", "evening", zone, day.addDays(-1), QTime(23, 30));
        Dated("clean/morning.txt", "morning", zone, day, QTime(0, 30));

        // Restore "since": the morning's file only.
        vxtest::WriteFile(Path("since.rsj"),
                          QStringLiteral("[Restore]\r\nSource=%1\r\nDestDir=%2\r\nOverwrite=0\r\nLogFile=3\r\n"
                                         "LogName=%3\r\nMode=2\r\n%4")
                              .arg(Path("backup"), Path("out"), Path("since.log"), dateKey)
                              .toUtf8());
        EXPECT_EQ(RunIn(zone, {"-restore", Path("since.rsj")}), 0) << Output.toStdString();
        EXPECT_FALSE(QFile::exists(Path("out/evening.txt"))) << LogOf("since").toStdString();
        EXPECT_EQ(vxtest::ReadFile(Path("out/morning.txt")), "morning") << LogOf("since").toStdString();

        // Verify "since": the morning's file, equal to its reference.
        vxtest::WriteFile(Path("verify.vfj"),
                          QStringLiteral("[Verify]\r\nSource=%1\r\nDestDir=%2\r\nOrigin=0\r\nLogFile=3\r\n"
                                         "LogName=%3\r\nMode=2\r\n%4")
                              .arg(Path("backup"), Path("ref"), Path("verify.log"), dateKey)
                              .toUtf8());
        EXPECT_EQ(RunIn(zone, {"-verify", Path("verify.vfj")}), 0) << LogOf("verify").toStdString();
        EXPECT_TRUE(LogOf("verify").contains("(1 file verified)")) << LogOf("verify").toStdString();

        // Cleanup "before": the evening's file goes, the morning's stays.
        vxtest::WriteFile(Path("before.cuj"),
                          QStringLiteral("[Cleanup]\r\nDirectory=%1\r\nMode=5\r\nTimeCount=1\r\nLogFile=3\r\n"
                                         "LogName=%2\r\n%3")
                              .arg(Path("clean"), Path("before.log"), dateKey)
                              .toUtf8());
        EXPECT_EQ(RunIn(zone, {"-clean", Path("before.cuj")}), 0) << Output.toStdString();
        EXPECT_FALSE(QFile::exists(Path("clean/evening.txt"))) << LogOf("before").toStdString();
        EXPECT_TRUE(QFile::exists(Path("clean/morning.txt"))) << LogOf("before").toStdString();
    }
}

} // namespace
