// The start of a backup task from a window, its questions answered from a
// script: what a refusal leaves undone, the archive name, the repeat, the
// counters and the end action.
#include "app/BuMainForm.h"
#include "platform/PowerActions.h"
#include "tests/engine/RunTaskFixture.h"
#include "tests/support/ScriptedMessages.h"

#include <QFileInfo>

namespace {

using vxtest::TScriptedMessagesGuard;

// A progress sink whose final status answers from a script (the choice of
// "Repeat" or an end action).
class ScriptedStatusSink : public THeadlessProgressSink
{
public:
    // Used up from the front, one entry for each final status, so the list gives the order of the
    // user's choices.
    QList<int> StatusCodes; // missing entries: the window's own result
    // Counts the passes that got as far as the progress window; 0 proves that a start ended before
    // any work.
    int Shown = 0;

    void ShowProgress(const QString &ATitle, const QString &ADesc, TProgressOptions AOptions, int AAction,
                      int AWait, bool ASwapped) override
    {
        THeadlessProgressSink::ShowProgress(ATitle, ADesc, AOptions, AAction, AWait, ASwapped);
        ++Shown;
    }
    int ShowStatus(TResultStatus AMode, const QString &AHint, const QString &AStatus1, const QString &AStatus2,
                   int AColor, int AWait) override
    {
        // The base class is called even when its result is replaced, so whatever it does with a
        // status still happens.
        const int code = THeadlessProgressSink::ShowStatus(AMode, AHint, AStatus1, AStatus2, AColor, AWait);
        return StatusCodes.isEmpty() ? code : StatusCodes.takeFirst();
    }
};

// Each test gets a new form, sink and recorder, and Start brings them together. Tests change Setup
// first and then call Start, which writes it to disk; later changes have no effect on that run.
class DirectBackupTest : public vxtest::RunBackupTest
{
protected:
    void SetUp() override
    {
        // The base class goes first, so that its own setup cannot replace the sink and power
        // actions installed here.
        RunBackupTest::SetUp();
        SetProgressSink(&Status);
        SetPowerActions(Power);
        // Sixteen empty slots, so no schedule refers to the task file unless a test fills one in.
        Form.Main.AutoTasks.assign(16, TAutoTask(QString()));
    }
    void TearDown() override
    {
        SetPowerActions(nullptr);
        // The exit code is shared by the process, and some tests leave an error in it.
        SetExitCode(ecOK, 0);
        RunBackupTest::TearDown();
    }
    QString TaskFile() { return Path("tasks/task.buj"); }
    // Saves Setup as the task file and starts it as the main window does.
    TBuResult Start()
    {
        // Saved before the counter is read, so CountBefore belongs to the file that is about to
        // run.
        EXPECT_TRUE(Setup.SaveTaskFile(TaskFile()));
        CountBefore = StoredCount();
        // A marker: 0 afterwards means the start got as far as clearing the counter, 3 means it
        // was turned away earlier.
        ErrorCount = 3;
        return Form.StartDirectBackup(QPoint(10, 20), TaskFile());
    }
    QString ZipAt(const QString &Name) { return Path("dest/") + Name; }

    int CountBefore = 0; // the run counter of the task file before the start
    ScriptedStatusSink Status;
    // Shared, so the test can still read the recorded calls while the program uses the same
    // object.
    std::shared_ptr<TRecordingPowerActions> Power = std::make_shared<TRecordingPowerActions>();
    TBuMainForm Form;
};

TEST_F(DirectBackupTest, RefusedQuestionsEndTheStartBeforeTheLog)
{
    struct Case
    {
        const char *Name;
        int DestMode;
        const char *ZipName;
        bool ArchiveExists;
        // Replies in order; when they run out, the next question counts as closed without a
        // choice.
        QList<int> Answers;
        QStringList Expected; // the questions asked, in order
    };
    const QString confirm = QStringLiteral("Do you really want to execute this task?");
    const QString replace = QStringLiteral("Backup to zip archive\r\nArchive \"old.zip\" already exists.\r\n"
                                           "Do you want to replace it?");
    const Case cases[] = {
        {"start refused", DestModeFullPath, "", false, {mrNo}, {confirm}},
        {"start closed", DestModeFullPath, "", false, {}, {confirm}},
        {"archive name cancelled", DestModeZipAll, "", false, {mrYes}, {confirm, "Filename:"}},
        {"existing archive kept", DestModeZipAll, "old", true, {mrYes, mrNo}, {confirm, replace}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // A log left over from an earlier run would make the check below fail for the wrong
        // reason.
        QFile::remove(Path("logs/run.log"));
        Setup.DestMode = c.DestMode;
        Setup.ZipNameEdit = QString::fromUtf8(c.ZipName);
        if (c.ArchiveExists)
            Write("dest/old.zip", "an older archive");
        // Any code other than ecOK would do as a marker; it shows whether a refused start touches
        // the status.
        SetExitCode(ecInvalidTask, 0);
        TScriptedMessagesGuard messages;
        messages.Handler.Answers = c.Answers;
        // A refusal returns brOK just like a good run, so only the checks below can tell the two
        // apart.
        EXPECT_EQ(Start(), brOK);
        EXPECT_EQ(messages.Handler.Questions, c.Expected);
        EXPECT_EQ(Status.Shown, 0);
        EXPECT_FALSE(QFileInfo::exists(Path("logs/run.log")));
        EXPECT_EQ(TaskErrorStatus, ecInvalidTask); // untouched
        if (c.ArchiveExists) {
            EXPECT_EQ(vxtest::ReadFile(ZipAt("old.zip")), "an older archive");
        }
        EXPECT_EQ(StoredCount(), CountBefore);
    }
}

TEST_F(DirectBackupTest, ArchiveNamesOfOneArchiveBackups)
{
    // The three blocks build on each other: the first creates "daily.zip", the others find it
    // already there.
    Setup.DestMode = DestModeZipAll;
    {
        SCOPED_TRACE("name entered");
        TScriptedMessagesGuard messages;
        messages.Handler.Answers = {mrYes};
        // The name field is empty, so the name is asked for after the confirmation; the extension
        // is added to the reply.
        messages.Handler.Lines = {"daily"};
        EXPECT_EQ(Start(), brOK);
        EXPECT_TRUE(QFileInfo(ZipAt("daily.zip")).isFile());
        // Down from the 3 set in Start, so the counter was cleared for this run.
        EXPECT_EQ(ErrorCount, 0);
        EXPECT_EQ(StoredCount(), CountBefore + 1);
    }
    {
        SCOPED_TRACE("existing archive replaced");
        Setup.ZipNameEdit = QStringLiteral("daily");
        TScriptedMessagesGuard messages;
        // One yes for the start, one for replacing the archive. With the name preset no name is
        // asked for, hence two questions.
        messages.Handler.Answers = {mrYes, mrYes};
        EXPECT_EQ(Start(), brOK);
        EXPECT_EQ(messages.Handler.Questions.size(), 2);
        EXPECT_EQ(StoredCount(), CountBefore + 1);
    }
    {
        SCOPED_TRACE("security copies: replaced without a question");
        // The name "daily" is still set, so the archive exists again, but now only the start is
        // confirmed.
        Setup.KeepBakCB = true;
        TScriptedMessagesGuard messages;
        messages.Handler.Answers = {mrYes};
        EXPECT_EQ(Start(), brOK);
        EXPECT_EQ(messages.Handler.Questions.size(), 1);
    }
}

TEST_F(DirectBackupTest, TaskOfAnAlternatingScheduleIsRefused)
{
    TAutoTask &schedule = Form.Main.AutoTasks[2];
    // Assigning a new task resets the slot, so the schedule fields have to be set after it.
    schedule = TAutoTask(TaskFile());
    schedule.BuProcess = asDaily;
    schedule.SchedProps.StepMode = 1;
    TScriptedMessagesGuard messages;
    // The yes is there to show that the notice cannot be overruled: it is the only message, and
    // the usual confirmation is never reached.
    messages.Handler.Answers = {mrYes};
    EXPECT_EQ(Start(), brOK);
    EXPECT_EQ(messages.Handler.Questions,
              QStringList{"This backup task is in use as automatic task for alternating schedules!\r\n"
                          "Starting manually is not allowed!"});
    EXPECT_EQ(Status.Shown, 0);
    EXPECT_FALSE(QFileInfo::exists(Path("logs/run.log")));
    EXPECT_EQ(ErrorCount, 3);
}

TEST_F(DirectBackupTest, RepeatRunsAgainIntoTheSameLog)
{
    // The first status asks for another pass and the second ends the loop.
    Status.StatusCodes = {StatusCodeRepeat, StatusCodeOK};
    TScriptedMessagesGuard messages;
    messages.Handler.Answers = {mrYes};
    EXPECT_EQ(Start(), brOK);
    EXPECT_EQ(Status.Shown, 2);
    EXPECT_EQ(messages.Handler.Questions.size(), 1); // asked once
    // Two start lines in one log show that the second pass appends and does not begin a new file.
    EXPECT_EQ(Log().filter(QStringLiteral("==> Start: ")).size(), 2) << Log().join('\n').toStdString();
    // Both passes belong to one start, so the counter goes up by 1, not by 2.
    EXPECT_EQ(StoredCount(), CountBefore + 1);
    EXPECT_EQ(TaskErrorStatus, ecOK);
}

TEST_F(DirectBackupTest, FailedRunLeavesTheCountersAndEndActionCarriesOut)
{
    {
        SCOPED_TRACE("password refused: brError");
        // Encryption without a stored password makes the run ask for one. The single reply is
        // spent on the confirmation, so that request is cancelled.
        Setup.SetEncryptMode(1);
        Setup.cbFixPwd = false;
        TScriptedMessagesGuard messages;
        messages.Handler.Answers = {mrYes};
        EXPECT_EQ(Start(), brError);
        EXPECT_EQ(StoredCount(), CountBefore);
        EXPECT_EQ(TaskErrorStatus, ecCanceled);
        // Cleared from 3 although the run failed: the reset comes before the password is needed.
        EXPECT_EQ(ErrorCount, 0);
    }
    {
        SCOPED_TRACE("end action chosen in the final status");
        // Encryption is switched off again, since Setup is shared with the block above and the run
        // has to succeed here.
        Setup.SetEncryptMode(0);
        Status.StatusCodes = {StatusCodeStandby};
        TScriptedMessagesGuard messages;
        messages.Handler.Answers = {mrYes};
        EXPECT_EQ(Start(), brStandby);
        // The run counts as complete even though the result is the end action and not brOK.
        EXPECT_EQ(StoredCount(), CountBefore + 1);
        // Exactly one call: the standby is carried out, and not a second time for the same choice.
        EXPECT_EQ(Power->Calls().filter(QStringLiteral("suspend"), Qt::CaseInsensitive).size(), 1) << Power->Calls().join(' ').toStdString();
    }
}

} // namespace
