// The window "Mail delivery status": the outcome of a test mail with access
// to the SMTP protocol log (show it, delete it).
#pragma once

#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "core/seams/MsgDialogs.h"

#include <QGroupBox>
#include <QLabel>

class TMailTestDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TMailTestDialog(QWidget *Parent = nullptr);

    // Shows ACaption with the icon of DlgType (none for mdtCustom), sized
    // to the text, and offers the log ALogFile. Always true.
    bool Execute(const QString &ACaption, const QString &ALogFile, TMsgDialogType DlgType);

    void retranslate() override;

    TSVGIconImage *imgIcon;
    QLabel *stInfo;
    QGroupBox *gbLog;
    TKqButton *btbShowLog;
    TKqButton *btbDelLog;
    TKqButton *OKBtn;
    TSVGIconImageList *imlGlyphs;
    TSVGIconImageList *imlIcons;

private:
    void ShowLogClick();
    void DeleteLogClick();

    QString FLogFile;
};

// The one test result window (made on first use, kept until the program
// ends) runs Execute.
void ShowMailTestResult(const QString &ACaption, const QString &ALogFile, TMsgDialogType DlgType);
