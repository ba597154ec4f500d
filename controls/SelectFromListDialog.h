// Picks one or more entries from a list that may be edited (add, change,
// remove, remove all, reset to the defaults) and reordered.
#pragma once

#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "core/text/EnumSet.h"
#include "core/seams/MsgDialogs.h"
#include "core/text/StringUtils.h"

#include <QGroupBox>
#include <QLabel>
#include <QListWidget>

#include <functional>

enum TSelectOption { soPrompt, soEdit, soOrder, soMulti, soDelAll, soNoConfirm };
using TSelectOptions = TEnumSet<TSelectOption>;

// Accepts or refuses an added or changed entry.
using TCheckEntry = std::function<bool(const QString &AText)>;

// The entries of a multi-selection joined into the result: "a|c".
QString JoinSelection(const QStringList &Selected);

// The items of a delimited text: separated by ADel, an item in AQuote
// quotes may hold it (doubled quotes inside); empty items are dropped.
QStringList SplitDelimited(const QString &Text, QChar ADel, QChar AQuote);
// The delimited text of Items; items holding ADel, AQuote or a blank are
// quoted.
QString JoinDelimited(const QStringList &Items, QChar ADel, QChar AQuote);

class TSelectFromListDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TSelectFromListDialog(QWidget *Parent = nullptr);

    // At APos (see PlaceForm). mrOk, mrYes ("Prompt") or mrCancel; on
    // Cancel nothing changes. Otherwise the entries change case by Convert,
    // SList receives the list with soEdit, and AText the current entry (all
    // selected ones joined by "|" with soMulti; "" when none is current).
    TModalResult Execute(QPoint APos, const QString &Titel, const QString &Desc, const QString &Hint,
                         TSelectOptions Options, int ACols, TTextChange Convert, const QString &Default,
                         QStringList &SList, QString &AText, bool ShowCancel, TCheckEntry CheckEntry);

    // Execute; True unless cancelled.
    bool Select(QPoint APos, const QString &Titel, const QString &Desc, const QString &Hint, TSelectOptions Options,
                int ACols, TTextChange Convert, const QString &Default, QStringList &SList, QString &AText,
                bool ShowCancel, TCheckEntry CheckEntry);
    // A sorted list from the delimited ListText, with Cancel and without
    // editing; ListText receives the list's delimited text again.
    bool Select(QPoint APos, const QString &Titel, const QString &Desc, const QString &Hint, int ACols,
                TTextChange Convert, const QString &Default, QString &ListText, QChar ADel, QChar AQuote);
    // With Cancel, "Prompt" when Prompt, no default and one column.
    TModalResult Select(QPoint APos, const QString &Titel, const QString &Desc, const QString &Hint, bool Prompt,
                        QStringList &SList, QString &AText);
    // The list with OK only.
    void Show(QPoint APos, const QString &Titel, const QString &Desc, const QString &Hint, int ACols,
              QStringList &SList);

    void retranslate() override;

    QLabel *lbDesc;
    QListWidget *lbxStringList;
    QGroupBox *gbxEdit;
    TKqButton *btnInsert;
    TKqButton *btnDelete;
    TKqButton *btnEdit;
    TKqButton *btnDefault;
    TKqButton *btnDelAll;
    QGroupBox *gbxMove;
    TKqButton *UpBtn;
    TKqButton *DownBtn;
    QLabel *lbHint;
    TKqButton *btnPrompt;
    TKqButton *OKBtn;
    TKqButton *CancelBtn;
    TSVGIconImageList *imlGlyphs;

private:
    QStringList Lines() const;
    void SetLines(const QStringList &Lines, int Current);
    void InsertClick();
    void EditClick(bool Check, QPoint At);
    void DeleteClick();
    void DelAllClick();
    void DefaultClick();
    void MoveClick(bool Up);
    bool Confirm(const QString &Question, const QWidget *Button);
    bool Accepted(const QString &Text);

    bool FEdit = false;
    bool FNoConfirm = false;
    int dist = 5;
    QString FText;
    QString DefDelimitedText;
    TCheckEntry FCheckEntry;
};

// With Cancel and without entry check; True for OK and "Prompt".
bool SelectFromList(QPoint APos, const QString &Titel, const QString &Desc, const QString &Hint,
                    TSelectOptions Options, int ACols, TTextChange Convert, const QString &Default,
                    QStringList &SList, QString &AText);
