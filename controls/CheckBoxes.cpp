/*
 * Keeps tick marks as check states in a combo box's item model and derives from them the text,
 * tool tip and count of the closed box. Changes to items or ticks lead to Changed, which marks the
 * derived values stale and asks for a repaint; CalcText rebuilds them when BoxText or CheckedCount
 * next needs them. CalcText may also write, since it ticks the default item when nothing else is
 * ticked. The event filter turns clicks and Space in the open list into toggles through
 * SetChecked. The group box at the end is independent of this and passes its caption's state to
 * its direct children.
 */
#include "controls/CheckBoxes.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QStylePainter>

#include <bit>

namespace {

constexpr int ShortTextRole = Qt::UserRole + 1;
constexpr int MaskItems = 32;
constexpr int IndexSetItems = 256;

} // namespace

TCheckComboBox::TCheckComboBox(QWidget *Parent) : QComboBox(Parent)
{
    // A delegate that draws the items' check boxes in every style.
    setItemDelegate(new QStyledItemDelegate(this));
    // Installed after the popup's own filters, so it sees the clicks first.
    view()->installEventFilter(this);
    view()->viewport()->installEventFilter(this);
    // These connections hold to the model present now: ticks changed straight in that model
    // refresh the box too, but a model set later is not listened to.
    connect(model(), &QAbstractItemModel::dataChanged, this, [this] { Changed(); });
    connect(model(), &QAbstractItemModel::rowsInserted, this, [this] { Changed(); });
    connect(model(), &QAbstractItemModel::rowsRemoved, this, [this] { Changed(); });
}

int TCheckComboBox::AddChecked(const QString &Value, bool Checked)
{
    addItem(QString());
    const int Index = count() - 1;
    auto *Model = qobject_cast<QStandardItemModel *>(model());
    if (QStandardItem *Item = Model ? Model->item(Index) : nullptr) {
        Item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        Item->setCheckState(Checked ? Qt::Checked : Qt::Unchecked);
    }
    SetItemTexts(Index, Value);
    return Index;
}

void TCheckComboBox::SetItemTexts(int Index, const QString &Value)
{
    if (Index < 0 || Index >= count())
        return;
    // Only the first bar splits: "Monday|Mo" gives "Monday" and "Mo", "a|b|c" gives "a" and "b|c".
    const qsizetype Bar = Value.indexOf(QLatin1Char('|'));
    setItemText(Index, Bar < 0 ? Value : Value.left(Bar));
    setItemData(Index, Bar < 0 ? Value : Value.mid(Bar + 1), ShortTextRole);
}

// Emits checkClicked for calls from code as well as for the user's clicks, and also when the tick
// was already as asked; CheckAll, SetSelected and SetSelectedIndexes do not emit it.
void TCheckComboBox::SetChecked(int Index, bool Checked)
{
    if (Index < 0 || Index >= count())
        return;
    setItemData(Index, Checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    Changed();
    emit checkClicked();
}

bool TCheckComboBox::IsChecked(int Index) const
{
    return Index >= 0 && Index < count() && itemData(Index, Qt::CheckStateRole).toInt() == Qt::Checked;
}

void TCheckComboBox::CheckAll(bool Checked)
{
    for (int i = 0; i < count(); ++i)
        setItemData(i, Checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    Changed();
}

QString TCheckComboBox::GetLongString(int Index) const
{
    return itemText(Index);
}

QString TCheckComboBox::ShortString(int Index) const
{
    const QVariant Short = itemData(Index, ShortTextRole);
    return Short.isValid() ? Short.toString() : itemText(Index);
}

// Not const, since the refresh may tick the default item: with nothing else ticked, a valid
// default gives 1 instead of 0.
int TCheckComboBox::CheckedCount()
{
    CalcText();
    return FCheckedCount;
}

std::uint32_t TCheckComboBox::Selected()
{
    // Ticks on items 0 and 2 give 1 + 4 = 5. The shift works on an unsigned value, so item 31 fits
    // into the top bit.
    std::uint32_t Mask = 0;
    for (int i = 0; i < std::min(count(), MaskItems); ++i)
        if (IsChecked(i))
            Mask |= std::uint32_t(1) << i;
    Changed();
    return Mask;
}

void TCheckComboBox::SetSelected(std::uint32_t Value)
{
    for (int i = 0; i < std::min(count(), MaskItems); ++i)
        setItemData(i, (Value >> i) & 1 ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    FCheckedCount = std::popcount(Value);
    Changed();
}

std::set<int> TCheckComboBox::SelectedIndexes() const
{
    std::set<int> Indexes;
    for (int i = 0; i < std::min(count(), IndexSetItems); ++i)
        if (IsChecked(i))
            Indexes.insert(i);
    return Indexes;
}

void TCheckComboBox::SetSelectedIndexes(const std::set<int> &Value)
{
    if (Value == SelectedIndexes())
        return;
    for (int i = 0; i < std::min(count(), IndexSetItems); ++i)
        setItemData(i, Value.count(i) ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    Changed();
}

// The old default loses its tick, even one the user set; otherwise that tick would keep CalcText
// from ticking the new one. Value is range-checked where it is used, not here, so it may be set
// before the items are added.
void TCheckComboBox::SetDefaultIndex(int Value)
{
    if (Value == FDefaultIndex)
        return;
    if (FDefaultIndex >= 0 && FDefaultIndex < count())
        setItemData(FDefaultIndex, Qt::Unchecked, Qt::CheckStateRole);
    FDefaultIndex = Value;
    FCheckedCount = 0;
    Changed();
}

void TCheckComboBox::SetCaption(const QString &Value)
{
    if (Value == FFixedText)
        return;
    FFixedText = Value;
    Changed();
}

void TCheckComboBox::SetHintPrefix(const QString &Value)
{
    if (Value == FHintPrefix)
        return;
    FHintPrefix = Value;
    Changed();
}

void TCheckComboBox::SetColorFocus(const QColor &Value)
{
    FColorFocus = Value;
    update();
}

void TCheckComboBox::SetColorNotFocus(const QColor &Value)
{
    FColorNotFocus = Value;
    update();
}

void TCheckComboBox::Changed()
{
    FCalcText = true;
    update();
}

// With "Monday|Mo" and "Tuesday|Tu" ticked and the prefix "Days: ", the short texts become
// "Mo,Tu", the tool tip "Days: Monday,Tuesday" and the count 2.
void TCheckComboBox::CalcText()
{
    if (!FCalcText)
        return;
    // Reading the states below changes none, so no new recalculation.
    FCalcText = false;
    QStringList Shorts, Longs;
    for (int i = 0; i < count(); ++i)
        if (IsChecked(i)) {
            Shorts << ShortString(i);
            Longs << itemText(i);
        }
    // The default item stands in when the user leaves nothing ticked (not
    // beside items that are ticked).
    if (Shorts.isEmpty() && FDefaultIndex >= 0 && FDefaultIndex < count()) {
        // The blocker keeps this tick from reaching Changed through dataChanged, which would mark
        // the values stale again while they are being computed.
        const QSignalBlocker Quiet(model());
        setItemData(FDefaultIndex, Qt::Checked, Qt::CheckStateRole);
        Shorts << ShortString(FDefaultIndex);
        Longs << itemText(FDefaultIndex);
        // The view missed the blocked signal as well, so an open list has to be repainted by hand.
        view()->viewport()->update();
    }
    FCheckedCount = int(Shorts.size());
    FShortTexts = Shorts.join(QLatin1Char(','));
    setToolTip(FHintPrefix + Longs.join(QLatin1Char(',')));
}

QString TCheckComboBox::BoxText()
{
    CalcText();
    return FFixedText.isEmpty() ? FShortTexts : FFixedText;
}

QSize TCheckComboBox::sizeHint() const
{
    // Longer lists (days of a month) show their ticks in the tool tip.
    constexpr int MaxWholeTextItems = 12;
    if (FFixedText.isEmpty() && count() > MaxWholeTextItems)
        return QComboBox::sizeHint();
    // All short texts are joined as if every item were ticked: three items "Mo", "Tu" and "We"
    // reserve the width of "Mo,Tu,We".
    QStringList all;
    for (int i = 0; i < count(); ++i)
        all << ShortString(i);
    const QString widest = FFixedText.isEmpty() ? all.join(QLatin1Char(',')) : FFixedText;
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QSize text(fontMetrics().horizontalAdvance(widest), fontMetrics().height());
    const QSize box = style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, this);
    return QComboBox::sizeHint().expandedTo(box);
}

void TCheckComboBox::hidePopup()
{
    QComboBox::hidePopup();
    if (SelectedIndexes().empty())
        Changed();
}

// A left press toggles the item but still goes on to the view. Of two quick clicks the second
// arrives as a double-click, so that toggles too, but it ends here.
bool TCheckComboBox::eventFilter(QObject *Watched, QEvent *Event)
{
    const auto Toggle = [this](const QModelIndex &Index) {
        if (Index.isValid())
            SetChecked(Index.row(), !IsChecked(Index.row()));
    };
    if (Watched == view()->viewport()) {
        switch (Event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto *Mouse = static_cast<QMouseEvent *>(Event);
            if (Mouse->button() == Qt::LeftButton)
                Toggle(view()->indexAt(Mouse->position().toPoint()));
            return Event->type() == QEvent::MouseButtonDblClick;
        }
        case QEvent::MouseButtonRelease:
            // The release would close the list and pick the item.
            return static_cast<QMouseEvent *>(Event)->button() == Qt::LeftButton;
        default:
            break;
        }
    } else if (Watched == view() && Event->type() == QEvent::KeyPress
               && static_cast<QKeyEvent *>(Event)->key() == Qt::Key_Space) {
        Toggle(view()->currentIndex());
        // Consumed, because the view would toggle the check box itself on Space and undo this.
        return true;
    }
    return QComboBox::eventFilter(Watched, Event);
}

void TCheckComboBox::paintEvent(QPaintEvent *)
{
    QStylePainter Painter(this);
    QStyleOptionComboBox Option;
    initStyleOption(&Option);
    Option.currentText = BoxText();
    Option.currentIcon = QIcon();
    const QColor Background = hasFocus() ? FColorFocus : FColorNotFocus;
    if (Background.isValid()) {
        Option.palette.setColor(QPalette::Base, Background);
        Option.palette.setColor(QPalette::Button, Background);
    }
    Painter.drawComplexControl(QStyle::CC_ComboBox, Option);
    Painter.drawControl(QStyle::CE_ComboBoxLabel, Option);
}

// ---- TCheckGroupBox ---------------------------------------------------------

TCheckGroupBox::TCheckGroupBox(QWidget *Parent) : TCheckGroupBox(QString(), Parent) {}

TCheckGroupBox::TCheckGroupBox(const QString &Caption, QWidget *Parent) : QGroupBox(Caption, Parent)
{
    setCheckable(true);
    connect(this, &QGroupBox::toggled, this, [this] { ApplyToChildren(); });
    // QGroupBox sends clicked for the user's action but not for setChecked, so checkClicked stays
    // silent when code changes the state.
    connect(this, &QGroupBox::clicked, this, [this] { emit checkClicked(); });
}

void TCheckGroupBox::SetChecked(bool Value)
{
    setChecked(Value);
    // setChecked sends toggled just on a change; the direct call applies the state to the children
    // when it stays the same.
    ApplyToChildren();
}

void TCheckGroupBox::showEvent(QShowEvent *Event)
{
    // Controls added after the state was set follow it too.
    ApplyToChildren();
    QGroupBox::showEvent(Event);
}

// Direct children are enough, as Qt disables the descendants of a disabled widget with it.
void TCheckGroupBox::ApplyToChildren()
{
    // Every control of the group follows the caption, also one that was
    // disabled on its own before.
    for (QWidget *Child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        Child->setEnabled(isChecked());
}
