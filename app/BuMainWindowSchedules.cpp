// The page of the internal schedules: sixteen numbered schedules, one in
// the editor at a time, and the overview of all of them.
#include "app/AutoTaskPage.h"
#include "app/BackupTaskList.h"
#include "app/BuMainWindow.h"
#include "app/ScheduleDialog.h"

#include "controls/CheckBoxes.h"
#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "core/fs/PathUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/IniFileUtils.h"
#include "core/settings/VxUtils.h"
#include "core/sys/InitProg.h"
#include "core/text/DateTimeFormat.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"
#include "platform/SessionEnd.h"
#include "schedule/AutoCycle.h"
#include "schedule/ScheduleClock.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTimeEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Glyphs of imlButtons (the window's list).
constexpr int GlyphEdit = 2;
constexpr int GlyphStart = 9;
constexpr int GlyphCopy = 11;
// Row data of the overview: schedule number + 1, and flags.
constexpr int RowActive = 128;
// The flags lie above the numbers 1 to 16, so both fit in one integer. Schedule 3, active and with
// an error, gives 3 + 128 + 256 = 387.
constexpr int RowError = 256;
constexpr int RowDataRole = Qt::UserRole;
// One bit for each of the seven weekdays, with Monday as bit 0: 1 + 2 + 4 + 8 + 16 + 32 + 64 =
// 127.
constexpr unsigned AllWeekdays = 127;
constexpr unsigned MondayOnly = 1;
// Keeps bits 0, 1, 2 and 6 of the stored number and drops the rest, so 0x0F becomes 0x07.
constexpr int LogModeMask = 0x47;
const QColor ActiveColor(0, 0x80, 0);
const QColor InactiveColor(0xFF, 0, 0);

// The position in this list is the combo box index that AutoEndIndex and AutoEndOfIndex convert
// from and to. A changed order here has to be matched there. PriorityItems is bound to
// PriorityIndex and PriorityOfIndex in the same way.
const char *const AutoEndItems[] = {N_("Wait for prompt"), N_("Close automatically"), N_("Not visible"),
                                    N_("Wait only on errors"), N_("Not visible except on errors")};
const char *const PriorityItems[] = {N_("Normal"), N_("Very low"), N_("Low"), N_("High")};

QPoint BelowLeft(const QWidget *W)
{
    return W->mapToGlobal(QPoint(0, W->height()));
}

QPoint BelowRight(const QWidget *W)
{
    return W->mapToGlobal(QPoint(W->width(), W->height()));
}

// The schedule of a row's data; -1 for the row without a schedule.
int ScheduleOfRow(int Data)
{
    // Clearing both flags of 387 leaves 3, which is index 2. The placeholder row carries 0 and so
    // gives -1.
    return (Data & ~(RowActive | RowError)) - 1;
}

} // namespace

// Creates the controls and their connections but hardly any text. Combo and check lists get empty
// entries, which RetranslateSchedules fills by index, so that it must run after this method and
// can run again on a change of language. The values of a schedule come in later through
// ShowAutoTask.
QWidget *TBuMainWindow::BuildSchedulesPage()
{
    auto *Page = new QWidget(this);
    Page->setObjectName(QStringLiteral("tsAutoBackup"));
    auto *Layout = new QVBoxLayout(Page);

    pnAutoButtons = new QWidget(Page);
    pnAutoButtons->setObjectName(QStringLiteral("pnAutoButtons"));
    auto *Numbers = new QHBoxLayout(pnAutoButtons);
    Numbers->setContentsMargins(0, 0, 0, 0);
    AutoTaskButtons = new QButtonGroup(pnAutoButtons);
    for (int i = 0; i < AutoTaskCount; ++i) {
        AutoTaskBtn[i] = new QToolButton(pnAutoButtons);
        AutoTaskBtn[i]->setObjectName(QStringLiteral("AutoTaskBtn%1").arg(i));
        AutoTaskBtn[i]->setText(QString::number(i + 1));
        AutoTaskBtn[i]->setCheckable(true);
        // The button's id is the schedule's index from 0, while its caption counts from 1.
        // AutoTaskBtnClick gets the id and can use it as an index directly.
        AutoTaskButtons->addButton(AutoTaskBtn[i], i);
        Numbers->addWidget(AutoTaskBtn[i]);
    }
    Numbers->addStretch(1);
    connect(AutoTaskButtons, &QButtonGroup::idClicked, this, [this](int Id) { AutoTaskBtnClick(Id); });
    Layout->addWidget(pnAutoButtons);

    auto *Columns = new QHBoxLayout;
    gbAutoStart = new QGroupBox(Page);
    gbAutoStart->setObjectName(QStringLiteral("gbAutoStart"));
    auto *Edit = new QGridLayout(gbAutoStart);
    AutoTaskName = new QLineEdit(gbAutoStart);
    AutoTaskName->setObjectName(QStringLiteral("AutoTaskName"));
    // Creates a button, stores it in the given member and returns it for the layout. The inner
    // lambda takes Click by value because it outlives this function, whereas the outer one may
    // capture by reference.
    const auto Button = [&](TKqButton *&B, const char *Name, void (TBuMainWindow::*Click)(), int Glyph = -1) {
        B = NewDialogButton(gbAutoStart, Name, imlButtons, Glyph, 0);
        connect(B, &QPushButton::clicked, this, [this, Click] { (this->*Click)(); });
        return B;
    };
    // One field a row, so that the editor keeps its controls whole at the
    // window's minimum size.
    Edit->addWidget(AutoTaskName, 0, 0, 1, 2);
    auto *TaskButtons = new QHBoxLayout;
    TaskButtons->addWidget(Button(bbLoadAutoTask, "bbLoadAutoTask", &TBuMainWindow::bbLoadAutoTaskClick));
    TaskButtons->addWidget(Button(bbRemTask, "bbRemTask", &TBuMainWindow::bbRemTaskClick));
    TaskButtons->addWidget(Button(bbEditTask, "bbEditTask", &TBuMainWindow::bbEditTaskClick, GlyphEdit));
    TaskButtons->addWidget(Button(btbRunAuto, "btbRunAuto", &TBuMainWindow::btbRunAutoClick, GlyphStart));
    TaskButtons->addStretch(1);
    Edit->addLayout(TaskButtons, 1, 0, 1, 2);

    laAutoStart = new QLabel(gbAutoStart);
    cbAutoStart = new QComboBox(gbAutoStart);
    cbAutoStart->setObjectName(QStringLiteral("cbAutoStart"));
    // The index in this box is the TAutoStart value itself, cast both ways without a table. The
    // entries must therefore follow the enumeration from 0 up to asByRequest without gaps.
    for (int i = 0; i <= int(asByRequest); ++i)
        cbAutoStart->addItem(QString());
    laAutoStart->setBuddy(cbAutoStart);
    // The activated signal comes only from a choice by the user. Setting the index in code, as
    // ShowAutoTask does, raises no confirmation question.
    connect(cbAutoStart, &QComboBox::activated, this, [this](int Index) { ChangeAutoMode(TAutoStart(Index), false); });
    Edit->addWidget(laAutoStart, 2, 0);
    Edit->addWidget(cbAutoStart, 2, 1, Qt::AlignLeft);
    laAutoTime = new QLabel(gbAutoStart);
    dtpAutoTime = new QTimeEdit(gbAutoStart);
    dtpAutoTime->setObjectName(QStringLiteral("dtpAutoTime"));
    dtpAutoTime->setDisplayFormat(PickerTimeFormat);
    laAutoTime->setBuddy(dtpAutoTime);
    // timeChanged is also emitted when code sets the time. Without the test of AtShowing, filling
    // the editor would compute a new start and overwrite the one stored in the schedule.
    connect(dtpAutoTime, &QTimeEdit::timeChanged, this, [this] {
        if (!AtShowing)
            AutoTimeChange();
    });
    laWeekdays = new QLabel(gbAutoStart);
    ccWeekdays = new TCheckComboBox(gbAutoStart);
    ccWeekdays->setObjectName(QStringLiteral("ccWeekdays"));
    for (int i = 0; i < 7; ++i)
        ccWeekdays->AddChecked(QString(), false);
    laWeekdays->setBuddy(ccWeekdays);
    connect(ccWeekdays, &TCheckComboBox::checkClicked, this, [this] {
        if (!AtShowing)
            AutoTimeChange();
    });
    auto *TimeRow = new QHBoxLayout;
    for (QWidget *W : std::initializer_list<QWidget *>{laAutoTime, dtpAutoTime, laWeekdays})
        TimeRow->addWidget(W);
    TimeRow->addWidget(ccWeekdays, 1);
    Edit->addLayout(TimeRow, 3, 1);
    // The check box's text wraps in a label of its own (long in German).
    auto *MissedRow = new QHBoxLayout;
    cbRunIfMissed = new QCheckBox(gbAutoStart);
    cbRunIfMissed->setObjectName(QStringLiteral("cbRunIfMissed"));
    laRunIfMissed = new QLabel(gbAutoStart);
    laRunIfMissed->setObjectName(QStringLiteral("laRunIfMissed"));
    laRunIfMissed->setWordWrap(true);
    laRunIfMissed->setBuddy(cbRunIfMissed);
    MissedRow->addWidget(cbRunIfMissed, 0, Qt::AlignTop);
    MissedRow->addWidget(laRunIfMissed, 1);
    Edit->addLayout(MissedRow, 4, 1);
    laSessionHint = new QLabel(gbAutoStart);
    laSessionHint->setObjectName(QStringLiteral("laSessionHint"));
    laSessionHint->setWordWrap(true);
    Edit->addWidget(laSessionHint, 5, 0, 1, 2);

    gbAltSched = new QGroupBox(gbAutoStart);
    gbAltSched->setObjectName(QStringLiteral("gbAltSched"));
    auto *Alt = new QHBoxLayout(gbAltSched);
    laSchedInfo = new QLabel(gbAltSched);
    laSchedInfo->setObjectName(QStringLiteral("laSchedInfo"));
    Alt->addWidget(laSchedInfo, 1);
    bbAltSched = NewDialogButton(gbAltSched, "bbAltSched", imlButtons, -1, 0);
    connect(bbAltSched, &QPushButton::clicked, this, [this] { bbAltSchedClick(); });
    Alt->addWidget(bbAltSched, 0, Qt::AlignTop);
    Edit->addWidget(gbAltSched, 6, 0, 1, 2);

    // Adds a label and a combo box as one grid row. Box and Label are references to the member
    // pointers, so the members are set here.
    const auto Combo = [&](QComboBox *&Box, QLabel *&Label, const char *Name, int Count, int Row) {
        Label = new QLabel(gbAutoStart);
        Box = new QComboBox(gbAutoStart);
        Box->setObjectName(QString::fromLatin1(Name));
        for (int i = 0; i < Count; ++i)
            Box->addItem(QString());
        Label->setBuddy(Box);
        Edit->addWidget(Label, Row, 0);
        Edit->addWidget(Box, Row, 1, Qt::AlignLeft);
    };
    // The number of entries comes from the text array, which keeps the loops in
    // RetranslateSchedules within its bounds.
    Combo(AutoEndCbx, laAutoEnd, "AutoEndCbx", int(std::size(AutoEndItems)), 7);
    Combo(PriorityCB, laPriority, "PriorityCB", int(std::size(PriorityItems)), 8);

    laLastAutoBu = new QLabel(gbAutoStart);
    LastAutoBuTime = new QLabel(gbAutoStart);
    LastAutoBuTime->setObjectName(QStringLiteral("LastAutoBuTime"));
    LastBackupStatus = new QLabel(gbAutoStart);
    LastBackupStatus->setObjectName(QStringLiteral("LastBackupStatus"));
    LastBackupStatus->setStyleSheet(QStringLiteral("color: red"));
    LastBackupStatus->setWordWrap(true);
    auto *LastRow = new QHBoxLayout;
    LastRow->addWidget(LastAutoBuTime);
    LastRow->addWidget(LastBackupStatus, 1);
    Edit->addWidget(laLastAutoBu, 9, 0);
    Edit->addLayout(LastRow, 9, 1);
    auto *LogRow = new QHBoxLayout;
    laAutoLog = new QLabel(gbAutoStart);
    laAutoLog->setObjectName(QStringLiteral("laAutoLog"));
    LogRow->addWidget(laAutoLog, 1);
    LogRow->addWidget(Button(bbShowLog, "bbShowLog", &TBuMainWindow::bbShowLogClick));
    Edit->addLayout(LogRow, 10, 0, 1, 2);
    Edit->setRowStretch(11, 1);
    Edit->setColumnStretch(1, 1);
    Columns->addWidget(gbAutoStart, 0);

    auto *Right = new QVBoxLayout;
    auto *ListHead = new QHBoxLayout;
    laSchedules = new QLabel(Page);
    QFont Bold = laSchedules->font();
    Bold.setBold(true);
    laSchedules->setFont(Bold);
    laSchedules->setWordWrap(true);
    ListHead->addWidget(laSchedules, 1);
    bbSchedList = NewDialogButton(Page, "bbSchedList", imlButtons, GlyphCopy, 0);
    connect(bbSchedList, &QPushButton::clicked, this, [this] { bbSchedListClick(); });
    ListHead->addWidget(bbSchedList);
    Right->addLayout(ListHead);
    lvSchedules = new QTreeWidget(Page);
    lvSchedules->setObjectName(QStringLiteral("lvSchedules"));
    lvSchedules->setColumnCount(2);
    lvSchedules->setHeaderHidden(true);
    lvSchedules->setRootIsDecorated(false);
    lvSchedules->setFirstColumnSpanned(0, QModelIndex(), false);
    lvSchedules->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    laSchedules->setBuddy(lvSchedules);
    connect(lvSchedules, &QTreeWidget::itemClicked, this, [this] { lvSchedulesClick(); });
    connect(lvSchedules, &QTreeWidget::itemDoubleClicked, this, [this] { lvSchedulesDblClick(); });
    Right->addWidget(lvSchedules, 1);
    cbSysTray = new QCheckBox(Page);
    cbSysTray->setObjectName(QStringLiteral("cbSysTray"));
    connect(cbSysTray, &QCheckBox::clicked, this, [this] { cbSysTrayClick(); });
    Right->addWidget(cbSysTray);
    bbExit = NewDialogButton(Page, "bbExit", imlButtons, -1, 0);
    connect(bbExit, &QPushButton::clicked, this, [this] { close(); });
    Right->addWidget(bbExit, 0, Qt::AlignRight);
    Columns->addLayout(Right, 1);
    Layout->addLayout(Columns, 1);
    return Page;
}

void TBuMainWindow::RetranslateSchedules()
{
    laAutoStart->setText(Tr("Schedule:"));
    AutoTaskName->setToolTip(Tr("Name of automatic backup"));
    bbLoadAutoTask->setText(Tr("Select"));
    bbLoadAutoTask->setToolTip(Tr("Select backup task"));
    bbRemTask->setText(Tr("Delete"));
    bbRemTask->setToolTip(Tr("Delete backup schedule"));
    bbEditTask->setToolTip(Tr("Edit backup task"));
    btbRunAuto->setToolTip(Tr("Run unscheduled backup"));
    cbAutoStart->setToolTip(Tr("Time schedule for backup"));
    // Kinds is indexed by the position in the box, so AutoStartTexts has to deliver at least as
    // many texts, in the order of TAutoStart.
    const QStringList Kinds = AutoStartTexts();
    for (int i = 0; i < cbAutoStart->count(); ++i)
        cbAutoStart->setItemText(i, QLatin1Char(' ') + Kinds[i]);
    dtpAutoTime->setToolTip(Tr("Time of day"));
    laWeekdays->setText(Tr("on"));
    const QStringList Days = WeekdayTexts();
    for (int i = 0; i < 7; ++i)
        ccWeekdays->SetItemTexts(i, Days[i]);
    ccWeekdays->SetHintPrefix(Tr("Selected days: "));
    laRunIfMissed->setText(Tr("Run on next logon if scheduled start was missed"));
    cbRunIfMissed->setAccessibleName(laRunIfMissed->text());
    laSessionHint->setText(SessionEndHintText());
    gbAltSched->setTitle(Tr("Alternating schedule"));
    bbAltSched->setText(Tr("Settings"));
    laAutoEnd->setText(Tr("Status window"));
    for (int i = 0; i < AutoEndCbx->count(); ++i)
        AutoEndCbx->setItemText(i, QLatin1Char(' ') + Tr(AutoEndItems[i]));
    laPriority->setText(Tr("Backup priority"));
    PriorityCB->setToolTip(Tr("Process priority for automatic backup"));
    for (int i = 0; i < PriorityCB->count(); ++i)
        PriorityCB->setItemText(i, QLatin1Char(' ') + Tr(PriorityItems[i]));
    laLastAutoBu->setText(Tr("Last backed up:"));
    bbShowLog->setText(Tr("Show log"));
    bbShowLog->setToolTip(Tr("Show log file"));
    cbSysTray->setText(Tr("Keep running in background"));
    laSchedules->setText(Tr("Schedule for coming backups"));
    lvSchedules->setToolTip(Tr("Edit backup schedule"));
    bbSchedList->setToolTip(Tr("Copy list of schedules to clipboard"));
    UpdateExitButton();
    // The title, the last run and the log mode are put together from translated parts by
    // ShowAutoTask, so it must run again to change their language. Before the first schedule is
    // shown, AutoTaskNr is negative and there is nothing to redo.
    if (AutoTaskNr >= 0) {
        const int Nr = AutoTaskNr;
        ShowAutoTask(Nr);
    }
}

// ---- The editor ---------------------------------------------------------------------------

int TBuMainWindow::ReadTaskLogMode(const QString &TaskFile)
{
    // No task or a missing file counts as log mode 0, and so does a file that cannot be read. The
    // caller only shows the mode, so it needs no error.
    if (TaskFile.isEmpty() || !QFileInfo(TaskFile).isFile())
        return 0;
    try {
        const TMemIniFile Ini(TaskFile);
        // A task file without an entry of its own takes the log mode of the general preferences.
        // The mask applies to either value.
        return Ini.ReadInteger(QStringLiteral("Global"), QStringLiteral("LogFile"), ProgSettings.LogSettings.LogMode)
               & LogModeMask;
    } catch (const Exception &) {
        return 0;
    }
}

// Decides from the mode alone which fields are shown. AutoTimeChange later reads the mode's fields
// by their hidden state, so this has to run before it whenever the mode changes.
void TBuMainWindow::ShowModeFields(TAutoStart Mode)
{
    const TAutoModeView View = AutoModeView(Mode);
    laAutoTime->setText(Mode == asLogoff ? Tr("not before") : Tr("at"));
    laAutoTime->setVisible(View.Time);
    dtpAutoTime->setVisible(View.Time);
    ccWeekdays->setVisible(View.Weekdays);
    laWeekdays->setVisible(View.Weekdays);
    ccWeekdays->setFocusPolicy(ccWeekdays->isEnabled() ? Qt::StrongFocus : Qt::NoFocus);
    cbRunIfMissed->setVisible(View.RunIfMissed);
    laRunIfMissed->setVisible(View.RunIfMissed);
    // Both of these modes depend on the end of the session. The hint appears only when the
    // platform cannot be asked about that end, and a seam can supply the answer in place of the
    // real query.
    const bool AtLogoff = Mode == asLogoff || Mode == asWeekDay;
    laSessionHint->setVisible(AtLogoff && !(Seams.CanQuerySessionEnd ? Seams.CanQuerySessionEnd()
                                                                       : GetSessionEnd()->CanQuery()));
}

// Loads a schedule from its record into the editor and makes it the current one. It overwrites
// whatever the fields hold, so edits to the previous schedule have to be saved with StoreAutoTask
// beforehand. An index out of range changes nothing.
void TBuMainWindow::ShowAutoTask(int AIndex)
{
    if (AIndex < 0 || AIndex >= int(AutoTasks().size()))
        return;
    // Held until the last field is set, so that the handlers for time and weekdays take none of
    // these changes for the user's.
    AtShowing = true;
    TAutoTask &T = AutoTasks()[AIndex];
    AutoTaskNr = AIndex;
    // Checking a button in code does not emit idClicked, so this does not lead back into
    // AutoTaskBtnClick. The exclusive group releases the button that was checked before.
    AutoTaskBtn[AIndex]->setChecked(true);
    gbAutoStart->setTitle(OrdinalStr(AIndex + 1) + Tr("Backup schedule"));
    AutoTaskName->setText(T.TaskName);
    AutoTaskName->setToolTip(T.TaskPath);
    // A slot without a task cannot be scheduled. Showing it therefore also changes the record, not
    // just the display.
    if (T.TaskName.isEmpty())
        T.BuProcess = asNone;
    bbEditTask->setEnabled(!T.TaskName.isEmpty());
    LastAutoBuTime->setText(T.LastTime <= 0 ? Tr("Not yet run")
                                            : FormatDateTime(DateFormat + QLatin1Char(' ') + ShortTimeFormat, T.LastTime));
    LastBackupStatus->setText(T.ErrStatus != 0 ? GetTaskResultText(T.ErrStatus) : QString());
    laAutoLog->setText(Tr("Log: ") + GetLogModeText(ReadTaskLogMode(T.TaskPath)));
    // AutoMode is the editor's working copy of the mode. StoreAutoTask compares it with BuProcess
    // to see whether the user changed the mode.
    AutoMode = T.BuProcess;
    cbAutoStart->setCurrentIndex(int(T.BuProcess));
    dtpAutoTime->setTime(TimeOfDay(T.NextTime));
    ccWeekdays->SetSelected(T.WeekDay);
    ShowModeFields(T.BuProcess);
    cbRunIfMissed->setChecked(T.RunIfMissed);
    laSchedInfo->setText(T.GetScheduleInfo());
    PriorityCB->setCurrentIndex(PriorityIndex(T.ThPr));
    AutoEndCbx->setCurrentIndex(AutoEndIndex(T.AutoEnd));
    AtShowing = false;
}

// The reverse of ShowAutoTask: writes the editor's fields into the record. The range check makes a
// call with -1 harmless, which lets callers pass AutoTaskNr even when no schedule is shown.
void TBuMainWindow::StoreAutoTask(int AIndex)
{
    if (AIndex < 0 || AIndex >= int(AutoTasks().size()))
        return;
    TAutoTask &T = AutoTasks()[AIndex];
    T.TaskName = AutoTaskName->text();
    const unsigned Mask = ccWeekdays->Selected() & AllWeekdays;
    // Has to be worked out before the record is overwritten in the next lines, since afterwards
    // the old and new values would be equal.
    const bool Changed = T.BuProcess != AutoMode || Mask != T.WeekDay;
    T.BuProcess = AutoMode;
    const TDateTime Now = ScheduleNow();
    switch (AutoMode) {
    case asWeekly:
    case asWeekDay:
        T.WeekDay = Mask;
        T.RunIfMissed = cbRunIfMissed->isChecked();
        // Only a changed mode or day selection moves the next start. Storing also happens on a
        // mere switch to another schedule, and that must not disturb a start already planned.
        if (Changed)
            T.NextTime = NextScheduledDay(Mask, AutoMode == asWeekDay, Now);
        break;
    case asDailyAt:
        // NextTime is left alone here. For this mode it is set by AutoTimeChange, as soon as the
        // time or the days are edited.
        T.WeekDay = Mask;
        T.RunIfMissed = cbRunIfMissed->isChecked();
        break;
    case asByRequest:
        // Runs on request have no planned start that could be missed, so RunIfMissed is cleared
        // whatever the check box says.
        T.WeekDay = Mask;
        T.RunIfMissed = false;
        break;
    default:
        // Reached by asNone and asLogoff among others. These keep the weekdays of the record
        // unchanged and take the next start from the time field alone.
        T.RunIfMissed = false;
        T.NextTime = NextStartAt(Now, dtpAutoTime->time());
        break;
    }
    T.AutoEnd = AutoEndOfIndex(AutoEndCbx->currentIndex());
    T.ThPr = PriorityOfIndex(PriorityCB->currentIndex());
}

// Called for edits of the time or the weekdays, and at the end of a mode change. It writes
// straight to the record, without waiting for StoreAutoTask, so that the overview shows the new
// start at once.
void TBuMainWindow::AutoTimeChange()
{
    if (AutoTaskNr < 0)
        return;
    TAutoTask &T = AutoTasks()[AutoTaskNr];
    // isHidden tells whether the field itself was hidden for this mode. isVisible would also be
    // false while the page or the window is not showing, and the days would then be ignored.
    const bool Weekdays = !ccWeekdays->isHidden();
    if (Weekdays)
        T.WeekDay = ccWeekdays->Selected() & AllWeekdays;
    T.NextTime = NextStartOfChange(ScheduleNow(), AutoMode, !dtpAutoTime->isHidden(), dtpAutoTime->time(), Weekdays,
                                   T.WeekDay);
    UpdateSchedules(AutoTaskNr);
}

// Changes the mode of the current schedule: asks, fills in the defaults of the new mode, stores
// them, then brings the flags, the background box and the next start into line. Force lets the
// call through even if the mode is already the wanted one.
void TBuMainWindow::ChangeAutoMode(TAutoStart NewMode, bool Force)
{
    if (!isVisible() || AtShowing || AutoTaskNr < 0)
        return;
    if (!Force && NewMode == AutoMode)
        return;
    const QString Name = AutoTaskName->text();
    // An empty question means that none is asked. That is the case when a disabled schedule is
    // switched on, as nothing in use is lost by it.
    QString Question;
    if (NewMode == asNone)
        Question = Tr("Do you really want to disable this automatic backup (%s)?");
    else if (AutoMode != asNone)
        Question = Tr("Do you really want to change this automatic backup (%s)?");
    if (!Question.isEmpty() && !AskConfirmationAt(BelowLeft(cbAutoStart), SafeFormat(Question, {Name}), mbYes)) {
        // The box already displays the refused mode. Reloading the record brings back the old one,
        // because AutoMode and BuProcess have not been touched yet.
        ShowAutoTask(AutoTaskNr);
        return;
    }
    // Set before StoreAutoTask, while BuProcess still holds the old mode. The difference makes
    // StoreAutoTask compute a new start for the weekly modes.
    AutoMode = NewMode;
    AtShowing = true;
    cbAutoStart->setCurrentIndex(int(NewMode));
    // Only these two modes get a preset time: 08:00 as the earliest time for the logoff mode, and
    // the current time of day for the daily one. Other modes leave the field as it was.
    if (NewMode == asDailyAt || NewMode == asLogoff) {
        dtpAutoTime->setTime(NewMode == asLogoff ? QTime(8, 0) : TimeOfDay(ScheduleNow()));
    }
    // Daily and on-request schedules begin with all seven days, 127, and the others with Monday
    // alone, 1.
    ccWeekdays->SetSelected(NewMode == asDailyAt || NewMode == asByRequest ? AllWeekdays : MondayOnly);
    ShowModeFields(NewMode);
    cbRunIfMissed->setChecked(AutoModeView(NewMode).RunIfMissed);
    // Index 1 is "Close automatically" and index 0 is "Wait for prompt" in AutoEndItems.
    AutoEndCbx->setCurrentIndex(NewMode == asDailyAt || NewMode == asLogoff || NewMode == asWeekDay ? 1 : 0);
    AtShowing = false;
    StoreAutoTask(AutoTaskNr);
    UpdateAutoFlags();
    // A box that is already checked stays checked here, even if no schedule needs the background
    // any longer. The switch between schedules passes WaitActive alone and can also clear it.
    SetSysTray(cbSysTray->isChecked() || Form.Main.WaitActive);
    UpdateExitButton();
    if (AutoModeView(NewMode).Time)
        dtpAutoTime->setFocus();
    // Comes after ShowModeFields and StoreAutoTask, since it relies on the visible fields and on
    // the weekdays of the new mode. It also redraws the overview, and the schedule text in the
    // next line then reads the final start.
    AutoTimeChange();
    laSchedInfo->setText(AutoTasks()[AutoTaskNr].GetScheduleInfo());
}

// Recomputes the three flags from the records, not from the editor. Edits of the current schedule
// count only once they are stored, which is why callers run StoreAutoTask or write the record
// first.
void TBuMainWindow::UpdateAutoFlags()
{
    TMainSettings &M = Form.Main;
    M.AutoActive = M.WaitActive = M.LogOffActive = false;
    for (const TAutoTask &T : AutoTasks()) {
        // A slot without a task file cannot run, so a mode left in it must not keep a flag set.
        if (T.TaskPath.isEmpty())
            continue;
        M.AutoActive = M.AutoActive || T.BuProcess != asNone;
        M.WaitActive = M.WaitActive || T.BuProcess == asDailyAt || T.BuProcess == asLogoff || T.BuProcess == asWeekDay;
        M.LogOffActive = M.LogOffActive || T.BuProcess == asLogoff || T.BuProcess == asWeekDay;
    }
}

void TBuMainWindow::UpdateExitButton()
{
    const bool Background = cbSysTray->isChecked();
    bbExit->setText(Background ? Tr("Standby") : Tr("End"));
    bbExit->setToolTip(Background ? Tr("Move Voskara to background") : Tr("Close Voskara"));
}

// While the window is not visible, a change of the box, as SetSysTray may make during start,
// leaves WaitActive and the button's caption alone.
void TBuMainWindow::cbSysTrayClick()
{
    if (!isVisible())
        return;
    Form.Main.WaitActive = cbSysTray->isChecked();
    UpdateExitButton();
}

void TBuMainWindow::SetSysTray(bool Value)
{
    // A change acts as a click would.
    if (cbSysTray->isChecked() == Value)
        return;
    // setChecked emits no clicked signal, so the handler has to be called by hand.
    cbSysTray->setChecked(Value);
    cbSysTrayClick();
}

void TBuMainWindow::SetButtonHints()
{
    for (int i = 0; i < AutoTaskCount; ++i)
        AutoTaskBtn[i]->setToolTip(AutoTasks()[i].TaskName);
}

// ---- The overview -------------------------------------------------------------------------

void TBuMainWindow::UpdateSchedules(int ASelIndex)
{
    // Clearing and refilling would otherwise report selection changes for rows that are just being
    // removed or built.
    const QSignalBlocker Block(lvSchedules);
    lvSchedules->clear();
    QFont Bold = lvSchedules->font();
    Bold.setBold(true);
    QTreeWidgetItem *Selected = nullptr;
    for (int i = 0; i < int(AutoTasks().size()); ++i) {
        const TAutoTask &T = AutoTasks()[i];
        if (T.TaskPath.isEmpty())
            continue;
        // Each schedule takes two rows: this one with the number and the task, and below it one
        // with the description. lvSchedulesClick relies on their order, and on column 0 being
        // empty in the second row only.
        auto *A = new QTreeWidgetItem(lvSchedules, {OrdinalStr(i + 1), Tr("Backup task") + QStringLiteral(": ") + T.TaskName});
        A->setData(0, RowDataRole, i + 1);
        A->setFont(0, Bold);
        const QString Code = T.GetAltSchedDesc();
        const bool Active = T.BuProcess != asNone;
        auto *B = new QTreeWidgetItem(lvSchedules, {QString(), T.GetScheduleDesc()
                                                                  + (Active && !Code.isEmpty() ? QStringLiteral(" (") + Code + QLatin1Char(')')
                                                                                               : QString())});
        // Both rows carry the number, so a click on either finds the schedule. The flags are added
        // to the second row only, and ScheduleOfRow removes them again.
        B->setData(0, RowDataRole, (i + 1) | (Active ? RowActive : 0) | (T.ErrStatus > 0 ? RowError : 0));
        B->setForeground(1, Active ? ActiveColor : InactiveColor);
        if (T.ErrStatus > 0)
            B->setIcon(0, style()->standardIcon(QStyle::SP_MessageBoxCritical));
        if (i == ASelIndex)
            Selected = A;
    }
    if (lvSchedules->topLevelItemCount() == 0) {
        auto *None = new QTreeWidgetItem(lvSchedules, {QString(), Tr("No automatic backups configured")});
        // The value 0 marks a row without a schedule, which clicks and double clicks then ignore.
        None->setData(0, RowDataRole, 0);
        return;
    }
    if (Selected) {
        lvSchedules->setCurrentItem(Selected);
        lvSchedules->scrollToItem(Selected);
    }
}

void TBuMainWindow::lvSchedulesClick()
{
    QTreeWidgetItem *Item = lvSchedules->currentItem();
    if (!Item)
        return;
    const int Index = ScheduleOfRow(Item->data(0, RowDataRole).toInt());
    if (Index < 0)
        return;
    // A click on the second row of a schedule selects its first.
    if (Item->text(0).isEmpty()) {
        // UpdateSchedules adds the rows in pairs, so the row directly above belongs to the same
        // schedule.
        const QSignalBlocker Block(lvSchedules);
        lvSchedules->setCurrentItem(lvSchedules->itemAbove(Item));
    }
    // Leaving a schedule saves its edits. This must come before ShowAutoTask, which replaces the
    // fields and AutoTaskNr.
    if (Index != AutoTaskNr)
        StoreAutoTask(AutoTaskNr);
    UpdateAutoFlags();
    SetSysTray(Form.Main.WaitActive);
    ShowAutoTask(Index);
}

void TBuMainWindow::lvSchedulesDblClick()
{
    QTreeWidgetItem *Item = lvSchedules->currentItem();
    const int Index = Item ? ScheduleOfRow(Item->data(0, RowDataRole).toInt()) : -1;
    // The index is tested first, as -1 must not reach the list. A schedule whose task file no
    // longer exists cannot be opened on the backup page.
    if (Index < 0 || !QFileInfo(AutoTasks()[Index].TaskPath).isFile())
        return;
    const QString File = AutoTasks()[Index].TaskPath;
    // The list is changed as a copy and handed back through SetTasks, then saved before the task
    // is selected and the page switched.
    TTaskList List = Tasks();
    InsertTaskLine(List, File, 0, false);
    SetTasks(List);
    SaveSettings();
    SetCurrentTask(File);
    ShowPage(pgBackup);
}

void TBuMainWindow::AutoTaskBtnClick(int Index)
{
    // The order matters: the old schedule is stored, the flags are taken from the records, and
    // only then is the new one loaded. After ShowAutoTask, AutoTaskNr is the new index, so the
    // overview marks the schedule just chosen.
    StoreAutoTask(AutoTaskNr);
    UpdateAutoFlags();
    SetSysTray(Form.Main.WaitActive);
    ShowAutoTask(Index);
    UpdateSchedules(AutoTaskNr);
}

// ---- Commands -----------------------------------------------------------------------------

void TBuMainWindow::bbLoadAutoTaskClick()
{
    if (AutoTaskNr < 0)
        return;
    // An empty slot is filled without a question; only a task already entered needs the user's
    // consent.
    TAutoTask &T = AutoTasks()[AutoTaskNr];
    if (!T.TaskName.isEmpty()
        && !AskConfirmationAt(BelowRight(bbLoadAutoTask),
                              SafeFormat(Tr("Replace automatic task no. %u?"), {qlonglong(AutoTaskNr + 1)}), mbYes))
        return;
    const QString Title = Tr("Select backup task");
    QString File;
    if (Seams.SelectTaskFile)
        File = Seams.SelectTaskFile(Title, TaskDir);
    else
        File = QFileDialog::getOpenFileName(this, Title, TaskDir,
                                            SafeFormat(Tr("Backup tasks") + QStringLiteral(" (*.%s);;"), {QStringLiteral("buj")})
                                                + Tr("all") + QStringLiteral(" (*)"));
    if (File.isEmpty())
        return;
    // Only the task is exchanged. Mode, time and weekdays of the slot stay, so a replaced task
    // runs on the schedule of its predecessor.
    T.TaskPath = File;
    // Only the last suffix is dropped: "daily.full.buj" becomes "daily.full".
    T.TaskName = QFileInfo(File).completeBaseName();
    AutoTaskName->setText(T.TaskName);
    AutoTaskName->setToolTip(T.TaskPath);
    UpdateSchedules(AutoTaskNr);
    ShowAutoTask(AutoTaskNr);
    SetButtonHints();
    UpdateAutoFlags();
    SetSysTray(cbSysTray->isChecked() || Form.Main.WaitActive);
}

void TBuMainWindow::bbRemTaskClick()
{
    if (AutoTaskNr < 0)
        return;
    TAutoTask &T = AutoTasks()[AutoTaskNr];
    if (AskConfirmationAt(BelowLeft(bbRemTask),
                          SafeFormat(Tr("Do you really want to remove this automatic backup (%s)?"), {T.TaskName}),
                          mbYes)) {
        // The slot is emptied, not removed from the list, so the other schedules keep their
        // numbers. Without a path it drops out of the overview and of the flags.
        T.TaskPath.clear();
        T.TaskName.clear();
        AutoTaskName->clear();
        T.Reset();
        cbAutoStart->setCurrentIndex(int(asNone));
        ChangeAutoMode(asNone, true);
        SetButtonHints();
    }
    UpdateSchedules(AutoTaskNr);
    UpdateAutoFlags();
    SetSysTray(Form.Main.WaitActive);
}

void TBuMainWindow::bbEditTaskClick()
{
    if (AutoTaskNr < 0 || AutoTasks()[AutoTaskNr].TaskName.isEmpty() || !Seams.EditBackupTask)
        return;
    // An empty name means that the editing ended without a result, and the current task then stays
    // selected.
    const QString Name = Seams.EditBackupTask(AutoTasks()[AutoTaskNr].TaskPath, 0);
    if (Name.isEmpty())
        return;
    SetCurrentTask(Name);
    AddBackupTask(Name);
    SelectCurrentTask();
}

void TBuMainWindow::btbRunAutoClick()
{
    if (AutoTaskNr < 0 || !AskConfirmationAt(BelowLeft(bbRemTask), Tr("Run unscheduled backup"), mbYes))
        return;
    // The run is told only the number of the schedule, "#3" for index 2, so the edits have to be
    // in the record before it starts.
    StoreAutoTask(AutoTaskNr);
    TaskActive = true;
    Form.BackupIsRunning = true;
    Form.RunBackupTasks(QStringLiteral("#%1").arg(AutoTaskNr + 1), 1, iaPrompt, BuThPr);
    Form.BackupIsRunning = false;
    TaskActive = false;
    // If the program was asked to end during the run, the page is left alone. Otherwise the editor
    // and the overview are reloaded to show the time and the result of this run.
    if (Form.EndIfRequested())
        return;
    ShowAutoTask(AutoTaskNr);
    UpdateSchedules(AutoTaskNr);
}

void TBuMainWindow::bbShowLogClick()
{
    if (AutoTaskNr < 0)
        return;
    ShowLogFile(GetBackupLogName(AutoTasks()[AutoTaskNr].TaskPath));
}

void TBuMainWindow::bbAltSchedClick()
{
    if (AutoTaskNr < 0)
        return;
    // The dialog starts from the record's next start, so pending edits in the editor are stored
    // before it opens.
    StoreAutoTask(AutoTaskNr);
    TAutoTask &T = AutoTasks()[AutoTaskNr];
    const bool Done = Seams.EditAlternatingSchedule ? Seams.EditAlternatingSchedule(T.NextTime, T.SchedProps)
                                                    : EditAlternatingSchedule(T.NextTime, T.SchedProps);
    if (!Done)
        return;
    laSchedInfo->setText(T.GetScheduleInfo());
    UpdateSchedules(AutoTaskNr);
}

void TBuMainWindow::bbSchedListClick()
{
    // Brings the current edits into the record first, since the text is made from the records and
    // not from the fields.
    StoreAutoTask(AutoTaskNr);
    const QString Text = SchedulesListLines(AutoTasks(), GetProgVersionText(3)).join(QStringLiteral("\r\n"));
    if (Seams.CopyToClipboard)
        Seams.CopyToClipboard(Text);
    else
        QApplication::clipboard()->setText(Text);
}

// ---- Calls from other windows -----------------------------------------------------------------

int TBuMainWindow::GetFreeAutoTask() const
{
    // The leading :: selects the free function of the same name; without it the name would find
    // this member.
    return ::GetFreeAutoTask(Form.Main.AutoTasks);
}

QString TBuMainWindow::GetSchedulesAsText() const
{
    return ::GetSchedulesAsText(Form.Main.AutoTasks);
}

// Returns true only if a slot was found and filled. The new schedule gets just its task here; the
// mode is left for the user to choose on the page that opens.
bool TBuMainWindow::AddSchedule(QPoint APos, const QString &ATaskName, bool NoPrompt)
{
    if (ATaskName.isEmpty())
        return false;
    // Edits of the schedule shown so far are saved first. With -1 afterwards, a later
    // StoreAutoTask does nothing and cannot write the old fields into another record.
    StoreAutoTask(AutoTaskNr);
    AutoTaskNr = -1;
    if (!NoPrompt && !AskConfirmationAt(APos, Tr("Add new schedule for this backup?"), mbYes))
        return false;
    const int Index = GetFreeAutoTask();
    if (Index < 0) {
        ShowErrorMessage(Tr("The maximum number of 16 backup schedules is exceeded!"));
        return false;
    }
    AutoTasks()[Index].TaskPath = ATaskName;
    AutoTasks()[Index].TaskName = QFileInfo(ATaskName).completeBaseName();
    ShowAutoBackups(Index);
    return true;
}

// Sets up a whole schedule without questions and saves the settings at once. The previous schedule
// is stored first, because the editor is then loaded with the new one. A number out of range is
// ignored.
void TBuMainWindow::SetAutoTask(int AutoNr, const QString &NewTaskName, TAutoStart AutoModeOfTask, TDateTime AutoTime,
                                unsigned AutoDays, bool Resume)
{
    if (AutoNr < 0 || AutoNr >= int(AutoTasks().size()))
        return;
    StoreAutoTask(AutoTaskNr);
    AutoTaskNr = AutoNr;
    TAutoTask &T = AutoTasks()[AutoNr];
    T.TaskPath = NewTaskName;
    T.TaskName = QFileInfo(NewTaskName).completeBaseName();
    // Reset comes before mode, time and days are assigned, so that it cannot undo the new values.
    T.Reset();
    T.BuProcess = AutoModeOfTask;
    T.NextTime = AutoTime;
    T.WeekDay = AutoDays;
    T.RunIfMissed = Resume;
    ShowAutoTask(AutoNr);
    SetButtonHints();
    UpdateAutoFlags();
    SetSysTray(cbSysTray->isChecked() || Form.Main.WaitActive);
    UpdateSchedules(AutoNr);
    SaveSettings();
}

// A negative index opens the page with the schedule that was current before.
void TBuMainWindow::ShowAutoBackups(int AIndex)
{
    if (AIndex >= 0)
        AutoTaskNr = AIndex;
    ShowPage(pgSchedules);
}
