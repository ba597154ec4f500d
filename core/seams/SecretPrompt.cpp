/*
 * Sends each question for a password or logon to one process-wide prompt object and hands the
 * answer back to the caller. The shorter functions fill in fixed arguments and end in
 * InputPasswordEx or InputPasswordAnsiEx; these two and InputLogon ask the object from
 * GetSecretPrompt and copy results out only on mrOk. Until SetSecretPrompt installs an object, a
 * headless one records the question and answers mrCancel, so a run without a user does not wait
 * for input.
 */
#include "core/seams/SecretPrompt.h"

#include "core/text/AnsiStrings.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"

#include <atomic>

namespace {

// The atomic covers the pointer alone: an installed object must live until calls already using it
// have returned.
std::atomic<TSecretPrompt *> InstalledPrompt{nullptr};

// Built on first use, so it is ready even for a caller that runs during static initialisation; C++
// makes this construction happen once across threads.
THeadlessSecretPrompt &DefaultPrompt()
{
    static THeadlessSecretPrompt prompt;
    return prompt;
}

} // namespace

TModalResult TSecretPrompt::InputAnsiPassword(QPoint APos, const QString &Title, const QString &Prompt,
                                              bool Skip, QString &Pwd)
{
    // Needed only to bind the reference parameter; Enc is false, so its value is dropped.
    int encMode = 0;
    return InputPassword(APos, Title, Prompt, Skip, false, Pwd, encMode);
}

// Leaves the password and key length untouched; mrCancel makes InputPasswordEx return before it
// copies anything.
TModalResult THeadlessSecretPrompt::InputPassword(QPoint, const QString &Title,
                                                  const QString &Prompt, bool, bool, QString &,
                                                  int &)
{
    return Record({false, Title, Prompt, mrCancel});
}

TModalResult THeadlessSecretPrompt::InputLogon(const QString &Titel, const QString &Hinweis, bool,
                                               QString &, QString &)
{
    return Record({true, Titel, Hinweis, mrCancel});
}

TModalResult THeadlessSecretPrompt::Record(const TPromptRecord &Rec)
{
    // simplified() turns line breaks and runs of spaces into single spaces, so a prompt of several
    // lines stays one log line. The record itself keeps the original text.
    QString line = SafeFormat(Rec.Logon ? Tr("Logon asked, none given: %s - %s")
                                        : Tr("Password asked, none given: %s - %s"),
                              {Rec.Title.simplified(), Rec.Prompt.simplified()});
    Add(Rec, line, true);
    return Rec.Answer;
}

void SetSecretPrompt(TSecretPrompt *Prompt)
{
    InstalledPrompt.store(Prompt);
}

TSecretPrompt *GetSecretPrompt()
{
    // Loaded once, so the null test and the returned pointer agree even if SetSecretPrompt runs in
    // between.
    TSecretPrompt *prompt = InstalledPrompt.load();
    return prompt ? prompt : &DefaultPrompt();
}

TModalResult InputPasswordEx(QPoint APos, const QString &Title, const QString &Prompt, bool Skip,
                             bool Enc, QString &Pwd, int &EncMode)
{
    // The prompt works on copies, so nothing reaches the caller unless
    // the password was entered.
    QString pwd;
    // The caller's EncMode goes in as the preselection, but the text already in Pwd is not passed
    // on: the prompt starts empty.
    int encMode = EncMode;
    TModalResult result = GetSecretPrompt()->InputPassword(APos, Title, Prompt, Skip, Enc, pwd, encMode);
    if (result != mrOk)
        return result;
    Pwd = pwd;
    // Accepts only 1 and 3 from the prompt; a 2, for example, becomes 0. Without Enc the caller's
    // value stays.
    if (Enc)
        EncMode = (encMode == 1 || encMode == 3) ? encMode : 0;
    return mrOk;
}

TModalResult InputPasswordAnsiEx(QPoint APos, const QString &Title, const QString &Prompt,
                                 bool Skip, bool, QByteArray &Pwd, int &)
{
    QString pwd;
    TModalResult result = GetSecretPrompt()->InputAnsiPassword(APos, Title, Prompt, Skip, pwd);
    if (result != mrOk)
        return result;
    // Must come before the conversion; on refusal Pwd keeps its old bytes and callers see the same
    // result as for a cancelled prompt.
    if (!IsAnsiText(pwd)) {
        // Replacing characters would make it another, weaker password
        // that the user does not know.
        ShowErrorMessage(AnsiPasswordRefusedText());
        return mrCancel;
    }
    Pwd = StringToAnsi(pwd);
    return mrOk;
}

QString AnsiPasswordRefusedText()
{
    return Tr("The password contains characters that an encryption password cannot hold.\r\n"
              "Please use only letters, digits and signs of Western European languages.");
}

TModalResult InputPasswordAnsiAt(QPoint APos, const QString &Title, const QString &Prompt,
                                 bool Skip, QByteArray &Pwd)
{
    int encMode = 0;
    return InputPasswordAnsiEx(APos, Title, Prompt, Skip, false, Pwd, encMode);
}

TModalResult InputPasswordAnsi(const QString &Title, const QString &Prompt, bool Skip,
                               QByteArray &Pwd)
{
    return InputPasswordAnsiAt(QPoint(-1, -1), Title, Prompt, Skip, Pwd);
}

bool QueryPassword(QPoint APos, const QString &Title, const QString &Prompt, QString &Pwd)
{
    int encMode = 0;
    // "Skip" is not offered here, and a result other than mrOk counts as no password.
    return InputPasswordEx(APos, Title, Prompt, false, false, Pwd, encMode) == mrOk;
}

bool QueryPasswordAnsi(QPoint APos, const QString &Title, const QString &Prompt, QByteArray &Pwd)
{
    return InputPasswordAnsiAt(APos, Title, Prompt, false, Pwd) == mrOk;
}

TModalResult InputLogon(const QString &Titel, const QString &Hinweis, bool ShowSkip,
                        QString &User, QString &Pwd)
{
    // Editing a copy keeps the preset user name intact when the logon is cancelled.
    QString user = User;
    QString pwd;
    TModalResult result = GetSecretPrompt()->InputLogon(Titel, Hinweis, ShowSkip, user, pwd);
    if (result == mrOk) {
        User = user;
        Pwd = pwd;
    }
    return result;
}
