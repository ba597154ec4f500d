/*
 * Builds and runs a modal dialog for SMTP settings and keeps its input histories. The caller's
 * settings are copied into the controls, edited there and copied back after a confirmed close,
 * which is refused while the server or the recipients are missing. One address list feeds the
 * sender and reply-to boxes as well as the prompts for recipients. Histories have to be loaded
 * from the settings file before the dialog runs if they are to be offered, and they reach the file
 * again only through a separate save.
 */
#include "starter/StarterMailDlg.h"

#include "controls/ImageLoader.h"
#include "controls/InputTextDialog.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/ListUtils.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "editor/NewPwdDlg.h"

#include <QCursor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {
// Positions in the icon name list given to imlGlyphs in the constructor; both must keep the same
// order.
enum { glOk, glCancel, glKey, glAdd, glRemove, glEdit };
// Limits both the combo boxes and the lists read from and written to the settings file.
constexpr int ServerHistoryCount = 15;
constexpr int AddressHistoryCount = 50;
constexpr int ImplicitTlsPort = 465;
constexpr int SmtpPort = 25;
const QChar PasswordDot = QChar(0x25CF);

QStringList ComboItems(const QComboBox *Box)
{
    QStringList l;
    for (int i = 0; i < Box->count(); ++i)
        l.append(Box->itemText(i));
    return l;
}

// Text has to be set last: clear() empties the edit field, and adding items to an empty combo box
// selects the first one, which would show up as if it had been typed.
void SetHistory(QComboBox *Box, const QStringList &Items, const QString &Text)
{
    Box->clear();
    Box->addItems(Items);
    Box->setCurrentText(Text);
}
} // namespace

namespace {
constexpr int ServerNameChars = 24;
}

TStarterMailDialog::TStarterMailDialog(QWidget *Parent) : TVxForm(Parent)
{
    InitDialog("MailDialog", QStringLiteral("vx-starter.html#mail"));
    imlGlyphs = new TSVGIconImageList({QStringLiteral("ok"), QStringLiteral("cancel"), QStringLiteral("key"),
                                       QStringLiteral("add"), QStringLiteral("remove"), QStringLiteral("edit")},
                                      24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    // The labels get no text here; retranslate() supplies it, so a language change needs no
    // rebuilding.
    auto label = [this](QWidget *Buddy) {
        auto *l = new QLabel(this);
        l->setBuddy(Buddy);
        return l;
    };
    cbServer = new QComboBox(this);
    cbServer->setObjectName(QStringLiteral("cbServer"));
    cbServer->setEditable(true);
    cbServer->setMaxCount(ServerHistoryCount);
    // Room for a whole host name beside the port.
    cbServer->setMinimumContentsLength(ServerNameChars);
    cbServer->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    laServer = label(cbServer);
    edPort = new QSpinBox(this);
    edPort->setObjectName(QStringLiteral("edPort"));
    // setValue() clamps to this range, so a Mail.Port of 0 is shown, and returned on OK, as 1.
    edPort->setRange(1, 32767);
    laPort = label(edPort);
    cbUser = new QComboBox(this);
    cbUser->setObjectName(QStringLiteral("cbUser"));
    cbUser->setEditable(true);
    cbUser->setMaxCount(ServerHistoryCount);
    laUser = label(cbUser);
    edSmtpPwd = new QLineEdit(this);
    edSmtpPwd->setObjectName(QStringLiteral("edSmtpPwd"));
    // Display only: the field shows MailPwd or dots and is never read back, so typing into it must
    // stay impossible.
    edSmtpPwd->setReadOnly(true);
    laPwd = label(edSmtpPwd);
    bbPassword = NewDialogButton(this, "bbPassword", imlGlyphs, glKey, 0);
    cbShowPwd = new QCheckBox(this);
    cbShowPwd->setObjectName(QStringLiteral("cbShowPwd"));
    cbSender = new QComboBox(this);
    cbSender->setObjectName(QStringLiteral("cbSender"));
    cbSender->setEditable(true);
    laSender = label(cbSender);
    cbReply = new QComboBox(this);
    cbReply->setObjectName(QStringLiteral("cbReply"));
    cbReply->setEditable(true);
    laReply = label(cbReply);
    grid->addWidget(laServer, 0, 0);
    grid->addWidget(cbServer, 0, 1);
    grid->addWidget(laPort, 0, 2);
    grid->addWidget(edPort, 0, 3);
    grid->addWidget(laUser, 1, 0);
    grid->addWidget(cbUser, 1, 1, 1, 3);
    grid->addWidget(laPwd, 2, 0);
    auto *pwdRow = new QHBoxLayout;
    pwdRow->addWidget(edSmtpPwd, 1);
    pwdRow->addWidget(bbPassword);
    pwdRow->addWidget(cbShowPwd);
    grid->addLayout(pwdRow, 2, 1, 1, 3);
    grid->addWidget(laSender, 3, 0);
    grid->addWidget(cbSender, 3, 1, 1, 3);
    grid->addWidget(laReply, 4, 0);
    grid->addWidget(cbReply, 4, 1, 1, 3);
    layout->addLayout(grid);

    lbRecipients = new QListWidget(this);
    lbRecipients->setObjectName(QStringLiteral("lbRecipients"));
    laRecipients = label(lbRecipients);
    layout->addWidget(laRecipients);
    auto *rec = new QHBoxLayout;
    rec->addWidget(lbRecipients, 1);
    auto *recButtons = new QVBoxLayout;
    btnAdd = NewDialogButton(this, "btnAdd", imlGlyphs, glAdd, 0);
    btnRemove = NewDialogButton(this, "btnRemove", imlGlyphs, glRemove, 0);
    btnEdit = NewDialogButton(this, "btnEdit", imlGlyphs, glEdit, 0);
    recButtons->addWidget(btnAdd);
    recButtons->addWidget(btnRemove);
    recButtons->addWidget(btnEdit);
    recButtons->addStretch(1);
    rec->addLayout(recButtons);
    layout->addLayout(rec, 1);
    edSubject = new QLineEdit(this);
    edSubject->setObjectName(QStringLiteral("edSubject"));
    laSubject = label(edSubject);
    layout->addWidget(laSubject);
    layout->addWidget(edSubject);
    gbSecure = new QGroupBox(this);
    auto *sec = new QHBoxLayout(gbSecure);
    cbSecure = new QComboBox(gbSecure);
    cbSecure->setObjectName(QStringLiteral("cbSecure"));
    sec->addWidget(cbSecure, 1);
    layout->addWidget(gbSecure);
    cbMailLog = new QCheckBox(this);
    cbMailLog->setObjectName(QStringLiteral("cbMailLog"));
    cbMail = new QCheckBox(this);
    cbMail->setObjectName(QStringLiteral("cbMail"));
    layout->addWidget(cbMailLog);
    layout->addWidget(cbMail);
    layout->addLayout(NewOkCancelRow(this, imlGlyphs, glOk, glCancel, OKBtn, CancelBtn));

    connect(bbPassword, &QAbstractButton::clicked, this, [this] {
        // The prompt works on a copy, so MailPwd keeps its value when the prompt is cancelled.
        QString pwd = MailPwd;
        if (EnterPassword(bbPassword->mapToGlobal(QPoint(0, bbPassword->height())), windowTitle(), pwd)) {
            MailPwd = pwd;
            ShowPassword();
        }
    });
    connect(cbShowPwd, &QAbstractButton::toggled, this, &TStarterMailDialog::ShowPassword);
    connect(btnAdd, &QAbstractButton::clicked, this, &TStarterMailDialog::AddClick);
    connect(btnEdit, &QAbstractButton::clicked, this, &TStarterMailDialog::EditClick);
    connect(lbRecipients, &QListWidget::itemDoubleClicked, this, &TStarterMailDialog::EditClick);
    connect(btnRemove, &QAbstractButton::clicked, this, &TStarterMailDialog::RemoveClick);
    // activated is sent for a choice by the user, not for setCurrentIndex(), so Execute can select
    // the stored mode without losing the stored port. A choice by the user does replace the port:
    // the implicit entry gives 465, each of the others 25.
    connect(cbSecure, &QComboBox::activated, this,
            [this](int Index) { edPort->setValue(Index == stImplicit ? ImplicitTlsPort : SmtpPort); });
    // Needs all controls to exist, the OK and Cancel buttons included, and also creates the
    // entries of cbSecure that Execute selects from.
    retranslate();
}

void TStarterMailDialog::retranslate()
{
    setWindowTitle(TrDlg(NDlg_("Mail settings")));
    laServer->setText(TrDlg(NDlg_("SMTP server:")));
    laPort->setText(TrDlg(NDlg_("Port:")));
    laUser->setText(TrDlg(NDlg_("User name:")));
    laPwd->setText(TrDlg(NDlg_("Password:")));
    edSmtpPwd->setToolTip(TrDlg(NDlg_("Click button to enter password")));
    bbPassword->setToolTip(TrDlg(NDlg_("Click button to enter password")));
    cbShowPwd->setText(TrDlg(NDlg_("Show password")));
    laSender->setText(TrDlg(NDlg_("Sender:")));
    laReply->setText(TrDlg(NDlg_("Reply-To:")));
    laRecipients->setText(TrDlg(NDlg_("Recipients:")));
    btnAdd->setToolTip(TrDlg(NDlg_("Add recipient")));
    btnRemove->setToolTip(TrDlg(NDlg_("Remove recipient")));
    btnEdit->setToolTip(TrDlg(NDlg_("Edit recipient")));
    laSubject->setText(TrDlg(NDlg_("Subject:")));
    gbSecure->setTitle(TrDlg(NDlg_("Use secure data connection")));
    // clear() drops the selection, so it is remembered and restored around the refill. On the
    // first call the box is empty and the index is -1, which becomes 0, "None". The entries must
    // stay in the order of TSecTransfer, because index and enum value are converted into each
    // other directly.
    const int sec = cbSecure->currentIndex();
    cbSecure->clear();
    cbSecure->addItems({TrDlg(NDlg_("None")), TrDlg(NDlg_("If available (explicit)")), TrDlg(NDlg_("Require (explicit)")),
                        TrDlg(NDlg_("Always (implicit)"))});
    cbSecure->setCurrentIndex(qMax(0, sec));
    cbMailLog->setText(TrDlg(NDlg_("Write communication log to file")));
    OKBtn->setText(TrDlg(NDlg_("OK")));
    CancelBtn->setText(TrDlg(NDlg_("Cancel")));
}

void TStarterMailDialog::LoadFromIni(const QString &AIniName)
{
    // The first non-empty name wins. Later calls return at once and so keep the entries gathered
    // since then, while a call with an empty name leaves loading open for a later one.
    if (FLoaded || AIniName.isEmpty())
        return;
    FLoaded = true;
    FIniName = AIniName;
    QStringList servers, users;
    LoadHistoryFileEx(AIniName, QStringLiteral("SmtpServer"), QStringLiteral("History"), servers, ServerHistoryCount, false);
    LoadHistoryFileEx(AIniName, QStringLiteral("MailUser"), QStringLiteral("History"), users, ServerHistoryCount, false);
    // hl is not put into a control here; Execute fills the sender and reply-to boxes from it each
    // time.
    LoadHistoryFileEx(AIniName, QStringLiteral("MailTo"), QStringLiteral("Address"), hl, AddressHistoryCount, false);
    SetHistory(cbServer, servers, QString());
    SetHistory(cbUser, users, QString());
}

void TStarterMailDialog::SaveToIni()
{
    // The name is empty until LoadFromIni has accepted one, so without a loaded file nothing is
    // written.
    if (FIniName.isEmpty())
        return;
    // A failed write ends in an error box instead of reaching the caller; the lists after the
    // failing one are then not written.
    try {
        SaveHistoryFileEx(FIniName, QStringLiteral("SmtpServer"), QStringLiteral("History"), true, ComboItems(cbServer),
                          ServerHistoryCount, false);
        SaveHistoryFileEx(FIniName, QStringLiteral("MailUser"), QStringLiteral("History"), true, ComboItems(cbUser),
                          ServerHistoryCount, false);
        SaveHistoryFileEx(FIniName, QStringLiteral("MailTo"), QStringLiteral("Address"), true, hl, AddressHistoryCount,
                          false);
    } catch (const Exception &e) {
        ShowErrorMessage(e.Message());
    }
}

void TStarterMailDialog::ShowPassword()
{
    // One dot per character: a password of six characters shows six dots.
    edSmtpPwd->setText(cbShowPwd->isChecked() ? MailPwd : QString(MailPwd.size(), PasswordDot));
}

// Fills the controls from Mail, runs the dialog and writes back to Mail only after OK; on cancel
// Mail stays as it was and false is returned. Every control is set anew, so edits left from a
// cancelled run do not reappear.
bool TStarterMailDialog::Execute(const QString &Prompt, bool ShowPwd, TStarterMailData &Mail)
{
    cbShowPwd->setVisible(ShowPwd);
    // Each run starts with the password masked, even if it was left visible the last time.
    cbShowPwd->setChecked(false);
    cbMail->setText(Prompt);
    // With an empty Prompt the box is hidden but still set and read below, so Mail.Enabled comes
    // back unchanged.
    cbMail->setVisible(!Prompt.isEmpty());
    cbServer->setCurrentText(Mail.SMTP);
    cbUser->setCurrentText(Mail.Username);
    MailPwd = Mail.Password;
    // Called explicitly because toggled is not sent when the box was already unchecked, and the
    // field would keep the dots of the previous password.
    ShowPassword();
    SetHistory(cbSender, hl, Mail.Sender);
    SetHistory(cbReply, hl, Mail.ReplyTo);
    lbRecipients->clear();
    for (const QString &r : SplitCommaText(Mail.Recipients))
        if (!r.trimmed().isEmpty())
            lbRecipients->addItem(r.trimmed());
    cbSecure->setCurrentIndex(Mail.SecureMode);
    edPort->setValue(Mail.Port);
    edSubject->setText(Mail.Subject);
    cbMailLog->setChecked(Mail.WriteLog);
    cbMail->setChecked(Mail.Enabled);
    // mrOk implies a server name and at least one recipient, since done() does not close the
    // dialog otherwise.
    if (exec() != mrOk)
        return false;
    Mail.SMTP = cbServer->currentText().trimmed();
    Mail.Port = edPort->value();
    Mail.Username = cbUser->currentText().trimmed();
    Mail.Password = MailPwd;
    Mail.Sender = cbSender->currentText().trimmed();
    AddHistoryEntry(hl, Mail.Sender, AddressHistoryCount);
    Mail.ReplyTo = cbReply->currentText().trimmed();
    AddHistoryEntry(hl, Mail.ReplyTo, AddressHistoryCount);
    QStringList rec;
    for (int i = 0; i < lbRecipients->count(); ++i)
        rec.append(lbRecipients->item(i)->text());
    Mail.Recipients = JoinCommaText(rec);
    // The bounds turn an index of -1 (nothing selected) into stNone before the cast.
    Mail.SecureMode = TSecTransfer(qBound(int(stNone), cbSecure->currentIndex(), int(stImplicit)));
    Mail.Subject = edSubject->text();
    Mail.WriteLog = cbMailLog->isChecked();
    Mail.Enabled = cbMail->isChecked();
    // Keep the server and account lists for the next time.
    const QString server = Mail.SMTP, user = Mail.Username;
    // The lists are changed as copies and put back with the confirmed text, because SaveToIni
    // stores the items of the boxes, not what is in their edit fields.
    QStringList servers = ComboItems(cbServer), users = ComboItems(cbUser);
    AddHistoryEntry(servers, server, ServerHistoryCount);
    AddHistoryEntry(users, user, ServerHistoryCount);
    SetHistory(cbServer, servers, server);
    SetHistory(cbUser, users, user);
    return true;
}

// Checks the input on OK only; cancelling always closes. Returning without the inherited done()
// keeps the dialog open.
void TStarterMailDialog::done(int r)
{
    if (r == mrOk) {
        if (cbServer->currentText().trimmed().isEmpty()) {
            ShowErrorMessage(TrDlg(NDlg_("Please specify an SMTP server!")));
            cbServer->setFocus();
            return;
        }
        if (lbRecipients->count() == 0) {
            ShowErrorMessage(TrDlg(NDlg_("Please specify at least one recipient!")));
            // Leads straight to the prompt for an address. The dialog stays open even if one is
            // added, so OK has to be pressed again.
            AddClick();
            return;
        }
    }
    TVxForm::done(r);
}

// Ignores blank addresses and those already listed, compared without regard to case; a new one is
// appended and selected.
void TStarterMailDialog::AddRecipient(const QString &Address)
{
    const QString a = Address.trimmed();
    if (a.isEmpty())
        return;
    for (int i = 0; i < lbRecipients->count(); ++i)
        if (lbRecipients->item(i)->text().compare(a, Qt::CaseInsensitive) == 0)
            return;
    lbRecipients->addItem(a);
    lbRecipients->setCurrentRow(lbRecipients->count() - 1);
}

void TStarterMailDialog::AddClick()
{
    QString a;
    // The prompt gets a copy, so hl stays as it is whatever the prompt does with the list.
    QStringList history = hl;
    if (InputTextEx(QCursor::pos(), TrDlg(NDlg_("New mail recipient")), TrDlg(NDlg_("Address:")), false, QString(),
                    &history, false, a))
        AddRecipient(a);
}

// Serves the button and a double click on an entry. Without a current entry nothing happens, and a
// cancelled or blank input leaves the entry as it was.
void TStarterMailDialog::EditClick()
{
    QListWidgetItem *item = lbRecipients->currentItem();
    if (!item)
        return;
    QString a = item->text();
    QStringList history = hl;
    if (InputTextEx(QCursor::pos(), TrDlg(NDlg_("Edit mail recipient")), TrDlg(NDlg_("Address:")), false, QString(),
                    &history, false, a)
        && !a.trimmed().isEmpty())
        item->setText(a.trimmed());
}

void TStarterMailDialog::RemoveClick()
{
    const int row = lbRecipients->currentRow();
    if (row < 0)
        return;
    if (!AskConfirmation(Format(TrDlg(NDlg_("Remove recipient:\n%s\nfrom list?")), {lbRecipients->item(row)->text()})))
        return;
    // takeItem() hands the item over to the caller, so it must be deleted here.
    delete lbRecipients->takeItem(row);
    // Selects the entry that moved up, or the new last one: of three entries, removing row 2
    // selects row 1, removing row 0 selects row 0 again.
    if (lbRecipients->count() > 0)
        lbRecipients->setCurrentRow(qMin(row, lbRecipients->count() - 1));
}
