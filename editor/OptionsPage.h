// The page "Other options" of the task window: synchronisation, security
// copies, mail, programs before and after the backup, and the fifteen "Miscellaneous" pages. The controls outside
// "Miscellaneous" change the task at once; a "Miscellaneous" page is written
// into the task only by "Apply changes", and leaving it drops its edits.
// Which controls can be used comes from the rule of TaskOptionStates.
#pragma once

#include "core/settings/MailData.h"
#include "editor/PhDlg.h"
#include "editor/TaskOptionStates.h"

#include <QPoint>

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class TBuTask;
class TKqButton;
class TSVGIconImageList;
struct TExternalProg;

// Indexes of the "Miscellaneous" list.
enum TOptionPage : int {
    opDesc, opSecurity, opLogFile, opLog, opFilenames, opJunction, opBuffer, opTimeout, opPriority, opSpeed,
    opTimestamp, opSkip, opScanDirs, opDisplay, opMedia, OptionPageCount
};

// What the page asks of the task window and of the option dialogs. The
// dialog members default to the program's dialogs.
struct TOptionsPageSeams
{
    std::function<TTaskOptionFacts()> Facts;
    // A setting changed: the task is marked changed and the rule runs again.
    std::function<void()> Changed;
    // The caption shows the synchronisation; the description changed it.
    std::function<void()> CaptionChanged;
    // The junction or volume settings changed what the folder list shows.
    std::function<void()> DirsChanged;
    // Whether the page is the one shown (questions are asked only then).
    std::function<bool()> PageShown;
    std::function<bool(TSecSettings &BakSec)> EditBakSec;
    std::function<bool(TSecSettings &SyncSec)> EditSyncSec;
    std::function<bool(TMailData &Data, TMailMode &Mode)> EditMail;
    std::function<bool(TExternalProg &Pre, TExternalProg &Post, int &Enc)> EditPrograms;
    // The placeholder chooser at Pos.
    std::function<QString(QPoint Pos, TPhType Type)> SelectPlaceholder;
};

class TOptionsPage : public QWidget
{
    Q_OBJECT
public:
    TOptionsPage(TBuTask &ATask, TSVGIconImageList *Glyphs, QWidget *Parent);

    TOptionsPageSeams Seams;

    // The controls from the task (nothing marked changed).
    void ShowTask();
    // The rule's states of the synchronisation and security-copy controls.
    void ShowStates(const TTaskOptionStates &States);
    // Fills "Miscellaneous" page Index from the task; "Apply changes" off.
    void ShowOptionPage(int Index);
    // Writes the page shown into the task.
    void ApplyChanges();
    void SetSyncMode(int Value);
    // Shows a log mode word on the page "Log settings".
    void ShowLogOptions(int Mode);
    void retranslate();

    QGroupBox *gbSync;
    QComboBox *cbSync;
    QRadioButton *rbSyncBefore;
    QRadioButton *rbSyncAfter;
    QCheckBox *cbSyncRecycle;
    QGroupBox *gbSecure;
    QCheckBox *KeepBakCB;
    TKqButton *BakNameBtn;
    QCheckBox *KeepSyncCB;
    TKqButton *SyncNameBtn;
    QGroupBox *gbMail;
    QCheckBox *cbMail;
    TKqButton *MailBtn;
    QGroupBox *gbExtProg;
    QCheckBox *cbPreC;
    QCheckBox *cbPostC;
    TKqButton *ExtBtn;

    QGroupBox *gbOptions;
    QListWidget *lbOptions;
    QStackedWidget *pcOptions;
    TKqButton *btnApply;
    QLabel *lbPageTitle;
    QPlainTextEdit *meDesc;
    QLabel *lbTaskPwd;
    QLineEdit *edTaskPwd;
    QLabel *lbConfPwd;
    QLineEdit *edConfPwd;
    QLabel *lbSecurity;
    QRadioButton *rbDefLog;
    QRadioButton *rbTaskLog;
    QLineEdit *edLogname;
    TKqButton *btLogPh;
    TKqButton *btLogReset;
    QCheckBox *cbDelLog;
    QLabel *laDirLabel;
    QLabel *laLogDir;
    QLabel *lbLogSettings;
    QGroupBox *rgMode;
    QRadioButton *rbLogLevel[4];
    QGroupBox *gbLogOptions;
    QCheckBox *cbWarning;
    QCheckBox *cbPrint;
    QCheckBox *cbErrSummary;
    TKqButton *bbLogReset;
    QGroupBox *gbCase;
    QRadioButton *rbChgNot;
    QRadioButton *rbChgLower;
    QRadioButton *rbChgUpper;
    QGroupBox *gbReplMode;
    QRadioButton *rbNoRepl;
    QRadioButton *rbRepl;
    QLineEdit *edReplChar;
    QCheckBox *cbIgnoreJunctions;
    QCheckBox *cbJunctions;
    QCheckBox *cbFollowJunction;
    QLabel *laBuffer;
    QSpinBox *reBuffer;
    QCheckBox *cbUseCache;
    QCheckBox *cbNoAttributes;
    TKqButton *btnRestBuf;
    QLabel *lbTimeout;
    QSpinBox *reTimeout;
    QLabel *lbTimeoutHint;
    QLabel *lbTimeoutMax;
    QSpinBox *reTimeoutMax;
    QGroupBox *rgPriority;
    QRadioButton *rbPriority[5];
    QCheckBox *cbReduceLoad;
    QLabel *lbSpeed;
    QSpinBox *reSpeed;
    QLabel *lbSpeedHint;
    QCheckBox *cbTimestamp;
    QCheckBox *cbSkipDir;
    QCheckBox *cbScanDirs;
    QCheckBox *cbNoDisplay;
    QCheckBox *cbErrorList;
    QCheckBox *cbNoVolume;

private:
    void Build(TSVGIconImageList *Glyphs);
    void BuildOptionPages(TSVGIconImageList *Glyphs);
    void Connect();
    void InstallDefaultSeams();
    void Changed();
    bool PageShown() const;
    void OptionsChange();
    void cbSyncCloseUp(int Index);
    bool ConfirmEnableSync();
    void cbMailClick();
    void MailBtnClick();
    void ProgramClick(bool Post);
    void ExtBtnClick();
    void ShowProgramBoxes();
    void ShowJunctionStates();
    void ApplyPassword();
    int BufferLimit() const;
    static QString DefaultTaskLogName();
    int LogLevel() const;
    // What a level shows; the boxes it hides are cleared.
    void ShowLogLevel(int Level);
    void DefLogClick();
    void TaskLogClick();
    void ShowLogDir();
    // The page "Log file" into the task; false (with the message) for a
    // log file that cannot be written.
    bool ApplyLogFile();

    TBuTask &Task;
    TTaskOptionStates FStates;
    bool FFilling = false;
};
