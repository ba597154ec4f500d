// The dialog in which the user chooses a new password: the password, an
// optional repeat field, an optional button that reveals the text, and a bar
// that rates the password from 0 % to 99 %.
#pragma once

#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"

#include <QByteArray>
#include <QLabel>
#include <QLineEdit>

// The quality bar: red to yellow to green up to Value percent, the rest in
// the window colour, the value written in the middle.
class TStrengthBar : public QWidget
{
    Q_OBJECT
public:
    explicit TStrengthBar(QWidget *Parent = nullptr);
    int Value() const { return FValue; }
    void SetValue(int Value);
    QSize sizeHint() const override { return {160, 20}; }

protected:
    void paintEvent(QPaintEvent *Event) override;

private:
    int FValue = 0;
};

class TNewPwdDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TNewPwdDialog(QWidget *Parent = nullptr);

    // At APos (see PlaceForm) with the caption Title. Show: both fields
    // start with Pwd and "show" is offered; else both start empty. Confirm:
    // the repeat field is shown and OK checks both (equal; empty or at least
    // MinLen). Without Confirm MinLen only zeroes the bar. True on OK with
    // Pwd set.
    bool Execute(QPoint APos, const QString &Title, QString &Pwd, bool Confirm, bool Show, int MinLen);
    // The same for a password kept as Windows-1252 bytes: OK refuses one
    // that the code page cannot hold.
    bool Execute(QPoint APos, const QString &Title, QByteArray &Pwd, bool Confirm, bool Show, int MinLen);
    // Both at the default dialog position.
    bool Execute(const QString &Title, QString &Pwd, bool Confirm, bool Show, int MinLen);
    bool Execute(const QString &Title, QByteArray &Pwd, bool Confirm, bool Show, int MinLen);

    void retranslate() override;
    void done(int r) override;

    QWidget *paPwd;
    QLabel *lbPwd;
    QLineEdit *edtPwd;
    TKqButton *btnShow;
    QWidget *paConfirm;
    QLabel *lbRepPwd;
    QLineEdit *edtRepPwd;
    QWidget *paBottom;
    QLabel *lbQuality;
    TStrengthBar *imgBar;
    TKqButton *OKBtn;
    TKqButton *CancelBtn;
    TSVGIconImageList *imlGlyphs;

private:
    void ShowStrength();

    bool FConf = false;
    int FMinLen = 0;
    bool FAnsiOnly = false;
};

// Each creates the dialog, runs Execute and frees it (see the table of
// callers: the 8-bit ones for encryption and mail passwords).
bool EnterNewPasswordAnsiAt(QPoint APos, const QString &Title, QByteArray &Pwd, bool Confirm, bool Show,
                            int MinLen);
bool EnterNewPasswordAnsi(const QString &Title, QByteArray &Pwd, bool Confirm, bool Show, int MinLen);
bool EnterNewPasswordAt(QPoint APos, const QString &Title, QString &Pwd, bool Confirm, bool Show, int MinLen);
bool EnterNewPassword(const QString &Title, QString &Pwd, bool Confirm, bool Show, int MinLen);
// Without repeat field and "show"; any length is accepted, the bar stays at
// 0 % below 8 characters.
bool EnterPassword(QPoint APos, const QString &Title, QString &Pwd);
bool EnterPasswordAnsi(QPoint APos, const QString &Title, QByteArray &Pwd);
