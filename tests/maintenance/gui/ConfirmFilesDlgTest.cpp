// The confirmation list in its window, as the restore run's seam: what the
// user leaves marked is what the run writes, "No" writes nothing, files of
// an encrypted backup are shown through private copies gone afterwards;
// the marks, search, messages, keys and the external programs' dialog.
#include "controls/ConfirmFilesDlg.h"
#include "controls/ExtViewDlg.h"
#include "core/sys/RunFolders.h"
#include "tests/controls/DialogDriver.h"
#include "tests/maintenance/RestoreRunFixture.h"
#include "tests/support/ScriptedMessages.h"

#include <QHeaderView>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

namespace {

using vxtest::ReadFile;
using vxtest::WhenShown;

// The row of the file Name in the list shown, -1 when it is not there.
int RowOf(TConfirmFiles *Form, const QString &Name)
{
    // The rows are those of the folder now shown, so a file of another folder is found only after
    // ShowFolder. The name in column 0 must match in full.
    const auto *model = Form->lvFiles->model();
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->index(r, 0).data().toString() == Name)
            return r;
    return -1;
}

// Toggles a mark as the mouse does. Row must be one that RowOf has found: for -1 the index is
// invalid and has no rectangle to click.
void ClickRow(TConfirmFiles *Form, int Row)
{
    // visualRect answers in the coordinates of the viewport, so the click has to go to the
    // viewport and not to the list widget itself.
    const QRect rect = Form->lvFiles->visualRect(Form->lvFiles->model()->index(Row, 1));
    QTest::mouseClick(Form->lvFiles->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

// Shows the folder whose node text begins with Name.
void ShowFolder(TConfirmFiles *Form, const QString &Name)
{
    TConfirmNode *node = Form->Tree()->FindNode(Name + "*", nullptr);
    // A failed ASSERT leaves this helper but not its caller, which then goes on with the folder
    // shown before.
    ASSERT_NE(node, nullptr) << Name.toStdString();
    Form->ShowNode(node);
}

// Adds d.txt, sub/c.txt and sub/e.txt to the a.txt and sub/b.txt of the base fixture, five source
// files in all, and lets the restore run open the real dialog. Each test arms WhenShown before
// Restore, because the call returns only after the dialog has been answered.
class ConfirmFilesDlgTest : public vxtest::RestoreRunTest
{
protected:
    void SetUp() override
    {
        RestoreRunTest::SetUp();
        Write("src/d.txt", "delta");
        Write("src/sub/c.txt", "charlie");
        Write("src/sub/e.txt", "echo");
        RunSeams.ConfirmFileList = ConfirmFileRequest;
    }
    // Target files that must stay as they were.
    void Keep(const QString &Rel)
    {
        // Made for a file at the top as well, so that a Rel such as "sub/c.txt" has its parent
        // folder.
        MkDir("out/sub");
        // The text differs from that of the source file, so an overwritten target shows in its
        // content.
        Write("out/" + Rel, "old " + Rel.toUtf8());
    }
};

TEST_F(ConfirmFilesDlgTest, OnlyWhatStaysMarkedIsRestored)
{
    Backup();
    Keep("d.txt");
    Keep("sub/c.txt");
    // Set by the handler and checked after the run: if the dialog did not open, the expectations
    // inside the handler would be skipped without a failure.
    bool shown = false;
    WhenShown<TConfirmFiles>([&shown](TConfirmFiles *Form) {
        shown = true;
        EXPECT_EQ(Form->laQuestion->text(), "Should all selected files be restored?");
        ClickRow(Form, RowOf(Form, "d.txt"));
        ShowFolder(Form, "sub");
        ClickRow(Form, RowOf(Form, "c.txt"));
        // Five files less d.txt and sub/c.txt leaves a.txt, sub/b.txt and sub/e.txt. The label
        // counts over all folders, not just the one shown.
        EXPECT_EQ(Form->laSelected->text(), "3 files selected");
        // In sub the files b.txt and e.txt are still marked and c.txt is not, so the folder is
        // neither fully marked nor unmarked.
        EXPECT_EQ(Form->CurrentNode()->State, msPartly);
        Form->btnYes->click();
    });
    EXPECT_EQ(Restore(Base, iaPrompt), 0) << RestoreLog().join('\n').toStdString();
    EXPECT_TRUE(shown);
    EXPECT_EQ(ReadFile(Path("out/d.txt")), "old d.txt");
    EXPECT_EQ(ReadFile(Path("out/sub/c.txt")), "old sub/c.txt");
    for (const char *f : {"a.txt", "sub/b.txt", "sub/e.txt"})
        EXPECT_EQ(ReadFile(Path(QString("out/") + f)), ReadFile(Path(QString("src/") + f))) << f;
    EXPECT_EQ(Counters.Restored, 3);
}

TEST_F(ConfirmFilesDlgTest, NoWritesNothing)
{
    Backup();
    Keep("d.txt");
    WhenShown<TConfirmFiles>([](TConfirmFiles *Form) { Form->btnNo->click(); });
    Restore(Base, iaPrompt);
    EXPECT_TRUE(RestoreLogHas("Canceled by user")) << RestoreLog().join('\n').toStdString();
    QStringList files;
    // Hidden files and subfolders are included, so a leftover under a dotted name or in out/sub
    // would be noticed. The folder out/sub made by Keep is no file and does not count.
    QDirIterator it(Path("out"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    EXPECT_EQ(files, QStringList{Path("out/d.txt")});
    EXPECT_EQ(ReadFile(Path("out/d.txt")), "old d.txt");
}

// The task holds the password: viewing asks nothing, the copy equals the
// original and is gone when the dialog has ended.
TEST_F(ConfirmFilesDlgTest, EncryptedFileIsViewedThroughAPrivateCopy)
{
    Setup.SetEncryptMode(1);
    Setup.cbFixPwd = true;
    Setup.CryptPwd = "secret";
    Backup();
    // The same password as the backup's, so that neither the run nor the viewing has a reason to
    // ask.
    Base.DefPwd = "secret";
    QString copy;
    WhenShown<TConfirmFiles>([&copy](TConfirmFiles *Form) {
        ShowFolder(Form, "sub");
        const int row = RowOf(Form, "c.txt");
        ASSERT_GE(row, 0);
        copy = Form->ViewFile(row);
        EXPECT_EQ(ReadFile(copy), "charlie");
        EXPECT_TRUE(copy.startsWith(GetProgTempDir())) << copy.toStdString();
        EXPECT_EQ(Form->TempFiles(), QStringList{copy});
        Form->btnNo->click();
    });
    auto *headless = dynamic_cast<THeadlessSecretPrompt *>(GetSecretPrompt());
    ASSERT_NE(headless, nullptr);
    // Drops whatever was recorded up to here, so that any record found after Restore comes from
    // the restore or its dialog.
    headless->ClearRecords();
    Restore(Base, iaPrompt);
    EXPECT_TRUE(headless->Records().empty());
    // Without this the last check could pass for nothing: had the handler not run, copy would be
    // empty, and an empty path does not exist either.
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(copy));
}

// A wrong password for viewing: the invalid-password message, the
// password forgotten, no copy left.
TEST_F(ConfirmFilesDlgTest, WrongPasswordForViewing)
{
    Setup.SetEncryptMode(1);
    Setup.cbFixPwd = true;
    Setup.CryptPwd = "secret";
    Backup();
    // The list is built by hand, in the order root, folder, file, so that ConfirmFileList can be
    // called directly with a password that does not fit the backup.
    TFileTransferList list;
    list.AddItem("/dest/", ftRoot, Path("dest/"), Path("out/"), 0, 0);
    list.AddAndSelectItem("./", ftDir, Path("dest/"), Path("out/"), 0, 0);
    list.AddItem("a.txt.enc", ftFile, Path("dest/a.txt.enc"), Path("out/a.txt"), 0, 0, 0, 5, 5, false, false, true,
                 true);
    vxtest::TScriptedMessagesGuard messages;
    // ViewFile reports its failure with an empty string; a different start value tells that result
    // from a handler that did not run.
    QString copy = "unset";
    WhenShown<TConfirmFiles>([&copy](TConfirmFiles *Form) {
        copy = Form->ViewFile(0);
        Form->btnNo->click();
    });
    EXPECT_FALSE(ConfirmFileList(cmRestore, cmAll, "t", Path("dest"), "to: out", "", "", "", "wrong", 0, false, 1, list));
    EXPECT_EQ(copy, "");
    ASSERT_EQ(messages.Handler.Questions.size(), 1);
    EXPECT_TRUE(messages.Handler.Questions[0].contains("is invalid!"));
}

TEST(ConfirmFilesDlg, EdgeCasesOfMarking)
{
    vxtest::TScriptedMessagesGuard messages;
    // One root, one folder, no files: Yes is refused.
    {
        TFileTransferList list;
        list.AddItem("/b/", ftRoot, "/b/", "/t/", 0, 0);
        list.AddAndSelectItem("./", ftDir, "/b/", "/t/", 0, 0);
        WhenShown<TConfirmFiles>([](TConfirmFiles *Form) {
            // The folder was added as selected and counts as marked even without files, so the
            // refusal of Yes depends on the files and not on the state of the folder.
            EXPECT_EQ(Form->CurrentNode()->State, msMarked);
            EXPECT_EQ(Form->lvFiles->model()->rowCount(), 0);
            Form->btnYes->click();
            EXPECT_TRUE(Form->isVisible());
            // The refused Yes left the dialog open; No ends it and lets ConfirmFileList return.
            Form->btnNo->click();
        });
        EXPECT_FALSE(ConfirmFileList(cmRestore, cmAll, "", "/b/", "", "", "", "", "", 0, false, 1, list));
        EXPECT_EQ(messages.Handler.Questions, QStringList{"No files selected!"});
    }
    // Nothing found: a message, no dialog.
    {
        // The blocks share one message guard, so the questions of the block before must go first.
        messages.Handler.Questions.clear();
        TFileTransferList list;
        EXPECT_FALSE(ConfirmFileList(cmCleanUpDirs, cmNone, "", "/b/", "", "", "", "", "", 0, false, 0, list));
        EXPECT_EQ(messages.Handler.Questions, QStringList{"No matching directories found!"});
    }
    // Above 5000 folders a folder with subfolders is marked alone.
    {
        messages.Handler.Questions.clear();
        TFileTransferList list;
        list.AddItem("/b/", ftRoot, "/b/", "/t/", 0, 0);
        list.AddAndSelectItem("./", ftDir, "/b/", "/t/", 0, 0);
        // The loop includes its limit and so makes MaxCountedFolders + 1 folders with one file
        // each, one more than the limit. The folder d gets no entry of its own; the tree derives
        // it from the paths below it.
        for (int i = 0; i <= MaxCountedFolders; ++i) {
            list.AddAndSelectItem(QStringLiteral("./d/%1/").arg(i), ftDir, "/b/", "/t/", 0, 0);
            list.AddItem("f", ftFile, "/b/f", "/t/f", 0, 0, 0, 1, 1, false, false, false, true);
        }
        WhenShown<TConfirmFiles>([](TConfirmFiles *Form) {
            TConfirmNode *d = Form->Tree()->FindNode("d", nullptr);
            ASSERT_NE(d, nullptr);
            auto *model = Form->tvDirs->model();
            // Walks from the invisible root to the first top row, its first child and that one's
            // first child; the text check makes sure that this is d.
            QModelIndex index = model->index(0, 0, QModelIndex());
            index = model->index(0, 0, index);
            index = model->index(0, 0, index);
            ASSERT_EQ(index.data().toString(), "d");
            // Goes through the model, as a click on the check box would, so the rule for large
            // trees applies.
            model->setData(index, Qt::Unchecked, Qt::CheckStateRole);
            EXPECT_EQ(d->State, msUnmarked);
            // All files are still selected: unmarking d did not reach the folders below it.
            EXPECT_EQ(Form->laSelected->text(), QString("%1 files selected").arg(MaxCountedFolders + 1));
            Form->btnNo->click();
        });
        ConfirmFileList(cmRestore, cmAll, "", "/b/", "", "", "", "", "", 0, false, 1, list);
        EXPECT_EQ(messages.Handler.Questions.size(), 1);
        // value(0) gives an empty string for an empty list, so a missing message fails the check
        // instead of reading past the end.
        EXPECT_TRUE(messages.Handler.Questions.value(0).startsWith("Since there are too many subdirectories"));
    }
}

TEST(ConfirmFilesDlg, SearchSortAndKeys)
{
    vxtest::TScriptedMessagesGuard messages;
    TFileTransferList list;
    list.AddItem("/c/", ftRoot, "/c/", QString(), 0, 0);
    list.AddAndSelectItem("/c", ftDir, "/c/", QString(), 0, 0);
    list.AddItem("b.log", ftFile, "/c/b.log", 2.0, 10, 0);
    list.AddItem("Annual report.txt", ftFile, "/c/Annual report.txt", 3.0, 300, 0);
    list.AddItem("c.log", ftFile, "/c/c.log", 1.0, 20, 0);
    // Entries 0 and 1 are the root and the folder; 2 to 4 are the files b.log, Annual report.txt
    // and c.log.
    for (int i = 2; i < 5; ++i)
        list.SetSelected(i, true);
    WhenShown<TConfirmFiles>([](TConfirmFiles *Form) {
        EXPECT_EQ(Form->windowTitle(), "Delete files [cleanup.cuj ]");
        EXPECT_EQ(Form->HelpTopic(), "vx-restore.html");
        EXPECT_EQ(Form->laDest->text(), "Select files:");
        // Sizes of a cleanup are the stored ones, both ways.
        Form->lvFiles->header()->sectionClicked(2);
        // The sizes are 10, 20 and 300, so b.log comes first. Sorted by name the annual report
        // would lead, so this order shows that the size column was used.
        EXPECT_EQ(Form->lvFiles->model()->index(0, 0).data().toString(), "b.log");
        Form->lvFiles->header()->sectionClicked(2);
        EXPECT_EQ(Form->lvFiles->model()->index(0, 0).data().toString(), "Annual report.txt");
        Form->edSearch->setText("report");
        QTest::keyClick(Form->edSearch, Qt::Key_Return);
        // Return in the search field must search and not press a default button, which would end
        // the dialog.
        EXPECT_TRUE(Form->isVisible());
        const QModelIndex current = Form->lvFiles->currentIndex();
        // The current index may be in any column; the name is read from column 0 of its row.
        EXPECT_EQ(current.sibling(current.row(), 0).data().toString(), "Annual report.txt");
        // Space marks the current row.
        Form->lvFiles->setFocus();
        QTest::keyClick(Form->lvFiles, Qt::Key_Space);
        // Three files were marked and the space key took the mark from the one the search had
        // found.
        EXPECT_EQ(Form->laSelected->text(), "2 files selected");
        Form->btnYes->click();
    });
    EXPECT_TRUE(ConfirmFileList(cmCleanupFiles, cmView, "cleanup.cuj", "/c/", "", "Mode: all", "Age: all", "", "", 0,
                                false, 3, list));
    // The marks are written back into the caller's list: entry 3, the annual report, is off, while
    // b.log is still on.
    EXPECT_FALSE(list.GetSelected(3));
    EXPECT_TRUE(list.GetSelected(2));
    EXPECT_TRUE(messages.Handler.Questions.isEmpty());
}

TEST(ConfirmFilesDlg, ExternalProgramsDialog)
{
    TExternalViewerDialog form;
    form.SetCompareProgram("/opt/winmerge/WinMergeU");
    EXPECT_EQ(form.edOptions->text(), "/e /x /s /u /wl /wr");
    form.SetCompareProgram("/usr/bin/meld");
    // A program without options of its own clears the field, so those of the program before are
    // not carried over.
    EXPECT_EQ(form.edOptions->text(), "");
    QString view = "v", comp = "c", opt = "o";
    WhenShown<TExternalViewerDialog>([](TExternalViewerDialog *F) {
        F->edViewer->setText("/usr/bin/less");
        F->CancelBtn->click();
    });
    EXPECT_FALSE(form.Execute(view, comp, opt));
    // The strings are passed in and out; Cancel leaves the caller's value although the field was
    // edited.
    EXPECT_EQ(view, "v");
    WhenShown<TExternalViewerDialog>([](TExternalViewerDialog *F) {
        F->edViewer->setText("/usr/bin/less");
        F->OKBtn->click();
    });
    EXPECT_TRUE(form.Execute(view, comp, opt));
    EXPECT_EQ(view, "/usr/bin/less");
}

} // namespace

// The list shows each file's time on the user's clock, whatever form keeps
// it: New York's, four hours behind the UTC the run works in.
TEST_F(ConfirmFilesDlgTest, TimesAreShownOnTheUsersClock)
{
    // Sets the time zone for this test and puts the old one back in its destructor, which also
    // runs when an ASSERT leaves the test early.
    struct TZone
    {
        // Members are initialized before the constructor body, so this reads TZ before it is
        // replaced.
        QByteArray Old = qgetenv("TZ");
        TZone()
        {
            qputenv("TZ", "America/New_York");
            // The C library takes over a changed TZ with tzset, hence the call after each change.
            tzset();
        }
        ~TZone()
        {
            // A null array means that TZ was not set at all, which is not the same as set but
            // empty.
            if (Old.isNull())
                qunsetenv("TZ");
            else
                qputenv("TZ", Old);
            tzset();
        }
    } zone;
    struct Row
    {
        const char *What;
        int DestMode;
        int Mode;
        const char *Source; // the folder, or the archives' mask
    };
    const Row rows[] = {
        {"plain copies", 2, rmSeparateFiles, "dest"},
        {"archives per folder", DestModeZipBySubdir, rmZipPerFolder, "*.zip"},
    };
    // 2024-05-06 12:53:20 UTC, 08:53 in New York.
    const timespec t[2] = {{1715000000, 0}, {1715000000, 0}};
    // The time is set before the backups are made, so both forms store this one.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(Path("src/d.txt")).constData(), t, 0), 0);
    const QString shown = QLocale().toString(QDateTime(QDate(2024, 5, 6), QTime(8, 53, 20)), QLocale::ShortFormat);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.What);
        Setup.DestMode = row.DestMode;
        BackupAs(vxtest::StoredForms[0], "dest");
        QString text;
        WhenShown<TConfirmFiles>([&text](TConfirmFiles *Form) {
            const int r = RowOf(Form, "d.txt");
            // If the file is not listed, text stays empty and the comparison after the run fails.
            if (r >= 0)
                text = Form->lvFiles->model()->index(r, 1).data().toString();
            Form->btnNo->click();
        });
        // A fresh copy of Base for each case, so mode and source do not carry over to the next.
        TRestoreTask task = Base;
        task.RestMode = row.Mode;
        // For the archives this is still a mask, which the loop below replaces by a real file. For
        // "dest" it is already the folder.
        task.Source = Path(row.Source);
        // The archive of the source's own folder keeps its path below dest.
        for (QDirIterator it(Path("dest"), {row.Source}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            if (const QString a = it.next(); QFileInfo(a).path().endsWith("/src"))
                task.Source = a;
        Restore(task, iaPrompt);
        // Compared as std::string so that a failure prints readable text.
        EXPECT_EQ(text.toStdString(), shown.toStdString());
    }
}
