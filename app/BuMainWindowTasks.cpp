// The backup task list of the control panel and its commands.
#include "app/BackupTaskList.h"
#include "app/BuMainWindow.h"
#include "app/TaskLineDelegate.h"

#include "controls/KqButtons.h"
#include "controls/ListMoves.h"
#include "controls/StyleUtils.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/BuConsts.h"
#include "core/sys/InitProg.h"
#include "core/sys/WinExecute.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "editor/TaskShortcuts.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The values are the glyph positions handed to NewDialogButton together with imlButtons. They
// count up from 0, so icOpen is 0, icSchedule 10 and icShortcut 13; a name put in the middle
// shifts the glyph of each one after it.
enum { icOpen, icNew, icEdit, icUp, icDown, icComment, icSort, icRemove, icRemoveAll, icStart, icSchedule,
       icCopies, icScheduler, icShortcut };

// Screen coordinates of a widget's corner. The commands pass these points to the dialogs they
// open, so that a question appears beside the button that asked it.
QPoint TopLeft(const QWidget *W)
{
    return W->mapToGlobal(QPoint(0, 0));
}

QPoint TopRight(const QWidget *W)
{
    return W->mapToGlobal(QPoint(W->width(), 0));
}

QPoint BottomRight(const QWidget *W)
{
    return W->mapToGlobal(QPoint(W->width(), W->height()));
}

} // namespace

// The left half holds the list over a grid of buttons three columns wide, the right half the
// details panel over the schedule and start buttons. Nothing is listed or selected here; FillList
// does that later.
QWidget *TBuMainWindow::BuildBackupPage()
{
    auto *Page = new QWidget(this);
    Page->setObjectName(QStringLiteral("tsBackup"));
    auto *Layout = new QHBoxLayout(Page);
    auto *Left = new QVBoxLayout;
    laMyBackups = new QLabel(Page);
    laMyBackups->setObjectName(QStringLiteral("laMyBackups"));
    QFont Bold = laMyBackups->font();
    Bold.setBold(true);
    laMyBackups->setFont(Bold);
    Left->addWidget(laMyBackups);
    lbMyBackups = new QListWidget(Page);
    lbMyBackups->setObjectName(QStringLiteral("lbMyBackups"));
    lbMyBackups->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The delegate gets the same role that FillList writes and Tasks() reads. The list is its
    // parent because setItemDelegate takes no ownership.
    lbMyBackups->setItemDelegate(new TTaskLineDelegate(TaskLineCommentRole, lbMyBackups));
    laMyBackups->setBuddy(lbMyBackups);
    Left->addWidget(lbMyBackups, 1);
    connect(lbMyBackups, &QListWidget::itemClicked, this, [this] { lbMyBackupsClick(); });
    connect(lbMyBackups, &QListWidget::itemDoubleClicked, this, [this] { lbMyBackupsDblClick(); });

    auto *Buttons = new QGridLayout;
    // B is a reference to the member pointer, so the new button lands in the window's field. The
    // click handler outlives this function and therefore captures Click by value.
    const auto Button = [&](TKqButton *&B, const char *Name, int Glyph, void (TBuMainWindow::*Click)(), int Row,
                            int Col) {
        B = NewDialogButton(Page, Name, imlButtons, Glyph, 0);
        connect(B, &QPushButton::clicked, this, [this, Click] { (this->*Click)(); });
        Buttons->addWidget(B, Row, Col);
    };
    Button(bbBuOpen, "bbBuOpen", icOpen, &TBuMainWindow::bbBuOpenClick, 0, 0);
    Button(bbBuNew, "bbBuNew", icNew, &TBuMainWindow::bbBuNewClick, 0, 1);
    Button(bbBuEdit, "bbBuEdit", icEdit, &TBuMainWindow::bbBuEditClick, 0, 2);
    Button(bbBuUp, "bbBuUp", icUp, &TBuMainWindow::bbBuUpClick, 1, 0);
    Button(bbBuDown, "bbBuDown", icDown, &TBuMainWindow::bbBuDownClick, 1, 1);
    Button(bbComment, "bbComment", icComment, &TBuMainWindow::bbCommentClick, 1, 2);
    Button(bbBuSort, "bbBuSort", icSort, &TBuMainWindow::bbBuSortClick, 2, 0);
    Button(bbBuRemove, "bbBuRemove", icRemove, &TBuMainWindow::bbBuRemoveClick, 2, 1);
    Button(bbBuRemAll, "bbBuRemAll", icRemoveAll, &TBuMainWindow::bbBuRemAllClick, 2, 2);
    Button(bbBuScheduler, "bbBuScheduler", icScheduler, &TBuMainWindow::bbBuSchedulerClick, 3, 0);
    Button(bbBuShortcut, "bbBuShortcut", icShortcut, &TBuMainWindow::bbBuShortcutClick, 3, 1);
    Left->addLayout(Buttons);

    auto *Right = new QVBoxLayout;
    pnSelBackup = new TBackupTaskPanel(Page);
    // A function rather than a stored list: the panel gets the schedules as they are at the moment
    // it asks.
    pnSelBackup->Seams.Schedules = [this] { return Form.Main.AutoTasks; };
    // -1 is the answer while the scheduler page has no usable scheduler. TaskDir is handed over
    // before each lookup, as the window's directory may have changed since the last one.
    pnSelBackup->Seams.SchedIndex = [this](const QString &TaskFile) {
        if (!pgWinSched->IsAvailable())
            return -1;
        pgWinSched->TaskDir = TaskDir;
        return pgWinSched->GetSchedIndex(TaskFile);
    };
    connect(pnSelBackup, &TBackupTaskPanel::showScheduledTask, this, [this](int Index) { ShowSchedulerPage(Index); });
    connect(pnSelBackup, &TBackupTaskPanel::editTaskPage, this, [this](int Page) { EditCurrentTask(Page); });
    Right->addWidget(pnSelBackup, 1);
    connect(pnSelBackup->lbTimeSched, &QListWidget::itemDoubleClicked, this, [this] { bbBuEditScheduleClick(); });
    auto *Bottom = new QHBoxLayout;
    bbBuAddSchedule = NewDialogButton(Page, "bbBuAddSchedule", imlButtons, icSchedule, 0);
    connect(bbBuAddSchedule, &QPushButton::clicked, this, [this] { bbBuAddScheduleClick(); });
    bbBuEditSchedule = NewDialogButton(Page, "bbBuEditSchedule", imlButtons, icEdit, 0);
    connect(bbBuEditSchedule, &QPushButton::clicked, this, [this] { bbBuEditScheduleClick(); });
    bbBuStart = NewDialogButton(Page, "bbBuStart", imlButtons, icStart, 0);
    connect(bbBuStart, &QPushButton::clicked, this, [this] { bbBuStartClick(); });
    // Their texts are never cut: the list beside them gives way.
    for (TKqButton *B : {bbBuAddSchedule, bbBuEditSchedule, bbBuStart})
        B->setSizePolicy(QSizePolicy::Minimum, B->sizePolicy().verticalPolicy());
    Bottom->addWidget(bbBuAddSchedule);
    Bottom->addWidget(bbBuEditSchedule);
    Bottom->addStretch(1);
    Bottom->addWidget(bbBuStart);
    Right->addLayout(Bottom);

    Layout->addLayout(Left, 2);
    Layout->addLayout(Right, 3);
    // This has to come last: it touches buttons of both halves, which must exist by now. The page
    // starts with no task shown.
    EnableTaskButtons(false);
    return Page;
}

// ---- The list ---------------------------------------------------------------------------

TTaskList TBuMainWindow::Tasks() const
{
    // The list widget itself is the store. Commands take this copy, change it and write it back
    // with SetTasks or FillList, so a change to the copy alone has no effect on the window.
    TTaskList List;
    for (int i = 0; i < lbMyBackups->count(); ++i) {
        const QListWidgetItem *Item = lbMyBackups->item(i);
        List.append(TTaskListEntry{Item->text(), Item->data(TaskLineCommentRole).toBool()});
    }
    return List;
}

// Rebuilding this way leaves no row selected. Callers that want a task shown set FCurrentTask and
// call SelectCurrentTask afterwards.
void TBuMainWindow::SetTasks(const TTaskList &List)
{
    FillList(List, {}, -1);
}

// Replaces every item and then restores the given selection. The details panel and FCurrentTask
// are not touched, so a caller that changes which task is current has to call ShowRowDetails or
// SelectCurrentTask as well.
void TBuMainWindow::FillList(const TTaskList &List, const QList<int> &Selected, int Current)
{
    // Clearing and refilling would otherwise emit selection and current-row signals for half-built
    // lists. SelectRows blocks again inside this block; that nests, since each blocker restores
    // the state it found.
    const QSignalBlocker Block(lbMyBackups);
    lbMyBackups->clear();
    const TVxViewSettings &View = ProgSettings.ViewSettings;
    for (const TTaskListEntry &E : List) {
        auto *Item = new QListWidgetItem(E.Name, lbMyBackups);
        // This flag, not the look of the text, makes the line a comment for Tasks() and the
        // commands.
        Item->setData(TaskLineCommentRole, E.Comment);
        if (E.Comment) {
            QFont Bold = lbMyBackups->font();
            Bold.setBold(true);
            Item->setFont(Bold);
            Item->setBackground(ColorToQColor(View.ComBgCol));
            Item->setForeground(ColorToQColor(View.ComFgCol));
        }
    }
    SelectRows(Selected, Current);
}

QList<int> TBuMainWindow::SelectedRows() const
{
    QList<int> Rows;
    for (const QListWidgetItem *Item : lbMyBackups->selectedItems())
        Rows.append(lbMyBackups->row(Item));
    // selectedItems() promises no row order. Callers rely on ascending rows: first() is the
    // topmost selected line and last() the lowest.
    std::sort(Rows.begin(), Rows.end());
    return Rows;
}

// Row numbers outside the list are skipped, and a Current of -1 leaves the widget's current row as
// it is.
void TBuMainWindow::SelectRows(const QList<int> &Rows, int Current)
{
    const QSignalBlocker Block(lbMyBackups);
    lbMyBackups->clearSelection();
    if (Current >= 0 && Current < lbMyBackups->count())
        lbMyBackups->setCurrentRow(Current, QItemSelectionModel::NoUpdate);
    for (const int Row : Rows)
        if (QListWidgetItem *Item = lbMyBackups->item(Row))
            Item->setSelected(true);
}

// Shows the task of a row and brings FCurrentTask and the buttons in line with it. A comment line,
// or a row that doesn't exist such as -1, gives the panel an empty name, which means no task.
void TBuMainWindow::ShowRowDetails(int Row)
{
    const QListWidgetItem *Item = lbMyBackups->item(Row);
    const bool Task = Item && !Item->data(TaskLineCommentRole).toBool();
    pnSelBackup->ShowTaskDetails(Task ? Item->text() : QString());
    // The panel decides which task is current. The one exception is an empty name together with a
    // read error: then FCurrentTask keeps its former value instead of being lost.
    if (!pnSelBackup->CurrentTask.isEmpty() || !pnSelBackup->ReadError)
        FCurrentTask = pnSelBackup->CurrentTask;
    EnableTaskButtons(!pnSelBackup->CurrentTask.isEmpty() && !pnSelBackup->ReadError);
    bbBuEdit->setEnabled(!pnSelBackup->ReadError);
    bbBuEditSchedule->setEnabled(pnSelBackup->lbTimeSched->isEnabled());
}

// bbBuStart's state also serves as the record of whether a task is shown: RetranslateTools reads
// it back when the scheduler's state changes.
void TBuMainWindow::EnableTaskButtons(bool Value)
{
    bbBuStart->setEnabled(Value);
    bbBuAddSchedule->setEnabled(Value);
    bbBuShortcut->setEnabled(Value);
    bbBuScheduler->setEnabled(Value && SchedulerError().isEmpty());
}

// The files run from the top of the list to the bottom. Comment lines are left out, so the result
// can be shorter than the selection, or empty.
QStringList TBuMainWindow::SelectedTaskFiles() const
{
    const TTaskList List = Tasks();
    QStringList Files;
    for (const int Row : SelectedRows())
        if (!List[Row].Comment)
            Files.append(ResolveTaskLine(List[Row].Name));
    return Files;
}

void TBuMainWindow::bbBuSchedulerClick()
{
    if (!SchedulerError().isEmpty())
        return;
    QStringList Files = SelectedTaskFiles();
    // With no or one selected task the task shown in the panel counts, even if the selection
    // differs. The list then has exactly one entry, which makes first() below valid.
    if (Files.size() <= 1)
        Files = QStringList{FCurrentTask};
    if (Files.first().isEmpty())
        return;
    QStringList Quoted;
    // The names are joined by commas, so one that holds a comma or a blank is quoted first.
    // Unquoted, a file "a,b.buj" would read as two names.
    for (const QString &File : Files)
        Quoted.append(QuoteIfContains(File, QStringLiteral(" ,")));
    NewScheduledTask(Quoted.join(QLatin1Char(',')));
}

void TBuMainWindow::bbBuShortcutClick()
{
    const QStringList Files = SelectedTaskFiles();
    if (Files.size() <= 1) {
        if (!FCurrentTask.isEmpty() && Seams.CreateShortcut)
            Seams.CreateShortcut(FCurrentTask);
    } else if (Seams.CreateMultiShortcut) {
        // Several tasks share one shortcut, whose name is derived from the current task.
        Seams.CreateMultiShortcut(TaskShortcutName(FCurrentTask), Files);
    }
}

void TBuMainWindow::bbBuAddScheduleClick()
{
    AddSchedule(bbBuAddSchedule->mapToGlobal(QPoint(0, bbBuAddSchedule->height())), FCurrentTask, false);
}

void TBuMainWindow::bbBuEditScheduleClick()
{
    const QListWidgetItem *Item = pnSelBackup->lbTimeSched->currentItem();
    if (FCurrentTask.isEmpty() || !Item || !pnSelBackup->lbTimeSched->isEnabled())
        return;
    // The item stores the schedule number counted from 1, so 3 means index 2. An item without data
    // yields 0 and thus -1, which the range check turns away.
    const int Index = Item->data(Qt::UserRole).toInt() - 1;
    if (Index < 0 || Index >= int(AutoTasks().size()))
        return;
    StoreAutoTask(AutoTaskNr);
    // T refers into the schedule list, so it is taken after StoreAutoTask has run. Path and name
    // must be set before ShowAutoBackups displays the entry. completeBaseName drops just the last
    // suffix: "home.full.buj" gives "home.full".
    TAutoTask &T = AutoTasks()[Index];
    T.TaskPath = FCurrentTask;
    T.TaskName = QFileInfo(FCurrentTask).completeBaseName();
    ShowAutoBackups(Index);
}

// Selects the line of FCurrentTask, or the first task line if it is empty or not listed. With two
// comment lines on top, that fallback is row 2. Returns false if the list holds no task line; the
// panel is then emptied, but FCurrentTask is left to the caller.
bool TBuMainWindow::SelectCurrentTask()
{
    const TTaskList List = Tasks();
    int Row = -1;
    if (!List.isEmpty()) {
        Row = FCurrentTask.isEmpty() ? -1 : TaskLineIndex(List, TaskLineOf(FCurrentTask));
        for (int i = 0; Row < 0 && i < List.size(); ++i)
            if (!List[i].Comment)
                Row = i;
    }
    if (Row < 0) {
        SelectRows({}, -1);
        pnSelBackup->ShowTaskDetails(QString());
        EnableTaskButtons(false);
        return false;
    }
    SelectRows({Row}, Row);
    ShowRowDetails(Row);
    return true;
}

// Lists the task from the top and saves. The selection is gone afterwards, so callers go on with
// SelectCurrentTask.
void TBuMainWindow::AddBackupTask(const QString &AFilename)
{
    TTaskList List = Tasks();
    InsertTaskLine(List, AFilename, 0, true);
    SetTasks(List);
    SaveSettings();
}

// A file that doesn't exist is ignored. FCurrentTask is set before SelectCurrentTask, which finds
// the row by it.
void TBuMainWindow::InsertCurrentTask(const QString &FileName)
{
    if (!FileExists(FileName))
        return;
    AddBackupTask(FileName);
    FCurrentTask = FileName;
    SelectCurrentTask();
}

// Without a current task this turns into the creation of a new one. An empty name from the editor
// adds nothing to the list, yet the task is selected again so that the panel reads its details
// anew.
void TBuMainWindow::EditCurrentTask(int APageIndex)
{
    if (FCurrentTask.isEmpty()) {
        bbBuNewClick();
        return;
    }
    if (!Seams.EditBackupTask)
        return;
    const QString Name = Seams.EditBackupTask(FCurrentTask, APageIndex);
    if (!Name.isEmpty()) {
        FCurrentTask = Name;
        AddBackupTask(Name);
    }
    SelectCurrentTask();
}

// The dialog opens in the directory of the current task, or in TaskDir if there is no such task or
// directory. A cancelled dialog gives an empty list.
QStringList TBuMainWindow::SelectTaskFiles(bool KeepName)
{
    QString Dir = GetParentDir(FCurrentTask);
    if (FCurrentTask.isEmpty() || !DirectoryExists(Dir))
        Dir = TaskDir;
    const QString Name = KeepName ? QFileInfo(FCurrentTask).fileName() : QString();
    const QString Title = Tr("Select backup task");
    QStringList Files;
    if (Seams.SelectTaskFiles)
        Files = Seams.SelectTaskFiles(Title, Dir, Name);
    else
        Files = QFileDialog::getOpenFileNames(this, Title, JoinPath(Dir, Name),
                                              Tr("Backup tasks") + QStringLiteral(" (*.buj);;") + Tr("all")
                                                  + QStringLiteral(" (*)"));
    // Callers that insert the names one after the other at the top get the picked order back: A,
    // B, C is returned as C, B, A and ends up in the list as A, B, C.
    std::reverse(Files.begin(), Files.end());
    return Files;
}

// ---- Commands ---------------------------------------------------------------------------

void TBuMainWindow::lbMyBackupsClick()
{
    ShowRowDetails(lbMyBackups->currentRow());
}

void TBuMainWindow::lbMyBackupsDblClick()
{
    const int Row = lbMyBackups->currentRow();
    QListWidgetItem *Item = lbMyBackups->item(Row);
    if (!Item)
        return;
    // A comment line has no task to open, so its text is edited in place.
    if (Item->data(TaskLineCommentRole).toBool()) {
        QString Text = Item->text();
        if (InputTextLine(TopLeft(bbBuOpen), Tr("Edit comment"), Tr("Description:"), Text))
            Item->setText(Text);
        return;
    }
    // The clicked row's task must be in FCurrentTask before the edit command runs.
    ShowRowDetails(Row);
    bbBuEditClick();
}

void TBuMainWindow::bbBuOpenClick()
{
    const QStringList Names = SelectTaskFiles(false);
    if (Names.isEmpty())
        return;
    TTaskList List = Tasks();
    // Several files go to the top, each pushing down the one before. A single file goes to the
    // current row instead; max() turns the -1 of a list without a current row into 0.
    if (Names.size() > 1) {
        for (int i = 0; i < Names.size(); ++i) {
            InsertTaskLine(List, Names[i], 0, true);
            if (i > 0 && Seams.AddRecentTask)
                Seams.AddRecentTask(Names[i]);
        }
    } else {
        InsertTaskLine(List, Names.first(), std::max(lbMyBackups->currentRow(), 0), false);
    }
    SetTasks(List);
    // The names are in reverse, so the last one is the file picked first.
    FCurrentTask = Names.last();
    SelectCurrentTask();
    SaveSettings();
}

void TBuMainWindow::bbBuNewClick()
{
    if (!Seams.NewBackupTask)
        return;
    TFtpParams FtpPar;
    InitFtpParams(FtpPar);
    QString Dir;
    const bool Ftp = pnSelBackup->FtpBackup && !FCurrentTask.isEmpty();
    if (Ftp) {
        try {
            LoadFtpParams(FCurrentTask, FtpPar);
        } catch (const Exception &) {
            // A failed load may have filled part of the parameters. They are reset, and the new
            // task starts from the defaults.
            InitFtpParams(FtpPar);
        }
    } else {
        Dir = pnSelBackup->edBuDest->text();
        if (pnSelBackup->edBuDest->property("tag").toInt() == 1)
            Dir = GetParentDir(Dir);
    }
    const QString Name = Seams.NewBackupTask(Dir, Ftp, FtpPar);
    if (Name.isEmpty())
        return;
    FCurrentTask = Name;
    AddBackupTask(Name);
    SelectCurrentTask();
}

void TBuMainWindow::MoveSelected(bool Up)
{
    TTaskList List = Tasks();
    QList<int> Rows = SelectedRows();
    if (List.isEmpty() || Rows.isEmpty())
        return;
    MoveSelectedRows(List, Rows, Up);
    // The row that leads the move becomes current: the topmost when moving up, the lowest when
    // moving down.
    FillList(List, Rows, Up ? Rows.first() : Rows.last());
    SaveSettings();
}

void TBuMainWindow::bbCommentClick()
{
    QString Text = QStringLiteral("==> ");
    if (!InputTextLine(TopLeft(bbBuOpen), Tr("Insert comment line"), Tr("Description:"), Text))
        return;
    TTaskList List = Tasks();
    const QList<int> Rows = SelectedRows();
    // The comment goes above the current line if that is selected, else above the first selected
    // line, and to the end without a selection. With rows 2 and 5 selected, a current row 5 gives
    // 5, while a current row 7 gives 2.
    const int Row = Rows.isEmpty() ? int(List.size()) : lbMyBackups->currentRow() >= 0 && Rows.contains(lbMyBackups->currentRow())
                                                            ? lbMyBackups->currentRow()
                                                            : Rows.first();
    List.insert(Row, TTaskListEntry{Text, true});
    FillList(List, {Row}, Row);
    SaveSettings();
}

void TBuMainWindow::bbBuSortClick()
{
    TTaskList List = Tasks();
    if (List.isEmpty() || !AskConfirmationAt(TopRight(bbBuSort), Tr("Sort tasks alphabetically?"), mbYes))
        return;
    // The widget can have a current row that isn't selected. That one doesn't count and is passed
    // as -1.
    const int Current = lbMyBackups->currentItem() && lbMyBackups->currentItem()->isSelected() ? lbMyBackups->currentRow() : -1;
    const int Row = SortTaskRuns(List, Current);
    FillList(List, Row >= 0 ? QList<int>{Row} : QList<int>{}, Row);
    SaveSettings();
}

void TBuMainWindow::bbBuRemoveClick()
{
    const QList<int> Rows = SelectedRows();
    if (Rows.isEmpty() || !AskConfirmationAt(BottomRight(bbBuRemove), Tr("Remove selected items from list?"), mbYes))
        return;
    TTaskList List = Tasks(), Removed;
    const int Row = RemoveSelectedRows(List, Rows, Rows.first(), Removed);
    SetTasks(List);
    // Row refers to the list after the removal. A negative row or a comment line leaves
    // FCurrentTask empty, and the two cases part below.
    FCurrentTask = Row >= 0 && !List[Row].Comment ? ResolveTaskLine(List[Row].Name) : QString();
    if (Row >= 0 && FCurrentTask.isEmpty()) {
        // A comment line takes the place: it is selected, no task shown.
        SelectRows({Row}, Row);
        ShowRowDetails(Row);
    } else {
        SelectCurrentTask();
    }
    SaveSettings();
}

void TBuMainWindow::bbBuRemAllClick()
{
    if (lbMyBackups->count() == 0)
        return;
    const int Answer = ShowSelectDialogAt(BottomRight(bbBuRemAll), laMyBackups->text(),
                                          Tr("Remove all items from list?") + QStringLiteral("\r\n")
                                              + Tr("Are you sure you wish to do this?"),
                                          mtWarning, TFontStyles(), {Tr("Yes")}, Tr("Check to confirm this action"),
                                          0, 0, QString());
    // The answer has to be button 0 with the box ticked. "Yes" without the tick, or closing the
    // dialog, removes nothing.
    if (Answer != (0 | SelectOptionTicked))
        return;
    SetTasks({});
    FCurrentTask.clear();
    SelectCurrentTask();
    SaveSettings();
}

QString TBuMainWindow::ProgramPath() const
{
    // Joined without a separator, so ProgramDir has to end with one.
    return ProgramDir + ProgramName;
}

// A single task runs directly from this window. With several, or while an earlier parallel run is
// still going, the user chooses: in sequence hands all files to one new program process, in
// parallel adds them to FRunTasks, which starts them itself.
void TBuMainWindow::bbBuStartClick()
{
    if (FCurrentTask.isEmpty()) {
        bbBuNewClick();
        return;
    }
    const TTaskList List = Tasks();
    QList<int> Rows;
    for (const int Row : SelectedRows())
        if (!List[Row].Comment)
            Rows.append(Row);
    if (Seams.AddRecentTask)
        for (auto It = Rows.crbegin(); It != Rows.crend(); ++It)
            Seams.AddRecentTask(ResolveTaskLine(List[*It].Name));
    // A finished run is dropped here; otherwise a single task could never take the direct way
    // again.
    if (FRunTasks && FRunTasks->isFinished())
        FRunTasks.reset();
    if (!FRunTasks && Rows.size() <= 1) {
        if (FileExists(FCurrentTask)) {
            Form.BackupIsRunning = true;
            Form.StartDirectBackup(TopRight(bbBuStart), FCurrentTask);
            Form.BackupIsRunning = false;
            // The program may have been asked to end during the backup. In that case the window is
            // not refreshed any more.
            if (Form.EndIfRequested())
                return;
        } else {
            ShowErrorMessage(SafeFormat(Tr("File\r\n\"%s\"\r\nnot found!"), {FCurrentTask}));
        }
        SelectCurrentTask();
        Form.OpenHandedOverTask();
        return;
    }
    const int Answer = ShowSelectDialogAt(
        TopLeft(bbBuStart), bbBuStart->text().trimmed(),
        SafeFormat(Tr("%u backup tasks selected\r\nChoose how to run the backups:"), {qlonglong(Rows.size())}),
        mtConfirmation, TFontStyles(), {Tr("In sequence"), Tr("In parallel")},
        Tr("Status window") + QStringLiteral(": ") + Tr("Close automatically"), 0, 0, QString());
    if (Answer == SelectCancelled)
        return;
    const bool Close = (Answer & SelectOptionTicked) != 0;
    QStringList Files;
    // Files that no longer exist are left out without a message.
    for (const int Row : Rows) {
        const QString File = ResolveTaskLine(List[Row].Name);
        if (FileExists(File))
            Files.append(File);
    }
    // The low byte holds the index of the chosen button, 1 being "In parallel"; the tick is a flag
    // beside it.
    if ((Answer & 0xFF) == 1) {
        const QStringList Base = SequenceArguments(Close, IniName, {});
        bool Created = false;
        const auto NewRun = [&] {
            FRunTasks = std::make_unique<TRunTasks>(ProgramPath(), Base, Form.Seams.ChildStarter);
            // The signal comes from the run's thread. The queued connection brings it to the
            // window's thread, where a message box may be shown.
            connect(FRunTasks.get(), &TRunTasks::startFailed, this,
                    [](const QString &Message) { ShowErrorMessage(Message); }, Qt::QueuedConnection);
            Created = true;
        };
        if (!FRunTasks)
            NewRun();
        // Paused while the tasks are added, so that the run can't work on a half-filled list.
        FRunTasks->SetPaused(true);
        for (const QString &File : Files)
            FRunTasks->AddTask(File);
        // The run ended just now: the tasks go to a new one.
        if (FRunTasks->Closed()) {
            // The old thread must have ended before NewRun replaces it, as a thread object must
            // not be destroyed while running. The new run isn't started yet, so it can be filled
            // without a pause.
            FRunTasks->wait();
            NewRun();
            for (const QString &File : Files)
                FRunTasks->AddTask(File);
        }
        FRunTasks->SetPaused(false);
        // A run that was already going takes up the added tasks once the pause ends; starting is
        // for a new one.
        if (Created)
            FRunTasks->start();
        QCoreApplication::processEvents();
    } else if (!Files.isEmpty()) {
        // The argument list begins with the program's own path, as argument 0.
        const QStringList Args = QStringList{ProgramPath()} + SequenceArguments(Close, IniName, Files);
        try {
            if (Seams.StartProcess)
                Seams.StartProcess(ProgramPath(), Args);
            else
                CloseProcessHandle(StartProcessArgs(ProgramPath(), Args, QString()));
        } catch (const Exception &E) {
            ShowErrorMessage(E.Message());
        }
    }
    ShowRowDetails(lbMyBackups->currentRow());
}
