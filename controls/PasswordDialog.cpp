/*
 * Runs a modal password prompt with an optional Skip button, which returns mrYes, and an optional
 * choice of AES key length. The constructor builds the controls once and retranslate fills in
 * their texts; Execute then adapts the form to its arguments, runs it and hands results back only
 * on mrOk. ExecuteAnsi goes through the same Execute, with FAnsiOnly set so that done refuses a
 * password with other characters.
 */
#include "controls/PasswordDialog.h"

#include "controls/ImageLoader.h"
#include "controls/WinUtils.h"
#include "core/text/AnsiStrings.h"
#include "core/seams/SecretPrompt.h"
#include "core/text/Translate.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Indexes into imlGlyphs, so the order must match the icon names given in the constructor; glSkip,
// for example, is "close".
enum { glOk, glCancel, glSkip, glPaste };

constexpr int DesignWidth = 526;
constexpr int PromptLeft = 10;
// Key lengths of the AES library.
constexpr int EncAuto = 0;
// The values pass through EncMode to and from the caller and are not consecutive. Execute treats a
// value other than these two as automatic.
constexpr int Enc128 = 1;
constexpr int Enc256 = 3;

} // namespace

TPasswordDialog::TPasswordDialog(QWidget *Parent) : TVxForm(Parent)
{
    setObjectName(QStringLiteral("PasswordDialog"));
    // With CustomizeWindowHint only the hints named here apply, so the title bar gets no close
    // button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    SetHintKey(true);
    imlGlyphs = new TSVGIconImageList({QStringLiteral("ok"), QStringLiteral("cancel"), QStringLiteral("close"),
                                       QStringLiteral("paste")},
                                      24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    pnTop = new QWidget(this);
    pnTop->setObjectName(QStringLiteral("pnTop"));
    lblPrompt = new QLabel(pnTop);
    lblPrompt->setObjectName(QStringLiteral("lblPrompt"));
    lblPrompt->setTextFormat(Qt::PlainText);
    lblPrompt->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(pnTop);

    pnInput = new QWidget(this);
    auto *input = new QHBoxLayout(pnInput);
    input->setContentsMargins(PromptLeft, 4, PromptLeft, 4);
    Label1 = new QLabel(pnInput);
    edtPwd = new QLineEdit(pnInput);
    edtPwd->setObjectName(QStringLiteral("edtPwd"));
    edtPwd->setEchoMode(QLineEdit::Password);
    // Keeps keyboards and input methods from learning the password.
    edtPwd->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                                | Qt::ImhNoAutoUppercase);
    Label1->setBuddy(edtPwd);
    bbPaste = new TKqButton(pnInput);
    bbPaste->setObjectName(QStringLiteral("bbPaste"));
    bbPaste->SetImages(imlGlyphs);
    bbPaste->SetImageIndex(glPaste);
    // As an auto-default button, Paste would take Enter while it has the focus; so Enter stays
    // with OK.
    bbPaste->setAutoDefault(false);
    bbPaste->setFixedSize(32, 28);
    connect(bbPaste, &QAbstractButton::clicked, this, [this] {
        // Never mixed with typed characters.
        edtPwd->clear();
        edtPwd->setText(QGuiApplication::clipboard()->text());
        edtPwd->setFocus();
    });
    input->addWidget(Label1);
    input->addWidget(edtPwd, 1);
    input->addWidget(bbPaste);
    layout->addWidget(pnInput);

    gbEncrypt = new QGroupBox(this);
    gbEncrypt->setObjectName(QStringLiteral("gbEncrypt"));
    auto *enc = new QHBoxLayout(gbEncrypt);
    rbEncAuto = new QRadioButton(gbEncrypt);
    rbEnc128 = new QRadioButton(gbEncrypt);
    rbEnc256 = new QRadioButton(gbEncrypt);
    for (QRadioButton *rb : {rbEncAuto, rbEnc128, rbEnc256})
        enc->addWidget(rb);
    // This outer box gives the group its side margins. It has to be hidden together with the
    // group, which Execute does through parentWidget().
    auto *encBox = new QWidget(this);
    auto *encLayout = new QHBoxLayout(encBox);
    encLayout->setContentsMargins(PromptLeft, 0, PromptLeft, 4);
    encLayout->addWidget(gbEncrypt);
    layout->addWidget(encBox);
    gbEncrypt->setVisible(false);

    pnBottom = new QWidget(this);
    auto *bottom = new QHBoxLayout(pnBottom);
    bottom->setContentsMargins(PromptLeft, 6, PromptLeft, 8);
    bottom->addStretch(1);
    auto makeButton = [this, bottom](const char *Name, int Glyph, TModalResult Result) {
        TKqButton *b = NewDialogButton(pnBottom, Name, imlGlyphs, Glyph, Result);
        b->setMinimumSize(100, 32);
        bottom->addWidget(b);
        return b;
    };
    btnSkip = makeButton("btnSkip", glSkip, mrYes);
    OKBtn = makeButton("OKBtn", glOk, mrOk);
    OKBtn->setDefault(true);
    CancelBtn = makeButton("CancelBtn", glCancel, mrCancel);
    CancelBtn->SetCancel(true);
    layout->addWidget(pnBottom);

    // Screen readers reach the prompt with Tab.
    SetReadOnlyTabStops(this, QAccessible::isActive());
    // Has to come last, as it writes to controls created throughout the constructor.
    retranslate();
}

void TPasswordDialog::retranslate()
{
    Label1->setText(TrDlg("Password:"));
    edtPwd->setPlaceholderText(TrDlg("Password"));
    edtPwd->setToolTip(TrDlg("Password"));
    bbPaste->setToolTip(TrDlg("Paste from clipboard"));
    gbEncrypt->setTitle(TrDlg("AES encryption depth:"));
    rbEncAuto->setText(TrDlg("Automatic"));
    rbEnc128->setText(TrDlg("128 bit"));
    rbEnc256->setText(TrDlg("256 bit"));
    btnSkip->setText(TrDlg("Skip"));
    OKBtn->setText(TrDlg("OK"));
    CancelBtn->setText(TrDlg("Cancel"));
}

void TPasswordDialog::done(int r)
{
    // Only OK is checked; Skip and Cancel close with any text. Returning without the inherited
    // done keeps exec running, so the user can correct the selected password.
    if (r == mrOk && FAnsiOnly && !IsAnsiText(edtPwd->text())) {
        ShowErrorMessage(AnsiPasswordRefusedText());
        edtPwd->selectAll();
        edtPwd->setFocus();
        return;
    }
    TVxForm::done(r);
}

TModalResult TPasswordDialog::Execute(QPoint APos, const QString &Title, const QString &Prompt, bool Skip,
                                      bool Enc, QString &Pwd, int &EncMode)
{
    setWindowTitle(Title);
    // The prompt sized to its lines.
    const int m = ScaleToFormDpi(2, this);
    const QFontMetrics fm(lblPrompt->font());
    QString text = Prompt;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    const int promptWidth = GetMaxLineWidth(text, fm);
    // Two lines in a font 16 high with m = 2 give 2 * 18 + 4 = 40, and the panel adds another 4
    // above.
    const int promptHeight = CountLines(text) * (fm.height() + m) + 2 * m;
    lblPrompt->setText(text);
    lblPrompt->setGeometry(PromptLeft, 2 * m, promptWidth + 2, promptHeight);
    pnTop->setFixedHeight(2 * m + promptHeight);

    // The dialog may be run repeatedly, so the input, the optional rows and the radio buttons are
    // all set anew.
    edtPwd->clear();
    btnSkip->setVisible(Skip);
    gbEncrypt->setVisible(Enc);
    gbEncrypt->parentWidget()->setVisible(Enc);
    // The hidden row must not add to the fixed height computed below.
    Hgt = Enc ? gbEncrypt->parentWidget()->sizeHint().height() : 0;
    if (EncMode == Enc128)
        rbEnc128->setChecked(true);
    else if (EncMode == Enc256)
        rbEnc256->setChecked(true);
    else
        rbEncAuto->setChecked(true);

    // The design width is the minimum: at scale 1 a prompt 600 wide needs 600 + 20 + 2 = 622
    // instead of 526.
    const int width = std::max(ScaleToFormDpi(DesignWidth, this), promptWidth + 2 * PromptLeft + 2);
    const int height = pnTop->height() + pnInput->sizeHint().height() + pnBottom->sizeHint().height() + Hgt;
    // The size is final before PlaceForm, so the form is placed by its real extent.
    setFixedSize(width, height);
    PlaceForm(this, APos);
    edtPwd->setFocus();

    const int result = exec();
    // Copied before the edit is cleared; the clearing happens for any result, so the password does
    // not remain in the control after Cancel or Skip.
    const QString typed = edtPwd->text();
    edtPwd->clear();
    if (result != mrOk)
        return result;
    Pwd = typed;
    // Without the choice on screen the caller's EncMode stays untouched.
    if (Enc)
        EncMode = rbEnc128->isChecked() ? Enc128 : rbEnc256->isChecked() ? Enc256 : EncAuto;
    return mrOk;
}

TModalResult TPasswordDialog::ExecuteAnsi(QPoint APos, const QString &Title, const QString &Prompt, bool Skip,
                                          QString &Pwd)
{
    int encMode = EncAuto;
    // Holds for this run only: done reads it while Execute is running, and resetting it lets a
    // later plain Execute take any characters. encMode merely fills the parameter.
    FAnsiOnly = true;
    const TModalResult result = Execute(APos, Title, Prompt, Skip, false, Pwd, encMode);
    FAnsiOnly = false;
    return result;
}
