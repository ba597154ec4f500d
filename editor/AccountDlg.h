// The dialog that asks for a user name and password, for example the account
// with which a task connects to a network share.
#pragma once

#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"

#include <QLabel>
#include <QLineEdit>

class TAccountDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TAccountDialog(QWidget *Parent = nullptr);

    // Hint explains what the account is for. Confirm shows the repeat field
    // and makes OK check it (equal; at least MinLen unless MinLen is 0, so
    // that a minimum refuses an empty password); Show offers "show". True on
    // OK with Username and Pwd set.
    bool Execute(const QString &Title, const QString &Hint, QString &Username, QString &Pwd, bool Confirm,
                 bool Show, int MinLen);

    void retranslate() override;
    void done(int r) override;

    QWidget *pnTop;
    QLabel *laHint;
    QLabel *lbName;
    QLineEdit *edtName;
    QLabel *lbPwd;
    QLineEdit *edtPwd;
    QWidget *pnCenter;
    QLabel *lbRepPwd;
    QLineEdit *edtRepPwd;
    QWidget *pnBottom;
    TKqButton *btnShow;
    TKqButton *OKBtn;
    TKqButton *CancelBtn;
    TSVGIconImageList *imlGlyphs;

private:
    bool FConf = false;
    int FMinLen = 0;
};

// Creates the dialog, runs Execute and frees it.
bool EditAccount(const QString &Title, const QString &Hint, QString &Username, QString &Pwd, bool Confirm,
                 bool Show, int MinLen);
