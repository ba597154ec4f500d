// The tools page of the control panel offscreen: the lists of restore,
// verify and cleanup tasks with their commands, the panels, and the desktop
// shortcuts of tasks, one of them run as the desktop would run it.
#include "app/BuMainWindow.h"

#include "controls/KqButtons.h"
#include "core/settings/IniFileUtils.h"
#include "core/sys/InitProg.h"
#include "core/text/NameBytes.h"
#include "editor/CleanupDlg.h"
#include "editor/RestoreDlg.h"
#include "editor/VerifyDlg.h"
#include "platform/DesktopLinks.h"
#include "tests/app/gui/PanelFolders.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <tuple>

#include <sys/stat.h>

namespace {

class ToolsPageTest : public ::testing::Test
{
protected:
    vxtest::TPanelFolders Folders;
    QTemporaryDir &Dir = Folders.Dir;
    vxtest::TScriptedMessagesGuard Messages;
    TBuMainForm Form;
    std::unique_ptr<TBuMainWindow> W;
    QStringList Ran;

    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Form.Opt.NoAutoMenu = true;
        W = std::make_unique<TBuMainWindow>(Form);
        for (TToolTaskPage *P : {W->pgRestore, W->pgVerify, W->pgCleanup}) {
            P->Seams.RunTask = [this](const QString &File) {
                Ran << File;
                return brOK;
            };
            P->Seams.DesktopDir = Dir.filePath("Desktop");
        }
    }

    void TearDown() override
    {
        W.reset();
    }

    QString Task(const QString &Name, const QByteArray &Keys)
    {
        vxtest::WriteFile(Dir.filePath(Name), Keys);
        return Dir.filePath(Name);
    }

    QStringList Names(const TToolTaskPage *P) const
    {
        QStringList Out;
        for (const TTaskListEntry &E : P->List())
            Out << E.Name;
        return Out;
    }
};

TEST_F(ToolsPageTest, ListCommands)
{
    for (int i = 0; i < 30; ++i)
        Task(QStringLiteral("v%1.vfj").arg(i, 2, 10, QLatin1Char('0')), "[Verify]\r\nSource=/b\r\nMode=4\r\nTimeCount=1\r\n");
    TTaskList Thirty;
    for (int i = 0; i < 30; ++i)
        Thirty.append({QStringLiteral("v%1.vfj").arg(i, 2, 10, QLatin1Char('0')), false});
    Form.Main.VerifyList = Thirty;
    W->ShowControlPanel();
    TToolTaskPage *V = W->pgVerify;
    // Ctrl+V shows the verify tab, its list cut to 25.
    QTest::keyClick(W->lbMyBackups, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(W->pcTools->currentWidget(), V);
    ASSERT_EQ(V->lbMyTasks->count(), 25);
    EXPECT_EQ(V->Current, Dir.filePath("v00.vfj"));
    EXPECT_EQ(V->laInfo->text(), "All files not older than 1 day\r\n");
    EXPECT_TRUE(V->bbStart->isEnabled());
    // The scheduler is not there yet: its button says so.
    EXPECT_FALSE(V->bbSchedule->isEnabled());
    EXPECT_FALSE(V->bbSchedule->toolTip().isEmpty());

    // Open twice lists once.
    const QString Extra = Task("extra.vfj", "[Verify]\r\nSource=/b\r\n");
    V->Seams.SelectFiles = [&](const QString &, const QString &) { return QStringList{Extra}; };
    V->OpenClick();
    V->OpenClick();
    EXPECT_EQ(Names(V).count("extra.vfj"), 1);
    EXPECT_EQ(V->Current, Extra);

    // The verify start asks; No runs nothing, Yes runs the task.
    Messages.Handler.Answers = {mrNo, mrYes};
    V->StartClick();
    EXPECT_TRUE(Ran.isEmpty());
    V->StartClick();
    EXPECT_EQ(Ran, QStringList{Extra});
    EXPECT_EQ(Messages.Handler.Questions.last(), "Start verify task \"extra.vfj\"?");

    // Removing the last entry selects the new last one.
    V->lbMyTasks->setCurrentRow(V->lbMyTasks->count() - 1);
    const QString BeforeLast = V->lbMyTasks->item(V->lbMyTasks->count() - 2)->text();
    Messages.Handler.Answers = {mrYes};
    QTest::keyClick(V->lbMyTasks, Qt::Key_Delete);
    EXPECT_EQ(V->Current, Dir.filePath(BeforeLast));
    EXPECT_EQ(V->lbMyTasks->currentItem()->text(), BeforeLast);

    // Up and down keep the entry selected; nothing at the ends.
    V->lbMyTasks->setCurrentRow(0);
    const QString First = V->lbMyTasks->item(0)->text();
    V->MoveClick(true);
    EXPECT_EQ(V->lbMyTasks->item(0)->text(), First);
    V->MoveClick(false);
    EXPECT_EQ(V->lbMyTasks->item(1)->text(), First);
    EXPECT_EQ(V->lbMyTasks->currentRow(), 1);

    // The lists go back into the settings at the close.
    W->StoreState();
    EXPECT_EQ(Form.Main.VerifyList.size(), V->lbMyTasks->count());
}

// "Save as" in a task's dialog lists the task and writes the settings file
// while the dialog is still open (a signal then loses nothing); so does every
// other change of the list.
TEST_F(ToolsPageTest, EveryChangeOfTheListsIsWrittenAtOnce)
{
    W->ShowControlPanel();
    const auto Listed = [](const char *Section) {
        TMemIniFile Ini(IniName);
        QStringList Names;
        for (int i = 0; i < Ini.ReadInteger(Section, "Count", 0); ++i)
            Names << Ini.ReadString(Section, QStringLiteral("Task%1").arg(i), QString());
        return Names;
    };
    const struct
    {
        TToolTaskPage *Page;
        TTaskDialog *Dialog;
        const char *Section, *Saved;
    } cases[] = {
        {W->pgRestore, RestoreDialog(), "MyRestore", "saved.rsj"},
        {W->pgVerify, VerifyDialog(), "MyVerify", "saved.vfj"},
        {W->pgCleanup, CleanupDialog(), "MyCleanup", "saved.cuj"},
    };
    for (const auto &c : cases) {
        c.Dialog->SaveFile = [&](const QString &, const QString &, const QString &) { return Dir.filePath(c.Saved); };
        QStringList WhileOpen;
        bool Clicked = false;
        QTimer::singleShot(0, c.Dialog, [&] {
            ASSERT_TRUE(c.Dialog->isVisible()) << c.Section;
            QAbstractButton *SaveAs = c.Dialog->SaveAsBtn;
            QTest::mouseClick(c.Dialog->windowHandle(), Qt::LeftButton, {},
                              SaveAs->mapTo(c.Dialog, SaveAs->rect().center()));
            Clicked = true;
            WhileOpen = Listed(c.Section);
            c.Dialog->reject();
        });
        c.Page->NewClick();
        ASSERT_TRUE(Clicked) << c.Section;
        EXPECT_TRUE(QFileInfo(Dir.filePath(c.Saved)).isFile()) << c.Section;
        EXPECT_EQ(WhileOpen, QStringList{c.Saved}) << c.Section;
        EXPECT_EQ(Names(c.Page), QStringList{c.Saved}) << c.Section;
    }

    // Opened, moved and removed entries are written as they change.
    const QString Other = Task("other.rsj", "[Restore]\r\nSource=/b\r\n");
    TToolTaskPage *R = W->pgRestore;
    R->Seams.SelectFiles = [&](const QString &, const QString &) { return QStringList{Other}; };
    R->lbMyTasks->setCurrentRow(0);
    R->OpenClick();
    EXPECT_EQ(Listed("MyRestore"), Names(R));
    ASSERT_EQ(Names(R).size(), 2);
    R->lbMyTasks->setCurrentRow(0);
    R->MoveClick(false);
    EXPECT_EQ(Listed("MyRestore"), Names(R));
    Messages.Handler.Answers = {mrYes};
    R->RemoveClick();
    EXPECT_EQ(Listed("MyRestore"), Names(R));
    EXPECT_EQ(Names(R).size(), 1);
}

TEST_F(ToolsPageTest, RestoreAndCleanupStartWithoutAskingAndVanishedFilesDrop)
{
    const QString R = Task("r.rsj", "[Restore]\r\nSource=/b/set.zip\r\nRestoreMode=1\r\n");
    const QString C = Task("c.cuj", "[Cleanup]\r\nDirectory=/b\r\n");
    Form.Main.RestoreList = {{"r.rsj", false}, {"gone.rsj", false}};
    Form.Main.CleanupList = {{"c.cuj", false}};
    W->ShowControlPanel();
    W->ShowToolsPage(TToolKind::Restore);
    TToolTaskPage *P = W->pgRestore;
    EXPECT_EQ(P->laKind->text(), "Restore from zip archives per directory:");
    P->StartClick();
    W->ShowToolsPage(TToolKind::Cleanup);
    W->pgCleanup->StartClick();
    EXPECT_EQ(Ran, QStringList({R, C}));
    EXPECT_TRUE(Messages.Handler.Questions.isEmpty());

    // A click on a restore entry whose file vanished reports and drops it.
    W->ShowToolsPage(TToolKind::Restore);
    P->lbMyTasks->setCurrentRow(1);
    P->ListClick();
    ASSERT_EQ(Messages.Handler.Questions.size(), 1);
    EXPECT_TRUE(Messages.Handler.Questions[0].endsWith("gone.rsj\"\r\nnot found!"));
    EXPECT_EQ(Names(P), QStringList{"r.rsj"});

    // Removing the only entry clears the panel and disables Start.
    Messages.Handler.Answers = {mrYes};
    P->lbMyTasks->setCurrentRow(0);
    P->RemoveClick();
    EXPECT_EQ(P->lbMyTasks->count(), 0);
    EXPECT_TRUE(P->Current.isEmpty());
    EXPECT_TRUE(P->edTask->text().isEmpty());
    EXPECT_FALSE(P->bbStart->isEnabled());
    EXPECT_FALSE(P->bbShortcut->isEnabled());

    // A task file of the kinds opens in its dialog and joins its list.
    P->Seams.EditTask = [](const QString &File) { return File; };
    EXPECT_EQ(W->EditToolFile(R), 1);
    EXPECT_EQ(Names(P), QStringList{"r.rsj"});
    EXPECT_EQ(W->EditToolFile(Dir.filePath("x.buj")), 4);
    // Each kind joins its list as its dialog opens, before the user saves
    // or closes anything.
    const QString V = Task("v.vfj", "[Verify]\r\nSource=/a\r\n");
    const QString Cu = Task("c2.cuj", "[Cleanup]\r\nDirectory=/a\r\n");
    for (const auto &[Page, File, Name] : {std::tuple{W->pgVerify, V, QStringLiteral("v.vfj")},
                                           std::tuple{W->pgCleanup, Cu, QStringLiteral("c2.cuj")}}) {
        QStringList Open;
        Page->Seams.EditTask = [&Open, Page = Page, this](const QString &) {
            Open = Names(Page);
            return QString();
        };
        EXPECT_EQ(W->EditToolFile(File), 4);
        EXPECT_EQ(Open.value(0), Name);
    }
}

// A restore task whose name holds a byte that is no UTF-8 (Latin-1 "\351")
// opens from the list as a plain one, and the file choice starts in the
// folder of the current task when that folder's name holds such a byte.
TEST_F(ToolsPageTest, TasksNamedByBytesOpenWhereTheyAre)
{
    W->ShowControlPanel();
    W->ShowToolsPage(TToolKind::Restore);
    TToolTaskPage *P = W->pgRestore;
    QString Start;
    P->Seams.SelectFiles = [&Start](const QString &, const QString &Dir) {
        Start = Dir;
        return QStringList();
    };
    for (const QByteArray &Leaf : {QByteArray("plain"), QByteArray("r\351")}) {
        SCOPED_TRACE(Leaf.toStdString());
        const QByteArray Path = QFile::encodeName(Dir.path()) + "/" + Leaf + ".rsj";
        std::ofstream(Path.constData()) << "[Restore]\r\nSource=/b/set.zip\r\nRestoreMode=1\r\n";
        const QString Name = BytesToName(Leaf + ".rsj");
        P->SetList({{Name, false}});
        P->lbMyTasks->setCurrentRow(0);
        P->ListClick();
        EXPECT_TRUE(Messages.Handler.Questions.isEmpty()) << Messages.Handler.Questions.value(0).toStdString();
        EXPECT_EQ(Names(P), QStringList{Name});
        EXPECT_EQ(P->Current, BytesToName(Path));

        const QByteArray Folder = QFile::encodeName(Dir.path()) + "/" + Leaf;
        ASSERT_EQ(::mkdir(Folder.constData(), S_IRWXU), 0);
        P->Current = BytesToName(Folder + "/x.rsj");
        P->OpenClick();
        EXPECT_EQ(Start, BytesToName(Folder));
    }
}

// A restore or cleanup task opened at the start leaves the panel on the
// Tools page with that task's sub-page chosen, its button too.
TEST_F(ToolsPageTest, ATaskOpenedInItsDialogShowsItsSubPage)
{
    const struct
    {
        const char *Name;
        QByteArray Keys;
        TToolTaskPage *TBuMainWindow::*Page;
        QToolButton *TBuMainWindow::*Button;
    } Cases[] = {
        {"x.rsj", "[Restore]\r\nSource=/a\r\nDestDir=/b\r\nMode=0\r\n", &TBuMainWindow::pgRestore,
         &TBuMainWindow::sbRestore},
        {"x.cuj", "[Cleanup]\r\nDirectory=/a\r\n", &TBuMainWindow::pgCleanup, &TBuMainWindow::sbCleanup},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        W = std::make_unique<TBuMainWindow>(Form);
        TToolTaskPage *P = (*W).*C.Page;
        P->Seams.EditTask = [](const QString &File) { return File; };
        W->ShowPage(TBuMainWindow::pgBackup);
        const QString File = Task(C.Name, C.Keys);
        W->EditToolFile(File);
        EXPECT_EQ(W->CurrentPage(), TBuMainWindow::pgTools);
        EXPECT_TRUE(W->sbTools->isChecked());
        EXPECT_EQ(W->pcTools->currentWidget(), P);
        EXPECT_TRUE(((*W).*C.Button)->isChecked());
        EXPECT_EQ(P->Current, File);
    }
}

// The lists by keyboard: arrows show the entry they reach, Enter edits
// it, Del asks and removes it.
TEST_F(ToolsPageTest, ListKeys)
{
    const QString A = Task("a.cuj", "[Cleanup]\r\nDirectory=/a\r\n");
    const QString B = Task("b.cuj", "[Cleanup]\r\nDirectory=/b\r\n");
    const QString C = Task("c.cuj", "[Cleanup]\r\nDirectory=/c\r\n");
    Form.Main.CleanupList = {{"a.cuj", false}, {"b.cuj", false}, {"c.cuj", false}};
    W->ShowControlPanel();
    W->ShowToolsPage(TToolKind::Cleanup);
    TToolTaskPage *P = W->pgCleanup;
    QStringList Edited;
    P->Seams.EditTask = [&](const QString &File) {
        Edited << File;
        return QString();
    };
    W->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(W.get()));
    P->lbMyTasks->setFocus();
    P->lbMyTasks->setCurrentRow(0);
    ASSERT_EQ(P->Current, A);

    QTest::keyClick(P->lbMyTasks, Qt::Key_Down);
    EXPECT_EQ(P->lbMyTasks->currentRow(), 1);
    EXPECT_EQ(P->Current, B);
    EXPECT_EQ(P->edFrom->text(), "/b");
    QTest::keyClick(P->lbMyTasks, Qt::Key_Down);
    QTest::keyClick(P->lbMyTasks, Qt::Key_Down); // stays on the last
    EXPECT_EQ(P->Current, C);
    QTest::keyClick(P->lbMyTasks, Qt::Key_Up);
    EXPECT_EQ(P->Current, B);

    QTest::keyClick(P->lbMyTasks, Qt::Key_Return);
    QTest::keyClick(P->lbMyTasks, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(Edited, QStringList({B, B}));
    EXPECT_EQ(W->CurrentPage(), TBuMainWindow::pgTools);

    Messages.Handler.Answers = {mrNo, mrYes};
    QTest::keyClick(P->lbMyTasks, Qt::Key_Delete);
    EXPECT_EQ(Names(P), QStringList({"a.cuj", "b.cuj", "c.cuj"}));
    QTest::keyClick(P->lbMyTasks, Qt::Key_Delete);
    EXPECT_EQ(Names(P), QStringList({"a.cuj", "c.cuj"}));
    EXPECT_TRUE(QFileInfo::exists(B)); // only the entry goes
}

// Alt with the sub-page's letter starts its task, only on that sub-page;
// Alt+Up/Down move the entry of the sub-page's list.
TEST_F(ToolsPageTest, AltKeysStartAndMove)
{
    const QString R = Task("r.rsj", "[Restore]\r\nSource=/b/set.zip\r\nRestoreMode=1\r\n");
    const QString C = Task("c.cuj", "[Cleanup]\r\nDirectory=/b\r\n");
    const QString D = Task("d.cuj", "[Cleanup]\r\nDirectory=/d\r\n");
    Form.Main.RestoreList = {{"r.rsj", false}};
    Form.Main.CleanupList = {{"c.cuj", false}, {"d.cuj", false}};
    W->ShowControlPanel();
    W->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(W.get()));
    W->ShowToolsPage(TToolKind::Cleanup);
    W->pgCleanup->lbMyTasks->setFocus();
    W->pgCleanup->lbMyTasks->setCurrentRow(0);
    QTest::keyClick(W->pgCleanup->lbMyTasks, Qt::Key_R, Qt::AltModifier); // not the restore page
    QTest::keyClick(W->pgCleanup->lbMyTasks, Qt::Key_V, Qt::AltModifier);
    EXPECT_TRUE(Ran.isEmpty());
    QTest::keyClick(W->pgCleanup->lbMyTasks, Qt::Key_C, Qt::AltModifier);
    EXPECT_EQ(Ran, QStringList{C});
    QTest::keyClick(W->pgCleanup->lbMyTasks, Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(Names(W->pgCleanup), QStringList({"d.cuj", "c.cuj"}));
    W->ShowToolsPage(TToolKind::Restore);
    W->pgRestore->lbMyTasks->setFocus();
    QTest::keyClick(W->pgRestore->lbMyTasks, Qt::Key_R, Qt::AltModifier);
    EXPECT_EQ(Ran, QStringList({C, R}));
    // On the backup page the letters start no tool.
    W->ShowPage(TBuMainWindow::pgBackup);
    QTest::keyClick(W->lbMyBackups, Qt::Key_R, Qt::AltModifier);
    EXPECT_EQ(Ran.size(), 2);
}

// The shortcut file passes the desktop's validator, is executable, names
// the program, the task, the option and "-hide" whatever the task's name,
// and run from its Exec line restores the task.
TEST_F(ToolsPageTest, DesktopShortcutsRunTheirTask)
{
    const QString Program = QCoreApplication::applicationDirPath() + "/Voskarex";
    ASSERT_TRUE(QFileInfo(Program).isExecutable());
    vxtest::WriteFile(Dir.filePath("backup/a.txt"), "alpha");
    const QString Name = "my \"set\" 100% done";
    const QString R = Task(Name + ".rsj", QStringLiteral("[Restore]\r\nSource=%1\r\nDestDir=%2\r\nOverwrite=0\r\nMode=0\r\n")
                                             .arg(Dir.filePath("backup"), Dir.filePath("restored"))
                                             .toUtf8());
    const QString V = Task(Name + ".vfj", "[Verify]\r\nSource=/b\r\n");
    const QString C = Task(Name + ".cuj", "[Cleanup]\r\nDirectory=/b\r\n");
    Form.Main.RestoreList = {{Name + ".rsj", false}};
    Form.Main.VerifyList = {{Name + ".vfj", false}};
    Form.Main.CleanupList = {{Name + ".cuj", false}};
    W->ShowControlPanel();
    const struct
    {
        TToolTaskPage *Page;
        QString Task, Link, Option;
    } Cases[] = {
        {W->pgRestore, R, "Vx-Rest-" + Name, "-restore"},
        {W->pgVerify, V, "Vx-Ver-" + Name, "-verify"},
        {W->pgCleanup, C, "Vx-Clean-" + Name, "-clean"},
    };
    for (const auto &Cs : Cases) {
        SCOPED_TRACE(Cs.Option.toStdString());
        W->ShowToolsPage(Cs.Page->Kind);
        Cs.Page->Seams.Program = Program;
        Messages.Handler.Answers = {mrYes};
        Cs.Page->ShortcutClick();
        const QString File = Dir.filePath("Desktop/" + Cs.Link + ".desktop");
        ASSERT_TRUE(QFileInfo(File).isFile());
        EXPECT_TRUE(QFileInfo(File).isExecutable());
        EXPECT_TRUE(Messages.Handler.Questions.last().endsWith("Create desktop shortcut for \"" + Name + "\"?"));
        QProcess Validate;
        Validate.start("desktop-file-validate", {File});
        if (Validate.waitForStarted()) {
            Validate.waitForFinished();
            EXPECT_EQ(Validate.exitCode(), 0) << Validate.readAll().toStdString();
        }
        TShellLinkData Data;
        ASSERT_EQ(GetDesktopLinks()->Read(File, Data), S_OK);
        EXPECT_EQ(Data.Target, Program);
        EXPECT_EQ(Data.WorkDir, TaskDir);
        QStringList Args;
        ASSERT_TRUE(ExecToArgs(QString::fromUtf8(vxtest::ReadFile(File)).section("Exec=", 1).section('\n', 0, 0), Args));
        EXPECT_EQ(Args, QStringList({Program, Cs.Task, Cs.Option, "-hide"}));
        // A second time asks before replacing.
        Messages.Handler.Answers = {mrNo};
        Cs.Page->ShortcutClick();
        EXPECT_TRUE(Messages.Handler.Questions.last().endsWith("Replace existing desktop shortcut \"" + Cs.Link + "\"?"));
    }

    // The restore shortcut's vector restores the task.
    QStringList Args;
    ASSERT_TRUE(ExecToArgs(QString::fromUtf8(vxtest::ReadFile(Dir.filePath("Desktop/Vx-Rest-" + Name + ".desktop")))
                               .section("Exec=", 1)
                               .section('\n', 0, 0),
                           Args));
    QProcess P;
    vxtest::PrepareHeadlessStart(P, Dir.path());
    P.setWorkingDirectory(TaskDir);
    P.start(Args.takeFirst(), Args);
    QString Output;
    EXPECT_EQ(vxtest::FinishStart(P, 120000, Output), 0) << Output.toStdString();
    EXPECT_EQ(vxtest::ReadFile(Dir.filePath("restored/a.txt")), "alpha") << Output.toStdString();
}

} // namespace
