/*
 * Lets the user choose a mode by radio button and edit the values which that mode needs. The
 * pickers and the day count exist once and are shared: UpdateVisibility moves those the checked
 * mode uses into the row beside its button and hides the others. Execute fills the controls from
 * the period, runs the dialog and on OK reads them back. RowModes ties rows to modes, so its order
 * has to match the button arrays in the constructor.
 */
#include "controls/TimeSlotDialog.h"

#include "controls/ImageLoader.h"
#include "controls/WinUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/BuConsts.h"
#include "core/text/DateTime.h"
#include "core/text/Translate.h"

#include <QAccessible>
#include <QApplication>
#include <QGridLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

enum { glOk, glCancel };

constexpr int MinDays = 1;
constexpr int MaxDays = 9999;
constexpr int MinutesPerDay = 1440;

// The modes of the radio buttons from the top.
constexpr TTimeMode RowModes[7] = {tmAll, tmNewer, tmOlder, tmSpan, tmToday, tmPrevDays, tmLastDays};

// Searches RowModes, so the result is a valid row from 0 to 6 whatever the mode; tmSpan gives 3.
int RowOfMode(TTimeMode Mode)
{
    const auto *it = std::find(std::begin(RowModes), std::end(RowModes), Mode);
    // tmUpdate and the command-line values open on "All".
    return it == std::end(RowModes) ? 0 : int(it - std::begin(RowModes));
}

QDate DateOf(TDateTime Value)
{
    const QDate date = DecodeDateTime(Value).Date;
    // A value that decodes to no valid date becomes day 0 of the TDateTime count, which still lies
    // inside the pickers' range.
    return date.isValid() ? date : QDate(1899, 12, 30);
}

TDateTime DateValue(const QDate &Date)
{
    TDateTime value = 0;
    EncodeDateTime(Date, 0, value);
    return value;
}

const QDate FirstDate(1601, 1, 1);
const QDate LastDate(9999, 12, 31);

} // namespace

TTimeSlotDialog::TTimeSlotDialog(QWidget *Parent) : TVxForm(Parent)
{
    InitDialog("TimeSlotDialog", QStringLiteral("vx-options.html#timeslot"));
    imlGlyphs = new TSVGIconImageList({QStringLiteral("ok"), QStringLiteral("cancel")}, 24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});

    auto *layout = new QVBoxLayout(this);
    gbTimeSlot = new QGroupBox(this);
    gbTimeSlot->setObjectName(QStringLiteral("gbTimeSlot"));
    auto *grid = new QGridLayout(gbTimeSlot);
    grid->setColumnStretch(2, 1);
    // Index r means the same button in names, fields and RowModes, and is its grid row too. A new
    // mode has to go into all three at the same place, and each array size and loop bound of 7 has
    // to grow with them.
    const char *names[7] = {"rbTmAll", "rbTmNewer", "rbTmOlder", "rbTmSpan", "rbTmToday", "rbTmPrevDays",
                            "rbTmLastDays"};
    QRadioButton **fields[7] = {&rbTmAll, &rbTmNewer, &rbTmOlder, &rbTmSpan, &rbTmToday, &rbTmPrevDays,
                                &rbTmLastDays};
    for (int r = 0; r < 7; ++r) {
        auto *rb = new QRadioButton(gbTimeSlot);
        rb->setObjectName(QString::fromLatin1(names[r]));
        *fields[r] = rb;
        FModeButtons[r] = rb;
        grid->addWidget(rb, r, 0);
        FRows[r] = new QHBoxLayout;
        FRows[r]->setContentsMargins(0, 0, 0, 0);
        grid->addLayout(FRows[r], r, 1);
        grid->setRowMinimumHeight(r, 28);
        // A change of mode toggles two buttons, one off and one on. Reacting only to the one going
        // on runs the update once, when the new button is already checked.
        connect(rb, &QRadioButton::toggled, this, [this](bool On) {
            if (On)
                UpdateVisibility();
        });
    }

    lbFrom = new QLabel(gbTimeSlot);
    FromDate = new QDateTimeEdit(gbTimeSlot);
    FromDate->setObjectName(QStringLiteral("FromDate"));
    lbFrom->setBuddy(FromDate);
    lbTo = new QLabel(gbTimeSlot);
    ToDate = new QDateEdit(gbTimeSlot);
    ToDate->setObjectName(QStringLiteral("ToDate"));
    lbTo->setBuddy(ToDate);
    // The cast gives both elements the same type, which the braced list needs.
    for (QDateTimeEdit *picker : {FromDate, static_cast<QDateTimeEdit *>(ToDate)}) {
        picker->setDateRange(FirstDate, LastDate);
        picker->setCalendarPopup(true);
        picker->setDisplayFormat(PickerDateFormat);
    }
    // The range never runs backwards.
    connect(FromDate, &QDateTimeEdit::dateChanged, this, [this](QDate Date) {
        // The display format tells whether FromDate now serves as a date; as a time of day it must
        // not move ToDate. Choosing 10 May while ToDate shows 3 May sets ToDate to 10 May. Its own
        // handler then finds no earlier date, so the two do not keep calling each other.
        if (FromDate->displayFormat() == PickerDateFormat && Date > ToDate->date())
            ToDate->setDate(Date);
    });
    connect(ToDate, &QDateEdit::dateChanged, this, [this](QDate Date) {
        if (Date < FromDate->date())
            FromDate->setDate(Date);
    });

    pnDays = new QWidget(gbTimeSlot);
    auto *days = new QHBoxLayout(pnDays);
    days->setContentsMargins(0, 0, 0, 0);
    reDays = new TRangeEdit(pnDays);
    reDays->setObjectName(QStringLiteral("reDays"));
    reDays->SetMinValue(MinDays);
    reDays->SetMaxValue(MaxDays);
    reDays->setFixedWidth(60);
    udDays = new TNumUpDown(pnDays);
    lbDays = new QLabel(pnDays);
    lbDays->setBuddy(reDays);
    days->addWidget(reDays);
    days->addSpacing(20); // the up-down pair sits here, outside the layout
    days->addWidget(lbDays);
    days->addStretch(1);
    udDays->SetAssociate(reDays);
    layout->addWidget(gbTimeSlot);

    rgTimeSelect = new QGroupBox(this);
    rgTimeSelect->setObjectName(QStringLiteral("rgTimeSelect"));
    auto *refs = new QHBoxLayout(rgTimeSelect);
    TimeRefButtons = new QButtonGroup(this);
    // The button ids are the TTimeRef values themselves, so Execute can look up a button by value
    // and turn checkedId straight back into one.
    for (int i = trModify; i <= trBoth; ++i) {
        auto *rb = new QRadioButton(rgTimeSelect);
        TimeRefButtons->addButton(rb, i);
        refs->addWidget(rb);
    }
    layout->addWidget(rgTimeSelect);

    layout->addLayout(NewOkCancelRow(this, imlGlyphs, glOk, glCancel, OKBtn, CancelBtn));

    SetReadOnlyTabStops(this, QAccessible::isActive());
    // Has to come after the pickers and rows are created: checking the button runs
    // UpdateVisibility through the toggled signal, and that uses them all.
    rbTmAll->setChecked(true);
    UpdateVisibility();
    retranslate();
}

void TTimeSlotDialog::retranslate()
{
    setWindowTitle(Tr("Select time slot for backup"));
    gbTimeSlot->setTitle(Tr("Time slot"));
    rbTmAll->setText(Tr("All"));
    rbTmNewer->setText(Tr("All since"));
    rbTmOlder->setText(Tr("All before"));
    rbTmSpan->setText(Tr("Time period"));
    rbTmToday->setText(Tr("Today from"));
    rbTmPrevDays->setText(Tr("Older than"));
    rbTmLastDays->setText(Tr("Not older than"));
    lbFrom->setText(Tr("from:"));
    lbTo->setText(Tr("to:"));
    FromDate->setToolTip(Tr("Select date"));
    ToDate->setToolTip(Tr("Select date"));
    reDays->setToolTip(Tr("Number of days"));
    lbDays->setText(Tr("days"));
    rgTimeSelect->setTitle(Tr("Timestamp"));
    TimeRefButtons->button(trModify)->setText(Tr("Modified"));
    TimeRefButtons->button(trCreate)->setText(Tr("Created"));
    TimeRefButtons->button(trBoth)->setText(Tr("Both"));
    OKBtn->setText(Tr("OK"));
    CancelBtn->setText(Tr("Cancel"));
}

// Maps the checked button's row through RowModes; with none checked the answer is tmAll.
TTimeMode TTimeSlotDialog::SelectedMode() const
{
    for (int r = 0; r < 7; ++r)
        if (FModeButtons[r]->isChecked())
            return RowModes[r];
    return tmAll;
}

void TTimeSlotDialog::UpdateVisibility()
{
    QWidget *movable[] = {lbFrom, FromDate, lbTo, ToDate, pnDays};
    // Which row holds a widget is not recorded, so it is taken out of every one; removing it from
    // a row that lacks it does nothing.
    for (QWidget *w : movable) {
        for (QHBoxLayout *row : FRows)
            row->removeWidget(w);
        w->hide();
    }
    // Dates unless "Today from" asks for a time of day.
    const TTimeMode mode = SelectedMode();
    // Kept here and set again below, because a format that shows only a date can make Qt reset the
    // time of day. A time of 08:30 so outlasts a switch to another mode.
    const QDateTime from = FromDate->dateTime();
    FromDate->setDisplayFormat(mode == tmToday ? PickerTimeFormat : PickerDateFormat);
    FromDate->setCalendarPopup(mode != tmToday);
    FromDate->setDateTime(from);
    QHBoxLayout *row = FRows[RowOfMode(mode)];
    auto put = [row](QWidget *w) {
        row->addWidget(w);
        w->show();
    };
    switch (mode) {
    case tmNewer:
    case tmToday:
        put(FromDate);
        break;
    case tmOlder:
        put(ToDate);
        break;
    case tmSpan:
        put(lbFrom);
        put(FromDate);
        put(lbTo);
        put(ToDate);
        break;
    case tmPrevDays:
    case tmLastDays:
        put(pnDays);
        break;
    // tmAll needs no value, so everything stays hidden.
    default:
        break;
    }
}

bool TTimeSlotDialog::Execute(TTimePeriod &TimeSlot)
{
    // DayTime is a fraction of a day: 0.3541667 * 1440 rounds to 510 minutes, shown as 08:30. A
    // value such as 0.9999 would round to 1440, which is no valid time, so the clamp makes it
    // 1439, or 23:59.
    const int minutes = std::clamp(int(std::lround(TimeSlot.DayTime * MinutesPerDay)), 0, MinutesPerDay - 1);
    {
        // Filling is no change by the user: a stored range stays as it is.
        const QSignalBlocker fromBlock(FromDate), toBlock(ToDate);
        FromDate->setDateTime(QDateTime(DateOf(TimeSlot.Dat1), QTime(minutes / 60, minutes % 60)));
        ToDate->setDate(DateOf(TimeSlot.Dat2));
    }
    reDays->SetValue(TimeSlot.Days);
    FModeButtons[RowOfMode(TimeSlot.Mode)]->setChecked(true);
    // A reference above trBoth has no button, and the lookup below would return null for it; it
    // opens as trModify instead.
    const int ref = TimeSlot.TmRef <= trBoth ? int(TimeSlot.TmRef) : int(trModify);
    TimeRefButtons->button(ref)->setChecked(true);
    // Checking a button that is already checked emits no signal, as with tmAll just after
    // construction, so the update is also called directly.
    UpdateVisibility();
    // The fitting size depends on which widgets are visible, so this follows UpdateVisibility.
    adjustSize();
    PlaceForm(this, QPoint(-1, 0));
    FModeButtons[RowOfMode(TimeSlot.Mode)]->setFocus();

    if (exec() != mrOk) {
        TimeSlot.Mode = tmOff;
        return false;
    }
    TimeSlot.Dat1 = DateValue(FromDate->date());
    TimeSlot.Dat2 = DateValue(ToDate->date());
    const QTime time = FromDate->time();
    // The reverse of the conversion above, in whole minutes: 08:30 gives 510 / 1440, about 0.354.
    TimeSlot.DayTime = double(time.hour() * 60 + time.minute()) / MinutesPerDay;
    reDays->SetValue(reDays->Value());
    TimeSlot.Days = int(reDays->Value());
    TimeSlot.Mode = SelectedMode();
    // checkedId is -1 when no button is checked; max turns that into 0 before the cast.
    TimeSlot.TmRef = TTimeRef(std::max(0, TimeRefButtons->checkedId()));
    return true;
}

bool SelectTimeSlot(TTimePeriod &TimeSlot)
{
    TTimeSlotDialog form(GetMainForm());
    return form.Execute(TimeSlot);
}
