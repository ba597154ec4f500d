// The watchdog's main window: the monitored folders with the settings of
// the selected one's task, the interval, start and stop, the log pane, the
// countdown clock; and the tray icon with its menu. The work itself is
// TWatchdog's.
#pragma once

#include "watchdog/ClkProgress.h"
#include "watchdog/SelectListItemDlg.h"
#include "watchdog/ShowFilterDlg.h"
#include "watchdog/Watchdog.h"
#include "watchdog/WatchdogOptions.h"

#include <QIcon>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <functional>

class TSVGIconImageList;

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class TStartScreen;

enum TTaskBarStatus { tbsOff, tbsWait, tbsRun };

// The autostart entry that starts the watchdog at logon.
inline const QString WatchdogLinkName = QStringLiteral("VxWatchdog.desktop");

// What the window asks of its surroundings; tests replace them.
struct TMainFormSeams
{
    // An information box; default: the message window.
    std::function<void(const QString &Text)> ShowInfo;
    // A Yes/No question; default: the message window.
    std::function<bool(const QString &Text)> Ask;
    // The task file to add; default: the file dialog.
    std::function<QString(const QString &StartDir)> ChooseTask;
    // The folder among several; default: the list-item dialog.
    std::function<int(const QString &Title, const QString &Desc, const QStringList &Dirs)> ChooseDir;
    // Whether a tray is there; default: the desktop's answer.
    std::function<bool()> TrayAvailable;
    // Starts Program with Args and waits for it, keeping the window alive:
    // its exit code, or -1 with Error set when it could not start. Default:
    // a process start.
    std::function<int(const QString &Program, const QStringList &Args, QString &Error)> RunAndWait;
    // Starts Program without waiting; default: a detached process start.
    std::function<void(const QString &Program)> StartDetached;
};

class TMainForm : public QWidget
{
    Q_OBJECT

public:
    // Reads the settings from SettingsDir; the window is not shown.
    TMainForm(const QString &SettingsDir, const TWatchdogOptions &Options, TMainFormSeams Seams = {},
              QWidget *Parent = nullptr);
    ~TMainForm() override;

    TWatchdog Dog;
    TMainFormSeams Seams;
    QString ProgVersName;
    bool GoStandby = false;
    TTaskBarStatus TbStatus = tbsOff;

    // -force: starts monitoring, and with "Keep running in background" goes
    // to the tray behind the start screen; otherwise shows the window.
    void CheckForce();
    bool StartMonitoring();
    void StopMonitoring();
    // Adds the monitor of Task's folder (asked for among several).
    void AddDirectory(const QString &Task);
    // Closes the window: to the tray with GoStandby, else the program ends.
    void QuitClicked();
    // Saves the settings (end of the session, SIGTERM).
    void SaveSettings();
    // Writes the autostart entry when it is there (or always with Create).
    bool WriteStartupLink(bool Create);
    // The copy timer's second, as its timer does it.
    void TimerTick();
    // The interval the window shows, in seconds (-1 off).
    int ShownInterval() const;
    QString ShownIntervalUnit() const;
    QSystemTrayIcon *TrayIcon() const { return FTray; }
    TStartScreen *StartScreen() const { return FStartScreen; }

    QListWidget *lbDirs;
    QLineEdit *edTask;
    QLineEdit *edBuDest;
    QLabel *laBuMethod;
    QLabel *laCompress;
    QSpinBox *edBakCount;
    TSVGIconImageList *imlGlyphs = nullptr;
    QPushButton *btnAdd;
    QPushButton *btnRemove;
    QPushButton *bbFilter;
    QPushButton *bbEdit;
    QCheckBox *cbPeriodic;
    QSpinBox *reInterval;
    QComboBox *cbIntUnit;
    QCheckBox *cbSysTray;
    QCheckBox *cbWriteLog;
    QPlainTextEdit *meLog;
    QPushButton *bbCopy;
    QPushButton *bbClear;
    QPushButton *bbShowLog;
    TClkProgress *cpWait;
    QLabel *laFiles;
    QLabel *laCount;
    QLabel *laNoSched;
    QPushButton *sbViewFiles;
    QPushButton *bbStart;
    QPushButton *bbStop;
    QPushButton *bbQuit;
    QPushButton *bbMenu;
    QMenu *pmTaskbar;
    QMenu *pmSettings;
    QAction *pmiStartImm;
    QAction *pmiStartStop;
    QAction *pmiStartup;
    QTimer *tmBackupTimer;
    TShowFilterDialog *FilterDialog;
    TSelectListItemDialog *ListItemDialog;

signals:
    // The window closed without going to the tray: the program ends.
    void programEnd();

protected:
    void closeEvent(QCloseEvent *Event) override;
    void showEvent(QShowEvent *Event) override;

private:
    void BuildControls();
    void Retranslate();
    void ShowMonitor(int Index);
    void UpdateList();
    void UpdateDisplay();
    void SetIntervalView(const TIntervalView &View);
    void SetTrayState(TTaskBarStatus Status);
    void ShowTray(bool Balloon);
    void ShowInfoWindow();
    void EditTask();
    void ShowLogFile();
    void ShowPendingFiles();
    QIcon StateIcon(TTaskBarStatus Status) const;
    QStringList PendingList() const;

    QSystemTrayIcon *FTray = nullptr;
    TStartScreen *FStartScreen = nullptr;
    TWatchdogOptions FOptions;
    bool FFilling = false;
    bool FShownOnce = false;
    bool FListQueued = false;
};
