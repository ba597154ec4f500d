// The dialog "FTP proxy server options": how and through which proxy the FTP
// connection of a task logs in.
#pragma once

#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "core/settings/FtpParams.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

class TFtpProxyDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TFtpProxyDialog(QWidget *Parent = nullptr);

    // Shows AProxyPar; ShowPwd offers "Show password". On OK the fields go
    // back into AProxyPar (Mode from the method, never fpcmNone); on Cancel
    // it stays as it was.
    bool Execute(TFtpProxyParams &AProxyPar, bool ShowPwd);

    void retranslate() override;
    // OK stays open while the port or the password cannot be stored.
    void done(int r) override;

    QGroupBox *rgMethod;
    QButtonGroup *bgMethod;
    QList<QRadioButton *> rbMethods;
    QLabel *laMethodNote; // why some methods cannot be chosen
    QLabel *laProxy;
    QLineEdit *edProxy;
    QLabel *laPort;
    QLineEdit *edtPort;
    QLabel *laUser;
    QLineEdit *edUser;
    QLabel *laPwd;
    QLineEdit *edProxyPwd;
    QCheckBox *cbShowPwd;
    TKqButton *OKBtn;
    TKqButton *CancelBtn;
    TSVGIconImageList *imlGlyphs;
};

bool EditFtpProxy(TFtpProxyParams &AProxyPar, bool ShowPwd);
