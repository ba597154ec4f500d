// Progress bars drawn by the program: TCustomProgress is an animated stripe
// bar driven by its own timer (or by Nudge); TNewProgressBar shows either a
// position between Min and Max or a running block that only shows activity.
#pragma once

#include "controls/StyleUtils.h"

#include <QTimer>
#include <QWidget>

enum TProgressStatus { psOn, psOff, psNudge };
enum TNewProgressBarStyle { npsNormal, npsReverse, npsContinuous };

class TCustomProgress : public QWidget
{
    Q_OBJECT
public:
    explicit TCustomProgress(QWidget *Parent = nullptr);

    void Start() { SetStatus(psOn); }
    void Stop() { SetStatus(psOff); }
    // The timer runs exactly in psOn; entering psNudge restarts the count.
    void SetStatus(TProgressStatus Status);
    TProgressStatus Status() const { return FProgressStatus; }
    // In psNudge: every (Interval + 1)-th call moves the animation one step.
    void Nudge();
    // Stops or runs the timer whatever the status.
    void Pause(bool Paused);
    bool TimerActive() const { return FProgressTimer->isActive(); }

    // Timer interval in ms, also the divider of Nudge.
    void SetInterval(int Value);
    int Interval() const { return FProgressInterval; }
    // Pixels per animation step.
    void SetIncrement(int Value) { FIncr = Value; }
    int Increment() const { return FIncr; }
    // Animation offset in pixels.
    int Offset() const { return FProgressCurrent; }

signals:
    // One animation step was made.
    void OnIncrement();

protected:
    void paintEvent(QPaintEvent *) override;
    // One animation step: offset + Increment, OnIncrement, repaint.
    virtual void Step();

    TProgressStatus FProgressStatus = psOff;
    QTimer *FProgressTimer;
    TColor FProgressForeColor = 0xFF0000;
    TColor FProgressBackColor = 0x0000FF;
    int FProgressInterval = 10;
    int FProgressCurrent = 0;
    int FIncr = 2;
    int NudgeCounter = 0;
};

class TNewProgressBar : public TCustomProgress
{
    Q_OBJECT
public:
    explicit TNewProgressBar(QWidget *Parent = nullptr);

    // npsNormal: position 0 and stopped; npsReverse: running from the left;
    // npsContinuous: running from BarWidth / 10.
    void Reset();
    void SetStyle(TNewProgressBarStyle Value);
    TNewProgressBarStyle Style() const { return FStyle; }
    void SetPosition(int Value);
    int Position() const { return FPos; }
    void SetMin(int Value);
    int Min() const { return FMin; }
    void SetMax(int Value);
    int Max() const { return FMax; }
    void SetBarWidth(int Value);
    int BarWidth() const { return FBarWidth; }
    void SetBorder(int Value);
    int Border() const { return FBorder; }
    void SetFlat(bool Value);
    bool Flat() const { return FFlat; }
    // Background from the control's own colour (the parent's).
    void SetTransparent(bool Value);
    bool Transparent() const { return FTrans; }
    void SetBarColor(TColor Value);
    TColor BarColor() const { return FProgressForeColor; }
    void SetBackColor(TColor Value);
    TColor BackColor() const { return FProgressBackColor; }
    // Direction of the npsReverse block.
    bool BarForward() const { return FBarFwd; }

    // The rectangle the bar or block fills now; empty when none.
    QRect BarRect() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void Step() override;

private:
    // Wraps the running block's offset (and turns npsReverse) at the end.
    void WrapOffset();
    int Inset() const;

    int FBarWidth = 50;
    int FBorder = 1;
    int FPos = 0;
    int FMin = 0;
    int FMax = 100;
    bool FBarFwd = true;
    bool FFlat = true;
    bool FTrans = true;
    TNewProgressBarStyle FStyle = npsNormal;
};
