// The dialog that asks for one password: prompt, masked field with a paste
// button, optional "Skip" and optional choice of the AES key length.
#pragma once

#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "core/seams/MsgDialogs.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

class TPasswordDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TPasswordDialog(QWidget *Parent = nullptr);

    // Shows the dialog at APos (see PlaceForm). Skip shows "Skip" (mrYes);
    // Enc shows the key length, preselected from EncMode (1 = 128 bit,
    // 3 = 256 bit, else automatic). Pwd and EncMode change only on mrOk.
    TModalResult Execute(QPoint APos, const QString &Title, const QString &Prompt, bool Skip, bool Enc,
                         QString &Pwd, int &EncMode);
    // The same without key length for a password kept as Windows-1252
    // bytes: OK refuses text the code page cannot hold, with a message.
    TModalResult ExecuteAnsi(QPoint APos, const QString &Title, const QString &Prompt, bool Skip,
                             QString &Pwd);

    void retranslate() override;
    void done(int r) override;

    QWidget *pnTop;
    QLabel *lblPrompt;
    QWidget *pnInput;
    QLabel *Label1;
    QLineEdit *edtPwd;
    TKqButton *bbPaste;
    QGroupBox *gbEncrypt;
    QRadioButton *rbEncAuto;
    QRadioButton *rbEnc128;
    QRadioButton *rbEnc256;
    QWidget *pnBottom;
    TKqButton *btnSkip;
    TKqButton *OKBtn;
    TKqButton *CancelBtn;
    TSVGIconImageList *imlGlyphs;
    // Height the key-length group adds to the form.
    int Hgt = 0;

private:
    bool FAnsiOnly = false;
};
