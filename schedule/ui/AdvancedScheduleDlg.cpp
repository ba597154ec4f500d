/*
 * Builds the dialog in code and moves one TAdvancedSettings through it. Execute fills the
 * controls, runs the dialog and writes the values back only on OK. Each of the three counts is an
 * edit, an up-down and a unit box: ShowCount sets range, step and value for a unit, UnitChanged
 * does so with that unit's default, and ReadMinutes turns the pair back into minutes. Signal
 * handlers enable and disable dependent controls, but Execute also sets these states itself,
 * because a check box that already has the wanted state sends no signal.
 */
#include "schedule/ui/AdvancedScheduleDlg.h"

#include "controls/ImageLoader.h"
#include "controls/WinUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/text/Translate.h"
#include "core/settings/BuConsts.h"
#include "schedule/ScheduleClock.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

enum { glOk, glCancel };

const QTime NoonTime(12, 0);

// The repetition boxes list hours, then minutes; the limit box days first.
int UnitIndex(TTimeUnit Unit, bool Limit)
{
    // The limit box uses the enum value as its index, so its items must stay in the order of
    // TTimeUnit. The repetition boxes have no days, and a unit other than minutes lands on hours.
    return Limit ? int(Unit) : (Unit == TTimeUnit::Minutes ? 1 : 0);
}

TTimeUnit UnitAt(int Index, bool Limit)
{
    return Limit ? TTimeUnit(std::clamp(Index, 0, 2)) : (Index == 1 ? TTimeUnit::Minutes : TTimeUnit::Hours);
}

// Each item's text after one blank.
class TUnitDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Changes only how the list is drawn. The item text stays without the blank, so tool tips
    // built from currentText need no trimming.
    QString displayText(const QVariant &Value, const QLocale &) const override
    {
        return QLatin1Char(' ') + Value.toString();
    }
};

} // namespace

TAdvancedScheduleDialog::TAdvancedScheduleDialog(QWidget *Parent) : TVxForm(Parent)
{
    InitDialog("AdvancedScheduleDialog", QStringLiteral("vx-advsched.html"));
    imlGlyphs = new TSVGIconImageList({QStringLiteral("ok"), QStringLiteral("cancel")}, 24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});
    const auto check = [this](QWidget *Parent, const char *Name) {
        auto *c = new QCheckBox(Parent);
        c->setObjectName(QString::fromLatin1(Name));
        return c;
    };
    // Makes one count row. Edit and UpDown are references to the members being created, while Box
    // must already exist, because it is placed in the row and gets its delegate here.
    const auto count = [](QWidget *Parent, const char *Name, TRangeEdit *&Edit, TNumUpDown *&UpDown,
                          QComboBox *Box, QHBoxLayout *Row) {
        Edit = new TRangeEdit(Parent);
        Edit->setObjectName(QString::fromLatin1(Name));
        Edit->SetRangeCheck(false); // limited when read
        Edit->setFixedWidth(60);
        UpDown = new TNumUpDown(Parent);
        Row->addWidget(Edit);
        Row->addSpacing(20); // the up-down pair sits here, outside the layout
        Row->addWidget(Box);
        UpDown->SetAssociate(Edit);
        Box->setItemDelegate(new TUnitDelegate(Box));
    };
    auto *layout = new QVBoxLayout(this);

    auto *expire = new QHBoxLayout;
    cbExpire = check(this, "cbExpire");
    dpExpire = new QDateEdit(this);
    dpExpire->setObjectName(QStringLiteral("dpExpire"));
    dpExpire->setCalendarPopup(true);
    dpExpire->setDisplayFormat(PickerDateFormat);
    dtExpire = new QTimeEdit(this);
    dtExpire->setObjectName(QStringLiteral("dtExpire"));
    dtExpire->setDisplayFormat(PickerTimeFormat);
    expire->addWidget(cbExpire);
    expire->addWidget(dpExpire);
    expire->addWidget(dtExpire);
    expire->addStretch(1);
    layout->addLayout(expire);

    cbRepeat = check(this, "cbRepeat");
    layout->addWidget(cbRepeat);
    // A container for just the dependent controls: EnableRepeatControls switches all its children,
    // so cbRepeat has to stay outside.
    paRepeat = new QWidget(this);
    auto *repeat = new QGridLayout(paRepeat);
    repeat->setContentsMargins(20, 0, 0, 0);
    laEvery = new QLabel(paRepeat);
    cbRepUnit = new QComboBox(paRepeat);
    cbRepUnit->setObjectName(QStringLiteral("cbRepUnit"));
    auto *every = new QHBoxLayout;
    count(paRepeat, "edInterval", edInterval, udInterval, cbRepUnit, every);
    laEvery->setBuddy(edInterval);
    laDuration = new QLabel(paRepeat);
    cbDurUnit = new TCloseUpComboBox(paRepeat);
    cbDurUnit->setObjectName(QStringLiteral("cbDurUnit"));
    auto *duration = new QHBoxLayout;
    count(paRepeat, "edDuration", edDuration, udDuration, cbDurUnit, duration);
    laDuration->setBuddy(edDuration);
    repeat->addWidget(laEvery, 0, 0);
    repeat->addLayout(every, 0, 1);
    repeat->addWidget(laDuration, 1, 0);
    repeat->addLayout(duration, 1, 1);
    cbStopAtEnd = check(paRepeat, "cbStopAtEnd");
    repeat->addWidget(cbStopAtEnd, 2, 0, 1, 2);
    repeat->setColumnStretch(2, 1);
    layout->addWidget(paRepeat);

    paLimit = new QWidget(this);
    auto *limit = new QHBoxLayout(paLimit);
    limit->setContentsMargins(0, 0, 0, 0);
    cbLimit = check(paLimit, "cbLimit");
    cbLimitUnit = new QComboBox(paLimit);
    cbLimitUnit->setObjectName(QStringLiteral("cbLimitUnit"));
    limit->addWidget(cbLimit);
    count(paLimit, "edLimit", edLimit, udLimit, cbLimitUnit, limit);
    limit->addStretch(1);
    layout->addWidget(paLimit);

    cbReRun = check(this, "cbReRun");
    cbPower = check(this, "cbPower");
    cbOnBatteries = check(this, "cbOnBatteries");
    cbWakeUp = check(this, "cbWakeUp");
    cbNetwork = check(this, "cbNetwork");
    layout->addWidget(cbReRun);
    layout->addWidget(cbPower);
    auto *battery = new QHBoxLayout;
    battery->setContentsMargins(20, 0, 0, 0);
    battery->addWidget(cbOnBatteries);
    layout->addLayout(battery);
    layout->addWidget(cbWakeUp);
    layout->addWidget(cbNetwork);
    layout->addLayout(NewOkCancelRow(this, imlGlyphs, glOk, glCancel, OKBtn, CancelBtn));
    // Has to follow the creation of the controls, since it uses them without a check, including
    // the two buttons that the row above hands back.
    retranslate();

    connect(cbExpire, &QCheckBox::toggled, this, [this](bool On) {
        dpExpire->setEnabled(On);
        dtExpire->setEnabled(On);
    });
    connect(cbRepeat, &QCheckBox::toggled, this, [this] { EnableRepeatControls(); });
    connect(cbStopAtEnd, &QCheckBox::clicked, this, [this] { EnableRepeatControls(); });
    connect(cbLimit, &QCheckBox::toggled, this, [this](bool On) { EnableLimitControls(On); });
    // The battery option follows the power option in both directions: ticking power ticks it too,
    // and unticking clears it. The user can still clear it alone afterwards.
    connect(cbPower, &QCheckBox::toggled, this, [this](bool On) {
        cbOnBatteries->setEnabled(On);
        cbOnBatteries->setChecked(On);
    });
    // A new unit brings its own range and default count, so the number typed for the old unit is
    // replaced and not converted.
    connect(cbRepUnit, &QComboBox::currentIndexChanged, this,
            [this] { UnitChanged(cbRepUnit, edInterval, udInterval, false); });
    connect(cbLimitUnit, &QComboBox::currentIndexChanged, this,
            [this] { UnitChanged(cbLimitUnit, edLimit, udLimit, true); });
    // Closing the list resets the duration, also when the unit stayed.
    connect(cbDurUnit, &TCloseUpComboBox::closedUp, this,
            [this] { UnitChanged(cbDurUnit, edDuration, udDuration, false); });

    const QDate today = DateTimeToQDateTime(ScheduleNow()).date();
    dpExpire->setDate(today);
    dtExpire->setTime(NoonTime);
    cbRepUnit->setCurrentIndex(UnitIndex(TTimeUnit::Hours, false));
}

void TAdvancedScheduleDialog::retranslate()
{
    setWindowTitle(TrDlg("Advanced Schedule Options"));
    cbExpire->setText(TrDlg("Expire:"));
    cbRepeat->setText(TrDlg("Repeat task:"));
    cbRepeat->setToolTip(TrDlg("A repetition cannot be combined with a random delay of a one-time schedule."));
    laEvery->setText(TrDlg("Every:"));
    laDuration->setText(TrDlg("for a duration of:"));
    cbStopAtEnd->setText(TrDlg("Stop all running tasks at end of repetition duration"));
    cbLimit->setText(TrDlg("Stop task if it runs longer than:"));
    cbReRun->setText(TrDlg("Run task as soon as possible after a scheduled start is missed"));
    cbPower->setText(TrDlg("Start the task only if the computer is on AC power"));
    cbOnBatteries->setText(TrDlg("Stop if the computer switches to battery power"));
    cbWakeUp->setText(TrDlg("Wake the computer to run this task"));
    cbWakeUp->setToolTip(TrDlg("The system may not let a user's timer wake the computer; the task still runs on "
                               "time while the computer is awake."));
    cbNetwork->setText(TrDlg("Start the task only if a network connection is available"));
    // The boxes are emptied and refilled in the current language. The blocker keeps this from
    // reaching UnitChanged, which would replace the counts. The selection is put back by index,
    // and the -1 of a box not yet filled becomes 0.
    for (auto [box, limit] : {std::pair<QComboBox *, bool>{cbRepUnit, false}, {cbDurUnit, false}, {cbLimitUnit, true}}) {
        const QSignalBlocker block(box);
        const int index = std::max(box->currentIndex(), 0);
        box->clear();
        if (limit)
            box->addItem(TrDlg("day(s)"));
        box->addItem(TrDlg("hour(s)"));
        box->addItem(TrDlg("minute(s)"));
        box->setCurrentIndex(index);
    }
    for (auto [box, edit] : {std::pair<QComboBox *, TRangeEdit *>{cbRepUnit, edInterval}, {cbDurUnit, edDuration},
                             {cbLimitUnit, edLimit}})
        edit->setToolTip(TrDlg("Number of ") + box->currentText());
    OKBtn->setText(TrDlg("OK"));
    CancelBtn->setText(TrDlg("Cancel"));
}

// findChildren goes down through all levels, so nested parts and controls added to paRepeat later
// are covered without a list.
void TAdvancedScheduleDialog::EnableRepeatControls()
{
    const bool on = cbRepeat->isChecked();
    for (QWidget *w : paRepeat->findChildren<QWidget *>())
        w->setEnabled(on);
}

// Names its controls one by one: cbLimit lies in paLimit too, and switching all children would
// disable the very box that turns the limit on again.
void TAdvancedScheduleDialog::EnableLimitControls(bool Enabled)
{
    for (QWidget *w : {static_cast<QWidget *>(edLimit), static_cast<QWidget *>(udLimit),
                       static_cast<QWidget *>(cbLimitUnit)})
        w->setEnabled(Enabled);
}

void TAdvancedScheduleDialog::ShowCount(const TUnitCount &Count, QComboBox *Box, TRangeEdit *Edit,
                                        TNumUpDown *UpDown, bool Limit)
{
    {
        // Without the blocker a new index would call UnitChanged, which calls back here and would
        // replace Count by the unit's default.
        const QSignalBlocker block(Box);
        Box->setCurrentIndex(UnitIndex(Count.Unit, Limit));
    }
    // Range first, value second, so the value is held against the range of the new unit. Only the
    // duration may be 0; interval and limit start at 1.
    Edit->SetMinValue(Edit == edDuration ? 0 : 1);
    Edit->SetMaxValue(Count.Max);
    Edit->SetValue(Count.Position);
    UpDown->SetIncrement(Count.Step);
    Edit->setToolTip(TrDlg("Number of ") + Box->currentText());
}

void TAdvancedScheduleDialog::UnitChanged(QComboBox *Box, TRangeEdit *Edit, TNumUpDown *UpDown, bool Limit)
{
    ShowCount(UnitChosen(UnitAt(Box->currentIndex(), Limit), Limit), Box, Edit, UpDown, Limit);
}

int TAdvancedScheduleDialog::ReadMinutes(QComboBox *Box, TRangeEdit *Edit, bool Limit)
{
    Edit->SetValue(Edit->Value()); // a typed number is limited to the range
    // The unit is the one the box shows now, so 2 with hours selected gives 120.
    return MinutesOf(UnitAt(Box->currentIndex(), Limit), int(Edit->Value()));
}

bool TAdvancedScheduleDialog::Execute(TAdvancedSettings &AdvSet)
{
    cbExpire->setChecked(AdvSet.UseEndDate);
    dpExpire->setEnabled(AdvSet.UseEndDate);
    dtExpire->setEnabled(AdvSet.UseEndDate);
    if (AdvSet.UseEndDate) {
        const QDateTime end = DateTimeToQDateTime(AdvSet.EndDate);
        dpExpire->setDate(end.date());
        dtExpire->setTime(end.time());
    } else {
        dpExpire->setDate(ProposedExpiry(DateTimeToQDateTime(ScheduleNow()).date()));
        dtExpire->setTime(NoonTime);
    }
    cbRepeat->setChecked(AdvSet.RepeatTask);
    ShowCount(RepeatCountOf(AdvSet.MinutesInterval), cbRepUnit, edInterval, udInterval, false);
    ShowCount(RepeatCountOf(AdvSet.MinutesDuration), cbDurUnit, edDuration, udDuration, false);
    cbStopAtEnd->setChecked(AdvSet.StopEndDuration);
    EnableRepeatControls();
    cbLimit->setChecked(AdvSet.UseLimit);
    cbReRun->setChecked(AdvSet.ReRun);
    {
        // The handler of cbPower would tick the battery box along with it. With the signal
        // blocked, only the lines below decide: power on with battery stop off shows one tick, not
        // two.
        const QSignalBlocker block(cbPower);
        cbPower->setChecked(AdvSet.PowerOnly);
    }
    cbOnBatteries->setEnabled(AdvSet.PowerOnly);
    // Battery stop counts only together with the power condition. PowerOnly false with StopBattery
    // true shows no tick, and OK then stores false.
    cbOnBatteries->setChecked(AdvSet.PowerOnly && AdvSet.StopBattery);
    cbWakeUp->setChecked(AdvSet.WakeUp);
    cbNetwork->setChecked(AdvSet.NetworkOnly);
    EnableLimitControls(AdvSet.UseLimit);
    ShowCount(LimitCountOf(AdvSet.MinutesLimit), cbLimitUnit, edLimit, udLimit, true);

    adjustSize();
    PlaceForm(this, QPoint(-1, 0));
    cbExpire->setFocus();
    if (exec() != mrOk)
        return false;
    AdvSet.UseEndDate = cbExpire->isChecked();
    // With expiry off the former EndDate stays in AdvSet, and the date proposed above is dropped.
    if (AdvSet.UseEndDate)
        AdvSet.EndDate = ExpiryOf(dpExpire->date(), dtExpire->time());
    // The counts are read even when their boxes are clear, so interval, duration and limit are
    // kept for the next time the dialog opens.
    AdvSet.MinutesInterval = ReadMinutes(cbRepUnit, edInterval, false);
    AdvSet.RepeatTask = cbRepeat->isChecked();
    AdvSet.MinutesDuration = ReadMinutes(cbDurUnit, edDuration, false);
    AdvSet.StopEndDuration = cbStopAtEnd->isChecked();
    AdvSet.MinutesLimit = ReadMinutes(cbLimitUnit, edLimit, true);
    AdvSet.UseLimit = cbLimit->isChecked();
    AdvSet.ReRun = cbReRun->isChecked();
    AdvSet.PowerOnly = cbPower->isChecked();
    AdvSet.StopBattery = cbOnBatteries->isChecked();
    AdvSet.WakeUp = cbWakeUp->isChecked();
    AdvSet.NetworkOnly = cbNetwork->isChecked();
    return true;
}

// The dialog lives on the stack with the main form as parent, so it is gone when the function
// returns, on OK and on cancel alike.
bool EditAdvancedSettings(TAdvancedSettings &AdvSet)
{
    TAdvancedScheduleDialog form(GetMainForm());
    return form.Execute(AdvSet);
}
