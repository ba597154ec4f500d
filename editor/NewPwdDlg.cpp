/*
 * Asks for a password in a modal dialog and rates it while it is typed. The free functions at the
 * end build the dialog and call Execute, which sets the rules of the run (FConf, FMinLen,
 * FAnsiOnly) before it fills the fields, because the handlers started by typing and by OK read
 * them. Typing leads through ShowStrength to the painted bar; OK leads through done, which can
 * keep the dialog open. The 8-bit variants convert the password around the same run, and the
 * caller's variable changes only when the dialog ends with OK.
 */
#include "editor/NewPwdDlg.h"

#include "controls/ImageLoader.h"
#include "controls/WinUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/text/AnsiStrings.h"
#include "core/text/PasswordStrength.h"
#include "editor/PwdChecks.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Indexes into imlGlyphs; they have to follow the order of the names given to that list in the
// constructor.
enum { glOk, glCancel, glShow };

const QPoint DefaultPos(-1, -1);
// EnterPassword: the bar rates from this length on.
constexpr int PlainMinLen = 8;

// Linear mix per channel: column 25 of 50 from red to yellow gives green 0 + 25 * 255 / 50 =
// 127.5, rounded to 128. Width must not be 0; paintEvent sees to that with x < w and std::max(1,
// ...).
QColor Blend(const QColor &From, const QColor &To, int Column, int Width)
{
    auto channel = [&](int a, int b) { return int(std::lround(a + double(Column) * (b - a) / Width)); };
    return QColor(channel(From.red(), To.red()), channel(From.green(), To.green()),
                  channel(From.blue(), To.blue()));
}

} // namespace

// ---- TStrengthBar ---------------------------------------------------------------

TStrengthBar::TStrengthBar(QWidget *Parent) : QWidget(Parent)
{
    setMinimumSize(100, 18);
}

void TStrengthBar::SetValue(int Value)
{
    // Values outside 0 to 100 would make paintEvent cover a negative width or draw past the frame.
    FValue = std::clamp(Value, 0, 100);
    update();
}

void TStrengthBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect r = rect().adjusted(1, 1, -1, -1);
    const int w = r.width() / 2;
    const QColor red(Qt::red), yellow(Qt::yellow), green(Qt::green);
    for (int x = 0; x < r.width(); ++x) {
        const QColor c = x < w ? Blend(red, yellow, x, w) : Blend(yellow, green, x - w, std::max(1, r.width() - w));
        p.setPen(c);
        p.drawLine(r.left() + x, r.top(), r.left() + x, r.bottom());
    }
    // The whole gradient is painted first and the part beyond the value is covered afterwards, so
    // a colour belongs to a place on the bar, not to the value. With 158 columns and 50 % the
    // first 79 stay visible.
    const int filled = r.width() * FValue / 100;
    p.fillRect(QRect(r.left() + filled, r.top(), r.width() - filled, r.height()), palette().window());
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    // Dark on the bright colours, the window's text colour on the rest.
    p.setPen(filled * 2 >= r.width() ? QColor(Qt::black) : palette().windowText().color());
    p.drawText(rect(), Qt::AlignCenter, QString::number(FValue) + QLatin1Char('%'));
}

// ---- TNewPwdDialog ---------------------------------------------------------------

TNewPwdDialog::TNewPwdDialog(QWidget *Parent) : TVxForm(Parent)
{
    InitDialog("NewPwdDialog", QStringLiteral("vx-options.html#password"));
    imlGlyphs = new TSVGIconImageList({QStringLiteral("ok"), QStringLiteral("cancel"), QStringLiteral("show-pwd")},
                                      24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});

    auto *layout = new QVBoxLayout(this);
    paPwd = new QWidget(this);
    auto *pwd = new QHBoxLayout(paPwd);
    pwd->setContentsMargins(0, 0, 0, 0);
    lbPwd = new QLabel(paPwd);
    lbPwd->setMinimumWidth(120);
    edtPwd = new QLineEdit(paPwd);
    edtPwd->setObjectName(QStringLiteral("edtPwd"));
    edtPwd->setMinimumWidth(220);
    SetupPasswordEdit(edtPwd);
    lbPwd->setBuddy(edtPwd);
    btnShow = NewShowButton(paPwd, imlGlyphs, glShow);
    pwd->addWidget(lbPwd);
    pwd->addWidget(edtPwd, 1);
    pwd->addWidget(btnShow);
    layout->addWidget(paPwd);

    paConfirm = new QWidget(this);
    auto *confirm = new QHBoxLayout(paConfirm);
    confirm->setContentsMargins(0, 0, 0, 0);
    lbRepPwd = new QLabel(paConfirm);
    lbRepPwd->setMinimumWidth(120);
    edtRepPwd = new QLineEdit(paConfirm);
    edtRepPwd->setObjectName(QStringLiteral("edtRepPwd"));
    SetupPasswordEdit(edtRepPwd);
    lbRepPwd->setBuddy(edtRepPwd);
    confirm->addWidget(lbRepPwd);
    confirm->addWidget(edtRepPwd, 1);
    // Keeps the two fields the same width while "show" is there.
    confirm->addSpacing(32 + pwd->spacing());
    layout->addWidget(paConfirm);
    ConnectShowButton(btnShow, {edtPwd, edtRepPwd});

    paBottom = new QWidget(this);
    auto *bottom = new QHBoxLayout(paBottom);
    bottom->setContentsMargins(0, 6, 0, 0);
    lbQuality = new QLabel(paBottom);
    imgBar = new TStrengthBar(paBottom);
    imgBar->setObjectName(QStringLiteral("imgBar"));
    bottom->addWidget(lbQuality);
    bottom->addWidget(imgBar, 1);
    AddOkCancelButtons(bottom, paBottom, imlGlyphs, glOk, glCancel, OKBtn, CancelBtn);
    layout->addWidget(paBottom);

    connect(edtPwd, &QLineEdit::textChanged, this, [this] { ShowStrength(); });
    connect(edtPwd, &QLineEdit::editingFinished, this, [this] { ShowStrength(); });
    SetReadOnlyTabStops(this, QAccessible::isActive());
    // Comes last because it writes to controls created above.
    retranslate();
}

void TNewPwdDialog::retranslate()
{
    lbPwd->setText(TrDlg("Enter password:"));
    edtPwd->setPlaceholderText(TrDlg("Password"));
    btnShow->setToolTip(TrDlg("Show password"));
    lbRepPwd->setText(TrDlg("Repeat password:"));
    edtRepPwd->setPlaceholderText(TrDlg("Confirm password"));
    lbQuality->setText(TrDlg("Quality:"));
    OKBtn->setText(TrDlg("OK"));
    CancelBtn->setText(TrDlg("Cancel"));
}

void TNewPwdDialog::ShowStrength()
{
    const QString pwd = edtPwd->text();
    // Below the minimum length the rating is not asked for: with FMinLen 8, seven characters show
    // 0 % however mixed they are.
    imgBar->SetValue(pwd.size() < FMinLen ? 0 : GetPasswordStrength(pwd));
}

// OK and Cancel both end here. Returning without the base call leaves the dialog open for another
// try; Cancel skips the checks, so a bad entry can't hold the user.
void TNewPwdDialog::done(int r)
{
    if (r == mrOk) {
        if (FConf && !CheckNewPassword(edtPwd, edtRepPwd, FMinLen, false))
            return;
        if (FAnsiOnly && !CheckAnsiPassword(edtPwd))
            return;
    }
    TVxForm::done(r);
}

bool TNewPwdDialog::Execute(QPoint APos, const QString &Title, QString &Pwd, bool Confirm, bool Show, int MinLen)
{
    setWindowTitle(Title);
    FConf = Confirm;
    FMinLen = MinLen;
    // Without Show the existing password is not put into the fields at all, so the reveal button
    // has nothing old to uncover.
    const QString start = Show ? Pwd : QString();
    edtPwd->setText(start);
    edtRepPwd->setText(start);
    // Resets the button from an earlier run of the same dialog object.
    btnShow->setChecked(false);
    btnShow->setVisible(Show);
    paConfirm->setVisible(Confirm);
    edtRepPwd->setFocusPolicy(Confirm ? Qt::StrongFocus : Qt::NoFocus);
    // Needed although textChanged is connected: setting a text equal to the old one sends no
    // signal, yet FMinLen may differ from the last run.
    ShowStrength();
    // The height is fixed after the repeat row was shown or hidden, and the form is placed once
    // its size is known.
    adjustSize();
    setFixedHeight(sizeHint().height());
    PlaceForm(this, APos);
    edtPwd->setFocus();

    const bool ok = exec() == mrOk;
    // Read before the fields are cleared; clearing keeps the password from staying in the controls
    // after the run.
    const QString typed = edtPwd->text();
    edtPwd->clear();
    edtRepPwd->clear();
    if (ok)
        Pwd = typed;
    return ok;
}

bool TNewPwdDialog::Execute(QPoint APos, const QString &Title, QByteArray &Pwd, bool Confirm, bool Show,
                            int MinLen)
{
    QString pwd = AnsiToString(Pwd);
    // Set only around the inner call, since done reads it while the dialog runs and a later run
    // for plain text must not be limited to 8-bit characters.
    FAnsiOnly = true;
    const bool ok = Execute(APos, Title, pwd, Confirm, Show, MinLen);
    FAnsiOnly = false;
    if (ok)
        Pwd = StringToAnsi(pwd);
    return ok;
}

bool TNewPwdDialog::Execute(const QString &Title, QString &Pwd, bool Confirm, bool Show, int MinLen)
{
    return Execute(DefaultPos, Title, Pwd, Confirm, Show, MinLen);
}

bool TNewPwdDialog::Execute(const QString &Title, QByteArray &Pwd, bool Confirm, bool Show, int MinLen)
{
    return Execute(DefaultPos, Title, Pwd, Confirm, Show, MinLen);
}

// ---- Functions -------------------------------------------------------------------

bool EnterNewPasswordAnsiAt(QPoint APos, const QString &Title, QByteArray &Pwd, bool Confirm, bool Show,
                            int MinLen)
{
    TNewPwdDialog form(GetMainForm());
    return form.Execute(APos, Title, Pwd, Confirm, Show, MinLen);
}

bool EnterNewPasswordAnsi(const QString &Title, QByteArray &Pwd, bool Confirm, bool Show, int MinLen)
{
    return EnterNewPasswordAnsiAt(DefaultPos, Title, Pwd, Confirm, Show, MinLen);
}

bool EnterNewPasswordAt(QPoint APos, const QString &Title, QString &Pwd, bool Confirm, bool Show, int MinLen)
{
    TNewPwdDialog form(GetMainForm());
    return form.Execute(APos, Title, Pwd, Confirm, Show, MinLen);
}

bool EnterNewPassword(const QString &Title, QString &Pwd, bool Confirm, bool Show, int MinLen)
{
    return EnterNewPasswordAt(DefaultPos, Title, Pwd, Confirm, Show, MinLen);
}

bool EnterPassword(QPoint APos, const QString &Title, QString &Pwd)
{
    // With Confirm false, done skips the length check, so PlainMinLen affects just the bar.
    return EnterNewPasswordAt(APos, Title, Pwd, false, false, PlainMinLen);
}

bool EnterPasswordAnsi(QPoint APos, const QString &Title, QByteArray &Pwd)
{
    return EnterNewPasswordAnsiAt(APos, Title, Pwd, false, false, PlainMinLen);
}
