// The dialog "Subsequent action": the errors of a run after which the chosen
// end action (standby, shutdown, ...) is not performed, as the mask that
// "-erractions:" carries.
#pragma once

#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"

#include <QCheckBox>
#include <QGroupBox>

// The bits of the mask and the exit codes they stand for.
enum TErrorActionBit : int {
    eaTaskNotFound = 1,   // exit code 1
    eaDestination = 2,    // exit code 2
    eaSourceMissing = 4,  // exit code 3
    eaInvalidTask = 8,    // exit code 6
    eaOtherErrors = 16,   // exit code 4
};

class TErrorActionDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TErrorActionDialog(QWidget *Parent = nullptr);

    // Placed at APos (inside the work area), the group captioned
    // "No <SubAction> on these errors"; on OK CheckMask becomes the bits of
    // the checked boxes (other bits dropped) and the result is True.
    bool Execute(QPoint APos, const QString &SubAction, int &CheckMask);

    void retranslate() override;

    QGroupBox *gbSettings;
    QCheckBox *cbErr1;
    QCheckBox *cbErr2;
    QCheckBox *cbErr4;
    QCheckBox *cbErr8;
    QCheckBox *cbErr16;
    TKqButton *OKBtn;
    TKqButton *CancelBtn;
    TSVGIconImageList *imlGlyphs;

private:
    QString FSubAction;
};

// Creates the dialog, runs Execute and frees it.
bool EditErrorActions(QPoint APos, const QString &SubAction, int &CheckMask);
