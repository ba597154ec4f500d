/*
 * Asks for a password twice and hands it back only on OK, after the checks have passed. The string
 * form of Execute clears the fields and runs the form modally; closing goes through done, which
 * keeps the form open while a check fails. The byte form wraps the string form and turns on the
 * code page check through FAnsiOnly for that one call.
 */
#include "editor/BuPwdDlg.h"

#include "controls/ImageLoader.h"
#include "controls/WinUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/text/AnsiStrings.h"
#include "editor/PwdChecks.h"

#include <QAccessible>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// Indexes into imlGlyphs, so the order must match the icon names given in the constructor.
enum { glOk, glCancel };

} // namespace

TCryptPwdDialog::TCryptPwdDialog(QWidget *Parent) : TVxForm(Parent)
{
    InitDialog("CryptPwdDialog", QStringLiteral("vx-options.html#password"));
    imlGlyphs = new TSVGIconImageList({QStringLiteral("ok"), QStringLiteral("cancel")}, 24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});

    auto *layout = new QVBoxLayout(this);
    lblPrompt = new QLabel(this);
    lblPrompt->setObjectName(QStringLiteral("lblPrompt"));
    lblPrompt->setTextFormat(Qt::PlainText);
    lblPrompt->setWordWrap(true);
    layout->addWidget(lblPrompt);
    auto *grid = new QGridLayout;
    lbPwd = new QLabel(this);
    edtPwd = new QLineEdit(this);
    edtPwd->setObjectName(QStringLiteral("edtPwd"));
    edtPwd->setMinimumWidth(240);
    lbRepPwd = new QLabel(this);
    edtRepPwd = new QLineEdit(this);
    edtRepPwd->setObjectName(QStringLiteral("edtRepPwd"));
    for (QLineEdit *e : {edtPwd, edtRepPwd})
        SetupPasswordEdit(e);
    lbPwd->setBuddy(edtPwd);
    lbRepPwd->setBuddy(edtRepPwd);
    grid->addWidget(lbPwd, 0, 0);
    grid->addWidget(edtPwd, 0, 1);
    grid->addWidget(lbRepPwd, 1, 0);
    grid->addWidget(edtRepPwd, 1, 1);
    layout->addLayout(grid);

    layout->addLayout(NewOkCancelRow(this, imlGlyphs, glOk, glCancel, OKBtn, CancelBtn));
    SetReadOnlyTabStops(this, QAccessible::isActive());
    retranslate();
}

void TCryptPwdDialog::retranslate()
{
    lbPwd->setText(TrDlg("Enter password:"));
    edtPwd->setPlaceholderText(TrDlg("Password"));
    lbRepPwd->setText(TrDlg("Repeat password:"));
    edtRepPwd->setPlaceholderText(TrDlg("Confirm password"));
    OKBtn->setText(TrDlg("OK"));
    CancelBtn->setText(TrDlg("Cancel"));
}

void TCryptPwdDialog::done(int r)
{
    // Only OK is checked; Cancel closes with whatever is typed. Returning without the inherited
    // done leaves exec running, so the user can correct the entry. The code page check runs only
    // after the first check has passed.
    if (r == mrOk
        && (!CheckNewPassword(edtPwd, edtRepPwd, FMinLen, false) || (FAnsiOnly && !CheckAnsiPassword(edtPwd))))
        return;
    TVxForm::done(r);
}

bool TCryptPwdDialog::Execute(const QString &Title, const QString &Prompt, QString &Pwd, int MinLen)
{
    setWindowTitle(Title);
    lblPrompt->setText(Prompt);
    lblPrompt->setVisible(!Prompt.isEmpty());
    edtPwd->clear();
    edtRepPwd->clear();
    FMinLen = MinLen;
    adjustSize();
    PlaceForm(this, QPoint(-1, -1));
    edtPwd->setFocus();
    const bool ok = exec() == mrOk;
    // Taken before the fields are cleared, which happens on Cancel too, so a form that is used
    // again does not keep the typed text. Pwd stays untouched unless OK was chosen.
    const QString typed = edtPwd->text();
    edtPwd->clear();
    edtRepPwd->clear();
    if (ok)
        Pwd = typed;
    return ok;
}

bool TCryptPwdDialog::Execute(const QString &Title, const QString &Prompt, QByteArray &Pwd, int MinLen)
{
    QString pwd;
    FAnsiOnly = true;
    const bool ok = Execute(Title, Prompt, pwd, MinLen);
    // Reset at once, because the string form does not set the flag itself and would otherwise
    // refuse valid Unicode passwords on a later call.
    FAnsiOnly = false;
    if (ok)
        Pwd = StringToAnsi(pwd);
    return ok;
}

bool EnterCryptPassword(const QString &Title, const QString &Prompt, QByteArray &Pwd, int MinLen)
{
    TCryptPwdDialog form(GetMainForm());
    return form.Execute(Title, Prompt, Pwd, MinLen);
}
