// The dialog "Program preferences": nine pages of the program settings,
// chosen from a list on the left. It edits the record it is given and writes
// it back only on OK; making the changes take effect is the main window's
// preferences command. Two preferences reach outside the settings file: the
// settings folder (through SetUserIniPath) and the file-manager action.
#pragma once

#include "controls/KqButtons.h"
#include "controls/NumberEd.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "core/settings/BuConsts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QStackedWidget>

#include <functional>

// What the dialog asks of its surroundings; empty members take the default
// named with them. Tests replace them.
struct TPrefsDialogSeams
{
    // The installed printers and the system's default one. Default: the
    // printing system's.
    std::function<QStringList()> Printers;
    std::function<QString()> DefaultPrinter;
    // The colour dialog, starting from Color (0x00BBGGRR), with the custom
    // colours Custom (the dialog's 16 slots, may change). Default: the
    // platform's colour dialog.
    std::function<bool(int &Color, QList<int> &Custom)> SelectColor;
    // The font dialog for the printer font. Default: the platform's.
    std::function<bool(QFont &Font)> SelectFont;
    // The default-task selection of the task window, starting from Task.
    // Default: none (nothing is chosen).
    std::function<bool(QString &Task)> SelectDefaultTask;
    // The new-password dialog at Pos. Default: the program's dialog.
    std::function<bool(QPoint Pos, const QString &Title, QString &Pwd)> NewPassword;
    // Whether the machine can hybrid-sleep. Default: the power actions.
    std::function<bool()> HybridSleepPossible;
};
TPrefsDialogSeams &PrefsDialogSeams();

// The places of the directory page's rows: the default folders shown, the
// folders the folder selections start in and their home folders.
struct TPrefsFolders
{
    QString DefTaskDir;   // the default task folder
    QString TaskDir;      // the task folder in effect
    QString SettingsDir;  // the settings folder in effect
    QString TempDir;      // the program's temporary folder
    QString Documents;
};

class TPrefsDialog : public TVxForm
{
    Q_OBJECT
public:
    enum TPage { pgView, pgStart, pgShutdown, pgCopy, pgSecCopy, pgLog, pgPrinter, pgDirs, pgOther, PageCount };

    explicit TPrefsDialog(QWidget *Parent = nullptr);

    // Opens on page AIndex with the values of Settings; true after OK with
    // Settings updated. ContextMenu follows the file-manager action also on
    // Cancel.
    bool Execute(int AIndex, TVxSettings &Settings);
    TPrefsFolders Folders;

    void retranslate() override;
    // The page of list index Index (the printer page only with printers).
    void ShowPage(int Index);

    QListWidget *lbSettings;
    QStackedWidget *pcSettings;
    QLabel *paTitle, *laProg;
    TKqButton *OKBtn, *CancelBtn;
    TSVGIconImageList *imlGlyphs;

    // View
    QGroupBox *gbProgress, *gbStatus, *gbComment;
    QRadioButton *rbFileCount, *rbFileSize;
    QCheckBox *cbStatusOnTop, *cbSound, *cbNotifications, *cbShowTips, *cbDarkMode;
    QLabel *laWait, *laWaitUnit, *imgSample;
    TRangeEdit *reWait;
    QGroupBox *rgStyle;
    QButtonGroup *StyleGroup;
    QRadioButton *rbStyle[2];
    QWidget *pbCommentColor;
    TKqButton *bbBgCol, *bbFgCol;

    // Program start
    QCheckBox *cbSplash, *cbNotify, *cbScan, *cbUpdate, *cbProxy, *cbForceUpdate;
    QGroupBox *gbAuto, *gbNormal, *gbUpdates;
    QLabel *laStartup, *laStartupUnit, *laProxy, *laPort, *laUser, *laProxyPwd, *laEventLog;
    TRangeEdit *reStartup, *rePort;
    QLineEdit *edProxy, *edUser, *edProxyPwd;
    TKqButton *bbPassword;

    // Shutdown
    QGroupBox *gbDownMode, *gbSecurity, *gbDownDelay;
    QRadioButton *rbPowerOff, *rbRestart, *rbHybrid;
    QCheckBox *cbLock;
    TRangeEdit *reDownDelay;
    QLabel *laDownDelayUnit;

    // Copy
    QLabel *laNoComp, *laBufSize, *laBufUnit, *laFtpBufSize, *laFtpBufUnit;
    QListWidget *lbNoCompList;
    TKqButton *bbInsert, *bbDelete, *bbEdit, *bbDefault;
    TRangeEdit *reBufSize, *reFtpBufSize;
    QGroupBox *gbBuffers, *gbCompMode;
    QRadioButton *rbNoComp, *rbZipComp, *rbGzComp;

    // Security copies
    QGroupBox *gbBak, *gbSync;
    QLabel *laBakPrefix, *laBakSuffix, *laSyncPrefix, *laSyncSuffix;
    QLineEdit *edBakPrefix, *edBakSuffix, *edSyncPrefix, *edSyncSuffix;

    // Log
    QGroupBox *gbLogMode, *gbEnableLog, *gbLogSize, *gbUnits, *gbLogDel;
    QComboBox *cbLogMode, *cbTimeUnit;
    QCheckBox *cbWarning, *cbPrint, *cbVerify, *cbRestore, *cbCleanup, *cbDelLog;
    QWidget *paLogFile;
    QRadioButton *rbDefLog, *rbTaskLog, *rbBinary, *rbDecimal, *rbLogDelUser, *rbLogDelAuto;
    TRangeEdit *reSize, *reCount;
    QLabel *laSizeUnit, *laMailPrefix;
    QLineEdit *edMailPrefix;

    // Printer
    QLabel *laNoPrinter;
    QLabel *laPrinter, *laLeft, *laTop, *laRight, *laBottom, *laFont;
    QComboBox *cxPrinter;
    QGroupBox *gbOrientation, *gbMargins, *gbFont;
    QRadioButton *rbPortrait, *rbLandscape;
    TFloatEdit *edLeft, *edTop, *edRight, *edBottom;
    QLineEdit *edFont;
    TKqButton *bbFont;

    // Directories: one row per folder.
    struct TDirRow
    {
        QGroupBox *Box;
        QRadioButton *Def, *Sel;
        QLineEdit *Edit;
        TKqButton *Browse;
        QLabel *Hint;
        QString Remembered; // the folder of the row while it shows its default
        QString Default;    // what "Default" shows
        QString Start, Home;
        const char *Title;
        bool Handling = false; // the browse button selects "Selected"
    };
    enum TDirRowIndex { drTask, drLog, drIni, drTemp, DirRowCount };
    TDirRow Dirs[DirRowCount];

    // Other
    QGroupBox *gbMinPwd, *gbUi, *gbOtherLogs, *gbDefaultTask, *gbMaxWait, *gbDriveId;
    TRangeEdit *reMinPwd, *reMaxWait;
    QLabel *laMinPwdUnit, *laMaxWaitUnit, *laDriveIdNote;
    QCheckBox *cbWizard, *cbSmtpLog, *cbVssLog, *cbContextMenu;
    QLineEdit *edDefaultTask, *edDriveId;
    TKqButton *bbDefaultTask;

    // What is being edited.
    QFont FFont;         // the printer font
    int FComBgCol = 0, FComFgCol = 0;
    QStringList FCustomCols; // "ColorA=BBGGRR" ...
    QString ProxyPwd;
    QString FOldIniDir;  // the settings folder the user had chosen
    int OldPageIndex = -1;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    QWidget *BuildViewPage();
    QWidget *BuildStartPage();
    QWidget *BuildShutdownPage();
    QWidget *BuildCopyPage();
    QWidget *BuildSecCopyPage();
    QWidget *BuildLogPage();
    QWidget *BuildPrinterPage();
    QWidget *BuildDirsPage();
    QWidget *BuildOtherPage();
    void BuildDirRow(TDirRowIndex Index, QWidget *Parent, const char *Name);

    void LoadValues(const TVxSettings &S);
    void StoreValues(TVxSettings &S);
    void ShowFont();
    void ShowLogLevel(int Level, bool Opening);
    void ShowDirRow(TDirRowIndex Index, const QString &Folder, bool MayChange);

    void cbLogModeChange();
    void cbTimeUnitChange();
    void rbDecimalClick();
    void rgStyleClick();
    void cbLockClick();
    void SelectCommentColor(bool Background);
    void bbFontClick();
    void bbPasswordClick();
    void bbInsertClick();
    void bbEditClick();
    void bbDeleteClick();
    void bbDefaultClick();
    void bbDefaultTaskClick();
    void cbContextMenuClick();
    void DefDirClick(TDirRowIndex Index);
    void SelDirClick(TDirRowIndex Index);
    void BrowseDirClick(TDirRowIndex Index);

    bool FLoading = false;
    bool FHybridPossible = false;
    bool FHasPrinters = false;
    bool FPrintEnabled = false; // cbPrint enabled when the dialog opened
};

// Runs the dialog on page AIndex over Settings (see TPrefsDialog::Execute)
// with the folders of the running program.
bool EditPreferences(int AIndex, TVxSettings &Settings);
