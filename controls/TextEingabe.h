// A dialog with one or two one-line text fields and an optional switch; the
// one-line text input of core/seams/MsgDialogs.h is shown in it.
#pragma once

#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "core/seams/MsgDialogs.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>

// The switch of the dialog: hidden, shown and not ticked, shown and ticked.
enum TSwitchMode { tsNotVis, tsOff, tsOn };

class TTextEingabe : public TVxForm
{
    Q_OBJECT
public:
    explicit TTextEingabe(QWidget *Parent = nullptr);

    // At APos (see PlaceForm). An empty Desc2 hides the second field. On
    // OK: AText, BText (with Desc2) and TSw (when shown) are set.
    bool Execute(QPoint APos, const QString &Titel, const QString &Desc1, const QString &Desc2,
                 const QString &SwDesc, QString &AText, QString &BText, TSwitchMode &TSw);

    void retranslate() override;

    QFrame *Rahmen;
    QLabel *Descriptor1;
    QLineEdit *TextFeld1;
    QLabel *Descriptor2;
    QLineEdit *Textfeld2;
    QCheckBox *Switch;
    TKqButton *OKBtn;
    TKqButton *CancelBtn;
    TSVGIconImageList *imlGlyphs;
};

// One field, no switch; True on OK with the entry in AText.
bool InputTextLineDialog(QPoint APos, const QString &Titel, const QString &Desc1, QString &AText);
