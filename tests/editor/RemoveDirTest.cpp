// Removing the selected source folder in the task window, with and
// without its backup folder: what is deleted and what must survive.
#include "editor/BackupForm.h"

#include "controls/ComboBox.h"
#include "controls/KqButtons.h"
#include "core/seams/StatusSink.h"
#include "core/settings/BuConsts.h"
#include "editor/DirTreeModel.h"
#include "editor/SubDirsPage.h"
#include "tests/editor/NamesBelow.h"
#include "tests/support/ScriptedMessages.h"

#include <QFileInfo>
#include <QListWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using vxtest::NamesBelow;

// Builds two sources and their backups on disk and opens a task window for them. Only the
// confirmation and the messages are replaced, so the files are really deleted and the tests can
// compare the names left behind.
class RemoveDirTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Root = fs::path(Dir.path().toStdString());
        // The same odd names in both sources and their backups; "Data" is a
        // prefix of "Data2".
        for (const char *d : {"Data", "Data2"}) {
            // Source and backup get the same content, so a deletion that hits the wrong side shows
            // up in the names.
            for (const fs::path &top : {Root / "src" / d, Backup(d)}) {
                fs::create_directories(top / "sub dir");
                for (const fs::path &f : {top / "a b.txt", top / Odd, top / "new\nline.txt", top / "sub dir" / "x",
                                          top / "locked.txt"})
                    std::ofstream(f) << f.filename().string();
                // Done after writing, as the file cannot be opened afterwards. Deleting it must
                // still work, since that takes write permission on the folder and not on the file.
                fs::permissions(top / "locked.txt", fs::perms::none);
            }
        }
        // A link in the backup to the other backup is removed, not walked.
        fs::create_directory_symlink(Backup("Data2"), Backup("Data") / "to Data2");
        // Recorded when both trees are complete; ExpectOthersWhole compares with these.
        SourceNames = NamesBelow(Root / "src");
        Data2Names = NamesBelow(Backup("Data2"));

        SetStatusSink(&Sink);
        Form = std::make_unique<TBackupForm>();
        // Stands in for the dialog: notes source and backup folder and gives the answer the test
        // has set. In here the parameter Backup hides the fixture's method of that name.
        Form->Seams.ConfirmDeleteDir = [this](QPoint, const QString &Source, const QString &Backup) {
            Asked.append(Source + " -> " + Backup);
            return Answer;
        };
        Form->show();
        // Backup() builds its paths for this mode; a test that changes the mode afterwards still
        // finds the trees where they were made.
        Form->Task.DestMode = DestModeFullPath;
        Form->BuZiel->setEditText(QString::fromStdString((Root / "dest").string()));
        for (const char *d : {"Data", "Data2"})
            ASSERT_GE(Form->AddDirectory(QString::fromStdString((Root / "src" / d).string()), sdmNormal), 0);
        ASSERT_EQ(Form->Task.DirList.size(), 2u);
        Form->SelectedDirBox->setCurrentRow(0);
        // The tests rely on "Data" being the selected first row and "Data2" the second.
        ASSERT_EQ(Form->Task.DirList[0]->SPath, QString::fromStdString((Root / "src" / "Data").string()));
    }
    void TearDown() override
    {
        // The form goes first, because it may still use the sink until it is destroyed.
        Form.reset();
        SetStatusSink(nullptr);
        std::error_code ignored;
        fs::remove_all(Root, ignored); // names that are no UTF-8
    }
    // Destination plus the full source path: with the root /tmp/x the backup of Data is
    // /tmp/x/dest/tmp/x/src/Data. The leading slash has to go, since appending an absolute path
    // would replace everything to the left of it.
    fs::path Backup(const char *Name) const { return Root / "dest" / Root.relative_path() / "src" / Name; }
    void ExpectOthersWhole()
    {
        EXPECT_EQ(NamesBelow(Root / "src"), SourceNames);
        EXPECT_EQ(NamesBelow(Backup("Data2")), Data2Names);
    }

    QTemporaryDir Dir;
    fs::path Root;
    // A lone byte 0xE9 is not valid UTF-8, so the name does not survive a conversion to QString
    // and back. That is why the trees are built and compared with std::string.
    const std::string Odd = std::string("caf") + char(0xE9) + ".txt";
    std::set<std::string> SourceNames, Data2Names;
    THeadlessStatusSink Sink;
    vxtest::TScriptedMessagesGuard Messages;
    std::unique_ptr<TBackupForm> Form;
    // mrYes removes the entry and deletes its backup, mrOk only removes the entry, and mrCancel
    // leaves both.
    int Answer = mrYes;
    QStringList Asked;
};

TEST_F(RemoveDirTest, DeletesOnlyTheFoldersOwnBackup)
{
    Form->RemBtn->click();
    ASSERT_EQ(Asked.size(), 1);
    // The note ends with the backup folder, so this checks the folder that would be deleted, not
    // the source.
    EXPECT_TRUE(Asked.first().endsWith("/src/Data/")) << Asked.first().toStdString();
    EXPECT_FALSE(fs::exists(Backup("Data")));
    ExpectOthersWhole();
    ASSERT_FALSE(Messages.Handler.Questions.isEmpty());
    // Five files and the link, removed as an entry of its own.
    EXPECT_TRUE(Messages.Handler.Questions.last().contains("6 files deleted"))
        << Messages.Handler.Questions.last().toStdString();
    ASSERT_EQ(Form->Task.DirList.size(), 1u);
    EXPECT_EQ(Form->Task.DirList[0]->SPath, QString::fromStdString((Root / "src" / "Data2").string()));
    EXPECT_EQ(Form->Task.EditStatus, TEditStatus::esChanged);
}

TEST_F(RemoveDirTest, YesWithoutTheBoxOrCancelDeleteNothing)
{
    // Taken before the first click and compared after both answers.
    const std::set<std::string> backup = NamesBelow(Backup("Data"));
    Answer = mrCancel;
    Form->RemBtn->click();
    EXPECT_EQ(Form->Task.DirList.size(), 2u);
    Answer = mrOk; // Yes, the box clear
    Form->RemBtn->click();
    EXPECT_EQ(Form->Task.DirList.size(), 1u);
    EXPECT_EQ(NamesBelow(Backup("Data")), backup);
    ExpectOthersWhole();
}

TEST_F(RemoveDirTest, SharedOrUnsafeBackupFoldersAreNotOffered)
{
    // One folder for all sources: the plain question.
    Form->Task.DestMode = DestModeOneDir;
    // The plain question comes through the message handler and not through the replaced
    // confirmation, so it needs its answer here and Asked stays empty.
    Messages.Handler.Answers = {mrYes};
    Form->RemBtn->click();
    EXPECT_TRUE(Asked.isEmpty());
    EXPECT_EQ(Messages.Handler.Questions.last(), "Remove selected directory from task?");
    EXPECT_EQ(Form->Task.DirList.size(), 1u);
    EXPECT_TRUE(fs::exists(Backup("Data")));

    // A zip task, a mode that empties the destination: plain as well.
    Form->SelectedDirBox->setCurrentRow(0);
    Form->Task.DestMode = DestModeZipAll;
    // No keeps the remaining entry in the list.
    Messages.Handler.Answers = {mrNo};
    Form->RemBtn->click();
    EXPECT_TRUE(Asked.isEmpty());
    EXPECT_EQ(Form->Task.DirList.size(), 1u);
    ExpectOthersWhole();
}

// One folder for all sources and one source left: its backup folder would
// be the destination itself, a whole medium or other tasks' backups too.
TEST_F(RemoveDirTest, TheDestinationItselfIsNeverOffered)
{
    Form->Task.DestMode = DestModeOneDir;
    const std::set<std::string> dest = NamesBelow(Root / "dest");
    // Data2 is removed first, so that in the second round Data is the only source. No other source
    // shares the folder then, and the only reason left against deleting is that it is the
    // destination.
    Form->SelectedDirBox->setCurrentRow(1);
    Messages.Handler.Answers = {mrYes};
    Form->RemBtn->click();
    ASSERT_EQ(Form->Task.DirList.size(), 1u);
    Form->SelectedDirBox->setCurrentRow(0);
    Messages.Handler.Answers = {mrYes};
    Form->RemBtn->click();
    EXPECT_TRUE(Asked.isEmpty()) << Asked.join(", ").toStdString();
    EXPECT_EQ(Messages.Handler.Questions.last(), "Remove selected directory from task?");
    EXPECT_TRUE(Form->Task.DirList.empty());
    EXPECT_EQ(NamesBelow(Root / "dest"), dest);
    EXPECT_EQ(NamesBelow(Root / "src"), SourceNames);
}

TEST_F(RemoveDirTest, ARelativeDestinationDeletesNothing)
{
    Form->BuZiel->setEditText("dest");
    // If the test ran in Root, "dest" would lead to the real backups and the folder would be
    // found.
    ASSERT_TRUE(fs::current_path() != Root);
    Form->RemBtn->click();
    ASSERT_EQ(Asked.size(), 1);
    // The confirmation was answered with yes, yet the folder is only reported as not found. The
    // entry leaves the list all the same.
    EXPECT_TRUE(Messages.Handler.Questions.last().contains("not found")) << Messages.Handler.Questions.last().toStdString();
    EXPECT_EQ(Form->Task.DirList.size(), 1u);
    EXPECT_TRUE(fs::exists(Backup("Data")));
    ExpectOthersWhole();
}

TEST_F(RemoveDirTest, ABackupDirGivenOnTheCommandLine)
{
    // Relative: below the destination; there is no backup there.
    Form->Task.BuDir = "run1";
    Form->RemBtn->click();
    ASSERT_EQ(Asked.size(), 1);
    // The folder from the command line is put between the destination and the source path. The
    // existing backup lies directly below "dest" and is therefore not touched.
    EXPECT_TRUE(Asked.first().contains("/dest/run1/")) << Asked.first().toStdString();
    EXPECT_TRUE(fs::exists(Backup("Data")));
    // Absolute: that folder alone.
    Form->SelectedDirBox->setCurrentRow(0);
    Form->Task.BuDir = QString::fromStdString((Root / "dest").string());
    // Points away from the backups, so Data2 can only be found through the absolute folder set
    // above.
    Form->BuZiel->setEditText(QString::fromStdString((Root / "elsewhere").string()));
    Form->RemBtn->click();
    ASSERT_EQ(Asked.size(), 2);
    EXPECT_FALSE(fs::exists(Backup("Data2")));
    EXPECT_EQ(NamesBelow(Root / "src"), SourceNames);
    EXPECT_TRUE(Form->Task.DirList.empty());
    // With the last source gone the tree must be empty too, not showing the removed folder any
    // longer.
    EXPECT_EQ(Form->SubDirsPage->Model->rowCount(), 0);
}

TEST_F(RemoveDirTest, AMissingMediumIsAskedForAndCancelDeletesNothing)
{
    // Below a mount base of removable media, with nothing mounted there.
    const QString medium = QString("/media/vx-no-medium-%1/backup").arg(::getpid());
    const std::set<std::string> backup = NamesBelow(Backup("Data"));
    // The process id in the name makes it very unlikely that such a medium exists.
    Form->BuZiel->setEditText(medium);
    // Two retries and a cancel: the medium is asked for three times, and each retry has to look
    // again.
    Messages.Handler.Answers = {mrRetry, mrRetry, mrCancel};
    Form->RemBtn->click();
    ASSERT_EQ(Asked.size(), 1);
    const QString question = "Drive \"" + medium + "\" not ready!\r\nPlease insert medium!";
    EXPECT_EQ(Messages.Handler.Questions.count(question), 3) << Messages.Handler.Questions.join('|').toStdString();
    // After the cancel the deletion ends with this message, while the entry is still removed from
    // the task.
    EXPECT_EQ(Messages.Handler.Questions.last(), "Directory \"" + medium + "\" not found!");
    // Looking for the medium must not create the folder, or the next attempt would take it for the
    // inserted one.
    EXPECT_FALSE(QFileInfo::exists(medium));
    EXPECT_EQ(Form->Task.DirList.size(), 1u);
    ExpectOthersWhole();
    EXPECT_EQ(NamesBelow(Backup("Data")), backup);
}

} // namespace
