// Messages and questions to the user. Engine code calls only the functions
// below; they go to the installed TMessageHandler (the message windows under
// the GUI, THeadlessMessageHandler otherwise).
#pragma once

#include "core/seams/HeadlessLog.h"
#include "core/text/EnumSet.h"

#include <QPoint>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <initializer_list>

// Kind of a message of the program's own message box.
enum TMsgDialogType {
    mdtInformation,
    mdtWarning,
    mdtError,
    mdtConfirm,        // Yes / No
    mdtConfirmError,   // Yes (mrOk) / Cancel
    mdtConfirmRetry,   // Retry / Cancel
    mdtConfirmCancel,  // Yes / Cancel
    mdtConfirmYesNo,   // Yes / No / Cancel
    mdtCustom          // a self-closing notice without icon and buttons
};

using TModalResult = int;

constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;
constexpr TModalResult mrAll = 8;
constexpr TModalResult mrNoToAll = 9;
constexpr TModalResult mrYesToAll = 10;
constexpr TModalResult mrClose = 11;

enum TMsgDlgBtn {
    mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore,
    mbAll, mbNoToAll, mbYesToAll, mbHelp, mbClose
};

// A set of buttons: TMsgDlgButtons{mbOK, mbCancel}.
class TMsgDlgButtons
{
public:
    constexpr TMsgDlgButtons() = default;
    constexpr TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> Buttons)
    {
        for (TMsgDlgBtn b : Buttons)
            FBits |= Bit(b);
    }
    constexpr bool Contains(TMsgDlgBtn Button) const { return (FBits & Bit(Button)) != 0; }
    constexpr bool IsEmpty() const { return FBits == 0; }
    constexpr bool operator==(const TMsgDlgButtons &) const = default;

private:
    static constexpr std::uint32_t Bit(TMsgDlgBtn Button) { return 1u << unsigned(Button); }
    std::uint32_t FBits = 0;
};

// Kind of the standard message dialog.
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Style of the text of the selection question.
enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TEnumSet<TFontStyle>;

// The answer of the selection question when nobody pressed a button.
constexpr int SelectCancelled = -1;
// Added to the button's index when the option was ticked.
constexpr int SelectOptionTicked = 0x100;

// Which monitor a window opens on.
enum TDefaultMonitor { dmDesktop, dmPrimary, dmMainForm, dmActiveForm };

// What shows messages. Both calls return when the message is closed.
class TMessageHandler
{
public:
    virtual ~TMessageHandler() = default;

    // The program's own message box. Delay in seconds closes it by itself
    // with mrCancel; 0 = wait for an answer. Text is never empty here.
    virtual TModalResult ShowMsgDialog(QPoint APos, const QString &Text, int Delay,
                                       TMsgDialogType DlgType, TMsgDlgBtn DefaultButton,
                                       TDefaultMonitor AMonitor) = 0;

    // The standard message dialog. Timeout > 0 (seconds) closes it by itself
    // with mrOk. Pos with both coordinates negative centres it on the screen.
    virtual int ShowTimedMessageDialog(const QString &Caption, const QString &Msg,
                                       TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                                       TMsgDlgBtn DefaultButton, QPoint Pos, int Timeout,
                                       TDefaultMonitor Monitor) = 0;

    // The selection question: one button per entry of AButtons and a last
    // cancel button (DefaultButton, "Cancel" when empty), an option check
    // box when AOption is not empty (ticked when PreSelection has 0x100;
    // its low byte names the focused button). The index of the pressed
    // button plus SelectOptionTicked; SelectCancelled for the cancel button
    // or a closed box. A handler without it answers SelectCancelled.
    virtual int ShowSelectDialog(QPoint APos, const QString &ATitle, const QString &ACaption,
                                 TMsgDlgType DlgType, TFontStyles ACaptionFormat,
                                 const QStringList &AButtons, const QString &AOption,
                                 int ButtonWidth, int PreSelection, const QString &DefaultButton);
    // A one-line text; True on OK with the entry in AText (else unchanged).
    // A handler without it answers Cancel.
    virtual bool InputTextLine(QPoint APos, const QString &Titel, const QString &Desc1,
                               QString &AText);
    // A read-only text in a window titled ATitle; Delay (seconds) closes it
    // by itself, 0 waits for OK. A handler without it shows it as an
    // information message.
    virtual void ShowTextWindow(const QString &ATitle, const QString &AText, int Delay);
};

// One message as the headless handler saw it. The standard dialog is
// recorded with the matching kind, its caption and its time-out as Delay.
struct TMessageRecord
{
    TMsgDialogType Kind = mdtInformation;
    QString Caption;
    QString Text;
    int Delay = 0;
    TModalResult Answer = mrNone;
};

// For runs without anybody to answer: never blocks, answers as a message
// that closed itself would, writes one line per message to stderr (and to
// the log callback when set) and keeps what it was asked. Thread-safe.
class THeadlessMessageHandler : public TMessageHandler, public THeadlessLog<TMessageRecord>
{
public:
    // mrCancel for every kind.
    TModalResult ShowMsgDialog(QPoint APos, const QString &Text, int Delay,
                               TMsgDialogType DlgType, TMsgDlgBtn DefaultButton,
                               TDefaultMonitor AMonitor) override;
    // mrOk when Timeout > 0, else mrCancel.
    int ShowTimedMessageDialog(const QString &Caption, const QString &Msg, TMsgDlgType DlgType,
                               TMsgDlgButtons Buttons, TMsgDlgBtn DefaultButton, QPoint Pos,
                               int Timeout, TDefaultMonitor Monitor) override;
    // SelectCancelled, recorded as a question of the kind mdtConfirm.
    int ShowSelectDialog(QPoint APos, const QString &ATitle, const QString &ACaption,
                         TMsgDlgType DlgType, TFontStyles ACaptionFormat, const QStringList &AButtons,
                         const QString &AOption, int ButtonWidth, int PreSelection,
                         const QString &DefaultButton) override;
    // False (Cancel), recorded as a question of the kind mdtConfirm; the
    // preset text is not kept.
    bool InputTextLine(QPoint APos, const QString &Titel, const QString &Desc1,
                       QString &AText) override;
    // Recorded as an information with ATitle as caption.
    void ShowTextWindow(const QString &ATitle, const QString &AText, int Delay) override;

private:
    void Record(const TMessageRecord &Rec);
};

// Installs the handler that shows all messages; nullptr restores the
// headless one. The caller keeps ownership.
void SetMessageHandler(TMessageHandler *Handler);
TMessageHandler *GetMessageHandler();

// Module functions. An empty text shows nothing and returns mrNone (False
// for the Boolean ones). The default position (-1, -1) centres the box on
// the main window.
TModalResult ShowMsgDialog(QPoint APos, const QString &Text, int Delay, TMsgDialogType DlgType,
                           TMsgDlgBtn DefaultButton, TDefaultMonitor AMonitor);
TModalResult ShowTypedMessage(const QString &Text, TMsgDialogType DlgType);
TModalResult ShowErrorMessage(const QString &Text, int Delay = 0);
TModalResult ShowErrorMessageAt(QPoint APos, const QString &Text,
                                TDefaultMonitor AMonitor = dmActiveForm);
TModalResult ShowInfoMessage(const QString &Text, int Delay = 0);
TModalResult ShowInfoMessageAt(QPoint APos, const QString &Text,
                               TDefaultMonitor AMonitor = dmActiveForm);
bool AskConfirmation(const QString &Text);                       // True on Yes
bool AskConfirmationAt(QPoint APos, const QString &Text, TMsgDlgBtn DefaultButton,
                       TDefaultMonitor AMonitor = dmActiveForm); // True on Yes
bool AskCancel(const QString &Text);                             // True on Cancel
bool AskErrorConfirmationAt(QPoint APos, const QString &Text, TMsgDlgBtn DefaultButton,
                            TDefaultMonitor AMonitor = dmActiveForm); // True on Yes (mrOk)
bool AskRetry(const QString &Text);                              // True on Retry
bool AskRetryAt(QPoint APos, const QString &Text, TMsgDlgBtn DefaultButton,
                TDefaultMonitor AMonitor = dmActiveForm);        // True on Retry
// mrYes, mrNo or mrCancel.
TModalResult AskYesNoCancelAt(QPoint APos, const QString &Text, TMsgDlgBtn DefaultButton,
                              TDefaultMonitor AMonitor = dmActiveForm);

// The standard message dialog; Timeout in seconds, <= 0 waits for the user.
int ShowTimedMessageDialog(const QString &Caption, const QString &Msg, TMsgDlgType DlgType,
                           TMsgDlgButtons Buttons, TMsgDlgBtn DefaultButton, QPoint Pos,
                           int Timeout, TDefaultMonitor Monitor);
// As above with the default button mbOK, else mbYes, else mbRetry, by what
// Buttons holds.
int ShowTimedMessageBox(const QString &Caption, const QString &Msg, TMsgDlgType DlgType,
                        TMsgDlgButtons Buttons, QPoint Pos, int Timeout, TDefaultMonitor Monitor);
// The selection question (see TMessageHandler::ShowSelectDialog); at the
// default position (-1, -1) without APos.
int ShowSelectDialogAt(QPoint APos, const QString &ATitle, const QString &ACaption,
                       TMsgDlgType DlgType, TFontStyles ACaptionFormat, const QStringList &AButtons,
                       const QString &AOption, int ButtonWidth, int PreSelection,
                       const QString &DefaultButton);
int ShowSelectDialog(const QString &ATitle, const QString &ACaption, TMsgDlgType DlgType,
                     TFontStyles ACaptionFormat, const QStringList &AButtons, const QString &AOption,
                     int ButtonWidth, int PreSelection, const QString &DefaultButton);
// A one-line text input; True on OK with the entry in AText.
bool InputTextLine(QPoint APos, const QString &Titel, const QString &Desc1, QString &AText);
// A read-only text window; nothing for an empty text.
void ShowTextWindow(const QString &ATitle, const QString &AText, int Delay);

// An error with the single button OK and no time-out.
int ShowErrorBoxAt(QPoint Pos, const QString &Caption, const QString &Msg, TDefaultMonitor Monitor);
// The same centred on the screen.
int ShowErrorBox(const QString &Caption, const QString &Msg, TDefaultMonitor Monitor);
