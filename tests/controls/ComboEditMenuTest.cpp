// The edit menu of a history combo: which items it offers, what each does
// to the text and the list, and that list changes leave the text alone.
#include "controls/ComboEditMenu.h"
#include "controls/EditHistListDialog.h"
#include "tests/controls/DialogDriver.h"
#include "tests/support/ScriptedMessages.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Gives each test a fresh combo with three entries, whose text equals the second one, and a menu
// attached to it. The menu is never popped up; the tests trigger its actions directly.
class ComboEditMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Combo->SetItems({"/backup/a", "/backup/b", "/backup/c"});
        Combo->setEditText("/backup/b");
        Menu = new TComboEditMenu(Combo, &Owner);
        Menu->Desc = "Recent used directories";
    }
    QLineEdit *Edit() const { return Combo->lineEdit(); }

    vxtest::TScriptedMessagesGuard Messages;
    // Must stay declared before Combo, which takes its address as parent. Owner also deletes the
    // combo and the menu, so neither is deleted here.
    QWidget Owner;
    TComboBox *Combo = new TComboBox(&Owner);
    TComboEditMenu *Menu = nullptr;
};

TEST_F(ComboEditMenuTest, ItemsFollowClipboardSelectionAndList)
{
    struct TCase
    {
        const char *Name;
        QString Clipboard;
        bool Select;
        QStringList List;
        // The expected enabled states; Selection stands for Cut, Copy and Delete together.
        bool Paste, Selection, Clear;
    };
    const TCase cases[] = {
        {"nothing to act on", "", false, {"/only"}, false, false, false},
        {"text on the clipboard", "/x", false, {"/only"}, true, false, false},
        {"text selected", "", true, {"/only"}, false, true, false},
        {"two entries", "", false, {"/a", "/b"}, false, false, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QApplication::clipboard()->setText(c.Clipboard);
        Combo->SetItems(c.List);
        // The order matters: the text is set after the list, and the selection after the text,
        // because setting a line edit's text drops its selection.
        Combo->setEditText("/backup/b");
        if (c.Select)
            Edit()->selectAll();
        else
            Edit()->deselect();
        // Called by hand, since the menu is not opened here and the states have to match the
        // clipboard, selection and list just set up.
        Menu->UpdateItems();
        EXPECT_EQ(Menu->itmPaste->isEnabled(), c.Paste);
        for (QAction *a : {Menu->itmCut, Menu->itmCopy, Menu->itmDelete})
            EXPECT_EQ(a->isEnabled(), c.Selection) << a->text().toStdString();
        // A single entry is not enough to offer clearing, even when it differs from the text; two
        // are.
        EXPECT_EQ(Menu->itmClearList->isEnabled(), c.Clear);
        EXPECT_TRUE(Menu->itmEditItem->isEnabled());
    }
}

TEST_F(ComboEditMenuTest, TextActions)
{
    QSignalSpy acted(Menu, &TComboEditMenu::textActed);
    // "/backup/" is eight characters long, so position 8 is the final "b".
    Edit()->setSelection(8, 1); // "b"
    Menu->itmCopy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "b");
    EXPECT_EQ(Combo->currentText(), "/backup/b");
    Menu->itmCut->trigger();
    EXPECT_EQ(Combo->currentText(), "/backup/");
    // Pasting the cut "b" after the first slash turns "/backup/" into "/bbackup/"; deleting the
    // first three characters then leaves "ackup/".
    Edit()->setCursorPosition(1);
    Menu->itmPaste->trigger();
    EXPECT_EQ(Combo->currentText(), "/bbackup/");
    Edit()->setSelection(0, 3);
    Menu->itmDelete->trigger();
    EXPECT_EQ(Combo->currentText(), "ackup/");
    // Copy, Cut, Paste and Delete signal once each, Copy even though it changes no text.
    EXPECT_EQ(acted.count(), 4);
    EXPECT_EQ(Combo->Items(), (QStringList{"/backup/a", "/backup/b", "/backup/c"}));
}

TEST_F(ComboEditMenuTest, ClearingKeepsOnlyTheCurrentText)
{
    QSignalSpy listChanged(Menu, &TComboEditMenu::listChanged);
    QSignalSpy textChanged(Combo, &QComboBox::editTextChanged);
    Combo->setEditText("/typed dest");
    // Drops the signal caused by setting the text above, so that the final count covers the
    // clearing alone.
    textChanged.clear();
    Messages.Handler.Answers = {mrNo};
    Menu->itmClearList->trigger();
    EXPECT_EQ(Messages.Handler.Questions.value(0), "Remove all items from list?");
    EXPECT_EQ(Combo->count(), 3);
    Messages.Handler.Answers = {mrYes};
    Menu->itmClearList->trigger();
    // The typed text was not in the list before; clearing makes it the single entry.
    EXPECT_EQ(Combo->Items(), QStringList{"/typed dest"});
    EXPECT_EQ(Combo->currentText(), "/typed dest");
    // The refused attempt sent no signal.
    EXPECT_EQ(listChanged.count(), 1);
    EXPECT_EQ(textChanged.count(), 0) << "the text did not change";
}

TEST_F(ComboEditMenuTest, HistoryEditorDeletesEntriesOnly)
{
    QSignalSpy listChanged(Menu, &TComboEditMenu::listChanged);
    QString desc;
    // Starts as true so that the later check fails if the dialog script never ran.
    bool editShown = true;
    vxtest::WhenShown<TEditHistListDialog>([&](TEditHistListDialog *f) {
        desc = f->lbDesc->text();
        editShown = f->btnEdit->isVisible();
        f->lbxStringList->setCurrentRow(0);
        f->btnDelete->click();
        f->OKBtn->click();
    });
    Menu->itmEditItem->trigger();
    EXPECT_EQ(desc, "Recent used directories");
    EXPECT_FALSE(editShown);
    // Row 0 was "/backup/a". The combo's text is another entry and stays as it was.
    EXPECT_EQ(Combo->Items(), (QStringList{"/backup/b", "/backup/c"}));
    EXPECT_EQ(Combo->currentText(), "/backup/b");
    EXPECT_EQ(listChanged.count(), 1);

    vxtest::WhenShown<TEditHistListDialog>([](TEditHistListDialog *f) {
        f->lbxStringList->setCurrentRow(0);
        f->btnDelete->click();
        f->CancelBtn->click();
    });
    Menu->itmEditItem->trigger();
    EXPECT_EQ(Combo->count(), 2);
    // The count includes the first round, so 1 means that the cancelled edit added no signal.
    EXPECT_EQ(listChanged.count(), 1);
}

} // namespace
