/*
 * Paints a bar of moving slanted stripes and, derived from it, a bar that shows a position or a
 * travelling block. Both animate through the pixel offset FProgressCurrent: a timer tick, or
 * enough Nudge calls, reaches the virtual Step, which advances the offset, emits OnIncrement and
 * asks for a repaint. The stripe bar wraps its offset while painting, the derived bar in its own
 * Step. BarRect turns style, range and offset into the rectangle that the derived paintEvent
 * fills.
 */
#include "controls/Prgrss.h"

#include "controls/WinUtils.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>

// ---- TCustomProgress -----------------------------------------------------------

TCustomProgress::TCustomProgress(QWidget *Parent) : QWidget(Parent)
{
    FProgressTimer = new QTimer(this);
    FProgressTimer->setInterval(FProgressInterval);
    connect(FProgressTimer, &QTimer::timeout, this, [this] { Step(); });
    resize(150, 14);
}

void TCustomProgress::SetStatus(TProgressStatus Status)
{
    // An unchanged status leaves the timer alone: after Pause(true) in psOn, Start does not resume
    // it, but Pause(false) does.
    if (Status == FProgressStatus)
        return;
    FProgressStatus = Status;
    if (Status == psOn)
        FProgressTimer->start();
    else
        FProgressTimer->stop();
    if (Status == psNudge)
        NudgeCounter = 0;
    update();
}

void TCustomProgress::Nudge()
{
    if (FProgressStatus != psNudge)
        return;
    if (++NudgeCounter > FProgressInterval) {
        Step();
        NudgeCounter = 0;
    }
}

void TCustomProgress::Pause(bool Paused)
{
    if (Paused)
        FProgressTimer->stop();
    else
        FProgressTimer->start();
}

void TCustomProgress::SetInterval(int Value)
{
    if (Value != FProgressInterval) {
        FProgressInterval = Value;
        FProgressTimer->setInterval(Value);
    }
}

void TCustomProgress::Step()
{
    FProgressCurrent += FIncr;
    emit OnIncrement();
    update();
}

void TCustomProgress::paintEvent(QPaintEvent *)
{
    const int w = width(), h = height();
    // A height of 0 would give the stripe loop below a stride of 0, and it would never end.
    if (h <= 0)
        return;
    // The pattern repeats every 2 * h pixels, so at height 14 the offset 28 looks like 0 and can
    // start over.
    if (FProgressCurrent >= 2 * h)
        FProgressCurrent = 0;
    QPainter p(this);
    p.setBrush(ColorToQColor(FProgressBackColor));
    p.drawRect(0, 0, w - 1, h - 1);
    QColor fore = ColorToQColor(FProgressForeColor);
    p.setBrush(fore);
    p.setPen(fore);
    for (int x = 0; x <= w + h; x += 2 * h) {
        const int o = x + FProgressCurrent;
        QPolygon stripe({QPoint(o - h, 1), QPoint(o, 1), QPoint(o - h, h - 1), QPoint(o - 2 * h, h - 1)});
        p.drawPolygon(stripe);
    }
}

// ---- TNewProgressBar -----------------------------------------------------------

TNewProgressBar::TNewProgressBar(QWidget *Parent) : TCustomProgress(Parent)
{
    FProgressBackColor = clBtnFace;
    FProgressForeColor = 0xA07000;
    resize(151, 11);
}

void TNewProgressBar::Reset()
{
    switch (FStyle) {
    case npsNormal:
        FPos = 0;
        Stop();
        break;
    case npsReverse:
        Start();
        FProgressCurrent = 0;
        FBarFwd = true;
        break;
    case npsContinuous:
        Start();
        // Starts with a sliver in view: block width 50 gives offset 5, and with border 1 BarRect
        // fills pixels 2 to 4.
        FProgressCurrent = FBarWidth / 10;
        break;
    }
    update();
}

void TNewProgressBar::SetStyle(TNewProgressBarStyle Value)
{
    // A change goes through Reset, which zeroes the position for npsNormal, so set the position
    // after the style.
    if (Value != FStyle) {
        FStyle = Value;
        Reset();
    }
}

#define VX_PROGRESS_SETTER(Name, Field, Type) \
    void TNewProgressBar::Name(Type Value)    \
    {                                         \
        if (Value != Field) {                 \
            Field = Value;                    \
            update();                         \
        }                                     \
    }

VX_PROGRESS_SETTER(SetPosition, FPos, int)
VX_PROGRESS_SETTER(SetMin, FMin, int)
VX_PROGRESS_SETTER(SetMax, FMax, int)
VX_PROGRESS_SETTER(SetBarWidth, FBarWidth, int)
VX_PROGRESS_SETTER(SetBorder, FBorder, int)
VX_PROGRESS_SETTER(SetFlat, FFlat, bool)
VX_PROGRESS_SETTER(SetTransparent, FTrans, bool)
#undef VX_PROGRESS_SETTER

void TNewProgressBar::SetBarColor(TColor Value)
{
    FProgressForeColor = Value;
    update();
}

void TNewProgressBar::SetBackColor(TColor Value)
{
    FProgressBackColor = Value;
    update();
}

void TNewProgressBar::Step()
{
    FProgressCurrent += FIncr;
    // Wrapping comes before the signal, so directly connected slots read the wrapped offset and
    // the new direction.
    WrapOffset();
    emit OnIncrement();
    update();
}

void TNewProgressBar::WrapOffset()
{
    const int w = width();
    // The offset counts from the side where the run began. At width 151 with a block of 50 the
    // limit is 99: offset 98 steps to 100, becomes 0 and the block turns, now measured from the
    // right.
    if (FStyle == npsReverse && FProgressCurrent >= w - FBarWidth - 2) {
        FProgressCurrent = 0;
        FBarFwd = !FBarFwd;
    } else if (FStyle == npsContinuous && FProgressCurrent >= w + FBarWidth - FBarWidth / 10) {
        FProgressCurrent = FBarWidth / 10;
    }
}

int TNewProgressBar::Inset() const
{
    int a = 1 + FBorder;
    // Keeps rows for the bar when the border is thick: height 11 with border 6 gives 7, cut to 4,
    // leaving 3 rows.
    if (a > height() / 2)
        a = height() / 2 - 1;
    return a;
}

QRect TNewProgressBar::BarRect() const
{
    const int w = width(), h = height(), a = Inset();
    int left = a, right = a;
    switch (FStyle) {
    case npsNormal:
        // Max = Min has no range to show.
        if (FMax == FMin)
            return {};
        // Width 151 and inset 2 leave 147 pixels, so position 100 of 0 to 100 ends at 149. The
        // clamp holds positions outside the range at an empty or full bar.
        right = a + MulDiv(FPos - FMin, w - 2 * a, FMax - FMin);
        right = std::clamp(right, a, w - a);
        break;
    case npsReverse:
        left = FBarFwd ? a + FProgressCurrent : w - FBarWidth - a - FProgressCurrent;
        right = left + FBarWidth;
        break;
    case npsContinuous:
        // Here the offset is the block's right end, so the block grows in at the left edge and
        // shrinks away at the right.
        left = FProgressCurrent - FBarWidth;
        if (left <= 1)
            left = a;
        right = std::min(FProgressCurrent, w - a);
        break;
    }
    if (right <= left || h - a <= a)
        return {};
    // QRect counts its bottom right corner as inside, hence the - 1 on both ends.
    return QRect(QPoint(left, a), QPoint(right - 1, h - a - 1));
}

void TNewProgressBar::paintEvent(QPaintEvent *)
{
    const int w = width(), h = height();
    TColor back = FProgressBackColor, bar = FProgressForeColor;
    if (IsVclStyleActive()) {
        back = GetStyledColor(scPanel, back);
        bar = GetStyledColor(scComboBox, bar);
        // Styled colours this close would hide the bar, so its own colour is used, mapped through
        // the style.
        if (ColorDistance(back, bar) < 50)
            bar = GetStyledSystemColor(FProgressForeColor);
    }
    QColor background = FTrans ? palette().color(QPalette::Window) : ColorToQColor(back);

    QPainter p(this);
    p.setPen(QPen(ColorToQColor(GetStyledSystemColor(clBtnShadow)), 1));
    p.setBrush(background);
    p.drawRect(0, 0, w - 1, h - 1);
    if (!FFlat) {
        p.setPen(QPen(ColorToQColor(GetStyledSystemColor(clBtnHighlight)), 1));
        p.drawPolyline(QPolygon({QPoint(w - 1, 0), QPoint(w - 1, h - 1), QPoint(0, h - 1)}));
    }
    QRect r = BarRect();
    if (!r.isEmpty())
        p.fillRect(r, ColorToQColor(bar));
}
