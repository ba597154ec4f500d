/*
 * Turns many small message and question functions into calls on one process-wide handler, held in
 * an atomic pointer with a headless fallback. The message box helpers differ in kind, default
 * button, position and the answer they compare with; they end in ShowMsgDialog, which drops empty
 * texts before the handler is looked up. The standard dialog and the selection question reach the
 * handler without that check. The headless handler picks its answer at once, and Record turns each
 * message into one log line.
 */
#include "core/seams/MsgDialogs.h"

#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"

#include <atomic>

namespace {

const QPoint DefaultPos(-1, -1);

std::atomic<TMessageHandler *> InstalledHandler{nullptr};

THeadlessMessageHandler &DefaultHandler()
{
    static THeadlessMessageHandler handler;
    return handler;
}

// Caption of the box as the user would see it for the kind.
QString KindCaption(TMsgDialogType Kind)
{
    switch (Kind) {
    case mdtWarning:
        return Tr("Warning");
    case mdtError:
    case mdtConfirmError:
    case mdtConfirmRetry:
        return Tr("Error");
    case mdtConfirm:
    case mdtConfirmCancel:
    case mdtConfirmYesNo:
        return Tr("Confirm");
    case mdtInformation:
    case mdtCustom:
        break;
    }
    return Tr("Information");
}

bool IsQuestion(TMsgDialogType Kind)
{
    // Relies on the order of TMsgDialogType: mdtConfirm (3) to mdtConfirmYesNo (7) are questions,
    // mdtCustom (8) lies just outside. A new question kind has to be placed inside that range, or
    // Record logs it without its answer.
    return Kind >= mdtConfirm && Kind <= mdtConfirmYesNo;
}

bool IsWarning(TMsgDialogType Kind)
{
    // mdtConfirmError and mdtConfirmRetry are questions as well as warnings: their line names the
    // answer and is still written through qWarning.
    return Kind == mdtWarning || Kind == mdtError || Kind == mdtConfirmError
        || Kind == mdtConfirmRetry;
}

TMsgDialogType KindOf(TMsgDlgType DlgType)
{
    switch (DlgType) {
    case mtWarning:
        return mdtWarning;
    case mtError:
        return mdtError;
    case mtConfirmation:
        return mdtConfirm;
    case mtCustom:
        return mdtCustom;
    case mtInformation:
        break;
    }
    return mdtInformation;
}

QString AnswerText(TModalResult Answer)
{
    switch (Answer) {
    case mrOk:
        return Tr("OK");
    case mrCancel:
    // SelectCancelled is -1 and mrCancel is 2, yet both read as Cancel. Values without a case
    // appear as numbers, mrYes as 6 for example.
    case SelectCancelled:
        return Tr("Cancel");
    default:
        return QString::number(Answer);
    }
}

} // namespace

int TMessageHandler::ShowSelectDialog(QPoint, const QString &, const QString &, TMsgDlgType, TFontStyles,
                                      const QStringList &, const QString &, int, int, const QString &)
{
    return SelectCancelled;
}

bool TMessageHandler::InputTextLine(QPoint, const QString &, const QString &, QString &)
{
    return false;
}

void TMessageHandler::ShowTextWindow(const QString &ATitle, const QString &AText, int Delay)
{
    // Calls the handler's own ShowMsgDialog, so a handler that overrides just the pure virtual
    // methods still shows the text. Title "Log" and text "Done" become "Log", a blank line and
    // "Done"; the answer is dropped.
    ShowMsgDialog(DefaultPos, ATitle.isEmpty() ? AText : ATitle + QStringLiteral("\n\n") + AText, Delay,
                  mdtInformation, mbYes, dmActiveForm);
}

TModalResult THeadlessMessageHandler::ShowMsgDialog(QPoint, const QString &Text, int Delay,
                                                    TMsgDialogType DlgType, TMsgDlgBtn,
                                                    TDefaultMonitor)
{
    Record({DlgType, QString(), Text, Delay, mrCancel});
    return mrCancel;
}

int THeadlessMessageHandler::ShowTimedMessageDialog(const QString &Caption, const QString &Msg,
                                                    TMsgDlgType DlgType, TMsgDlgButtons,
                                                    TMsgDlgBtn, QPoint, int Timeout,
                                                    TDefaultMonitor)
{
    // A time-out of 30 gives mrOk, 0 or a negative one mrCancel, so a caller that sets a time-out
    // gets a yes with nobody present.
    TModalResult answer = Timeout > 0 ? mrOk : mrCancel;
    Record({KindOf(DlgType), Caption, Msg, Timeout, answer});
    return answer;
}

int THeadlessMessageHandler::ShowSelectDialog(QPoint, const QString &ATitle, const QString &ACaption,
                                              TMsgDlgType, TFontStyles, const QStringList &, const QString &,
                                              int, int, const QString &)
{
    Record({mdtConfirm, ATitle, ACaption, 0, SelectCancelled});
    return SelectCancelled;
}

bool THeadlessMessageHandler::InputTextLine(QPoint, const QString &Titel, const QString &Desc1, QString &)
{
    Record({mdtConfirm, Titel, Desc1, 0, mrCancel});
    return false;
}

void THeadlessMessageHandler::ShowTextWindow(const QString &ATitle, const QString &AText, int Delay)
{
    Record({mdtInformation, ATitle, AText, Delay, mrNone});
}

void THeadlessMessageHandler::Record(const TMessageRecord &Rec)
{
    // One line per message, so a batch log stays greppable.
    QString text = Rec.Text.simplified();
    QString caption = Rec.Caption.isEmpty() ? KindCaption(Rec.Kind) : Rec.Caption;
    // A mdtConfirm text with "Delete" and "file?" on two lines, answered mrCancel, gives "Confirm:
    // Delete file? (answered unattended: Cancel)" before translation; a mdtError text gets its
    // caption but no answer.
    QString line = IsQuestion(Rec.Kind)
        ? SafeFormat(Tr("%s: %s (answered unattended: %s)"), {caption, text, AnswerText(Rec.Answer)})
        : SafeFormat(QStringLiteral("%s: %s"), {caption, text});
    // Rec goes in as it came: the kept record still has the line breaks that the written line
    // lost.
    Add(Rec, line, IsWarning(Rec.Kind));
}

void SetMessageHandler(TMessageHandler *Handler)
{
    // Stores the bare pointer: a handler must be replaced here before it is destroyed, and no call
    // may still be running in it.
    InstalledHandler.store(Handler);
}

TMessageHandler *GetMessageHandler()
{
    // Loaded once, so the test and the returned value agree even when another thread swaps the
    // handler in between.
    TMessageHandler *handler = InstalledHandler.load();
    return handler ? handler : &DefaultHandler();
}

TModalResult ShowMsgDialog(QPoint APos, const QString &Text, int Delay, TMsgDialogType DlgType,
                           TMsgDlgBtn DefaultButton, TDefaultMonitor AMonitor)
{
    // mrNone matches none of the answers the Ask functions compare with, so an empty question
    // counts as not confirmed, not cancelled and not retried.
    if (Text.isEmpty())
        return mrNone;
    return GetMessageHandler()->ShowMsgDialog(APos, Text, Delay, DlgType, DefaultButton, AMonitor);
}

TModalResult ShowTypedMessage(const QString &Text, TMsgDialogType DlgType)
{
    return ShowMsgDialog(DefaultPos, Text, 0, DlgType, mbYes, dmActiveForm);
}

TModalResult ShowErrorMessage(const QString &Text, int Delay)
{
    return ShowMsgDialog(DefaultPos, Text, Delay, mdtError, mbYes, dmActiveForm);
}

TModalResult ShowErrorMessageAt(QPoint APos, const QString &Text, TDefaultMonitor AMonitor)
{
    return ShowMsgDialog(APos, Text, 0, mdtError, mbCancel, AMonitor);
}

TModalResult ShowInfoMessage(const QString &Text, int Delay)
{
    return ShowMsgDialog(DefaultPos, Text, Delay, mdtInformation, mbYes, dmActiveForm);
}

TModalResult ShowInfoMessageAt(QPoint APos, const QString &Text, TDefaultMonitor AMonitor)
{
    return ShowMsgDialog(APos, Text, 0, mdtInformation, mbCancel, AMonitor);
}

bool AskConfirmation(const QString &Text)
{
    return ShowMsgDialog(DefaultPos, Text, 0, mdtConfirm, mbYes, dmActiveForm) == mrYes;
}

bool AskConfirmationAt(QPoint APos, const QString &Text, TMsgDlgBtn DefaultButton,
                       TDefaultMonitor AMonitor)
{
    return ShowMsgDialog(APos, Text, 0, mdtConfirm, DefaultButton, AMonitor) == mrYes;
}

bool AskCancel(const QString &Text)
{
    // True means the user backed out, the reverse of AskConfirmation. Under the headless handler
    // this is therefore true, while an empty text gives mrNone and so false.
    return ShowMsgDialog(DefaultPos, Text, 0, mdtConfirmCancel, mbYes, dmActiveForm) == mrCancel;
}

bool AskErrorConfirmationAt(QPoint APos, const QString &Text, TMsgDlgBtn DefaultButton,
                            TDefaultMonitor AMonitor)
{
    // The Yes button of this kind reports mrOk, so a comparison with mrYes would not recognise it.
    return ShowMsgDialog(APos, Text, 0, mdtConfirmError, DefaultButton, AMonitor) == mrOk;
}

bool AskRetry(const QString &Text)
{
    return ShowMsgDialog(DefaultPos, Text, 0, mdtConfirmRetry, mbYes, dmActiveForm) == mrRetry;
}

bool AskRetryAt(QPoint APos, const QString &Text, TMsgDlgBtn DefaultButton,
                TDefaultMonitor AMonitor)
{
    return ShowMsgDialog(APos, Text, 0, mdtConfirmRetry, DefaultButton, AMonitor) == mrRetry;
}

TModalResult AskYesNoCancelAt(QPoint APos, const QString &Text, TMsgDlgBtn DefaultButton,
                              TDefaultMonitor AMonitor)
{
    return ShowMsgDialog(APos, Text, 0, mdtConfirmYesNo, DefaultButton, AMonitor);
}

int ShowTimedMessageDialog(const QString &Caption, const QString &Msg, TMsgDlgType DlgType,
                           TMsgDlgButtons Buttons, TMsgDlgBtn DefaultButton, QPoint Pos,
                           int Timeout, TDefaultMonitor Monitor)
{
    return GetMessageHandler()->ShowTimedMessageDialog(Caption, Msg, DlgType, Buttons,
                                                       DefaultButton, Pos, Timeout, Monitor);
}

int ShowTimedMessageBox(const QString &Caption, const QString &Msg, TMsgDlgType DlgType,
                        TMsgDlgButtons Buttons, QPoint Pos, int Timeout, TDefaultMonitor Monitor)
{
    // OK wins over Yes: {mbYes, mbOK} gives mbOK, {mbYes, mbNo} gives mbYes and {mbRetry,
    // mbCancel} gives mbRetry.
    TMsgDlgBtn def = Buttons.Contains(mbOK) ? mbOK : Buttons.Contains(mbYes) ? mbYes : mbRetry;
    return ShowTimedMessageDialog(Caption, Msg, DlgType, Buttons, def, Pos, Timeout, Monitor);
}

int ShowSelectDialogAt(QPoint APos, const QString &ATitle, const QString &ACaption, TMsgDlgType DlgType,
                       TFontStyles ACaptionFormat, const QStringList &AButtons, const QString &AOption,
                       int ButtonWidth, int PreSelection, const QString &DefaultButton)
{
    return GetMessageHandler()->ShowSelectDialog(APos, ATitle, ACaption, DlgType, ACaptionFormat, AButtons,
                                                 AOption, ButtonWidth, PreSelection, DefaultButton);
}

int ShowSelectDialog(const QString &ATitle, const QString &ACaption, TMsgDlgType DlgType,
                     TFontStyles ACaptionFormat, const QStringList &AButtons, const QString &AOption,
                     int ButtonWidth, int PreSelection, const QString &DefaultButton)
{
    return ShowSelectDialogAt(DefaultPos, ATitle, ACaption, DlgType, ACaptionFormat, AButtons, AOption,
                              ButtonWidth, PreSelection, DefaultButton);
}

bool InputTextLine(QPoint APos, const QString &Titel, const QString &Desc1, QString &AText)
{
    // Works on a copy: a handler changes nothing unless OK was pressed.
    QString text = AText;
    if (!GetMessageHandler()->InputTextLine(APos, Titel, Desc1, text))
        return false;
    AText = text;
    return true;
}

void ShowTextWindow(const QString &ATitle, const QString &AText, int Delay)
{
    // The text alone decides: a title without a text opens nothing.
    if (!AText.isEmpty())
        GetMessageHandler()->ShowTextWindow(ATitle, AText, Delay);
}

int ShowErrorBoxAt(QPoint Pos, const QString &Caption, const QString &Msg, TDefaultMonitor Monitor)
{
    // As the single button, mbOK also becomes the default. The time-out of 0 means the headless
    // handler answers mrCancel here, although the box has no cancel button.
    return ShowTimedMessageBox(Caption, Msg, mtError, {mbOK}, Pos, 0, Monitor);
}

int ShowErrorBox(const QString &Caption, const QString &Msg, TDefaultMonitor Monitor)
{
    return ShowErrorBoxAt(DefaultPos, Caption, Msg, Monitor);
}
