// The dialog "E-Mail configuration": the notification mail of one task
// (server, login, sender, recipients with their marks, subject, log and
// further attachments) together with when it is sent, and a test mail sent
// with these settings. The server, user, subject and address histories are
// kept in the program settings file.
#pragma once

#include "controls/ComboBox.h"
#include "controls/KqButtons.h"
#include "controls/NumberEd.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "core/settings/MailData.h"

#include <QByteArray>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>

class TmMailer;

// The recipient list of the record as list entries: the address and its
// check state (ticked: every mail, partly: only on errors "#", clear: listed
// only "*"); blanks around entries and empty entries dropped.
struct TRecipientEntry
{
    QString Address;
    Qt::CheckState State = Qt::Checked;
};
QList<TRecipientEntry> SplitRecipients(const QString &Recipients);
QString JoinRecipients(const QList<TRecipientEntry> &Entries);
// The attachment list of the record: entries split at "," (the way the
// [Mail] writer and the runs read them), a double-quoted entry unquoted;
// and back, joined with ",".
QStringList SplitAttachments(const QString &Attachments);
QString JoinAttachments(const QStringList &Files);
// Port after choosing the secure mode Chosen while Current was active: 465
// for implicit TLS, 25 for the others; Port itself when nothing changed.
int MailPortForSecureMode(int Current, int Chosen, int Port);

class TMailDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TMailDialog(QWidget *Parent = nullptr);
    // Writes the histories back when a settings file was set.
    ~TMailDialog() override;

    // Only while no settings file is set and AIniName is not empty:
    // remembers it and loads the histories.
    void Init(const QString &AIniName);
    // Edits AMailDat and AMode of the task ATask (its text up to the first
    // ":" names the action in placeholders); AMailer sends the test mail.
    // At APos (see PlaceForm). True on OK; Cancel changes nothing.
    bool Execute(TmMailer *AMailer, const QString &ATask, TMailData &AMailDat, TMailMode &AMode,
                 QPoint APos = QPoint(-1, -1));

    void retranslate() override;
    void done(int r) override;

    // Handlers, public for the tests.
    void SecureModeChosen(int Index);
    void PasswordClick();
    void ZipModeClick(int Mode);
    void AddAttachmentClick();
    void RemoveAttachmentClick();
    void EditAttachmentClick();
    void AddRecipientClick();
    void RemoveRecipientClick();
    void EditRecipientClick();
    void PlaceholderClick();
    void TestClick();
    // The recipients as the list shows them.
    QList<TRecipientEntry> Recipients() const;

    QLabel *lbTask;
    QGroupBox *paSmtp;
    QLabel *laServer;
    TComboBox *edServer;
    QLabel *laPort;
    TRangeEdit *edPort;
    QLabel *laUsername;
    TComboBox *edUsername;
    QLabel *laPassword;
    QLineEdit *edtSmtpPwd;
    TKqButton *bbPassword;
    QGroupBox *gbSecure;
    QComboBox *cbSecure;
    QGroupBox *paSender;
    QLabel *laSender;
    TComboBox *edSender;
    QLabel *laReply;
    TComboBox *edReply;
    QGroupBox *paRecipients;
    QListWidget *lbRecipients;
    QLabel *laRecNote;
    TKqButton *btnAddRec;
    TKqButton *btnRemRec;
    TKqButton *btnEditRec;
    QLabel *laSubject;
    TComboBox *edSubject;
    TKqButton *btnPhSubject;
    QGroupBox *gbLog;
    QRadioButton *rbLogAlways;
    QRadioButton *rbLogError;
    QRadioButton *rbLogNever;
    QGroupBox *rgZip;
    QRadioButton *rbZip[3]; // by TZipMode
    QLabel *laAttach;
    QListWidget *lbAttach;
    TKqButton *btnAddAtt;
    TKqButton *btnRemAtt;
    TKqButton *btnEditAtt;
    QGroupBox *gbSendMail;
    QRadioButton *rbNever;
    QRadioButton *rbError;
    QRadioButton *rbAlways;
    TKqButton *btnTest;
    TKqButton *OKBtn;
    TKqButton *CancelBtn;
    TSVGIconImageList *imlGlyphs;

protected:

private:
    // The designed checks before OK and the test: message, focus, false.
    bool Validate();
    void Fill(const TMailData &Dat, TMailMode Mode);
    void Store(TMailData &Dat, TMailMode &Mode);
    void ShowPassword();
    void UpdateZip();
    void AddRecipient(const QString &Address, Qt::CheckState State);
    void FillAddressCombos();
    void EditAddressHistory();
    bool AttachmentLimitReached();
    int ZipMode() const;
    QString InputAddress(const QString &Title, QString &Address);

    QString FIniName;
    QString Action;
    QByteArray CryptPwd;
    // The SMTP password being edited; a new one comes from the 8-bit
    // password dialog, a stored one is kept as it is.
    QString MailPwd;
    QStringList hl; // address history
    int fSecureMode = stNone;
    int FZipMode = zmNo;
    TmMailer *fMailer = nullptr;
};

// Creates the dialog, Init with the program settings file, Execute, frees
// it. AMailer nullptr: the program's mailer.
bool EditMailSettings(TmMailer *AMailer, const QString &ATask, TMailData &AMailDat, TMailMode &AMode,
                      QPoint APos = QPoint(-1, -1));
