// The question "Accept server certificate": the certificate of an FTP
// server that could not be verified, shown for the user to trust or refuse.
#pragma once

#include "controls/Indicators.h"
#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "net/FtpUtils.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

class TConfirmCertDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TConfirmCertDialog(QWidget *Parent = nullptr);

    // True for "Yes". The lamp is lit when the certificate has expired.
    bool Execute(const TCerticateInfo &ACertInfo);

    void retranslate() override;
    // The fingerprint, whole, onto the clipboard.
    void CopyFingerprint();

    QLabel *laPrompt;
    QLabel *laServer;
    QLineEdit *leServer;
    QGroupBox *gbCert;
    QLabel *laVersion;
    QLineEdit *leVersion;
    QLabel *laSerial;
    QLineEdit *leSerial;
    QLabel *laValid;
    QLineEdit *leValid;
    TSpotIndicator *siValid;
    QLabel *laFingerprint;
    QLineEdit *leFingerprint;
    TKqButton *btnCopyFp;
    QLabel *laIssuer;
    QPlainTextEdit *meIssuer;
    TKqButton *YesBtn;
    TKqButton *NoBtn;
    TSVGIconImageList *imlGlyphs;
};

// Runs the question on the GUI thread; True when the user trusts it.
bool ConfirmServerCertificate(const TCerticateInfo &ACertInfo);
// Where there is a display, makes ConfirmServerCertificate the question of
// every FTP client; without one the clients keep their unattended answer.
bool InstallCertificateWindow();
