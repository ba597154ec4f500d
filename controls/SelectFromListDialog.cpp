/*
 * Shows a list to pick from and, depending on the options, lets the user edit and reorder it. The
 * Select overloads, Show and SelectFromList all end in Execute, which stores the options, default
 * text and entry check that the button handlers read, and then runs the dialog. The list widget is
 * the working copy: the handlers change only it, and the caller's list and text are written after
 * the dialog ends without mrCancel. SplitDelimited and JoinDelimited convert between such a list
 * and a single delimited string.
 */
#include "controls/SelectFromListDialog.h"

#include "controls/ImageLoader.h"
#include "controls/InputStringDialog.h"
#include "controls/ListMoves.h"
#include "controls/WinUtils.h"
#include "core/text/ExtSysUtils.h"
#include "core/seams/MsgDialogs.h"

#include <QApplication>
#include <QVBoxLayout>

namespace {

// The order must match the icon names in the constructor, since these values are passed on as
// glyph indexes.
enum { glOk, glCancel, glAdd, glRemove, glEdit, glDefault, glUp, glDown, glPrompt };

constexpr int Margin = 8;
constexpr int ButtonWidth = 120;
constexpr int ButtonHeight = 30;
const QPoint QuestionOffset(-100, 10);

} // namespace

// Entries are joined without quoting, so the result can be split again only if no entry holds a
// bar itself. An empty selection gives an empty text.
QString JoinSelection(const QStringList &Selected)
{
    return Selected.join(QLatin1Char('|'));
}

// Each pass cuts one item off the front of rest, and the loop ends when only blanks remain. The
// caller's Text stays as it is, because the cutting is done on a copy.
QStringList SplitDelimited(const QString &Text, QChar ADel, QChar AQuote)
{
    QStringList items;
    QString rest = Text;
    while (!rest.trimmed().isEmpty()) {
        const QString item = CutNextQuotedItem(rest, ADel, AQuote);
        if (!item.isEmpty())
            items << item;
    }
    return items;
}

// With a comma and double quotes, the items a, b c and d"e become a,"b c","d""e". An empty item is
// written as nothing between two delimiters, so SplitDelimited will not bring it back.
QString JoinDelimited(const QStringList &Items, QChar ADel, QChar AQuote)
{
    QStringList parts;
    for (const QString &item : Items) {
        if (item.contains(ADel) || item.contains(AQuote) || item.contains(QLatin1Char(' ')))
            parts << AQuote + QString(item).replace(AQuote, QString(2, AQuote)) + AQuote;
        else
            parts << item;
    }
    return parts.join(ADel);
}

TSelectFromListDialog::TSelectFromListDialog(QWidget *Parent) : TVxForm(Parent)
{
    setObjectName(QStringLiteral("SelectFromListDialog"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    SetHintKey(true);
    imlGlyphs = new TSVGIconImageList({QStringLiteral("ok"), QStringLiteral("cancel"), QStringLiteral("add"),
                                       QStringLiteral("remove"), QStringLiteral("edit"),
                                       QStringLiteral("arrow-rev-green"), QStringLiteral("arrow-up"),
                                       QStringLiteral("arrow-down"), QStringLiteral("query-green")},
                                      24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});
    dist = ScaleToFormDpi(5, this);

    lbDesc = new QLabel(this);
    lbxStringList = new QListWidget(this);
    lbxStringList->setObjectName(QStringLiteral("lbxStringList"));
    lbDesc->setBuddy(lbxStringList);
    // In an editable list a double click changes the entry; otherwise it picks the entry and
    // closes the dialog like OK.
    connect(lbxStringList, &QListWidget::itemDoubleClicked, this, [this] {
        if (FEdit)
            EditClick(false, GetOffsetCursorPosition(QPoint(-20, 20)));
        else
            done(mrOk);
    });

    gbxEdit = new QGroupBox(this);
    auto *edit = new QVBoxLayout(gbxEdit);
    edit->setSpacing(dist);
    // Where OKBtn passes mrOk these pass 0: their work is done by the handlers connected below,
    // none of which ends the dialog.
    btnInsert = NewDialogButton(gbxEdit, "btnInsert", imlGlyphs, glAdd, 0);
    btnDelete = NewDialogButton(gbxEdit, "btnDelete", imlGlyphs, glRemove, 0);
    btnEdit = NewDialogButton(gbxEdit, "btnEdit", imlGlyphs, glEdit, 0);
    btnDefault = NewDialogButton(gbxEdit, "btnDefault", imlGlyphs, glDefault, 0);
    btnDelAll = NewDialogButton(gbxEdit, "btnDelAll", imlGlyphs, glRemove, 0);
    for (TKqButton *b : {btnInsert, btnDelete, btnEdit, btnDefault, btnDelAll}) {
        b->setFixedHeight(ButtonHeight);
        edit->addWidget(b);
    }
    connect(btnInsert, &QAbstractButton::clicked, this, &TSelectFromListDialog::InsertClick);
    connect(btnEdit, &QAbstractButton::clicked, this,
            [this] { EditClick(true, GetScreenBottomLeftOffset(btnEdit, QuestionOffset)); });
    connect(btnDelete, &QAbstractButton::clicked, this, &TSelectFromListDialog::DeleteClick);
    connect(btnDelAll, &QAbstractButton::clicked, this, &TSelectFromListDialog::DelAllClick);
    connect(btnDefault, &QAbstractButton::clicked, this, &TSelectFromListDialog::DefaultClick);

    gbxMove = new QGroupBox(this);
    auto *move = new QVBoxLayout(gbxMove);
    UpBtn = NewDialogButton(gbxMove, "UpBtn", imlGlyphs, glUp, 0);
    DownBtn = NewDialogButton(gbxMove, "DownBtn", imlGlyphs, glDown, 0);
    move->addWidget(UpBtn);
    move->addWidget(DownBtn);
    connect(UpBtn, &QAbstractButton::clicked, this, [this] { MoveClick(true); });
    connect(DownBtn, &QAbstractButton::clicked, this, [this] { MoveClick(false); });

    lbHint = new QLabel(this);
    lbHint->setWordWrap(true);
    // mrYes lets callers of Execute tell "Prompt" from OK; the bool functions treat both as
    // accepted.
    btnPrompt = NewDialogButton(this, "btnPrompt", imlGlyphs, glPrompt, mrYes);
    OKBtn = NewDialogButton(this, "OKBtn", imlGlyphs, glOk, mrOk);
    OKBtn->setDefault(true);
    CancelBtn = NewDialogButton(this, "CancelBtn", imlGlyphs, glCancel, mrCancel);
    CancelBtn->SetCancel(true);
    // Must come last, as it sets texts on the group boxes and buttons created above.
    retranslate();
}

// Covers only the fixed texts. The window title, description and hint belong to the call and are
// set by Execute.
void TSelectFromListDialog::retranslate()
{
    gbxEdit->setTitle(TrDlg("Edit items"));
    btnInsert->setText(TrDlg("Add"));
    btnInsert->setToolTip(TrDlg("Add item"));
    btnDelete->setText(TrDlg("Remove"));
    btnDelete->setToolTip(TrDlg("Remove selected items"));
    btnEdit->setText(TrDlg("Change"));
    btnEdit->setToolTip(TrDlg("Edit item"));
    btnDefault->setText(TrDlg("Default"));
    btnDefault->setToolTip(TrDlg("Reset to default values"));
    btnDelAll->setText(TrDlg("Remove all"));
    btnDelAll->setToolTip(TrDlg("Remove all items"));
    gbxMove->setTitle(TrDlg("Move item"));
    UpBtn->setToolTip(TrDlg("Move item up"));
    DownBtn->setToolTip(TrDlg("Move item down"));
    btnPrompt->setText(TrDlg("Prompt"));
    OKBtn->setText(TrDlg("OK"));
    CancelBtn->setText(TrDlg("Cancel"));
}

QStringList TSelectFromListDialog::Lines() const
{
    QStringList lines;
    for (int i = 0; i < lbxStringList->count(); ++i)
        lines << lbxStringList->item(i)->text();
    return lines;
}

// Rebuilds the whole list, so the earlier selection is lost. A Current outside the list, such as
// -1, sets no current row.
void TSelectFromListDialog::SetLines(const QStringList &Lines, int Current)
{
    lbxStringList->clear();
    lbxStringList->addItems(Lines);
    if (Current >= 0 && Current < lbxStringList->count())
        lbxStringList->setCurrentRow(Current);
}

// With soNoConfirm this answers yes without asking, so the callers need no test of their own.
bool TSelectFromListDialog::Confirm(const QString &Question, const QWidget *Button)
{
    return FNoConfirm || AskConfirmationAt(GetScreenBottomLeftOffset(Button, QuestionOffset), Question, mbYes);
}

// Without an entry check any text passes. A refused text is reported here, so callers just return
// and leave the list as it was.
bool TSelectFromListDialog::Accepted(const QString &Text)
{
    if (!FCheckEntry || FCheckEntry(Text))
        return true;
    ShowErrorMessageAt(GetCursorPosition(), SafeFormat(TrDlg("Invalid entry: \"%s\""), {Text}));
    return false;
}

// The check runs only after the input was confirmed. The new entry goes to the end and becomes
// current; a duplicate is refused only if the entry check does so.
void TSelectFromListDialog::InsertClick()
{
    QString text;
    if (!EditString(GetScreenBottomLeftOffset(btnInsert, QuestionOffset), TrDlg("Add item"), lbDesc->text(), text)
        || !Accepted(text))
        return;
    lbxStringList->addItem(text);
    lbxStringList->setCurrentRow(lbxStringList->count() - 1);
}

// Works on a copy of the text, so a cancelled or refused input leaves the entry alone. Check
// decides whether Accepted is asked: the Change button passes true, the double click false.
void TSelectFromListDialog::EditClick(bool Check, QPoint At)
{
    QListWidgetItem *item = lbxStringList->currentItem();
    if (!item)
        return;
    QString text = item->text();
    if (!EditString(At, TrDlg("Edit item"), lbDesc->text(), text) || (Check && !Accepted(text)))
        return;
    item->setText(text);
}

// With extended selection the selected rows are removed, otherwise the current one. Rows are
// collected in ascending order, and the question names the entry only in the single case.
void TSelectFromListDialog::DeleteClick()
{
    const bool multi = lbxStringList->selectionMode() == QAbstractItemView::ExtendedSelection;
    QList<int> rows;
    if (multi) {
        for (int i = 0; i < lbxStringList->count(); ++i)
            if (lbxStringList->item(i)->isSelected())
                rows << i;
    } else if (lbxStringList->currentRow() >= 0) {
        rows << lbxStringList->currentRow();
    }
    if (rows.isEmpty())
        return;
    const QString question = multi ? TrDlg("Remove all selected items?")
                                   : SafeFormat(TrDlg("Remove item: \"%s\"?"), {lbxStringList->item(rows[0])->text()});
    if (!Confirm(question, btnDelete))
        return;
    // The rows are removed from a copy of the lines and the widget is then refilled, with the
    // returned index as its new current row.
    QStringList lines = Lines();
    QStringList removed;
    const int current = RemoveSelectedRows(lines, rows, lbxStringList->currentRow(), removed);
    SetLines(lines, current);
}

void TSelectFromListDialog::DelAllClick()
{
    if (Confirm(TrDlg("Clear whole list") + QLatin1Char('?'), btnDelAll))
        lbxStringList->clear();
}

// The default is read as comma text, whatever delimiter the caller's own list uses. It replaces
// all entries and leaves no row current.
void TSelectFromListDialog::DefaultClick()
{
    if (Confirm(TrDlg("Reset to default values") + QLatin1Char('?'), btnDefault))
        SetLines(SplitCommaText(DefDelimitedText), -1);
}

// Moves the current row only, even when several are selected. The row's index is read back from
// selected after the move, so the highlight follows the entry and the button can be pressed
// repeatedly.
void TSelectFromListDialog::MoveClick(bool Up)
{
    const int row = lbxStringList->currentRow();
    if (row < 0)
        return;
    QStringList lines = Lines();
    QList<int> selected{row};
    MoveSelectedRows(lines, selected, Up);
    SetLines(lines, selected.first());
}

// Prepares the handlers' state and the layout, fills the list, runs the dialog and hands back the
// outcome. The state has to be set before exec, because the handlers use it while the dialog is
// open.
TModalResult TSelectFromListDialog::Execute(QPoint APos, const QString &Titel, const QString &Desc,
                                            const QString &Hint, TSelectOptions Options, int ACols,
                                            TTextChange Convert, const QString &Default, QStringList &SList,
                                            QString &AText, bool ShowCancel, TCheckEntry CheckEntry)
{
    FText.clear();
    setWindowTitle(Titel);
    CancelBtn->setVisible(ShowCancel);
    FCheckEntry = std::move(CheckEntry);
    lbDesc->setText(Desc);
    lbxStringList->setToolTip(Desc);
    lbHint->setText(Hint);
    lbHint->setFocusPolicy(Hint.isEmpty() ? Qt::NoFocus : Qt::TabFocus);
    FEdit = Options.Contains(soEdit);
    FNoConfirm = Options.Contains(soNoConfirm);
    btnPrompt->setVisible(Options.Contains(soPrompt));
    // btnDefault and btnDelAll sit inside this group, so a default text and soDelAll have a
    // visible effect only together with soEdit.
    gbxEdit->setVisible(FEdit);
    gbxMove->setVisible(Options.Contains(soOrder));
    btnDefault->setVisible(!Default.isEmpty());
    btnDelAll->setVisible(Options.Contains(soDelAll));
    DefDelimitedText = Default;

    // Layout: the list on the left, the groups, the hint and the buttons on
    // the right, from top to bottom.
    const int listWidth = 220;
    const int right = 2 * Margin + listWidth;
    int y = Margin + 20;
    lbDesc->setGeometry(Margin, Margin, listWidth + ButtonWidth, 18);
    // isVisibleTo is needed because the form is not shown yet and isVisible would still be false.
    // Hidden parts take no room, so whatever follows moves up.
    if (gbxEdit->isVisibleTo(this)) {
        gbxEdit->setGeometry(right, y, ButtonWidth, gbxEdit->sizeHint().height());
        y += gbxEdit->height() + dist;
    }
    if (gbxMove->isVisibleTo(this)) {
        gbxMove->setGeometry(right, y, ButtonWidth, gbxMove->sizeHint().height());
        y += gbxMove->height();
    }
    y += 2 * dist;
    const int hintHeight = Hint.isEmpty() ? 0 : lbHint->heightForWidth(ButtonWidth);
    lbHint->setGeometry(right, y, ButtonWidth, hintHeight);
    y += hintHeight + dist;
    for (TKqButton *b : {btnPrompt, OKBtn, CancelBtn}) {
        if (!b->isVisibleTo(this))
            continue;
        b->setGeometry(right, y, ButtonWidth, ButtonHeight);
        y += ButtonHeight + dist;
    }
    // The right column may make the form taller than the minimum. At a height of 300 the list runs
    // from 28 to 28 + 264 = 292, which leaves the margin of 8 below it.
    const int height = std::max(y + Margin, ScaleToFormDpi(300, this));
    lbxStringList->setGeometry(Margin, Margin + 20, listWidth, height - Margin - 28);
    // The width is 236 + 120 + 8 = 364, where right is 2 * 8 + 220 = 236.
    setFixedSize(right + ButtonWidth + Margin, height);

    lbxStringList->clear();
    lbxStringList->addItems(SList);
    // ACols only switches wrapping on: entries run down and continue in a further column when the
    // height is used up. The number itself sets no column count.
    if (ACols > 1) {
        lbxStringList->setFlow(QListView::TopToBottom);
        lbxStringList->setWrapping(true);
    }
    lbxStringList->setSelectionMode(Options.Contains(soMulti) ? QAbstractItemView::ExtendedSelection
                                                             : QAbstractItemView::SingleSelection);
    // AText is compared as a whole and with case, and the first match becomes current. Without a
    // match no row is set here.
    const int current = int(SList.indexOf(AText));
    if (current >= 0)
        lbxStringList->setCurrentRow(current);
    PlaceForm(this, APos);
    lbxStringList->setFocus();

    const TModalResult result = exec();
    if (result == mrCancel)
        return result;
    // The case is changed in the widget before anything is read from it, so SList and AText both
    // get the converted text.
    if (Convert != tcNone)
        for (int i = 0; i < lbxStringList->count(); ++i)
            lbxStringList->item(i)->setText(ChangeCase(lbxStringList->item(i)->text(), Convert));
    if (FEdit)
        SList = Lines();
    // With soMulti the selection counts and not the current row: selecting a and c gives "a|c",
    // while a current row with nothing selected gives an empty text.
    if (lbxStringList->currentRow() < 0) {
        AText.clear();
    } else if (Options.Contains(soMulti)) {
        QStringList selected;
        for (int i = 0; i < lbxStringList->count(); ++i)
            if (lbxStringList->item(i)->isSelected())
                selected << lbxStringList->item(i)->text();
        AText = JoinSelection(selected);
    } else {
        AText = lbxStringList->currentItem()->text();
    }
    return result;
}

// A caller that offers soPrompt and must tell it from OK needs Execute, as both give true here.
bool TSelectFromListDialog::Select(QPoint APos, const QString &Titel, const QString &Desc, const QString &Hint,
                                  TSelectOptions Options, int ACols, TTextChange Convert, const QString &Default,
                                  QStringList &SList, QString &AText, bool ShowCancel, TCheckEntry CheckEntry)
{
    return Execute(APos, Titel, Desc, Hint, Options, ACols, Convert, Default, SList, AText, ShowCancel,
                   std::move(CheckEntry))
        != mrCancel;
}

// Without soEdit Execute leaves list as it was sorted here, so ListText changes by the sorting,
// the dropped empty items and the new quoting. The picked entry is not passed on, and on Cancel
// ListText stays as it was.
bool TSelectFromListDialog::Select(QPoint APos, const QString &Titel, const QString &Desc, const QString &Hint,
                                  int ACols, TTextChange Convert, const QString &Default, QString &ListText,
                                  QChar ADel, QChar AQuote)
{
    QStringList list = SplitDelimited(ListText, ADel, AQuote);
    list.sort(Qt::CaseInsensitive);
    QString text;
    if (!Select(APos, Titel, Desc, Hint, {}, ACols, Convert, Default, list, text, true, nullptr))
        return false;
    ListText = JoinDelimited(list, ADel, AQuote);
    return true;
}

// Returns the modal result and not a bool, so that mrYes can be told from mrOk.
TModalResult TSelectFromListDialog::Select(QPoint APos, const QString &Titel, const QString &Desc,
                                          const QString &Hint, bool Prompt, QStringList &SList, QString &AText)
{
    return Execute(APos, Titel, Desc, Hint, Prompt ? TSelectOptions{soPrompt} : TSelectOptions{}, 1, tcNone,
                   QString(), SList, AText, true, nullptr);
}

// The picked text is discarded, and without soEdit SList is not written.
void TSelectFromListDialog::Show(QPoint APos, const QString &Titel, const QString &Desc, const QString &Hint,
                                 int ACols, QStringList &SList)
{
    QString text;
    Execute(APos, Titel, Desc, Hint, {}, ACols, tcNone, QString(), SList, text, false, nullptr);
}

// The dialog lives for this one call, with the active window as its parent.
bool SelectFromList(QPoint APos, const QString &Titel, const QString &Desc, const QString &Hint,
                    TSelectOptions Options, int ACols, TTextChange Convert, const QString &Default,
                    QStringList &SList, QString &AText)
{
    TSelectFromListDialog form(QApplication::activeWindow());
    return form.Execute(APos, Titel, Desc, Hint, Options, ACols, Convert, Default, SList, AText, true, nullptr)
        != mrCancel;
}
