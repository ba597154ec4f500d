// A stay-on-top question with an icon, a text, any number of buttons in
// rows of three, a last cancel button and an optional check box. The
// selection question of core/seams/MsgDialogs.h is shown in it.
#pragma once

#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "core/seams/MsgDialogs.h"

#include <QCheckBox>
#include <QLabel>
#include <QList>

// Row and column (0 to 2) of button Index of Count buttons: rows of three,
// the last row right-aligned.
struct TButtonCell
{
    int Row = 0;
    int Col = 0;
};
TButtonCell SelectButtonCell(int Index, int Count);

class TSelectDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TSelectDialog(QWidget *Parent = nullptr);

    // See TMessageHandler::ShowSelectDialog. The index of the pressed button
    // (+ SelectOptionTicked when the option is ticked), SelectCancelled for
    // the cancel button or a closed window.
    int Execute(QPoint APos, const QString &ATitle, const QString &ACaption, TMsgDlgType DlgType,
                TFontStyles ACaptionFormat, const QStringList &AButtons, const QString &AOption,
                int ButtonWidth, int PreSelection, const QString &DefaultButton);

    TSVGIconImage *imgIcon;
    TSVGIconImageList *imlIcons;
    QLabel *stCaption;
    QCheckBox *cbOption;
    // The buttons of the current call; the cancel button is the last.
    QList<TKqButton *> Buttons;
    int Selection = SelectCancelled;
    bool ActiveScreenReader = false;
};

// SelectDialog at APos (see PlaceForm).
int ShowSelectDialogAt(QWidget *Parent, QPoint APos, const QString &ATitle, const QString &ACaption,
                       TMsgDlgType DlgType, TFontStyles ACaptionFormat, const QStringList &AButtons,
                       const QString &AOption, int ButtonWidth, int PreSelection, const QString &DefaultButton);
