/*
 * Lets the user edit the proxy settings of an FTP connection: server, port, user, password and
 * login method. Execute copies the settings into the fields, runs the dialog and writes the fields
 * back only after OK. In between, done checks the port and the password and keeps the dialog open
 * when one is refused, so Execute can convert the fields without reporting errors. The login
 * method travels as the index of its radio button, which helper functions turn into a mode and
 * back.
 */
#include "controls/FtpProxyDlg.h"

#include "controls/ImageLoader.h"
#include "controls/WinUtils.h"
#include "core/seams/SecretPrompt.h"
#include "core/text/AnsiStrings.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// Positions in the list of names given to imlGlyphs; both must keep the same order.
enum { glOk, glCancel };

// The value of the enum constant serves as the number of radio buttons. If it grows, Methods in
// retranslate needs a text for each new index, or its last entries are null pointers.
constexpr int MethodCount = fpcmUserHostFireWallID;

// Never echoed, never offered to input helpers.
void MakeSecretEdit(QLineEdit *Edit)
{
    Edit->setEchoMode(QLineEdit::Password);
    Edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                              | Qt::ImhNoAutoUppercase);
}

} // namespace

TFtpProxyDialog::TFtpProxyDialog(QWidget *Parent) : TVxForm(Parent)
{
    setObjectName(QStringLiteral("FtpProxyDialog"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    SetHintKey(true);
    imlGlyphs = new TSVGIconImageList({QStringLiteral("ok"), QStringLiteral("cancel")}, 24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});

    auto *Layout = new QVBoxLayout(this);
    rgMethod = new QGroupBox(this);
    rgMethod->setObjectName(QStringLiteral("rgMethod"));
    bgMethod = new QButtonGroup(this);
    auto *MethodLayout = new QVBoxLayout(rgMethod);
    // Button i gets the id i in bgMethod and the position i in rbMethods. Execute depends on both:
    // it checks a button by position and reads the choice back by id.
    for (int i = 0; i < MethodCount; ++i) {
        auto *Button = new QRadioButton(rgMethod);
        Button->setObjectName(QStringLiteral("rbMethod%1").arg(i));
        bgMethod->addButton(Button, i);
        MethodLayout->addWidget(Button);
        rbMethods << Button;
        // A stored method of these stays shown, and kept, until another is chosen.
        Button->setEnabled(FtpProxyModeSupported(FtpProxyModeOfMethod(i)));
    }
    laMethodNote = new QLabel(rgMethod);
    laMethodNote->setObjectName(QStringLiteral("laMethodNote"));
    laMethodNote->setWordWrap(true);
    MethodLayout->addWidget(laMethodNote);
    Layout->addWidget(rgMethod);

    auto *Grid = new QGridLayout;
    // Takes the member pointers by reference, so each call creates the two widgets and stores them
    // in the members named in it.
    auto addRow = [&](int Row, QLabel *&Label, QLineEdit *&Edit, const char *Name) {
        Label = new QLabel(this);
        Edit = new QLineEdit(this);
        Edit->setObjectName(QString::fromLatin1(Name));
        Label->setBuddy(Edit);
        Grid->addWidget(Label, Row, 0);
        Grid->addWidget(Edit, Row, 1);
    };
    addRow(0, laProxy, edProxy, "edProxy");
    addRow(1, laPort, edtPort, "edtPort");
    edtPort->setMaximumWidth(90);
    addRow(2, laUser, edUser, "edUser");
    addRow(3, laPwd, edProxyPwd, "edProxyPwd");
    MakeSecretEdit(edProxyPwd);
    cbShowPwd = new QCheckBox(this);
    cbShowPwd->setObjectName(QStringLiteral("cbShowPwd"));
    Grid->addWidget(cbShowPwd, 4, 1);
    // Only the echo mode changes. The input hints from MakeSecretEdit stay, so the field is still
    // marked as sensitive while its text is readable.
    connect(cbShowPwd, &QCheckBox::toggled, this, [this](bool On) {
        edProxyPwd->setEchoMode(On ? QLineEdit::Normal : QLineEdit::Password);
    });
    Layout->addLayout(Grid);

    Layout->addLayout(NewOkCancelRow(this, imlGlyphs, glOk, glCancel, OKBtn, CancelBtn));
    retranslate();
}

void TFtpProxyDialog::retranslate()
{
    setWindowTitle(TrDlg("FTP proxy server options"));
    rgMethod->setTitle(TrDlg("Connection method"));
    // The order must match the method indexes, as text i goes to button i. The translation happens
    // in the loop below, so another call after a change of language replaces the texts.
    const char *const Methods[MethodCount] = {
        NDlg_("Send command USER user@hostname"), NDlg_("Send command SITE (with logon)"), NDlg_("Send command OPEN"),
        NDlg_("USER user@firewalluser@hostname"), NDlg_("Transparent"),
        NDlg_("USER hostuserID@hostname firewallUsername")};
    for (int i = 0; i < MethodCount; ++i)
        rbMethods[i]->setText(TrDlg(Methods[i]));
    laMethodNote->setText(TrDlg("The last method is not offered: it sends the firewall password as an account (ACCT), "
                                "of which the FTP library of this version keeps a copy in memory for every transfer."));
    laProxy->setText(TrDlg("Server name:"));
    laPort->setText(TrDlg("Port:"));
    laUser->setText(TrDlg("User name:"));
    laPwd->setText(TrDlg("Password:"));
    cbShowPwd->setText(TrDlg("Show password"));
    OKBtn->setText(TrDlg("OK"));
    CancelBtn->setText(TrDlg("Cancel"));
}

void TFtpProxyDialog::done(int r)
{
    // Checked only for OK, so Cancel closes the dialog whatever the fields hold. Returning without
    // calling the base method keeps exec running. The port comes first: with both fields wrong,
    // the user is told about the password only after the port is corrected.
    if (r == mrOk) {
        int Port = 0;
        if (!TryParseFtpPort(edtPort->text(), Port)) {
            ShowErrorMessage(SafeFormat(TrDlg("Invalid port number (%s)"), {edtPort->text()}));
            edtPort->setFocus();
            edtPort->selectAll();
            return;
        }
        // The password is stored as ANSI text by Execute, so one that does not pass as such is
        // refused here, before that conversion.
        if (!IsAnsiText(edProxyPwd->text())) {
            ShowErrorMessage(AnsiPasswordRefusedText());
            edProxyPwd->setFocus();
            return;
        }
    }
    TVxForm::done(r);
}

bool TFtpProxyDialog::Execute(TFtpProxyParams &AProxyPar, bool ShowPwd)
{
    cbShowPwd->setVisible(ShowPwd);
    // Each run starts with the password masked, even if it was shown in an earlier run of the same
    // dialog; the toggled handler then resets the echo mode.
    cbShowPwd->setChecked(false);
    edProxy->setText(AProxyPar.Server);
    edtPort->setText(QString::number(AProxyPar.Port));
    edUser->setText(AProxyPar.Username);
    edProxyPwd->setText(AnsiToString(AProxyPar.Password));
    // The index must lie within rbMethods. A disabled button can still be checked from code, which
    // is how a stored method that is not offered gets shown.
    rbMethods[FtpProxyMethodIndex(AProxyPar.Mode)]->setChecked(true);
    adjustSize();
    PlaceForm(this, QPoint(-2, -2));
    edProxy->setFocus();
    const bool Ok = exec() == mrOk;
    if (Ok) {
        int Port = AProxyPar.Port;
        // The result can be ignored, because done has already parsed the same text before it let
        // the dialog close with OK.
        TryParseFtpPort(edtPort->text(), Port);
        // Spaces around the server and user names are cut off, so " proxy " is stored as "proxy".
        // The password is taken as typed, since a space may belong to it.
        AProxyPar.Server = edProxy->text().trimmed();
        AProxyPar.Port = Port;
        AProxyPar.Username = edUser->text().trimmed();
        AProxyPar.Password = StringToAnsi(edProxyPwd->text());
        AProxyPar.Mode = FtpProxyModeOfMethod(bgMethod->checkedId());
    }
    // Done after OK and Cancel alike, so the field does not keep the password once the dialog has
    // closed.
    edProxyPwd->clear();
    return Ok;
}

bool EditFtpProxy(TFtpProxyParams &AProxyPar, bool ShowPwd)
{
    TFtpProxyDialog Dialog(GetMainForm());
    return Dialog.Execute(AProxyPar, ShowPwd);
}
