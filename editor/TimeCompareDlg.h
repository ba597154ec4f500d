// The dialog "Settings for file comparison": how a backup decides that a
// file must be copied again, the tolerance of time-stamp comparisons and
// whether a difference of exactly one hour (summer and winter time) counts.
#pragma once

#include "controls/KqButtons.h"
#include "controls/NumberEd.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>

class TTimeCompareDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TTimeCompareDialog(QWidget *Parent = nullptr);

    // Pos: top-left corner, or with BottomPos the bottom edge at Pos.Y; a
    // negative coordinate centres it on the screen. IsBackup offers the
    // compare modes; NoSzComp hides the two size modes, but a stored one
    // stays selected and comes back unless another is picked. ADiff is
    // kept in 1..7200 s. True on OK.
    bool Execute(QPoint Pos, bool BottomPos, bool IsBackup, bool NoSzComp, int &AMode, int &ADiff, bool &ADlSt);
    // Tolerance and summer-time option only; no mode is returned.
    bool Execute(QPoint Pos, int &ADiff, bool &ADlSt);

    void retranslate() override;

    QWidget *pnTop;
    QGroupBox *gbMode;
    QRadioButton *rbNewer;
    QRadioButton *rbExact;
    QRadioButton *rbTimeSize;
    QRadioButton *rbSizeOnly;
    QWidget *pnCenter;
    QGroupBox *gbTime;
    QLabel *lbTimeDiff;
    TRangeEdit *reTimeDiff;
    TNumUpDown *udTimeDiff;
    QCheckBox *cbDstIgnore;
    TKqButton *OKBtn;
    TKqButton *CancelBtn;
    TSVGIconImageList *imlGlyphs;
};

// Create the dialog, run the matching Execute and free it.
bool EditCompareSettings(QPoint Pos, bool BottomPos, bool IsBackup, bool NoSzComp, int &AMode, int &ADiff,
                         bool &ADlSt);
bool EditTimeTolerance(QPoint Pos, int &ADiff, bool &ADlSt);
