// The dialog "Security copies during synchronization": where files and
// folders that synchronisation would delete are kept and how they are
// renamed (the SyncSec record of a task; the naming functions are in
// core/settings/SyncSuffix.h).
#pragma once

#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "core/settings/BuConsts.h"
#include "editor/SecCopyControls.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

class TSyncSuffixDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TSyncSuffixDialog(QWidget *Parent = nullptr);

    // IsFtp: the destination is an FTP server (no separate or root folders,
    // no file times); SepDrives: the task keeps separate folders per drive.
    // True and SyncSec set on OK; a prefix or suffix that would make a copy
    // name a path or a wildcard is refused.
    bool Execute(bool IsFtp, bool SepDrives, TSecSettings &SyncSec);

    void retranslate() override;
    void done(int r) override;

    TLocationControls Location;
    QCheckBox *cbSepDrives;
    QGroupBox *gbFiles;
    QLineEdit *edtSuffix;
    TKqButton *btnFileDate;
    TKqButton *btnBuDate;
    TKqButton *btnBuTime;
    QGroupBox *gbDirs;
    QLabel *laPrefix;
    QLineEdit *edPrefix1;
    QLineEdit *edDirSuffix;
    TKqButton *btnDirDate;
    TKqButton *btnBuDirDate;
    TKqButton *btnBuDirTime;
    TKqButton *OKBtn;
    TKqButton *CancelBtn;
    TSVGIconImageList *imlGlyphs;

private:
    void UpdateView();
    // The file suffix as it is stored: without leading dots.
    QString FileSuffix() const;

    bool FSepDrives = false;
};

// Creates the dialog, runs Execute and frees it.
bool EditSyncSecSettings(bool IsFtp, bool SepDrives, TSecSettings &SyncSec);
