/*
 * Keeps the clock's state as a whole angle in degrees and paints it as a pie over a full disc.
 * SetPosition turns seconds into that angle by the length of one turn and asks for a repaint when
 * the angle is a new one. Painting reads nothing but the stored state, so Qt may ask for it at any
 * moment.
 */
#include "watchdog/ClkProgress.h"

#include <QPainter>

#include <cmath>
#include <numbers>

namespace {

constexpr int ClockSize = 26;

} // namespace

TClkProgress::TClkProgress(QWidget *Parent) : TCustomProgress(Parent)
{
    setFixedSize(ClockSize, ClockSize);
    SetStatus(psOff);
}

void TClkProgress::Reset()
{
    FValue = 0;
    FToggle = true;
    ++FRepaints;
    update();
}

int TClkProgress::Position() const
{
    return FValue * FTurn / 360;
}

void TClkProgress::SetPosition(int Seconds)
{
    // Widened to 64 bits before the multiplication, so a large number of seconds cannot overflow.
    // With a turn of 60, 15 seconds give 90 degrees; with a turn of 3600 they give 1.
    int value = int(std::int64_t(Seconds) * 360 / FTurn);
    if (value >= 360) {
        // A full turn starts the next one with the colours exchanged.
        value %= 360;
        FToggle = !FToggle;
    }
    if (value == FValue)
        return;
    FValue = value;
    ++FRepaints;
    update();
}

void TClkProgress::SetColors(TColor Fore, TColor Back)
{
    if (Fore == FFore && Back == FBack)
        return;
    FFore = Fore;
    FBack = Back;
    update();
}

void TClkProgress::SetFlat(bool Value)
{
    FFlat = Value;
    update();
}

QPointF TClkProgress::SectorEnd(QPointF Centre, double Radius, int Degrees)
{
    const double a = Degrees * std::numbers::pi / 180.0;
    // Screen y grows downwards, so the cosine is subtracted: 0 degrees lies at the top, 90 at the
    // right.
    return {Centre.x() + Radius * std::sin(a), Centre.y() - Radius * std::cos(a)};
}

void TClkProgress::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (FFlat) {
        p.setPen(ColorToQColor(clBtnShadow));
        p.setBrush(ColorToQColor(clBtnFace));
        p.drawEllipse(outer);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(ColorToQColor(clBtnShadow));
        p.drawEllipse(outer);
        p.setBrush(ColorToQColor(clBtnHighlight));
        p.drawEllipse(outer.translated(-1, -1));
    }
    if (FValue <= 0)
        return;
    const QRectF inner = outer.adjusted(2, 2, -2, -2);
    const QColor first = ColorToQColor(FToggle ? FFore : FBack);
    const QColor second = ColorToQColor(FToggle ? FBack : FFore);
    p.setPen(Qt::NoPen);
    p.setBrush(first);
    p.drawEllipse(inner);
    // From 12 o'clock clockwise: Qt counts angles anticlockwise from 3 o'clock
    // in sixteenths of a degree.
    p.setBrush(second);
    p.drawPie(inner, 90 * 16, -FValue * 16);
}
