/*
 * Builds and runs a modal form for a user name and password with an optional repeat field.
 * EditAccount creates the form on the stack and calls Execute, which loads the caller's strings
 * into the fields, keeps the confirm rule in FConf and FMinLen, and enters exec(). The closing
 * passes through done(), which reads those two members and can keep the form open. Execute copies
 * the fields back to the caller only after an accepted run.
 */
#include "editor/AccountDlg.h"

#include "controls/ImageLoader.h"
#include "controls/WinUtils.h"
#include "core/seams/MsgDialogs.h"
#include "editor/PwdChecks.h"

#include <QAccessible>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// These values index the name list given to imlGlyphs in the constructor, so both must keep the
// same order: glShow is 2 and picks "show-pwd".
enum { glOk, glCancel, glShow };
constexpr int LabelWidth = 120;

} // namespace

TAccountDialog::TAccountDialog(QWidget *Parent) : TVxForm(Parent)
{
    InitDialog("AccountDialog", QStringLiteral("vx-destination.html#account"));
    imlGlyphs = new TSVGIconImageList({QStringLiteral("ok"), QStringLiteral("cancel"), QStringLiteral("show-pwd")},
                                      24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});

    auto *layout = new QVBoxLayout(this);
    pnTop = new QWidget(this);
    auto *top = new QGridLayout(pnTop);
    top->setContentsMargins(0, 0, 0, 0);
    laHint = new QLabel(pnTop);
    laHint->setObjectName(QStringLiteral("laHint"));
    laHint->setTextFormat(Qt::PlainText);
    lbName = new QLabel(pnTop);
    lbName->setMinimumWidth(LabelWidth);
    edtName = new QLineEdit(pnTop);
    edtName->setObjectName(QStringLiteral("edtName"));
    edtName->setMinimumWidth(240);
    lbPwd = new QLabel(pnTop);
    edtPwd = new QLineEdit(pnTop);
    edtPwd->setObjectName(QStringLiteral("edtPwd"));
    SetupPasswordEdit(edtPwd);
    lbName->setBuddy(edtName);
    lbPwd->setBuddy(edtPwd);
    top->addWidget(laHint, 0, 0, 1, 2);
    top->addWidget(lbName, 1, 0);
    top->addWidget(edtName, 1, 1);
    top->addWidget(lbPwd, 2, 0);
    top->addWidget(edtPwd, 2, 1);
    layout->addWidget(pnTop);

    pnCenter = new QWidget(this);
    auto *center = new QHBoxLayout(pnCenter);
    center->setContentsMargins(0, 0, 0, 0);
    lbRepPwd = new QLabel(pnCenter);
    lbRepPwd->setMinimumWidth(LabelWidth);
    edtRepPwd = new QLineEdit(pnCenter);
    edtRepPwd->setObjectName(QStringLiteral("edtRepPwd"));
    SetupPasswordEdit(edtRepPwd);
    lbRepPwd->setBuddy(edtRepPwd);
    center->addWidget(lbRepPwd);
    center->addWidget(edtRepPwd, 1);
    layout->addWidget(pnCenter);

    pnBottom = new QWidget(this);
    auto *bottom = new QHBoxLayout(pnBottom);
    bottom->setContentsMargins(0, 6, 0, 0);
    btnShow = NewShowButton(pnBottom, imlGlyphs, glShow);
    ConnectShowButton(btnShow, {edtPwd, edtRepPwd});
    bottom->addWidget(btnShow);
    bottom->addStretch(1);
    AddOkCancelButtons(bottom, pnBottom, imlGlyphs, glOk, glCancel, OKBtn, CancelBtn);
    layout->addWidget(pnBottom);
    SetReadOnlyTabStops(this, QAccessible::isActive());
    retranslate();
}

void TAccountDialog::retranslate()
{
    lbName->setText(TrDlg("Name:"));
    edtName->setPlaceholderText(TrDlg("User name"));
    lbPwd->setText(TrDlg("Password:"));
    edtPwd->setPlaceholderText(TrDlg("Password"));
    lbRepPwd->setText(TrDlg("Repeat password:"));
    edtRepPwd->setPlaceholderText(TrDlg("Confirm password"));
    btnShow->setToolTip(TrDlg("Show password"));
    OKBtn->setText(TrDlg("OK"));
    CancelBtn->setText(TrDlg("Cancel"));
}

void TAccountDialog::done(int r)
{
    // Returning before the base class is called keeps the form open, so the user can correct the
    // entry. Cancel is not checked.
    if (r == mrOk && FConf && !CheckNewPassword(edtPwd, edtRepPwd, FMinLen, true))
        return;
    TVxForm::done(r);
}

bool TAccountDialog::Execute(const QString &Title, const QString &Hint, QString &Username, QString &Pwd,
                             bool Confirm, bool Show, int MinLen)
{
    setWindowTitle(Title);
    // replace() changes the string in place, so it works on a copy; Hint itself stays const.
    QString hint = Hint;
    laHint->setText(hint.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    laHint->setVisible(!Hint.isEmpty());
    edtName->setText(Username);
    edtPwd->setText(Pwd);
    // Both fields start with the same text, so an unchanged password needs no retyping to match.
    edtRepPwd->setText(Pwd);
    FConf = Confirm;
    FMinLen = MinLen;
    btnShow->setChecked(false);
    btnShow->setVisible(Show);
    pnCenter->setVisible(Confirm);
    edtRepPwd->setFocusPolicy(Confirm ? Qt::StrongFocus : Qt::NoFocus);
    adjustSize();
    // The hint and the repeat row come and go between calls, so the height is fixed anew from the
    // current layout; the width stays free.
    setFixedHeight(sizeHint().height());
    PlaceForm(this, QPoint(-1, -1));
    edtName->setFocus();
    const bool ok = exec() == mrOk;
    // The password is read before the fields are cleared, and they are cleared on Cancel too, so
    // the widgets do not go on holding it.
    const QString typed = edtPwd->text();
    edtPwd->clear();
    edtRepPwd->clear();
    if (!ok)
        return false;
    // Reached only after OK; on Cancel the caller's strings keep their old values.
    Username = edtName->text();
    Pwd = typed;
    return true;
}

bool EditAccount(const QString &Title, const QString &Hint, QString &Username, QString &Pwd, bool Confirm,
                 bool Show, int MinLen)
{
    TAccountDialog form(GetMainForm());
    return form.Execute(Title, Hint, Username, Pwd, Confirm, Show, MinLen);
}
