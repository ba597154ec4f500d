// The dialog "Security copies during backups": where older versions of
// replaced files go, the suffix that marks them, how many numbered history
// copies are kept and how old they may get (the BakSec record of a task;
// the naming rules are in core/settings/SecSuffix.h).
#pragma once

#include "controls/KqButtons.h"
#include "controls/NumberEd.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "core/settings/BuConsts.h"
#include "editor/SecCopyControls.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

// The destination of the task: any, an FTP server, one zip archive.
enum TBakOptions { boDefault, boFTP, boZip };

class TSuffixDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TSuffixDialog(QWidget *Parent = nullptr);

    // SepDrives: the task keeps separate folders per drive. Modes the
    // destination cannot have are corrected in BakSec before showing (FTP:
    // at most a subfolder; without SepDrives no folder per drive). True and
    // BakSec set on OK; a suffix no file name can carry is refused.
    bool Execute(TBakOptions Options, bool SepDrives, TSecSettings &BakSec);

    void retranslate() override;
    void done(int r) override;

    TLocationControls Location;
    QCheckBox *cbUseBuDate;
    QCheckBox *cbSepDrives;
    QGroupBox *gbFiles;
    QLabel *laSuffix;
    QLineEdit *edtSuffix;
    TKqButton *btnFileDate;
    TKqButton *btnBuDate;
    TKqButton *btnBuTime;
    QGroupBox *gbAge;
    TRangeEdit *edAge;
    TNumUpDown *udAge;
    QLabel *laWeeks;
    QLabel *laAgeNote;
    QGroupBox *gbHistory;
    QLabel *laMaxCounter;
    TRangeEdit *edMaxCounter;
    TNumUpDown *udMaxCounter;
    QLabel *laMinCounter;
    TRangeEdit *edMinCounter;
    TNumUpDown *udMinCounter;
    QLabel *laHistNote;
    TKqButton *OKBtn;
    TKqButton *CancelBtn;
    TSVGIconImageList *imlGlyphs;

private:
    void LocationClick();
    void UseBuDateClick();
    void SuffixChange();
    void CounterChange();
    void UpdateCounterControls();
    int MaxCount();
    int Age();

    bool FSepDrives = false;
    bool FLoading = false; // the stored values are being shown
};

// Creates the dialog, runs Execute and frees it.
bool EditBakSecSettings(TBakOptions Options, bool SepDrives, TSecSettings &BakSec);
