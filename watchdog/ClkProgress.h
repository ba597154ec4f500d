// The round countdown clock of the watchdog's window: a disc that empties
// clockwise from 12 o'clock during one interval; on the next turn the two
// colours exchange roles.
#pragma once

#include "controls/Prgrss.h"

#include <QPointF>

class TClkProgress : public TCustomProgress
{
    Q_OBJECT

public:
    explicit TClkProgress(QWidget *Parent = nullptr);

    // Value 0, Toggle on, repaint.
    void Reset();
    // Seconds into the interval; a change of the angle repaints.
    int Position() const;
    void SetPosition(int Seconds);
    // Seconds of one turn (SetInterval of the base is the animation timer).
    void SetTurn(int Seconds) { FTurn = Seconds > 0 ? Seconds : 1; }
    void SetColors(TColor Fore, TColor Back);
    void SetFlat(bool Value);

    int Degrees() const { return FValue; }
    bool Toggle() const { return FToggle; }
    // Repaints asked for so far (the clock is drawn once per new angle).
    int RepaintCount() const { return FRepaints; }

    // Where the pie of Degrees ends on a circle of Radius around Centre.
    static QPointF SectorEnd(QPointF Centre, double Radius, int Degrees);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    int FValue = 0; // 0..359
    int FTurn = 60;
    bool FToggle = true;
    bool FFlat = true;
    TColor FFore = clBlack;
    TColor FBack = clWhite;
    int FRepaints = 0;
};
