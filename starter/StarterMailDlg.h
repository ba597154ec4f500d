// The starter's mail settings: the error mail of unattended runs. The lists
// of servers, accounts and addresses used before are shared with the main
// program through its settings file.
#pragma once

#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "starter/StarterSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>

class TStarterMailDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TStarterMailDialog(QWidget *Parent = nullptr);

    // Loads the history lists of AIniName once ([SmtpServer], [MailUser],
    // [MailTo]).
    void LoadFromIni(const QString &AIniName);
    // Writes them back (each section erased first) when a file was loaded.
    void SaveToIni();
    // Prompt: caption of the enable box (hidden when empty); ShowPwd offers
    // "Show password". True on OK, when Mail takes the settings.
    bool Execute(const QString &Prompt, bool ShowPwd, TStarterMailData &Mail);

    void retranslate() override;
    void done(int r) override;
    // Adds Address unless the list holds it (case ignored) and selects it.
    void AddRecipient(const QString &Address);

    QLabel *laServer;
    QComboBox *cbServer;
    QLabel *laPort;
    QSpinBox *edPort;
    QLabel *laUser;
    QComboBox *cbUser;
    QLabel *laPwd;
    QLineEdit *edSmtpPwd;
    TKqButton *bbPassword;
    QCheckBox *cbShowPwd;
    QLabel *laSender;
    QComboBox *cbSender;
    QLabel *laReply;
    QComboBox *cbReply;
    QLabel *laRecipients;
    QListWidget *lbRecipients;
    TKqButton *btnAdd;
    TKqButton *btnRemove;
    TKqButton *btnEdit;
    QLabel *laSubject;
    QLineEdit *edSubject;
    QGroupBox *gbSecure;
    QComboBox *cbSecure;
    QCheckBox *cbMailLog;
    QCheckBox *cbMail;
    TKqButton *OKBtn;
    TKqButton *CancelBtn;
    TSVGIconImageList *imlGlyphs;

    QString MailPwd;
    QStringList hl; // addresses used before

private:
    void ShowPassword();
    void AddClick();
    void EditClick();
    void RemoveClick();

    QString FIniName;
    bool FLoaded = false;
};
