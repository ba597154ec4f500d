// The dialog "Settings for ... log": the detail level and options of a
// task's log (the log mode word, core/settings/LogMode.h) and, where the
// caller has one, the task's own log file. One dialog serves every task
// kind.
#pragma once

#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

// Which task's log is edited: caption, name prefix and placeholders.
enum TLogKind { lkBackup, lkFtpBackup, lkVerify, lkRestore, lkCleanup };

class TLogDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TLogDialog(QWidget *Parent = nullptr);

    // At APos (see PlaceForm). FileSelect shows the log file group. On OK
    // LogMode gets the bits the dialog edits (LogDialogBits, the rest
    // cleared) and, with FileSelect, LogName the name to store ("" for the
    // default log, else with the extension "log", relative when it lies in
    // the log folder); without FileSelect LogName is never touched and the
    // delete bit stays as given. True on OK.
    bool Execute(QPoint APos, TLogKind LogKind, bool FileSelect, int &LogMode, QString &LogName);

    void retranslate() override;

    QGroupBox *rgMode;
    QButtonGroup *Levels;
    QGroupBox *gbOptions;
    QCheckBox *cbWarning;
    QCheckBox *cbPrint;
    QCheckBox *cbErrSummary;
    QGroupBox *gbLogFile;
    QRadioButton *rbDefLog;
    QRadioButton *rbTaskLog;
    QLineEdit *edLogname;
    TKqButton *btLogPh;
    TKqButton *btLogReset;
    QCheckBox *cbDelLog;
    QLabel *laDirLabel;
    QLabel *laLogDir;
    TKqButton *bbPrefs;
    TKqButton *OKBtn;
    TKqButton *CancelBtn;
    TSVGIconImageList *imlGlyphs;

private:
    void ShowValues(int LogMode, const QString &LogName);
    // What a level shows; the boxes it hides are cleared.
    void ShowLevel(int Level);
    void ShowLogDir(const QString &LogName);
    void ModeClick();
    void WarningClick();
    void DefLogClick();
    void TaskLogClick();
    void LogResetClick();
    void LogPhClick();
    void PrefsClick();
    int Level() const;

    TLogKind lk = lkBackup;
    QString LogPref;
};

// The log name to store for a name typed: with the extension "log" and
// relative to LogDir when it lies there.
QString StoredLogName(const QString &Typed, const QString &LogDir);
// The level and option bits of a log mode word from the controls.
int LogModeOfControls(int Level, bool Warning, bool Print, bool ErrSummary);
// Why the log file FileName cannot take a log ("" when it can): a folder in
// its place, or a file or folder the user may not write.
QString LogFileProblem(const QString &FileName);

// Create the dialog, run Execute with and without the log file group, free it.
bool EditLogSettings(QPoint APos, TLogKind LogKind, int &LogMode, QString &LogName);
bool EditLogMode(QPoint APos, TLogKind LogKind, int &LogMode);
