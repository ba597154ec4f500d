// The main menu of the control panel offscreen: export and import of the
// settings and tasks between two settings folders, their questions and
// reports.
#include "app/BuMainWindow.h"
#include "app/ExportImport.h"

#include "controls/ShowMemo.h"
#include "core/seams/FolderChoice.h"
#include "core/settings/IniFileUtils.h"
#include "core/settings/BuConsts.h"
#include "core/settings/VxUtils.h"
#include "controls/LangUtils.h"
#include "core/sys/InitProg.h"
#include "core/text/DateTime.h"
#include "core/text/Translate.h"
#include "tests/support/FixedFolderChooser.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>
#include <memory>

namespace {

// Every key of every section as "[section]key=value" lines.
QStringList IniKeys(const QString &FileName)
{
    const TMemIniFile Ini(FileName);
    QStringList Lines;
    for (const QString &S : Ini.ReadSections())
        for (const QString &V : Ini.ReadSectionValues(S))
            Lines << "[" + S + "]" + V;
    return Lines;
}

// Drives the control panel through its menu actions on folders below a temporary directory. Open
// builds form and window on a named pair of folders, Task writes a task file into the current
// TaskDir, and Trigger fires an action by its object name. Questions are answered from Messages,
// the folder choice comes from Chooser, and list reports end up in Lists. TaskDir, IniName and the
// folder chooser are global, so TearDown has to undo what a test did to them.
class MainMenuTest : public ::testing::Test
{
protected:
    QTemporaryDir Dir;

    // Triggers Name as a start whose program folder holds no companion
    // programs (the built ones lie beside the tests).
    void TriggerWithoutCompanions(QMenu *Menu, const char *Name)
    {
        // ProgramDir is global and swapped only around the trigger, so later lookups in the same
        // test use the real program folder again.
        const QString Saved = ProgramDir;
        QDir().mkpath(Dir.filePath("no-companions"));
        ProgramDir = Dir.filePath("no-companions") + "/";
        Menu->findChild<QAction *>(Name)->trigger();
        ProgramDir = Saved;
    }
    QString OldTaskDir, OldIniName;
    vxtest::TScriptedMessagesGuard Messages;
    vxtest::TFixedFolderChooser Chooser;
    std::unique_ptr<TBuMainForm> Form;
    // Built on *Form, so it is declared after Form and destroyed before it; Open and TearDown keep
    // the same order.
    std::unique_ptr<TBuMainWindow> W;
    QStringList Lists; // the reports' lists

    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        OldTaskDir = TaskDir;
        OldIniName = IniName;
        SetFolderChooser(&Chooser);
    }

    void TearDown() override
    {
        // The globals are put back only once window and form are gone, so that a write to IniName
        // during their destruction would still go to the test's own folder.
        W.reset();
        Form.reset();
        SetFolderChooser(nullptr);
        TaskDir = OldTaskDir;
        IniName = OldIniName;
    }

    // A control panel on the settings folder Name/settings and the task
    // folder Name/tasks.
    void Open(const QString &Name)
    {
        // The old window has to go first, because the next assignment destroys the form it was
        // built on.
        W.reset();
        Form = std::make_unique<TBuMainForm>();
        QDir().mkpath(Dir.filePath(Name + "/settings"));
        QDir().mkpath(Dir.filePath(Name + "/tasks"));
        // IniName and DefTaskDir must be in place before InitProgram runs. Task and the tests work
        // with TaskDir afterwards, which this method does not set itself.
        IniName = Dir.filePath(Name + "/settings/Voskarex.ini");
        Form->DefTaskDir = Dir.filePath(Name + "/tasks/");
        // Answers the question of a first start with 0, so that nobody has to click a dialog.
        Form->Seams.FirstStartQuestion = [](const QString &, const QString &) { return 0; };
        Form->InitProgram();
        W = std::make_unique<TBuMainWindow>(*Form);
        // The list's lines are appended one by one between description and status, so a report
        // with one line adds three entries to Lists and one with n lines adds n + 2.
        W->Seams.ShowStringList = [this](QPoint, const QString &, const QString &Desc, const QString &Status,
                                         const QStringList &List) { Lists << Desc << List << Status; };
        W->ShowControlPanel();
    }

    // Writes a small task with one enabled source folder and returns its full path. The file goes
    // into TaskDir, so Open must have run before; a file of the same name is replaced.
    QString Task(const QString &Name)
    {
        const QString Path = TaskDir + Name;
        vxtest::WriteFile(Path, "[Global]\r\nDestination=/tmp\r\nDestMode=1\r\nDirCount=1\r\n"
                                "[Dir000]\r\nEnabled=1\r\nSource=/data\r\n");
        return Path;
    }

    void Trigger(const char *Name)
    {
        QAction *A = W->pmMain->findChild<QAction *>(Name);
        // A failed ASSERT leaves only this method: the missing action is reported by name and the
        // test itself goes on.
        ASSERT_TRUE(A) << Name;
        A->trigger();
    }
};

TEST_F(MainMenuTest, ExportAndImportMoveSettingsAndTasksToAnotherFolder)
{
    Open("one");
    Task("a.buj");
    Task("b c.buj");
    Task("r.rsj");
    // r.rsj lies in the task folder but not in this list. The export still counts it, which makes
    // the 3 tasks of the report, while the three entries here are what the import has to bring
    // back.
    W->SetTasks({{"a.buj", false}, {"note", true}, {"b c.buj", false}});
    W->SetCurrentTask(TaskDir + "b c.buj");
    const QString Out = Dir.filePath("usb/");
    QDir().mkpath(Out);
    Chooser.Folder = Out;
    // One answer for the opening question and one for the final report. No question about
    // replacing comes between them, as usb/ holds no archive yet.
    Messages.Handler.Answers = {0, mrOk};
    Trigger("pmiExportSettings");
    const QString Zip = Out + "VxSave.zip";
    ASSERT_TRUE(QFileInfo::exists(Zip));
    EXPECT_EQ(Messages.Handler.Questions.last(), QString("3 tasks successfully exported to \"%1\"").arg(Zip));
    // The close writes the settings, so the keys are read only after it.
    W->close();
    // The next Open points IniName and TaskDir at the second pair of folders, so the first paths
    // and keys are kept for the comparison.
    const QString FirstIni = IniName;
    const QString FirstTasks = TaskDir;
    const QStringList FirstKeys = IniKeys(FirstIni);

    Open("two");
    W->Seams.SelectImportArchive = [&](const QString &, const QString &) { return Zip; };
    // "Continue" with "Import program preferences" ticked.
    Messages.Handler.Questions.clear();
    Messages.Handler.Answers = {SelectOptionTicked, mrOk};
    Trigger("pmiImportSettings");
    // The settings come from the first folder, yet the task folder must stay that of the second.
    EXPECT_EQ(TaskDir, Dir.filePath("two/tasks/"));
    EXPECT_EQ(Messages.Handler.Questions.last(),
              QString("3 tasks successfully imported from \"%1\" to \"%2\"").arg(Zip, TaskDir));
    // The imported lists are shown and written back by the close.
    EXPECT_EQ(W->Tasks().size(), 3);
    W->close();
    // Only the current task, stored as an absolute path, names a file of
    // the other folder; it falls back to a task of this one.
    QStringList Keys = IniKeys(IniName), Expected = FirstKeys;
    EXPECT_EQ(Keys.filter("[Backup]LastFile=").join("").toStdString(),
              "[Backup]LastFile=" + (TaskDir + "a.buj").toStdString());
    // The one key that may differ is taken out of both lists; the others must agree line by line,
    // order included.
    Keys.removeIf([](const QString &K) { return K.startsWith("[Backup]LastFile="); });
    Expected.removeIf([](const QString &K) { return K.startsWith("[Backup]LastFile="); });
    EXPECT_EQ(Keys.join('\n').toStdString(), Expected.join('\n').toStdString());
    // The task files have to arrive byte for byte, the restore task and the name with a blank
    // among them.
    for (const char *Name : {"a.buj", "b c.buj", "r.rsj"})
        EXPECT_EQ(vxtest::ReadFile(TaskDir + Name), vxtest::ReadFile(FirstTasks + Name)) << Name;
}

TEST_F(MainMenuTest, ExportQuestionsAndReports)
{
    Open("one");
    const QString Out = Dir.filePath("usb/");
    QDir().mkpath(Out);
    const QString Zip = Out + "VxSave.zip";
    // Plain text instead of an archive, so that any rewrite of the file shows in the comparison
    // below.
    vxtest::WriteFile(Zip, "older");
    Chooser.Folder = Out;
    // Declining the replacement leaves the older archive as it was.
    Messages.Handler.Answers = {0, mrNo};
    Trigger("pmiExportSettings");
    EXPECT_EQ(vxtest::ReadFile(Zip), "older");
    EXPECT_EQ(Messages.Handler.Questions.last(),
              QString("Archive \"%1\" already exists.\r\nDo you want to replace it?").arg(Zip));
    // The chosen folder is remembered although the export itself was declined.
    EXPECT_EQ(Form->Main.LastExpDir, Out);

    // Cancel in the first question asks nothing more.
    Messages.Handler.Questions.clear();
    // Emptied so that the check below proves the folder choice was not reached.
    Chooser.Titles.clear();
    Messages.Handler.Answers = {SelectCancelled};
    Trigger("pmiExportSettings");
    EXPECT_EQ(Messages.Handler.Questions.size(), 1);
    EXPECT_TRUE(Chooser.Titles.isEmpty());

    // An empty task folder: the settings alone, and the designed error.
    Messages.Handler.Answers = {0, mrYes, mrOk};
    // The answers go to the opening question, the replacement of the existing file and the message
    // that no tasks were found.
    Trigger("pmiExportSettings");
    EXPECT_EQ(Messages.Handler.Questions.last(), QString("No tasks found in \"%1\"!").arg(TaskDir));
    // "unzip -t" tests the whole archive, so exit code 0 shows that a readable zip file has taken
    // the place of the text "older", even without a task in it.
    EXPECT_EQ(vxtest::RunTool("unzip", {"-t", Zip}).ExitCode, 0);

    // A task that cannot be read is listed; the others are exported.
    Task("good.buj");
    // QFile::link makes bad.buj a symbolic link to a file that does not exist: the folder has an
    // entry of that name, but reading it fails.
    ASSERT_TRUE(QFile::link(Dir.filePath("gone"), TaskDir + "bad.buj"));
    // Two answers are enough this time, because the result goes to ShowStringList and not to a
    // message box.
    Messages.Handler.Answers = {0, mrYes};
    Trigger("pmiExportSettings");
    // One failed task gives exactly description, one line and status. ASSERT protects the indexed
    // checks that follow.
    ASSERT_EQ(Lists.size(), 3);
    EXPECT_EQ(Lists[0], "These tasks could not be exported:");
    EXPECT_TRUE(Lists[1].startsWith("bad.buj: "));
    EXPECT_EQ(Lists[2], QString("1 tasks successfully exported to \"%1\"").arg(Zip));
}

TEST_F(MainMenuTest, ImportReports)
{
    Open("one");
    const QString Zip = Dir.filePath("only-settings.zip");
    {
        QTemporaryDir Src;
        vxtest::WriteFile(Src.filePath("Voskarex.ini"), "[Config]\r\nLastExport=/media/usb/\r\n");
        // The folder "none" does not exist, so the archive gets the settings file and no task. Src
        // itself is deleted at the end of this block.
        ASSERT_TRUE(ExportToArchive(Zip, Src.filePath("Voskarex.ini"), Src.filePath("none")).ZipError.isEmpty());
    }
    W->Seams.SelectImportArchive = [&](const QString &, const QString &) { return Zip; };
    Messages.Handler.Answers = {SelectOptionTicked, mrOk};
    Trigger("pmiImportSettings");
    EXPECT_EQ(Messages.Handler.Questions.last(), QString("No tasks imported from \"%1\"!").arg(Zip));
    // The preferences are taken over even when no task comes in: LastExport from the archive has
    // reached the running form.
    EXPECT_EQ(Form->Main.LastExpDir, "/media/usb/");

    // Without preferences, a settings file that is the only entry is not
    // read; cancelling the file choice does nothing.
    const QByteArray Before = vxtest::ReadFile(IniName);
    W->Seams.SelectImportArchive = [](const QString &, const QString &) { return QString(); };
    Messages.Handler.Questions.clear();
    Messages.Handler.Answers = {0};
    Trigger("pmiImportSettings");
    // Only the opening question was asked, so a cancelled choice ends the import without a report.
    EXPECT_EQ(Messages.Handler.Questions.size(), 1);
    EXPECT_EQ(vxtest::ReadFile(IniName), Before);

    // A damaged archive: the reader's error and no task.
    const QString Bad = Dir.filePath("bad.zip");
    // A hundred times the letter x is no zip file, so the import has to fail while reading.
    vxtest::WriteFile(Bad, QByteArray(100, 'x'));
    W->Seams.SelectImportArchive = [&](const QString &, const QString &) { return Bad; };
    Messages.Handler.Questions.clear();
    Messages.Handler.Answers = {0, mrOk, mrOk};
    Trigger("pmiImportSettings");
    // The opening question, the reader's error and the closing report. ASSERT, since the next
    // lines index the list and must not run past its end.
    ASSERT_EQ(Messages.Handler.Questions.size(), 3);
    EXPECT_TRUE(Messages.Handler.Questions[1].startsWith("Error reading from zip archive: "));
    EXPECT_EQ(Messages.Handler.Questions[2], QString("No tasks imported from \"%1\"!").arg(Bad));
}

} // namespace

namespace {

// Adds a log folder to the opened control panel and collects requests to show a log in Views
// instead of opening a viewer. SetUp needs the base class first, because it opens the panel and
// the folder lies below Dir; TearDown clears the global log folder before the base class takes the
// panel down.
class MainMenuLogsTest : public MainMenuTest
{
protected:
    QList<TLogView> Views;
    QString LogDir;

    void SetUp() override
    {
        MainMenuTest::SetUp();
        Open("logs");
        LogDir = Dir.filePath("logs/log/");
        QDir().mkpath(LogDir);
        // Set only after Open has run InitProgram, so the menu commands find the paths given here.
        ProgSettings.Directories.LogDir = LogDir;
        DefLogName = LogDir + "Voskarex.log";
        W->Seams.ViewLog = [this](const TLogView &View) { Views << View; };
    }
    void TearDown() override
    {
        ProgSettings.Directories.LogDir.clear();
        MainMenuTest::TearDown();
    }
};

TEST_F(MainMenuLogsTest, TheSelectedTasksLog)
{
    // A task that never ran: the question, and "Default" shows the default
    // log even when it is missing too.
    const QString T = Task("never.buj");
    W->SetTasks({{"never.buj", false}});
    W->SetCurrentTask(T);
    W->ShowPage(TBuMainWindow::pgBackup);
    // Answer 1 stands for "Default" in this question, and 0 further down for "Select".
    Messages.Handler.Answers = {1};
    Trigger("pmiShowCurrentLog");
    ASSERT_EQ(Messages.Handler.Questions.size(), 1);
    EXPECT_TRUE(Messages.Handler.Questions[0].startsWith("Log file not found: \r\n"));
    ASSERT_EQ(Views.size(), 1);
    EXPECT_EQ(Views[0].File, DefLogName);
    EXPECT_FALSE(Views[0].Modal);

    // "Select" takes the chosen file; cancelling the choice shows nothing.
    W->Seams.SelectLogFile = [&](const QString &Start) {
        // The file choice starts in the log folder, given without its trailing slash.
        EXPECT_EQ(Start, LogDir.chopped(1));
        return QString();
    };
    Messages.Handler.Answers = {0};
    Trigger("pmiShowCurrentLog");
    // Still only the view from the "Default" answer; the cancelled choice added none.
    EXPECT_EQ(Views.size(), 1);

    // Alt+L on the backup page is the same command.
    Messages.Handler.Answers = {1};
    QTest::keyClick(W->lbMyBackups, Qt::Key_L, Qt::AltModifier);
    ASSERT_EQ(Views.size(), 2);
    EXPECT_EQ(Views[1].File, DefLogName);

    // Deleting a log that is not there.
    Messages.Handler.Questions.clear();
    Messages.Handler.Answers = {mrOk};
    Trigger("pmiDelCurrentLog");
    // The whole list is compared, so no question whether to delete may come before the message.
    EXPECT_EQ(Messages.Handler.Questions, QStringList{"No log available!"});
}

TEST_F(MainMenuLogsTest, ProtocolLogs)
{
    // Missing: the designed message with the full path.
    Messages.Handler.Answers = {mrOk};
    Trigger("pmiShowFtpLog");
    EXPECT_EQ(Messages.Handler.Questions.last(), "File\r\n\"" + LogDir + "VxFtp.log\"\r\nnot found!");
    EXPECT_TRUE(Views.isEmpty());

    // The FTP log is read as UTF-8, as its writer writes it.
    vxtest::WriteFile(LogDir + "VxFtp.log", QString("< 150 Grüße.txt\n").toUtf8());
    Trigger("pmiShowFtpLog");
    ASSERT_EQ(Views.size(), 1);
    EXPECT_TRUE(Views[0].Modal);
    EXPECT_EQ(Views[0].Line, -1);
    bool Failed = false;
    // Decoded with the code page handed to the viewer, so a wrong one would garble the umlauts or
    // set Failed.
    EXPECT_EQ(DecodeTextBytes(vxtest::ReadFile(Views[0].File), Views[0].CodePage, Failed), "< 150 Grüße.txt\n");
    EXPECT_FALSE(Failed);

    vxtest::WriteFile(LogDir + "VxSmtp.log", "250 OK\n");
    vxtest::WriteFile(LogDir + "VxErrors.log", "  *** error\n");
    Trigger("pmiShowMailLog");
    Trigger("pmiErrorLog");
    // The FTP view from above plus the two just triggered.
    ASSERT_EQ(Views.size(), 3);
    EXPECT_EQ(Views[1].File, LogDir + "VxSmtp.log");
    EXPECT_EQ(Views[1].CodePage, 0);
    EXPECT_EQ(Views[2].File, LogDir + "VxErrors.log");

    // Deleting asks first.
    Messages.Handler.Answers = {mrNo};
    Trigger("pmiDelMailLog");
    EXPECT_TRUE(QFile::exists(LogDir + "VxSmtp.log"));
    EXPECT_EQ(Messages.Handler.Questions.last(), "Delete mail delivery log file?");
    Messages.Handler.Answers = {mrYes};
    Trigger("pmiDelMailLog");
    EXPECT_FALSE(QFile::exists(LogDir + "VxSmtp.log"));
}

// The change log of the language in use is installed beside the programs
// and shown with the open and print buttons only.
TEST_F(MainMenuLogsTest, TheChangelogOfTheLanguage)
{
    InitTranslation(ProgramDir + "locale", {});
    struct Case
    {
        const char *Lang;
        const char *File;
        const char *Heading;
    };
    for (const Case &C : {Case{"en", "changelog-e.txt", "Voskara - changes"},
                          Case{"de", "changelog-d.txt", "Voskara - Änderungen"}}) {
        SetTranslationLanguage(C.Lang);
        // Emptied for each language, so that Views[0] belongs to the current case.
        Views.clear();
        Trigger("pmiChangelog");
        ASSERT_EQ(Views.size(), 1) << C.Lang;
        EXPECT_EQ(Views[0].File, ProgramDir + C.File) << C.Lang;
        // Compared as a whole, so any further button would fail the test too.
        EXPECT_EQ(Views[0].Buttons, ShowButton(sbOpen) | ShowButton(sbPrint));
        bool Failed = false;
        EXPECT_TRUE(DecodeTextBytes(vxtest::ReadFile(Views[0].File), Views[0].CodePage, Failed).startsWith(
            QString::fromUtf8(C.Heading)));
        EXPECT_FALSE(Failed);
    }
    // The language outlives the test, so the choice made by the last case is taken back.
    SetTranslationLanguage("");
}

TEST_F(MainMenuLogsTest, DeletingOldLogs)
{
    vxtest::WriteFile(LogDir + "old.log", "x");
    QFile F(LogDir + "old.log");
    // setFileTime works only on an open file, so the log is opened although nothing is written to
    // it.
    ASSERT_TRUE(F.open(QIODevice::ReadWrite));
    ASSERT_TRUE(F.setFileTime(QDateTime::currentDateTime().addDays(-30), QFileDevice::FileModificationTime));
    F.close();
    vxtest::WriteFile(LogDir + "new.log", "x");
    ProgSettings.LogSettings.LogDelSettings = {2, 3, 1, 0};
    TDateSelection Asked;
    W->Seams.SelectDate = [&](const QString &Title, TDateSelection &Sel) {
        EXPECT_EQ(Title, "Delete Log files older than");
        // The selection is accepted as preset, so its date decides what is deleted: old.log, 30
        // days old, lies before the limit of 28 days, and new.log does not.
        Asked = Sel;
        return true;
    };
    Messages.Handler.Answers = {mrOk};
    Trigger("pmiDeleteLogs");
    EXPECT_EQ(Asked.Mode, 2);
    EXPECT_EQ(Asked.Count, 3);
    // Mode and count come from the settings, but the date is worked out from the current time. The
    // tolerance of 0.01 day, about 14 minutes, covers the running time of the test.
    EXPECT_NEAR(Asked.Date, Now() - 28, 0.01);
    EXPECT_EQ(Messages.Handler.Questions.last(), LogDir + "\r\n1 file deleted");
    EXPECT_FALSE(QFile::exists(LogDir + "old.log"));
    EXPECT_TRUE(QFile::exists(LogDir + "new.log"));
    // The settings keep their own selection.
    EXPECT_EQ(ProgSettings.LogSettings.LogDelSettings.Date, 0);
}

TEST_F(MainMenuLogsTest, UtilityProgramsInTheMenu)
{
    // Blanks in folder and file name: the path must still reach StartProcess as a single argument.
    const QString Script = Dir.filePath("my tools/run it.sh");
    QDir().mkpath(Dir.filePath("my tools"));
    vxtest::WriteFile(Script, "#!/bin/sh\n");
    // The script is made executable and notes.txt is not; below, the first goes to StartProcess
    // and the second to OpenUrl.
    QFile::setPermissions(Script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString Doc = Dir.filePath("notes.txt");
    vxtest::WriteFile(Doc, "notes");
    // Closed before the file is written, since the close saves the settings and would overwrite
    // the list prepared here.
    W->close();
    vxtest::WriteFile(IniName, ("[Utilities]\r\nCount=3\r\nApp00=Run it|" + Script + "\r\nApp01=Gone|/no/such/tool\r\nApp02=Notes|"
                                + Doc + "\r\n")
                                   .toUtf8());
    // The list is read by a new window on the same form. Seams belong to the window, so those
    // needed here are set again before it is shown.
    W = std::make_unique<TBuMainWindow>(*Form);
    QList<QStringList> Started;
    QList<QUrl> Opened;
    W->Seams.StartProcess = [&](const QString &, const QStringList &Args) { Started << Args; };
    W->Seams.OpenUrl = [&](const QUrl &Url) { Opened << Url; };
    W->ShowControlPanel();
    QStringList Texts;
    // The menu also holds fixed commands such as pmiMoblorix, so only the configured programs are
    // picked by their object names.
    for (const QAction *A : W->pmUtils->actions())
        if (A->objectName().startsWith("miApp"))
            Texts << A->text();
    EXPECT_EQ(Texts, QStringList({"Run it", "Notes"}));
    W->pmUtils->findChild<QAction *>("miApp00")->trigger();
    EXPECT_EQ(Started, QList<QStringList>{{Script}});
    // The names are numbered after the missing entry is dropped: App00 stays miApp00, App01 is
    // left out, and App02 with the notes becomes miApp01.
    W->pmUtils->findChild<QAction *>("miApp01")->trigger();
    EXPECT_EQ(Opened, QList<QUrl>{QUrl::fromLocalFile(Doc)});

    // A companion program that is not there yet.
    Messages.Handler.Answers = {mrOk};
    TriggerWithoutCompanions(W->pmUtils, "pmiMoblorix");
    ASSERT_FALSE(Messages.Handler.Questions.isEmpty());
    EXPECT_EQ(Messages.Handler.Questions.last(), "Program \"Moblorix\" not found!");

    // The close saves the list without the missing entry, numbered anew.
    W->close();
    const TMemIniFile Ini(IniName);
    // The default of -1 tells a missing key from a stored count.
    EXPECT_EQ(Ini.ReadInteger("Utilities", "Count", -1), 2);
    EXPECT_EQ(Ini.ReadString("Utilities", "App01", ""), "Notes|" + Doc);
}

} // namespace

namespace {

// Opens a panel on the folders "cmds" and records program starts and help topics instead of
// carrying them out. GoogleTest builds a new fixture object for each test, so both records begin
// empty.
class MainMenuCommandsTest : public MainMenuTest
{
protected:
    QList<QStringList> Started;
    QStringList Topics;
    QStringList Offered; // files the dialog of "Delete task files" returned

    void SetUp() override
    {
        MainMenuTest::SetUp();
        Open("cmds");
        W->Seams.StartProcess = [this](const QString &, const QStringList &Args) { Started << Args; };
        W->Seams.ShowHelp = [this](const QString &Topic) { Topics << Topic; };
    }
};

TEST_F(MainMenuCommandsTest, DeletingTaskFiles)
{
    const QString Scheduled = Task("scheduled.buj"), Shown = Task("shown.buj"), Other = Task("other.buj");
    const QString Restore = TaskDir + "r.rsj";
    vxtest::WriteFile(Restore, "[Restore]\r\n");
    // A single schedule entry naming the task is enough to protect its file from deletion.
    Form->Main.AutoTasks[3] = TAutoTask(Scheduled);
    W->SetTasks({{"scheduled.buj", false}, {"shown.buj", false}, {"other.buj", false}});
    W->SetCurrentTask(Shown);
    W->ShowPage(TBuMainWindow::pgBackup);
    int FilterIndex = 0;
    QString StartDir;
    W->Seams.SelectFilesToDelete = [&](const QString &, const QString &Dir, const QStringList &Filters, int Index) {
        StartDir = Dir;
        FilterIndex = Index;
        EXPECT_EQ(Filters.size(), 5);
        // The choice returns all four files, so sorting out the scheduled one is left to the
        // command and not to the dialog.
        return QStringList{Scheduled, Shown, Other, Restore};
    };
    // The scheduled task is named first; then one question per file: Yes,
    // No, Yes.
    Messages.Handler.Answers = {mrOk, mrYes, mrNo, mrYes};
    Trigger("pmiDelete");
    EXPECT_EQ(StartDir, TaskDir.chopped(1));
    EXPECT_EQ(FilterIndex, 1);
    ASSERT_EQ(Messages.Handler.Questions.size(), 4);
    EXPECT_EQ(Messages.Handler.Questions[0], "The following selected backup tasks have associated time schedules\r\n"
                                             "and cannot be deleted:\r\n" + Scheduled);
    // The task shown in the panel gets a wording of its own, unlike the other backup task below.
    EXPECT_EQ(Messages.Handler.Questions[1], "Delete currently opened Backup task:\r\n\"" + Shown + "\"?");
    EXPECT_EQ(Messages.Handler.Questions[2], "Delete Backup task\r\n\"" + Other + "\"?");
    EXPECT_EQ(Messages.Handler.Questions[3], "Delete Restore task\r\n\"" + Restore + "\"?");
    EXPECT_TRUE(QFile::exists(Scheduled));
    EXPECT_FALSE(QFile::exists(Shown));
    EXPECT_TRUE(QFile::exists(Other));
    EXPECT_FALSE(QFile::exists(Restore));
    QStringList Names;
    for (const TTaskListEntry &E : W->Tasks())
        Names << E.Name;
    // The deleted task has left the list as well. The refused and the protected one stay, in their
    // old order.
    EXPECT_EQ(Names, QStringList({"scheduled.buj", "other.buj"}));
}

TEST_F(MainMenuCommandsTest, ARunningBackupBlocksDeletingButALeftoverLockDoesNot)
{
    Task("a.buj");
    QStringList Asked;
    W->Seams.SelectFilesToDelete = [&](const QString &Title, const QString &, const QStringList &, int) {
        Asked << Title;
        return QStringList();
    };
    // Left by a killed run: nobody holds it.
    vxtest::WriteFile(IniDir + LockFileName, "x");
    Trigger("pmiDelete");
    EXPECT_EQ(Asked, QStringList{"Delete selected tasks"});
    // Removed so that the next step starts without a lock file and makes its own.
    QFile::remove(IniDir + LockFileName);
    // Held by a run of this process.
    ASSERT_TRUE(CreateLockFile(IniDir, TaskDir + "a.buj"));
    Messages.Handler.Answers = {mrOk};
    Trigger("pmiDelete");
    // The lock is held only around the trigger, so it does not reach into later tests.
    ReleaseLockFile();
    // Still the one request from before: the command stopped ahead of the file choice.
    EXPECT_EQ(Asked.size(), 1);
    EXPECT_EQ(Messages.Handler.Questions.last(), "A backup is currently running.\r\nDeleting a task is not possible!");
}

TEST_F(MainMenuCommandsTest, CompanionAndRestorePrograms)
{
    // Present in the program folder: started with the designed arguments.
    const QString Restore = ProgramDir + "VxRestore";
    // The program folder may already hold a built VxRestore, which is then left alone; only a
    // script written here is deleted again.
    const bool Made = !QFile::exists(Restore);
    if (Made) {
        vxtest::WriteFile(Restore, "#!/bin/sh\n");
        QFile::setPermissions(Restore, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QString Zip = Dir.filePath("zip.buj");
    vxtest::WriteFile(Zip, "[Global]\r\nDestMode=5\r\nDestination=/media/backup/%date%/x\r\nZipName=VX-%date%\r\n");
    W->SetCurrentTask(Zip);
    W->pmUtils->findChild<QAction *>("pmiRestoreFromZip")->trigger();
    // An FTP task shown on the backup page: no folder option.
    const QString Ftp = Task("ftp.buj");
    // Replaces the plain task that Task has just written; the helper is used here for its path in
    // TaskDir.
    vxtest::WriteFile(Ftp, "[Global]\r\nDestMode=1\r\nDestination=/backup\r\nFtpBackup=1\r\n"
                           "[Ftp]\r\nHost=ftp.example.org\r\n");
    W->SetTasks({{"ftp.buj", false}});
    W->SetCurrentTask(Ftp);
    W->ShowPage(TBuMainWindow::pgBackup);
    W->pmUtils->findChild<QAction *>("pmiRestoreSingleFiles")->trigger();
    // Removed before the ASSERT below, which could end the test early and leave the script in the
    // program folder.
    if (Made)
        QFile::remove(Restore);
    ASSERT_EQ(Started.size(), 2);
    // The destination is cut at the folder before the first placeholder: "/media/backup/%date%/x"
    // gives "/media/backup/".
    EXPECT_EQ(Started[0], QStringList({Restore, "/zip", "", "/path:/media/backup/"}));
    EXPECT_EQ(Started[1], QStringList{Restore});
    // Missing: the designed message and nothing started.
    Messages.Handler.Answers = {mrOk};
    TriggerWithoutCompanions(W->pmUtils, "pmiVxMon");
    ASSERT_FALSE(Messages.Handler.Questions.isEmpty());
    EXPECT_EQ(Messages.Handler.Questions.last(), "Program \"VxWatchdog\" not found!");
    // The count is still two, so the missing program led to no start.
    EXPECT_EQ(Started.size(), 2);
}

// The companions of the menu take the style of this start: "-dark" is
// passed on when the start had it, nothing else is added.
TEST_F(MainMenuCommandsTest, CompanionsTakeTheStyleOfTheStart)
{
    const QString Saved = ProgramDir;
    const QString Folder = Dir.filePath("companions") + "/";
    QDir().mkpath(Folder);
    // Action name and the program it has to start. The names do not line up: pmiSched starts
    // VxPlaner, while pmiVxPlaner starts VxStarter.
    const char *const Items[][2] = {
        {"pmiSched", "VxPlaner"}, {"pmiVxPlaner", "VxStarter"}, {"pmiMoblorix", "Moblorix"}, {"pmiVxMon", "VxWatchdog"}};
    for (const auto &Item : Items) {
        vxtest::WriteFile(Folder + Item[1], "#!/bin/sh\n");
        QFile::setPermissions(Folder + Item[1], QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    ProgramDir = Folder;
    for (const bool Dark : {false, true}) {
        // Changed while the window is open, so the style has to be read at each trigger and not
        // once when the window is built.
        Form->Opt.UseDarkMode = Dark;
        for (const auto &Item : Items) {
            SCOPED_TRACE(std::string(Item[1]) + (Dark ? " dark" : " light"));
            Started.clear();
            W->pmUtils->findChild<QAction *>(Item[0])->trigger();
            const QStringList Expected =
                Dark ? QStringList{Folder + Item[1], "-dark"} : QStringList{Folder + Item[1]};
            // The full list is compared, so exactly one start with exactly these arguments is
            // accepted.
            EXPECT_EQ(Started, QList<QStringList>{Expected});
        }
    }
    ProgramDir = Saved;
}

TEST_F(MainMenuCommandsTest, HelpLanguageAndView)
{
    // F1 follows the page shown, F2 the overview.
    W->ShowPage(TBuMainWindow::pgSchedules);
    QTest::keyClick(W.get(), Qt::Key_F1);
    // The tab is chosen before its page is shown; the help topic then carries the tab's anchor,
    // "#verify".
    W->pcTools->setCurrentIndex(TBuMainWindow::tpVerify);
    W->ShowPage(TBuMainWindow::pgTools);
    QTest::keyClick(W.get(), Qt::Key_F1);
    QTest::keyClick(W.get(), Qt::Key_F2);
    EXPECT_EQ(Topics, QStringList({"vx-auto.html", "vx-panel.html#verify", ""}));
    // A menu sends aboutToShow only when it opens, so the signal is sent by hand to bring the text
    // of the context help up to date.
    emit W->pmMain->findChild<QMenu *>("pmiHelp")->aboutToShow();
    EXPECT_EQ(W->pmiHelpContext->text(), "Verify backed-up files");
    EXPECT_FALSE(W->pmMain->findChild<QAction *>("pmiDonate")->isVisible());

    // The language in use: nothing changes.
    const QString Before = W->pmMain->findChild<QMenu *>("pmiLogs")->title();
    W->SetLanguageClick(CurrentLangCode);
    EXPECT_EQ(W->pmMain->findChild<QMenu *>("pmiLogs")->title(), Before);

    // Default position and size.
    W->move(300, 200);
    // Position and size are moved away from the defaults first, so that the commands have
    // something to change.
    W->resize(1000, 700);
    bool TaskWindowPos = false, TaskWindowSize = false;
    W->Seams.DefaultTaskWindow = [&](bool Pos, bool Size) {
        // The flags collect over all calls and never fall back. TaskWindowPos still being false
        // after pmiDefSize therefore shows that resetting the size left the position alone.
        TaskWindowPos |= Pos;
        TaskWindowSize |= Size;
    };
    Trigger("pmiDefSize");
    EXPECT_EQ(W->size(), QSize(Form->Main.DefWidth, Form->Main.DefHeight));
    EXPECT_FALSE(TaskWindowPos);
    EXPECT_TRUE(TaskWindowSize);
    Trigger("pmiDefPos");
    EXPECT_EQ(W->pos(), QPoint(50, 50));
    EXPECT_TRUE(TaskWindowPos);
}

} // namespace
