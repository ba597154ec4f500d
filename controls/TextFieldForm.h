// Base of the small text dialogs: a description above one field, OK and
// Cancel below it on the right, and a design caption that a call's title
// replaces.
#pragma once

#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"

#include <QLabel>

class TTextFieldForm : public TVxForm
{
    Q_OBJECT
public:
    void retranslate() override;

    QLabel *Descriptor;
    TKqButton *OKBtn;
    TKqButton *CancelBtn;
    TSVGIconImageList *imlGlyphs;

protected:
    // DesignCaption (a text of the dialogs' catalogue) stays until
    // SetTitle is given one.
    TTextFieldForm(QWidget *Parent, const char *Name, const char *DesignCaption);
    // Field goes below the description: FieldHeight high, or down to the
    // buttons when 0.
    void SetField(QWidget *Field, int FieldHeight);
    // Widens the form to Text in the field's font (at least MinWidth),
    // places it at APos (see PlaceForm), focuses the field and runs it;
    // True on OK.
    bool RunFitted(QPoint APos, const QString &Text, int MinWidth);
    // Replaces the caption unless Titel is empty.
    void SetTitle(const QString &Titel);
    void resizeEvent(QResizeEvent *e) override;

    // Left, right and bottom margin.
    static constexpr int Margin = 8;
    static constexpr int ButtonWidth = 100;
    static constexpr int ButtonHeight = 32;

private:
    QWidget *FField = nullptr;
    int FFieldHeight = 0;
    const char *FDesignCaption;
    bool FTitled = false;
};
