// The control panel offscreen: its backup list and commands, the keys of the
// frame, the details of a task with a volume query that may hang, and the
// settings file at the close.
#include "app/BuMainWindow.h"
#include "app/SchedulerPage.h"

#include "controls/AccessibleNames.h"
#include "controls/Anzeige.h"

#include "controls/KqButtons.h"
#include "controls/StyleUtils.h"
#include "core/settings/BuConsts.h"
#include "core/settings/IniFileUtils.h"
#include "core/settings/VxUtils.h"
#include "core/sys/InitProg.h"
#include "core/text/Translate.h"
#include "engine/task/TaskGlobalKeys.h"
#include "platform/WinTask.h"
#include "platform/WinTaskScheduler.h"
#include "tests/platform/support/PrivateScheduler.h"
#include "tests/support/MnemonicClashes.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMap>
#include <QKeySequence>
#include <QMutex>
#include <QScopeGuard>
#include <QScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTest>
#include <QWaitCondition>

#include <atomic>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace {

bool WaitFor(const std::function<bool()> &Done)
{
    QDeadlineTimer Deadline(30000);
    while (!Done()) {
        if (Deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A volume query that blocks until released.
struct TBlockingQuery
{
    QMutex Lock;
    QWaitCondition Released;
    bool Open = false;
    std::atomic<int> Asked{0};
    std::atomic<int> Answered{0};

    TVolumeSpace Ask()
    {
        ++Asked;
        QMutexLocker L(&Lock);
        while (!Open)
            Released.wait(&Lock);
        ++Answered;
        return {true, 2000000, 8000000};
    }
    void Release()
    {
        QMutexLocker L(&Lock);
        Open = true;
        Released.wakeAll();
    }
};

class MainWindowTest : public ::testing::Test
{
protected:
    QTemporaryDir Dir;
    QString OldTaskDir, OldIniName;
    vxtest::TScriptedMessagesGuard Messages;
    TBuMainForm Form;
    std::unique_ptr<TBuMainWindow> W;
    QList<QStringList> Started; // argument vectors of the started processes
    std::shared_ptr<TBlockingQuery> Query = std::make_shared<TBlockingQuery>();

    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        OldTaskDir = TaskDir;
        OldIniName = IniName;
        TaskDir = Dir.path() + "/";
        IniName = Dir.filePath("Voskarex.ini");
        W = std::make_unique<TBuMainWindow>(Form);
        W->Seams.StartProcess = [this](const QString &Program, const QStringList &Args) {
            EXPECT_EQ(Program, Args.front());
            Started.append(Args);
        };
        W->pnSelBackup->Seams.Mounts = [] {
            return QList<TMountEntry>{{"/", "/dev/sda1", "ext4", "", ""}, {"/net", "srv:/x", "nfs4", "", ""}};
        };
        W->pnSelBackup->Seams.QueryVolume = [Q = Query](const QString &) { return Q->Ask(); };
    }

    void TearDown() override
    {
        W.reset();
        // The workers end once released; their answers go nowhere.
        Query->Release();
        EXPECT_TRUE(WaitFor([this] { return Query->Answered == Query->Asked; }));
        QCoreApplication::processEvents();
        TaskDir = OldTaskDir;
        IniName = OldIniName;
    }

    QString Task(const QString &Name, const QByteArray &Global = "Destination=/tmp\r\nDestMode=1\r\n")
    {
        const QString Path = Dir.filePath(Name);
        vxtest::WriteFile(Path, "[Global]\r\n" + Global + "DirCount=1\r\n[Dir000]\r\nEnabled=1\r\nSource=/data\r\n");
        return Path;
    }

    void Show(const QStringList &Lines)
    {
        TTaskList List;
        for (const QString &L : Lines)
            List.append(L.startsWith('[') ? TTaskListEntry{L.mid(1, L.size() - 2), true} : TTaskListEntry{L, false});
        Form.Main.BackupList = List;
        W->ShowControlPanel();
    }

    // The panel with one task, in English and then in German: Check runs
    // for each language.
    void InEachLanguage(const std::function<void(const char *Lang)> &Check)
    {
        InitTranslation(ProgramDir + "locale", {});
        const auto Reset = qScopeGuard([] { SetTranslationLanguage(""); });
        Task("photos weekly.buj");
        Show({"photos weekly.buj"});
        W->SetCurrentTask(Dir.filePath("photos weekly.buj"));
        for (const char *Lang : {"en", "de"}) {
            SetTranslationLanguage(Lang);
            W->retranslate();
            Check(Lang);
        }
    }

    QStringList ListNames() const
    {
        QStringList Out;
        for (const TTaskListEntry &E : W->Tasks())
            Out.append(E.Comment ? "[" + E.Name + "]" : E.Name);
        return Out;
    }
};

TEST_F(MainWindowTest, ThreeTasksInSequenceStartOneProcess)
{
    const QString A = Task("a b.buj"), B = Task("b.buj"), C = Task("c.buj");
    Show({"a b.buj", "[between]", "b.buj", "c.buj", "gone.buj"});
    W->SelectRows({0, 1, 2, 3, 4}, 0);
    // "In sequence" with "Close automatically" ticked.
    Messages.Handler.Answers = {0 | SelectOptionTicked};
    W->bbBuStartClick();
    ASSERT_EQ(Started.size(), 1);
    const QString Program = ProgramDir + ProgramName;
    EXPECT_EQ(Started[0], QStringList({Program, "-force", "-noaction", "-prompt:delay", "-ini:" + IniName, "-hide", A,
                                        B, C}));
    EXPECT_TRUE(Messages.Handler.Questions.last().startsWith("4 backup tasks selected")) << Messages.Handler.Questions.last().toStdString();

    // Unticked: the status window waits; cancelled: nothing starts.
    Messages.Handler.Answers = {0, SelectCancelled};
    W->SelectRows({2, 3}, 2);
    W->bbBuStartClick();
    W->SelectRows({2, 3}, 2);
    W->bbBuStartClick();
    ASSERT_EQ(Started.size(), 2);
    EXPECT_EQ(Started[1].at(3), "-prompt:wait");
    // No existing file: nothing starts.
    W->SelectRows({4, 1}, 4);
    Messages.Handler.Answers = {0};
    W->bbBuStartClick();
    EXPECT_EQ(Started.size(), 2);
}

TEST_F(MainWindowTest, TasksInParallelRunAsChildren)
{
    const QString A = Task("a.buj"), B = Task("b.buj");
    QList<QStringList> Children;
    QMutex Lock;
    Form.Seams.ChildStarter.Start = [&](const QString &, const QStringList &Args) -> TProcessHandle {
        QMutexLocker L(&Lock);
        Children.append(Args);
        return TProcessHandle(Children.size());
    };
    Form.Seams.ChildStarter.Wait = [](TProcessHandle, int) { return 0; };
    Show({"a.buj", "b.buj", "missing.buj"});
    W->SelectRows({0, 1, 2}, 0);
    Messages.Handler.Answers = {1};
    W->bbBuStartClick();
    ASSERT_TRUE(W->RunTasks());
    ASSERT_TRUE(WaitFor([&] { return W->RunTasks()->isFinished(); }));
    QMutexLocker L(&Lock);
    ASSERT_EQ(Children.size(), 2);
    EXPECT_EQ(Children[0].last(), A);
    EXPECT_EQ(Children[1].last(), B);
    EXPECT_TRUE(Children[0].contains("-prompt:wait"));
    EXPECT_TRUE(Children[0].contains("-ini:" + IniName));
    EXPECT_TRUE(Started.isEmpty());
}

TEST_F(MainWindowTest, TasksStartedInParallelDuringARunJoinIt)
{
    const QString A = Task("a.buj"), B = Task("b.buj"), C = Task("c.buj");
    QList<QStringList> Children;
    QMutex Lock;
    std::atomic<bool> Hold{true};
    Form.Seams.ChildStarter.Start = [&](const QString &, const QStringList &Args) -> TProcessHandle {
        QMutexLocker L(&Lock);
        Children.append(Args);
        return TProcessHandle(Children.size());
    };
    Form.Seams.ChildStarter.Wait = [&](TProcessHandle, int) { return Hold ? int(WAIT_TIMEOUT) : 0; };
    const auto Count = [&] {
        QMutexLocker L(&Lock);
        return Children.size();
    };
    Show({"a.buj", "b.buj", "c.buj"});
    W->SelectRows({0, 1}, 0);
    Messages.Handler.Answers = {1};
    W->bbBuStartClick();
    ASSERT_TRUE(WaitFor([&] { return Count() == 2; }));
    TRunTasks *First = W->RunTasks();
    // B again and C: B runs already, C joins the run.
    W->SelectRows({1, 2}, 1);
    Messages.Handler.Answers = {1};
    W->bbBuStartClick();
    EXPECT_EQ(W->RunTasks(), First);
    ASSERT_TRUE(WaitFor([&] { return Count() == 3; }));
    EXPECT_EQ(Children[2].last(), C);
    Hold = false;
    ASSERT_TRUE(WaitFor([&] { return W->RunTasks()->isFinished(); }));
    EXPECT_TRUE(W->RunTasks()->Closed());
    // After the run a new one starts.
    W->SelectRows({0, 2}, 0);
    Messages.Handler.Answers = {1};
    W->bbBuStartClick();
    ASSERT_TRUE(WaitFor([&] { return Count() == 5; }));
    EXPECT_NE(W->RunTasks(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return W->RunTasks()->isFinished(); }));
    Q_UNUSED(A);
    Q_UNUSED(B);
}

TEST_F(MainWindowTest, TheBackupPageWithoutTasksOpensOrMakesOne)
{
    int Opened = 0, Made = 0;
    W->Seams.SelectTaskFiles = [&](const QString &, const QString &, const QString &) {
        ++Opened;
        return QStringList();
    };
    W->Seams.NewBackupTask = [&](const QString &, bool, const TFtpParams &) {
        ++Made;
        return QString();
    };
    Show({"[only a comment]"});
    W->sbBackupClick();
    EXPECT_EQ(Made, 1);
    Task("x.buj");
    W->sbBackupClick();
    EXPECT_EQ(Opened, 1);
    // With a task listed, the page just shows it.
    W->SetTasks({{"x.buj", false}});
    W->sbBackupClick();
    EXPECT_EQ(Opened + Made, 2);
    EXPECT_EQ(W->CurrentTask(), Dir.filePath("x.buj"));
}

TEST_F(MainWindowTest, OrderingSortingRemovingAndComments)
{
    for (const char *N : {"a.buj", "b.buj", "c.buj", "d.buj"})
        Task(N);
    Show({"b.buj", "a.buj", "[comment]", "d.buj", "c.buj"});

    // The two lowest moved down stay, and stay selected.
    W->SelectRows({3, 4}, 3);
    W->bbBuDownClick();
    EXPECT_EQ(ListNames(), QStringList({"b.buj", "a.buj", "[comment]", "d.buj", "c.buj"}));
    EXPECT_EQ(W->SelectedRows(), QList<int>({3, 4}));
    // One up with Alt+Up.
    QTest::keyClick(W->lbMyBackups, Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(ListNames(), QStringList({"b.buj", "a.buj", "d.buj", "c.buj", "[comment]"}));
    EXPECT_EQ(W->SelectedRows(), QList<int>({2, 3}));

    W->SetTasks({{"b.buj", false}, {"a.buj", false}, {"comment", true}, {"d.buj", false}, {"c.buj", false}});
    W->SelectRows({0}, 0);
    Messages.Handler.Answers = {mrNo, mrYes};
    W->bbBuSortClick();
    EXPECT_EQ(ListNames(), QStringList({"b.buj", "a.buj", "[comment]", "d.buj", "c.buj"}));
    W->bbBuSortClick();
    EXPECT_EQ(ListNames(), QStringList({"a.buj", "b.buj", "[comment]", "c.buj", "d.buj"}));
    // Written at once, as every change of the list.
    const TMemIniFile Ini(IniName);
    EXPECT_EQ(Ini.ReadString("MyBackup", "Task2", QString()), "&comment");
    EXPECT_EQ(Ini.ReadString("MyBackup", "Task4", QString()), "d.buj");
    EXPECT_EQ(W->SelectedRows(), QList<int>({1})); // "b.buj" is selected again

    // Removing the last selects the new last; the file stays.
    W->SelectRows({4}, 4);
    Messages.Handler.Answers = {mrYes};
    W->bbBuRemoveClick();
    EXPECT_EQ(ListNames(), QStringList({"a.buj", "b.buj", "[comment]", "c.buj"}));
    EXPECT_EQ(W->SelectedRows(), QList<int>({3}));
    EXPECT_EQ(W->CurrentTask(), Dir.filePath("c.buj"));
    EXPECT_TRUE(QFileInfo::exists(Dir.filePath("d.buj")));

    // A comment without a selection goes to the end, with "&" and controls
    // kept as text.
    W->SelectRows({}, -1);
    Messages.Handler.Lines = {"==> & more\tend"};
    W->bbCommentClick();
    EXPECT_EQ(ListNames().last(), "[==> & more\tend]");
    // With a selection, before it.
    W->SelectRows({1}, 1);
    Messages.Handler.Lines = {"top"};
    W->bbCommentClick();
    EXPECT_EQ(ListNames().at(1), "[top]");

    // "Remove all": Yes without the box does nothing; with it, all goes.
    const int Count = W->lbMyBackups->count();
    Messages.Handler.Answers = {0, 0 | SelectOptionTicked};
    W->bbBuRemAllClick();
    EXPECT_EQ(W->lbMyBackups->count(), Count);
    W->bbBuRemAllClick();
    EXPECT_EQ(W->lbMyBackups->count(), 0);
    EXPECT_TRUE(W->CurrentTask().isEmpty());
    EXPECT_FALSE(W->bbBuStart->isEnabled());
}

// A comment line shows its colours, swapped when it is selected; a selected
// task line shows the selection colour.
TEST_F(MainWindowTest, ColoursOfCommentLines)
{
    TVxViewSettings &View = ProgSettings.ViewSettings;
    const auto Restore = qScopeGuard([&View, Saved = View] { View = Saved; });
    View.ComBgCol = TColor(0x80FFFF);
    View.ComFgCol = TColor(0x0000FF);
    Task("a.buj");
    Show({"[comment]", "a.buj"});
    W->show();
    const QColor Bg = ColorToQColor(ProgSettings.ViewSettings.ComBgCol);
    const QColor Fg = ColorToQColor(ProgSettings.ViewSettings.ComFgCol);
    ASSERT_NE(Bg, Fg);
    const auto Pixel = [this](int Row) {
        const QRect R = W->lbMyBackups->visualItemRect(W->lbMyBackups->item(Row));
        return W->lbMyBackups->viewport()->grab().toImage().pixelColor(R.right() - 3, R.center().y());
    };
    W->SelectRows({1}, 1);
    EXPECT_EQ(Pixel(0), Bg);
    const QColor Selected = Pixel(1);
    W->SelectRows({0}, 0);
    EXPECT_EQ(Pixel(0), Fg);
    EXPECT_NE(Pixel(1), Selected);
    EXPECT_NE(Selected, Fg);
}

TEST_F(MainWindowTest, OpeningEditingAndNewTasks)
{
    const QString A = Task("a.buj"), B = Task("b.buj"), C = Task("c.buj");
    Show({"a.buj"});
    EXPECT_EQ(W->CurrentTask(), A);
    // Several chosen: each to the top, the last handled becomes current.
    W->Seams.SelectTaskFiles = [&](const QString &, const QString &Folder, const QString &Name) {
        EXPECT_EQ(Folder + "/", TaskDir);
        EXPECT_TRUE(Name.isEmpty());
        return QStringList{B, C};
    };
    W->bbBuOpenClick();
    EXPECT_EQ(ListNames(), QStringList({"b.buj", "c.buj", "a.buj"}));
    // Written at once, as every change of the list.
    const auto Stored = [] {
        const TMemIniFile Ini(IniName);
        QStringList Names;
        for (int i = 0; i < Ini.ReadInteger("MyBackup", "Count", 0); ++i)
            Names << Ini.ReadString("MyBackup", QStringLiteral("Task%1").arg(i), QString());
        return Names;
    };
    EXPECT_EQ(Stored(), QStringList({"b.buj", "c.buj", "a.buj"}));
    EXPECT_EQ(W->CurrentTask(), B);
    EXPECT_EQ(W->pnSelBackup->laBackupName->text(), "b");

    // The task window returns a saved name: it becomes current, on top.
    QList<int> Pages;
    W->Seams.EditBackupTask = [&](const QString &File, int Page) {
        EXPECT_EQ(File, B);
        Pages.append(Page);
        return C;
    };
    W->bbBuEditClick();
    EXPECT_EQ(ListNames().first(), "c.buj");
    EXPECT_EQ(W->CurrentTask(), C);
    EXPECT_EQ(Pages, QList<int>({0}));

    // A new task starts from the shown destination.
    W->Seams.NewBackupTask = [&](const QString &Folder, bool Ftp, const TFtpParams &) {
        EXPECT_EQ(Folder, "/tmp");
        EXPECT_FALSE(Ftp);
        return Task("new.buj");
    };
    W->bbBuNewClick();
    EXPECT_EQ(ListNames().first(), "new.buj");
    EXPECT_EQ(W->CurrentTask(), Dir.filePath("new.buj"));

    // A start of a missing single task reports it.
    QFile::remove(Dir.filePath("new.buj"));
    W->SelectRows({0}, 0);
    W->bbBuStartClick();
    ASSERT_FALSE(Messages.Handler.Questions.isEmpty());
    EXPECT_TRUE(Messages.Handler.Questions.last().endsWith("new.buj\"\r\nnot found!"))
        << Messages.Handler.Questions.last().toStdString();
}

TEST_F(MainWindowTest, KeysOfTheFrame)
{
    Show({});
    const struct
    {
        int Key;
        Qt::KeyboardModifiers Mods;
        TBuMainWindow::TPage Page;
        int Schedule;
    } Cases[] = {
        {Qt::Key_0, Qt::ControlModifier, TBuMainWindow::pgSchedules, 10},
        {Qt::Key_3, Qt::ControlModifier | Qt::KeypadModifier, TBuMainWindow::pgSchedules, 3},
        {Qt::Key_6, Qt::AltModifier | Qt::KeypadModifier, TBuMainWindow::pgSchedules, 16},
        {Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier, TBuMainWindow::pgSchedules, 11},
        {Qt::Key_B, Qt::ControlModifier, TBuMainWindow::pgBackup, 0},
        {Qt::Key_V, Qt::ControlModifier, TBuMainWindow::pgTools, 0},
        {Qt::Key_P, Qt::ControlModifier, TBuMainWindow::pgScheduler, 0},
    };
    // The schedules page shows the schedule of the key; the other pages none.
    for (const auto &C : Cases) {
        QTest::keyClick(W->lbMyBackups, Qt::Key(C.Key), C.Mods);
        EXPECT_EQ(W->CurrentPage(), C.Page) << C.Key;
        EXPECT_EQ(W->AutoTaskNr + 1, C.Schedule) << C.Key;
        if (C.Schedule > 0) {
            EXPECT_TRUE(W->AutoTaskBtn[C.Schedule - 1]->isChecked()) << C.Key;
        }
    }
    EXPECT_EQ(W->pcTools->currentIndex(), TBuMainWindow::tpVerify);
    // Alt + numeric pad 7 is no schedule key.
    QTest::keyClick(W->lbMyBackups, Qt::Key_7, Qt::AltModifier | Qt::KeypadModifier);
    EXPECT_EQ(W->CurrentPage(), TBuMainWindow::pgScheduler);
    EXPECT_EQ(W->AutoTaskNr, -1);
    EXPECT_EQ(W->StatusPanels[2]->text(), "Printer: No printer available");
    EXPECT_TRUE(W->StatusPanels[1]->text().startsWith("User name: "));
    EXPECT_TRUE(W->windowTitle().endsWith(" - Control Panel"));
}

// At the window's default size no button of any page is narrower than its
// text needs, in English and in German.
// Buttons that show an icon only are named for screen readers by their tool
// tips (a screen reader would say no more than "button").
TEST_F(MainWindowTest, IconOnlyButtonsAreNamedByTheirToolTips)
{
    InstallAccessibleButtonNames();
    W->ShowControlPanel();
    int named = 0;
    for (QAbstractButton *b : W->findChildren<QAbstractButton *>()) {
        if (!b->isVisible() || !b->text().isEmpty() || b->toolTip().isEmpty())
            continue;
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(b);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(QAccessible::Name).toStdString(), b->toolTip().simplified().toStdString())
            << b->objectName().toStdString();
        ++named;
    }
    EXPECT_GE(named, 6);
}

TEST_F(MainWindowTest, ButtonTextsAreWholeAtTheDefaultSize)
{
    InEachLanguage([this](const char *Lang) {
        W->resize(Form.Main.DefWidth, Form.Main.DefHeight);
        for (int Page = TBuMainWindow::pgBackup; Page < TBuMainWindow::PageCount; ++Page) {
            W->ShowPage(TBuMainWindow::TPage(Page));
            QApplication::sendPostedEvents();
            W->layout()->activate();
            for (const QAbstractButton *B : W->findChildren<QAbstractButton *>()) {
                if (B->isVisible() && !B->text().isEmpty()) {
                    EXPECT_GE(B->width(), B->sizeHint().width())
                        << Lang << " page " << Page << ": " << B->objectName().toStdString() << " \""
                        << B->text().toStdString() << "\"";
                }
            }
        }
    });
}

// Each page's letters (Alt + letter) are unique among the controls shown,
// in English and in German; the buttons of the backup page and the page
// buttons have one.
TEST_F(MainWindowTest, EachPageHasItsOwnLetters)
{
    InEachLanguage([this](const char *Lang) {
        for (int Page = TBuMainWindow::pgBackup; Page < TBuMainWindow::PageCount; ++Page) {
            SCOPED_TRACE(std::string(Lang) + " page " + std::to_string(Page));
            W->ShowPage(TBuMainWindow::TPage(Page));
            QApplication::sendPostedEvents();
            const QStringList Clashes = vxtest::MnemonicClashes(*W, false);
            EXPECT_TRUE(Clashes.isEmpty()) << Clashes.join("; ").toStdString();
            if (Page != TBuMainWindow::pgBackup)
                continue;
            const QAbstractButton *const Lettered[] = {W->sbBackup, W->sbSchedules, W->sbTools, W->sbScheduler,
                                                       W->bbBuNew,   W->bbBuOpen,    W->bbBuEdit, W->bbBuStart,
                                                       W->sbMenu,    W->sbUtils};
            for (const QAbstractButton *B : Lettered)
                EXPECT_FALSE(QKeySequence::mnemonic(B->text()).isEmpty()) << B->objectName().toStdString();
        }
    });
}

TEST_F(MainWindowTest, OnTwoMonitorsTheWindowIsScaledAndPointsOutAFarProgressWindow)
{
    if (vxtest::RanOnTwoScreens())
        return;
    const QList<QScreen *> Screens = QGuiApplication::screens();
    ASSERT_EQ(Screens.size(), 2);
    Show({});
    W->move(100, 100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return W->screen() == Screens[0]; }, 30000));
    QApplication::sendPostedEvents();
    const QSize Before = W->size();
    const int BarHeight = W->statusBar()->height();
    // On the monitor of 144 dpi the toolkit draws every window half as large
    // again: the window keeps its size in its own units and nothing is
    // scaled twice.
    W->move(1700, 100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return W->screen() == Screens[1]; }, 30000));
    EXPECT_DOUBLE_EQ(W->devicePixelRatio(), 1.5);
    EXPECT_EQ(W->size(), Before);
    EXPECT_EQ(W->statusBar()->height(), BarHeight);
    W->move(100, 100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return W->screen() == Screens[0]; }, 30000));
    EXPECT_DOUBLE_EQ(W->devicePixelRatio(), 1.0);

    // A progress window on the other monitor is pointed out once the panel
    // is active with the mouse on it; on the same monitor it is not.
    TZeigFortschritt Progress;
    W->Seams.ProgressWindow = [&] { return &Progress; };
    Progress.show();
    Progress.move(1700, 100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Progress.screen() == Screens[1]; }, 30000));
    QCursor::setPos(W->geometry().center());
    Messages.Handler.Questions.clear();
    W->FormActivate();
    EXPECT_EQ(Messages.Handler.Questions,
              QStringList{QCoreApplication::applicationName() + "\r\n" + Progress.TaskDescription()
                          + "\r\nis currently running!"});
    Progress.move(300, 100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Progress.screen() == Screens[0]; }, 30000));
    W->FormActivate();
    EXPECT_EQ(Messages.Handler.Questions.size(), 1);
    // The mouse elsewhere: nothing either.
    Progress.move(1700, 100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Progress.screen() == Screens[1]; }, 30000));
    QCursor::setPos(W->geometry().bottomRight() + QPoint(50, 50));
    W->FormActivate();
    EXPECT_EQ(Messages.Handler.Questions.size(), 1);
}

TEST_F(MainWindowTest, ClosingWritesTheSettingsFileKeepingForeignSections)
{
    Task("a.buj");
    vxtest::WriteFile(IniName, "[Config]\r\nCustom=kept\r\n[Later]\r\nKey=1\r\n");
    Show({"a.buj", "[&note]"});
    bool Closed = false;
    W->Closed = [&] { Closed = true; };
    W->close();
    EXPECT_TRUE(Closed);
    const TUnicodeIniFile Ini = TUnicodeIniFile::CreateForRead(IniName);
    EXPECT_EQ(Ini.ReadString("Later", "Key", ""), "1");
    EXPECT_EQ(Ini.ReadString("Config", "Custom", ""), "kept");
    EXPECT_EQ(Ini.ReadString("MyBackup", "Task0", ""), "a.buj");
    EXPECT_EQ(Ini.ReadString("MyBackup", "Task1", ""), "&&note");
    EXPECT_EQ(Ini.ReadString("Backup", "LastFile", ""), Dir.filePath("a.buj"));
}

TEST_F(MainWindowTest, DetailsOfATask)
{
    TBackupTaskPanel *P = W->pnSelBackup;
    Task("zip.buj", "Destination=/tmp/arch\r\nDestMode=5\r\n");
    EXPECT_TRUE(P->ShowTaskDetails("zip"));
    EXPECT_EQ(P->edBuDest->text(), "/tmp/arch/" + GetDefaultZipName() + ".zip");
    EXPECT_EQ(P->edBuDest->property("tag").toInt(), 1);
    EXPECT_EQ(P->DestStatus, dsLocal);

    Task("ftp.buj", "FtpBackup=1\r\nDestMode=2\r\n[Ftp]\r\nHost=ftp.example.org\r\nDirectory=/up\r\n[Global]\r\n");
    EXPECT_TRUE(P->ShowTaskDetails("ftp.buj"));
    EXPECT_TRUE(P->edBuDest->text().contains("ftp.example.org")) << P->edBuDest->text().toStdString();
    EXPECT_EQ(P->edBuDest->property("tag").toInt(), 2);
    EXPECT_EQ(P->DestStatus, dsServer);
    EXPECT_EQ(P->HintText, "Backup destination on FTP server");
    EXPECT_FALSE(P->VolumeQueryPending());
    EXPECT_EQ(Query->Asked, 0);

    // Schedules 3 and 7 of the task.
    const QString S = Task("sched.buj");
    Form.Main.AutoTasks.assign(AutoTaskCount, TAutoTask(QString()));
    for (int N : {3, 7}) {
        Form.Main.AutoTasks[size_t(N - 1)].TaskPath = S;
        Form.Main.AutoTasks[size_t(N - 1)].TaskName = "sched";
        Form.Main.AutoTasks[size_t(N - 1)].BuProcess = asLogon;
    }
    EXPECT_TRUE(P->ShowTaskDetails("sched"));
    ASSERT_EQ(P->lbTimeSched->count(), 2);
    EXPECT_TRUE(P->lbTimeSched->item(0)->text().startsWith("1: "));
    EXPECT_TRUE(P->lbTimeSched->item(0)->text().endsWith("(3)"));
    EXPECT_TRUE(P->lbTimeSched->item(1)->text().startsWith("2: "));
    EXPECT_TRUE(P->lbTimeSched->item(1)->text().endsWith("(7)"));
    EXPECT_TRUE(P->lbTimeSched->isEnabled());

    // A description with double quotes, CR/LF and commas survives the file.
    const QString Note = "\"quoted\" words,second line";
    {
        TUnicodeIniFile Ini = TUnicodeIniFile::CreateForWrite(S, false);
        WriteTaskNote(Ini, Note);
        Ini.UpdateFile();
    }
    EXPECT_TRUE(vxtest::ReadFile(S).contains("#quoted#") || !vxtest::ReadFile(S).contains("\"quoted\""));
    EXPECT_TRUE(P->ShowTaskDetails("sched"));
    EXPECT_EQ(P->TaskNote, Note);
    EXPECT_EQ(ReadTaskNote(TUnicodeIniFile::CreateForRead(S)), Note);

    // A missing file: nothing shown, no current task.
    EXPECT_FALSE(P->ShowTaskDetails("none"));
    EXPECT_TRUE(P->CurrentTask.isEmpty());
    EXPECT_TRUE(P->edBuDest->text().isEmpty());
    EXPECT_EQ(P->CurrentLogMode, -1);
    EXPECT_FALSE(P->lbTimeSched->isEnabled());
}

TEST_F(MainWindowTest, AHungVolumeQueryNeverHoldsThePanel)
{
    TBackupTaskPanel *P = W->pnSelBackup;
    Task("net.buj", "Destination=/net/backup\r\nDestMode=1\r\n");
    Task("local.buj", "Destination=/tmp/b\r\nDestMode=1\r\n");
    EXPECT_TRUE(P->ShowTaskDetails("net"));
    EXPECT_EQ(P->DestStatus, dsServer);
    EXPECT_EQ(P->HintText, "Backup destination on server");
    EXPECT_TRUE(P->VolumeQueryPending());
    ASSERT_TRUE(WaitFor([&] { return Query->Asked == 1; }));
    // The query hangs; the next task shows at once and the old answer is
    // dropped when it comes.
    EXPECT_TRUE(P->ShowTaskDetails("local"));
    EXPECT_FALSE(P->VolumeQueryPending());
    const QString Local = P->HintText;
    EXPECT_TRUE(Local.startsWith("Backup destination on local drive")) << Local.toStdString();
    Query->Release();
    ASSERT_TRUE(WaitFor([&] { return Query->Answered == 1; }));
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(P->HintText, Local);

    // An answer for the task shown lands in the line.
    EXPECT_TRUE(P->ShowTaskDetails("net"));
    ASSERT_TRUE(WaitFor([&] { return !P->VolumeQueryPending(); }));
    EXPECT_TRUE(P->HintText.startsWith("Backup destination on server (")) << P->HintText.toStdString();
    EXPECT_TRUE(P->HintText.contains(" free of ")) << P->HintText.toStdString();
}

// The scheduler is asked for when the window first shows: its page and the
// tools page's scheduler buttons follow the connection; a failed one is
// the reason shown; the page's commands reach the wizard.
TEST_F(MainWindowTest, SchedulerPageFollowsTheConnection)
{
    QToolButton *Page = W->findChild<QToolButton *>("sbScheduler");
    ASSERT_NE(Page, nullptr);
    EXPECT_FALSE(Page->isEnabled());

    vxtest::TPrivateScheduler Private;
    std::unique_ptr<TWinTaskScheduler> Scheduler;
    ASSERT_EQ(CreateTaskScheduler(Scheduler), 0u);
    TWinTask Def;
    TWinTaskAction *Action = Def.NewAction(taExec);
    Action->SetPath("/opt/vx/" + ProgramName);
    Action->SetArguments(Task("Daily.buj") + " -force");
    Def.SetLogonType(ltToken);
    TWinTaskTrigger *Trigger = Def.NewTrigger(ttDaily);
    Trigger->SetStartTime(Now());
    Trigger->SetDaysInterval(1);
    ASSERT_EQ(Scheduler->TaskFolder()->RegisterTask("Backup-Daily", &Def, "", ""), 0)
        << Scheduler->TaskFolder()->ErrorMessage().toStdString();

    int Asked = 0;
    W->Seams.ConnectScheduler = [&](QString &) {
        ++Asked;
        return Scheduler.get();
    };
    QStringList Edits;
    W->Seams.EditScheduledTask = [&](int AIndex, int ATrgIndex, const QString &ATask, int &, int &, bool) {
        Edits << QStringLiteral("%1 %2 %3").arg(AIndex).arg(ATrgIndex).arg(ATask);
        return mrOk;
    };
    Show({});
    W->ShowControlPanel();
    EXPECT_EQ(Asked, 1);
    EXPECT_TRUE(Page->isEnabled());
    Page->click();
    QTreeWidget *List = W->findChild<QTreeWidget *>("lvTasks");
    ASSERT_NE(List, nullptr);
    ASSERT_EQ(List->topLevelItemCount(), 1);
    EXPECT_EQ(List->topLevelItem(0)->text(0), "Backup-Daily");
    W->findChild<TKqButton *>("btnEditSched")->click();
    EXPECT_EQ(Edits, QStringList{"1 0 "});

    // Another program's change shows after F5.
    ASSERT_GE(Scheduler->TaskFolder()->RegisterTask("Backup-Other", &Def, "", ""), 0);
    EXPECT_EQ(List->topLevelItemCount(), 1);
    QTest::keyClick(W.get(), Qt::Key_F5);
    EXPECT_EQ(List->topLevelItemCount(), 2);
}

// The backup list reaches the scheduler: the details show which task a
// scheduled task starts and lead to it; "Task Scheduler" makes one for the
// selected tasks (quoted where a name holds a blank or a comma, comment
// lines skipped) and then shows the page; a cancelled wizard stays on the
// list. "Shortcut" makes one for the current task or for the selection.
TEST_F(MainWindowTest, BackupListReachesTheSchedulerAndTheDesktop)
{
    vxtest::TPrivateScheduler Private;
    std::unique_ptr<TWinTaskScheduler> Scheduler;
    ASSERT_EQ(CreateTaskScheduler(Scheduler), 0u);
    const QString Daily = Task("Daily.buj");
    const QString Odd = Task("a,b c.buj");
    Task("Weekly.buj");
    TWinTask Def;
    Def.NewAction(taExec)->SetPath("/opt/vx/" + ProgramName);
    // Written relative to the task folder: the same file.
    Def.GetAction(0)->SetArguments("Daily.buj -force");
    Def.SetLogonType(ltToken);
    TWinTaskTrigger *Trigger = Def.NewTrigger(ttDaily);
    Trigger->SetStartTime(Now());
    Trigger->SetDaysInterval(1);
    ASSERT_GE(Scheduler->TaskFolder()->RegisterTask("Other", &Def, "", ""), 0);
    ASSERT_GE(Scheduler->TaskFolder()->RegisterTask("Backup-Daily", &Def, "", ""), 0);
    const int DailyIndex = Scheduler->TaskFolder()->IndexOfTask("Backup-Daily");
    W->Seams.ConnectScheduler = [&](QString &) { return Scheduler.get(); };
    QStringList Wizard;
    TModalResult Answer = mrCancel;
    W->Seams.EditScheduledTask = [&](int AIndex, int, const QString &ATask, int &ATaskNr, int &, bool) {
        Wizard << QString::number(AIndex) + " " + ATask;
        ATaskNr = DailyIndex;
        return Answer;
    };
    QStringList Shortcuts;
    W->Seams.CreateShortcut = [&](const QString &File) {
        Shortcuts << File;
        return true;
    };
    W->Seams.CreateMultiShortcut = [&](const QString &Name, const QStringList &Files) {
        Shortcuts << Name + ": " + Files.join('|');
        return true;
    };
    Show({"Weekly", "[comment]", "a,b c", "Daily"});
    TBackupTaskPanel *P = W->pnSelBackup;
    ASSERT_EQ(W->CurrentPage(), TBuMainWindow::pgBackup);

    // Which task the scheduler starts.
    W->SelectRows({3}, 3);
    W->lbMyBackupsClick();
    EXPECT_TRUE(P->imgSched->isVisibleTo(P));
    EXPECT_EQ(P->SchedIndex, DailyIndex);
    W->SelectRows({0}, 0);
    W->lbMyBackupsClick();
    EXPECT_FALSE(P->imgSched->isVisibleTo(P));
    W->SelectRows({3}, 3);
    W->lbMyBackupsClick();
    QTest::mouseClick(P->imgSched, Qt::LeftButton);
    EXPECT_EQ(W->CurrentPage(), TBuMainWindow::pgScheduler);
    EXPECT_EQ(W->findChild<TSchedulerPage *>()->SelectedTaskIndex(), DailyIndex);
    W->ShowPage(TBuMainWindow::pgBackup);

    // One selected line: the current task; several: all but the comment.
    W->SelectRows({3}, 3);
    W->lbMyBackupsClick();
    ASSERT_TRUE(W->bbBuScheduler->isEnabled());
    W->bbBuScheduler->click();
    EXPECT_EQ(W->CurrentPage(), TBuMainWindow::pgBackup) << "cancelled: the list stays";
    W->SelectRows({0, 1, 2, 3}, 3);
    Answer = mrOk;
    W->bbBuScheduler->click();
    EXPECT_EQ(Wizard, QStringList({"-1 " + Daily, "-1 " + Dir.filePath("Weekly.buj") + ",\"" + Odd + "\"," + Daily}));
    EXPECT_EQ(W->CurrentPage(), TBuMainWindow::pgScheduler);
    W->ShowPage(TBuMainWindow::pgBackup);

    W->SelectRows({2}, 2);
    W->lbMyBackupsClick();
    W->bbBuShortcut->click();
    W->SelectRows({0, 1, 2, 3}, 2);
    W->bbBuShortcut->click();
    EXPECT_EQ(Shortcuts, QStringList({Odd, "Vx-Bu-a,b c: " + Dir.filePath("Weekly.buj") + "|" + Odd + "|" + Daily}));
}

TEST_F(MainWindowTest, AFailedSchedulerConnectionIsTheReason)
{
    W->Seams.ConnectScheduler = [](QString &Error) -> TWinTaskScheduler * {
        Error = "no user manager";
        return nullptr;
    };
    Show({});
    QToolButton *Page = W->findChild<QToolButton *>("sbScheduler");
    ASSERT_NE(Page, nullptr);
    EXPECT_FALSE(Page->isEnabled());
    EXPECT_EQ(Page->toolTip(), "no user manager");
    QAction *Item = W->findChild<QAction *>("pmiTaskScheduler");
    ASSERT_NE(Item, nullptr);
    EXPECT_FALSE(Item->isEnabled());
    // The list's button says so too; the shortcut needs no scheduler.
    Task("Daily.buj");
    W->SetTasks({TTaskListEntry{"Daily", false}});
    ASSERT_TRUE(W->SelectCurrentTask());
    EXPECT_TRUE(W->bbBuShortcut->isEnabled());
    EXPECT_FALSE(W->bbBuScheduler->isEnabled());
    EXPECT_EQ(W->bbBuScheduler->toolTip(), "no user manager");
    EXPECT_FALSE(W->pnSelBackup->imgSched->isVisibleTo(W->pnSelBackup));
}

} // namespace
