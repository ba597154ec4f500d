// The dialog "Select directory to be backed up": a one-line folder edit that
// takes placeholders, with a placeholder button and a folder browser.
#pragma once

#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"

#include <QLabel>
#include <QLineEdit>

class TPhDirDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TPhDirDialog(QWidget *Parent = nullptr);

    // At APos (a negative coordinate centres it on the screen); ACaption is
    // an explanation above the edit, left out when empty. True on OK with
    // Dir set to the edit's text.
    bool Execute(QPoint APos, const QString &ACaption, QString &Dir);

    void retranslate() override;

    QLabel *laHint;
    QLineEdit *edFolder;
    TKqButton *bbPlaceholder;
    TKqButton *bbDirMode;
    TKqButton *OKBtn;
    TKqButton *CancelBtn;
    TSVGIconImageList *imlGlyphs;

private:
    void DirModeClick();
    void PlaceholderClick();
    void KeepSelection();

    // The edit's selection while it had the focus: leaving the edit for the
    // button clears it.
    int FSelStart = 0;
    int FSelLength = 0;
};

// Creates the dialog, runs Execute and frees it.
bool EditPlaceholderDir(QPoint APos, const QString &ACaption, QString &Dir);
