/*
 * Gives password edits their masking, a toggle that reveals them, and two checks. A check that
 * passes is silent; one that fails shows its message, puts the focus on an edit with its text
 * selected and returns false, so callers need no message of their own.
 */
#include "editor/PwdChecks.h"

#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "core/seams/MsgDialogs.h"
#include "core/seams/SecretPrompt.h"
#include "core/text/AnsiStrings.h"
#include "core/text/ExtSysUtils.h"

#include <QAbstractButton>
#include <QLineEdit>

void SetupPasswordEdit(QLineEdit *Edit)
{
    Edit->setEchoMode(QLineEdit::Password);
    Edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                              | Qt::ImhNoAutoUppercase);
}

TKqButton *NewShowButton(QWidget *Parent, TSVGIconImageList *Images, int Glyph)
{
    auto *b = new TKqButton(Parent);
    b->setObjectName(QStringLiteral("btnShow"));
    b->SetImages(Images);
    b->SetImageIndex(Glyph);
    // Otherwise Enter in a dialog could press this button.
    b->setAutoDefault(false);
    b->setFixedSize(32, 28);
    return b;
}

void ConnectShowButton(QAbstractButton *Button, std::initializer_list<QLineEdit *> Edits)
{
    Button->setCheckable(true);
    // The handler needs its own copy, as an initializer_list does not keep its elements alive. The
    // edits must exist whenever the button toggles.
    QList<QLineEdit *> edits(Edits);
    QObject::connect(Button, &QAbstractButton::toggled, Button, [edits](bool Down) {
        for (QLineEdit *e : edits)
            e->setEchoMode(Down ? QLineEdit::Normal : QLineEdit::Password);
    });
}

bool CheckNewPassword(QLineEdit *Pwd, QLineEdit *Rep, int MinLen, bool EmptyNeedsMinLen)
{
    const QString pwd = Pwd->text();
    // With MinLen 8, an empty password passes here unless EmptyNeedsMinLen is set.
    const bool longEnough = pwd.size() >= MinLen || (pwd.isEmpty() && !EmptyNeedsMinLen);
    if (pwd == Rep->text() && longEnough)
        return true;
    // Length comes first: a short password that also differs from Rep gets the length message.
    if (pwd.size() < MinLen) {
        ShowErrorMessage(SafeFormat(TrDlg("Minimum length of password is %u characters"), {MinLen}));
        Pwd->setFocus();
        Pwd->selectAll();
    } else {
        ShowErrorMessage(TrDlg("Passwords do not match!"));
        Rep->setFocus();
        Rep->selectAll();
    }
    return false;
}

bool CheckAnsiPassword(QLineEdit *Pwd)
{
    if (IsAnsiText(Pwd->text()))
        return true;
    ShowErrorMessage(AnsiPasswordRefusedText());
    Pwd->setFocus();
    Pwd->selectAll();
    return false;
}
