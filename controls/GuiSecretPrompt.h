// Asks for the passwords and logons of the whole program (core/seams/SecretPrompt.h)
// in the password and logon dialogs. Calls from other threads are carried
// out on the GUI thread (the caller waits).
#pragma once

#include "core/seams/SecretPrompt.h"

class TGuiSecretPrompt : public TSecretPrompt
{
public:
    TModalResult InputPassword(QPoint APos, const QString &Title, const QString &Prompt, bool Skip, bool Enc,
                               QString &Pwd, int &EncMode) override;
    TModalResult InputAnsiPassword(QPoint APos, const QString &Title, const QString &Prompt, bool Skip,
                                   QString &Pwd) override;
    TModalResult InputLogon(const QString &Titel, const QString &Hinweis, bool ShowSkip, QString &User,
                            QString &Pwd) override;
};
