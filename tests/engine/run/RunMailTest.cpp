/*
 * Checks the texts of a run's mail report and the decision whether to send it. The recipient,
 * subject and sender tests feed tables of inputs to free functions and compare the results. The
 * report tests share a log, a mailer and a mail object built on both, so they can read the body
 * that InitMail starts and AddToMail extends, and the log lines that SendMail leaves behind. None
 * of the cases expects a connection.
 */
#include "engine/run/RunMail.h"

#include "core/text/DateTimeFormat.h"
#include "core/settings/VxUtils.h"
#include "engine/task/TaskLog.h"
#include "tests/engine/TaskLogFixture.h"

#include <gtest/gtest.h>

using namespace vxtest;

// An entry starting with "*" is dropped, and one starting with "#" counts only when the error flag
// is set, losing its mark. Empty entries vanish, so "," gives an empty list. The user name
// placeholder is matched in any case.
TEST(RunMailTest, RecipientList)
{
    const struct
    {
        QString Recipients;
        bool Error;
        QString List;
    } cases[] = {
        {"*a@x,#b@y,c@z", false, "c@z"},
        {"*a@x,#b@y,c@z", true, "b@y,c@z"},
        {"#b@y", false, ""},
        {"#b@y", true, "b@y"},
        {"a@x,,c@z", false, "a@x,c@z"},
        {",", false, ""},
        {"%UserName%@x, %username%@y", false, "joe@x, joe@y"},
        {"Admin <%USERNAME%@x>", false, "Admin <joe@x>"},
        // Blanks are part of an entry: a blank before "*" does not switch it off.
        {" *a@x", false, " *a@x"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BuildRecipientList(c.Recipients, c.Error, "joe"), c.List)
            << c.Recipients.toStdString() << " error " << c.Error;
}

TEST(RunMailTest, Subject)
{
    TDateTime start = 0, end = 0;
    ASSERT_TRUE(TryStrToDateTime("2026-12-12 23:05:00", "yyyy-mm-dd hh:nn:ss", start));
    ASSERT_TRUE(TryStrToDateTime("2026-12-13 00:17:09", "yyyy-mm-dd hh:nn:ss", end));
    // The run crosses midnight: 23:05:00 to 00:17:09 the next day must give 1:12:09, while start
    // and end are shown without their seconds.
    const TMailSubjectValues v{"/home/u/tasks/Daily.buj", start, end, "OK", "joe", "host1"};
    const struct
    {
        QString Pattern;
        QString Subject;
    } cases[] = {
        {"", "Voskara: Backup on " + LogDateTimeText(start)},
        {"%TaskName%", "Daily"},
        {"Backup %taskname% by %USERNAME% on %ComputerName% (%computer%)", "Backup Daily by joe on host1 (host1)"},
        {"%start% - %end% = %duration%: %status%", "2026-12-12 23:05 - 2026-12-13 00:17 = 1:12:09: OK"},
        {"%taskname%%taskname%", "DailyDaily"},
        {"100%", "100%"},
    };
    // The second argument matters only for the empty pattern, where it stands before the start
    // time. A lone "%" as in "100%" is kept.
    for (const auto &c : cases)
        EXPECT_EQ(MailSubject(c.Pattern, "Backup on ", v), c.Subject) << c.Pattern.toStdString();
    // The task file's name without its last extension only.
    TMailSubjectValues w;
    w.TaskFile = "/t/my.daily.buj";
    EXPECT_EQ(MailSubject("%taskname%", "", w), "my.daily");
}

// An address in the sender wins over the reply address and goes with the default name, even if the
// sender has a display name. A sender without an address is taken as the name, and the reply
// address, possibly empty, is used.
TEST(RunMailTest, Sender)
{
    const struct
    {
        QString Sender, ReplyTo, Name, Address;
    } cases[] = {
        {"backup@x", "admin@x", "Voskara", "backup@x"},
        {"Backup Server", "admin@x", "Backup Server", "admin@x"},
        {"Backup <backup@x>", "admin@x", "Voskara", "backup@x"},
        {"Backup", "", "Backup", ""},
    };
    for (const auto &c : cases) {
        const TMailAddress a = MailSender(c.Sender, c.ReplyTo);
        EXPECT_EQ(a.Name, c.Name) << c.Sender.toStdString();
        EXPECT_EQ(a.Address, c.Address) << c.Sender.toStdString();
    }
}

class RunMailReport : public TaskLogTest
{
protected:
    TmMailer Mailer;
    TTaskLog Log;
    // Must stay below Log and Mailer: members are initialised in order of declaration, and this
    // one is built from both.
    TRunMail Mail{Log, Mailer};
};

TEST_F(RunMailReport, BodyOfTheReport)
{
    // The preset line shows that mode mmNone neither clears the body nor adds to it.
    Mailer.Body = {"kept"};
    Mail.InitMail(mmNone, 0, "Data backup", "Task");
    Mail.AddToMail(mmNone, "line");
    EXPECT_EQ(Mailer.Body, QStringList{"kept"});

    TDateTime start = 0;
    ASSERT_TRUE(TryStrToDateTime("2026-12-12 23:05:00", "yyyy-mm-dd hh:nn:ss", start));
    // Starting a report replaces the old body, so "kept" is gone.
    Mail.InitMail(mmError, start, "Data backup", "Task");
    Mail.AddToMail(mmError, "line");
    EXPECT_EQ(Mailer.Body, QStringList({GetProgVersionText(4) + " - Data backup",
                                        "  ==> Start: " + LogDateTimeText(start) + " - Task", "line"}));
    // With an empty title the " - " after the program version is left out too.
    Mail.InitMail(mmAlways, start, "", "Task");
    EXPECT_EQ(Mailer.Body.value(0), GetProgVersionText(4));

    // A task name or a line with a line break stays one line of the report.
    Mail.InitMail(mmAlways, start, "Data backup", "Backup task: /t/Daily\r\nBcc: x@y.buj");
    Mail.AddToMail(mmAlways, "Source: /s/a\nb");
    EXPECT_EQ(Mailer.Body, QStringList({GetProgVersionText(4) + " - Data backup",
                                        "  ==> Start: " + LogDateTimeText(start)
                                            + " - Backup task: /t/Daily\\r\\nBcc: x@y.buj",
                                        "Source: /s/a\\nb"}));
}

TEST_F(RunMailReport, NothingIsSentUnlessTheModeAsks)
{
    ASSERT_EQ(Log.OpenLogFile(2, Path("logs/run.log"), true), 0);
    // Without an open copy here, the later check that SendMail closes it would prove nothing.
    ASSERT_TRUE(Log.TempProt);
    TMailData data;
    data.SMTP = "127.0.0.1";
    data.Port = 1; // a send would fail and be logged
    data.Recipients = "a@x";
    // mmError after a clean run: the copy is closed, nothing else happens.
    Mail.SendMail(mmError, data, 0, 0, "t.buj", "Backup on ", "", "OK", false, iaQuiet);
    EXPECT_FALSE(Log.TempProt);
    Mail.SendMail(mmNone, data, 0, 0, "t.buj", "Backup on ", "", "OK", true, iaQuiet);

    // Nobody to send to after filtering: one line, no connection.
    data.Recipients = "*a@x,#b@y";
    // "*a@x" is switched off and "#b@y" needs an error, so this clean run has no recipient left.
    Mail.SendMail(mmAlways, data, 0, 0, "t.buj", "Backup on ", "", "OK", false, iaQuiet);
    EXPECT_FALSE(Mailer.Connected());
    Log.CloseLogFile(false);
    const QStringList lines = LogLines(Path("logs/run.log"));
    // An exact match on one line also shows that the two earlier calls logged nothing about mail.
    EXPECT_EQ(lines.filter("mail", Qt::CaseInsensitive),
              QStringList{"  *** No recipients specified to receive a mail after backup without errors"})
        << lines.join('\n').toStdString();
}
