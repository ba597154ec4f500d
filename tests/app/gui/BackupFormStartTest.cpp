// The task window's start and simulation through the program's start, with
// the progress window as the run's sink (offscreen Qt).
#include "app/BuMainForm.h"
#include "controls/Anzeige.h"
#include "controls/ComboBox.h"
#include "controls/ShowMessageDlg.h"
#include "core/seams/ProgressSink.h"
#include "core/text/Translate.h"
#include "editor/BackupForm.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Every file below Dir with its size and modification time.
QStringList Listing(const QString &Dir)
{
    QStringList lines;
    QDirIterator it(Dir, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        lines.append(it.filePath() + ' ' + QString::number(it.fileInfo().size()) + ' '
                     + QString::number(it.fileInfo().lastModified().toMSecsSinceEpoch()));
    }
    lines.sort();
    return lines;
}

class BackupFormStartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Root = Dir.path();
        SavedSettings = ProgSettings;
        ProgSettings.ViewSettings.AutoWaitTime = 1;
        Window = ZeigFortschritt();
        Window->CountdownInterval = 200;
        SetProgressSink(Window);
        Window->RunControl().Reset();
        vxtest::WriteFile(Root + "/src/a.txt", "first");
        vxtest::WriteFile(Root + "/src/sub/b.txt", "second");
        QDir().mkpath(Root + "/dest");
        Form.Seams.StartBackup = [this](QPoint Pos, TBuTask &Task, bool DoBackup, const std::function<bool()> &Confirm,
                                        const std::function<bool()> &SaveNew) {
            return Main.StartDirectBackup(Pos, Task, DoBackup, Confirm, SaveNew);
        };
        Form.show();
        ASSERT_EQ(Form.AddDirectory(Root + "/src", sdmNormal), 0);
        Form.BuZiel->setEditText(Root + "/dest");
        Form.Task.TaskLogName = Root + "/task.log";
        // A start from the window keeps its final status until the user
        // closes it: press "Done" whenever it is shown.
        QObject::connect(&DoneClicker, &QTimer::timeout, [this] {
            if (Window->isVisible() && Window->IsActive && Window->Button->isEnabled()
                && Window->Button->text() == Tr("Done"))
                Window->Button->click();
        });
        DoneClicker.start(20);
    }
    void TearDown() override
    {
        SetProgressSink(nullptr);
        ProgSettings = SavedSettings;
    }

    QTemporaryDir Dir;
    QString Root;
    TVxSettings SavedSettings;
    TZeigFortschritt *Window = nullptr;
    vxtest::TScriptedMessagesGuard Messages;
    TBuMainForm Main;
    TBackupForm Form;
    QTimer DoneClicker;
};

TEST_F(BackupFormStartTest, StartBacksUpAndSimulationChangesNothing)
{
    // Method 0: the full source path below the destination.
    const QString copy = Root + "/dest" + Root + "/src";
    Messages.Handler.Answers = {mrYes, mrNo}; // started, not saved
    Form.itmSimBackupClick();
    EXPECT_EQ(Messages.Handler.Questions.value(0), "Do you really want to execute this task?");
    EXPECT_TRUE(Listing(Root + "/dest").isEmpty());
    EXPECT_EQ(TaskErrorStatus, 0);

    Messages.Handler.Answers = {mrYes, mrNo}; // started, not saved
    Form.StartBtnClick();
    EXPECT_EQ(TaskErrorStatus, 0);
    EXPECT_EQ(vxtest::ReadFile(copy + "/a.txt"), "first");
    EXPECT_EQ(vxtest::ReadFile(copy + "/sub/b.txt"), "second");

    const QStringList before = Listing(Root + "/dest");
    vxtest::WriteFile(Root + "/src/a.txt", "changed");
    Messages.Handler.Answers = {mrYes, mrNo}; // started, not saved
    Form.itmSimBackupClick();
    EXPECT_EQ(Listing(Root + "/dest").join('\n').toStdString(), before.join('\n').toStdString());
}

TEST_F(BackupFormStartTest, RefusedChecksStartNothing)
{
    Form.BuZiel->setEditText(Root + "/src/inside");
    Form.StartBtnClick();
    EXPECT_TRUE(Messages.Handler.Questions.value(0).contains("Overlapping"));
    EXPECT_FALSE(QFileInfo::exists(Root + "/src/inside"));
    Form.BuZiel->setEditText(Root + "/dest|x");
    Form.StartBtnClick();
    EXPECT_EQ(Messages.Handler.Questions.value(1), "Illegal character in destination directory!");
}

// A task never saved asks before it runs, in the program's own message box
// (modal, answered by its buttons as a user does): Cancel returns to the
// window, No runs it unsaved, Yes saves it under the chosen name and runs.
TEST_F(BackupFormStartTest, NewTaskAsksToBeSavedBeforeItRuns)
{
    TGuiMessageHandler Boxes;
    SetMessageHandler(&Boxes);
    QStringList Texts;
    QStringList Clicks; // the button to press in each box, in order
    QPointer<TShowMsgDialog> Answered;
    QTimer User;
    QObject::connect(&User, &QTimer::timeout, [&] {
        auto *Box = qobject_cast<TShowMsgDialog *>(QApplication::activeModalWidget());
        if (!Box || !Box->isVisible() || Box == Answered || Clicks.isEmpty())
            return;
        Answered = Box;
        Texts.append(Box->stInfo->text());
        const QString Wanted = Clicks.takeFirst();
        for (TKqButton *Button : {Box->btLeft, Box->btCenter, Box->btClose})
            if (Button->isVisible() && Button->text().remove('&') == Wanted) {
                Button->click();
                return;
            }
        ADD_FAILURE() << "no button " << Wanted.toStdString() << " in " << Box->stInfo->text().toStdString();
        Box->reject();
    });
    User.start(10);
    const QString Saved = Root + "/saved.buj";
    Form.Seams.SaveFileName = [&](const QString &, const QString &, const QString &) { return Saved; };
    const QString Copy = Root + "/dest" + Root + "/src/a.txt";
    const QString Question = "Save new backup task?";

    Clicks = {"Yes", "Cancel"};
    Form.StartBtnClick();
    EXPECT_EQ(Texts, QStringList({"Do you really want to execute this task?", Question}));
    EXPECT_FALSE(QFileInfo::exists(Copy));
    EXPECT_FALSE(QFileInfo::exists(Saved));

    Texts.clear();
    Clicks = {"Yes", "No"};
    Form.StartBtnClick();
    EXPECT_EQ(Texts.value(1), Question);
    EXPECT_EQ(vxtest::ReadFile(Copy), "first");
    EXPECT_FALSE(QFileInfo::exists(Saved));
    EXPECT_TRUE(Form.Task.ActTaskName.isEmpty());

    QFile::remove(Copy);
    Texts.clear();
    Clicks = {"Yes", "Yes"};
    Form.StartBtnClick();
    EXPECT_EQ(Texts.value(1), Question);
    EXPECT_TRUE(QFileInfo::exists(Saved));
    EXPECT_EQ(Form.Task.ActTaskName, Saved);
    EXPECT_EQ(vxtest::ReadFile(Copy), "first");

    // Saved now: the next start asks only whether to run.
    Texts.clear();
    Clicks = {"Yes"};
    Form.StartBtnClick();
    EXPECT_EQ(Texts, QStringList({"Do you really want to execute this task?"}));
    SetMessageHandler(&Messages.Handler);
}

} // namespace
