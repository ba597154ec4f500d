// The question of a second start: what it shows of a task file and what
// its buttons answer.
#include "app/StartDlg.h"

#include "core/seams/MsgDialogs.h"
#include "core/sys/InitProg.h"
#include "core/text/Translate.h"
#include "tests/controls/DialogDriver.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

using vxtest::WhenShown;

// Checks the question shown on a second start in two layers: ReadStartTaskInfo, which turns a task
// file and a schedule list into display texts and flags, and AskStartTask, which shows the dialog
// and returns an answer code. Each test writes its task files through the fixture into a fresh
// temporary folder. AskStartTask waits for an answer, so the dialog tests queue a callback with
// WhenShown before the call; the callback inspects the open dialog and presses a button or key.
// The message handler and the translation language are shared beyond a test and are reset at its
// end.
class StartDlgTest : public ::testing::Test
{
protected:
    QTemporaryDir Dir;

    // A fatal failure here keeps the test body from running without a folder to write to.
    void SetUp() override { ASSERT_TRUE(Dir.isValid()); }

    // Puts Global directly after the section header and before further keys, so a non-empty Global
    // has to end with a line break. The returned full path is what the readers and the dialog
    // take.
    QString Task(const QString &Name, const QString &Global)
    {
        const QString Path = Dir.filePath(Name);
        vxtest::WriteFile(Path, ("[Global]\r\n" + Global + "DirCount=1\r\n[Dir000]\r\nEnabled=1\r\nSource=/data/photos\r\n")
                                    .toUtf8());
        return Path;
    }
};

TEST_F(StartDlgTest, WhatTheQuestionShowsOfATask)
{
    const QString Plain = Task("plain.buj", "Destination=/backup\r\nDestMode=2\r\n");
    TStartTaskInfo I = ReadStartTaskInfo(Plain, {});
    EXPECT_TRUE(I.ModeHint.isEmpty());
    // The four flags share one expectation, so a failure does not tell which of them was set.
    EXPECT_FALSE(I.Scheduled || I.External || I.Mail || I.SecurityCopies);
    EXPECT_EQ(I.Destination, "/backup");
    EXPECT_TRUE(I.SourcesHint.startsWith("Directories to be backed up:\r\n  /data/photos")) << I.SourcesHint.toStdString();
    EXPECT_TRUE(I.MethodText.startsWith("Method: Separate files")) << I.MethodText.toStdString();
    EXPECT_TRUE(I.LastBackupText.isEmpty());
    EXPECT_TRUE(I.NoteLines.isEmpty());

    struct Case
    {
        const char *What;
        QString Keys;
        // Receives the info read from the case's own file; the checks capture nothing and can be
        // stored in a plain table.
        std::function<void(const TStartTaskInfo &)> Check;
    };
    const Case Cases[] = {
        {"encrypted and compressed", "Encrypt=3\r\nCompress=1\r\nDestination=/b\r\n",
         [](const TStartTaskInfo &I) { EXPECT_EQ(I.ModeHint, "Encrypt and compress files"); }},
        {"compressed", "Compress=1\r\nDestination=/b\r\n",
         [](const TStartTaskInfo &I) { EXPECT_EQ(I.ModeHint, "Compress files"); }},
        {"a program before the backup", "PreWait=8192\r\nDestination=/b\r\n",
         [](const TStartTaskInfo &I) { EXPECT_TRUE(I.External); }},
        {"a program's other bits only", "PostWait=1\r\nDestination=/b\r\n",
         [](const TStartTaskInfo &I) { EXPECT_FALSE(I.External); }},
        {"mail and copies", "SendMail=2\r\nBakFiles=1\r\nDestination=/b\r\n",
         [](const TStartTaskInfo &I) { EXPECT_TRUE(I.Mail && I.SecurityCopies); }},
        {"an archive per root folder without a name", "DestMode=5\r\nDestination=/b\r\n",
         [](const TStartTaskInfo &I) { EXPECT_EQ(I.Destination, "/b/VX-Zip-%date%.zip"); }},
        {"one named archive", "DestMode=4\r\nZipName=all\r\nDestination=/b\r\n",
         [](const TStartTaskInfo &I) { EXPECT_EQ(I.Destination, "/b/all.zip"); }},
        {"an FTP server", "FtpBackup=1\r\nDestination=/b\r\n[Ftp]\r\nHost=ftp.example.org\r\nSubDir=/up\r\n",
         [](const TStartTaskInfo &I) {
             // Only the host is required to appear, which leaves the exact form of the displayed
             // address open.
             EXPECT_TRUE(I.Destination.contains("ftp.example.org")) << I.Destination.toStdString();
         }},
        // As the task file stores it: the comma text with every '"' as '#'.
        {"the description, quotes kept as #", "Note=#first line#,#say ##hello##, twice#\r\nDestination=/b\r\n",
         [](const TStartTaskInfo &I) {
             // Once # is read as a quote, the doubled pair around hello becomes one literal quote
             // on each side, and the comma before twice stays inside its quoted item, so two lines
             // result and not three.
             EXPECT_EQ(I.NoteLines, QStringList({"first line", "say \"hello\", twice"}));
         }},
        {"the last backup", "LastBackup=2026-12-01 10:00:00\r\nDestination=/b\r\n",
         [](const TStartTaskInfo &I) { EXPECT_EQ(I.LastBackupText, "Last backed up: 2026-12-01 10:00:00"); }},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.What);
        // Every case reuses the name t.buj, so the file has to be written anew before each read.
        C.Check(ReadStartTaskInfo(Task("t.buj", C.Keys), {}));
    }

    // A schedule of the task: active or not.
    const QString Daily = Task("daily.buj", "Destination=/b\r\n");
    // Two entries with an empty path come before the matching one, so the lookup has to compare
    // paths and go past the first entry.
    TAutoTaskList Schedules(3, TAutoTask(QString()));
    Schedules[2] = TAutoTask(Daily);
    Schedules[2].BuProcess = asLogon;
    I = ReadStartTaskInfo(Daily, Schedules);
    EXPECT_TRUE(I.Scheduled && I.ScheduleActive);
    EXPECT_TRUE(I.ScheduleHint.startsWith("Time schedule for backup: ")) << I.ScheduleHint.toStdString();
    // The entry still names the task, so Scheduled stays true while ScheduleActive drops; the two
    // flags have to be told apart.
    Schedules[2].BuProcess = asNone;
    I = ReadStartTaskInfo(Daily, Schedules);
    EXPECT_TRUE(I.Scheduled);
    EXPECT_FALSE(I.ScheduleActive);
}

TEST_F(StartDlgTest, ButtonsAnswerAndAMissingFileIsReported)
{
    // The note is what makes memNote visible; without compression, encryption or a schedule both
    // images stay hidden.
    const QString T = Task("t.buj", "Destination=/b\r\nNote=#one#,#two#,#three#\r\n");
    struct Case
    {
        // Object name for findChild, which returns null if no child carries it, so renaming a
        // button in the dialog breaks the click below.
        const char *Button;
        int Answer;
    };
    for (const Case &C : {Case{"StartBtn", StartAnswerStart}, Case{"EditBtn", StartAnswerEdit},
                          Case{"PanelBtn", StartAnswerPanel}, Case{"CancelBtn", StartAnswerCancel}}) {
        SCOPED_TRACE(C.Button);
        // Filled while the dialog is open and compared after AskStartTask has returned.
        bool NoteShown = false, SchedHidden = false;
        QString Title, Name;
        WhenShown<TStartDialog>([&](TStartDialog *D) {
            NoteShown = D->memNote->isVisible();
            SchedHidden = !D->imgSched->isVisible() && !D->imgMode->isVisible();
            Title = D->windowTitle();
            Name = D->lblTaskName->text();
            // Comes last in the callback because the click ends the question; the state has to be
            // read before it.
            D->findChild<TKqButton *>(C.Button)->click();
        });
        const TAutoTaskList None;
        EXPECT_EQ(AskStartTask("Voskara 6.4.0", T, &None), C.Answer);
        EXPECT_TRUE(NoteShown);
        EXPECT_TRUE(SchedHidden);
        EXPECT_EQ(Title, "Voskara 6.4.0");
        EXPECT_EQ(Name, T);
    }

    THeadlessMessageHandler Messages;
    SetMessageHandler(&Messages);
    // No callback is queued here: a missing file has to give the cancel answer without a dialog
    // waiting for input.
    EXPECT_EQ(AskStartTask("Voskara", Dir.filePath("gone.buj")), StartAnswerCancel);
    // Detaches the local handler before the fatal size check, which could leave the test early and
    // let a pointer to a destroyed object remain.
    SetMessageHandler(nullptr);
    ASSERT_EQ(Messages.Records().size(), 1);
    EXPECT_TRUE(Messages.Records()[0].Text.contains("gone.buj\"\r\nnot found!")) << Messages.Records()[0].Text.toStdString();
}

// Alt and a letter of a caption answer as its button does, in English and
// in German, pressed on the question's own window while it waits for the
// answer; Escape cancels.
TEST_F(StartDlgTest, AccessKeysAnswerInEachLanguage)
{
    const QString T = Task("t.buj", "Destination=/b\r\n");
    struct Case
    {
        const char *Language;
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        int Answer;
    };
    // S starts in both languages, while edit moves from E to B and the panel from C to T in
    // German, so the letters have to follow the translated captions.
    const Case Cases[] = {
        {"", Qt::Key_S, Qt::AltModifier, StartAnswerStart},   {"", Qt::Key_E, Qt::AltModifier, StartAnswerEdit},
        {"", Qt::Key_C, Qt::AltModifier, StartAnswerPanel},   {"", Qt::Key_Escape, Qt::NoModifier, StartAnswerCancel},
        {"de", Qt::Key_S, Qt::AltModifier, StartAnswerStart}, {"de", Qt::Key_B, Qt::AltModifier, StartAnswerEdit},
        {"de", Qt::Key_T, Qt::AltModifier, StartAnswerPanel}, {"de", Qt::Key_Escape, Qt::NoModifier, StartAnswerCancel},
    };
    InitTranslation(ProgramDir + "locale", {});
    for (const Case &C : Cases) {
        SCOPED_TRACE(std::string(C.Language) + " " + QKeySequence(C.Key | C.Modifiers).toString().toStdString());
        // Set before the dialog is created, so that its captions and access keys are built in this
        // language.
        SetTranslationLanguage(C.Language);
        // Collected only for the failure message, where it shows which letters the buttons really
        // offered.
        QString Captions;
        WhenShown<TStartDialog>([&](TStartDialog *D) {
            for (const TKqButton *B : {D->StartBtn, D->EditBtn, D->PanelBtn})
                Captions += B->text() + QLatin1Char('|');
            D->activateWindow();
            // The key goes to the window rather than to a button, so it takes the route of a real
            // key press. If the window never becomes active no key is sent, and the timer ends the
            // question with -1.
            if (QTest::qWaitForWindowActive(D))
                QTest::keyClick(D->windowHandle(), C.Key, C.Modifiers);
            // Left open by a key that did nothing: the case fails, the test
            // goes on.
            QTimer::singleShot(60000, D, [D] { D->done(-1); });
        });
        const TAutoTaskList None;
        EXPECT_EQ(AskStartTask("Voskara", T, &None), C.Answer) << Captions.toStdString();
    }
    // The language is global state; going back to the empty one keeps German captions out of later
    // tests.
    SetTranslationLanguage("");
}

} // namespace
