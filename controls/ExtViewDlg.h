// The choice of the program that shows a backed-up file and of the program
// (with its options) that compares it with the current file.
#pragma once

#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"

#include <QLabel>
#include <QLineEdit>

class TExternalViewerDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TExternalViewerDialog(QWidget *Parent = nullptr);

    // Fills the fields; on OK writes them back and returns true.
    bool Execute(QString &ViewProg, QString &CompProg, QString &CompOpt);
    void retranslate() override;

    // A comparison program was chosen: its options follow (WinMerge's, or none).
    void SetCompareProgram(const QString &Program);

    QLabel *laViewer;
    QLineEdit *edViewer;
    TKqButton *btnViewer;
    QLabel *laCompare;
    QLineEdit *edCompare;
    TKqButton *btnCompare;
    QLabel *laOptions;
    QLineEdit *edOptions;
    TKqButton *OKBtn;
    TKqButton *CancelBtn;
    TSVGIconImageList *imlGlyphs;

private:
    // A program chosen in a file dialog that lists executable files, in
    // the folder of Current or the program folder; "" when cancelled.
    QString Browse(const QString &Title, const QString &Current);
};

// Creates the dialog, runs Execute and frees it.
bool SelectExternalPrograms(QString &ViewProg, QString &CompProg, QString &CompOpt);
