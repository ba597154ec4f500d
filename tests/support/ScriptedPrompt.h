// A secret prompt for tests: answers every password question with Answer
// (or cancels when it is empty) and keeps the prompts it was asked.
#pragma once

#include "core/seams/SecretPrompt.h"

#include <QStringList>

namespace vxtest {

class TScriptedPrompt : public TSecretPrompt
{
public:
    QString Answer;
    QStringList Asked;
    TModalResult InputPassword(QPoint, const QString &, const QString &Prompt, bool, bool, QString &Pwd,
                               int &) override
    {
        Asked.append(Prompt);
        if (Answer.isEmpty())
            return mrCancel;
        Pwd = Answer;
        return mrOk;
    }
    TModalResult InputLogon(const QString &, const QString &, bool, QString &, QString &) override
    {
        return mrCancel;
    }
};

} // namespace vxtest
