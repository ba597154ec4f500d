// A window with a list of text lines: modal with a description, a status
// text and Close, or non-modal in a corner of the screen as a live list that
// lines are appended to while a run goes on. One instance for the program.
#pragma once

#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "core/seams/StatusSink.h"

#include <QLabel>
#include <QListWidget>

class TShowStringListDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TShowStringListDialog(QWidget *Parent = nullptr);

    // Modal at APos (see PlaceForm) with the lines of StrList.
    TModalResult Execute(QPoint APos, const QString &Titel, const QString &Desc, const QString &Status,
                         const QStringList &StrList);
    TModalResult Execute(QPoint APos, const QString &Titel, const QString &Desc, const QStringList &StrList);
    // Non-modal and empty, 5 pixels from the corner APos of the work area
    // (centred for spCenter), without the Close button.
    void ShowList(TStatusListPos APos, const QString &Titel, const QString &Desc);
    void AddListItem(const QString &s);
    void CloseLIst();

    void retranslate() override;

    QWidget *paTop;
    QLabel *laDesc;
    QListWidget *lbStrings;
    QWidget *paBottom;
    QLabel *laStatus;
    TKqButton *CancelBtn;
    TSVGIconImageList *imlGlyphs;
    // The bottom panel's height.
    int bh = 45;
};

// The program's one list dialog, made on first use; nullptr before when
// Create is False.
TShowStringListDialog *StringListDialog(bool Create = true);
