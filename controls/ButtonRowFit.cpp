#include "controls/ButtonRowFit.h"

#include "controls/KqButtons.h"

#include <QEvent>
#include <QLayout>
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
    const int Count = GlyphOnlyCount(FRow->contentsRect().width(), Fixed, Widths);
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
