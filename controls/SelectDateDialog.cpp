/*
 * Asks in a modal dialog for a fixed date or for a date counted back from now by days, weeks,
 * months or years. One mode number joins the parts: 0 is the fixed date, 1 to 4 name the unit and
 * equal the combo box index plus 1. Execute loads the caller's selection into the controls,
 * SetMode shows the matching page, and each change of count or unit recomputes the preview through
 * RelativeDate. The selection is written back only after OK.
 */
#include "controls/SelectDateDialog.h"

#include "controls/ImageLoader.h"
#include "controls/WinUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/text/DateTime.h"
#include "core/text/DateTimeFormat.h"
#include "core/text/Translate.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Indexes into imlGlyphs, so they must follow the order of the names given to that list in the
// constructor.
enum { glOk, glCancel };
// Page indexes of pcDate, which must match the order in which the constructor adds the two pages.
enum { pgFixed, pgRelative };

constexpr int MinCount = 1;
constexpr int MaxCount = 999;
constexpr int UnitDays = 1;
constexpr int UnitWeeks = 2;
constexpr int UnitMonths = 3;
constexpr int UnitYears = 4;

bool IsRelativeMode(int Mode)
{
    return Mode >= UnitDays && Mode <= UnitYears;
}

} // namespace

// Counts ACount units back from the current moment. Any unit other than 1 to 3 is taken as years.
TDateTime RelativeDate(int AUnit, int ACount)
{
    const QDateTime now = DateTimeToQDateTime(Now());
    QDateTime back;
    switch (AUnit) {
    case UnitDays:
        back = now.addSecs(-qint64(ACount) * SecsPerDay);
        break;
    case UnitWeeks:
        back = now.addDays(-qint64(ACount) * 7);
        break;
    case UnitMonths:
        // A day the target month lacks becomes that month's last day: one month back from 31 March
        // gives the end of February.
        back = now.addMonths(-ACount);
        break;
    default:
        back = now.addMonths(-ACount * 12);
        break;
    }
    TDateTime result = 0;
    TryQDateTimeToDateTime(back, result);
    return result;
}

TSelectDateDialog::TSelectDateDialog(QWidget *Parent) : TVxForm(Parent)
{
    InitDialog("SelectDateDialog", QStringLiteral("vx-prefs.html#logs"));
    imlGlyphs = new TSVGIconImageList({QStringLiteral("ok"), QStringLiteral("cancel")}, 24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});

    auto *layout = new QVBoxLayout(this);
    auto *modes = new QHBoxLayout;
    rbFixed = new QRadioButton(this);
    rbFixed->setObjectName(QStringLiteral("rbFixed"));
    rbRelative = new QRadioButton(this);
    rbRelative->setObjectName(QStringLiteral("rbRelative"));
    modes->addWidget(rbFixed);
    modes->addWidget(rbRelative);
    modes->addStretch(1);
    layout->addLayout(modes);

    pcDate = new QStackedWidget(this);
    tsFixed = new QWidget(pcDate);
    auto *fixed = new QHBoxLayout(tsFixed);
    lbDate = new QLabel(tsFixed);
    DateTimePicker = new QDateEdit(tsFixed);
    DateTimePicker->setObjectName(QStringLiteral("DateTimePicker"));
    DateTimePicker->setCalendarPopup(true);
    DateTimePicker->setDateRange(QDate(1601, 1, 1), QDate(9999, 12, 31));
    DateTimePicker->setDisplayFormat(PickerDateFormat);
    lbDate->setBuddy(DateTimePicker);
    fixed->addWidget(lbDate);
    fixed->addWidget(DateTimePicker);
    fixed->addStretch(1);
    pcDate->addWidget(tsFixed);

    tsRelative = new QWidget(pcDate);
    auto *relative = new QHBoxLayout(tsRelative);
    reCount = new TRangeEdit(tsRelative);
    reCount->setObjectName(QStringLiteral("reCount"));
    reCount->SetMinValue(MinCount);
    reCount->SetMaxValue(MaxCount);
    reCount->setFixedWidth(50);
    udCount = new TNumUpDown(tsRelative);
    cbTimeUnit = new QComboBox(tsRelative);
    cbTimeUnit->setObjectName(QStringLiteral("cbTimeUnit"));
    // The entries start empty and get their texts by index in retranslate, so a change of language
    // keeps the selected unit.
    for (int i = UnitDays; i <= UnitYears; ++i)
        cbTimeUnit->addItem(QString());
    laDate = new QLabel(tsRelative);
    laDate->setObjectName(QStringLiteral("laDate"));
    relative->addWidget(reCount);
    relative->addSpacing(20); // the up-down pair sits here, outside the layout
    relative->addWidget(cbTimeUnit);
    relative->addWidget(laDate);
    relative->addStretch(1);
    udCount->SetAssociate(reCount);
    pcDate->addWidget(tsRelative);
    layout->addWidget(pcDate);

    layout->addLayout(NewOkCancelRow(this, imlGlyphs, glOk, glCancel, OKBtn, CancelBtn));

    // The clicked signal comes only from the user, so the setChecked calls in SetMode do not lead
    // back here.
    connect(rbFixed, &QRadioButton::clicked, this, [this] { SetMode(0); });
    connect(rbRelative, &QRadioButton::clicked, this, [this] { SetMode(-1); });
    // Every typed digit, not only when the edit is left.
    connect(reCount, &QLineEdit::textChanged, this, [this] { ShowRelativeDate(); });
    connect(cbTimeUnit, &QComboBox::currentIndexChanged, this, [this] {
        UpdateCountHint();
        ShowRelativeDate();
    });
    SetReadOnlyTabStops(this, QAccessible::isActive());
    retranslate();
}

void TSelectDateDialog::retranslate()
{
    rbFixed->setText(Tr("Fixed date"));
    rbRelative->setText(Tr("Relative date"));
    lbDate->setText(Tr("Select date:"));
    DateTimePicker->setToolTip(Tr("Select date"));
    const char *units[] = {N_("day(s)"), N_("week(s)"), N_("month(s)"), N_("year(s)")};
    for (int i = 0; i < 4; ++i)
        cbTimeUnit->setItemText(i, Tr(units[i]));
    // Must follow the loop above, because the hint is built from the current unit's text.
    UpdateCountHint();
    OKBtn->setText(Tr("OK"));
    CancelBtn->setText(Tr("Cancel"));
}

void TSelectDateDialog::UpdateCountHint()
{
    reCount->setToolTip(Tr("Number of ") + cbTimeUnit->currentText());
}

void TSelectDateDialog::ShowRelativeDate()
{
    // While typing, the edit may hold a number outside the range; the preview then uses the
    // nearest limit, so 0 shows the date for 1.
    const int count = int(std::clamp<qint64>(reCount->Value(), MinCount, MaxCount));
    laDate->setText(QStringLiteral("< ") + FormatDateTime(DateFormat, RelativeDate(cbTimeUnit->currentIndex() + 1, count)));
}

// M is 0 for the fixed page, 1 to 4 for the relative page with that unit (3 selects index 2,
// months), and -1 for the relative page with the unit left as it is.
void TSelectDateDialog::SetMode(int M)
{
    if (M == 0) {
        rbFixed->setChecked(true);
        pcDate->setCurrentIndex(pgFixed);
        return;
    }
    rbRelative->setChecked(true);
    pcDate->setCurrentIndex(pgRelative);
    if (M > 0)
        cbTimeUnit->setCurrentIndex(M - 1);
    // Needed even after the index was set, since an unchanged index sends no signal and the
    // preview would keep its old date.
    ShowRelativeDate();
}

bool TSelectDateDialog::Execute(QPoint APos, const QString &ATitle, TDateSelection &DateSel)
{
    setWindowTitle(ATitle);
    UpdateCountHint();
    reCount->SetValue(DateSel.Count);
    // A mode outside 1 to 4 opens the fixed page.
    SetMode(IsRelativeMode(DateSel.Mode) ? DateSel.Mode : 0);
    const QDate date = DecodeDateTime(DateSel.Date).Date;
    // A stored date that decodes to no valid day is replaced by today.
    DateTimePicker->setDate(date.isValid() ? date : QDate::currentDate());
    adjustSize();
    PlaceForm(this, APos);
    (rbFixed->isChecked() ? static_cast<QWidget *>(DateTimePicker) : reCount)->setFocus();
    if (exec() != mrOk)
        return false;
    // Count and date are both stored below whichever page is shown; Mode tells which of them
    // applies.
    DateSel.Mode = rbFixed->isChecked() ? 0 : cbTimeUnit->currentIndex() + 1;
    reCount->SetValue(reCount->Value());
    DateSel.Count = int(reCount->Value());
    EncodeDateTime(DateTimePicker->date(), 0, DateSel.Date);
    return true;
}

bool SelectDate(QPoint APos, const QString &ATitle, TDateSelection &DateSel)
{
    TSelectDateDialog form(GetMainForm());
    return form.Execute(APos, ATitle, DateSel);
}
