// The log of the task window: showing, switching logging on, deleting, and
// the menu items that lead to the log pages.
#include "editor/BackupForm.h"

#include "core/settings/BuConsts.h"
#include "core/settings/LogMode.h"
#include "core/text/NameBytes.h"
#include "editor/OptionsPage.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QFile>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class BackupFormLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        SavedDefLog = DefLogName;
        DefLogName = Dir.path() + "/default.log";
        Form.Seams.ShowLog = [this](const QString &File, TShowDlgButtons Buttons, TShowDlgType) {
            Shown.append(File);
            ShownButtons = Buttons;
        };
        Form.Seams.OpenFileNames = [this](const QString &, const QString &, bool, bool) { return Picked; };
    }
    void TearDown() override { DefLogName = SavedDefLog; }

    QTemporaryDir Dir;
    QString SavedDefLog;
    vxtest::TScriptedMessagesGuard Messages;
    TBackupForm Form;
    QStringList Shown;
    TShowDlgButtons ShownButtons = 0;
    QStringList Picked;
};

TEST_F(BackupFormLogTest, EraseButtonOnlyWhereEditingIsAllowed)
{
    const QString log = Dir.path() + "/task.log";
    EXPECT_FALSE(Form.ShowProt(log, true));
    EXPECT_TRUE(Shown.isEmpty());
    vxtest::WriteFile(log, "Voskarex -\r\n");
    for (const bool edit : {true, false}) {
        ASSERT_TRUE(Form.ShowProt(log, edit));
        EXPECT_EQ(Shown.last(), log);
        EXPECT_EQ((ShownButtons & ShowButton(sbErase)) != 0, edit);
        EXPECT_NE(ShownButtons & ShowButton(sbPrint), 0u);
    }
    // No name is the default log.
    vxtest::WriteFile(DefLogName, "x");
    ASSERT_TRUE(Form.ShowProt(QString(), false));
    EXPECT_EQ(Shown.last(), DefLogName);
}

TEST_F(BackupFormLogTest, ShowLogWithLoggingOffOffersToSwitchItOn)
{
    Form.Task.TaskProtMode = llOff | LogDeletePrevious;
    int asked = 0;
    Form.Seams.EditLogSettings = [&](int &Mode, QString &Name) {
        ++asked;
        EXPECT_EQ(GetLogLevel(Mode), llShort);
        EXPECT_NE(Mode & LogDeletePrevious, 0);
        Name = "own.log";
        return true;
    };
    // Yes: the dialog; then the log of the last run is missing and the user
    // picks another one.
    const QString other = Dir.path() + "/other.log";
    vxtest::WriteFile(other, "x");
    Picked = {other};
    Messages.Handler.Answers = {mrYes, 0};
    Form.ProtViewClick();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(GetLogLevel(Form.Task.TaskProtMode), llShort);
    EXPECT_EQ(Form.Task.TaskLogName, "own.log");
    EXPECT_EQ(Form.Task.EditStatus, TEditStatus::esChanged);
    ASSERT_EQ(Shown.size(), 1);
    EXPECT_EQ(Shown.last(), other);
    EXPECT_NE(ShownButtons & ShowButton(sbErase), 0u);

    // No: logging stays off, "Default" shows the default log, and without
    // one there is no log.
    Form.Task.TaskProtMode = llOff;
    Form.LastLogFile.clear();
    Messages.Handler.Answers = {mrNo, 1};
    Form.ProtViewClick();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Form.Task.TaskProtMode, llOff);
    EXPECT_EQ(Shown.size(), 1);
    EXPECT_EQ(Messages.Handler.Questions.last(), "No log available!");
}

TEST_F(BackupFormLogTest, DeleteLog)
{
    Form.LastLogFile = Dir.path() + "/gone.log";
    Form.ProtDelClick();
    ASSERT_EQ(Messages.Handler.Questions.size(), 1);
    EXPECT_EQ(Messages.Handler.Questions.last(), "No log available!");

    // The task's log first; No keeps it, Yes deletes it and the default
    // log takes its place.
    const QString own = Dir.path() + "/own log.log";
    vxtest::WriteFile(own, "x");
    vxtest::WriteFile(DefLogName, "x");
    Form.LastLogFile = own;
    Messages.Handler.Answers = {mrNo, mrYes};
    Form.ProtDelClick();
    EXPECT_TRUE(QFile::exists(own));
    EXPECT_EQ(Messages.Handler.Questions.last(), "Delete log file \"own log.log\"?");
    Form.ProtDelClick();
    EXPECT_FALSE(QFile::exists(own));
    EXPECT_TRUE(QFile::exists(DefLogName));
    EXPECT_EQ(Form.LastLogFile, DefLogName);
}

// A log whose name holds a byte that is no UTF-8 (Latin-1 "\351") is
// shown and deleted as a plain one; a default task in such a folder opens
// the file choice there.
TEST_F(BackupFormLogTest, LogsAndTasksNamedByBytesAreFound)
{
    for (const QByteArray &Leaf : {QByteArray("plain"), QByteArray("prot\351")}) {
        SCOPED_TRACE(Leaf.toStdString());
        const QByteArray Folder = QFile::encodeName(Dir.path()) + "/" + Leaf;
        ASSERT_EQ(::mkdir(Folder.constData(), S_IRWXU), 0);
        const QByteArray Path = Folder + "/" + Leaf + ".log";
        std::ofstream(Path.constData()) << "Voskarex -\r\n";
        const QString Log = BytesToName(Path);
        ASSERT_TRUE(Form.ShowProt(Log, true));
        EXPECT_EQ(Shown.last(), Log);

        Form.LastLogFile = Log;
        Messages.Handler.Answers = {mrYes};
        Form.ProtDelClick();
        EXPECT_EQ(Messages.Handler.Questions.last(), "Delete log file \"" + BytesToName(Leaf) + ".log\"?");
        EXPECT_NE(::access(Path.constData(), F_OK), 0);

        QString Start;
        Form.Seams.OpenFileNames = [&Start](const QString &, const QString &Dir, bool, bool) {
            Start = Dir;
            return QStringList();
        };
        QString Task = BytesToName(Folder + "/task.buj");
        EXPECT_FALSE(Form.GetDefaultTask(Task));
        EXPECT_EQ(Start, BytesToName(Folder));
    }
}

TEST_F(BackupFormLogTest, MenuItemsLeadToTheirPages)
{
    const std::pair<QAction *, int> items[] = {
        {Form.itmTaskDesc, opDesc}, {Form.itmLogFile, opLogFile}, {Form.itmLogSettings, opLog}};
    for (const auto &[item, page] : items) {
        SCOPED_TRACE(page);
        Form.pcMain->setCurrentWidget(Form.tsDirs);
        item->trigger();
        EXPECT_EQ(Form.pcMain->currentWidget(), Form.tsOptions);
        EXPECT_EQ(Form.OptionsPage->pcOptions->currentIndex(), page);
    }
    Form.itmDestination->trigger();
    EXPECT_EQ(Form.pcMain->currentWidget(), Form.tsDirs);
}

} // namespace
