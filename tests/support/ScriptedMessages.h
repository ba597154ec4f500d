// A message handler for tests: answers from a script, in order, and keeps
// every question it was asked.
#pragma once

#include "core/seams/MsgDialogs.h"

#include <QList>
#include <QStringList>

namespace vxtest {

class TScriptedMessages : public TMessageHandler
{
public:
    // Answers of the message boxes and selection questions (mrCancel or
    // SelectCancelled when the script has none left).
    QList<int> Answers;
    // Entries of the text lines; an empty script is Cancel.
    QStringList Lines;
    // The texts asked, in order.
    QStringList Questions;

    TModalResult ShowMsgDialog(QPoint, const QString &Text, int, TMsgDialogType, TMsgDlgBtn, TDefaultMonitor) override
    {
        Questions.append(Text);
        return Answers.isEmpty() ? mrCancel : Answers.takeFirst();
    }
    int ShowTimedMessageDialog(const QString &, const QString &Msg, TMsgDlgType, TMsgDlgButtons, TMsgDlgBtn, QPoint,
                               int, TDefaultMonitor) override
    {
        Questions.append(Msg);
        return Answers.isEmpty() ? mrCancel : Answers.takeFirst();
    }
    int ShowSelectDialog(QPoint, const QString &, const QString &Caption, TMsgDlgType, TFontStyles,
                         const QStringList &, const QString &, int, int, const QString &) override
    {
        Questions.append(Caption);
        return Answers.isEmpty() ? SelectCancelled : Answers.takeFirst();
    }
    bool InputTextLine(QPoint, const QString &, const QString &Desc1, QString &AText) override
    {
        Questions.append(Desc1);
        if (Lines.isEmpty())
            return false;
        AText = Lines.takeFirst();
        return true;
    }
};

// Installs a scripted handler for the life of the object.
class TScriptedMessagesGuard
{
public:
    TScriptedMessagesGuard() { SetMessageHandler(&Handler); }
    ~TScriptedMessagesGuard() { SetMessageHandler(nullptr); }
    TScriptedMessages Handler;
};

} // namespace vxtest
