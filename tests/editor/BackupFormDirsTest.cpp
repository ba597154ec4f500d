/*
 * Drives the folder list of a real backup window over a small folder tree on disk and compares
 * Form->Task.DirList with the rows of SelectedDirBox. The fixture gives each test a new tree and a
 * new window; the test then adds, drops, moves, replaces or removes folders. Questions of the
 * window go to scripted messages, which answer as prepared and keep the texts for checking.
 * Task.EditStatus tells whether a step counts as a change of the task.
 */
#include "editor/BackupForm.h"

#include "core/fs/MountTable.h"
#include "core/text/NameBytes.h"
#include "tests/core/ListedMountTable.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

namespace {

// Messages is declared before Form, so it is in place when the window is built and is destroyed
// after it.
class BackupFormDirsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Root = Dir.path();
        for (const char *folder : {"src/a/sub", "src/b", "other", "dest"})
            QDir().mkpath(Root + "/" + folder);
        for (const char *file : {"src/a/one.txt", "src/a/sub/deep.txt", "src/b/a b.txt", "src/b/c.txt",
                                 "other/x.txt"})
            vxtest::WriteFile(Root + "/" + file, "data");
        Form = std::make_unique<TBackupForm>();
        Form->Seams.ChooseFolder = [](const QString &, const QString &) { return QString(); };
        Form->show();
    }

    QString P(const QString &Rel) const { return Root + "/" + Rel; }
    QStringList Sources() const
    {
        QStringList result;
        for (const auto &entry : Form->Task.DirList)
            result.append(entry->SPath);
        return result;
    }

    QTemporaryDir Dir;
    QString Root;
    vxtest::TScriptedMessagesGuard Messages;
    std::unique_ptr<TBackupForm> Form;
};

// Entries are counted from 1 in the question but from 0 in DirList: src/a has index 1 and is named
// as entry 2. Answering No gives -1 and leaves the list as it was.
TEST_F(BackupFormDirsTest, OverlapIsAskedWithTheNumberOfTheEntry)
{
    ASSERT_EQ(Form->AddDirectory(P("other"), sdmNormal), 0);
    ASSERT_EQ(Form->AddDirectory(P("src/a"), sdmNormal), 1);
    EXPECT_TRUE(Messages.Handler.Questions.isEmpty());
    const struct
    {
        const char *Path;
        TSubDirMode Mode;
        bool Asked;
    } cases[] = {
        {"src/a/sub", sdmNormal, true}, // inside entry 2
        {"src", sdmNormal, true},       // holds entry 2
        {"src", sdmFiles, false},       // a set of single files takes no subfolder
        {"src/b", sdmNormal, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Path);
        Messages.Handler.Questions.clear();
        Messages.Handler.Answers = {mrNo};
        const size_t before = Form->Task.DirList.size();
        const int index = Form->AddDirectory(P(c.Path), c.Mode);
        EXPECT_EQ(!Messages.Handler.Questions.isEmpty(), c.Asked);
        if (c.Asked) {
            EXPECT_TRUE(Messages.Handler.Questions.value(0).contains("overlaps existing entry 2:\r\n" + P("src/a")));
            EXPECT_EQ(index, -1);
            EXPECT_EQ(Form->Task.DirList.size(), before);
        } else {
            EXPECT_GE(index, 0);
        }
    }
    EXPECT_EQ(Form->Task.EditStatus, TEditStatus::esChanged);
}

TEST_F(BackupFormDirsTest, DroppedFilesBecomeOneEntryPerFolder)
{
    // A pipe is neither a folder nor a regular file. It must not become an entry, nor get into the
    // filter of src/b.
    ASSERT_EQ(mkfifo(QFile::encodeName(P("src/b/fifo")).constData(), 0600), 0);
    Form->DropPaths({P("src/a"), P("src/b/a b.txt"), P("other/x.txt"), P("src/b/c.txt"), P("src/b/fifo")});
    // src/b gets its place from the first file dropped from it; c.txt, dropped after the file in
    // other, joins that entry instead of making a second one.
    ASSERT_EQ(Sources(), (QStringList{P("src/a"), P("src/b"), P("other")}));
    const TExtensionList &files = *Form->Task.DirList[1];
    EXPECT_EQ(files.SubDirMode, sdmFiles);
    EXPECT_EQ(files.FFilter.Mode(), fmInclude);
    EXPECT_EQ(files.FFilter.Filter(), "a b.txt|c.txt");
    EXPECT_EQ(Form->Task.DirList[2]->FFilter.Filter(), "x.txt");
    EXPECT_TRUE(Form->Task.MaskExprs.contains("*"));
}

TEST_F(BackupFormDirsTest, MovingAndSortingKeepTheEntriesWhole)
{
    for (const char *folder : {"src/b", "other", "src/a"})
        Form->AddDirectory(P(folder), sdmNormal);
    // Each new folder goes after the selected one.
    ASSERT_EQ(Sources(), (QStringList{P("src/b"), P("other"), P("src/a")}));
    // The cleared mark on src/a is there to be followed: sorting takes the entry from index 2 to
    // 1, moving it up takes it to 0, and the mark must arrive with it.
    Form->Task.DirList[2]->Selected = false;
    Form->SetSortDirs(true);
    EXPECT_EQ(Sources(), (QStringList{P("other"), P("src/a"), P("src/b")}));
    Form->SelectedDirBox->setCurrentRow(1);
    Form->MoveSelectedDir(-1);
    EXPECT_FALSE(Form->SortDirs);
    EXPECT_EQ(Sources(), (QStringList{P("src/a"), P("other"), P("src/b")}));
    EXPECT_FALSE(Form->Task.DirList[0]->Selected);
    EXPECT_EQ(Form->SelectedDirBox->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(Form->SelectedDirIndex(), 0);
    Form->MoveSelectedDir(-1); // the first does not move up
    EXPECT_EQ(Sources().first(), P("src/a"));
}

TEST_F(BackupFormDirsTest, RemovingUnavailableFoldersChangesNothingWhenAllArePresent)
{
    Form->AddDirectory(P("src/a"), sdmNormal);
    // Adding the folder marked the task as changed; it is set back to saved so that a later change
    // can be seen.
    Form->SetEditStatus(TEditStatus::esSaved);
    Form->RemoveUnavailableDirs();
    EXPECT_EQ(Form->Task.DirList.size(), 1u);
    EXPECT_EQ(Form->Task.EditStatus, TEditStatus::esSaved);

    QDir(P("src/a")).removeRecursively();
    // This call brings IsAvailable and the text of the row up to date but keeps the entry in the
    // task. The removal below takes it out and marks the task as changed.
    Form->CheckDirsAvailable();
    EXPECT_FALSE(Form->Task.DirList[0]->IsAvailable);
    EXPECT_TRUE(Form->SelectedDirBox->item(0)->text().endsWith(" (not available)"));
    EXPECT_EQ(Form->Task.EditStatus, TEditStatus::esSaved); // availability is no change of the task
    Form->RemoveUnavailableDirs();
    EXPECT_TRUE(Form->Task.DirList.empty());
    EXPECT_EQ(Form->Task.EditStatus, TEditStatus::esChanged);
}

TEST_F(BackupFormDirsTest, FailedReplacementKeepsTheEntryAsItWas)
{
    Form->AddDirectory(P("src/a"), sdmNormal);
    TExtensionList &entry = *Form->Task.DirList[0];
    // Settings that a new entry would not have, so a replacement that reset them before failing
    // would show.
    entry.InclMode = buInclude;
    entry.Include.SetCommaText("TXT,DOC");
    Form->ReplaceDirectory(QString(), 0, P("missing"));
    EXPECT_TRUE(Messages.Handler.Questions.contains("Directory \"" + P("missing") + "\" not found!"));
    EXPECT_EQ(entry.SPath, P("src/a"));
    EXPECT_EQ(entry.InclMode, buInclude);
    EXPECT_EQ(entry.Include.CommaText(), "TXT,DOC");

    Form->ReplaceDirectory(QString(), 0, P("src/b"));
    // Read from DirList again, because a successful replacement may put another object there and
    // leave the reference above dangling.
    EXPECT_EQ(Form->Task.DirList[0]->SPath, P("src/b"));
    EXPECT_EQ(Form->Task.DirList[0]->InclMode, buExclude);
}

TEST_F(BackupFormDirsTest, FolderOfAMissingVolumeComesBackWhenItIsMounted)
{
    vxtest::TListedMountTable table;
    table.Entries = {{"/", "/dev/sda1", "ext4", "", ""}};
    // From here the volumes come from this table and not from the system. The table is a local
    // object, so it has to be unset before the test ends.
    SetMountTable(&table);
    // A folder recorded on the volume "STICK", which is not there.
    auto entry = std::make_unique<TExtensionList>(Form->Task.NewPeriod, sdmNormal);
    entry->VPath = entry->SPath = P("src/a");
    entry->VName = "STICK";
    Form->Task.DirList.push_back(std::move(entry));
    Form->CheckDirsAvailable();
    // The folder does exist on disk, but the volume name decides: no mounted volume is called
    // STICK, so the entry is unavailable and its row disabled.
    EXPECT_FALSE(Form->Task.DirList[0]->IsAvailable);
    EXPECT_FALSE(Form->SelectedDirBox->item(0)->flags().testFlag(Qt::ItemIsEnabled));

    // Mounts STICK at the root of the test tree, so the recorded path now lies on the named
    // volume.
    table.Entries.append({Root, "/dev/sdb1", "vfat", "STICK", "1234"});
    Form->CheckDirsAvailable();
    EXPECT_TRUE(Form->Task.DirList[0]->IsAvailable);
    EXPECT_TRUE(Form->SelectedDirBox->item(0)->flags().testFlag(Qt::ItemIsEnabled));
    // The only folder was scanned again: its files are counted.
    EXPECT_GT(Form->Task.DirList[0]->TCount + Form->Task.DirList[0]->ECount, 0);
    SetMountTable(nullptr);
}

TEST_F(BackupFormDirsTest, OddNamesAreShownEscapedAndStoredExactly)
{
    // A tab, blanks and the byte FF, which cannot occur in valid UTF-8.
    const QString odd = P("tab\tand blank ") + BytesToName(QByteArray("\xFF", 1));
    // Qt would write the raw byte as another character: make it as the
    // program names it.
    ASSERT_TRUE(std::filesystem::create_directories(NameToBytes(odd).toStdString()));
    ASSERT_EQ(Form->AddDirectory(odd, sdmNormal), 0);
    EXPECT_EQ(Form->Task.DirList[0]->SPath, odd);
    const QString shown = Form->SelectedDirBox->item(0)->text();
    EXPECT_FALSE(shown.contains('\t'));
    EXPECT_TRUE(shown.contains("tab\\tand blank \\xFF"));
    const QString task = P("odd.buj");
    ASSERT_TRUE(Form->Task.SaveTaskFile(task));
    TBuTask reread;
    ASSERT_TRUE(reread.LoadTaskFile(task, true, iaNone));
    ASSERT_EQ(reread.DirList.size(), 1u);
    EXPECT_EQ(reread.DirList[0]->SPath, odd);
}

TEST_F(BackupFormDirsTest, FolderWithALineBreakIsRefusedNotStoredAsAnother)
{
    // A task file line cannot hold the break; stored, it would name "line break".
    const QString odd = P("line\nbreak");
    ASSERT_TRUE(QDir().mkpath(odd));
    // The folder with a blank exists too, so a name altered on its way into the task would be
    // accepted without notice.
    ASSERT_TRUE(QDir().mkpath(P("line break")));
    EXPECT_EQ(Form->AddDirectory(odd, sdmNormal), -1);
    EXPECT_TRUE(Form->Task.DirList.empty());
    ASSERT_FALSE(Messages.Handler.Questions.isEmpty());
    EXPECT_TRUE(Messages.Handler.Questions.last().contains("line\\nbreak"));

    ASSERT_EQ(Form->AddDirectory(P("src/a"), sdmNormal), 0);
    Form->ReplaceDirectory(QString(), 0, odd);
    EXPECT_EQ(Form->Task.DirList[0]->SPath, P("src/a"));
}

// Only a missing folder fails the scan: one the user cannot read is added
// and counts no files (the run reports it when it cannot read it).
TEST_F(BackupFormDirsTest, UnreadableFolderIsAddedWithoutFiles)
{
    if (vxtest::RanAsUnprivilegedUser())
        return;
    // Write permission alone allows neither listing nor entering the folder.
    QFile::setPermissions(P("src/b"), QFile::WriteOwner);
    const int index = Form->AddDirectory(P("src/b"), sdmNormal);
    // Restored before the first assertion, because a failing ASSERT_GE leaves the test at once and
    // the temporary folder could then not be cleared away completely.
    QFile::setPermissions(P("src/b"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_GE(index, 0);
    EXPECT_FALSE(Messages.Handler.Questions.contains("Directory \"" + P("src/b") + "\" not found!"));
    EXPECT_EQ(Form->Task.DirList[index]->SPath, P("src/b"));
    EXPECT_EQ(Form->Task.DirList[index]->TCount, 0);
}

} // namespace
