#include "controls/ButtonRowFit.h"

#include "controls/KqButtons.h"

#include <QEvent>
#include <QAbstractScrollArea>
#include <QLayout>
#include <QScrollBar>
#include <QStyle>
#include <QWidget>

#include <algorithm>

int GlyphOnlyCount(int Available, int Fixed, const std::vector<TGiveWayWidths> &Buttons)
{
    int Needed = Fixed;
    for (const TGiveWayWidths &B : Buttons)
        Needed += B.Caption;
    int Count = 0;
    for (const TGiveWayWidths &B : Buttons) {
        if (Needed <= Available)
            break;
        Needed -= B.Caption - B.GlyphOnly;
        ++Count;
    }
    return Count;
}

namespace {

// The width the row gains when the vertical scroll bar of the page it is on
// goes; 0 on a page that does not scroll.
int ScrollBarWidth(const QWidget *Row)
{
    for (const QWidget *W = Row->parentWidget(); W && !W->isWindow(); W = W->parentWidget())
        if (const auto *Area = qobject_cast<const QAbstractScrollArea *>(W))
            return Area->verticalScrollBar()->sizeHint().width();
    return 0;
}

} // namespace

TButtonRowFit::TButtonRowFit(QWidget *Row, std::vector<TKqButton *> GiveWayOrder) : QObject(Row), FRow(Row)
{
    for (TKqButton *B : GiveWayOrder)
        FButtons.emplace_back(B);
    Row->installEventFilter(this);
}

void TButtonRowFit::Refit()
{
    QLayout *Layout = FRow->layout();
    if (!Layout)
        return;
    // What the other items take: their least width, and the gaps and margins.
    const QMargins Margins = Layout->contentsMargins();
    int Fixed = Margins.left() + Margins.right();
    int Items = 0;
    for (int i = 0; i < Layout->count(); ++i) {
        QLayoutItem *Item = Layout->itemAt(i);
        if (Item->isEmpty())
            continue;
        ++Items;
        QWidget *W = Item->widget();
        const bool GivesWay = W && std::any_of(FButtons.begin(), FButtons.end(),
                                               [W](const QPointer<TKqButton> &B) { return B == W; });
        if (!GivesWay)
            Fixed += Item->minimumSize().width();
    }
    if (Items > 1) {
        int Spacing = Layout->spacing();
        if (Spacing < 0)
            Spacing = FRow->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Horizontal);
        Fixed += (Items - 1) * std::max(Spacing, 0);
    }
    std::vector<TKqButton *> Shown;
    std::vector<TGiveWayWidths> Widths;
    for (const QPointer<TKqButton> &B : FButtons) {
        if (B && !B->isHidden()) {
            Shown.push_back(B);
            Widths.push_back({B->CaptionSizeHint().width(), B->GlyphOnlySizeHint().width()});
        }
    }
    const int Available = FRow->contentsRect().width();
    int Count = GlyphOnlyCount(Available, Fixed, Widths);
    // On a scrolled page a caption that comes back may wrap a text next to
    // it, the page grows a scroll bar, the row loses its width and the
    // caption goes, the bar goes ... on every resize, each within the last:
    // captions come back only where they fit beside the bar too.
    const int Now = int(std::count_if(Shown.begin(), Shown.end(), [](const TKqButton *B) { return B->GlyphOnly(); }));
    if (Count < Now)
        Count = std::min(Now, GlyphOnlyCount(Available - ScrollBarWidth(FRow), Fixed, Widths));
    for (std::size_t i = 0; i < Shown.size(); ++i) {
        // The layout may squeeze a button to its icon, never further.
        Shown[i]->setMinimumWidth(Widths[i].GlyphOnly);
        Shown[i]->SetGlyphOnly(int(i) < Count);
    }
}

bool TButtonRowFit::eventFilter(QObject *Watched, QEvent *Event)
{
    // A caption shown or hidden asks for a new layout too; the result does
    // not depend on the buttons' current state, so that ends there.
    if (Watched == FRow && (Event->type() == QEvent::Resize || Event->type() == QEvent::LayoutRequest))
        Refit();
    return QObject::eventFilter(Watched, Event);
}
