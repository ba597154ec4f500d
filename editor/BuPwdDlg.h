// The dialog that asks for an encryption password twice, below a prompt;
// the backup run shows it when a task's password is entered at run time.
#pragma once

#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"

#include <QByteArray>
#include <QLabel>
#include <QLineEdit>

class TCryptPwdDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TCryptPwdDialog(QWidget *Parent = nullptr);

    // Both fields start empty. OK always checks them: equal, and empty (the
    // password is then asked for at run time) or at least MinLen long. True
    // on OK with Pwd set.
    bool Execute(const QString &Title, const QString &Prompt, QString &Pwd, int MinLen);
    // The same for a password kept as Windows-1252 bytes: OK refuses one
    // that the code page cannot hold.
    bool Execute(const QString &Title, const QString &Prompt, QByteArray &Pwd, int MinLen);

    void retranslate() override;
    void done(int r) override;

    QLabel *lblPrompt;
    QLabel *lbPwd;
    QLineEdit *edtPwd;
    QLabel *lbRepPwd;
    QLineEdit *edtRepPwd;
    TKqButton *OKBtn;
    TKqButton *CancelBtn;
    TSVGIconImageList *imlGlyphs;

private:
    int FMinLen = 0;
    bool FAnsiOnly = false;
};

// Creates the dialog, runs the 8-bit Execute and frees it.
bool EnterCryptPassword(const QString &Title, const QString &Prompt, QByteArray &Pwd, int MinLen);
