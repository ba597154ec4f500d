// The window of the device backup program: the connected devices, the
// folder tree of the one shown and the files of a folder, the destination,
// filter, time slot and file options, the log; it opens and saves tasks,
// makes desktop shortcuts, starts backups and runs a task given on the
// command line.
#pragma once

#include "core/settings/BuConsts.h"
#include "devices/DeviceMain.h"

#include <QElapsedTimer>
#include <QHash>
#include <QIcon>
#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QIcon;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTimeEdit;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class TIndentedComboBox;
class TSVGIconImageList;

class TDeviceMainForm : public QWidget
{
    Q_OBJECT

public:
    TDeviceMainForm(const QString &ASettingsDir, const QString &ATaskDir, const QString &AIniName,
                    QWidget *Parent = nullptr);
    ~TDeviceMainForm() override;

    TDeviceMain Main;

    // Loads TaskFile and runs it without the window; the log is saved in
    // the settings folder. The number of failures, or -1 when the task
    // could not be loaded.
    int RunUnattended(const QString &TaskFile);
    // Writes the program settings (options, window place, destinations).
    void SaveSettings();
    // Arms the start timer: the device list, then TaskFile when it exists,
    // run when Force.
    void Start(const QString &TaskFile, bool Force);
    // Loads a task into the window (device, folders, options).
    bool OpenTask(const QString &TaskFile);
    // Saves the window's set-up as TaskFile.
    bool SaveTask(const QString &TaskFile);
    TEditStatus EditStatus() const { return FEditStatus; }

    // The header line of an unattended run.
    static QString RunHeader();

    // Controls the tests and pictures reach.
    QListWidget *lbDevices = nullptr;
    QTreeWidget *tvObjects = nullptr;
    QTreeWidget *lvFiles = nullptr;
    QLabel *imgBattery = nullptr;
    QLabel *imgWarning = nullptr;
    QPlainTextEdit *meProgress = nullptr;
    QComboBox *edDestDir = nullptr;
    QCheckBox *cbComp = nullptr;
    QCheckBox *cbZipComp = nullptr;
    QPushButton *bbSave = nullptr;
    QPushButton *bbShortcut = nullptr;
    QPushButton *bbNoComp = nullptr;
    QGroupBox *gbDevice = nullptr;
    QLabel *laPower = nullptr;
    QLineEdit *NoCompList = nullptr;
    QLabel *laNoComp = nullptr;
    TIndentedComboBox *cbTimeSlot = nullptr;
    QDateEdit *FromDate = nullptr;
    QTimeEdit *FromTime = nullptr;
    QDateEdit *ToDate = nullptr;
    QSpinBox *reDays = nullptr;
    QLabel *laFrom = nullptr;
    QLabel *laTo = nullptr;
    TSVGIconImageList *imlContent = nullptr;

    // Lists the connected devices anew (Header: the first log line).
    void LoadDeviceList(const QString &Header);
    // Selects device Index and every storage, as a click does.
    void SelectDevice(int Index);
    // The list dialog of the types not to compress.
    void NoCompClick();
    // Shows the files of the folder with that object index.
    void ShowFiles(int ObjectIndex);
    // The file list's sort state (see controls/ListSort.h) and a click on
    // the header of Column.
    int FileSortTag() const { return FSortTag; }
    void FileHeaderClick(int Column);
    // Draws the pictures anew for the pixel ratio of the window's screen.
    void RescalePictures();

protected:
    void closeEvent(QCloseEvent *Event) override;
    void showEvent(QShowEvent *Event) override;
    void keyPressEvent(QKeyEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void BuildControls();
    void ConnectChanges();
    void ShowLog(bool Replaced);
    // Puts Line in place of the log view's last line.
    void ReplaceShownLine(const QString &Line);
    void ShowPendingLogLine();
    void ShowDeviceInfo();
    void BuildFolderTree();
    void AddChildren(QTreeWidgetItem *Node, int ObjectIndex);
    void SelectTaskFolders();
    void TakeSelection();
    void ShowSettings();
    void TakeSettings();
    void ShowCompression();
    void ShowFilter();
    void ShowTimeSlot();
    void SortFiles();
    void ShowNoCompList();
    QIcon ContentIcon(const QString &IconName) const;
    void SetChanged();
    void SetEditStatus(TEditStatus Status);
    void UpdateCaption();
    // Asks about a changed task: false when the user cancels.
    bool ConfirmChangedTask();
    void StartBackup();
    void OpenClick();
    void SaveClick();
    void SaveAsClick();
    void ShortcutClick();
    void ResetClick();
    void SetRunning(bool Running);
    // Runs Action, showing a failure of the device layer as a message.
    void Guarded(const std::function<void()> &Action);

    QString FSettingsDir;
    QString FTaskDir;
    QString FIniName;
    TDeviceProgramSettings FProgram;
    TEditStatus FEditStatus = TEditStatus::esNew;
    bool FRunning = false;
    bool FFilling = false;

    QLabel *laManu = nullptr;
    QLabel *laDesc = nullptr;
    QLabel *laType = nullptr;
    QLabel *laFirmware = nullptr;
    QLineEdit *edFilterMask = nullptr;
    QLabel *lbRegular = nullptr;
    QButtonGroup *rgOverwrite = nullptr;
    QCheckBox *cbArchive = nullptr;
    QLabel *edLastDir = nullptr;
    QList<QPushButton *> FDeviceCommands; // disabled while a run reads the device
    int FSortTag = fcName;
    qreal FPictureRatio = 0; // the pixel ratio the pictures were drawn for
    // Drawn content pictures by name, for FIconRatio: a folder of many
    // files draws each picture once.
    mutable QHash<QString, QIcon> FContentIcons;
    mutable qreal FIconRatio = 0;
    bool FScreenWatched = false;
    // A counting line is replaced every few objects: the view takes it at
    // most every LogReplaceIntervalMs, the newest once the interval is over.
    QElapsedTimer FLogShown;
    QTimer *FLogTimer = nullptr;
    bool FLogLinePending = false;
};
