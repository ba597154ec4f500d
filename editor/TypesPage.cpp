/*
 * Shows the file types of one source folder in an include and an exclude list and lets the user
 * move types between them. The folder entry is borrowed: ShowTypes() stores the pointer, fills
 * both views from it, and every later action works on that entry until another one is shown. A
 * move, whether by button, double-click or Enter, changes the entry first, then notes which rows
 * to select, and then asks the window through the seams to rebuild, rescan and mark the task
 * changed. The sort state of each view lives in a property of the view, so it outlasts the
 * refilling that follows a move.
 */
#include "editor/TypesPage.h"

#include "controls/KqButtons.h"
#include "controls/VxForm.h"
#include "core/settings/VxUtils.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "editor/FilterDlg.h"
#include "editor/PageControls.h"
#include "editor/TypeListOps.h"
#include "engine/task/ExtensionList.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTreeWidget>

namespace {

enum TTypeColumn { tcType, tcCount, tcSize };
// Holds the counter's Index of a type, stored on the type column. Rows change places with each
// sort, so a row number cannot stand for a type, but this value can.
constexpr int IndexRole = Qt::UserRole;
// Holds the size in bytes beside the formatted text, because sorting and the gauge need the
// number.
constexpr int SizeRole = Qt::UserRole + 1;
// The sort state is one number: the column in the low four bits and this bit for descending order.
// Size descending is 2 + 0x10 = 0x12, and Type ascending is 0.
constexpr int SortDescending = 0x10;
const char *const SortTag = "SortTag";

// A row of a type view, sorted by the view's sort column.
class TTypeItem : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // Gives the ascending order only; Qt turns it round for descending sorts. An item that is in
    // no tree yet is compared by its type name.
    bool operator<(const QTreeWidgetItem &Other) const override
    {
        switch (treeWidget() ? treeWidget()->sortColumn() : tcType) {
        // Compared as numbers, since as text "10" would come before "9".
        case tcCount: return data(tcCount, Qt::DisplayRole).toInt() < Other.data(tcCount, Qt::DisplayRole).toInt();
        case tcSize: return data(tcSize, SizeRole).toLongLong() < Other.data(tcSize, SizeRole).toLongLong();
        default: return text(tcType).compare(Other.text(tcType), Qt::CaseInsensitive) < 0;
        }
    }
};

// The size column: a gauge, then the size text.
class TSizeDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Lets the style draw the cell without its text, so background, selection and focus look as in
    // the other columns, and then paints gauge and text over it.
    void paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override
    {
        QStyleOptionViewItem option(Option);
        initStyleOption(&option, Index);
        const QString text = option.text;
        // The text is kept aside and removed here; otherwise the style would draw it at the left
        // edge, under the gauge.
        option.text.clear();
        option.widget->style()->drawControl(QStyle::CE_ItemViewItem, &option, Painter, option.widget);
        const TSizeGauge g = SizeGaugeOf(Index.data(SizeRole).toLongLong());
        // The gauge is laid out on a grid of 16 units per line height, so it grows with the font.
        // At a font height of 32 a unit is 2 pixels, and the box runs from (4, 4) to (16, 28)
        // within the cell.
        const qreal unit = option.fontMetrics.height() / 16.0;
        const QPointF at = option.rect.topLeft();
        const auto px = [&](qreal X, qreal Y) { return at + QPointF(X * unit, Y * unit); };
        Painter->save();
        const QRectF box(px(2, 2), px(8, 14));
        Painter->setPen(Qt::black);
        Painter->setBrush(g.Red ? Qt::red : Qt::green);
        Painter->drawRect(box);
        if (g.Level > 0) {
            // The level rises from the bottom: yellow in the green box, the
            // red part in the red one.
            const qreal top = g.Red ? 3 : 13 - g.Level;
            // The inside of the box runs from 3 to 13. With Level 4, a green box is yellow from 9
            // to 13, while a red box is yellow from 3 to 9 and stays red from 9 to 13.
            const qreal bottom = g.Red ? 13 - g.Level : 13;
            Painter->fillRect(QRectF(px(3, top), px(7, bottom)), Qt::yellow);
        }
        // The text is drawn by hand, so the colour for selected rows must be chosen by hand too.
        Painter->setPen(option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                                   : QPalette::Text));
        // Starts 20 units in, clear of the gauge, which ends at 8.
        Painter->drawText(option.rect.adjusted(int(20 * unit), 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
        Painter->restore();
    }
};

QTreeWidget *NewTypeView(QWidget *Parent, const char *Name)
{
    auto *view = new QTreeWidget(Parent);
    view->setObjectName(QString::fromLatin1(Name));
    view->setColumnCount(3);
    view->setRootIsDecorated(false);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setAllColumnsShowFocus(true);
    view->setUniformRowHeights(true);
    // The view does not take ownership of a delegate, so the view is made its parent to have it
    // deleted with the view.
    view->setItemDelegateForColumn(tcSize, new TSizeDelegate(view));
    // Qt's automatic sorting stays off. Clicks reach lvColumnClick(), which picks the first
    // direction for each column, and new rows stay in insertion order until SelectTypeListEntry()
    // sorts them.
    view->header()->setSectionsClickable(true);
    view->header()->setSortIndicatorShown(true);
    // The columns share the view's width, so the sizes show without
    // scrolling.
    view->header()->setSectionResizeMode(tcType, QHeaderView::Stretch);
    view->header()->setSectionResizeMode(tcCount, QHeaderView::ResizeToContents);
    view->header()->setSectionResizeMode(tcSize, QHeaderView::Stretch);
    view->setProperty(SortTag, int(tcType));
    return view;
}

QString CountText(int Count, std::int64_t Bytes)
{
    return FormatCountStr(Tr("No files"), Tr("1 file totaling %s"), Tr("%u files totaling %s"), Count,
                          SizeToStr(Bytes), true);
}

// Returns the counter Index of each selected row from top to bottom. FirstRow and LastRow get the
// outermost selected rows, or -1 both when nothing is selected.
QList<int> SelectedIndexes(QTreeWidget *View, int &FirstRow, int &LastRow)
{
    QList<int> result;
    FirstRow = LastRow = -1;
    for (int row = 0; row < View->topLevelItemCount(); ++row) {
        QTreeWidgetItem *item = View->topLevelItem(row);
        if (!item->isSelected())
            continue;
        result.append(item->data(tcType, IndexRole).toInt());
        if (FirstRow < 0)
            FirstRow = row;
        LastRow = row;
    }
    return result;
}

} // namespace

TTypesPage::TTypesPage(TSVGIconImageList *Glyphs, QWidget *Parent) : QWidget(Parent)
{
    Build(Glyphs);
    // The default opens the dialog just below the filter button. The owner can replace the seam,
    // since it is looked up at each click.
    Seams.EditTypeFilter = [this](TTextFilter &Filter) {
        return EditFilterAt(ExtFilterBtn->mapToGlobal(QPoint(0, ExtFilterBtn->height())),
                            Tr("Filter for file extensions"), Tr("Backup files"), true, true, Filter);
    };
}

void TTypesPage::Build(TSVGIconImageList *Glyphs)
{
    auto *grid = new QGridLayout(this);
    IncludeRB = NewRadio(this, "IncludeRB");
    ExcludeRB = NewRadio(this, "ExcludeRB");
    lbInclude = new QLabel(this);
    lbExclude = new QLabel(this);
    lvInclude = NewTypeView(this, "lvInclude");
    lvExclude = NewTypeView(this, "lvExclude");
    lbInclude->setBuddy(lvInclude);
    lbExclude->setBuddy(lvExclude);
    AnBtn = NewDialogButton(this, "AnBtn", Glyphs, -1, 0);
    AusBtn = NewDialogButton(this, "AusBtn", Glyphs, -1, 0);
    AlleAnBtn = NewDialogButton(this, "AlleAnBtn", Glyphs, -1, 0);
    AlleAusBtn = NewDialogButton(this, "AlleAusBtn", Glyphs, -1, 0);
    ExtFilterBtn = NewDialogButton(this, "ExtFilterBtn", Glyphs, -1, 0);
    btnTypesUpdate = NewDialogButton(this, "btnTypesUpdate", Glyphs, -1, 0);
    IncludeSumme = new QLabel(this);
    IncludeSumme->setObjectName(QStringLiteral("IncludeSumme"));
    ExcludeSumme = new QLabel(this);
    ExcludeSumme->setObjectName(QStringLiteral("ExcludeSumme"));

    auto *modes = new QHBoxLayout;
    modes->addWidget(IncludeRB);
    modes->addWidget(ExcludeRB);
    modes->addStretch(1);
    modes->addWidget(ExtFilterBtn);
    modes->addWidget(btnTypesUpdate);
    grid->addLayout(modes, 0, 0, 1, 3);
    grid->addWidget(lbInclude, 1, 0);
    grid->addWidget(lbExclude, 1, 2);
    grid->addWidget(lvInclude, 2, 0);
    grid->addWidget(lvExclude, 2, 2);
    auto *moves = new QVBoxLayout;
    moves->addStretch(1);
    for (TKqButton *b : {AnBtn, AusBtn, AlleAnBtn, AlleAusBtn})
        moves->addWidget(b);
    moves->addStretch(1);
    grid->addLayout(moves, 2, 1);
    grid->addWidget(IncludeSumme, 3, 0);
    grid->addWidget(ExcludeSumme, 3, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);

    connect(AnBtn, &QAbstractButton::clicked, this, [this] { AnBtnClick(); });
    connect(AusBtn, &QAbstractButton::clicked, this, [this] { AusBtnClick(); });
    connect(AlleAnBtn, &QAbstractButton::clicked, this, [this] { AlleAnBtnClick(); });
    connect(AlleAusBtn, &QAbstractButton::clicked, this, [this] { AlleAusBtnClick(); });
    connect(ExtFilterBtn, &QAbstractButton::clicked, this, [this] { ExtFilterBtnClick(); });
    connect(btnTypesUpdate, &QAbstractButton::clicked, this, [this] {
        // A seam the owner has not set is empty, and calling an empty std::function throws, hence
        // the test before each call.
        if (Seams.Refresh)
            Seams.Refresh(true);
    });
    // clicked comes from the user, not from setChecked(), so showing a folder does not count as a
    // change of mode.
    for (QRadioButton *rb : {IncludeRB, ExcludeRB})
        connect(rb, &QRadioButton::clicked, this, [this] { IncludeRBClick(); });
    connect(lvExclude, &QTreeWidget::itemDoubleClicked, this, [this] { AnBtnClick(); });
    connect(lvInclude, &QTreeWidget::itemDoubleClicked, this, [this] { AusBtnClick(); });
    for (QTreeWidget *view : {lvInclude, lvExclude}) {
        connect(view->header(), &QHeaderView::sectionClicked, this,
                [this, view](int Column) { lvColumnClick(view, Column); });
        view->installEventFilter(this);
    }
    // Comes last because it touches every control made above. It leaves the page empty and
    // disabled until a folder is shown.
    ShowTypes(nullptr);
}

bool TTypesPage::eventFilter(QObject *Object, QEvent *Event)
{
    // Enter moves the selected types into the other list.
    if (Event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(Event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (Object == lvExclude)
                AnBtnClick();
            else if (Object == lvInclude)
                AusBtnClick();
            // The key is consumed, so Enter does not also reach the view or the default button of
            // the window.
            return true;
        }
    }
    return QWidget::eventFilter(Object, Event);
}

void TTypesPage::retranslate()
{
    IncludeRB->setText(Tr("Only these"));
    IncludeRB->setToolTip(Tr("Back up only the file types of the left list"));
    ExcludeRB->setText(Tr("All except"));
    ExcludeRB->setToolTip(Tr("Back up all file types except those of the right list"));
    lbInclude->setText(Tr("Back up:"));
    lbExclude->setText(Tr("Do not back up:"));
    lvInclude->setToolTip(Tr("Back up only these file types"));
    lvExclude->setToolTip(Tr("Never back up these file types"));
    for (QTreeWidget *view : {lvInclude, lvExclude})
        view->setHeaderLabels({Tr("Type"), Tr("Count"), Tr("Size")});
    AnBtn->setText(QStringLiteral("<"));
    AnBtn->setToolTip(Tr("Back up selected file types"));
    AusBtn->setText(QStringLiteral(">"));
    AusBtn->setToolTip(Tr("Do not back up selected file types"));
    AlleAnBtn->setText(QStringLiteral("<<"));
    AlleAnBtn->setToolTip(Tr("Back up all file types"));
    AlleAusBtn->setText(QStringLiteral(">>"));
    AlleAusBtn->setToolTip(Tr("Back up no file type"));
    ExtFilterBtn->setText(Tr("Filter"));
    ExtFilterBtn->setToolTip(Tr("Filter for file extensions"));
    btnTypesUpdate->setText(Tr("Update view"));
    btnTypesUpdate->setToolTip(Tr("Update view"));
    // The totals hold translated text, so they are built again in the new language.
    ShowTotals();
}

void TTypesPage::ShowTypes(TExtensionList *List)
{
    // Makes IncludeRBClick() ignore the radio buttons while they are set from the entry.
    FFilling = true;
    ExtList = List;
    // While a type filter is on, it decides the mode. The mode and move buttons are then disabled,
    // and the radio buttons show the filter's mode without writing it to InclMode.
    const bool filtered = List && List->EFilter.Mode() != fmOff;
    for (QWidget *w : std::initializer_list<QWidget *>{IncludeRB, ExcludeRB, AlleAnBtn, AnBtn, AlleAusBtn, AusBtn})
        w->setEnabled(List && !filtered);
    ExtFilterBtn->setEnabled(List != nullptr);
    if (filtered)
        (List->EFilter.Mode() == fmInclude ? IncludeRB : ExcludeRB)->setChecked(true);
    else if (List)
        (List->InclMode == buExclude ? ExcludeRB : IncludeRB)->setChecked(true);
    // Both views are filled before anything is selected, as SelectTypeListEntry() first sorts the
    // rows and then looks for the wanted one.
    FillView(lvInclude, true);
    FillView(lvExclude, false);
    SelectTypeListEntry(lvInclude, IncludeItem);
    SelectTypeListEntry(lvExclude, ExcludeItem);
    ShowTotals();
    FFilling = false;
}

void TTypesPage::FillView(QTreeWidget *View, bool Include)
{
    // Cleared before the test for a folder, so ShowTypes(nullptr) leaves empty lists.
    View->clear();
    if (!ExtList)
        return;
    const TExtTypeList &types = Include ? ExtList->Include : ExtList->Exclude;
    QList<QTreeWidgetItem *> items;
    for (int i = 0; i < types.Count(); ++i) {
        auto *item = new TTypeItem;
        const TExtListData &d = types.Data(i);
        item->setText(tcType, TypeCaption(types.Name(i)));
        // The counter's Index and not the loop's i: MoveTypes() is given these values later, when
        // sorting may have put the row elsewhere.
        item->setData(tcType, IndexRole, d.Index);
        // Stored as a number, not as text, so that operator< can read it back with toInt().
        item->setData(tcCount, Qt::DisplayRole, d.FileCount);
        item->setText(tcSize, SizeToStr(d.SizeCount));
        item->setData(tcSize, SizeRole, qint64(d.SizeCount));
        items.append(item);
    }
    View->addTopLevelItems(items);
}

void TTypesPage::ShowTotals()
{
    IncludeSumme->setText(ExtList ? CountText(ExtList->ICount, ExtList->IBytes) : QString());
    ExcludeSumme->setText(ExtList ? CountText(ExtList->ECount, ExtList->EBytes) : QString());
    // A manual update is offered only where moves do not rescan by themselves.
    btnTypesUpdate->setEnabled(ExtList && NoAutoUpdate);
}

// An Index that is no longer in the view selects nothing, and so does an empty view.
void TTypesPage::SelectTypeListEntry(QTreeWidget *View, int Which)
{
    const int tag = View->property(SortTag).toInt();
    const Qt::SortOrder order = (tag & SortDescending) ? Qt::DescendingOrder : Qt::AscendingOrder;
    View->sortItems(tag & 0x0f, order);
    View->header()->setSortIndicator(tag & 0x0f, order);
    View->clearSelection();
    const int rows = View->topLevelItemCount();
    QTreeWidgetItem *item = nullptr;
    if (Which >= 0) {
        for (int row = 0; row < rows && !item; ++row)
            if (View->topLevelItem(row)->data(tcType, IndexRole).toInt() == Which)
                item = View->topLevelItem(row);
    } else if (rows > 0) {
        // Which = -4 means row 3. With only three rows left, min(3, 2) takes row 2, the last one.
        // The initial value -1 means row 0.
        item = View->topLevelItem(std::min(-Which - 1, rows - 1));
    }
    if (item) {
        View->setCurrentItem(item);
        item->setSelected(true);
        View->scrollToItem(item);
    }
}

void TTypesPage::lvColumnClick(QTreeWidget *View, int Column)
{
    const int tag = View->property(SortTag).toInt();
    int next;
    // A second click on the same column flips only the direction bit: 0x12 becomes 0x02.
    if ((tag & 0x0f) == Column)
        next = tag ^ SortDescending;
    else
        next = Column == tcType ? Column : Column | SortDescending;
    // Kept for the next refill, when SelectTypeListEntry() sorts the new rows the same way.
    View->setProperty(SortTag, next);
    const Qt::SortOrder order = (next & SortDescending) ? Qt::DescendingOrder : Qt::AscendingOrder;
    View->sortItems(Column, order);
    View->header()->setSortIndicator(Column, order);
}

void TTypesPage::AnBtnClick()
{
    MoveSelected(true);
}

void TTypesPage::AusBtnClick()
{
    MoveSelected(false);
}

void TTypesPage::AlleAnBtnClick()
{
    MoveAll(true);
}

void TTypesPage::AlleAusBtnClick()
{
    MoveAll(false);
}

void TTypesPage::MoveSelected(bool ToInclude)
{
    // Double-click and Enter call this without going through the button, so its enabled state is
    // tested here. This keeps types from being moved while a filter is on.
    if (!ExtList || !(ToInclude ? AnBtn : AusBtn)->isEnabled())
        return;
    int first, last;
    // The selection is read from the list the types leave, which is the opposite of the target.
    const QList<int> indexes = SelectedIndexes(ToInclude ? lvExclude : lvInclude, first, last);
    if (indexes.isEmpty())
        return;
    const int placed = MoveTypes(*ExtList, ToInclude, indexes);
    // The moved type is selected where it went, the row where it was stays
    // selected in the other list.
    if (ToInclude) {
        IncludeItem = placed;
        // Stores the first moved row as a position. If rows 2 and 3 moved, this is -3, which
        // selects row 2 again, where the next remaining type now stands.
        ExcludeItem = -first - 1;
    } else {
        ExcludeItem = placed;
        IncludeItem = -last - 1;
    }
    Moved();
}

void TTypesPage::MoveAll(bool ToInclude)
{
    if (!ExtList || !(ToInclude ? AlleAnBtn : AlleAusBtn)->isEnabled())
        return;
    MoveAllTypes(*ExtList, ToInclude);
    // Both lists go back to their first row. One of them may be empty now, and then nothing is
    // selected in it.
    IncludeItem = ExcludeItem = -1;
    Moved();
}

// Common end of all moves. The callers set IncludeItem and ExcludeItem beforehand, because showing
// the folder again reads them.
void TTypesPage::Moved()
{
    if (Seams.EntryTextChanged)
        Seams.EntryTextChanged();
    // The window rescans unless the folder is marked as too large for that. Without a window the
    // page just shows the changed lists again.
    if (Seams.Refresh)
        Seams.Refresh(!NoAutoUpdate);
    else
        ShowTypes(ExtList);
    if (Seams.Changed)
        Seams.Changed();
}

void TTypesPage::IncludeRBClick()
{
    if (FFilling)
        return;
    if (ExtList) {
        // Reading one button is enough, as radio buttons with the same parent exclude each other.
        // The lists themselves stay as they are, so no refresh is asked for.
        ExtList->InclMode = IncludeRB->isChecked() ? buInclude : buExclude;
        if (Seams.EntryTextChanged)
            Seams.EntryTextChanged();
    }
    if (Seams.Changed)
        Seams.Changed();
}

void TTypesPage::ExtFilterBtnClick()
{
    if (!ExtList)
        return;
    // The dialog edits the folder's filter in place. After OK a rescan is forced even for folders
    // with NoAutoUpdate, as the types must be sorted into the lists anew.
    if (Seams.EditTypeFilter && Seams.EditTypeFilter(ExtList->EFilter)) {
        if (Seams.Refresh)
            Seams.Refresh(true);
        if (Seams.Changed)
            Seams.Changed();
    }
    if (Seams.EntryTextChanged)
        Seams.EntryTextChanged();
}
