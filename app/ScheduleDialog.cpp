/*
 * Edits the cycle of one schedule in a modal dialog. Execute() copies the record, FormShow() fills
 * the controls from the copy, the handlers keep the dependent controls in step, and after OK the
 * values are read back from the controls. The current step is either typed in or tied to today's
 * weekday; whether reAktZyk is enabled tells which, and both reZyklusChange() and Execute() rely
 * on that. FShowing is set while code changes the controls, so that reZyklusChange() answers to
 * typing alone. FLastZyk carries the position in the cycle from the record to the result.
 */
#include "app/ScheduleDialog.h"

#include "controls/ImageLoader.h"
#include "controls/KqButtons.h"
#include "controls/NumberEd.h"
#include "controls/SvgIcons.h"
#include "controls/VxFormUtils.h"
#include "controls/WinUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/BuConsts.h"
#include "core/text/Translate.h"
#include "schedule/AutoCycle.h"
#include "schedule/ScheduleClock.h"

#include <QAccessible>
#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The values are positions in the name list given to imlGlyphs.
enum { glOk, glCancel };
// The values serve as StepMode and as button ids of rgSched, so their order must match the texts
// in retranslate().
enum { rsNone, rsDaily, rsWeekly, rsOnePerWeek };

constexpr int MaxDailySteps = 366;
constexpr int MaxWeeklySteps = 52;
constexpr int DefDailySteps = 7;
constexpr int DefWeeklySteps = 4;
constexpr int DaysPerWeek = 7;
// LastZyk of a cycle that begins anew.
constexpr int NewCycle = 1000;

// In these modes NumZyk holds twice the steps the dialog shows: 7 steps are stored as 14.
// FormShow() halves the number and Execute() doubles it again.
bool TwoLevel(int Mode)
{
    return Mode == int(TSchedMode::smDiff2) || Mode == int(TSchedMode::smIncr2);
}

int TodaysWeekday()
{
    return WeekdayOf(ScheduleNow());
}

// Kept untranslated, since retranslate() calls Tr() on them whenever the language is set. The
// position is the index in cbFull, Monday being 0.
const char *const DayNames[] = {N_("Monday"), N_("Tuesday"), N_("Wednesday"), N_("Thursday"),
                                N_("Friday"), N_("Saturday"), N_("Sunday")};

} // namespace

TScheduleDialog::TScheduleDialog(QWidget *Parent) : TVxForm(Parent)
{
    InitDialog("ScheduleDialog", QStringLiteral("vx-schedules.html#altsched"));
    imlGlyphs = new TSVGIconImageList({QStringLiteral("ok"), QStringLiteral("cancel")}, 24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});

    auto *Layout = new QVBoxLayout(this);
    // The dialog follows the size of its contents, so it shrinks and grows as gbFull and gbStart
    // are hidden and shown.
    Layout->setSizeConstraint(QLayout::SetFixedSize);
    const auto RadioGroup = [&](QGroupBox *&Box, const char *Name, QButtonGroup *&Group, QRadioButton **Buttons,
                                int Count, int Columns) {
        Box = new QGroupBox(this);
        Box->setObjectName(QString::fromLatin1(Name));
        auto *Grid = new QGridLayout(Box);
        Group = new QButtonGroup(Box);
        for (int i = 0; i < Count; ++i) {
            Buttons[i] = new QRadioButton(Box);
            Buttons[i]->setObjectName(QStringLiteral("%1%2").arg(QLatin1String(Name)).arg(i));
            // The id is the position in the array, which lets checkedId() serve directly as
            // StepMode or SchedMode.
            Group->addButton(Buttons[i], i);
            Grid->addWidget(Buttons[i], i / Columns, i % Columns);
        }
    };
    RadioGroup(rgSched, "rgSched", SchedButtons, rbSched, 4, 2);
    Layout->addWidget(rgSched);
    // idClicked comes from a click and not from setChecked(), so FormShow() can check buttons
    // without starting this handler.
    connect(SchedButtons, &QButtonGroup::idClicked, this, [this](int Id) { rgSchedClick(Id); });

    gbCycle = new QGroupBox(this);
    gbCycle->setObjectName(QStringLiteral("gbCycle"));
    auto *Cycle = new QGridLayout(gbCycle);
    const auto Steps = [&](TRangeEdit *&Edit, TNumUpDown *&UpDown, QLabel *&Label, const char *Name,
                           const char *UdName, int Row) {
        Label = new QLabel(gbCycle);
        Edit = new TRangeEdit(gbCycle);
        Edit->setObjectName(QString::fromLatin1(Name));
        Edit->SetMinValue(1);
        // A first limit for both edits. FormShow() and the handlers narrow it to the recurrence
        // and to the number of steps.
        Edit->SetMaxValue(MaxDailySteps);
        Edit->setFixedWidth(60);
        UpDown = new TNumUpDown(gbCycle);
        UpDown->setObjectName(QString::fromLatin1(UdName));
        UpDown->SetAssociate(Edit);
        Label->setBuddy(Edit);
        Cycle->addWidget(Label, Row, 0);
        Cycle->addWidget(Edit, Row, 1);
        Cycle->addWidget(UpDown, Row, 2);
    };
    Steps(reZyklus, udZyklus, laZyklus, "reZyklus", "udZyklus", 0);
    Steps(reAktZyk, udAktZyk, laAktZyk, "reAktZyk", "udAktZyk", 1);
    Cycle->setColumnStretch(3, 1);
    Layout->addWidget(gbCycle);
    connect(reZyklus, &QLineEdit::textChanged, this, [this] {
        if (!FShowing)
            reZyklusChange();
    });

    RadioGroup(rgMode, "rgMode", ModeButtons, rbMode, 5, 1);
    Layout->addWidget(rgMode);
    connect(ModeButtons, &QButtonGroup::idClicked, this, [this](int Id) { rgModeClick(Id); });

    auto *Row = new QHBoxLayout;
    gbFull = new QGroupBox(this);
    gbFull->setObjectName(QStringLiteral("gbFull"));
    cbFull = new QComboBox(gbFull);
    cbFull->setObjectName(QStringLiteral("cbFull"));
    // Empty items for now: retranslate() sets their texts by index and needs them to exist.
    for (int i = 0; i < DaysPerWeek; ++i)
        cbFull->addItem(QString());
    (new QVBoxLayout(gbFull))->addWidget(cbFull);
    // Connected after the items are in. Adding the first one changes the current index, and
    // cbFullChange() would then use rbSchedStart before it is created.
    connect(cbFull, &QComboBox::currentIndexChanged, this, [this] { cbFullChange(); });
    Row->addWidget(gbFull);
    gbStart = new QGroupBox(this);
    gbStart->setObjectName(QStringLiteral("gbStart"));
    auto *Start = new QVBoxLayout(gbStart);
    rbImmediate = new QRadioButton(gbStart);
    rbImmediate->setObjectName(QStringLiteral("rbImmediate"));
    rbImmediate->setChecked(true);
    rbSchedStart = new QRadioButton(gbStart);
    rbSchedStart->setObjectName(QStringLiteral("rbSched"));
    Start->addWidget(rbImmediate);
    Start->addWidget(rbSchedStart);
    Row->addWidget(gbStart);
    Layout->addLayout(Row);

    Layout->addLayout(NewOkCancelRow(this, imlGlyphs, glOk, glCancel, OKBtn, CancelBtn));
    SetReadOnlyTabStops(this, QAccessible::isActive());
    // Comes last because it sets texts on nearly all controls created above.
    retranslate();
}

void TScheduleDialog::retranslate()
{
    setWindowTitle(Tr("Alternating schedule"));
    rgSched->setTitle(Tr("Recurrence"));
    const char *const Recurrences[] = {N_("None"), N_("Daily"), N_("Weekly"), N_("1 per week")};
    for (int i = 0; i < 4; ++i)
        rbSched[i]->setText(Tr(Recurrences[i]));
    gbCycle->setTitle(QString());
    laZyklus->setText(Tr("Steps per cycle:"));
    laAktZyk->setText(Tr("Current step:"));
    for (QWidget *W : {static_cast<QWidget *>(reZyklus), static_cast<QWidget *>(laZyklus)})
        W->setToolTip(Tr("Number of recurrent cycles"));
    for (QWidget *W : {static_cast<QWidget *>(reAktZyk), static_cast<QWidget *>(laAktZyk)})
        W->setToolTip(Tr("Number of current cycle"));
    rgMode->setTitle(Tr("Backup mode"));
    const char *const Modes[] = {N_("As defined in task"), N_("1x As defined in task + Differential"),
                                 N_("1x As defined in task + Incremental"), N_("2x As defined in task + Differential"),
                                 N_("2x As defined in task + Incremental")};
    for (int i = 0; i < 5; ++i)
        rbMode[i]->setText(Tr(Modes[i]));
    gbFull->setTitle(Tr("Full backup on"));
    // The leading blank is part of the item text; cbFullChange() trims it off again.
    for (int i = 0; i < DaysPerWeek; ++i)
        cbFull->setItemText(i, QLatin1Char(' ') + Tr(DayNames[i]));
    gbStart->setTitle(Tr("Start backup cycle"));
    rbImmediate->setText(Tr("Immediately"));
    // New item texts do not change the current index, so the text of rbSchedStart must be renewed
    // by hand.
    cbFullChange();
    OKBtn->setText(Tr("OK"));
    CancelBtn->setText(Tr("Cancel"));
}

int TScheduleDialog::StepIndex() const
{
    // checkedId() is -1 when no button is checked, which counts as the first one.
    return std::max(SchedButtons->checkedId(), 0);
}

int TScheduleDialog::ModeIndex() const
{
    return std::max(ModeButtons->checkedId(), 0);
}

void TScheduleDialog::EnableCurrentStep(bool Value)
{
    reAktZyk->setEnabled(Value);
    udAktZyk->setEnabled(Value);
}

void TScheduleDialog::ShowWeekdayStep()
{
    // Disabling the edit also marks the step as tied to the weekday for reZyklusChange() and
    // Execute().
    EnableCurrentStep(false);
    reAktZyk->SetValue(TodaysWeekday());
}

void TScheduleDialog::ShowFullGroups(bool Value)
{
    gbFull->setVisible(Value);
    gbStart->setVisible(Value);
}

void TScheduleDialog::FormShow()
{
    // Setting reZyklus below would otherwise run reZyklusChange(), which puts the current step
    // back to 1 or to the weekday.
    FShowing = true;
    rbMode[std::clamp(int(FSched.SchedMode), 0, 4)]->setChecked(true);
    // The maximum is set before the value, because the limit left from before may be too small for
    // it.
    reZyklus->SetMaxValue(FSched.StepMode == rsDaily || FSched.StepMode == rsNone ? MaxDailySteps : MaxWeeklySteps);
    reZyklus->SetValue(TwoLevel(int(FSched.SchedMode)) ? FSched.NumZyk / 2 : FSched.NumZyk);
    reAktZyk->SetMaxValue(std::max<qint64>(reZyklus->Value(), 1));
    reAktZyk->SetValue(1);
    // LastMode must match the checked button, or the first click on another one could be taken for
    // a repeated click.
    LastMode = std::clamp(FSched.StepMode, 0, 3);
    rbSched[LastMode]->setChecked(true);
    cbFull->setCurrentIndex(std::clamp(FSched.FullZyk, 0, DaysPerWeek - 1));
    const bool Cycle = FSched.StepMode != rsNone;
    reZyklus->setEnabled(Cycle);
    udZyklus->setEnabled(Cycle);
    rgMode->setEnabled(Cycle);
    // Three cases: without a recurrence the step is locked at 1; a weekly recurrence or a count
    // that is no multiple of 7 shows the stored step; daily cycles of whole weeks show the
    // weekday. The doubled count does not disturb the test: 14 divides by 7 just as 7 does.
    if (!Cycle)
        EnableCurrentStep(false);
    else if (FSched.StepMode > rsDaily || FSched.NumZyk % DaysPerWeek != 0) {
        EnableCurrentStep(true);
        reAktZyk->SetValue(FSched.AktZyk);
    } else {
        ShowWeekdayStep();
    }
    ShowFullGroups(FSched.SchedMode != TSchedMode::smNormal && FSched.NumZyk % DaysPerWeek == 0);
    cbFullChange();
    // Kept so that OK without a new recurrence returns the stored position of the cycle.
    FLastZyk = FSched.LastZyk;
    FShowing = false;
}

void TScheduleDialog::rgSchedClick(int Index)
{
    // A click on the button already checked must not throw away the steps entered.
    if (Index == LastMode || Index < 0)
        return;
    // Keeps reZyklusChange() out while the limits and values below pass through states that do not
    // fit together.
    FShowing = true;
    gbFull->hide();
    // Another recurrence makes the old position meaningless, so the cycle begins anew.
    FLastZyk = NewCycle;
    switch (Index) {
    case rsNone:
        EnableCurrentStep(false);
        reZyklus->setEnabled(false);
        udZyklus->setEnabled(false);
        rgMode->setEnabled(false);
        // Without a recurrence the mode group is disabled, so its choice goes back to the plain
        // mode that Execute() will store.
        rbMode[0]->setChecked(true);
        break;
    case rsDaily:
        reZyklus->setEnabled(true);
        udZyklus->setEnabled(true);
        reAktZyk->SetValue(1);
        reZyklus->SetMaxValue(MaxDailySteps);
        reZyklus->SetValue(DefDailySteps);
        // Set before ShowWeekdayStep(), so the limit of 7 is in place when the weekday is entered.
        reAktZyk->SetMaxValue(DefDailySteps);
        ShowWeekdayStep();
        gbFull->setVisible(ModeIndex() != int(TSchedMode::smNormal));
        rgMode->setEnabled(true);
        break;
    // Both weekly recurrences start with 4 steps of at most 52 and a free current step. gbFull
    // stays hidden, since the weekday of the full backup belongs to daily cycles.
    default:
        reZyklus->setEnabled(true);
        udZyklus->setEnabled(true);
        reZyklus->SetMaxValue(MaxWeeklySteps);
        reZyklus->SetValue(DefWeeklySteps);
        reAktZyk->SetMaxValue(DefWeeklySteps);
        EnableCurrentStep(true);
        reAktZyk->SetValue(1);
        rgMode->setEnabled(true);
        break;
    }
    // isHidden() tells what was set for the group itself; isVisible() would also be false while
    // the dialog is not on screen.
    gbStart->setVisible(!gbFull->isHidden());
    LastMode = Index;
    FShowing = false;
}

void TScheduleDialog::reZyklusChange()
{
    // While typing, the edit can hold a number outside its range; the clamped count keeps the
    // limit of the current step at 1 or more.
    const qint64 Count = std::clamp<qint64>(reZyklus->Value(), 1, reZyklus->MaxValue());
    reAktZyk->SetMaxValue(Count);
    // With a daily recurrence 14 steps are two whole weeks and tie the step to the weekday; 10
    // steps free it again, starting at 1.
    if (StepIndex() == rsDaily && Count % DaysPerWeek == 0) {
        ShowWeekdayStep();
    } else {
        EnableCurrentStep(true);
        reAktZyk->SetValue(1);
    }
    // A disabled step edit stands for the weekday case, the one in which a full backup can be
    // given a weekday.
    ShowFullGroups(ModeIndex() != int(TSchedMode::smNormal) && !reAktZyk->isEnabled());
}

void TScheduleDialog::rgModeClick(int Index)
{
    // With reZyklusChange() kept out, the count, the limit and the groups are set once, here.
    FShowing = true;
    reZyklus->SetMaxValue(MaxDailySteps);
    reZyklus->SetValue(DefDailySteps);
    reAktZyk->SetMaxValue(DefDailySteps);
    ShowWeekdayStep();
    ShowFullGroups(Index != int(TSchedMode::smNormal));
    FShowing = false;
}

void TScheduleDialog::cbFullChange()
{
    rbSchedStart->setText(Tr("On next ") + cbFull->currentText().trimmed());
}

bool TScheduleDialog::Execute(TDateTime NextTime, TSchedule &ASched)
{
    Q_UNUSED(NextTime);
    FSched = ASched;
    FormShow();
    SetShowHints(this, ProgSettings.ViewSettings.ShowToolTips);
    // Follows FormShow(), which decides what groups are visible and so how large the dialog is.
    adjustSize();
    PlaceForm(this, QPoint(-1, -1));
    if (exec() != mrOk)
        return false;
    // Starts from the caller's record, so members the dialog does not show keep their values.
    TSchedule S = ASched;
    S.StepMode = StepIndex();
    S.SchedMode = TSchedMode(ModeIndex());
    // A typed count outside the edit's range is taken at its nearest end.
    const int Steps = int(std::clamp<qint64>(reZyklus->Value(), 1, reZyklus->MaxValue()));
    S.NumZyk = TwoLevel(int(S.SchedMode)) ? 2 * Steps : Steps;
    // For a tied step the weekday is taken anew rather than from the edit, so a dialog left open
    // past midnight stores the day on which OK was pressed.
    S.AktZyk = reAktZyk->isEnabled() ? int(std::clamp<qint64>(reAktZyk->Value(), 1, Steps)) : TodaysWeekday();
    S.FullZyk = S.StepMode == rsDaily ? cbFull->currentIndex() : 0;
    // The choice in gbStart counts only while the groups are shown; rbImmediate stays checked when
    // they are hidden.
    if (!gbFull->isHidden() && rbImmediate->isChecked()) {
        S.WeekZyk = 0;
        S.LastZyk = 0;
    } else {
        // Either the stored position or NewCycle after a change of recurrence.
        S.LastZyk = FLastZyk;
    }
    ASched = S;
    return true;
}

bool EditAlternatingSchedule(TDateTime NextTime, TSchedule &ASched)
{
    TScheduleDialog Form(GetMainForm());
    return Form.Execute(NextTime, ASched);
}
