// The dialog "FTP connection settings": a task's FTP server, login, folder,
// connection options, proxy and certificate check, on three pages (general,
// advanced, certificate).
#pragma once

#include "controls/ComboBox.h"
#include "controls/KqButtons.h"
#include "controls/NumberEd.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "core/settings/FtpParams.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>

#include <functional>

// Pages of the dialog.
constexpr int FtpPageGeneral = 0;
constexpr int FtpPageAdvanced = 1;
constexpr int FtpPageCertificate = 2;

// Where the dialog gets a new password and a placeholder from: the task
// editor's new-password dialog and placeholder chooser. Until they are
// installed the password is asked through the secret prompt (Windows-1252
// text only) and the placeholder button stays hidden.
using TFtpPasswordEntry = std::function<bool(QPoint APos, const QString &Title, QByteArray &Pwd)>;
using TFtpPlaceholderChooser = std::function<QString(QPoint APos)>;
void SetFtpPasswordEntry(TFtpPasswordEntry Entry);
void SetFtpPlaceholderChooser(TFtpPlaceholderChooser Chooser);

class TFtpDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TFtpDialog(QWidget *Parent = nullptr);

    // Loads the server, user and folder histories of the program settings
    // file once (of the file beside the program while AIniName does not
    // exist); OK writes them back to AIniName.
    void Init(const QString &AIniName);
    // Edits AFtpPar on page APage; Backup shows what only a backup uses
    // (placeholders, case of the names). True on OK with AFtpPar written
    // back; on Cancel it stays as it was.
    bool Execute(TFtpParams &AFtpPar, bool Backup, int APage);

    void retranslate() override;
    // OK stays open without a server or a user name.
    void done(int r) override;

    // Handlers, public for the tests.
    void SecureModeChosen(int Index);
    void PasswordClick();
    void BrowseClick();
    void PlaceholderClick();
    void ProxyBoxClick();
    void ProxySettingsClick();
    void PasteFingerprintClick();
    void TimeOffsetClick();
    void ShowPage(int Page);

    QStackedWidget *pgPages;
    // General page
    QLabel *laServer;
    TComboBox *cbServer;
    QLabel *laPort;
    TRangeEdit *edPort;
    QLabel *laUser;
    TComboBox *cbUser;
    QLabel *laPassword;
    QLineEdit *edPassword;
    TKqButton *btnPassword;
    QLabel *laDir;
    TComboBox *cbDir;
    TKqButton *btnBrowse;
    TKqButton *btnPlaceholder;
    QLabel *laSecure;
    QComboBox *cbSecure;
    TKqButton *btnCertPage;
    TKqButton *btnAdvanced;
    // Advanced page
    QTabWidget *pcOptions;
    QCheckBox *cbPassive;
    QCheckBox *cbUtf8;
    QCheckBox *cbIPv6;
    QCheckBox *cbOpts;
    QCheckBox *cbExts;
    QCheckBox *cbHost;
    QCheckBox *cbWriteLog;
    QCheckBox *cbKeepAlive;
    QLabel *laConnTimeout;
    TRangeEdit *edConnTimeout;
    QLabel *laAttempts;
    TRangeEdit *edAttempts;
    QLabel *laRespTimeout;
    TRangeEdit *edRespTimeout;
    QCheckBox *cbTimeOffset;
    TRangeEdit *edHours;
    TNumUpDown *udHours;
    QLabel *laChangeTo;
    QCheckBox *cbLower;
    QCheckBox *cbUpper;
    QLabel *laInvalid;
    QLineEdit *edInvalid;
    QCheckBox *cbQuotes;
    QCheckBox *cbProxy;
    QLineEdit *edProxyInfo;
    TKqButton *btnProxy;
    TKqButton *btnGeneral;
    // Certificate page
    QGroupBox *gbCert;
    QRadioButton *rbInteractive;
    QRadioButton *rbFingerprint;
    QLabel *laFingerprint;
    QLineEdit *edFingerprint;
    TKqButton *btnPasteFp;
    QLabel *laCertHint;
    TKqButton *btnGeneral2;
    // Buttons
    TKqButton *HelpBtn;
    TKqButton *OKBtn;
    TKqButton *CancelBtn;
    TSVGIconImageList *imlGlyphs;

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    void Fill(const TFtpParams &Par);
    void Store(TFtpParams &Par) const;
    void UpdateProxy();
    void UpdateCertControls();
    void AddHistoryMenu(TComboBox *Box);
    void SaveHistories();

    QString FIniName;
    bool FInitDone = false;
    TFtpParams FPar;
    TFtpProxyParams FProxy;
    QByteArray FPassword;
    int FSecureIndex = 0;
    bool FBackup = true;
};

// Creates the dialog, Init with the program settings file, Execute, frees it.
bool EditFtpSettings(TFtpParams &AFtpPar, bool Backup, int APage);
