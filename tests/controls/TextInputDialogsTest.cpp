/*
 * Checks the dialogs that edit text, lists and histories, together with the plain functions behind
 * them for table cells and row moves. The dialog tests queue a callback with WhenShown, make the
 * blocking call, and afterwards compare what the callback saw and what the call gave back. Results
 * travel through reference arguments, which change on OK and keep their old value on Cancel or
 * Escape. Where one dialog opens another, the callback for the inner one is queued inside that of
 * the outer one.
 */
#include "controls/CharTableDialog.h"
#include "controls/EditHistListDialog.h"
#include "controls/InputStringDialog.h"
#include "controls/InputTextDialog.h"
#include "controls/ListMoves.h"
#include "controls/MemoDialog.h"
#include "core/text/StringUtils.h"
#include "tests/controls/DialogDriver.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using vxtest::TypeText;
using vxtest::WhenShown;

const QPoint At(60, 60);

TEST(TextInputDialogs, InputTextKeepsTheDesignCaptionAndPutsTheEntryOnTopOfTheHistory)
{
    QString caption;
    WhenShown<TInputTextDialog>([&](TInputTextDialog *f) {
        caption = f->windowTitle();
        f->TextFeld->setEditText("new entry");
        f->OKBtn->click();
    });
    QString text = "old";
    // An empty caption leaves the window with the one from its design.
    EXPECT_TRUE(InputText(At, QString(), "Name:", false, text));
    EXPECT_EQ(caption, "Edit text");
    EXPECT_EQ(text, "new entry");

    QStringList history{"b", "a"};
    bool tableShown = false;
    QStringList shown;
    WhenShown<TInputTextDialog>([&](TInputTextDialog *f) {
        tableShown = f->CharTabBtn->isVisible();
        shown = f->TextFeld->Items();
        f->TextFeld->setEditText("c");
        QTest::keyClick(f->TextFeld, Qt::Key_Return);
    });
    // Both the list offered and the caller's history get sorted: {b, a} is shown as {a, b}, and
    // the new entry then goes on top, which gives {c, a, b}.
    EXPECT_TRUE(InputTextEx(At, "Title", "Name:", true, QString(), &history, true, text));
    EXPECT_TRUE(tableShown);
    EXPECT_EQ(shown, QStringList({"a", "b"})) << "sorted as asked";
    EXPECT_EQ(history, QStringList({"c", "a", "b"}));

    WhenShown<TInputTextDialog>([](TInputTextDialog *f) { QTest::keyClick(f->TextFeld, Qt::Key_Escape); });
    // Escape leaves both the text and the history as the last OK left them.
    EXPECT_FALSE(InputTextEx(At, "Title", "Name:", false, QString(), &history, false, text));
    EXPECT_EQ(text, "c");
    EXPECT_EQ(history, QStringList({"c", "a", "b"}));
}

TEST(TextInputDialogs, EditStringChangesTheTextOnlyOnOk)
{
    // Both ways type the same text, so only the button decides whether the caller's string
    // changes.
    for (bool ok : {false, true}) {
        WhenShown<TInputStringDialog>([ok](TInputStringDialog *f) {
            f->TextFeld->setText("typed");
            (ok ? f->OKBtn : f->CancelBtn)->click();
        });
        QString text = "old";
        EXPECT_EQ(EditString(At, "Add item", "Name:", text), ok);
        EXPECT_EQ(text, ok ? "typed" : "old");
    }
}

TEST(CharTable, CellsAndHexValuesNameCodes)
{
    // Column and row count from 1, as row 0 and column 0 hold the headers. The code is (row - 1) *
    // 16 + column - 1, so column 2 in row 5 is 4 * 16 + 1 = 65 = 0x41. Cells outside 1 to 16 give
    // -1.
    EXPECT_EQ(CharCodeOfCell(2, 5), 0x41);
    EXPECT_EQ(CharCodeOfCell(1, 1), 0);
    EXPECT_EQ(CharCodeOfCell(16, 16), 255);
    EXPECT_EQ(CharCodeOfCell(0, 3), -1);
    EXPECT_EQ(CharCodeOfCell(3, 17), -1);
    EXPECT_EQ(CellOfCharCode(0x41), QPoint(2, 5));
    struct
    {
        const char *Text;
        int Code;
    } const cases[] = {{"41", 0x41}, {"ff", 0xFF}, {"0", 0}, {"100", -1}, {"zz", -1}, {"", -1}, {"-1", -1}};
    // What is not a hexadecimal number from 0 to ff gives -1: "100" would be 256, and a sign or an
    // empty text is refused as well.
    for (const auto &c : cases)
        EXPECT_EQ(CharCodeOfHex(c.Text), c.Code) << c.Text;
}

TEST(CharTable, SelectReturnsTheCodeOfTheCellAndCancelZero)
{
    WhenShown<TCharTableDialog>([](TCharTableDialog *f) {
        // setCurrentCell takes the row first, the other way round from CharCodeOfCell: row 5,
        // column 2 is code 65.
        f->CharGrid->setCurrentCell(5, 2);
        f->OKBtn->click();
    });
    EXPECT_EQ(SelectCharFromTable(At, QString()), 65);

    QPoint cell;
    WhenShown<TCharTableDialog>([&](TCharTableDialog *f) {
        TypeText(f->leValue, "7e");
        // Read between the two entries, to show that a valid value moves the grid at once. 0x7e is
        // row 7 + 1 = 8 and column 14 + 1 = 15.
        cell = QPoint(f->CharGrid->currentColumn(), f->CharGrid->currentRow());
        TypeText(f->leValue, "f"); // "7ef": no such cell, the choice stays
        f->OKBtn->click();
    });
    EXPECT_EQ(SelectCharFromTable(At, QString()), 0x7E);
    EXPECT_EQ(cell, QPoint(15, 8));

    WhenShown<TCharTableDialog>([](TCharTableDialog *f) {
        f->CharGrid->setCurrentCell(5, 2);
        QTest::keyClick(f, Qt::Key_Escape);
    });
    // The cell was chosen but not confirmed, so the answer is 0 and not 65.
    EXPECT_EQ(SelectCharFromTable(At, QString()), 0);
}

TEST(TextInputDialogs, CommaTextShowsOneItemPerLineAndComesBackTheSame)
{
    // The item with a blank is quoted in comma text. The memo must show it without quotes, and OK
    // must put them back.
    const QString commaText = JoinCommaText({"a", "b c", "d"});
    ASSERT_EQ(commaText, "a,\"b c\",d");
    QStringList lines;
    WhenShown<TMemoDialog>([&](TMemoDialog *f) {
        lines = f->Memo->toPlainText().split('\n');
        f->OKBtn->click();
    });
    QString text = commaText;
    EXPECT_TRUE(EditCommaText(At, "Types", "One per line:", text));
    EXPECT_EQ(lines, QStringList({"a", "b c", "d"}));
    EXPECT_EQ(text, commaText);

    WhenShown<TMemoDialog>([](TMemoDialog *f) {
        f->Memo->setPlainText("first\nsecond");
        f->OKBtn->click();
    });
    text = "x";
    EXPECT_TRUE(EditMultiLineText(At, "Notes", "Text:", text));
    // Every line comes back with a line end, the last one too, although the memo's text had none
    // there.
    EXPECT_EQ(text, "first\nsecond\n");

    WhenShown<TMemoDialog>([](TMemoDialog *f) {
        f->Memo->setPlainText("changed");
        f->CancelBtn->click();
    });
    EXPECT_FALSE(EditMultiLineText(At, "Notes", "Text:", text));
    EXPECT_EQ(text, "first\nsecond\n");
}

TEST(ListMoves, SelectedRowsMoveOnePlaceUnlessBlockedAtTheEnd)
{
    struct Case
    {
        const char *Name;
        QList<int> Selected;
        bool Up;
        const char *Order;
        QList<int> Moved;
    };
    // A selected row at the end stays and blocks the selected rows right behind it. With 0 and 2
    // going up, a cannot move while c passes b, which gives "acbde" and the selection {0, 1}. With
    // 0 and 1 going up, b is held by a and nothing changes.
    const Case cases[] = {
        {"0 and 2 up", {0, 2}, true, "acbde", {0, 1}},
        {"block at the top", {0, 1}, true, "abcde", {0, 1}},
        {"3 up", {3}, true, "abdce", {2}},
        {"1 and 3 up", {1, 3}, true, "badce", {0, 2}},
        {"4 and 2 down", {2, 4}, false, "abdce", {3, 4}},
        {"block at the bottom", {3, 4}, false, "abcde", {3, 4}},
        {"0 down", {0}, false, "bacde", {1}},
        {"none", {}, true, "abcde", {}},
    };
    for (const Case &c : cases) {
        QList<QChar> items{'a', 'b', 'c', 'd', 'e'};
        // A copy, because MoveSelectedRows rewrites the selection to the new places of the rows.
        QList<int> selected = c.Selected;
        MoveSelectedRows(items, selected, c.Up);
        EXPECT_EQ(QString(items.constData(), items.size()), c.Order) << c.Name;
        EXPECT_EQ(selected, c.Moved) << c.Name;
    }
}

TEST(ListMoves, RemovingKeepsTheCurrentRowOrTakesTheNewLast)
{
    struct Case
    {
        QList<int> Selected;
        int Current;
        const char *Left;
        int NewCurrent;
        const char *Removed;
    };
    // The current row keeps its number while such a row exists, else it becomes the last one left,
    // or -1 for an empty list. Removing 0 and 2 with 2 current leaves "bd", so 1 is current. The
    // removed items are collected from the last row to the first, hence "ca".
    const Case cases[] = {
        {{3}, 3, "abc", 2, "d"},   // the last one: the new last is current
        {{1}, 1, "acd", 1, "b"},
        {{0, 2}, 2, "bd", 1, "ca"}, // from the last to the first
        {{0, 1, 2, 3}, 0, "", -1, "dcba"},
    };
    for (const Case &c : cases) {
        QList<QChar> items{'a', 'b', 'c', 'd'}, removed;
        EXPECT_EQ(RemoveSelectedRows(items, c.Selected, c.Current, removed), c.NewCurrent) << c.Left;
        EXPECT_EQ(QString(items.constData(), items.size()), c.Left);
        EXPECT_EQ(QString(removed.constData(), removed.size()), c.Removed);
    }
}

// Gives each entry its starting position as its object, so a test can tell later where an entry
// came from.
TListItems Entries(std::initializer_list<const char *> Texts)
{
    TListItems items;
    int n = 0;
    for (const char *t : Texts)
        items.append({t, n++});
    return items;
}

QStringList TextsOf(const TListItems &Items)
{
    QStringList texts;
    for (const TListItem &i : Items)
        texts << i.Text;
    return texts;
}

TEST(EditHistoryList, RemoveAndMoveComeBackOnOkWithTheirObjects)
{
    TListItems list = Entries({"a", "b", "c", "d"});
    // Neither a row nor the -1 for no row, so a callback that did not run is noticed.
    int current = -2;
    WhenShown<TEditHistListDialog>([&](TEditHistListDialog *f) {
        f->btnDelete->click(); // d, the preselected last entry
        current = f->lbxStringList->currentRow();
        // The selection is built anew after the deletion: rows 0 and 2 are a and c. Moving up, a
        // is already at the top and c passes b, which gives a, c, b.
        f->lbxStringList->clearSelection();
        f->lbxStringList->item(0)->setSelected(true);
        f->lbxStringList->item(2)->setSelected(true);
        f->UpBtn->click();
        f->OKBtn->click();
    });
    int index = 3;
    EXPECT_TRUE(EditHistoryList(At, "History", "Entries:", list, true, false, index));
    EXPECT_EQ(current, 2) << "the new last entry is current";
    EXPECT_EQ(TextsOf(list), QStringList({"a", "c", "b"}));
    // c was the third of the entries, so Entries gave it the number 2.
    EXPECT_EQ(list[1].Object, QVariant(2)) << "objects move with their entries";
    EXPECT_EQ(index, -1) << "the preselected entry was removed";

    WhenShown<TEditHistListDialog>([](TEditHistListDialog *f) {
        f->btnDelete->click();
        f->CancelBtn->click();
    });
    // A valid index again, to see that Cancel gives back neither the deletion nor a changed index.
    index = 0;
    EXPECT_FALSE(EditHistoryList(At, "History", "Entries:", list, true, true, index));
    EXPECT_EQ(TextsOf(list), QStringList({"a", "c", "b"}));
    EXPECT_EQ(index, 0);

    bool editShown = true;
    WhenShown<TEditHistListDialog>([&](TEditHistListDialog *f) {
        editShown = f->btnEdit->isVisible();
        f->lbxStringList->setCurrentRow(0);
        f->btnDelete->click();
        f->OKBtn->click();
    });
    // The variant for deleting only: the same dialog with its edit button hidden.
    EXPECT_TRUE(DeleteHistoryEntries(At, "History", "Entries:", list));
    EXPECT_FALSE(editShown);
    EXPECT_EQ(TextsOf(list), QStringList({"c", "b"}));
}

} // namespace

namespace {

TEST(TextInputDialogs, ACharacterFromTheTableIsAppendedToTheText)
{
    WhenShown<TInputTextDialog>([](TInputTextDialog *f) {
        // Must be queued before the click on CharTabBtn, which opens the table and comes back only
        // when that is closed. Row 5, column 2 is code 65, the "A" at the end of the text.
        WhenShown<TCharTableDialog>([](TCharTableDialog *t) {
            t->CharGrid->setCurrentCell(5, 2);
            t->OKBtn->click();
        });
        f->CharTabBtn->click();
        f->OKBtn->click();
    });
    QString text = "Key ";
    EXPECT_TRUE(InputText(At, "Title", "Name:", true, text));
    EXPECT_EQ(text, "Key A");
}

TEST(TextInputDialogs, HistoryOfTheTextDialogIsLoadedAndSavedWithItsSection)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("hist.ini");
    {
        // The inner block ends the first dialog's life before the second one loads. The history
        // goes to the file when the first is destroyed, not on OK.
        TInputTextDialog first;
        first.LoadFromIni(ini, "Names");
        WhenShown<TInputTextDialog>([](TInputTextDialog *f) {
            f->TextFeld->setEditText("alpha");
            f->OKBtn->click();
        });
        QString text;
        EXPECT_TRUE(first.Execute(At, "T", "Name:", false, QString(), text));
    } // written back here
    TInputTextDialog second;
    second.LoadFromIni(ini, "Names");
    // The list was read from the same file and section, without the second dialog being executed.
    EXPECT_EQ(second.TextFeld->Items(), QStringList({"alpha"}));
}

// The sources are asked in turn: the placeholder, the tool tip, then the label whose buddy the
// control is, with its "&" taken out. A control with none of them, or a null pointer, gives an
// empty text.
TEST(DialogHints, F11TellsTheTextHintElseTheHintElseTheLabel)
{
    QWidget form;
    auto *hinted = new QLineEdit(&form);
    hinted->setPlaceholderText("Password");
    hinted->setToolTip("ignored");
    auto *tipped = new QLineEdit(&form);
    tipped->setToolTip("User name");
    auto *labelled = new QLineEdit(&form);
    auto *label = new QLabel("&Password:", &form);
    label->setBuddy(labelled);
    auto *bare = new QLineEdit(&form);
    auto *group = new QGroupBox("&Perform this task:", &form);
    auto *daily = new QRadioButton("Daily", group);
    auto *tippedRadio = new QRadioButton("Weekly", group);
    tippedRadio->setToolTip("Every week");
    // The title of the surrounding group box counts only when the second argument asks for it, and
    // even then the control's own tool tip goes first.
    EXPECT_EQ(ControlHint(daily), "");
    EXPECT_EQ(ControlHint(daily, true), "Perform this task:");
    EXPECT_EQ(ControlHint(tippedRadio, true), "Every week");
    EXPECT_EQ(ControlHint(hinted), "Password");
    EXPECT_EQ(ControlHint(tipped), "User name");
    EXPECT_EQ(ControlHint(labelled), "Password:");
    EXPECT_EQ(ControlHint(bare), "");
    EXPECT_EQ(ControlHint(nullptr), "");
}

} // namespace

namespace {

// Records what each cell's painting would show after eliding, as the style
// draws it.
class TShownTextDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Filled by paint, which is const, hence mutable. The key is (column, row), the same order as
    // the points of CellOfCharCode.
    mutable QHash<QPoint, QString> Shown;

    // Works out the text as it would fit the cell, records it, and then leaves the real painting
    // to the base class.
    void paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override
    {
        QStyleOptionViewItem opt = Option;
        // The option handed in does not carry the cell's text yet; initStyleOption fills it in
        // from the index.
        initStyleOption(&opt, Index);
        const QWidget *view = opt.widget;
        QStyle *style = view ? view->style() : QApplication::style();
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, view);
        // Qt's common style leaves this margin free on both sides of the text. With a frame margin
        // of 2 it is 3, so a text rectangle of 24 pixels has 18 for the text.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        Shown[QPoint(Index.column(), Index.row())]
            = opt.fontMetrics.elidedText(opt.text, opt.textElideMode, textRect.width() - 2 * margin);
        QStyledItemDelegate::paint(Painter, opt, Index);
    }
};

TEST(CharTable, HeadersShowTheirDigits)
{
    QHash<QPoint, QString> shown;
    WhenShown<TCharTableDialog>([&](TCharTableDialog *f) {
        TShownTextDelegate delegate;
        f->CharGrid->setItemDelegate(&delegate);
        // grab() paints the grid at once, so the delegate has seen the cells when it returns.
        f->CharGrid->grab();
        shown = delegate.Shown;
        // The view does not own its delegate, and this one is local to the callback, so it is
        // detached before it goes out of scope.
        f->CharGrid->setItemDelegate(nullptr);
        f->CancelBtn->click();
    });
    SelectCharFromTable(At, QString());
    for (int i = 1; i <= 16; ++i) {
        // Two hexadecimal digits, from "00" for i = 1 to "0F" for i = 16, the same for columns and
        // rows. A header too narrow for them would be recorded with an ellipsis and so differ.
        const QString digits = QStringLiteral("%1").arg(i - 1, 2, 16, QLatin1Char('0')).toUpper();
        EXPECT_EQ(shown.value(QPoint(i, 0)), digits) << "column " << i;
        EXPECT_EQ(shown.value(QPoint(0, i)), digits) << "row " << i;
    }
}

// Clicks the cells with the mouse instead of setting the current one. 0x81, 0x8D, 0x8F, 0x90 and
// 0x9D have no character in Windows-1252, so their cells are empty and the text stays "Key ".
TEST(TextInputDialogs, ACellClickedInTheTableAddsItsWindows1252CharacterAndNeverAControl)
{
    struct
    {
        int Code;
        const char *Added; // UTF-8
    } const cases[] = {{0x41, "A"}, {0x80, "\u20AC"}, {0x8A, "\u0160"}, {0x9F, "\u0178"}, {0x96, "\u2013"},
                       {0x81, ""},  {0x8D, ""},       {0x8F, ""},       {0x90, ""},       {0x9D, ""},
                       {0xE4, "\u00E4"}};
    for (const auto &c : cases) {
        QString cellText;
        WhenShown<TInputTextDialog>([&](TInputTextDialog *f) {
            WhenShown<TCharTableDialog>([&](TCharTableDialog *t) {
                const QPoint cell = CellOfCharCode(c.Code);
                // The cell has the column in x and the row in y, while the model asks for the row
                // first. Code 0x80 is column 1, row 9.
                const QRect rect = t->CharGrid->visualRect(t->CharGrid->model()->index(cell.y(), cell.x()));
                // An item view gets its mouse events through the viewport, and visualRect is in
                // the viewport's coordinates too.
                QTest::mouseClick(t->CharGrid->viewport(), Qt::LeftButton, {}, rect.center());
                cellText = t->CharGrid->item(cell.y(), cell.x())->text();
                t->OKBtn->click();
            });
            f->CharTabBtn->click();
            f->OKBtn->click();
        });
        QString text = "Key ";
        EXPECT_TRUE(InputText(At, "Title", "Name:", true, text));
        EXPECT_EQ(text, "Key " + QString::fromUtf8(c.Added)) << std::hex << c.Code;
        // The cell must show just what it adds, so that the table does not promise a character the
        // text then lacks.
        EXPECT_EQ(cellText, QString::fromUtf8(c.Added)) << std::hex << c.Code;
    }
}

} // namespace
