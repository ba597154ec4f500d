/*
 * Edits the mail settings of one task in a modal dialog and can send a test mail from the unsaved
 * input. EditMailSettings builds the form, Init loads the histories, and Execute runs Fill, the
 * modal loop and, after OK, Store, which writes the fields back to the caller's TMailData.
 * Validate guards both OK and the test. Recipients live in the list widget as text plus check
 * state and leave it as one comma-separated string with marks. The address history hl serves both
 * sender combos and the address prompt; the destructor saves it with the other histories.
 */
#include "editor/BuMailDlg.h"

#include "controls/ComboHistory.h"
#include "controls/DialogOwner.h"
#include "controls/EditHistListDialog.h"
#include "controls/ImageLoader.h"
#include "controls/InputTextDialog.h"
#include "controls/WinUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/seams/StatusSink.h"
#include "core/settings/BuConsts.h"
#include "core/settings/ListUtils.h"
#include "core/settings/VxUtils.h"
#include "core/sys/InitProg.h"
#include "core/text/AnsiStrings.h"
#include "core/text/ExtSysUtils.h"
#include "editor/MailTestDlg.h"
#include "editor/NewPwdDlg.h"
#include "editor/PhDlg.h"
#include "engine/run/RunMail.h"
#include "net/Mailer.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QDateTime>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

// These values index the icon names given to imlGlyphs in the constructor, so both lists must keep
// the same order: glOk is 0 and selects "ok", glTest is 6 and selects "mail-send".
enum { glOk, glCancel, glEdit, glAdd, glRemove, glPlaceholder, glTest };

// Limits the stored entries of the server, user and subject histories and also sets the drop-down
// length of the combos.
constexpr int HistoryCount = 15;
constexpr int AddressCount = 50;
constexpr int DefaultPort = 25;
constexpr int ImplicitTlsPort = 465;
constexpr int MinPort = 1;
constexpr int MaxPort = 65535;
constexpr int CancelPollMs = 100;
constexpr int StatusInterval = 50;
const QChar PasswordDot(0x25CF);
const QChar Comma = QLatin1Char(',');
// Prefixes in the stored recipient text: '#' stands for PartiallyChecked, '*' for Unchecked, and
// no prefix means Checked. Stored lists depend on them, so changing a mark would misread existing
// settings.
const QChar ErrorMark = QLatin1Char('#');
const QChar ListedMark = QLatin1Char('*');
const QString ServerSection = QStringLiteral("SmtpServer");
const QString UserSection = QStringLiteral("MailUser");
const QString SubjectSection = QStringLiteral("Subjects");
const QString AddressSection = QStringLiteral("MailTo");
const QString AddressPrefix = QStringLiteral("Address");
// Used as the suggested sender, as the subject prefix of the test mail and as its HeloName, so a
// change here affects all three.
const QString DefaultSender = QStringLiteral("Voskara");
const QString SmtpLogName = QStringLiteral("VxSmtp.log");

// NoInsert keeps Enter from adding the typed text to the list; new entries come in through Store
// instead. The style starts as csSimple, and FillAddressCombos later switches the address combos
// where a list is worth opening.
TComboBox *NewHistoryCombo(QWidget *Parent, const char *Name)
{
    auto *c = new TComboBox(Parent);
    c->setObjectName(QString::fromLatin1(Name));
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->SetDropDownCount(HistoryCount);
    c->SetStyle(csSimple);
    return c;
}

// The selection of an edit field is lost when the focus goes to a button.
struct TSelection
{
    int Start = 0;
    int Length = 0;
};

// Without a selection selectionStart() is -1, so the cursor position with length 0 is returned;
// the caller can then insert at that point through the same setSelection call.
TSelection SelectionOf(const QLineEdit *Edit)
{
    if (Edit->hasSelectedText())
        return {Edit->selectionStart(), int(Edit->selectionLength())};
    return {Edit->cursorPosition(), 0};
}

} // namespace

// Turns the stored text into list entries. For example "a,#b, *c" gives a as Checked, b as
// PartiallyChecked and c as Unchecked. Blank pieces and a lone mark are dropped, so "a,,#" yields
// just a. One mark at most is removed from each piece.
QList<TRecipientEntry> SplitRecipients(const QString &Recipients)
{
    QList<TRecipientEntry> entries;
    for (const QString &piece : Recipients.split(Comma)) {
        QString address = piece.trimmed();
        Qt::CheckState state = Qt::Checked;
        if (address.startsWith(ErrorMark)) {
            state = Qt::PartiallyChecked;
            address.remove(0, 1);
        } else if (address.startsWith(ListedMark)) {
            state = Qt::Unchecked;
            address.remove(0, 1);
        }
        // Trimmed a second time because blanks may stand between the mark and the address, as in
        // "# b".
        address = address.trimmed();
        if (!address.isEmpty())
            entries.append({address, state});
    }
    return entries;
}

// Reverse of SplitRecipients: a Checked, b PartiallyChecked and c Unchecked become "a,#b,*c".
// Addresses are written unescaped, so a comma inside one would split it into two recipients at the
// next load.
QString JoinRecipients(const QList<TRecipientEntry> &Entries)
{
    QStringList pieces;
    for (const TRecipientEntry &e : Entries) {
        const QString mark = e.State == Qt::PartiallyChecked ? QString(ErrorMark)
            : e.State == Qt::Unchecked                        ? QString(ListedMark)
                                                              : QString();
        pieces << mark + e.Address;
    }
    return pieces.join(Comma);
}

QStringList SplitAttachments(const QString &Attachments)
{
    return SplitAttachmentText(Attachments);
}

QString JoinAttachments(const QStringList &Files)
{
    return JoinAttachmentText(Files);
}

// Suggests a port when the security mode changes. Port 2525 survives choosing the current mode
// again, but switching to stImplicit gives 465 and any other change gives 25, even one between two
// modes that are not implicit. A custom port therefore has to be entered after the mode.
int MailPortForSecureMode(int Current, int Chosen, int Port)
{
    if (Chosen == Current)
        return Port;
    return Chosen == stImplicit ? ImplicitTlsPort : DefaultPort;
}

// Creates the widgets without texts and leaves these to retranslate at the end, which therefore
// needs each labelled widget to exist by then. Fields stay at neutral defaults until Fill loads
// the task's data.
TMailDialog::TMailDialog(QWidget *Parent) : TVxForm(Parent)
{
    InitDialog("MailDialog", QStringLiteral("vx-options.html#mail"));
    imlGlyphs = new TSVGIconImageList({QStringLiteral("ok"), QStringLiteral("cancel"), QStringLiteral("edit"),
                                       QStringLiteral("add"), QStringLiteral("remove"), QStringLiteral("placeholder"),
                                       QStringLiteral("mail-send")},
                                      24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});
    // With mrNone a click does not close the dialog, and with auto-default off the button does not
    // become the target of Enter while it has the focus.
    auto iconButton = [this](QWidget *Parent, const char *Name, int Glyph) {
        TKqButton *b = NewDialogButton(Parent, Name, imlGlyphs, Glyph, mrNone);
        b->setFixedSize(30, 30);
        b->setAutoDefault(false);
        return b;
    };

    auto *layout = new QVBoxLayout(this);
    lbTask = new QLabel(this);
    lbTask->setObjectName(QStringLiteral("lbTask"));
    // Plain text keeps a task name that contains markup characters from being rendered as rich
    // text.
    lbTask->setTextFormat(Qt::PlainText);
    QFont bold = lbTask->font();
    bold.setBold(true);
    lbTask->setFont(bold);
    layout->addWidget(lbTask);
    auto *columns = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    auto *right = new QVBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    layout->addLayout(columns, 1);

    // ---- server and login
    paSmtp = new QGroupBox(this);
    paSmtp->setObjectName(QStringLiteral("paSmtp"));
    auto *smtp = new QGridLayout(paSmtp);
    laServer = new QLabel(paSmtp);
    edServer = NewHistoryCombo(paSmtp, "edServer");
    edServer->setMinimumWidth(220);
    laPort = new QLabel(paSmtp);
    edPort = new TRangeEdit(paSmtp);
    edPort->setObjectName(QStringLiteral("edPort"));
    // The field admits 0, one below MinPort; Validate is what refuses it.
    edPort->SetMinValue(0);
    edPort->SetMaxValue(MaxPort);
    edPort->SetValue(DefaultPort);
    edPort->setFixedWidth(70);
    laServer->setBuddy(edServer);
    laPort->setBuddy(edPort);
    smtp->addWidget(laServer, 0, 0);
    smtp->addWidget(laPort, 0, 1);
    smtp->addWidget(edServer, 1, 0);
    smtp->addWidget(edPort, 1, 1);
    laUsername = new QLabel(paSmtp);
    edUsername = NewHistoryCombo(paSmtp, "edUsername");
    laUsername->setBuddy(edUsername);
    laPassword = new QLabel(paSmtp);
    edtSmtpPwd = new QLineEdit(paSmtp);
    edtSmtpPwd->setObjectName(QStringLiteral("edtSmtpPwd"));
    // Shows dots only and takes no input; a new password comes in through the button next to it,
    // and the real text is kept in MailPwd.
    edtSmtpPwd->setReadOnly(true);
    edtSmtpPwd->setFocusPolicy(Qt::NoFocus);
    laPassword->setBuddy(edtSmtpPwd);
    bbPassword = iconButton(paSmtp, "bbPassword", glEdit);
    connect(bbPassword, &QAbstractButton::clicked, this, [this] { PasswordClick(); });
    smtp->addWidget(laUsername, 2, 0);
    smtp->addWidget(laPassword, 2, 1);
    smtp->addWidget(edUsername, 3, 0);
    auto *pwdRow = new QHBoxLayout;
    pwdRow->addWidget(edtSmtpPwd, 1);
    pwdRow->addWidget(bbPassword);
    smtp->addLayout(pwdRow, 3, 1);
    gbSecure = new QGroupBox(paSmtp);
    gbSecure->setObjectName(QStringLiteral("gbSecure"));
    auto *secure = new QHBoxLayout(gbSecure);
    cbSecure = new QComboBox(gbSecure);
    cbSecure->setObjectName(QStringLiteral("cbSecure"));
    // The item index is used directly as the security mode, so there must be one item per value
    // from stNone to stImplicit, in that order. The texts are set by index in retranslate.
    for (int i = stNone; i <= stImplicit; ++i)
        cbSecure->addItem(QString());
    secure->addWidget(cbSecure);
    // activated is emitted for a choice by the user, not for setCurrentIndex. Fill can therefore
    // select the stored mode without SecureModeChosen replacing the stored port.
    connect(cbSecure, &QComboBox::activated, this, [this](int Index) { SecureModeChosen(Index); });
    smtp->addWidget(gbSecure, 4, 0, 1, 2);
    smtp->setColumnStretch(0, 1);
    left->addWidget(paSmtp);

    // ---- sender
    paSender = new QGroupBox(this);
    paSender->setObjectName(QStringLiteral("paSender"));
    auto *sender = new QGridLayout(paSender);
    laSender = new QLabel(paSender);
    edSender = NewHistoryCombo(paSender, "edSender");
    laSender->setBuddy(edSender);
    laReply = new QLabel(paSender);
    edReply = NewHistoryCombo(paSender, "edReply");
    laReply->setBuddy(edReply);
    sender->addWidget(laSender, 0, 0);
    sender->addWidget(edSender, 1, 0);
    sender->addWidget(laReply, 2, 0);
    sender->addWidget(edReply, 3, 0);
    left->addWidget(paSender);

    // ---- recipients
    paRecipients = new QGroupBox(this);
    paRecipients->setObjectName(QStringLiteral("paRecipients"));
    auto *rec = new QGridLayout(paRecipients);
    lbRecipients = new QListWidget(paRecipients);
    lbRecipients->setObjectName(QStringLiteral("lbRecipients"));
    lbRecipients->setMinimumHeight(90);
    connect(lbRecipients, &QListWidget::itemDoubleClicked, this, [this] { EditRecipientClick(); });
    btnAddRec = iconButton(paRecipients, "btnAddRec", glAdd);
    btnRemRec = iconButton(paRecipients, "btnRemRec", glRemove);
    btnEditRec = iconButton(paRecipients, "btnEditRec", glEdit);
    connect(btnAddRec, &QAbstractButton::clicked, this, [this] { AddRecipientClick(); });
    connect(btnRemRec, &QAbstractButton::clicked, this, [this] { RemoveRecipientClick(); });
    connect(btnEditRec, &QAbstractButton::clicked, this, [this] { EditRecipientClick(); });
    auto *recButtons = new QVBoxLayout;
    for (TKqButton *b : {btnAddRec, btnRemRec, btnEditRec})
        recButtons->addWidget(b);
    recButtons->addStretch(1);
    rec->addWidget(lbRecipients, 0, 0);
    rec->addLayout(recButtons, 0, 1);
    // No word wrap: a label that wraps inside the columns' layouts would
    // squeeze the fields above it.
    laRecNote = new QLabel(paRecipients);
    rec->addWidget(laRecNote, 1, 0, 1, 2);
    left->addWidget(paRecipients, 1);

    // ---- subject
    auto *paSubject = new QWidget(this);
    auto *subject = new QGridLayout(paSubject);
    subject->setContentsMargins(0, 0, 0, 0);
    laSubject = new QLabel(paSubject);
    edSubject = NewHistoryCombo(paSubject, "edSubject");
    laSubject->setBuddy(edSubject);
    btnPhSubject = iconButton(paSubject, "btnPhSubject", glPlaceholder);
    connect(btnPhSubject, &QAbstractButton::clicked, this, [this] { PlaceholderClick(); });
    subject->addWidget(laSubject, 0, 0, 1, 2);
    subject->addWidget(edSubject, 1, 0);
    subject->addWidget(btnPhSubject, 1, 1);
    right->addWidget(paSubject);

    // ---- attachments
    auto *paAttachments = new QWidget(this);
    auto *att = new QGridLayout(paAttachments);
    att->setContentsMargins(0, 0, 0, 0);
    gbLog = new QGroupBox(paAttachments);
    gbLog->setObjectName(QStringLiteral("gbLog"));
    auto *log = new QVBoxLayout(gbLog);
    rbLogAlways = new QRadioButton(gbLog);
    rbLogAlways->setObjectName(QStringLiteral("rbLogAlways"));
    rbLogError = new QRadioButton(gbLog);
    rbLogError->setObjectName(QStringLiteral("rbLogError"));
    rbLogNever = new QRadioButton(gbLog);
    rbLogNever->setObjectName(QStringLiteral("rbLogNever"));
    for (QRadioButton *rb : {rbLogAlways, rbLogError, rbLogNever}) {
        log->addWidget(rb);
        // toggled also fires for setChecked, so the zip group follows the log choice both on a
        // click and when Fill sets the buttons.
        connect(rb, &QRadioButton::toggled, this, [this] { UpdateZip(); });
    }
    rgZip = new QGroupBox(paAttachments);
    rgZip->setObjectName(QStringLiteral("rgZip"));
    auto *zip = new QVBoxLayout(rgZip);
    // Indexed by the mode value, so the names must stand in the order zmNo, zmYes, zmEncrypt.
    const char *zipNames[] = {"rbZipNo", "rbZipPlain", "rbZipEncrypt"};
    for (int i = zmNo; i <= zmEncrypt; ++i) {
        rbZip[i] = new QRadioButton(rgZip);
        rbZip[i]->setObjectName(QString::fromLatin1(zipNames[i]));
        zip->addWidget(rbZip[i]);
        // clicked, unlike toggled, stays silent on setChecked. Fill and the fallback inside
        // ZipModeClick can thus check a button without opening the password prompt.
        connect(rbZip[i], &QRadioButton::clicked, this, [this, i] { ZipModeClick(i); });
    }
    att->addWidget(gbLog, 0, 0);
    att->addWidget(rgZip, 0, 1);
    laAttach = new QLabel(paAttachments);
    lbAttach = new QListWidget(paAttachments);
    lbAttach->setObjectName(QStringLiteral("lbAttach"));
    // Several attachments can be removed in one go; EditAttachmentClick works on the first
    // selected one.
    lbAttach->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lbAttach->setMinimumHeight(70);
    laAttach->setBuddy(lbAttach);
    btnAddAtt = iconButton(paAttachments, "btnAddAtt", glAdd);
    btnRemAtt = iconButton(paAttachments, "btnRemAtt", glRemove);
    btnEditAtt = iconButton(paAttachments, "btnEditAtt", glEdit);
    connect(btnAddAtt, &QAbstractButton::clicked, this, [this] { AddAttachmentClick(); });
    connect(btnRemAtt, &QAbstractButton::clicked, this, [this] { RemoveAttachmentClick(); });
    connect(btnEditAtt, &QAbstractButton::clicked, this, [this] { EditAttachmentClick(); });
    auto *attButtons = new QVBoxLayout;
    for (TKqButton *b : {btnAddAtt, btnRemAtt, btnEditAtt})
        attButtons->addWidget(b);
    attButtons->addStretch(1);
    att->addWidget(laAttach, 1, 0, 1, 2);
    auto *attRow = new QHBoxLayout;
    attRow->addWidget(lbAttach, 1);
    attRow->addLayout(attButtons);
    att->addLayout(attRow, 2, 0, 1, 2);
    right->addWidget(paAttachments, 1);

    // ---- when to send
    gbSendMail = new QGroupBox(this);
    gbSendMail->setObjectName(QStringLiteral("gbSendMail"));
    auto *send = new QVBoxLayout(gbSendMail);
    rbNever = new QRadioButton(gbSendMail);
    rbNever->setObjectName(QStringLiteral("rbNever"));
    rbError = new QRadioButton(gbSendMail);
    rbError->setObjectName(QStringLiteral("rbError"));
    rbAlways = new QRadioButton(gbSendMail);
    rbAlways->setObjectName(QStringLiteral("rbAlways"));
    for (QRadioButton *rb : {rbNever, rbError, rbAlways})
        send->addWidget(rb);
    right->addWidget(gbSendMail);

    auto *bottom = new QHBoxLayout;
    btnTest = NewDialogButton(this, "btnTest", imlGlyphs, glTest, mrNone);
    btnTest->setAutoDefault(false);
    connect(btnTest, &QAbstractButton::clicked, this, [this] { TestClick(); });
    bottom->addWidget(btnTest);
    bottom->addStretch(1);
    // Has to come before the code below, which hands OKBtn to the combos and puts both buttons
    // into the tab order.
    AddOkCancelButtons(bottom, this, imlGlyphs, glOk, glCancel, OKBtn, CancelBtn);
    layout->addLayout(bottom);

    // "Edit list ..." on the history combos; the two address combos share
    // the address history.
    for (TComboBox *box : {edServer, edUsername, edSubject}) {
        AddHistoryEditMenu(box, this, [box] { EditComboHistoryEntries(box); });
        box->SetEnterClicks(OKBtn);
    }
    for (TComboBox *box : {edSender, edReply}) {
        AddHistoryEditMenu(box, this, [this] { EditAddressHistory(); });
        box->SetEnterClicks(OKBtn);
    }

    // Links each widget to its predecessor, so the order of this list is the tab order. A new
    // control must be entered here to get its proper place. edtSmtpPwd is left out because it
    // accepts no focus.
    QWidget *last = nullptr;
    for (QWidget *w : std::initializer_list<QWidget *>{
             edServer, edPort, edUsername, bbPassword, cbSecure, edSender, edReply, lbRecipients, btnAddRec, btnRemRec,
             btnEditRec, edSubject, btnPhSubject, rbLogAlways, rbLogError, rbLogNever, rbZip[zmNo], rbZip[zmYes],
             rbZip[zmEncrypt], lbAttach, btnAddAtt, btnRemAtt, btnEditAtt, rbNever, rbError, rbAlways, btnTest, OKBtn,
             CancelBtn}) {
        if (last)
            setTabOrder(last, w);
        last = w;
    }
    SetReadOnlyTabStops(this, QAccessible::isActive());
    retranslate();
}

// Runs after OK and after Cancel, so entries deleted from a history stay deleted even when the
// settings are discarded. Without a successful Init the file name is empty and nothing is written.
TMailDialog::~TMailDialog()
{
    CryptPwd.fill(0);
    if (FIniName.isEmpty())
        return;
    // A destructor is noexcept by default, so an exception leaving it would terminate the program.
    try {
        SaveComboHistory(FIniName, ServerSection, true, edServer, HistoryCount, false);
        SaveComboHistory(FIniName, UserSection, true, edUsername, HistoryCount, false);
        SaveComboHistory(FIniName, SubjectSection, true, edSubject, HistoryCount, false);
        SaveHistoryFileEx(FIniName, AddressSection, AddressPrefix, true, hl, AddressCount, false);
    } catch (const Exception &) {
        // A settings file that cannot be written loses only the histories.
    }
}

// Sets texts only and leaves input and selection alone, so it can be repeated on a filled form.
// The combo items are addressed by mode value and must already exist, since setItemText ignores an
// index that is out of range.
void TMailDialog::retranslate()
{
    setWindowTitle(TrDlg("E-Mail configuration"));
    paSmtp->setTitle(TrDlg("SMTP server"));
    laServer->setText(TrDlg("SMTP server:"));
    edServer->setToolTip(TrDlg("SMTP server:"));
    laPort->setText(TrDlg("Port:"));
    laUsername->setText(TrDlg("User name:"));
    edUsername->setToolTip(TrDlg("User name:"));
    laPassword->setText(TrDlg("Password:"));
    bbPassword->setToolTip(TrDlg("Change password"));
    gbSecure->setTitle(TrDlg("Use secure data connection"));
    cbSecure->setItemText(stNone, TrDlg("None"));
    cbSecure->setItemText(stExplicit, TrDlg("If available (explicit)"));
    cbSecure->setItemText(stRequired, TrDlg("Require (explicit)"));
    cbSecure->setItemText(stImplicit, TrDlg("Always (implicit)"));
    cbSecure->setToolTip(TrDlg("Use secure data connection"));
    paSender->setTitle(TrDlg("Sender"));
    laSender->setText(TrDlg("Sender:"));
    edSender->setToolTip(TrDlg("Sender name or address"));
    laReply->setText(TrDlg("Reply-to address:"));
    edReply->setToolTip(TrDlg("Reply-to address:"));
    paRecipients->setTitle(TrDlg("Recipients:"));
    lbRecipients->setToolTip(TrDlg("Recipients:"));
    laRecNote->setText(TrDlg("The recipients marked with a square will receive a mail only in case of errors"));
    btnAddRec->setToolTip(TrDlg("Add recipient"));
    btnRemRec->setToolTip(TrDlg("Remove recipient"));
    btnEditRec->setToolTip(TrDlg("Edit recipient"));
    laSubject->setText(TrDlg("Subject:"));
    edSubject->setToolTip(TrDlg("Subject:"));
    btnPhSubject->setToolTip(TrDlg("Insert placeholder"));
    gbLog->setTitle(TrDlg("Attach log file"));
    rbLogAlways->setText(TrDlg("Always"));
    rbLogError->setText(TrDlg("Only on errors"));
    rbLogNever->setText(TrDlg("Never"));
    rgZip->setTitle(TrDlg("Pack as zip file"));
    rgZip->setToolTip(TrDlg("Compress attached log file"));
    rbZip[zmNo]->setText(TrDlg("No"));
    rbZip[zmYes]->setText(TrDlg("Plain text"));
    rbZip[zmEncrypt]->setText(TrDlg("Encrypted"));
    laAttach->setText(TrDlg("Other attachments:"));
    lbAttach->setToolTip(TrDlg("Other attachments:"));
    btnAddAtt->setToolTip(TrDlg("Select files to be attached"));
    btnRemAtt->setToolTip(TrDlg("Remove attachments from list"));
    btnEditAtt->setToolTip(TrDlg("Edit selected attachment"));
    gbSendMail->setTitle(TrDlg("Send mail after action"));
    rbNever->setText(TrDlg("Never"));
    rbError->setText(TrDlg("Only on errors"));
    rbAlways->setText(TrDlg("As specified in list of recipients"));
    btnTest->setText(TrDlg("Test"));
    btnTest->setToolTip(TrDlg("Send mail to check settings"));
    OKBtn->setText(TrDlg("OK"));
    CancelBtn->setText(TrDlg("Cancel"));
}

// Accepts the first non-empty file name; later calls return at once, so the histories are not
// loaded twice. Call it before Execute, because Fill builds the address combos from hl.
void TMailDialog::Init(const QString &AIniName)
{
    if (!FIniName.isEmpty() || AIniName.isEmpty())
        return;
    FIniName = AIniName;
    LoadComboHistory(FIniName, ServerSection, edServer, HistoryCount, false);
    LoadComboHistory(FIniName, UserSection, edUsername, HistoryCount, false);
    LoadComboHistory(FIniName, SubjectSection, edSubject, HistoryCount, false);
    LoadHistoryFileEx(FIniName, AddressSection, AddressPrefix, hl, AddressCount, false);
}

// Must run after every change of hl, as the combos hold copies of it. The typed texts are saved
// first and put back last, so replacing the items cannot alter what the user entered.
void TMailDialog::FillAddressCombos()
{
    const QString sender = edSender->currentText();
    const QString reply = edReply->currentText();
    QStringList senders = hl;
    // The default sender is offered but not added to hl, so it is not saved as an address. With
    // one address in hl the sender combo lists two entries and the reply combo one, which is why
    // only the latter may stay without a drop-down.
    if (!senders.contains(DefaultSender, Qt::CaseInsensitive))
        senders.prepend(DefaultSender);
    edSender->SetItems(senders);
    edSender->SetStyle(csDropDown);
    edReply->SetItems(hl);
    edReply->SetStyle(hl.size() >= 2 ? csDropDown : csSimple);
    edSender->setEditText(sender);
    edReply->setEditText(reply);
}

// Lets the user prune a copy of hl. If DeleteHistoryEntries returns false, hl and both combos stay
// as they were; otherwise hl is rebuilt from the remaining entries, which affects both combos at
// once.
void TMailDialog::EditAddressHistory()
{
    TListItems items;
    for (const QString &a : std::as_const(hl))
        items.append({a, QVariant()});
    // Both combos open the same list, so the focus decides below which one it appears; the sender
    // is the fallback.
    QWidget *box = edReply->hasFocus() ? static_cast<QWidget *>(edReply) : edSender;
    if (!DeleteHistoryEntries(GetScreenBottomLeft(box), TrDlg("Mail addresses"), QString(), items))
        return;
    hl.clear();
    for (const TListItem &item : std::as_const(items))
        hl << item.Text;
    FillAddressCombos();
}

// Draws one dot per character of MailPwd. Call it after each change of MailPwd, since the field
// does not follow by itself.
void TMailDialog::ShowPassword()
{
    edtSmtpPwd->setText(QString(MailPwd.size(), PasswordDot));
}

// Reads the buttons rather than FZipMode, which holds the last accepted choice and lags behind
// while ZipModeClick is still asking for a password. With no button checked the result is zmNo.
int TMailDialog::ZipMode() const
{
    for (int i = zmNo; i <= zmEncrypt; ++i)
        if (rbZip[i]->isChecked())
            return i;
    return zmNo;
}

// Merely disables the group when no log is attached. The chosen zip mode stays checked and is
// still saved by Store.
void TMailDialog::UpdateZip()
{
    rgZip->setEnabled(!rbLogNever->isChecked());
}

// The port has to be computed first, while fSecureMode still holds the previous mode; with the two
// lines swapped the modes would be equal and the port would never change.
void TMailDialog::SecureModeChosen(int Index)
{
    edPort->SetValue(MailPortForSecureMode(fSecureMode, Index, int(edPort->Value())));
    fSecureMode = Index;
}

// Cancelling the prompt leaves the old password in place. The entered bytes are overwritten as
// soon as they have been converted to MailPwd.
void TMailDialog::PasswordClick()
{
    QByteArray pwd;
    if (!EnterPasswordAnsi(GetScreenTopLeft(bbPassword), windowTitle(), pwd))
        return;
    MailPwd = AnsiToString(pwd);
    pwd.fill(0);
    ShowPassword();
}

// The button is already checked when this runs, so a refused choice must be undone here. For
// encryption a password is asked for each time the button is clicked, which is also how an
// existing one gets changed. While the form is hidden the mode is accepted without a prompt.
void TMailDialog::ZipModeClick(int Mode)
{
    if (Mode == zmEncrypt && isVisible()) {
        // Works on a copy, so a cancelled prompt cannot damage the current password. With a
        // password already set, cancelling keeps it and still accepts the encrypted mode.
        QByteArray pwd = CryptPwd;
        if (EnterNewPasswordAnsiAt(GetScreenTopRight(rgZip), TrDlg("File encryption"), pwd, true, false,
                                   ProgSettings.OtherSettings.MinPwdLength)) {
            CryptPwd = pwd;
        } else if (CryptPwd.isEmpty()) {
            // An encrypted zip without a password would be read back as a
            // plain zip: the choice stays as it was.
            rbZip[FZipMode]->setChecked(true);
            return;
        }
    }
    // Reached for accepted choices only; the fallback above relies on this value being the last
    // valid mode.
    FZipMode = Mode;
}

// Shows the error message itself, so it is not a silent query. A caller that gets true just gives
// up.
bool TMailDialog::AttachmentLimitReached()
{
    if (lbAttach->count() < MaxMailAttachments)
        return false;
    ShowErrorMessageAt(GetCursorPosition(),
                       SafeFormat(TrDlg("The maximum number of attachments is %u!"), {MaxMailAttachments}));
    return true;
}

void TMailDialog::AddAttachmentClick()
{
    if (AttachmentLimitReached())
        return;
    QListWidgetItem *current = lbAttach->currentItem();
    // Opens next to the current attachment, so with "/data/a/x.txt" current the dialog starts in
    // "/data/a"; without one it starts in TaskDir.
    const QString dir = current ? QFileInfo(current->text()).path() : TaskDir;
    QFileDialog dialog(this, TrDlg("Select files to be attached"), dir, TrDlg("All files") + QStringLiteral(" (*)"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Any name: the [Mail] section quotes one holding a comma.
    bool tooMany = false;
    // Takes files up to the limit and drops the rest. With two places left and five files chosen,
    // two are added. The count is tested directly here so that the message appears once after the
    // loop, not once per dropped file.
    for (const QString &file : dialog.selectedFiles()) {
        if (lbAttach->count() >= MaxMailAttachments)
            tooMany = true;
        else
            lbAttach->addItem(file);
    }
    if (tooMany)
        AttachmentLimitReached();
}

void TMailDialog::RemoveAttachmentClick()
{
    if (lbAttach->selectedItems().isEmpty())
        return;
    if (!AskConfirmationAt(GetCursorPosition(), TrDlg("Remove selected attachments?"), mbYes))
        return;
    // Deleting a QListWidgetItem also removes it from its list widget. selectedItems() returns a
    // separate list, so the loop is not disturbed by the shrinking selection.
    qDeleteAll(lbAttach->selectedItems());
}

// Edits the first selected attachment or, with nothing selected, adds a typed path. The limit
// matters only in the second case, since editing does not lengthen the list.
void TMailDialog::EditAttachmentClick()
{
    // value(0) gives a null pointer for an empty selection, where an index access would be
    // invalid.
    QListWidgetItem *item = lbAttach->selectedItems().value(0);
    QString path = item ? item->text() : QString();
    if (!item && AttachmentLimitReached())
        return;
    if (!InputTextEx(GetScreenBottomLeft(btnEditAtt), item ? TrDlg("Edit attachment") : TrDlg("Add attachment"),
                     TrDlg("File path:"), false, QString(), nullptr, false, path))
        return;
    path = path.trimmed();
    // A blank path counts as no change: an existing entry keeps its text and is not removed.
    if (path.isEmpty())
        return;
    if (item)
        item->setText(path);
    else
        lbAttach->addItem(path);
}

void TMailDialog::AddRecipient(const QString &Address, Qt::CheckState State)
{
    // Passing the list as parent appends the item at once and gives the list ownership of it.
    auto *item = new QListWidgetItem(Address, lbRecipients);
    // Without the tristate flag a click would switch between checked and unchecked only, and the
    // middle state for errors could not be chosen.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsUserTristate);
    item->setCheckState(State);
}

// Cancel and blank input both give an empty string, which the callers take as "change nothing". A
// comma is cut out rather than refused, so "a,b" becomes "ab". The prompt receives hl by pointer,
// and the callers refresh the combos after a successful input.
QString TMailDialog::InputAddress(const QString &Title, QString &Address)
{
    if (!InputTextEx(GetScreenBottomLeft(btnAddRec), Title, TrDlg("Address:"), false, QString(), &hl, false,
                     Address))
        return {};
    // A list entry holds no separators and no marks of its own.
    return Address.trimmed().remove(Comma);
}

// Also called by Validate when the list is empty. An address already listed, compared without
// regard to case, is ignored without a message and keeps its state. New recipients start as
// Checked.
void TMailDialog::AddRecipientClick()
{
    QString address;
    address = InputAddress(TrDlg("New mail recipient"), address);
    if (address.isEmpty())
        return;
    for (int i = 0; i < lbRecipients->count(); ++i)
        if (lbRecipients->item(i)->text().compare(address, Qt::CaseInsensitive) == 0)
            return;
    AddRecipient(address, Qt::Checked);
    lbRecipients->setCurrentRow(lbRecipients->count() - 1);
    FillAddressCombos();
}

void TMailDialog::RemoveRecipientClick()
{
    const int row = lbRecipients->currentRow();
    if (row < 0)
        return;
    if (!AskConfirmationAt(GetScreenBottomLeft(btnRemRec),
                           SafeFormat(TrDlg("Remove recipient:\r\n%s\r\nfrom list?"), {lbRecipients->item(row)->text()}),
                           mbYes))
        return;
    // takeItem hands ownership to the caller, so the item must be deleted here.
    delete lbRecipients->takeItem(row);
    // Keeps a selection so that removal can be repeated: after removing row 2 of three, two are
    // left and min(2, 1) selects row 1.
    if (lbRecipients->count() > 0)
        lbRecipients->setCurrentRow(std::min(row, lbRecipients->count() - 1));
}

void TMailDialog::EditRecipientClick()
{
    QListWidgetItem *item = lbRecipients->currentItem();
    if (!item)
        return;
    QString address = item->text();
    address = InputAddress(TrDlg("Edit mail recipient"), address);
    if (address.isEmpty())
        return;
    // Only the text is replaced, so the recipient keeps its check state and its row.
    item->setText(address);
    FillAddressCombos();
}

// Inserts at the place the user left in the subject. With "abc" and the cursor after "a", a
// placeholder P gives "aPbc"; with "b" selected it gives "aPc". The selection is read before the
// placeholder dialog opens and restored after the focus is back, because both steps may change it.
void TMailDialog::PlaceholderClick()
{
    QLineEdit *edit = edSubject->lineEdit();
    const TSelection sel = SelectionOf(edit);
    const QString ph = SelectPlaceholder(GetScreenBottomLeft(btnPhSubject), ptMail, Action);
    // Done before the test for an empty result, so the focus returns to the subject after a
    // cancelled choice too.
    edSubject->setFocus();
    if (ph.isEmpty())
        return;
    edit->setSelection(sel.Start, sel.Length);
    edit->insert(ph);
}

QList<TRecipientEntry> TMailDialog::Recipients() const
{
    QList<TRecipientEntry> entries;
    for (int i = 0; i < lbRecipients->count(); ++i)
        entries.append({lbRecipients->item(i)->text(), lbRecipients->item(i)->checkState()});
    return entries;
}

// Checks the fields in order and stops at the first problem, showing a message and moving the
// focus to that field. Both done and TestClick depend on it, so a new rule here blocks saving as
// well as testing.
bool TMailDialog::Validate()
{
    auto refuse = [](const QString &Text, QWidget *Field) {
        ShowErrorMessage(Text);
        Field->setFocus();
        return false;
    };
    if (edServer->currentText().trimmed().isEmpty())
        return refuse(TrDlg("Please specify an SMTP server!"), edServer);
    const qint64 port = edPort->Value();
    // CheckError covers input the edit itself rejects; the explicit comparison adds the lower
    // limit, since 0 is valid for the edit but not as a port.
    if (edPort->CheckError() || port < MinPort || port > MaxPort)
        return refuse(EUserRangeError(MinPort, MaxPort, edPort->Format().NumMode).Message(), edPort);
    if (edUsername->currentText().trimmed().isEmpty())
        return refuse(TrDlg("Please specify a user name!"), edUsername);
    // Opens the address prompt right away as a help, yet still returns false even if an address
    // was entered. The user has to press OK or Test again.
    if (lbRecipients->count() == 0) {
        refuse(TrDlg("Please specify at least one recipient!"), lbRecipients);
        AddRecipientClick();
        return false;
    }
    // One of the two fields must contain '@'. A plain name as sender is accepted if the reply
    // field holds an address; both are later combined by MailSender.
    if (!edSender->currentText().contains(QLatin1Char('@')) && !edReply->currentText().contains(QLatin1Char('@')))
        return refuse(TrDlg("Please specify a valid reply address!"), edReply);
    return true;
}

// Sends with the values now in the form, so unsaved changes are tested. It borrows the mailer
// given to Execute, or the program's own if that is null, overwrites its fields and resets some of
// them afterwards.
void TMailDialog::TestClick()
{
    if (!Validate())
        return;
    TmMailer &mailer = fMailer ? *fMailer : ProgramMailer();
    TStatusSink *status = GetStatusSink();
    status->ShowStatus(QPoint(-1, -1), TrDlg("Checking mail settings"), TrDlg("Sending mail"), true, StatusInterval);
    // The local event loop below keeps handling input. Disabling the form prevents a second test
    // or closing the dialog while the worker still uses the mailer.
    setEnabled(false);

    const QString host = edServer->currentText().trimmed();
    const int port = int(edPort->Value());
    mailer.ClearBody();
    mailer.Subject = DefaultSender + QStringLiteral(": ") + TrDlg("Mail delivery test on ")
        + QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
    mailer.AddToBody(TrDlg("This is a test mail from ") + ProgramInfo.InternalName + QStringLiteral(" (")
                     + ProgramInfo.Version + QLatin1Char(')'));
    QStringList recipients;
    // The check state is ignored: the test goes to each listed recipient, including those marked
    // for errors only or unchecked.
    for (const TRecipientEntry &e : Recipients())
        recipients << e.Address;
    mailer.Recipients = recipients;
    mailer.CCList.clear();
    mailer.BCCList.clear();
    mailer.Host = host;
    mailer.Port = port;
    mailer.UserId = edUsername->currentText().trimmed();
    mailer.Password = MailPwd;
    mailer.SecureTransfer = TSecTransfer(fSecureMode);
    mailer.HeloName = DefaultSender;
    mailer.Logname = GetLogDir() + SmtpLogName;
    mailer.WriteLogFile = true;
    mailer.From = MailSender(edSender->currentText().trimmed(), edReply->currentText().trimmed());
    mailer.AttachedFiles.clear();
    mailer.ClearExtraHeaders();
    mailer.AddExtraHeader(QStringLiteral("User-Agent"), GetProgVersionText(3));
    // Reads From, so it must stay after the assignment of From above.
    mailer.AddExtraHeader(QStringLiteral("Sender"), mailer.From.Address);
    mailer.AddExtraHeader(QStringLiteral("Reply-To"), edReply->currentText().trimmed());
    // A stop request left from an earlier session must not end this one.
    mailer.ClearAbort();

    // Sent by a worker: the windows stay responsive, Cancel ends the session.
    bool sent = false;
    // The worker refers to the local variable sent and to the mailer, so this function may not
    // return before the thread has ended. The handler inside is needed because an exception
    // leaving the thread function would terminate the program.
    std::unique_ptr<QThread> worker(QThread::create([&mailer, &sent] {
        try {
            sent = mailer.Send();
        } catch (...) {
            sent = false;
        }
    }));
    QEventLoop loop;
    connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    QTimer poll;
    // Runs in the thread of the dialog while Send is busy in the worker, so Abort is called across
    // threads. A Cancel is noticed at the next tick, about 100 ms later at most while the loop is
    // responsive.
    connect(&poll, &QTimer::timeout, &loop, [status, &mailer] {
        if (status->Stopped())
            mailer.Abort();
    });
    poll.start(CancelPollMs);
    worker->start();
    // Skips the loop if the worker is already done. If it finishes between this test and exec, the
    // queued quit is delivered inside the loop and still ends it.
    if (!worker->isFinished())
        loop.exec();
    // After the join sent and the error list can be read without a race, and the QThread may be
    // destroyed.
    worker->wait();
    poll.stop();
    status->Close();
    setEnabled(true);
    // The mailer outlives this test, so the log switch, the password and a possible stop request
    // must not carry over to the next mail.
    mailer.WriteLogFile = false;
    mailer.Password.clear();
    mailer.ClearAbort();

    QString text;
    TMsgDialogType type;
    // A positive result from Send is not enough: one refused recipient in the error list turns the
    // report into an error. If Send fails without entries, the text consists of the line with host
    // and port.
    if (!sent || !mailer.ErrorList().isEmpty()) {
        text = SafeFormat(TrDlg("Error during mail delivery (SMTP: %s:%u)"), {host, port});
        for (const TSendError &e : mailer.ErrorList()) {
            text += QStringLiteral("\r\n - ");
            text += e.ErrType == seFailedRecipient ? SafeFormat(TrDlg("Could not deliver mail to %s!"), {e.ErrMsg})
                                                   : e.ErrMsg;
        }
        type = mdtError;
    } else {
        text = SafeFormat(TrDlg("Mail notifications were sent to: %s"), {recipients.join(Comma)});
        // Moves the addresses to a line of their own: "sent to: a,b" becomes "sent to:", a line
        // break and "a,b". The recipients are joined without blanks.
        text.replace(QStringLiteral(": "), QStringLiteral(":\r\n"));
        type = mdtInformation;
    }
    ShowMailTestResult(text, mailer.Logname, type);
}

// Loads all fields from the task's data. The sender and reply texts must be set before
// FillAddressCombos, which keeps whatever the two edits contain.
void TMailDialog::Fill(const TMailData &Dat, TMailMode Mode)
{
    (Mode == mmAlways ? rbAlways : Mode == mmError ? rbError : rbNever)->setChecked(true);
    edServer->setEditText(Dat.SMTP);
    edUsername->setEditText(Dat.Username);
    MailPwd = Dat.Password;
    ShowPassword();
    edSender->setEditText(Dat.Sender);
    edReply->setEditText(Dat.ReplyTo);
    FillAddressCombos();
    lbRecipients->clear();
    for (const TRecipientEntry &e : SplitRecipients(Dat.Recipients))
        AddRecipient(e.Address, e.State);
    if (lbRecipients->count() > 0)
        lbRecipients->setCurrentRow(0);
    // A stored value outside the known modes is moved to the nearest valid one, so 9 becomes
    // stImplicit and a negative value stNone. The cast in Store relies on this range.
    fSecureMode = std::clamp(int(Dat.SecureMode), int(stNone), int(stImplicit));
    cbSecure->setCurrentIndex(fSecureMode);
    edPort->SetValue(Dat.Port);
    (Dat.LogMode == mmAlways ? rbLogAlways : Dat.LogMode == mmError ? rbLogError : rbLogNever)->setChecked(true);
    // The clamp protects the array access in the next line from a damaged setting.
    FZipMode = std::clamp(int(Dat.ZipMode), int(zmNo), int(zmEncrypt));
    rbZip[FZipMode]->setChecked(true);
    UpdateZip();
    // May follow the check of the encrypted button above, since setChecked does not start the
    // password prompt that would read it.
    CryptPwd = Dat.CryptKey;
    edSubject->setEditText(Dat.Subject);
    lbAttach->clear();
    lbAttach->addItems(SplitAttachments(Dat.Attachments));
}

// Counterpart of Fill, called after OK and therefore after a successful Validate. It also takes
// the used texts into the histories, which reach the settings file when the form is destroyed.
void TMailDialog::Store(TMailData &Dat, TMailMode &Mode)
{
    Mode = rbError->isChecked() ? mmError : rbAlways->isChecked() ? mmAlways : mmNone;
    Dat.SMTP = edServer->currentText().trimmed();
    Dat.Port = int(edPort->Value());
    Dat.Username = edUsername->currentText().trimmed();
    Dat.Password = MailPwd;
    Dat.Sender = edSender->currentText().trimmed();
    Dat.ReplyTo = edReply->currentText().trimmed();
    AddHistoryEntry(hl, Dat.Sender, AddressCount);
    AddHistoryEntry(hl, Dat.ReplyTo, AddressCount);
    Dat.Recipients = JoinRecipients(Recipients());
    Dat.SecureMode = TSecTransfer(fSecureMode);
    Dat.LogMode = rbLogAlways->isChecked() ? mmAlways : rbLogError->isChecked() ? mmError : mmNone;
    Dat.ZipMode = TZipMode(ZipMode());
    // Outside encrypted mode the key is dropped, so a password entered earlier does not remain in
    // the settings.
    Dat.CryptKey = Dat.ZipMode == zmEncrypt ? CryptPwd : QByteArray();
    Dat.Subject = edSubject->currentText();
    QStringList files;
    for (int i = 0; i < lbAttach->count(); ++i)
        files << lbAttach->item(i)->text();
    Dat.Attachments = JoinAttachments(files);
    for (TComboBox *box : {edServer, edUsername, edSubject}) {
        const QString text = box->currentText();
        InsertComboHistory(box, text.trimmed());
        // The history gets the trimmed text, while the edit is set back to exactly what was typed,
        // in case the insertion changed it.
        box->setEditText(text);
    }
}

// Returning without the base call keeps the dialog open after failed validation. Any result other
// than mrOk passes unchecked, so Cancel works with incomplete input.
void TMailDialog::done(int r)
{
    if (r == mrOk && !Validate())
        return;
    TVxForm::done(r);
}

// AMailDat and AMode change only if the result is true. AMailer may be null and must stay valid
// until the dialog closes, because TestClick uses the pointer.
bool TMailDialog::Execute(TmMailer *AMailer, const QString &ATask, TMailData &AMailDat, TMailMode &AMode,
                          QPoint APos)
{
    lbTask->setText(ATask);
    fMailer = AMailer;
    // Keeps the part before the first colon for the placeholder selection: "X: Y" gives "X", and a
    // text without a colon is taken whole.
    Action = ATask.section(QLatin1Char(':'), 0, 0);
    Fill(AMailDat, AMode);
    // Gives the form its final size before PlaceForm positions it.
    adjustSize();
    PlaceForm(this, APos);
    edServer->setFocus();
    const bool ok = exec() == mrOk;
    if (ok)
        Store(AMailDat, AMode);
    // Must follow Store, which copies both passwords. Qt's containers detach before they are
    // overwritten, so the copies in AMailDat keep their values.
    CryptPwd.fill(0);
    CryptPwd.clear();
    MailPwd.fill(QLatin1Char(' '));
    MailPwd.clear();
    return ok;
}

// Entry point for callers. The form lives on the stack, so the histories are saved when this
// function returns, after AMailDat has been updated.
bool EditMailSettings(TmMailer *AMailer, const QString &ATask, TMailData &AMailDat, TMailMode &AMode, QPoint APos)
{
    TMailDialog form(DialogOpener());
    form.Init(IniName);
    return form.Execute(AMailer, ATask, AMailDat, AMode, APos);
}
