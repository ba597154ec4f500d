/*
 * Drives the window in which the user edits the planner's schedules and starts a step by hand.
 * Planer.Schedules is the list itself; RefreshScheduleList rebuilds the table from it, and the
 * selected row fills the editor fields. In the other direction EditedSchedule gathers the fields,
 * CheckEditedSchedule tests them, and an accepted record goes into the list. The constructor
 * leaves the table empty, so ShowSchedules has to follow: it asks the task scheduler for its tasks
 * and fills the table. Closing the window stores its position and has the planner save the
 * settings.
 */
#include "planer/VxPlanerMain.h"

#include "companion/CompanionUtils.h"
#include "controls/FileFilters.h"
#include "controls/ImageLoader.h"
#include "controls/ScreenFit.h"
#include "controls/VxFormUtils.h"
#include "controls/WinUtils.h"
#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/BuConsts.h"
#include "core/settings/VxUtils.h"
#include "core/sys/InitProg.h"
#include "core/sys/WinShell.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"
#include "platform/DesktopLinks.h"
#include "schedule/ui/DesktopIconDlg.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScreen>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Indexes into imlGlyphs. The order must match the icon names given to the list in the
// constructor, or buttons show the wrong picture.
enum { glNew, glAdd, glReplace, glRemove, glStart, glEdit, glFolder, glTask, glTasks, glShortcut, glInfo, glHelp,
       glQuit };

// Table columns from left to right. The header labels in retranslate and the Texts array in
// AddScheduleItem follow the same order, and colCount, being last, gives their number.
enum TColumn { colName, colTask, colActive, colCycles, colSteps, colStart, colType, colCount };

// ShowSchedules cuts this prefix off the names of scheduled tasks, so that what remains can be
// compared with schedule names.
const QString TaskPrefix = QStringLiteral("Schedule-");
const QString ShortcutPrefix = QStringLiteral("VxSched-");

} // namespace

// Moves a window rectangle into the work area without resizing it, handling each axis by itself.
// At 96 dpi the margin is 50 pixels: in an area from 0 to 1920, a window at 1800 with width 400
// would end at 2200, so it moves to 1920 - 400 - 50 = 1470.
QPoint FitRectToWorkArea(const QRect &WorkArea, const QRect &Rect, int Dpi)
{
    const int Margin = MulDiv(50, Dpi, 96);
    const auto Fit = [Margin](int Start, int Size, int AreaStart, int AreaEnd) {
        int Pos = Start + Size > AreaEnd ? AreaEnd - Size - Margin : Start;
        // This test comes second, so the left or top edge wins when the window is too large: width
        // 1900 at 100 first gives -30 and then 50. A window exactly on the area's edge is moved in
        // by the margin too.
        if (Pos <= AreaStart)
            Pos = AreaStart + Margin;
        return Pos;
    };
    // The end is computed as start plus size because QRect::right() and bottom() lie one pixel
    // before it.
    return {Fit(Rect.left(), Rect.width(), WorkArea.left(), WorkArea.left() + WorkArea.width()),
            Fit(Rect.top(), Rect.height(), WorkArea.top(), WorkArea.top() + WorkArea.height())};
}

// Builds the controls without their texts, connects them and puts the editor into its starting
// state. The planner is kept by reference and must outlive the window.
THauptForm::THauptForm(TPlaner &APlaner, QWidget *Parent) : TVxForm(Parent), Planer(APlaner)
{
    setObjectName(QStringLiteral("HauptForm"));
    SetHintKey(true);
    SetHelpTopic(QStringLiteral("vx-planer.html"));
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    imlGlyphs = new TSVGIconImageList({QStringLiteral("reset"), QStringLiteral("add"), QStringLiteral("refresh"),
                                       QStringLiteral("remove"), QStringLiteral("bu-time"), QStringLiteral("edit"),
                                       QStringLiteral("folder"), QStringLiteral("bu-date"), QStringLiteral("history"),
                                       QStringLiteral("paste"), QStringLiteral("info-blue"),
                                       QStringLiteral("query-green"), QStringLiteral("close")},
                                      24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});

    // At a large scale the window scrolls rather than squeeze its controls.
    auto *layout = new QVBoxLayout(ScrollingPage(this));
    lvSchedules = new QTableWidget(0, colCount, this);
    lvSchedules->setObjectName(QStringLiteral("lvSchedules"));
    lvSchedules->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvSchedules->setSelectionMode(QAbstractItemView::SingleSelection);
    lvSchedules->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvSchedules->setShowGrid(true);
    lvSchedules->verticalHeader()->hide();
    lvSchedules->horizontalHeader()->setStretchLastSection(false);
    // The task column takes the width the others leave over, which is why stretching the last
    // section is switched off.
    lvSchedules->horizontalHeader()->setSectionResizeMode(colTask, QHeaderView::Stretch);
    lvSchedules->setMinimumHeight(160);
    layout->addWidget(lvSchedules, 1);

    gbSettings = new QGroupBox(this);
    gbSettings->setObjectName(QStringLiteral("gbSettings"));
    auto *grid = new QGridLayout(gbSettings);
    // Creates the label that belongs to an edit control and makes the control its buddy, so the
    // label's shortcut key moves the focus there. The label stays blank until retranslate sets its
    // text.
    const auto Labelled = [this](QLabel *&Label, QWidget *Edit, const char *Name) {
        Label = new QLabel(gbSettings);
        Label->setBuddy(Edit);
        Edit->setObjectName(QString::fromLatin1(Name));
    };
    leName = new QLineEdit(gbSettings);
    Labelled(laName, leName, "leName");
    leTask = new QLineEdit(gbSettings);
    Labelled(laTask, leTask, "leTask");
    btnSelTask = NewDialogButton(gbSettings, "btnSelTask", imlGlyphs, glFolder, 0);
    edCycles = new QSpinBox(gbSettings);
    // The spin boxes enforce the ranges of a single value; the limit on cycles times steps is left
    // to CheckScheduleSettings when the schedule is added or replaced.
    edCycles->setRange(MinCycles, MaxCycles);
    Labelled(laCycles, edCycles, "edCycles");
    edSteps = new QSpinBox(gbSettings);
    edSteps->setRange(MinSteps, MaxSteps);
    Labelled(laSteps, edSteps, "edSteps");
    cbWeekDay = new QComboBox(gbSettings);
    Labelled(laWeekDay, cbWeekDay, "cbWeekDay");
    rgMode = new QGroupBox(gbSettings);
    rgMode->setObjectName(QStringLiteral("rgMode"));
    // Both radio buttons share the parent rgMode, which makes them exclude each other, so reading
    // rbDiff alone is enough in EditedSchedule.
    auto *modes = new QHBoxLayout(rgMode);
    rbDiff = new QRadioButton(rgMode);
    rbDiff->setObjectName(QStringLiteral("rbDiff"));
    rbIncr = new QRadioButton(rgMode);
    rbIncr->setObjectName(QStringLiteral("rbIncr"));
    modes->addWidget(rbDiff);
    modes->addWidget(rbIncr);
    cbSilent = new QCheckBox(gbSettings);
    cbSilent->setObjectName(QStringLiteral("cbSilent"));
    grid->addWidget(laName, 0, 0);
    grid->addWidget(leName, 0, 1, 1, 5);
    grid->addWidget(laTask, 1, 0);
    grid->addWidget(leTask, 1, 1, 1, 4);
    grid->addWidget(btnSelTask, 1, 5);
    grid->addWidget(laCycles, 2, 0);
    grid->addWidget(edCycles, 2, 1);
    grid->addWidget(laSteps, 2, 2);
    grid->addWidget(edSteps, 2, 3);
    grid->addWidget(laWeekDay, 2, 4);
    grid->addWidget(cbWeekDay, 2, 5);
    grid->addWidget(rgMode, 3, 0, 1, 4);
    grid->addWidget(cbSilent, 3, 4, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    btnReset = NewDialogButton(this, "btnReset", imlGlyphs, glNew, 0);
    btnAdd = NewDialogButton(this, "btnAdd", imlGlyphs, glAdd, 0);
    btnReplace = NewDialogButton(this, "btnReplace", imlGlyphs, glReplace, 0);
    btnRemove = NewDialogButton(this, "btnRemove", imlGlyphs, glRemove, 0);
    btnStart = NewDialogButton(this, "btnStart", imlGlyphs, glStart, 0);
    bbEdit = NewDialogButton(this, "bbEdit", imlGlyphs, glEdit, 0);
    btnCreateTask = NewDialogButton(this, "btnCreateTask", imlGlyphs, glTask, 0);
    btnShowTasks = NewDialogButton(this, "btnShowTasks", imlGlyphs, glTasks, 0);
    btnShortcut = NewDialogButton(this, "btnShortcut", imlGlyphs, glShortcut, 0);
    btInfo = NewDialogButton(this, "btInfo", imlGlyphs, glInfo, 0);
    bbHelp = NewDialogButton(this, "bbHelp", imlGlyphs, glHelp, 0);
    btnQuit = NewDialogButton(this, "btnQuit", imlGlyphs, glQuit, 0);

    auto *middle = new QHBoxLayout;
    middle->addWidget(gbSettings, 1);
    auto *editButtons = new QVBoxLayout;
    for (TKqButton *b : {btnReset, btnAdd, btnReplace, btnRemove})
        editButtons->addWidget(b);
    editButtons->addStretch(1);
    middle->addLayout(editButtons);
    layout->addLayout(middle);
    auto *runButtons = new QGridLayout;
    runButtons->addWidget(btnStart, 0, 0);
    runButtons->addWidget(bbEdit, 0, 1);
    runButtons->addWidget(btnShortcut, 0, 2);
    runButtons->addWidget(btnCreateTask, 1, 0);
    runButtons->addWidget(btnShowTasks, 1, 1);
    auto *small = new QHBoxLayout;
    small->addStretch(1);
    for (TKqButton *b : {btInfo, bbHelp, btnQuit})
        small->addWidget(b);
    runButtons->addLayout(small, 1, 2);
    layout->addLayout(runButtons);

    // Row is -1 when the table has no current cell; the editor then keeps its contents and only
    // the buttons follow.
    connect(lvSchedules, &QTableWidget::currentCellChanged, this, [this](int Row) {
        if (Row >= 0)
            ShowScheduleSettings(Row);
        UpdateButtons();
    });
    connect(lvSchedules, &QTableWidget::cellDoubleClicked, this, [this] { EditBackupTask(); });
    connect(edSteps, &QSpinBox::valueChanged, this, [this](int Steps) { StepsChanged(Steps); });
    // The activated signal comes from the user's choice only. Code can therefore still select the
    // blank item for a schedule that is not weekly without being sent back to Monday here.
    connect(cbWeekDay, &QComboBox::activated, this, [this](int Index) {
        // The blank item stands for "not weekly"; a weekly schedule needs a day.
        if (Index <= 0)
            cbWeekDay->setCurrentIndex(1);
        LastWd = cbWeekDay->currentIndex();
    });
    connect(btnReset, &QAbstractButton::clicked, this, [this] { ResetScheduleEditor(); });
    connect(btnAdd, &QAbstractButton::clicked, this, [this] { AddSchedule(); });
    connect(btnReplace, &QAbstractButton::clicked, this, [this] { ReplaceSchedule(); });
    connect(btnRemove, &QAbstractButton::clicked, this, [this] { RemoveSchedule(); });
    connect(btnStart, &QAbstractButton::clicked, this, [this] { StartBackup(); });
    connect(bbEdit, &QAbstractButton::clicked, this, [this] { EditBackupTask(); });
    connect(btnSelTask, &QAbstractButton::clicked, this, [this] { SelectBackupTask(); });
    connect(btnCreateTask, &QAbstractButton::clicked, this, [this] { CreateScheduledTask(); });
    connect(btnShowTasks, &QAbstractButton::clicked, this, [this] { EditScheduledTask(); });
    connect(btnShortcut, &QAbstractButton::clicked, this, [this] { CreateDesktopShortcut(); });
    connect(btInfo, &QAbstractButton::clicked, this, [this] { ShowInfo(); });
    connect(bbHelp, &QAbstractButton::clicked, this, [] { ShowHelp(QStringLiteral("vx-planer.html")); });
    connect(btnQuit, &QAbstractButton::clicked, this, &QWidget::close);
    // Both buttons wait for ShowSchedules, which finds out whether a task scheduler can be used.
    btnCreateTask->setEnabled(false);
    btnShowTasks->setEnabled(false);
    // The order matters: retranslate fills the weekday box, and ResetScheduleEditor can select
    // Monday in it only after that.
    retranslate();
    ResetScheduleEditor();
    UpdateButtons();
}

// Sets the texts of the window in the current language. It runs once from the constructor and can
// run again later, so it must not disturb what the user has entered or selected.
void THauptForm::retranslate()
{
    setWindowTitle(Tr("Configure backup schedules") + GetBitnessText() + QStringLiteral(" (")
                   + GetProgramVersionText(3, QStringLiteral("0.0.0.0")) + QLatin1Char(')'));
    lvSchedules->setHorizontalHeaderLabels(
        {Tr("Name"), Tr("Task"), QString(), Tr("Cycles"), Tr("Steps"), Tr("Start"), Tr("Type")});
    gbSettings->setTitle(Tr("Schedule settings"));
    laName->setText(Tr("Name:"));
    laTask->setText(Tr("Backup task:"));
    btnSelTask->setToolTip(Tr("Select backup task"));
    laCycles->setText(Tr("Number of cycles:"));
    laSteps->setText(Tr("Steps per cycle:"));
    laWeekDay->setText(Tr("Start on:"));
    // Clearing the box loses its selection, so the index is kept and set again. On the first call
    // it is -1, which leaves the box without a selection until the editor is reset.
    const int Day = cbWeekDay->currentIndex();
    cbWeekDay->clear();
    // The blank first item makes the index equal to the weekday number, 1 for Monday to 7 for
    // Sunday, with 0 meaning not weekly.
    cbWeekDay->addItem(QString());
    for (int d = 1; d <= 7; ++d)
        cbWeekDay->addItem(QLatin1Char(' ') + GetLongDayName(d));
    cbWeekDay->setCurrentIndex(Day);
    rgMode->setTitle(Tr("Full backup and"));
    rbDiff->setText(Tr("differential"));
    rbIncr->setText(Tr("incremental"));
    cbSilent->setText(Tr("Silent operation"));
    btnReset->setText(Tr("New"));
    btnAdd->setText(Tr("Add"));
    btnReplace->setText(Tr("Replace"));
    btnRemove->setText(Tr("Remove"));
    btnStart->setText(Tr("Start backup"));
    bbEdit->setText(Tr("Edit backup task"));
    btnCreateTask->setText(Tr("Create scheduled task"));
    btnShowTasks->setText(Tr("Edit scheduled task"));
    btnShortcut->setText(Tr("Create desktop shortcut for alternating backup"));
    btInfo->setText(Tr("Info"));
    bbHelp->setText(Tr("Help"));
    btnQuit->setText(Tr("Quit"));
    // Both bounds are needed: on the call from the constructor the table has no rows yet, while
    // the planner may already hold schedules.
    for (int i = 0; i < Planer.Schedules.size() && i < lvSchedules->rowCount(); ++i)
        if (QTableWidgetItem *Type = lvSchedules->item(i, colType))
            Type->setText(Planer.Schedules[i].Diff ? Tr("Diff") : Tr("Incr"));
}

// Asks the task scheduler for its state and its tasks, then rebuilds the table and selects the
// first schedule. It runs again after a scheduled task was created or edited, since the Active
// marks may have changed.
void THauptForm::ShowSchedules()
{
    // Without a Status function the scheduler counts as not available. A negative status is
    // reported only if a text for it can be fetched.
    const int Status = Seams.Status ? Seams.Status() : -1;
    if (Status < 0 && Seams.ErrorText)
        ShowErrorMessage(GetProgVersionText(0) + QStringLiteral(" (") + GetProgramVersionText(3, QStringLiteral("0.0.0.0"))
                         + QStringLiteral(")\r\n") + Seams.ErrorText(Status));
    // EditTask must be present as well, so handlers that test FSchedulerAvailable may call it
    // without a check of their own.
    FSchedulerAvailable = Status >= 0 && bool(Seams.EditTask);
    btnCreateTask->setEnabled(FSchedulerAvailable);
    btnShowTasks->setEnabled(FSchedulerAvailable);
    ActiveTasks.clear();
    if (FSchedulerAvailable && Seams.TaskNames)
        for (QString Name : Seams.TaskNames()) {
            // The prefix may stand anywhere in the name, for instance behind a folder: from
            // "X/Schedule-Home" only "Home" is kept. A name without the prefix is kept whole.
            const int At = Name.indexOf(TaskPrefix);
            if (At >= 0)
                Name = Name.mid(At + TaskPrefix.size());
            ActiveTasks << Name;
        }
    // Must come before the table is rebuilt, because AddScheduleItem reads the Active flag for its
    // column.
    UpdateActive();
    RefreshScheduleList(0);
}

// Derives the flag anew from ActiveTasks. Records from EditedSchedule arrive with Active false, so
// this has to run after each addition or replacement.
void THauptForm::UpdateActive()
{
    for (TSchedTask &S : Planer.Schedules)
        S.Active = ActiveTasks.contains(S.SName);
}

// Puts the editor fields back to the values for a new schedule: weekly, two cycles, starting on
// Monday, incremental. The list and the table selection stay as they are.
void THauptForm::ResetScheduleEditor()
{
    leName->clear();
    leTask->clear();
    edCycles->setValue(2);
    edSteps->setValue(WeeklySteps);
    LastWd = 1;
    // Set here explicitly because edSteps sends no valueChanged when it already stands at 7, and
    // StepsChanged would then not run.
    cbWeekDay->setEnabled(true);
    cbWeekDay->setCurrentIndex(1);
    cbSilent->setChecked(false);
    rbIncr->setChecked(true);
    leName->setFocus();
}

// Copies a schedule into the editor fields. An index outside the list is ignored and leaves the
// fields alone.
void THauptForm::ShowScheduleSettings(int Index)
{
    if (Index < 0 || Index >= Planer.Schedules.size())
        return;
    const TSchedTask &S = Planer.Schedules[Index];
    leName->setText(S.SName);
    leTask->setText(S.Task);
    edCycles->setValue(S.Cycles);
    (S.Diff ? rbDiff : rbIncr)->setChecked(true);
    leName->setFocus();
    // LastWd remembers a usable weekday even if the schedule is not weekly or its stored day is
    // out of range; Monday stands in then. It is selected once the user sets the steps to 7.
    LastWd = S.FirstDay >= 1 && S.FirstDay <= 7 ? S.FirstDay : 1;
    {
        // Blocked so that StepsChanged does not run in between; the weekday box is set from the
        // schedule just below.
        const QSignalBlocker Block(edSteps);
        edSteps->setValue(S.Steps);
    }
    cbWeekDay->setEnabled(IsWeekly(S));
    cbWeekDay->setCurrentIndex(IsWeekly(S) ? LastWd : 0);
    cbSilent->setChecked(S.Silent);
}

// Keeps the weekday box in line with the number of steps. Going from 7 to 5 disables it and shows
// the blank item; going back to 7 brings the day in LastWd back.
void THauptForm::StepsChanged(int Steps)
{
    const bool Weekly = Steps == WeeklySteps;
    cbWeekDay->setEnabled(Weekly);
    cbWeekDay->setCurrentIndex(Weekly ? LastWd : 0);
}

// Appends one table row for the schedule at Index. Rows and schedules must keep the same order,
// since SelectedIndex uses the row number as the index into the list.
void THauptForm::AddScheduleItem(int Index)
{
    const TSchedTask &S = Planer.Schedules[Index];
    const int Row = lvSchedules->rowCount();
    lvSchedules->insertRow(Row);
    const QString Texts[colCount] = {S.SName,
                                     QFileInfo(S.Task).fileName(),
                                     S.Active ? QStringLiteral("A") : QStringLiteral(" "),
                                     QString::number(S.Cycles),
                                     QString::number(S.Steps),
                                     GetShortDayName(S.FirstDay),
                                     S.Diff ? Tr("Diff") : Tr("Incr")};
    for (int c = 0; c < colCount; ++c) {
        auto *Item = new QTableWidgetItem(Texts[c]);
        if (c == colName)
            Item->setData(Qt::UserRole, Index);
        lvSchedules->setItem(Row, c, Item);
    }
}

// Rebuilds the table from the planner's list, selects the row Index and loads it into the editor.
// Any change to the number or content of schedules goes through here, as rows are not updated
// singly.
void THauptForm::RefreshScheduleList(int Index)
{
    {
        // Removing and inserting rows can change the current cell; unblocked, that would load
        // schedules into the editor while the table is half built.
        const QSignalBlocker Block(lvSchedules);
        lvSchedules->setRowCount(0);
        for (int i = 0; i < Planer.Schedules.size(); ++i)
            AddScheduleItem(i);
        lvSchedules->resizeColumnToContents(colName);
        lvSchedules->resizeColumnToContents(colActive);
    }
    // An empty list is handled apart because std::clamp needs an upper bound that is not below the
    // lower one, and size - 1 would be -1.
    if (Planer.Schedules.isEmpty()) {
        ResetScheduleEditor();
    } else {
        // Holds the index to the list: after the last of three schedules is removed, Index 2
        // becomes 1 and the new last row is selected.
        const int Row = std::clamp(Index, 0, int(Planer.Schedules.size()) - 1);
        {
            // The selection is made silently, so the editor is filled exactly once by the call
            // that follows, even if the current row did not change.
            const QSignalBlocker Block(lvSchedules);
            lvSchedules->setCurrentCell(Row, colName);
            lvSchedules->selectRow(Row);
        }
        ShowScheduleSettings(Row);
    }
    UpdateButtons();
}

// Index of the selected schedule, or -1 when no row is selected or the row lies beyond the list.
// Callers must test for -1 before they use it.
int THauptForm::SelectedIndex() const
{
    const QList<QTableWidgetItem *> Items = lvSchedules->selectedItems();
    if (Items.isEmpty())
        return -1;
    const int Row = Items.first()->row();
    return Row < Planer.Schedules.size() ? Row : -1;
}

// Enables the buttons that act on an existing schedule only while one is selected. Adding and
// resetting need no selection and stay enabled.
void THauptForm::UpdateButtons()
{
    const bool Selected = SelectedIndex() >= 0;
    for (TKqButton *b : {btnReplace, btnRemove, btnStart, bbEdit})
        b->setEnabled(Selected);
}

// Makes a new record from the fields. The rotation state is not taken from anywhere, so NextCyc,
// LastFull and LastDay are 0 and the schedule counts as not started.
TSchedTask THauptForm::EditedSchedule() const
{
    TSchedTask S;
    S.SName = leName->text();
    S.Task = leTask->text();
    S.Cycles = edCycles->value();
    S.Steps = edSteps->value();
    // The box gives -1 without a selection; that is stored as 0, like the blank item of a schedule
    // that is not weekly.
    S.FirstDay = std::max(0, cbWeekDay->currentIndex());
    S.Diff = rbDiff->isChecked();
    S.Silent = cbSilent->isChecked();
    return S;
}

// Checks the fields for storing at Index, or as a new entry with -1, shows the error and leads the
// user to the field concerned. The result tells the caller whether to go on.
int THauptForm::CheckEditedSchedule(int Index)
{
    QString Message;
    const TScheduleCheck Result = CheckScheduleSettings(Planer.Schedules, Index, EditedSchedule(), Message);
    if (Result == scValid)
        return Result;
    ShowErrorMessage(Message);
    switch (Result) {
    case scName:
        leName->setFocus();
        break;
    case scTask:
        // Opens the file dialog at once instead of setting the focus. The result stays scTask even
        // if a file is picked, so the user has to press Add or Replace again.
        SelectBackupTask();
        break;
    case scWeeklySteps:
        edCycles->setFocus();
        break;
    case scSteps:
        edSteps->setFocus();
        break;
    default:
        break;
    }
    return Result;
}

// Appends the edited schedule if it passes the check; the new row is then the selected one.
void THauptForm::AddSchedule()
{
    if (CheckEditedSchedule(-1) != scValid)
        return;
    Planer.Schedules.append(EditedSchedule());
    // Tells the planner that this schedule's rotation was set here, using the name as it now
    // stands in the list.
    Planer.RotationEdited(Planer.Schedules.last().SName);
    UpdateActive();
    RefreshScheduleList(int(Planer.Schedules.size()) - 1);
}

// Overwrites the selected schedule with the contents of the fields. The check gets its index, so
// the entry is tested as a replacement and not as an additional schedule. The question comes after
// the check, so the user is asked only about entries that can be stored.
void THauptForm::ReplaceSchedule()
{
    const int Index = SelectedIndex();
    if (Index < 0 || CheckEditedSchedule(Index) != scValid)
        return;
    if (!AskConfirmation(SafeFormat(Tr("Replace and reset selected backup schedule \"%s\"?"),
                                    {Planer.Schedules[Index].SName})))
        return;
    // The rotation starts again.
    Planer.Schedules[Index] = EditedSchedule();
    Planer.RotationEdited(Planer.Schedules[Index].SName);
    UpdateActive();
    RefreshScheduleList(Index);
}

// Takes the schedule out of the list after a confirmation. Its scheduled task and any shortcut are
// not touched here.
void THauptForm::RemoveSchedule()
{
    const int Index = SelectedIndex();
    if (Index < 0)
        return;
    if (!AskConfirmation(SafeFormat(Tr("Remove selected backup schedule \"%s\" from list?"),
                                    {Planer.Schedules[Index].SName})))
        return;
    Planer.Schedules.removeAt(Index);
    // The same index now belongs to the schedule that followed, so the selection moves on to it,
    // or to the new last row.
    RefreshScheduleList(Index);
}

// Runs the due step of the selected schedule. The index is handed to the planner and must stay
// valid until the step returns.
void THauptForm::StartBackup()
{
    const int Index = SelectedIndex();
    if (Index < 0 || FStepRunning)
        return;
    // A catch-up backup is waited for with events: the list must not change
    // under the step, nor the window close.
    FStepRunning = true;
    // Disabling the window keeps the user from changing the list, while FStepRunning makes
    // closeEvent refuse to close and a second start return at once. Both are undone only after the
    // step has returned.
    setEnabled(false);
    Planer.RunScheduleStep(Index, Planer.DefOptions);
    setEnabled(true);
    FStepRunning = false;
}

// Starts the main program to edit the backup task of the selected schedule. It works on the
// schedule in the list, not on a path just typed into the field.
void THauptForm::EditBackupTask()
{
    const int Index = SelectedIndex();
    if (Index < 0)
        return;
    const TSchedTask &S = Planer.Schedules[Index];
    const std::uint32_t Result = StartMainProgram(
        Planer.VxPath, {TaskPathArgument(S.Task), QStringLiteral("-startapp:vxplaner"), QStringLiteral("-edit")}, false);
    // A result other than 0 is a system error code and is shown as text together with the schedule
    // and its task.
    if (Result != 0)
        ShowErrorMessage(SafeFormat(Tr("Error %s on starting \"%s\"!\r\nSchedule: %s\r\nBackup task: %s"),
                                    {GetSystemErrorText(Result), QStringLiteral("Voskarex"), S.SName, S.Task}));
}

// Lets the user pick a task file, starting in the folder of the current entry or, if the field is
// empty, in the job folder. Cancelling leaves the field as it was.
void THauptForm::SelectBackupTask()
{
    const QString Current = leTask->text();
    const QString Dir = Current.isEmpty() ? Planer.JobDir : QFileInfo(Current).absolutePath();
    const QString Filter = SafeFormat(Tr("Backup tasks|*.%s"), {QStringLiteral("buj")}) + QLatin1Char('|') + Tr("all|*.*");
    QFileDialog Dialog(this, Tr("Select backup task"), Dir, QtFileFilter(Filter));
    Dialog.setDefaultSuffix(QStringLiteral("buj"));
    Dialog.setFileMode(QFileDialog::ExistingFile);
    Dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (Dialog.exec() == QDialog::Accepted && !Dialog.selectedFiles().isEmpty())
        leTask->setText(Dialog.selectedFiles().first());
}

QString THauptForm::ScheduleOptions() const
{
    return Planer.DefOptions;
}

// Opens the task wizard for a new scheduled task. It uses the name in the field, which need not
// belong to a schedule in the list, so the name is checked here first.
void THauptForm::CreateScheduledTask()
{
    const QString Name = leName->text();
    if (Name.isEmpty()) {
        ShowErrorMessage(Tr("Please specify a name for this schedule!"));
        return;
    }
    const QString Message = InvalidScheduleNameMessage(Name);
    if (!Message.isEmpty()) {
        ShowErrorMessage(Message);
        return;
    }
    if (!FSchedulerAvailable)
        return;
    int TaskNr = -1;
    int TrgNr = 0;
    Seams.EditTask(-1, 0, Planer.JobDir, Name, ScheduleOptions(), TaskNr, TrgNr, false);
    // Reads the tasks again, since a new one may turn a schedule active.
    ShowSchedules();
}

void THauptForm::EditScheduledTask()
{
    if (!FSchedulerAvailable)
        return;
    // Without a task of the planner the wizard offers to make one for the
    // schedule of the name field: that name must be able to name it.
    if (ActiveTasks.isEmpty()) {
        const QString Message = leName->text().isEmpty() ? Tr("Please specify a name for this schedule!")
                                                         : InvalidScheduleNameMessage(leName->text());
        if (!Message.isEmpty()) {
            ShowErrorMessage(Message);
            return;
        }
    }
    // EditTask fills both numbers. TaskNr stays -1 unless a task is picked, and that decides how a
    // retry goes on: a picked task 0 is passed as 1, so it differs from the 0 of the first call,
    // and a new task is passed as -1.
    int TaskNr = -1;
    int TrgNr = 0;
    int Result = Seams.EditTask(0, 0, Planer.JobDir, leName->text(), ScheduleOptions(), TaskNr, TrgNr, false);
    // Corrected entries stay with the task they were made for: the task
    // picked in the list is edited again, a new one is made again.
    while (Result == mrRetry)
        Result = TaskNr >= 0 ? Seams.EditTask(TaskNr + 1, TrgNr, Planer.JobDir, leName->text(), ScheduleOptions(),
                                              TaskNr, TrgNr, true)
                             : Seams.EditTask(-1, 0, Planer.JobDir, leName->text(), ScheduleOptions(), TaskNr,
                                              TrgNr, false);
    ShowSchedules();
}

// Creates a desktop shortcut that starts the planner with the schedule in the name field. The
// dialog may change shortcut name, description, options and the run-as setting; the schedule name
// itself is fixed.
void THauptForm::CreateDesktopShortcut()
{
    const QString Name = leName->text();
    if (Name.isEmpty())
        return;
    // The shortcut's file is named after the schedule.
    const QString Message = InvalidScheduleNameMessage(Name);
    if (!Message.isEmpty()) {
        ShowErrorMessage(Message);
        return;
    }
    // Only proposes names for the dialog. The schedule name handed to the planner is still the
    // complete Name.
    const QString Base = RemoveExtension(ExtractLastDir(Name));
    QString Shortcut = ShortcutPrefix + Base;
    QString Description = Base;
    QString Options = ScheduleOptions();
    unsigned char RunAs = 0;
    int AutoTask = -1;
    const QString Caption = Tr("Create desktop shortcut for alternating backup");
    if (!EditDesktopShortcut(Caption, QuoteCommandArg(Name), QString(), Shortcut, Description, Options, RunAs, AutoTask))
        return;
    // The dialog's name goes into the desktop folder: no folders, no hidden file.
    if (Shortcut.trimmed().isEmpty() || Shortcut.startsWith(QLatin1Char('.')) || !IsValidFileName(Shortcut)) {
        ShowErrorMessage(InvalidCharactersMessage(Shortcut));
        return;
    }
    // The link goes to DesktopDir if that is set, else to the user's desktop. The test for an
    // existing shortcut uses DesktopFileName, the same name that is marked after the link was
    // made.
    const QString Link = JoinPath(DesktopDir.isEmpty() ? GetDesktopDir() : DesktopDir, Shortcut + QStringLiteral(".lnk"));
    if (FileExists(DesktopFileName(Link))
        && !AskConfirmation(SafeFormat(Tr("Replace existing desktop shortcut: %s?"), {Shortcut})))
        return;
    const QString Program = ProgramFile.isEmpty() ? ProgramDir + ProgramName : ProgramFile;
    // The name is quoted so that one with blanks stays a single argument; the options follow it,
    // and the interactive option is added whatever the user entered in the dialog.
    const QString Args = QuoteCommandArg(Name) + Options + MakeOption(QStringLiteral("interactive"));
    const HRESULT Hr = CreateSimpleShellLink(Link, Program, Args, Planer.JobDir, Description, RunAs != 0);
    if (Hr != S_OK) {
        ShowErrorMessage(Tr("Error creating desktop shortcut!") + QStringLiteral("\r\n")
                         + GetSystemErrorText(std::uint32_t(Hr)));
        return;
    }
    MarkDesktopFileTrusted(DesktopFileName(Link));
    NotifyShellChanged();
}

// Places the message at the upper left corner of the mode box, converted to screen coordinates.
void THauptForm::ShowInfo()
{
    ShowInfoMessageAt(rgMode->mapToGlobal(QPoint(0, 0)), GetPackageInfoText(Planer.VxPath, ProgVersDate, 3));
}

// Refuses to close while a step runs, because StartBackup still uses the window after the step
// returns. Otherwise the position is handed to the planner before saving, so that it is written
// with the list.
void THauptForm::closeEvent(QCloseEvent *Event)
{
    if (FStepRunning) {
        Event->ignore();
        return;
    }
    Planer.Left = x();
    Planer.Top = y();
    QString Error;
    // A failed save is reported but does not keep the window open.
    if (!Planer.SaveSettings(Error))
        ShowErrorMessage(Error);
    Event->accept();
}
