// The program's own message box: icon, multi-line text and up to three
// buttons; it sizes itself to the text and can close itself after a delay,
// so that a message never blocks an unattended run. TGuiMessageHandler shows
// the messages of the whole program (core/seams/MsgDialogs.h) in it.
#pragma once

#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "core/seams/MsgDialogs.h"

#include <QLabel>
#include <QTimer>

class TShowMsgDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TShowMsgDialog(QWidget *Parent = nullptr);

    // Shows AHint modally as a message of DlgType at APos (see PlaceForm;
    // (-1, -1) centres on the main window). Delay > 0 (seconds), or the kind
    // mdtCustom, closes it by itself with mrCancel. mrNone for an empty text.
    TModalResult Execute(QPoint APos, const QString &AHint, int Delay, TMsgDialogType DlgType,
                         TMsgDlgBtn DefaultButton, TDefaultMonitor AMonitor);

    void retranslate() override;

    QTimer *Timer;
    QLabel *stInfo;
    TSVGIconImageList *imlGlyphs;
    TSVGIconImage *imgIcon;
    TSVGIconImageList *imlIcons;
    TKqButton *btClose;
    TKqButton *btCenter;
    TKqButton *btLeft;
    // The form closes by itself.
    bool RunTimer = false;

protected:
    void showEvent(QShowEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void SetButton(TKqButton *Button, const char *Caption, int Glyph, TModalResult Result, bool Default);
    void PlaceButtons();

    int FIconIndex = -1;
    TMsgDialogType FDlgType = mdtInformation;
};

// Shows the messages of the program in TShowMsgDialog and the standard
// dialog in a QMessageBox. Calls from other threads are carried out on the
// GUI thread (the caller waits).
class TGuiMessageHandler : public TMessageHandler
{
public:
    TModalResult ShowMsgDialog(QPoint APos, const QString &Text, int Delay, TMsgDialogType DlgType,
                               TMsgDlgBtn DefaultButton, TDefaultMonitor AMonitor) override;
    int ShowTimedMessageDialog(const QString &Caption, const QString &Msg, TMsgDlgType DlgType,
                               TMsgDlgButtons Buttons, TMsgDlgBtn DefaultButton, QPoint Pos,
                               int Timeout, TDefaultMonitor Monitor) override;
    // In TSelectDialog, TTextEingabe and TfrmShow.
    int ShowSelectDialog(QPoint APos, const QString &ATitle, const QString &ACaption, TMsgDlgType DlgType,
                         TFontStyles ACaptionFormat, const QStringList &AButtons, const QString &AOption,
                         int ButtonWidth, int PreSelection, const QString &DefaultButton) override;
    bool InputTextLine(QPoint APos, const QString &Titel, const QString &Desc1, QString &AText) override;
    void ShowTextWindow(const QString &ATitle, const QString &AText, int Delay) override;
};

// True when windows can be shown to somebody (a real display platform, not
// Qt's offscreen or minimal one).
bool HasDisplay();
// Installs the message windows, the password and logon dialogs
// (TGuiSecretPrompt) and the folder chooser (TGuiFolderChooser) when there
// is a display; without one the headless answers stay. True when installed.
bool InstallMessageWindows();
