// The dialog "Take security copies into account on ...": how restore,
// verify and cleanup tasks recognise the security copies a backup made
// (folder prefix, file suffix, and whether folders and files of each kind
// are included), filled by hand or imported from the backup task.
#pragma once

#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "core/settings/BuConsts.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

// Two radio buttons "Ignore" and "Include" in a titled box.
class TIncludeGroup : public QGroupBox
{
    Q_OBJECT
public:
    TIncludeGroup(QWidget *Parent, const char *Name);
    void retranslate();
    bool Included() const { return rbInclude->isChecked(); }
    void SetIncluded(bool Value) { (Value ? rbInclude : rbIgnore)->setChecked(true); }

    QRadioButton *rbIgnore;
    QRadioButton *rbInclude;
};

class TRestBakDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TRestBakDialog(QWidget *Parent = nullptr);

    // AAction: the task kind (taVerify hides the selections and keeps
    // those passed in); ATitle the caption; BuTask the backup task the
    // calling task belongs to, where the import starts. On OK both records
    // get prefix, suffix and selection as shown; nothing else is touched.
    bool Execute(TAction AAction, const QString &ATitle, TSecSettings &BakSec, TSecSettings &SyncSec,
                 const QString &BuTask);
    // Prefixes and suffixes from the backup task file TaskFile; the
    // selections stay.
    void ImportFrom(const QString &TaskFile);

    void retranslate() override;

    QLabel *laHint;
    QGroupBox *gbBak;
    TIncludeGroup *rgBakDir;
    TIncludeGroup *rgBakFile;
    QLabel *laBakPrefix;
    QLineEdit *edtBakPrefix;
    QLabel *laBakSuffix;
    QLineEdit *edtBakSuffix;
    TKqButton *btnFileDate;
    TKqButton *btnBuDate;
    TKqButton *btnBuTime;
    TKqButton *btnBuHist;
    QGroupBox *gbSync;
    TIncludeGroup *rgSyncDir;
    TIncludeGroup *rgSyncFile;
    QLabel *laSyncPrefix;
    QLineEdit *edtSyncPrefix;
    QLabel *laSyncSuffix;
    QLineEdit *edtSyncSuffix;
    TKqButton *btnSyncFileDate;
    TKqButton *btnSyncBuDate;
    TKqButton *btnSyncBuTime;
    TKqButton *btnImport;
    TKqButton *OKBtn;
    TKqButton *CancelBtn;
    TSVGIconImageList *imlGlyphs;

private:
    void ImportClick();

    TAction FAction = taRestore;
    QString BuJobName;
};

// Creates the dialog, runs Execute and frees it.
bool EditRestoreSecCopies(TAction AAction, const QString &ATitle, TSecSettings &BakSec, TSecSettings &SyncSec,
                          const QString &BuTask);
