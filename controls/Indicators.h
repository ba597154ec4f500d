// Round signal lamps: TSpotIndicator (a lamp with a rim, e.g. whether a
// server certificate is valid) and TLamp (a flat lamp, e.g. lit while the
// program runs with administrator rights).
#pragma once

#include "controls/StyleUtils.h"

#include <QWidget>

class TCustomIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit TCustomIndicator(QWidget *Parent = nullptr);

    void SetIndicate(bool Value);
    bool Indicate() const { return FIndicate; }
    void SetColorOn(TColor Value);
    TColor ColorOn() const { return FColorOn; }
    void SetColorOff(TColor Value);
    TColor ColorOff() const { return FColorOff; }
    // The colour the lamp shows now.
    virtual TColor SpotColor() const;

protected:
    void changeEvent(QEvent *e) override;

    TColor FColorOff = clBlack;
    TColor FColorOn = clWhite;
    bool FIndicate = false;
};

class TSpotIndicator : public TCustomIndicator
{
    Q_OBJECT
public:
    explicit TSpotIndicator(QWidget *Parent = nullptr);
    void SetBorder(int Value);
    int Border() const { return FBorder; }
    // clBtnFace while disabled.
    TColor SpotColor() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    int FBorder = 2;
};

class TLamp : public TCustomIndicator
{
    Q_OBJECT
public:
    explicit TLamp(QWidget *Parent = nullptr);
    void SetLightOn(bool Value) { SetIndicate(Value); }
    bool LightOn() const { return FIndicate; }

protected:
    void paintEvent(QPaintEvent *) override;
};
