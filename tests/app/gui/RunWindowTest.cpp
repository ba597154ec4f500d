// Runs with the progress window as their progress sink (offscreen Qt): its
// buttons, clicked while the run works, pause, cancel and close backup,
// restore, verify and cleanup runs as a user's clicks would.
#include "app/BuMainWindow.h"
#include "controls/Anzeige.h"
#include "controls/ShowMemo.h"
#include "editor/CleanupDlg.h"
#include "editor/RestoreDlg.h"
#include "editor/VerifyDlg.h"
#include "maintenance/CleanupRun.h"
#include "maintenance/VerifyRun.h"
#include "tests/app/gui/PanelFolders.h"
#include "tests/maintenance/RestoreRunFixture.h"
#include "tests/support/ScriptedMessages.h"

#include <QDirIterator>
#include <QFile>
#include <QElapsedTimer>
#include <QEvent>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <memory>
#include <vector>

namespace {

using vxtest::TScriptedMessagesGuard;

// Bytes of every file below Dir, staging files included.
qint64 BytesBelow(const QString &Dir)
{
    // Sizes are read afresh from the directory on each call, so polling this while a run copies
    // shows the data growing. A folder that does not exist yet gives 0.
    qint64 bytes = 0;
    QDirIterator it(Dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}

// Steps taken from a timer while a run processes its events; each step is
// tried again until it answers true.
class TSteps
{
public:
    // The timer ticks only while an event loop runs in this thread, so the object is created just
    // before the blocking call it should accompany. The timer is declared after the step list and
    // is therefore destroyed first, so no tick can reach a list that is gone.
    explicit TSteps(std::vector<std::function<bool()>> ASteps) : FSteps(std::move(ASteps))
    {
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            // A step may process events itself, for instance through a click that opens something,
            // and the timer then fires inside it. Without FBusy the same step would be entered
            // again before it had answered. Once the last step is done, further ticks do nothing.
            if (FBusy || Done >= FSteps.size())
                return;
            FBusy = true;
            if (FSteps[Done]())
                ++Done;
            FBusy = false;
        });
        FTimer.start(20);
    }
    // Index of the step being waited for and, equally, the number of steps finished. Tests compare
    // it with the length of their list to prove that the run did not end before the script did.
    size_t Done = 0;

private:
    std::vector<std::function<bool()>> FSteps;
    QTimer FTimer;
    bool FBusy = false;
};

// Clicks Cancel as soon as the window is shown the first time, and notes
// whether Pause was there then.
class TCancelOnShow : public QObject
{
public:
    // The window must outlive this object, because the destructor takes the filter off it again.
    explicit TCancelOnShow(TZeigFortschritt *AWindow) : Window(AWindow) { Window->installEventFilter(this); }
    ~TCancelOnShow() override { Window->removeEventFilter(this); }
    TZeigFortschritt *Window;
    bool Shown = false;
    bool PauseShown = false;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Show && !Shown) {
            Shown = true;
            // isVisibleTo asks whether the button would be seen with the window shown, so the
            // answer does not depend on how far the window's own showing has got.
            PauseShown = Window->PauseBtn->isVisibleTo(Window);
            // Queued, so the click is delivered by a later round of event processing and not in
            // the middle of the show event.
            QMetaObject::invokeMethod(Window->Button, &QAbstractButton::click, Qt::QueuedConnection);
        }
        return false;
    }
};

// SetUp only prepares the window; it becomes the progress sink in UseWindow(). Tests that need a
// finished backup first call Backup() before UseWindow(), so the scripted clicks meet only the run
// under test.
class RunWindowTest : public vxtest::RestoreRunTest
{
protected:
    void SetUp() override
    {
        RestoreRunTest::SetUp();
        Window = ZeigFortschritt();
        Window->CountdownInterval = 200; // 0.6 s of countdown, seen by the 20 ms steps
        // Three counts of 200 ms give 600 ms, about 30 ticks of TSteps, in which a step can read
        // the countdown before the window closes. Tests that must close the window by a click set
        // WaitUntilClosed instead.
        ProgSettings.ViewSettings.AutoWaitTime = 3;
        // Accepts the file list without showing it, so a run that asks for confirmation goes on
        // unattended.
        RunSeams.ConfirmFileList = [](const TConfirmRequest &, TFileTransferList &) { return true; };
    }
    void TearDown() override
    {
        SetProgressSink(nullptr);
        RestoreRunTest::TearDown();
    }
    void UseWindow()
    {
        // One window serves all runs of a test, so this is called before each of them and the run
        // control starts anew every time.
        SetProgressSink(Window);
        Window->RunControl().Reset();
    }

    // The three dialogs, each on a task over the backup of Backup(), with
    // the log file of its task.
    struct TDialogKind
    {
        const char *Name;
        // Has to be the same path as the log name of the task that Make puts into the dialog,
        // since the viewer is checked against it.
        QString Log;
        std::function<std::unique_ptr<TTaskDialog>()> Make;
    };
    std::vector<TDialogKind> DialogKinds()
    {
        // The makers run after this function has returned, so they hold a copy of the path; they
        // also use the fixture and must not outlive the test.
        const QString ini = Path("ini/Voskarex.ini");
        return {
            {"restore", Path("logs/restore.log"),
             [this, ini] {
                 auto d = std::make_unique<TRestoreDialog>();
                 d->Init(ini);
                 // Restore works on the backup task itself, whereas the other two kinds build a
                 // task of their own from folders.
                 d->Task = Base;
                 return std::unique_ptr<TTaskDialog>(std::move(d));
             }},
            {"verify", Path("logs/verify.log"),
             [this, ini] {
                 auto d = std::make_unique<TVerifyDialog>();
                 d->Init(ini);
                 // The roles are turned round compared with the backup: its destination is the
                 // source here, and the original files are what it is compared with.
                 d->Task.Source = Path("dest");
                 d->Task.Origin = false;
                 d->Task.DestDir = Path("src");
                 d->Task.ProtMode = 3;
                 d->Task.TaskLogName = Path("logs/verify.log");
                 return std::unique_ptr<TTaskDialog>(std::move(d));
             }},
            {"cleanup", Path("logs/clean.log"),
             [this, ini] {
                 auto d = std::make_unique<TCleanUpDialog>();
                 d->Init(ini);
                 d->Task.Directory = Path("dest");
                 d->Task.AgeMode = amAll;
                 d->Task.ProtMode = 3;
                 d->Task.TaskLogName = Path("logs/clean.log");
                 return std::unique_ptr<TTaskDialog>(std::move(d));
             }},
        };
    }

    TZeigFortschritt *Window = nullptr;
};

TEST_F(RunWindowTest, PauseHoldsTheBackupAndCancelEndsItWithACountdown)
{
    constexpr qint64 Size = 6 * 1024 * 1024;
    Write("src/big.bin", QByteArray(Size, 'x'));
    Setup.MaxRate = 256; // kB/s: unpaused, the copy takes about 24 s
    // At 256 kB/s each block of 64 kB takes a quarter of a second, so a pause or cancel does not
    // have to wait long for the block in progress.
    Setup.TaskBufferSize = 64 * 1024; // a wait for the rate after every 64 kB
    IaMode = iaDelay;
    UseWindow();
    TScriptedMessagesGuard messages;
    messages.Handler.Answers = {mrYes};

    // A byte count is never negative, so -1 makes the first pass of the second step differ and
    // start the clock before its elapsed time is read.
    qint64 last = -1, held = -1;
    QElapsedTimer still;
    bool countdown = false;
    TSteps steps({
        [&] {
            // 256 kB is about one second of copying, so the pause hits a transfer that is under
            // way and far from its end.
            if (!Window->isVisible() || BytesBelow(Path("dest")) < 256 * 1024)
                return false;
            Window->PauseBtn->click();
            return true;
        },
        [&] {
            // Paused: nothing more arrives for two seconds.
            const qint64 now = BytesBelow(Path("dest"));
            // A block already being written when Pause was clicked may still arrive. Each change
            // of the size therefore restarts the two seconds; at full rate they would bring about
            // 512 kB.
            if (now != last || !Window->Paused()) {
                last = now;
                still.start();
                return false;
            }
            if (still.elapsed() < 2000)
                return false;
            held = now;
            Window->PauseBtn->click(); // continue
            return true;
        },
        [&] {
            // Growth beyond the held size proves that the second click resumed the copy; only then
            // is it canceled.
            if (BytesBelow(Path("dest")) <= held)
                return false;
            Window->Button->click(); // cancel, confirmed by the script
            return true;
        },
        [&] {
            // The bracket in the button text is the sign of the countdown. If it never appears,
            // this step stays open and Done ends at 3.
            countdown = Window->Button->text().contains(QLatin1Char('('));
            return countdown;
        },
    });
    // Blocks until the run is over; the steps above are taken while it processes its events.
    EXPECT_EQ(RunTask(), ecCanceled) << Log().join('\n').toStdString();
    EXPECT_EQ(steps.Done, 4u);
    EXPECT_GT(held, 0);
    EXPECT_LT(held, Size);
    EXPECT_TRUE(countdown);
    EXPECT_TRUE(LogHas(QStringLiteral("Canceled by user")));
    EXPECT_EQ(messages.Handler.Questions, QStringList{"Do you really want to cancel the action?"});
    EXPECT_FALSE(Window->isVisible()); // closed by itself
}

TEST_F(RunWindowTest, RestoreVerifyAndCleanupEndWithCancel)
{
    for (int i = 0; i < 300; ++i)
        Write(QStringLiteral("src/many/f%1.txt").arg(i), "some content");
    Backup();
    ProgSettings.SecCopySettings = {QStringLiteral("~"), QStringLiteral("_"), QStringLiteral("bak"),
                                    QStringLiteral("sync")};
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    // Keeps whatever the runs write to the user's data folder inside the test directory. The
    // EXPECT checks do not leave the function on failure, so the last line puts the former value
    // back.
    qputenv("XDG_DATA_HOME", QFile::encodeName(Path("home/.local/share")));

    struct Kind
    {
        const char *Name;
        // Whether the window is expected to offer Pause for this kind; compared with what
        // TCancelOnShow saw.
        bool HasPause;
        std::function<TBuResult()> Run;
    };
    const Kind kinds[] = {
        {"restore", true,
         [&] {
             const QString file = Path("tasks/restore.rsj");
             EXPECT_TRUE(Base.SaveTask(file));
             TRestoreTask task;
             TRestoreRun run(task);
             run.Seams = RunSeams;
             return run.StartRestore(file, 3, 0, iaDelay);
         }},
        {"verify", true,
         [&] {
             TVerifyTask t;
             t.Source = Path("dest");
             t.Origin = false;
             t.DestDir = Path("src");
             t.ProtMode = 3;
             t.TaskLogName = Path("logs/verify.log");
             const QString file = Path("tasks/verify.vfj");
             EXPECT_TRUE(t.SaveTask(file));
             return RunVerifyTask(file, 3, 3, iaDelay, 0, RunSeams);
         }},
        {"cleanup", false,
         [&] {
             TCleanupTask t;
             t.Directory = Path("dest");
             t.AgeMode = amAll;
             t.ProtMode = 3;
             t.TaskLogName = Path("logs/clean.log");
             const QString file = Path("tasks/clean.cuj");
             EXPECT_TRUE(t.SaveCleanupTask(file));
             TCleanupTask task;
             TCleanupRun run(task);
             run.Seams = RunSeams;
             return run.StartClean(file, 3, 0, iaDelay);
         }},
    };
    for (const Kind &k : kinds) {
        SCOPED_TRACE(k.Name);
        UseWindow();
        // The status is shared by the runs, so it is cleared here; otherwise the ecCanceled of one
        // kind would satisfy the check for the next.
        TaskErrorStatus = ecOK;
        TScriptedMessagesGuard messages;
        messages.Handler.Answers = {mrYes};
        // Created anew for each kind, because it acts on the first show only; its filter is gone
        // before the next run starts.
        TCancelOnShow cancel(Window);
        k.Run();
        EXPECT_TRUE(cancel.Shown);
        EXPECT_EQ(cancel.PauseShown, k.HasPause);
        EXPECT_EQ(TaskErrorStatus, ecCanceled);
        EXPECT_FALSE(Window->isVisible());
    }
    EXPECT_GT(BytesBelow(Path("dest")), 0); // the cleanup stopped
    qputenv("XDG_DATA_HOME", savedData);
}

// A restore, verify or cleanup started from its dialog (modal, as the
// program opens it): Done of the final status, clicked through the window
// so that Qt's modal blocking applies, closes the progress window, and the
// dialog is usable again.
TEST_F(RunWindowTest, ProgressWindowOfARunStartedFromItsDialogAnswersClicks)
{
    Write("src/a.txt", "alpha");
    Backup();
    // Without a countdown the window cannot close by itself, so its closing can only be the effect
    // of the click.
    ProgSettings.ViewSettings.AutoWaitTime = WaitUntilClosed;
    for (const TDialogKind &k : DialogKinds()) {
        SCOPED_TRACE(k.Name);
        UseWindow();
        TScriptedMessagesGuard messages;
        messages.Handler.Answers = {mrYes, mrYes, mrYes};
        std::unique_ptr<TTaskDialog> dialog = k.Make();
        TTaskDialog *d = dialog.get();
        // The dialog starts the run itself, so the fixture's hooks have to be handed over before
        // it is opened.
        d->Seams.RunSeams = RunSeams;
        d->ToControls();
        bool answered = false, usable = false;
        QElapsedTimer sinceClick;
        TSteps steps({
            [&] {
                if (!d->isVisible())
                    return false;
                // Queued, because a direct click would carry out the whole run inside this step:
                // FBusy would stay set and the later steps, which have to end the run's wait,
                // would never be taken.
                QMetaObject::invokeMethod(d->bbtStart, &QAbstractButton::click, Qt::QueuedConnection);
                return true;
            },
            [&] {
                // The click below is sent to the native window, which must exist by then.
                if (!Window->ShowsFinalStatus() || !Window->windowHandle())
                    return false;
                // The position is the button's centre in window coordinates, so Qt itself finds
                // the widget under it; calling click() on the button would bypass the modal
                // blocking under test.
                QTest::mouseClick(Window->windowHandle(), Qt::LeftButton, {},
                                  Window->Button->mapTo(Window, Window->Button->rect().center()));
                sinceClick.start();
                return true;
            },
            [&] {
                answered = !Window->ShowsFinalStatus();
                if (!answered && sinceClick.elapsed() < 10000)
                    return false;
                // answered stays false, so the test fails with a message after ten seconds and
                // does not hang.
                if (!answered)
                    Window->CloseStatus(); // blocked: end the wait for the test's sake
                return true;
            },
            [&] {
                if (Window->isVisible() || !d->isEnabled())
                    return false;
                // Input reaches the dialog if no window is modal or the modal one is the dialog
                // itself; any other modal window would still block it.
                usable = !d->windowHandle() || !QGuiApplication::modalWindow()
                         || QGuiApplication::modalWindow() == d->windowHandle();
                d->SetEditStatus(TEditStatus::esSaved);
                d->reject();
                return true;
            },
        });
        // Returns only when the last step rejects the dialog, so the steps must be set up before
        // this call.
        d->exec();
        EXPECT_EQ(steps.Done, 4u);
        EXPECT_TRUE(answered);
        EXPECT_TRUE(usable);
        EXPECT_FALSE(Window->isVisible());
    }
}

// With the control panel there, a restore, verify or cleanup started from
// its dialog shows its log as a backup from the panel does: "Log" of the
// final status, clicked through the window, opens the viewer on the run's
// log, and the dialog's "Show" button opens the same log.
TEST_F(RunWindowTest, LogOfARunStartedFromItsDialogOpensInTheViewer)
{
    Write("src/a.txt", "alpha");
    Backup();
    ProgSettings.ViewSettings.AutoWaitTime = WaitUntilClosed;
    vxtest::TPanelFolders panelFolders;
    TBuMainForm form;
    form.Opt.NoAutoMenu = true;
    auto panel = std::make_unique<TBuMainWindow>(form);
    // Checks the name and the content, so neither a viewer left on another log nor an empty one
    // passes.
    const auto ViewerShows = [](const QString &Log) {
        TShowTextDialog *v = ShownTextViewer();
        return v && v->isVisible() && v->TextName == Log
               && v->Memo->toPlainText().contains(QStringLiteral("Status: "));
    };
    const auto Click = [](QWidget *Window, QWidget *Button) {
        QTest::mouseClick(Window->windowHandle(), Qt::LeftButton, {}, Button->mapTo(Window, Button->rect().center()));
    };
    for (const TDialogKind &k : DialogKinds()) {
        SCOPED_TRACE(k.Name);
        // Removes what an earlier run may have left, so the text found later comes from this run.
        QFile::remove(k.Log);
        UseWindow();
        TScriptedMessagesGuard messages;
        messages.Handler.Answers = {mrYes, mrYes, mrYes};
        std::unique_ptr<TTaskDialog> dialog = k.Make();
        TTaskDialog *d = dialog.get();
        // Only this hook is replaced; the dialog keeps its other run hooks, unlike in the test
        // before.
        d->Seams.RunSeams.ConfirmFileList = RunSeams.ConfirmFileList;
        d->ToControls();
        bool showEnabled = false, fromRun = false, fromShow = false;
        QElapsedTimer since;
        since.start();
        TSteps steps({
            [&] {
                if (!d->isVisible())
                    return false;
                // Read before the start, with the log file just removed, so the button must be
                // enabled without any help from this run.
                showEnabled = d->bbtShowLog->isEnabled();
                QMetaObject::invokeMethod(d->bbtStart, &QAbstractButton::click, Qt::QueuedConnection);
                return true;
            },
            [&] {
                if (!Window->ShowsFinalStatus() || !Window->windowHandle() || !Window->ViewLog->isVisible())
                    return false;
                Click(Window, Window->ViewLog);
                since.start();
                return true;
            },
            [&] {
                fromRun = ViewerShows(k.Log);
                if (!fromRun && since.elapsed() < 10000)
                    return false;
                if (Window->ShowsFinalStatus())
                    Window->CloseStatus(); // the click did not reach it: end the wait for the test's sake
                // The viewer is closed here and the next step waits until it is hidden; otherwise
                // the log still open from the first click would pass as the result of "Show".
                if (TShowTextDialog *v = ShownTextViewer())
                    v->close();
                return true;
            },
            [&] {
                if (Window->isVisible() || !d->isEnabled() || (ShownTextViewer() && ShownTextViewer()->isVisible()))
                    return false;
                // If the button is disabled no click is made; the next step then times out and
                // fromShow stays false.
                if (d->bbtShowLog->isEnabled())
                    Click(d, d->bbtShowLog);
                since.start();
                return true;
            },
            [&] {
                fromShow = ViewerShows(k.Log);
                if (!fromShow && since.elapsed() < 10000)
                    return false;
                if (TShowTextDialog *v = ShownTextViewer())
                    v->close();
                d->SetEditStatus(TEditStatus::esSaved);
                d->reject();
                return true;
            },
        });
        d->exec();
        EXPECT_EQ(steps.Done, 5u);
        EXPECT_TRUE(showEnabled);
        EXPECT_TRUE(fromRun) << "Log of the progress window";
        EXPECT_TRUE(fromShow) << "Show of the dialog";
    }
    // Ends the panel while the form it was built on still exists.
    panel.reset();
}

} // namespace

namespace {

// The last word of the window is the run's: a backup whose server cannot
// be reached ends as failed, never as completed with a full bar.
TEST_F(RunWindowTest, AFailedBackupNeverEndsAsCompleted)
{
    Setup.BuFtp = true;
    Setup.FtpPar.Host = QStringLiteral("127.0.0.1");
    // Normally nothing listens on this local port, so the connection is refused without any
    // outside network, and the single attempt keeps the failure quick.
    Setup.FtpPar.Port = 1;
    Setup.FtpPar.ConnAttempts = 1;
    IaMode = iaDelay;
    UseWindow();
    QString action, total, status;
    TSteps steps({
        [&] {
            // Compares only the start of the text, because the countdown may add its bracket after
            // the word.
            if (!Window->isVisible() || !Window->Button->text().startsWith("Done"))
                return false;
            // The labels are copied before the click that closes the window, while they still show
            // the final status.
            action = Window->ActionLabel->text();
            total = Window->TotalPercentLabel->text();
            status = Window->StatusLabel1->text();
            Window->Button->click();
            return true;
        },
    });
    EXPECT_EQ(RunTask(), 2) << Log().join('\n').toStdString();
    // Stops here if the step was not taken: the strings would be empty, and an empty total would
    // pass the check against 100.
    ASSERT_EQ(steps.Done, 1u);
    EXPECT_EQ(action, "Backup failed");
    EXPECT_FALSE(total.startsWith("100")) << total.toStdString();
    EXPECT_TRUE(status.contains("Connection to FTP server failed")) << status.toStdString();
}

} // namespace
