/*
 * Builds a popup pick list whose entries each carry a number beside their text. The entries are
 * filled in first, then ShowList sizes the window from them and opens it. A click passes the
 * stored number to the callback and closes the popup, so the choice arrives through that callback
 * and not as a return value. Sorting can move rows, which is why the number and not the row
 * identifies an entry.
 */
#include "controls/ListSelectDialog.h"

#include "controls/WinUtils.h"

#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

// The entries' own look: the current one on light blue, text black at 18 %
// of the entry height from the left and top.
class TListSelectDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override
    {
        const QRect r = Option.rect;
        const bool selected = Option.state & QStyle::State_Selected;
        Painter->fillRect(r, selected ? QColor(166, 202, 240) : Option.palette.base().color());
        Painter->setPen(Qt::black);
        // Integer arithmetic: an entry 17 pixels high gives 17 * 18 / 100 = 3 pixels.
        const int inset = r.height() * 18 / 100;
        Painter->drawText(r.adjusted(inset, inset, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                          Index.data(Qt::DisplayRole).toString());
        if (Option.state & QStyle::State_HasFocus) {
            Painter->setPen(QPen(Qt::black, 1, Qt::DotLine));
            // One pixel less each way, because drawRect with a one pixel pen puts its right and
            // bottom lines just outside the rectangle.
            Painter->drawRect(r.adjusted(0, 0, -1, -1));
        }
    }
    QSize sizeHint(const QStyleOptionViewItem &Option, const QModelIndex &Index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(Option, Index);
        size.setHeight(ScaleToMonitorDpi(ListSelectItemHeight, nullptr));
        return size;
    }
};

} // namespace

TListSelectDialog::TListSelectDialog(QWidget *Parent) : QWidget(Parent, Qt::Popup | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("ListSelectDialog"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    lbSelect = new QListWidget(this);
    lbSelect->setObjectName(QStringLiteral("lbSelect"));
    lbSelect->setItemDelegate(new TListSelectDelegate(lbSelect));
    lbSelect->setUniformItemSizes(true);
    lbSelect->setSortingEnabled(FSorted);
    layout->addWidget(lbSelect);
    // The callback runs while the list is still open; the list closes afterwards, even when no
    // callback is set.
    connect(lbSelect, &QListWidget::itemClicked, this, [this](QListWidgetItem *Item) {
        if (Item && Item->isSelected() && FOnSelect)
            FOnSelect(Item->data(Qt::UserRole).toInt());
        close();
    });
}

void TListSelectDialog::Clear()
{
    lbSelect->clear();
}

void TListSelectDialog::Append(const QString &AItem, int AIndex)
{
    auto *item = new QListWidgetItem(AItem);
    item->setData(Qt::UserRole, AIndex);
    lbSelect->addItem(item);
}

void TListSelectDialog::Assign(const QStringList &AItems, int AIndex)
{
    Clear();
    for (int i = 0; i < AItems.size(); ++i)
        Append(AItems[i], i);
    // The row is searched by its stored number, since sorting may have moved it: with "b", "a" and
    // AIndex 0, "b" stands in row 1. An AIndex out of range selects nothing here.
    if (AIndex >= 0 && AIndex < lbSelect->count())
        for (int i = 0; i < lbSelect->count(); ++i)
            if (lbSelect->item(i)->data(Qt::UserRole).toInt() == AIndex)
                lbSelect->setCurrentRow(i);
}

void TListSelectDialog::Add(const QString &AItem)
{
    Append(AItem, lbSelect->count());
}

void TListSelectDialog::AddItem(const QString &AItem, int AIndex)
{
    Append(AItem, AIndex);
}

void TListSelectDialog::AddList(const QStringList &AItems, const QString &Prefix)
{
    for (const QString &line : AItems)
        Add(Prefix + line);
}

QString TListSelectDialog::GetItem(int Index) const
{
    // Index is a row as shown, not the number stored with the entry; a row out of range gives an
    // empty string.
    const QListWidgetItem *item = lbSelect->item(Index);
    return item ? item->text() : QString();
}

void TListSelectDialog::SetBakColor(const QColor &Value)
{
    QPalette p = lbSelect->palette();
    // The delegate fills unselected rows with the Base colour; the selected row keeps its fixed
    // blue.
    p.setColor(QPalette::Base, Value);
    lbSelect->setPalette(p);
}

void TListSelectDialog::SetSorted(bool Value)
{
    FSorted = Value;
    lbSelect->setSortingEnabled(Value);
    // The sorting flag acts on later insertions, so entries already in the list are sorted here.
    if (Value)
        lbSelect->sortItems();
}

void TListSelectDialog::ShowList(QPoint APos, int AHeight)
{
    const int count = lbSelect->count();
    if (count == 0)
        return;
    QStringList texts;
    for (int i = 0; i < count; ++i)
        texts << lbSelect->item(i)->text();
    const int w = GetMaxStringsWidth(texts, lbSelect->font());
    // For texts 100 wide, a minimum of 120 is used as it is (111 < 120), while a minimum of 111 or
    // less gives 122.
    const int width = w + 11 < FWidth ? FWidth : w + 22;
    const int itemHeight = ScaleToMonitorDpi(ListSelectItemHeight, nullptr);
    // Ten entries of 17 pixels need 170: an AHeight of 100 is taken as it is, while 0, or 170 and
    // more, gives 176.
    const int height = AHeight != 0 && AHeight < count * itemHeight ? AHeight : count * itemHeight + 6;
    setFixedSize(width, height);
    move(APos);
    show();
    lbSelect->setFocus();
}
