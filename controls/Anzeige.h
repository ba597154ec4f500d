// The progress window of a run (TZeigFortschritt): destination, object and
// action, per-object and total bars, two status lines, speed and elapsed
// time, Pause, Cancel, Minimise, and at the end the final status with its
// countdown, "Log", "Repeat" and the subsequent action. It is the progress
// sink of backup, restore, verify and cleanup runs on a desktop: the run
// writes a pending state (controls/ProgressDisplay.h), a 100 ms timer draws
// it. The buttons never act on the run: their requests reach the run's
// TRunControl as queued calls, which the run applies between its steps.
#pragma once

#include "controls/KqButtons.h"
#include "controls/Prgrss.h"
#include "controls/ProgressDisplay.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "core/seams/ProgressSink.h"
#include "core/settings/BuConsts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QTimer>

class QEventLoop;

#include <functional>

// The requests of the window to the owner of a run (the private messages
// WM_USER + 2 to + 5 of the designs).
enum TRunRequest : int {
    rqPause = 2,      // parameter 1 pause, 0 continue
    rqCancel = 3,     // parameter 1 cancels the remaining automatic tasks too
    rqMinimize = 4,   // parameter: the paused state
    rqStopProgram = 5 // stop the external program that runs
};

// What the window asks of the main window. Empty members do nothing (or
// answer false).
struct TZeigFortschrittSeams
{
    // Task-bar progress: state 0 none, 1 indeterminate, 2 normal, 8 paused;
    // position out of a maximum.
    std::function<void(int State)> SetTaskBarState;
    std::function<void(int Position, int MaxValue)> UpdateTaskBar;
    // The application title (progress while the program is not active).
    std::function<void(const QString &Title)> SetAppTitle;
    // A logoff or shutdown backup runs: it cannot be cancelled.
    std::function<bool()> IdleBackup;
    // The main window's sound switch.
    std::function<bool()> SoundOn;
};

class TZeigFortschritt : public TVxForm, public TProgressSink
{
    Q_OBJECT
public:
    explicit TZeigFortschritt(QWidget *Parent = nullptr);
    ~TZeigFortschritt() override;

    TZeigFortschrittSeams Seams;
    // Number of this running copy of the program (-xinst:); 0 = the first.
    int VxInstance = 0;
    // The window stays on top and comes to the front on every draw.
    bool ShowOnTop = false;
    // Set while the timer may draw (cleared while the program is minimised).
    bool AutoUpdate = false;
    // From ShowProgress (Wait >= 0) or ShowStatus until the final window closes.
    bool IsActive = false;
    bool Minimized = false;
    // Seconds of the final countdown are this many milliseconds (tests
    // shorten it).
    int CountdownInterval = 1000;
    // A window disabled while the progress window is shown.
    QPointer<QWidget> OwnerWindow;
    // The window the user worked in when an unattended run started (set by
    // the main window), and whether the progress window stays behind it
    // (status style "behind").
    QPointer<QWidget> UserWindow;
    bool StayBehind = false;
    // Puts UserWindow back in front of the progress window when it stays
    // behind it.
    void LastAppToFront();

    // ---- TProgressSink (any thread) ----
    void FileProgress(TFileAction AAction, qint64 ACount, bool ASpeedLimit) override;
    void SetAction(TFileAction AAction) override;
    void SetActionHint(const QString &AHint) override;
    void UpdatePrompt(TSourceSelection ASource, const QString &AHint, const QString &APrompt,
                      qint64 FileSize) override;
    void SetDestination(const QString &ADesc, const QString &ADest) override;
    void SetTotalProgress(int APercent) override;
    void SetTotalAmount(const QString &AAmount) override;
    void SetSpeed(const QString &ASpeed) override;
    void SetElapsedTime(qint64 AMilliseconds) override;
    void WriteStatus(int Index, const QString &AText) override;
    void ShowProgress(const QString &ATitle, const QString &ADesc, TProgressOptions AOptions, int AAction,
                      int AWait, bool ASwapped) override;
    void SetPrompt(const QString &APrompt) override;
    void SetStepStyle(int AStyle) override;
    void ShowError(const QString &AText) override;
    void CloseProgress() override;
    int ShowStatus(TResultStatus AMode, const QString &AHint, const QString &AStatus1, const QString &AStatus2,
                   int AColor, int AWait) override;
    int Terminate() override;

    // ---- The window's own ----
    // [StatusWindow] of the settings file AIniName ("" = none).
    void LoadFromIni(const QString &AIniName);
    // Written only by the first running copy (VxInstance 0).
    void SaveToIni();
    void WriteVersion(const QString &AVersion, const QString &AUser);
    // The user line in the current language (set: it follows a language
    // change instead of keeping the text WriteVersion got).
    std::function<QString()> UserText;
    void ResetPosition();
    void ResetSize();
    // Yes/No question while the buttons are locked.
    bool Confirm(const QString &Msg);
    // Draws the pending state now.
    void UpdateView();
    void SetTempTotalProgress(int Value) { FState.SetTempTotalProgress(Value); }
    void UpdateTotalProgress(int Value) { FState.UpdateTotalProgress(Value); }
    // Lets a waiting final status close (when the timer may not draw).
    void CloseStatus();
    bool Paused() const { return FPaused; }
    QString TaskDescription() const { return FTaskDesc; }
    // The run has ended and its final status is shown.
    bool ShowsFinalStatus() const { return FWaitLoop != nullptr; }
    // The position the window takes when shown (stored, or the tile of a
    // further running copy), inside the work area.
    QPoint PlacedPosition() const;
    int Left1 = 50, Top1 = 50, Left2 = 50, Top2 = 50;

    void retranslate() override;
    void setVisible(bool Visible) override;

    QWidget *pnProgress;
    QLabel *laDesc, *ZielLabel, *FileLabel, *ActionLabel, *HinweisLabel, *SpeedLabel, *FilePercentLabel;
    TNewProgressBar *EinzelBalken;
    QLabel *TotalLabel, *StatusLabel1, *StatusLabel2, *TotalPercentLabel;
    TNewProgressBar *GesamtBalken;
    QCheckBox *cbRepeat;
    QGroupBox *rgAction;
    QButtonGroup *rgActionItems;
    QWidget *pnButton;
    TKqButton *Button, *ViewLog, *MinimizeBtn, *PauseBtn;
    QLabel *VersionLabel, *UserLabel;
    QTimer *tmUpdate, *tmWait;
    TSVGIconImageList *imlGlyphs;

signals:
    // A request reached the run (after the queued call): Request, Param.
    void requestPosted(int Request, int Param);

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    // Carries out a request on the run's control (queued, never inside a
    // button's handler).
    virtual void ApplyRequest(TRunRequest Request, int Param);

private:
    void PostRequest(TRunRequest Request, int Param);
    void ButtonClick();
    void PauseBtnClick();
    void MinimizeBtnClick();
    void ResetDisplay();
    void TimerTick();
    void CountdownTick();
    int ActionIndex() const;
    int LayoutHeight() const;
    void ApplyLayout();
    // The status lines in full: the window widens for a long one.
    void FitStatusLines();
    void SetTaskBarState(int State);
    void CloseWindow();
    QString DoneCaption() const;
    int DoShowStatus(TResultStatus AMode, const QString &AHint, const QString &AStatus1, const QString &AStatus2,
                     int AColor, int AWait);

    TProgressState FState;
    QString FIniName;
    QString FTaskDesc;
    int FSelAction = 0;
    int CloseCount = 0;
    bool CloseWin = false;
    bool IsBackup = false;
    bool IsAutoTask = false;
    // The owner handles pause and cancel requests (the cleanup run has
    // none: it only polls the stop flag).
    bool FOwnerHandles = false;
    bool FShowLog = false;
    bool FPaused = false;
    bool FCancelMode = true;
    int FDefWidth = 0;
    // The width before a status line widened the window; 0 = not widened.
    int FWidthBeforeStatus = 0;
    QEventLoop *FWaitLoop = nullptr; // the final status's wait
};

// The program's one progress window (made on first use; lives until the
// application object goes).
TZeigFortschritt *ZeigFortschritt();
// Installs the progress window as the runs' progress sink when there is a
// display (see HasDisplay); True when installed.
bool InstallProgressWindow();

// How the main program sets the window up.
struct TProgressWindowSetup
{
    QString IniName;  // the program settings file ([StatusWindow])
    int VxInstance = 0;
    TStatusStyle StatusStyle = TStatusStyle::ssDefault;
    bool StatusOnTop = false; // the setting, for the default style
    QString Version, User;
};
// The settings file, version line, running copy and stay-on-top mode of
// Window: on top with the style "on top", or with the default style by the
// setting for the first running copy only.
void SetUpProgressWindow(TZeigFortschritt *Window, const TProgressWindowSetup &Setup);
