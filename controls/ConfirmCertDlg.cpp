/*
 * Asks the user whether to trust a server certificate and hands the answer back to the code that
 * asked. InstallCertificateWindow registers ConfirmServerCertificate as the question; when called,
 * it builds a dialog through OnGuiThread, and Execute fills the fields, runs the dialog modally
 * and returns the answer. The constructor creates the widgets without texts and calls retranslate
 * last, because that sets a text on nearly all of them and needs them to exist.
 */
#include "controls/ConfirmCertDlg.h"

#include "controls/GuiThread.h"
#include "controls/ImageLoader.h"
#include "controls/ShowMessageDlg.h"
#include "controls/WinUtils.h"
#include "core/text/DateTime.h"
#include "net/TlsTrust.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QVBoxLayout>

namespace {

// Positions in the name list given to imlGlyphs: glOk is 0 for "ok", glCancel 1 for "cancel",
// glCopy 2 for "select-all". Both orders must change together.
enum { glOk, glCancel, glCopy };

constexpr TColor clValidGreen = 0x008000;

} // namespace

TConfirmCertDialog::TConfirmCertDialog(QWidget *Parent) : TVxForm(Parent)
{
    setObjectName(QStringLiteral("ConfirmCertDialog"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    SetHintKey(true);
    imlGlyphs = new TSVGIconImageList({QStringLiteral("ok"), QStringLiteral("cancel"), QStringLiteral("select-all")},
                                      24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});

    auto *Layout = new QVBoxLayout(this);
    laPrompt = new QLabel(this);
    QFont Bold = laPrompt->font();
    Bold.setBold(true);
    laPrompt->setFont(Bold);
    Layout->addWidget(laPrompt);

    auto readOnly = [](QLineEdit *Edit, const char *Name) {
        Edit->setObjectName(QString::fromLatin1(Name));
        // Read-only instead of disabled, so the texts can still be selected and copied.
        Edit->setReadOnly(true);
    };
    auto *Top = new QGridLayout;
    laServer = new QLabel(this);
    leServer = new QLineEdit(this);
    readOnly(leServer, "leServer");
    laServer->setBuddy(leServer);
    Top->addWidget(laServer, 0, 0);
    Top->addWidget(leServer, 0, 1);
    Layout->addLayout(Top);

    gbCert = new QGroupBox(this);
    auto *Grid = new QGridLayout(gbCert);
    int Row = 0;
    // Label and Edit refer to the member pointers, which are filled here. Row ends one past the
    // new row, so Row - 1 below means the row just added: after laValid Row is 3 and the indicator
    // goes into row 2.
    auto addRow = [&](QLabel *&Label, QLineEdit *&Edit, const char *Name) {
        Label = new QLabel(gbCert);
        Edit = new QLineEdit(gbCert);
        readOnly(Edit, Name);
        Label->setBuddy(Edit);
        Grid->addWidget(Label, Row, 0);
        Grid->addWidget(Edit, Row, 1);
        ++Row;
    };
    addRow(laVersion, leVersion, "leVersion");
    addRow(laSerial, leSerial, "leSerial");
    addRow(laValid, leValid, "leValid");
    siValid = new TSpotIndicator(gbCert);
    siValid->setObjectName(QStringLiteral("siValid"));
    siValid->SetBorder(1);
    siValid->SetColorOff(clValidGreen);
    siValid->SetColorOn(clRed);
    siValid->setFixedSize(20, 20);
    Grid->addWidget(siValid, Row - 1, 2);
    addRow(laFingerprint, leFingerprint, "leFingerprint");
    leFingerprint->setMinimumWidth(400);
    btnCopyFp = new TKqButton(gbCert);
    btnCopyFp->setObjectName(QStringLiteral("btnCopyFp"));
    btnCopyFp->SetImages(imlGlyphs);
    btnCopyFp->SetImageIndex(glCopy);
    btnCopyFp->setFixedSize(28, 28);
    Grid->addWidget(btnCopyFp, Row - 1, 2);
    connect(btnCopyFp, &QPushButton::clicked, this, &TConfirmCertDialog::CopyFingerprint);
    laIssuer = new QLabel(gbCert);
    meIssuer = new QPlainTextEdit(gbCert);
    meIssuer->setObjectName(QStringLiteral("meIssuer"));
    meIssuer->setReadOnly(true);
    meIssuer->setFixedHeight(90);
    laIssuer->setBuddy(meIssuer);
    Grid->addWidget(laIssuer, Row, 0, Qt::AlignTop);
    Grid->addWidget(meIssuer, Row, 1, 1, 2);
    Layout->addWidget(gbCert);

    YesBtn = NewDialogButton(this, "YesBtn", imlGlyphs, glOk, mrOk);
    NoBtn = NewDialogButton(this, "NoBtn", imlGlyphs, glCancel, mrCancel);
    // Trust is never the answer of a stray Enter.
    NoBtn->setDefault(true);
    Layout->addLayout(NewDialogButtonRow({YesBtn, NoBtn}));
    retranslate();
}

void TConfirmCertDialog::retranslate()
{
    setWindowTitle(TrDlg("Accept server certificate"));
    laPrompt->setText(TrDlg("Please confirm that you trust this certificate"));
    laServer->setText(TrDlg("Server"));
    gbCert->setTitle(TrDlg("Certificate"));
    laVersion->setText(TrDlg("Version"));
    laSerial->setText(TrDlg("Serial number"));
    laValid->setText(TrDlg("Valid until"));
    laFingerprint->setText(TrDlg("MD5 fingerprint"));
    laIssuer->setText(TrDlg("Issuer"));
    btnCopyFp->setToolTip(TrDlg("Copy fingerprint to clipboard"));
    siValid->setToolTip(TrDlg("Red: the certificate has expired"));
    YesBtn->setText(TrDlg("Yes"));
    NoBtn->setText(TrDlg("No"));
}

void TConfirmCertDialog::CopyFingerprint()
{
    leFingerprint->selectAll();
    QApplication::clipboard()->setText(leFingerprint->text());
    leFingerprint->deselect();
}

bool TConfirmCertDialog::Execute(const TCerticateInfo &ACertInfo)
{
    leServer->setText(ACertInfo.Server);
    leVersion->setText(QString::number(ACertInfo.Version));
    leSerial->setText(QString::number(ACertInfo.SerialNumber));
    // 0 counts as no date: the field stays empty instead of showing the day that 0 would convert
    // to.
    leValid->setText(ACertInfo.ValidUntil != 0
                         ? QLocale().toString(DateTimeToQDateTime(ACertInfo.ValidUntil), QLocale::ShortFormat)
                         : QString());
    // On means expired and is drawn red, off is green; this is judged once, while the dialog is
    // being filled.
    siValid->SetIndicate(CertificateExpired(ACertInfo, Now()));
    leFingerprint->setText(ACertInfo.Fingerprint);
    meIssuer->setPlainText(CertNameLines(ACertInfo.Issuer));
    // setText leaves the cursor at the end, which would scroll a long text to its tail; position 0
    // shows its start.
    for (QLineEdit *Edit : {leServer, leVersion, leSerial, leValid, leFingerprint})
        Edit->setCursorPosition(0);
    // The texts influence the size, so this follows the filling and comes before the placing.
    adjustSize();
    PlaceForm(this, QPoint(-2, -2));
    // The focus starts on No as well, so that Space refuses too.
    NoBtn->setFocus();
    // Any result other than mrOk counts as a refusal.
    return exec() == mrOk;
}

bool ConfirmServerCertificate(const TCerticateInfo &ACertInfo)
{
    // The dialog lives inside the call, so it is created, run and destroyed on one thread.
    // ACertInfo is captured by reference, which works because the caller waits for the answer.
    return OnGuiThread([&] {
        TConfirmCertDialog Dialog(GetMainForm());
        return Dialog.Execute(ACertInfo);
    });
}

bool InstallCertificateWindow()
{
    // Without a display no question is registered, and the caller learns this from the result.
    if (!HasDisplay())
        return false;
    SetCertificateQuestion(&ConfirmServerCertificate);
    return true;
}
