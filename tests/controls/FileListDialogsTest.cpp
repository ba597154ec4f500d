/*
 * Drives the dialogs that list files through their public widgets, with texts and folders made
 * here. Row filtering, column texts and searching are checked first as plain functions over one
 * shared preview list, then through the preview window. Dialogs that block until answered get
 * their clicks from a callback queued before the call, while windows that return at once are used
 * directly. Messages go to a scripted handler installed for the length of a test, so nothing waits
 * for a user and the texts can be counted.
 */
#include "controls/FileListDialogs.h"

#include "core/settings/TextFilter.h"
#include "core/text/Translate.h"

#include "tests/support/ScriptedMessages.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs Act on the modal window once it is shown.
void WhenShown(const std::function<void(QWidget *)> &Act)
{
    // The zero timer fires from the event loop of the modal dialog, so this has to be called
    // before the call that blocks. Act is captured by copy because this function has returned by
    // then. Without a modal window Act is not run.
    QTimer::singleShot(0, [Act] {
        if (QWidget *W = QApplication::activeModalWidget())
            Act(W);
    });
}

// The tests rely on these positions: row 0 is a folder with 2 files, rows 1 and 2 are files with
// date and size split by bars, row 3 is an empty folder and row 4 is an excluded entry. Moving one
// changes the expected numbers below.
const QList<TPreviewEntry> Preview = {
    {QStringLiteral("*docs"), 2},
    {QStringLiteral("report.txt|2026-12-01 10:00|1,024"), 0},
    {QStringLiteral("notes.md|2026-12-02 11:00|12"), 0},
    {QStringLiteral("*empty"), 0},
    {QStringLiteral("#cache"), 0},
};

TEST(FileListDialogsTest, PreviewRowsFollowTheFolderFilter)
{
    struct Case
    {
        TDirView View;
        QList<int> Rows;
    };
    // Each view drops one more row than the one before: dvSelected loses the excluded row 4,
    // dvNotEmpty also loses row 3, the folder with a count of 0.
    const Case cases[] = {
        {dvAll, {0, 1, 2, 3, 4}},
        {dvSelected, {0, 1, 2, 3}},
        {dvNotEmpty, {0, 1, 2}},
    };
    for (const Case &c : cases) {
        QList<int> Rows;
        for (int i = 0; i < Preview.size(); ++i)
            if (PreviewRowVisible(Preview.at(i), c.View))
                Rows << i;
        EXPECT_EQ(Rows, c.Rows) << c.View;
    }
    // The count and state texts are translated, so the language is fixed before they are compared.
    SetTranslationLanguage(QStringLiteral("en"));
    EXPECT_EQ(PreviewColumns(Preview.at(0), false), (QStringList{"docs", "2 files", ""}));
    EXPECT_EQ(PreviewColumns(Preview.at(3), false), (QStringList{"empty", "No files", ""}));
    EXPECT_EQ(PreviewColumns(Preview.at(1), false), (QStringList{"report.txt", "2026-12-01 10:00", "1,024"}));
    EXPECT_EQ(PreviewColumns(Preview.at(4), false).at(1), QStringLiteral("excluded"));
    // The last argument changes only the wording expected for the marked row, from "excluded" to
    // "not excluded".
    EXPECT_EQ(PreviewColumns(Preview.at(4), true).at(1), QStringLiteral("not excluded"));
}

TEST(FileListDialogsTest, SearchTakesTextsAsPartsAndMasksAsGiven)
{
    const QList<int> All = {0, 1, 2, 3, 4};
    struct Case
    {
        const char *Text;
        int From, Row;
    };
    // The only "report" is in row 1, so a search from 0 gives 1 in either case of letters, while
    // one from 2 gives -1: it does not wrap round to the top.
    const Case cases[] = {
        {"report", 0, 1}, {"REPORT", 0, 1}, {"report", 2, -1}, // after the last hit: none
        {"*.md*", 0, 2},  {"n?tes*", 0, 2}, {"cache", 0, 4},   {"missing", 0, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FindPreviewRow(Preview, All, c.From, QString::fromLatin1(c.Text)), c.Row) << c.Text;
}

TEST(FileListDialogsTest, ThePreviewShowsItsRowsAndReportsTheLastHit)
{
    SetTranslationLanguage(QStringLiteral("en"));
    vxtest::TScriptedMessages Messages;
    SetMessageHandler(&Messages);
    TShowFilePreview Form;
    // Execute returns while the form is still usable, so the widgets are driven after it and no
    // queued callback is needed.
    Form.Execute(QStringLiteral("Preview"), QStringLiteral("/home/u"), QStringLiteral("hint"), poNotEmpty, Preview,
                 false);
    EXPECT_EQ(Form.lvwFiles->topLevelItemCount(), 3);
    // Choosing another folder view fills the list again at once: the 3 rows of poNotEmpty become
    // all 5.
    Form.rbAll->setChecked(true);
    EXPECT_EQ(Form.lvwFiles->topLevelItemCount(), 5);
    Form.edSearch->setText(QStringLiteral("report"));
    Form.btSearch->click();
    EXPECT_EQ(Form.lvwFiles->currentItem()->text(0), QStringLiteral("report.txt"));
    // The current row is the only hit, so going on from it ends in the message, which the handler
    // records.
    Form.btSearchNext->click();
    ASSERT_EQ(Messages.Questions.size(), 1);
    EXPECT_EQ(Messages.Questions.constFirst(), QStringLiteral("No more matches found!"));

    TShowFilePreview NoDirs;
    NoDirs.Execute(QStringLiteral("Preview"), QString(), QString(), poNoDirSel | poShowCrTm, Preview, false);
    EXPECT_TRUE(NoDirs.rgDirs->isHidden());
    EXPECT_EQ(NoDirs.lvwFiles->topLevelItemCount(), 3);
    EXPECT_EQ(NoDirs.lvwFiles->headerItem()->text(1), QStringLiteral("Created"));
    // The handler is a local of this test, so the global pointer is cleared before the object
    // goes.
    SetMessageHandler(nullptr);
}

TEST(FileListDialogsTest, ConfirmDeleteDirectoryTellsHowTheBoxWasLeft)
{
    struct Case
    {
        int Clicks; // on the box before the answer
        bool Yes;
        int Result;
    };
    // The box has three outcomes: untouched gives mrOk, one click mrYes and two clicks mrNo.
    // Cancel wins over the box, as the last case shows with one click.
    const Case cases[] = {
        {0, true, mrOk}, {1, true, mrYes}, {2, true, mrNo}, {1, false, mrCancel},
    };
    for (const Case &c : cases) {
        WhenShown([c](QWidget *W) {
            auto *Form = qobject_cast<TConfirmDelDirDialog *>(W);
            for (int i = 0; i < c.Clicks; ++i)
                Form->cbConfirm->click();
            (c.Yes ? Form->OKBtn : Form->CancelBtn)->click();
        });
        EXPECT_EQ(ConfirmDeleteDirectory(QPoint(-1, -1), QStringLiteral("/home/u/docs"), QStringLiteral("/backup/docs")),
                  c.Result)
            << c.Clicks << " " << c.Yes;
    }
    WhenShown([](QWidget *W) { QTest::keyClick(W, Qt::Key_Escape); });
    EXPECT_EQ(ConfirmDeleteDirectory(QPoint(10, 10), QStringLiteral("/a"), QStringLiteral("/b")), mrCancel);
}

TEST(FileListDialogsTest, ConfirmDeleteSourceSetsOnlyItsTwoBits)
{
    // Bit 2 stands for the root folder box and bit 1 for the other one, so 2 opens with only
    // cbDelRootDir ticked, and ticking cbDeleteDirs makes it 2 | 1 = 3.
    int DelDirs = 2;
    WhenShown([](QWidget *W) {
        auto *Form = qobject_cast<TConfirmDeleteDialog *>(W);
        EXPECT_FALSE(Form->cbDeleteDirs->isChecked());
        EXPECT_TRUE(Form->cbDelRootDir->isChecked());
        Form->cbDeleteDirs->click();
        Form->OKBtn->click();
    });
    EXPECT_TRUE(ConfirmDeleteSource(QStringLiteral("Task"), DelDirs));
    EXPECT_EQ(DelDirs, 3);

    // 0x10 belongs to neither box. Cancelling has to leave the whole number as it was, 0x11.
    DelDirs = 0x10 | 1;
    WhenShown([](QWidget *W) { qobject_cast<TConfirmDeleteDialog *>(W)->CancelBtn->click(); });
    EXPECT_FALSE(ConfirmDeleteSource(QStringLiteral("Task"), DelDirs));
    EXPECT_EQ(DelDirs, 0x11) << "No leaves it alone";
}

TEST(FileListDialogsTest, SelectedFilesBecomeTheFilterAndNamesWithABarAreRefused)
{
    QTemporaryDir Dir;
    // The bar separates names in the filter text, so "c|d.txt" could not be told from two names.
    // The file system must allow a bar in a name for this test to run.
    for (const char *Name : {"a.txt", "b.txt", "c|d.txt", ".hidden"}) {
        QFile F(Dir.filePath(QString::fromLatin1(Name)));
        ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    }
    vxtest::TScriptedMessages Messages;
    SetMessageHandler(&Messages);
    TTextFilter Filter(true, true);
    Filter.SetMode(fmExclude);
    Filter.SetFilter(QStringLiteral("a.txt|b.txt"));

    // Opened with both names and the invert box; OK writes the same back.
    WhenShown([](QWidget *W) {
        auto *Form = qobject_cast<TSelectFilesDialog *>(W);
        EXPECT_TRUE(Form->cbInvert->isChecked());
        EXPECT_EQ(Form->lbFiles->count(), 2);
        EXPECT_EQ(Form->FileListBox->count(), 4);
        Form->OKBtn->click();
    });
    ASSERT_TRUE(SelectBackupFiles(Dir.path(), Filter));
    EXPECT_EQ(Filter.Filter(), QStringLiteral("a.txt|b.txt"));
    EXPECT_EQ(Filter.Mode(), fmExclude);

    // All four files are added to a list that already holds a.txt and b.txt: those two are not
    // repeated, the name with the bar is refused with a message, and .hidden is the one addition.
    // The click on the ticked invert box turns fmExclude into fmInclude.
    WhenShown([](QWidget *W) {
        auto *Form = qobject_cast<TSelectFilesDialog *>(W);
        Form->FileListBox->selectAll();
        Form->btnAdd->click();
        Form->cbInvert->click();
        Form->OKBtn->click();
    });
    ASSERT_TRUE(SelectBackupFiles(Dir.path(), Filter));
    EXPECT_EQ(Filter.Filter(), QStringLiteral("a.txt|b.txt|.hidden")) << "no duplicates, no name with a bar";
    EXPECT_EQ(Filter.Mode(), fmInclude);
    ASSERT_EQ(Messages.Questions.size(), 1);
    EXPECT_TRUE(Messages.Questions.constFirst().contains(QStringLiteral("c|d.txt")));

    WhenShown([](QWidget *W) { qobject_cast<TSelectFilesDialog *>(W)->CancelBtn->click(); });
    EXPECT_FALSE(SelectBackupFiles(Dir.path(), Filter));
    EXPECT_EQ(Filter.Filter(), QStringLiteral("a.txt|b.txt|.hidden"));
    SetMessageHandler(nullptr);
}

TEST(FileListDialogsTest, TheFileListNeverLeavesItsStartFolder)
{
    SetTranslationLanguage(QStringLiteral("en"));
    QTemporaryDir Dir;
    ASSERT_TRUE(QDir(Dir.path()).mkpath(QStringLiteral("Start/Sub")));
    const QString Start = Dir.filePath(QStringLiteral("Start"));
    TShowFilesDialog Form;
    // An empty title makes the dialog use its own, and the start folder is the top, so the way up
    // is off.
    Form.Show(QString(), Start, false);
    EXPECT_EQ(Form.windowTitle(), QStringLiteral("Show files"));
    EXPECT_FALSE(Form.btnDirUp->isEnabled());
    Form.OpenFolder(Start + QStringLiteral("/Sub"));
    EXPECT_TRUE(Form.btnDirUp->isEnabled());
    EXPECT_EQ(Form.pnTop->text(), Start + QStringLiteral("/Sub"));
    Form.btnDirUp->click();
    EXPECT_EQ(Form.CurrentFolder(), Start);
    EXPECT_FALSE(Form.btnDirUp->isEnabled());
    Form.OpenFolder(Dir.path()); // above the start: refused
    EXPECT_EQ(Form.CurrentFolder(), Start);
    // The path begins with the whole text of the start path, yet it lies beside that folder and
    // not below it.
    Form.OpenFolder(Start + QStringLiteral("2")); // a sibling with a longer name
    EXPECT_EQ(Form.CurrentFolder(), Start);

    vxtest::TScriptedMessages Messages;
    SetMessageHandler(&Messages);
    TShowFilesDialog Missing;
    // A start folder that does not exist gives one message and no window.
    Missing.Show(QString(), Dir.filePath(QStringLiteral("gone")), false);
    EXPECT_FALSE(Missing.isVisible());
    ASSERT_EQ(Messages.Questions.size(), 1);
    EXPECT_TRUE(Messages.Questions.constFirst().startsWith(QStringLiteral("Directory not found:")));
    SetMessageHandler(nullptr);
}

} // namespace
