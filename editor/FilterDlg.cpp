/*
 * Runs the modal editor for one text filter and keeps the filter texts as a history. Execute
 * copies the caller's filter into FFilter and fills the controls, the click handlers keep mode,
 * regular mark, AND/OR choice and text in step, and done turns the controls back into a filter.
 * The caller's filter changes only after OK. The free functions build a dialog per call and give
 * it the history place held in two file-wide strings. LoadFromIni comes before Execute and decides
 * whether a history is loaded and later written back.
 */
#include "editor/FilterDlg.h"

#include "controls/ComboHistory.h"
#include "controls/ImageLoader.h"
#include "controls/SelectFromListDialog.h"
#include "controls/WinUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/text/ExtSysUtils.h"

#include <QAccessible>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// Positions in the name list given to imlGlyphs; a new icon must go to the same place in both.
enum { glOk, glCancel, glEdit };

constexpr int HistoryCount = 15;
// A leading mark switches the whole text from OR to AND: "*.txt|a*" asks for either mask,
// "+*.txt|a*" for both.
const QChar AndMark = QLatin1Char('+');
const QChar Separator = QLatin1Char('|');
const QString MatchAllMask = QStringLiteral("*");
const QString MatchAllRegEx = QStringLiteral(".");

QString FilterIniName;
QString FilterIniSection;

} // namespace

TFilterDialog::TFilterDialog(QWidget *Parent) : TVxForm(Parent)
{
    InitDialog("FilterDialog", QStringLiteral("vx-filter.html"));
    imlGlyphs = new TSVGIconImageList({QStringLiteral("ok"), QStringLiteral("cancel"), QStringLiteral("edit")}, 24,
                                      this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});

    auto *layout = new QVBoxLayout(this);
    gbFilter = new QGroupBox(this);
    gbFilter->setObjectName(QStringLiteral("gbFilter"));
    auto *grid = new QGridLayout(gbFilter);
    IncMaskBtn = new QRadioButton(gbFilter);
    IncMaskBtn->setObjectName(QStringLiteral("IncMaskBtn"));
    ExcMaskBtn = new QRadioButton(gbFilter);
    ExcMaskBtn->setObjectName(QStringLiteral("ExcMaskBtn"));
    NoMaskBtn = new QRadioButton(gbFilter);
    NoMaskBtn->setObjectName(QStringLiteral("NoMaskBtn"));
    NoMaskBtn->setChecked(true);
    auto *modes = new QHBoxLayout;
    // These three have gbFilter as parent, while rbOr and rbAnd sit in rgEval. Qt makes radio
    // buttons exclusive per parent, so putting all five into one parent would merge the two
    // choices.
    for (QRadioButton *rb : {IncMaskBtn, ExcMaskBtn, NoMaskBtn}) {
        modes->addWidget(rb);
        connect(rb, &QRadioButton::clicked, this, [this] { ModeClick(); });
    }
    modes->addStretch(1);
    grid->addLayout(modes, 0, 0, 1, 2);
    lbMask = new QLabel(gbFilter);
    cbFilter = new TComboBox(gbFilter);
    cbFilter->setObjectName(QStringLiteral("cbFilter"));
    cbFilter->SetDropDownCount(HistoryCount);
    cbFilter->SetStyle(csSimple);
    cbFilter->setMinimumWidth(360);
    lbMask->setBuddy(cbFilter);
    grid->addWidget(lbMask, 1, 0, 1, 2);
    grid->addWidget(cbFilter, 2, 0, 1, 2);
    rgEval = new QGroupBox(gbFilter);
    rgEval->setObjectName(QStringLiteral("rgEval"));
    auto *eval = new QHBoxLayout(rgEval);
    rbOr = new QRadioButton(rgEval);
    rbAnd = new QRadioButton(rgEval);
    rbOr->setChecked(true);
    eval->addWidget(rbOr);
    eval->addWidget(rbAnd);
    for (QRadioButton *rb : {rbOr, rbAnd})
        connect(rb, &QRadioButton::clicked, this, [this] { EvalClick(); });
    grid->addWidget(rgEval, 3, 0);
    btnEditMask = NewDialogButton(gbFilter, "btnEditMask", imlGlyphs, glEdit, mrNone);
    btnEditMask->setMinimumHeight(32);
    connect(btnEditMask, &QAbstractButton::clicked, this, [this] { EditMaskClick(); });
    grid->addWidget(btnEditMask, 3, 1, Qt::AlignRight | Qt::AlignBottom);
    layout->addWidget(gbFilter);

    auto *bottom = new QHBoxLayout;
    RegExpCB = new QCheckBox(this);
    RegExpCB->setObjectName(QStringLiteral("RegExpCB"));
    connect(RegExpCB, &QCheckBox::clicked, this, [this] { RegExpClick(); });
    bottom->addWidget(RegExpCB);
    bottom->addStretch(1);
    AddOkCancelButtons(bottom, this, imlGlyphs, glOk, glCancel, OKBtn, CancelBtn);
    layout->addLayout(bottom);

    cbFilter->SetEnterClicks(OKBtn);
    connect(cbFilter, &QComboBox::activated, this, [this](int Index) { SetEvalFromText(cbFilter->itemText(Index)); });
    SetReadOnlyTabStops(this, QAccessible::isActive());
    retranslate();
}

TFilterDialog::~TFilterDialog()
{
    // Runs before Qt deletes the child widgets, so cbFilter can still be read. Cancel saves too:
    // the list then holds what was loaded plus the text Execute put in.
    if (!FIniName.isEmpty() && !FSection.isEmpty())
        SaveComboHistory(FIniName, FSection, true, cbFilter, HistoryCount, false);
}

void TFilterDialog::retranslate()
{
    setWindowTitle(TrDlg("Text filter dialog"));
    IncMaskBtn->setText(TrDlg("All matching"));
    ExcMaskBtn->setText(TrDlg("All not matching"));
    NoMaskBtn->setText(TrDlg("All"));
    lbMask->setText(TrDlg("Filter expressions:"));
    cbFilter->setToolTip(TrDlg("Filter expressions:"));
    rgEval->setTitle(TrDlg("Evaluate multiple expressions by"));
    rbOr->setText(TrDlg("OR operation"));
    rbAnd->setText(TrDlg("AND operation"));
    btnEditMask->setText(TrDlg("Edit expressions"));
    RegExpCB->setText(TrDlg("Use regular expressions"));
    OKBtn->setText(TrDlg("OK"));
    CancelBtn->setText(TrDlg("Cancel"));
}

void TFilterDialog::LoadFromIni(const QString &IniName, const QString &IniSection)
{
    FIniName = IniName;
    FSection = IniSection;
    if (!IniName.isEmpty() && !IniSection.isEmpty())
        LoadComboHistory(IniName, IniSection, cbFilter, HistoryCount, false);
}

void TFilterDialog::SetEvalFromText(const QString &Text)
{
    (Text.startsWith(AndMark) ? rbAnd : rbOr)->setChecked(true);
}

// Execute calls this as well, since setChecked does not send clicked. With "All" the regular mark
// is dropped and the text becomes "*"; the old rule is not lost, as it still sits in FFilter and
// done leaves it alone in this mode.
void TFilterDialog::ModeClick()
{
    const bool all = NoMaskBtn->isChecked();
    RegExpCB->setEnabled(!all);
    if (all)
        RegExpCB->setChecked(false);
    btnEditMask->setEnabled(!RegExpCB->isChecked());
    rgEval->setVisible(btnEditMask->isEnabled());
    cbFilter->setEnabled(!all);
    if (all)
        cbFilter->setEditText(MatchAllMask);
    lbMask->setEnabled(!all);
    // Before the dialog is shown isVisible is false, and Execute sets the focus itself.
    if (isVisible() && !all)
        cbFilter->setFocus();
}

void TFilterDialog::RegExpClick()
{
    const bool regular = RegExpCB->isChecked();
    btnEditMask->setEnabled(!regular);
    rgEval->setVisible(!regular);
    const QString text = cbFilter->currentText();
    // Only a text that is exactly the match-all of the other kind is swapped: "*" alone is no
    // valid regular expression, and "." as a mask would mean a literal dot. A text like "*.txt"
    // stays for the user to change.
    if (regular && text.compare(MatchAllMask, Qt::CaseInsensitive) == 0)
        cbFilter->setEditText(MatchAllRegEx);
    else if (!regular && text.compare(MatchAllRegEx, Qt::CaseInsensitive) == 0)
        cbFilter->setEditText(MatchAllMask);
}

void TFilterDialog::EvalClick()
{
    QString text = cbFilter->currentText();
    // Changes just the mark, and only once: with AND chosen "a*|b*" becomes "+a*|b*", and a second
    // click changes nothing.
    if (rbAnd->isChecked() && !text.startsWith(AndMark))
        text.prepend(AndMark);
    else if (rbOr->isChecked() && text.startsWith(AndMark))
        text.remove(0, 1);
    cbFilter->setEditText(text);
}

void TFilterDialog::EditMaskClick()
{
    QString text = cbFilter->currentText();
    // The mark belongs to the whole text, not to the first expression, so it comes off before
    // splitting: "+a*|b*" gives the items "a*" and "b*". It is put back below when rbAnd is
    // checked. If the list is cancelled, the edit text is untouched.
    if (text.startsWith(AndMark))
        text.remove(0, 1);
    QStringList items = text.split(Separator);
    QString current;
    if (!SelectFromList(GetScreenBottomLeft(btnEditMask), windowTitle() + QLatin1Char(':'),
                        QString(lbMask->text()).remove(QLatin1Char('&')), QString(),
                        TSelectOptions{soEdit, soOrder, soDelAll, soNoConfirm}, 1, tcNone, QString(), items, current))
        return;
    text = items.join(Separator);
    if (rbAnd->isChecked())
        text.prepend(AndMark);
    cbFilter->setEditText(text);
}

void TFilterDialog::done(int r)
{
    if (r != mrOk) {
        TVxForm::done(r);
        return;
    }
    TTextFilter filter = FFilter;
    if (NoMaskBtn->isChecked()) {
        // The rule stays as it was: it only does nothing now.
        filter.SetMode(fmOff);
    } else {
        QString text = cbFilter->currentText();
        if (!text.isEmpty()) {
            // isHidden tells whether Execute switched the box off, so a filter that came in as
            // regular is stored as masks when ShowRegular is false.
            filter.SetRegular(!RegExpCB->isHidden() && RegExpCB->isChecked());
        } else {
            filter.SetRegular(false);
            text = filter.MatchAll();
        }
        filter.SetMode(IncMaskBtn->isChecked() ? fmInclude : fmExclude);
        try {
            // Throws EFilterError for a text it refuses. The kind is already set by then, so the
            // handler can ask Regular for the fitting examples.
            filter.SetFilter(text);
        } catch (const EFilterError &) {
            const bool regular = filter.Regular();
            ShowErrorMessage(QLatin1Char('"') + text + QStringLiteral("\"\r\n")
                             + SafeFormat(TrDlg("Invalid filter mask!\r\nShould resemble %s or %s"),
                                          {regular ? QStringLiteral("\\D") : QStringLiteral("*"),
                                           regular ? QStringLiteral("A+[bc].") : QStringLiteral("[ab]*")}));
            cbFilter->setFocus();
            return;
        }
        InsertComboHistory(cbFilter, filter.Filter());
    }
    FFilter = filter;
    TVxForm::done(r);
}

bool TFilterDialog::Execute(QPoint APos, const QString &Titel, const QString &Desc, bool ShowRegular,
                            bool ShowListBtn, TTextFilter &AFilter)
{
    setWindowTitle(Titel);
    gbFilter->setTitle(Desc);
    RegExpCB->setVisible(ShowRegular);
    btnEditMask->setVisible(ShowListBtn);
    FFilter = AFilter;
    const QString text = AFilter.Filter();
    SetEvalFromText(text);
    InsertComboHistory(cbFilter, text);
    cbFilter->setEditText(text);
    RegExpCB->setChecked(AFilter.Regular());
    (AFilter.Mode() == fmInclude ? IncMaskBtn : AFilter.Mode() == fmExclude ? ExcMaskBtn : NoMaskBtn)
        ->setChecked(true);
    // Has to follow the setChecked calls, whose state it reads, and precede adjustSize, because it
    // shows or hides rgEval.
    ModeClick();
    adjustSize();
    PlaceForm(this, APos);
    if (cbFilter->isEnabled())
        cbFilter->setFocus();
    if (exec() != mrOk)
        return false;
    AFilter.Assign(FFilter);
    return true;
}

void SetFilterIniSection(const QString &IniName, const QString &Section)
{
    FilterIniName = IniName;
    FilterIniSection = Section;
}

bool EditFilterAt(QPoint APos, const QString &Titel, const QString &Desc, bool ShowRegular, bool ShowListBtn,
                  TTextFilter &AFilter)
{
    // The dialog lives on the stack: its destructor, and with it the saving of the history, runs
    // before the caller gets the result.
    TFilterDialog form(GetMainForm());
    form.LoadFromIni(FilterIniName, FilterIniSection);
    return form.Execute(APos, Titel, Desc, ShowRegular, ShowListBtn, AFilter);
}

bool EditFilter(const QString &Titel, const QString &Desc, bool ShowRegular, bool ShowListBtn,
                TTextFilter &AFilter)
{
    return EditFilterAt(QPoint(-1, -1), Titel, Desc, ShowRegular, ShowListBtn, AFilter);
}
