// The dialog "Insert placeholder": one placeholder picked from the list that
// suits the field being edited; the caller inserts it at the caret.
#pragma once

#include "controls/KqButtons.h"
#include "controls/NumberEd.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QStackedWidget>

// Which list is offered.
enum TPhType { ptTime, ptPath, ptMail, ptPreEx, ptPostEx, ptBuLog, ptOtherLog, ptPortable };

class TPlaceHolderDialog : public TVxForm
{
    Q_OBJECT
public:
    // The pages, in the order of pcPlaceholder.
    enum TPage { pgDateTime, pgTime, pgPath, pgSystem, pgMail, pgPreExec, pgPostExec, pgBuLog, pgOtherLog,
                 pgPortable, PageCount };

    explicit TPlaceHolderDialog(QWidget *Parent = nullptr);

    // At APos (a negative coordinate centres it on the screen) on the page
    // of pt; AAction completes the caption of the mail page. The
    // placeholder chosen on the page visible at OK, "" on Cancel.
    QString Execute(QPoint APos, TPhType pt, const QString &AAction);

    void retranslate() override;

    QStackedWidget *pcPlaceholder;
    QGroupBox *Groups[PageCount];
    QButtonGroup *Items[PageCount];
    QWidget *pnCycle;
    TRangeEdit *reCycle;
    TNumUpDown *udCycle;
    TKqButton *OKBtn;
    TKqButton *CancelBtn;
    TSVGIconImageList *imlGlyphs;

    // Shows Page with Item selected (-1: the selection stays) and fits the
    // window to it.
    void ShowPage(TPage Page, int Item);
    // The placeholder of the visible page's selected item ("" for none).
    QString SelectedPlaceholder() const;

private:
    void ItemClicked(TPage Page, int Item);
    void PlaceCycle();

    QString FAction;
};

// Creates the dialog, runs Execute and frees it.
QString SelectPlaceholder(QPoint APos, TPhType pt, const QString &AAction);
