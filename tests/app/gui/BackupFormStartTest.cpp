// The task window's start and simulation through the program's start, with
// the progress window as the run's sink (offscreen Qt).
#include "app/BuMainForm.h"
#include "controls/Anzeige.h"
#include "controls/ComboBox.h"
#include "core/seams/ProgressSink.h"
#include "core/text/Translate.h"
#include "editor/BackupForm.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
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
        Form.Seams.StartBackup = [this](QPoint Pos, TBuTask &Task, bool DoBackup,
                                        const std::function<bool()> &Confirm) {
            return Main.StartDirectBackup(Pos, Task, DoBackup, Confirm);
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
    Messages.Handler.Answers = {mrYes};
    Form.itmSimBackupClick();
    EXPECT_EQ(Messages.Handler.Questions.value(0), "Do you really want to execute this task?");
    EXPECT_TRUE(Listing(Root + "/dest").isEmpty());
    EXPECT_EQ(TaskErrorStatus, 0);

    Messages.Handler.Answers = {mrYes};
    Form.StartBtnClick();
    EXPECT_EQ(TaskErrorStatus, 0);
    EXPECT_EQ(vxtest::ReadFile(copy + "/a.txt"), "first");
    EXPECT_EQ(vxtest::ReadFile(copy + "/sub/b.txt"), "second");

    const QStringList before = Listing(Root + "/dest");
    vxtest::WriteFile(Root + "/src/a.txt", "changed");
    Messages.Handler.Answers = {mrYes};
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

} // namespace
