// Questions for passwords and logons. Engine code asks only through the
// functions below; they go to the installed TSecretPrompt (the dialogs under
// the GUI, THeadlessSecretPrompt otherwise).
#pragma once

#include "core/seams/HeadlessLog.h"
#include "core/seams/MsgDialogs.h"

#include <QByteArray>
#include <QPoint>
#include <QString>

// What asks for secrets. Results: mrOk entered, mrCancel cancelled, mrYes
// "Skip" of the password prompt, mrIgnore "Skip" of the logon prompt. The
// module functions below pass back values only on mrOk.
class TSecretPrompt
{
public:
    virtual ~TSecretPrompt() = default;

    // Skip offers "Skip"; Enc offers the key length, EncMode 0 automatic,
    // 1 = 128 bit, 3 = 256 bit (in: the preselection).
    virtual TModalResult InputPassword(QPoint APos, const QString &Title, const QString &Prompt,
                                       bool Skip, bool Enc, QString &Pwd, int &EncMode) = 0;
    // A password kept as Windows-1252 bytes, without key length: a prompt
    // that can ask again refuses text the code page cannot hold. By default
    // InputPassword without key length.
    virtual TModalResult InputAnsiPassword(QPoint APos, const QString &Title, const QString &Prompt,
                                           bool Skip, QString &Pwd);
    // User comes in as the preset user name.
    virtual TModalResult InputLogon(const QString &Titel, const QString &Hinweis, bool ShowSkip,
                                    QString &User, QString &Pwd) = 0;
};

// What the headless prompt was asked; never a value.
struct TPromptRecord
{
    bool Logon = false;
    QString Title;
    QString Prompt;
    TModalResult Answer = mrNone;
};

// For runs without anybody to answer: cancels every question and keeps
// title and prompt (never a user name or a secret). Thread-safe.
class THeadlessSecretPrompt : public TSecretPrompt, public THeadlessLog<TPromptRecord>
{
public:
    TModalResult InputPassword(QPoint APos, const QString &Title, const QString &Prompt, bool Skip,
                               bool Enc, QString &Pwd, int &EncMode) override;
    TModalResult InputLogon(const QString &Titel, const QString &Hinweis, bool ShowSkip,
                            QString &User, QString &Pwd) override;

private:
    TModalResult Record(const TPromptRecord &Rec);
};

// Installs the prompt for all secrets; nullptr restores the headless one.
// The caller keeps ownership.
void SetSecretPrompt(TSecretPrompt *Prompt);
TSecretPrompt *GetSecretPrompt();

// Password with optional "Skip" and key length; Pwd and EncMode change only
// on mrOk (EncMode only with Enc).
TModalResult InputPasswordEx(QPoint APos, const QString &Title, const QString &Prompt, bool Skip,
                             bool Enc, QString &Pwd, int &EncMode);
// The same without key length, the password as Windows-1252 bytes. A
// password with a character the code page lacks is never converted: it is
// refused with a message and the result is mrCancel.
TModalResult InputPasswordAnsiEx(QPoint APos, const QString &Title, const QString &Prompt,
                                 bool Skip, bool Enc, QByteArray &Pwd, int &EncMode);
TModalResult InputPasswordAnsiAt(QPoint APos, const QString &Title, const QString &Prompt,
                                 bool Skip, QByteArray &Pwd);
TModalResult InputPasswordAnsi(const QString &Title, const QString &Prompt, bool Skip,
                               QByteArray &Pwd);
// The message that refuses such a password (it names no character of it).
QString AnsiPasswordRefusedText();
// True when a password was entered.
bool QueryPassword(QPoint APos, const QString &Title, const QString &Prompt, QString &Pwd);
bool QueryPasswordAnsi(QPoint APos, const QString &Title, const QString &Prompt, QByteArray &Pwd);
// User name and password of a connection; both change only on mrOk.
TModalResult InputLogon(const QString &Titel, const QString &Hinweis, bool ShowSkip,
                        QString &User, QString &Pwd);
