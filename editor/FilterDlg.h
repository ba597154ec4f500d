// The dialog that edits one text filter: off, include or exclude, the list
// of wildcard masks or regular expressions, and whether several expressions
// must all match. The last filter texts are kept as a history in a section
// of a settings file.
#pragma once

#include "controls/ComboBox.h"
#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "core/settings/TextFilter.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>

class TFilterDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TFilterDialog(QWidget *Parent = nullptr);
    // Writes the history back when a file and section were given.
    ~TFilterDialog() override;

    // Remembers both and, when neither is empty, loads the history.
    void LoadFromIni(const QString &IniName, const QString &IniSection);
    // At APos (see PlaceForm); Titel is the caption, Desc the group's.
    // ShowRegular offers regular expressions, ShowListBtn the list editor.
    // On OK AFilter gets the mode and, unless "All" is chosen, the rule
    // kind and text (an empty text matches all); a text the filter refuses
    // keeps the dialog open with a message. True on OK.
    bool Execute(QPoint APos, const QString &Titel, const QString &Desc, bool ShowRegular, bool ShowListBtn,
                 TTextFilter &AFilter);

    void retranslate() override;
    void done(int r) override;

    QGroupBox *gbFilter;
    QRadioButton *IncMaskBtn;
    QRadioButton *ExcMaskBtn;
    QRadioButton *NoMaskBtn;
    QLabel *lbMask;
    TComboBox *cbFilter;
    QGroupBox *rgEval;
    QRadioButton *rbOr;
    QRadioButton *rbAnd;
    TKqButton *btnEditMask;
    QCheckBox *RegExpCB;
    TKqButton *OKBtn;
    TKqButton *CancelBtn;
    TSVGIconImageList *imlGlyphs;

private:
    void ModeClick();
    void RegExpClick();
    void EvalClick();
    void EditMaskClick();
    // "AND operation" for a text with a leading "+".
    void SetEvalFromText(const QString &Text);

    TTextFilter FFilter{false, true};
    QString FIniName;
    QString FSection;
};

// Where the next filter dialogs keep their history.
void SetFilterIniSection(const QString &IniName, const QString &Section);
// Create the dialog with that history, run Execute and free it (which
// writes the history back). EditFilter places it at the default position.
bool EditFilterAt(QPoint APos, const QString &Titel, const QString &Desc, bool ShowRegular, bool ShowListBtn,
                  TTextFilter &AFilter);
bool EditFilter(const QString &Titel, const QString &Desc, bool ShowRegular, bool ShowListBtn,
                TTextFilter &AFilter);
