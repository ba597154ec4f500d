/*
 * Answers each request for a password or logon with a dialog built for that one call, and hands
 * the dialog's TModalResult back. The dialog is created inside the lambda, because widgets may
 * only be made on the GUI thread, and it is gone before the caller goes on.
 */
#include "controls/GuiSecretPrompt.h"

#include "controls/GuiThread.h"
#include "controls/LogonDialog.h"
#include "controls/PasswordDialog.h"

#include <QApplication>

// Pwd and EncMode are captured by reference, which holds only because OnGuiThread waits for the
// lambda.
TModalResult TGuiSecretPrompt::InputPassword(QPoint APos, const QString &Title, const QString &Prompt, bool Skip,
                                             bool Enc, QString &Pwd, int &EncMode)
{
    return OnGuiThread([&] {
        TPasswordDialog form(QApplication::activeWindow());
        return form.Execute(APos, Title, Prompt, Skip, Enc, Pwd, EncMode);
    });
}

TModalResult TGuiSecretPrompt::InputAnsiPassword(QPoint APos, const QString &Title, const QString &Prompt,
                                                 bool Skip, QString &Pwd)
{
    return OnGuiThread([&] {
        TPasswordDialog form(QApplication::activeWindow());
        return form.ExecuteAnsi(APos, Title, Prompt, Skip, Pwd);
    });
}

TModalResult TGuiSecretPrompt::InputLogon(const QString &Titel, const QString &Hinweis, bool ShowSkip,
                                          QString &User, QString &Pwd)
{
    return OnGuiThread([&] {
        // No history here: the dialog starts with an empty list and keeps none.
        TLogonDialog form(QApplication::activeWindow());
        return form.Execute(Titel, Hinweis, ShowSkip, User, Pwd);
    });
}
