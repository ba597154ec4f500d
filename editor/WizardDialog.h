// The backup wizard: five steps from nothing to a new backup task. Where to
// (a folder or an FTP server), what (folders, with shortcuts to the user's
// standard folders), how (method, compression, verification, encryption)
// and when (an optional internal schedule). The result is a TBackupTask
// record; the task window builds and saves the task from it.
#pragma once

#include "controls/VxForm.h"
#include "core/settings/BuConsts.h"
#include "core/settings/FtpParams.h"
#include "core/text/DateTime.h"
#include "editor/PhDlg.h"
#include "engine/run/TaskChecks.h"

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QStackedWidget;
class QTimeEdit;
class TCheckComboBox;
class TKqButton;
class TSVGIconImageList;

// What the wizard chose besides the method.
enum TBackupOption : unsigned {
    boGzComp = 1,  // separate files compressed as gz
    boZipComp = 2, // separate files compressed as zip
    boEncrypt = 4,
    boVerify = 8,
};
using TBackupOptions = unsigned;

struct TBackupTask
{
    QString NewTaskName;     // the task file chosen when the wizard finished
    QString TargetDir;       // in: suggestion; out: the folder entered
    bool FtpTarget = false;  // the destination is an FTP server
    TFtpParams FtpSettings;  // in: defaults; out: only with FtpTarget
    QStringList DirList;     // the folders to back up, in order
    int TargetMode = DestModeByDrive;
    QString ZipName;         // empty for separate files and DestModeZipByRootDir
    QByteArray EncPwd;       // 8-bit; empty: asked at run time
    TBackupOptions Options = 0;
    int AutoNr = -1;         // internal schedule slot, -1 for none
    TAutoStart AutoMode = asNone;
    TDateTime AutoTime = 0;  // fraction of a day
    unsigned AutoDays = 0;   // bit 0 Monday to bit 6 Sunday
    bool Resume = false;     // run at the next logon when the start was missed
};

// ---- The decisions of the steps ----

// The folder the destination step shows for a chosen folder: the root of a
// mounted volume (its mount point) gets "/Backup" appended, any other
// folder is taken as chosen.
QString SuggestTargetDir(const QString &Chosen);
// Dest (a volume label resolved when mounted) is the mount point of its
// volume or "/": the root question is asked. Compared case-sensitively.
bool IsDestVolumeRoot(const QString &Dest);
// The local destination equals or lies inside a listed folder. Dest is cut
// before its first part with a placeholder; a label path whose medium is
// not mounted is not compared.
bool DestInsideSource(const QString &Dest, const QStringList &Dirs);
// The method suits the folders: unique last names for the root-separated
// methods, one volume for methods 1, 2, 4 and 7.
TMethodCheck CheckSourceDrives(int Method, const QStringList &Dirs);
// A local destination directly in the root of (or at) a volume holding a
// folder, with a method that writes below the destination without a
// folder per volume; "/" with methods 0 and 6.
bool DestInSourceDriveRoot(int Method, const QString &Dest, const QStringList &Dirs);

// What the schedule step shows for a kind of start.
struct TWizardAutoView
{
    bool Time = false;        // the time picker
    bool NotBefore = false;   // its label is "Start backup not before" (08:00)
    bool Weekdays = false;    // the weekday box
    bool AllDays = false;     // all seven days ticked, else Monday alone
    bool RunIfMissed = false; // shown, and ticked
    bool operator==(const TWizardAutoView &) const = default;
};
TWizardAutoView WizardAutoView(TAutoStart Mode);

// The user folder boxes: "Documents", "Application Data", "Music",
// "Pictures", "Videos", "Desktop", "Downloads".
constexpr int UserFolderCount = 7;
// The folder of box Index from the XDG user folders; "" when the user has
// none or it does not exist.
QString UserFolderPath(int Index);
// The boxes whose folder exists (bit i for box i).
unsigned ExistingUserFolders();
// The file name the save dialog offers for a new task: the name of the
// first folder to back up, else "Backup"; with ".buj".
QString ProposedTaskName(const QStringList &Dirs);

// What the wizard asks of the rest of the program. Empty members take the
// default named with them.
struct TWizardSeams
{
    // The folder dialog: the chosen folder, "" when cancelled. Default:
    // the program's folder dialog.
    std::function<QString(const QString &Title, const QString &Start)> ChooseFolder;
    // The picker of folders to back up (several at once): none when
    // cancelled. Default: a file dialog in folder mode.
    std::function<QStringList(const QString &Title, const QString &Start)> ChooseFolders;
    // The FTP settings of a backup, first page. Default: the dialog.
    std::function<bool(TFtpParams &FtpPar)> EditFtp;
    // The placeholder chooser at Pos. Default: the chooser.
    std::function<QString(QPoint Pos, TPhType Type)> SelectPlaceholder;
    // The new encryption password. Default: the new-password dialog.
    std::function<bool(QPoint Pos, QByteArray &Pwd)> NewPassword;
    // The task file at "Done", Proposed (a file name) offered: "" when
    // cancelled. Default: none, "Done" cannot finish.
    std::function<QString(const QString &Proposed)> SaveName;
    // The first free internal schedule slot, -1 when all are used.
    // Default: none free.
    std::function<int()> FreeAutoTask;
    // The desktop asks before the session ends (logoff starts can run).
    // Default: the session layer.
    std::function<bool()> CanQuerySessionEnd;
};

class TWizardDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TWizardDialog(QWidget *Parent = nullptr);

    TWizardSeams Seams;

    // Runs the wizard on BuTa: mrYes with BuTa filled ("Done"), mrNo
    // ("Configure task") or mrCancel, BuTa then keeping its other fields.
    int Execute(TBackupTask &BuTa);

    // The steps.
    void ShowStep(int Index);
    int Step() const;
    void btnNext2Click();
    void btnNext3Click();
    void btnNext4Click();
    // The destination folder dialog; false when cancelled.
    bool SelectTargetDir();
    void btnTargetPhClick();
    void btnVolumeClick();
    void btnFtpSettingsClick();
    void btFolderClick();
    void btMyFilesClick();
    void btProgDataClick();
    void btRemoveClick();
    // Appends Dir unless it is listed already.
    void AddDirectory(const QString &Dir);
    // Ticks box i for every bit i of Mask.
    void CheckUserFolders(unsigned Mask);
    void SetAutoMode(TAutoStart Mode);
    // The method of the step as DestMode.
    int TargetMode() const;
    void SetTargetMode(int Mode);
    QStringList Directories() const;
    void done(int r) override;
    void retranslate() override;

    QStackedWidget *pcSteps;
    QLabel *laProg;
    // Step 0
    QLabel *laStart;
    TKqButton *btnWizard;
    TKqButton *btnNew;
    // Step 1
    QGroupBox *gbTarget;
    QRadioButton *rbWindows;
    QRadioButton *rbFtp;
    QStackedWidget *pcTarget;
    QLabel *lbTargetDir;
    QLineEdit *edTargetDir;
    TKqButton *btnTargetDir;
    TKqButton *btnVolume;
    TKqButton *btnTargetPh;
    QLabel *lbFtp;
    QLineEdit *edFtp;
    TKqButton *btnFtpSettings;
    QLabel *laDir;
    QLabel *laFtp;
    TKqButton *btnBack2;
    TKqButton *btnNext2;
    // Step 2
    QLabel *lbDirs;
    QListWidget *lbDirectories;
    TKqButton *btFolder;
    TKqButton *btMyFiles;
    QCheckBox *cbFolders[UserFolderCount];
    TKqButton *btProgData;
    TKqButton *btRemove;
    TKqButton *btnBack3;
    TKqButton *btnNext3;
    // Step 3
    QGroupBox *gbMethod;
    QRadioButton *rbSingleFiles;
    QRadioButton *rbZipFiles;
    QStackedWidget *pcMethod;
    QRadioButton *rbDrives;
    QRadioButton *rbOrigin;
    QRadioButton *rbOneDir;
    QRadioButton *rbRoot;
    QGroupBox *gbProcess;
    QRadioButton *rbNoCompress;
    QRadioButton *rbGzCompress;
    QRadioButton *rbZipCompress;
    QRadioButton *rbZip;
    QRadioButton *rbZipDir;
    QRadioButton *rbZipRoot;
    QRadioButton *rbZipOrg;
    QLabel *lbZipName;
    QLineEdit *edZipName;
    TKqButton *btnPhZip;
    QCheckBox *cbVerify;
    QCheckBox *cbEncrypt;
    TKqButton *btnBack4;
    TKqButton *btnNext4;
    // Step 4
    QGroupBox *gbSchedule;
    QRadioButton *rbNot;
    QRadioButton *rbSched;
    QGroupBox *gbAutoStart;
    QComboBox *cbAutoStart;
    QLabel *laAutoTime;
    QTimeEdit *dtpAutoTime;
    QLabel *laWeekdays;
    TCheckComboBox *ccWeekdays;
    QCheckBox *cbRunIfMissed;
    QLabel *laSessionHint;
    TKqButton *btnBack5;
    TKqButton *btnFinish;
    TKqButton *btnCancel[5];
    QLabel *laCaption[5];
    TSVGIconImageList *imlGlyphs;

    // State
    QString LastPath;
    QString FName;
    TFtpParams FtpPar;
    TAutoStart FAutoMode = asNone;
    int AtNr = -1;
    QByteArray Pwd;

private:
    QWidget *BuildStart();
    QWidget *BuildTarget();
    QWidget *BuildDirs();
    QWidget *BuildMethod();
    QWidget *BuildSchedule();
    // The caption, the page and the row of step buttons.
    QWidget *NewStep(int Index, QWidget *Content, std::initializer_list<TKqButton *> Buttons);
    void InstallDefaultSeams();
    void SelectTargetKind(bool Ftp);
    void rbZipClick();
    void rbZipRootClick();
    void btnPhZipClick();
    void rbAutoStartClick();
    void AddFolders(const QStringList &Dirs);
    // The first field of the shown step gets the focus.
    void FocusStep();
};

// Creates the dialog, runs Execute and frees it.
int ExecuteWizard(TBackupTask &BuTa, const TWizardSeams &Seams = {});
