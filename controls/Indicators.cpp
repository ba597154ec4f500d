/*
 * Draws round signal lights in one of two colours. The base class keeps the state and both colours
 * and repaints on a change; the spot and the lamp set their own colours and draw the circle,
 * asking SpotColor for the fill. The height alone sets the diameter.
 */
#include "controls/Indicators.h"

#include <QEvent>
#include <QPainter>

TCustomIndicator::TCustomIndicator(QWidget *Parent) : QWidget(Parent)
{
    resize(16, 16);
}

void TCustomIndicator::SetIndicate(bool Value)
{
    FIndicate = Value;
    update();
}

void TCustomIndicator::SetColorOn(TColor Value)
{
    FColorOn = Value;
    update();
}

void TCustomIndicator::SetColorOff(TColor Value)
{
    FColorOff = Value;
    update();
}

TColor TCustomIndicator::SpotColor() const
{
    return FIndicate ? FColorOn : FColorOff;
}

void TCustomIndicator::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(e);
}

TSpotIndicator::TSpotIndicator(QWidget *Parent) : TCustomIndicator(Parent)
{
    FColorOff = clWhite;
    FColorOn = clRed;
}

void TSpotIndicator::SetBorder(int Value)
{
    FBorder = Value;
    update();
}

TColor TSpotIndicator::SpotColor() const
{
    // A disabled spot hides its state: on and off both look like the button face.
    return isEnabled() ? TCustomIndicator::SpotColor() : clBtnFace;
}

void TSpotIndicator::paintEvent(QPaintEvent *)
{
    const int d = height();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(ColorToQColor(clGray));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(0, 0, d - 1, d - 1));
    // The lower right half shaded.
    p.setPen(ColorToQColor(clSilver));
    // Angles count in sixteenths of a degree, counter-clockwise from the right: -135 to 45 covers
    // bottom and right.
    p.drawChord(QRectF(0, 0, d - 1, d - 1), -135 * 16, 180 * 16);
    p.drawEllipse(QRectF(1, 1, d - 3, d - 3));
    p.setBrush(ColorToQColor(SpotColor()));
    // With height 16 and FBorder 1, b is 2 and the spot is 11 wide, from 2 to 13.
    const int b = FBorder + 1;
    p.drawEllipse(QRectF(b, b, d - 2 * b - 1, d - 2 * b - 1));
}

TLamp::TLamp(QWidget *Parent) : TCustomIndicator(Parent)
{
    FColorOff = 0x808080;
    FColorOn = 0x1BBCE4;
    FIndicate = true;
}

void TLamp::paintEvent(QPaintEvent *)
{
    const int d = height() - 1;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ColorToQColor(clGray), 0));
    p.setBrush(ColorToQColor(SpotColor()));
    p.drawEllipse(QRectF(0, 0, d - 1, d - 1));
}
