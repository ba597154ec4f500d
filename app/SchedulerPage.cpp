/*
 * Lists the scheduled Windows tasks that start the program, shows the selected one with its
 * triggers, and hands its commands to the scheduler or to the functions in Seams.
 * RefreshScheduledTasks() is the centre: it refills the list, picks a row and lets
 * ShowScheduledTask() fill the fields, which in turn calls ShowTrigger(). A row stores the task's
 * index in the scheduler folder, and that index goes stale when tasks come or go. Commands that
 * edit, delete, run or export the selected task therefore call ReadSelectedTaskAgain() first.
 * MaxTrigger and CurrentTrigger always describe the task last shown and drive the trigger buttons.
 */
#include "app/SchedulerPage.h"

#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "core/fs/PathUtils.h"
#include "core/settings/VxUtils.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "platform/TaskSchedulerError.h"
#include "platform/WinTask.h"
#include "platform/WinTaskScheduler.h"
#include "schedule/ui/SelSchedTaskDlg.h"

#include <QComboBox>
#include <QCursor>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringEncoder>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Positions in the name list given to imlGlyphs in the constructor; a new glyph has to go to the
// same place in both.
enum TGlyph { glNew, glEdit, glRun, glEditTask, glDelete, glExport, glImport, glPrev, glNext, glAdd, glRemove,
              glOk, glError };
// Also the order of the texts in a row handed to CompareScheduleRows(). ColumnCount must stay
// last, because it counts the others.
enum TColumn { colName, colLastRun, colNextRun, ColumnCount };
// Data of the name column: the task's index in the scheduler folder, which is not its row, as
// sorting moves the rows.
constexpr int IndexRole = Qt::UserRole;
constexpr int ResultRole = Qt::UserRole + 1;

// Indexed by TXmlEncoding, so the order must be that of its values. The encoding box in
// ExportClick() depends on the same order.
const char *const EncodingNames[] = {"UTF-16", "UTF-8", "windows-1252", "US-ASCII"};

} // namespace

QStringList ActionTaskWords(const QString &Arguments)
{
    QStringList words;
    QString rest = Arguments.trimmed();
    while (!rest.isEmpty()) {
        const QString word = CutNextQuotedItem(rest, u' ', u'"');
        // Removes repeated blanks between words, and lets a rest of nothing but blanks end the
        // loop.
        rest = rest.trimmed();
        // Words with a leading "-" are options: "-x a.buj b.buj" gives a.buj and b.buj.
        if (!word.isEmpty() && !word.startsWith(u'-'))
            words << word;
    }
    return words;
}

QString GetActionTaskFiles(const QString &Arguments, const QString &TaskDir)
{
    QStringList files;
    for (const QString &word : ActionTaskWords(Arguments))
        files << MakeRelativePath(IncludeTrailingDelimiter(TaskDir), word);
    // TaskFileAtCaret() takes this comma-separated text apart again.
    return files.join(u',');
}

QString ScheduleCountTitle(const QString &TaskName, int Count)
{
    // Zero and one have texts of their own, because the wording changes and not just the number.
    if (Count <= 0)
        return SafeFormat(Tr("%s: No schedule"), {TaskName});
    if (Count == 1)
        return SafeFormat(Tr("%s: 1 schedule"), {TaskName});
    return SafeFormat(Tr("%s: %u schedules"), {TaskName, Count});
}

// Makes the XML declaration name the chosen encoding, then turns the text into bytes. False means
// a character does not exist in that encoding: BadChar then holds it and Data is empty.
bool EncodeTaskXml(const QString &Xml, TXmlEncoding Encoding, QByteArray &Data, QString &BadChar)
{
    // The two groups frame the encoding name, so the replacement changes the name and leaves the
    // rest of the declaration as it was.
    static const QRegularExpression declared(QStringLiteral(R"((<\?xml[^>]*encoding=")[^"]*("))"));
    QString text = Xml;
    const QString name = QString::fromLatin1(EncodingNames[Encoding]);
    // Three cases: a named encoding is replaced, a text without a declaration gets one, and a
    // declaration that names no encoding stays untouched.
    if (declared.match(text).hasMatch())
        text.replace(declared, QStringLiteral("\\1") + name + QStringLiteral("\\2"));
    else if (!text.startsWith(QLatin1String("<?xml")))
        text.prepend(QStringLiteral("<?xml version=\"1.0\" encoding=\"") + name + QStringLiteral("\"?>\n"));
    BadChar.clear();
    switch (Encoding) {
    case xeUnicode: {
        // The declaration says just "UTF-16", so the byte order mark is what tells a reader that
        // the low byte comes first.
        QStringEncoder encoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
        Data = encoder.encode(text);
        return true;
    }
    case xeUtf8: {
        QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::WriteBom);
        Data = encoder.encode(text);
        return true;
    }
    // These two can lack characters and need the check below; the Unicode encodings have returned
    // already.
    case xeAnsi:
    case xeAscii:
        break;
    }
    // Stateless, since the text is passed on in pieces that are complete characters.
    QStringEncoder encoder(EncodingNames[Encoding], QStringEncoder::Flag::Stateless);
    Data.clear();
    // Character by character, so the first one the encoding lacks is named.
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair stays together. Split in two, neither half would be a character, and
        // BadChar would hold half of one.
        const qsizetype len = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString ch = text.mid(i, len);
        const QByteArray bytes = encoder.encode(ch);
        // For US-ASCII a byte above 7F counts as a missing character too, even when the encoder
        // reports no error.
        if (encoder.hasError() || bytes.isEmpty() || (Encoding == xeAscii && uchar(bytes[0]) > 0x7F)) {
            BadChar = ch;
            // Drops the bytes gathered so far, so no caller can write half a file.
            Data.clear();
            return false;
        }
        Data += bytes;
        // Together with the ++i of the loop this passes both halves of a pair.
        i += len - 1;
    }
    return true;
}

int CompareScheduleRows(const QStringList &A, const QStringList &B, int SortTag)
{
    // SortTag holds the column and the direction in one number; the mask separates them.
    const int column = SortTag & SortColumnMask;
    int result = 0;
    // Names ignore case. The other columns hold times as displayed, which plain text order would
    // put wrong, so they are compared as dates.
    if (column == colName)
        result = A.value(colName).compare(B.value(colName), Qt::CaseInsensitive);
    else
        result = CompareDateTimeText(A.value(column), B.value(column));
    // Equal rows stay at 0 in both directions, so the stable sort in SortList() keeps their order.
    return (SortTag & SortInverted) ? -result : result;
}

// ---- TSchedulerPage -----------------------------------------------------------------

TSchedulerPage::TSchedulerPage(QWidget *Parent) : QWidget(Parent)
{
    setObjectName(QStringLiteral("tsScheduler"));
    // The order is that of TGlyph.
    imlGlyphs = new TSVGIconImageList(
        {QStringLiteral("scheduler"), QStringLiteral("edit"), QStringLiteral("start"), QStringLiteral("doc-open"),
         QStringLiteral("remove"), QStringLiteral("doc-save-zip"), QStringLiteral("import"),
         QStringLiteral("goto-prev-sect"), QStringLiteral("goto-next-sect"), QStringLiteral("add"),
         QStringLiteral("remove-all"), QStringLiteral("ok"), QStringLiteral("error")},
        24, this);

    auto *layout = new QVBoxLayout(this);
    laHeading = new QLabel(this);
    QFont bold = laHeading->font();
    bold.setBold(true);
    laHeading->setFont(bold);
    layout->addWidget(laHeading);

    auto *body = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    lvTasks = new QTreeWidget(this);
    lvTasks->setObjectName(QStringLiteral("lvTasks"));
    lvTasks->setColumnCount(ColumnCount);
    lvTasks->setRootIsDecorated(false);
    lvTasks->setUniformRowHeights(true);
    lvTasks->setSelectionMode(QAbstractItemView::SingleSelection);
    lvTasks->setContextMenuPolicy(Qt::CustomContextMenu);
    lvTasks->header()->setSectionsClickable(true);
    lvTasks->header()->setStretchLastSection(true);
    // Lets eventFilter() see the Return key before the list does.
    lvTasks->installEventFilter(this);
    left->addWidget(lvTasks, 1);

    laTrigger = new QLabel(this);
    laTrigger->setFont(bold);
    left->addWidget(laTrigger);
    auto *trigger = new QHBoxLayout;
    auto *triggerText = new QVBoxLayout;
    paTrgNr = new QLabel(this);
    laTriggerProp = new QLabel(this);
    laTriggerProp->setWordWrap(true);
    triggerText->addWidget(paTrgNr);
    triggerText->addWidget(laTriggerProp, 1);
    trigger->addLayout(triggerText, 1);
    // Creates a button, stores it in the member and connects its click; the caller still has to
    // put it into a layout.
    const auto button = [this](TKqButton *&B, const char *Name, int Glyph, auto Click) {
        B = NewDialogButton(this, Name, imlGlyphs, Glyph, 0);
        connect(B, &QAbstractButton::clicked, this, Click);
    };
    button(bbPrevTrigger, "bbPrevTrigger", glPrev, [this] { StepTrigger(-1); });
    button(bbNextTrigger, "bbNextTrigger", glNext, [this] { StepTrigger(1); });
    button(bbNewTrigger, "bbNewTrigger", glAdd, [this] { EditScheduledTask(-1); });
    button(bbRemTrigger, "bbRemTrigger", glRemove, [this] { DeleteTriggerClick(); });
    for (TKqButton *b : {bbPrevTrigger, bbNextTrigger, bbNewTrigger, bbRemTrigger})
        trigger->addWidget(b);
    left->addLayout(trigger);
    body->addLayout(left, 1);

    auto *right = new QVBoxLayout;
    auto *grid = new QGridLayout;
    // A field takes two grid rows, the label in 2 * Row and the edit below it. Row 3 thus has its
    // edit in grid row 7, where the run button is placed beside it.
    const auto field = [this, grid](QLabel *&L, QLineEdit *&E, const char *Name, int Row) {
        L = new QLabel(this);
        E = new QLineEdit(this);
        E->setObjectName(QString::fromLatin1(Name));
        E->setReadOnly(true);
        L->setBuddy(E);
        grid->addWidget(L, Row * 2, 0, 1, 2);
        grid->addWidget(E, Row * 2 + 1, 0);
    };
    field(laBuTask, edBuTask, "edBuTask", 0);
    button(bbEditSchedTask, "bbEditSchedTask", glEditTask, [this] { EditTaskFileClick(); });
    grid->addWidget(bbEditSchedTask, 1, 1);
    field(laCreated, edCreated, "edCreated", 1);
    field(laUserAccount, edUserAccount, "edUserAccount", 2);
    field(laStatus, edStatus, "edStatus", 3);
    button(btbRunWinSched, "btbRunWinSched", glRun, [this] { RunClick(); });
    grid->addWidget(btbRunWinSched, 7, 1);
    right->addLayout(grid);
    button(btnCreateSched, "btnCreateSched", glNew, [this] { CreateClick(); });
    button(btnEditSched, "btnEditSched", glEdit, [this] { EditClick(); });
    button(btnDelSched, "btnDelSched", glDelete, [this] { DeleteTaskClick(); });
    auto *transfer = new QHBoxLayout;
    button(btnExpSched, "btnExpSched", glExport, [this] { ExportClick(); });
    button(btnImpSched, "btnImpSched", glImport, [this] { ImportClick(); });
    transfer->addWidget(btnExpSched);
    transfer->addWidget(btnImpSched);
    for (TKqButton *b : {btnCreateSched, btnEditSched, btnDelSched})
        right->addWidget(b);
    right->addLayout(transfer);
    right->addStretch(1);
    body->addLayout(right);
    layout->addLayout(body, 1);

    pmSched = new QMenu(this);
    pmSched->setObjectName(QStringLiteral("pmSched"));
    // The menu is brought up to date just before it opens, because the caret in edBuTask may have
    // moved since.
    connect(lvTasks, &QWidget::customContextMenuRequested, this, [this](const QPoint &Pos) {
        UpdateMenu();
        pmSched->popup(lvTasks->viewport()->mapToGlobal(Pos));
    });
    // Item is null when the list loses its current row; the fields then stay as they are. A newly
    // selected task starts at its first trigger.
    connect(lvTasks, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *Item) {
        if (Item && Scheduler && Scheduler->TaskFolder())
            ShowScheduledTask(Scheduler->TaskFolder()->GetTask(Item->data(colName, IndexRole).toInt()), 0);
    });
    connect(lvTasks, &QTreeWidget::itemDoubleClicked, this, [this] { EditClick(); });
    connect(lvTasks->header(), &QHeaderView::sectionClicked, this, &TSchedulerPage::SortClick);
    // Fills the menu as well, so pmSched must exist by now.
    retranslate();
    // Reads the selection and sets the trigger buttons, so it has to follow their creation.
    ClearTrigger();
    edBuTask->setEnabled(true);
    bbEditSchedTask->setEnabled(false);
    btnExpSched->setEnabled(false);
}

void TSchedulerPage::retranslate()
{
    laHeading->setText(Tr("Scheduled tasks that use Voskara"));
    lvTasks->setHeaderLabels({Tr("Name"), Tr("Last run time"), Tr("Next run time")});
    // ShowScheduledTask() puts the kind of the shown task here, and a change of language must not
    // overwrite it with the general text.
    if (laBuTask->text().isEmpty())
        laBuTask->setText(Tr("Backup task") + u':');
    laCreated->setText(Tr("Created:"));
    laUserAccount->setText(Tr("User account:"));
    laStatus->setText(Tr("Status:"));
    btnCreateSched->setText(Tr("New backup as scheduled task"));
    btnEditSched->setText(Tr("Edit scheduled task"));
    btnDelSched->setText(Tr("Delete scheduled task"));
    btnExpSched->setText(Tr("Export"));
    btnImpSched->setText(Tr("Import"));
    btbRunWinSched->setToolTip(Tr("Run selected task immediately"));
    bbEditSchedTask->setToolTip(Tr("Edit backup task"));
    bbPrevTrigger->setToolTip(Tr("Previous schedule"));
    bbNextTrigger->setToolTip(Tr("Next schedule"));
    bbNewTrigger->setToolTip(Tr("Add new schedule"));
    bbRemTrigger->setToolTip(Tr("Delete schedule"));
    // clear() deletes the entries the menu owns, so they are all created anew and itmShowLog must
    // be set again.
    pmSched->clear();
    pmSched->addAction(Tr("New backup as scheduled task ..."), this, &TSchedulerPage::CreateClick);
    pmSched->addAction(Tr("Edit scheduled task ..."), this, &TSchedulerPage::EditClick);
    pmSched->addAction(Tr("Delete scheduled task ..."), this, &TSchedulerPage::DeleteTaskClick);
    itmShowLog = pmSched->addAction(Tr("Show backup log ..."), this, &TSchedulerPage::ShowLogClick);
    pmSched->addAction(Tr("Run selected task immediately"), this, &TSchedulerPage::RunClick);
    // Keeps the selected task but goes back to its first trigger.
    pmSched->addAction(Tr("Update view"), this, [this] { RefreshScheduledTasks(SelectedTaskIndex(), 0); });
    pmSched->addSeparator();
    pmSched->addAction(Tr("Cancel"));
}

// Returns the number of rows, or -1 without a scheduler. RefreshScheduledTasks() treats both 0 and
// -1 as an empty list.
int TSchedulerPage::FillScheduledTaskList()
{
    // Blocked so that emptying the list does not report changes of the current row and reload the
    // fields.
    lvTasks->blockSignals(true);
    lvTasks->clear();
    lvTasks->blockSignals(false);
    if (!Scheduler)
        return -1;
    const QList<TWinRegisteredTask *> tasks = ProgramTasks();
    int count = 0;
    lvTasks->blockSignals(true);
    for (TWinRegisteredTask *task : tasks) {
        // Taken from the task and not counted here: the folder also holds tasks of other programs,
        // so the indexes can have gaps.
        const int i = task->TaskIndex();
        auto *item = new QTreeWidgetItem(lvTasks);
        item->setText(colName, task->TaskName());
        item->setData(colName, IndexRole, i);
        const int result = task->LastResult();
        item->setData(colName, ResultRole, result);
        // In the user's format, which the sorting reads back.
        const QString last = DateTimeToDisplayStr(task->LastRunTime());
        item->setText(colLastRun, last.isEmpty() ? Tr("Not yet run") : last);
        QString next = DateTimeToDisplayStr(task->NextRunTime());
        TWinTask *def = task->Definition();
        // A task without a next time may still be waiting for an event. Its first trigger decides
        // the text; types other than these two leave the column empty.
        if (next.isEmpty() && def && def->TriggerCount() > 0) {
            const TWinTaskTriggerType type = def->GetTrigger(0)->TriggerType();
            if (type == ttEvent)
                next = Tr("on wake up");
            else if (type == ttLogon)
                next = Tr("on logon");
        }
        item->setText(colNextRun, next);
        // Any result but 0 is a failure: a positive one is an exit code of
        // the program, and shows its text.
        item->setIcon(colName, imlGlyphs->Icon(ResultIconOf(result) == riError ? glError : glOk));
        item->setToolTip(colName, TaskResultHint(result));
        ++count;
    }
    lvTasks->blockSignals(false);
    // New rows arrive in folder order; this puts them in the order last chosen by the user.
    SortList();
    // Name and times whole; the last column takes what room is left.
    for (int column = 0; column < ColumnCount - 1; ++column)
        lvTasks->resizeColumnToContents(column);
    return count;
}

// ATaskNr is an index in the scheduler folder, not a row. If no row carries it, as with -1, the
// first row is selected.
void TSchedulerPage::RefreshScheduledTasks(int ATaskNr, int ATrgNr)
{
    laTrigger->clear();
    if (FillScheduledTaskList() > 0) {
        QTreeWidgetItem *pick = lvTasks->topLevelItem(0);
        for (int i = 0; i < lvTasks->topLevelItemCount(); ++i)
            if (lvTasks->topLevelItem(i)->data(colName, IndexRole).toInt() == ATaskNr)
                pick = lvTasks->topLevelItem(i);
        // The selection is set silently and the task shown once below. The signal would show it as
        // well, and at trigger 0 instead of ATrgNr.
        lvTasks->blockSignals(true);
        lvTasks->setCurrentItem(pick);
        lvTasks->blockSignals(false);
        ShowScheduledTask(Scheduler->TaskFolder()->GetTask(pick->data(colName, IndexRole).toInt()), ATrgNr);
    } else {
        edBuTask->clear();
        edCreated->clear();
        edUserAccount->clear();
        edStatus->clear();
        bbEditSchedTask->setEnabled(false);
        btnExpSched->setEnabled(false);
        // Without a task there is no trigger to step to. ClearTrigger() finds no selected row and
        // so disables the button for a new schedule too.
        MaxTrigger = 0;
        ClearTrigger();
    }
}

void TSchedulerPage::ShowScheduledTask(TWinRegisteredTask *ATask, int ATrgNr)
{
    // Leaves the fields of the task shown before, because nothing can be read from one without a
    // definition.
    if (!ATask || !ATask->Definition())
        return;
    TWinTask *def = ATask->Definition();
    laTrigger->setText(ScheduleCountTitle(ATask->TaskName(), def->TriggerCount()));
    // The selected action is the one that was found to start the program; a negative index means
    // none, and the file field stays empty.
    const int action = def->SelectedAction();
    const QString files = action >= 0 && def->GetAction(action)
                              ? GetActionTaskFiles(def->GetAction(action)->Arguments(), TaskDir)
                              : QString();
    edBuTask->setText(files);
    // The name without a real file behind it merely makes GetTaskKindText() give the text for that
    // extension when the task names no files.
    laBuTask->setText(GetTaskKindText(files.isEmpty() ? QStringLiteral("x.buj") : files) + u':');
    bbEditSchedTask->setEnabled(!files.isEmpty());
    edCreated->setText(def->DateAsString());
    edUserAccount->setText(def->UserId());
    edStatus->setText(ATask->StatusAsString());
    // Resets the buttons first, since a task without triggers never reaches ShowTrigger().
    ClearTrigger();
    MaxTrigger = def->TriggerCount();
    // An index outside the range falls back to the first trigger, for instance after the last one
    // of several was deleted.
    CurrentTrigger = ATrgNr >= 0 && ATrgNr < MaxTrigger ? ATrgNr : 0;
    if (MaxTrigger > 0)
        ShowTrigger(CurrentTrigger);
    btnExpSched->setEnabled(true);
}

void TSchedulerPage::ClearTrigger()
{
    paTrgNr->clear();
    laTriggerProp->clear();
    bbPrevTrigger->setEnabled(false);
    bbNextTrigger->setEnabled(false);
    bbRemTrigger->setEnabled(false);
    // A selected task without any trigger can still be given one.
    bbNewTrigger->setEnabled(SelectedTask() != nullptr);
}

void TSchedulerPage::ShowTrigger(int Index)
{
    TWinRegisteredTask *task = SelectedTask();
    // Tested against the definition itself, because MaxTrigger dates from when the task was last
    // shown.
    if (!task || !task->Definition() || Index < 0 || Index >= task->Definition()->TriggerCount())
        return;
    const TWinTaskTrigger *t = task->Definition()->GetTrigger(Index);
    // Of three triggers the first allows only the step forward, the second both, the third only
    // the step back.
    bbPrevTrigger->setEnabled(MaxTrigger >= 2 && Index > 0);
    bbNextTrigger->setEnabled(MaxTrigger >= 2 && Index < MaxTrigger - 1);
    bbRemTrigger->setEnabled(MaxTrigger > 0);
    bbNewTrigger->setEnabled(true);
    // Counted from 1 for the user, from 0 in the code.
    QString number = SafeFormat(Tr("Schedule %u:"), {Index + 1});
    if (!t->Enabled())
        number += QStringLiteral(" (") + Tr("Disabled") + u')';
    paTrgNr->setText(number);
    laTriggerProp->setText(t->TriggerString());
}

int TSchedulerPage::SelectedTaskIndex() const
{
    const QTreeWidgetItem *item = lvTasks->currentItem();
    // -1 stands for no selection; SelectedTask() turns it into a null pointer.
    return item ? item->data(colName, IndexRole).toInt() : -1;
}

QList<TWinRegisteredTask *> TSchedulerPage::ProgramTasks()
{
    QList<TWinRegisteredTask *> tasks;
    if (!Scheduler)
        return tasks;
    // Read anew on every call, so the indexes of the returned tasks fit the folder as it is now.
    Scheduler->Refresh();
    // Finding the program's action also makes it the task's selected one.
    if (const TWinTaskFolder *folder = Scheduler->TaskFolder())
        tasks = folder->TasksOfApp(Filter);
    return tasks;
}

// Looks the task up by its stored index. The index being in range does not prove that it is still
// the same task; ReadSelectedTaskAgain() settles that by the name.
TWinRegisteredTask *TSchedulerPage::SelectedTask() const
{
    const int index = SelectedTaskIndex();
    if (index < 0 || !Scheduler || !Scheduler->TaskFolder() || index >= Scheduler->TaskFolder()->TaskCount())
        return nullptr;
    return Scheduler->TaskFolder()->GetTask(index);
}

// Returns the current folder index of the selected task, or -1 when nothing is selected or the
// task is gone. Callers must stop at -1: the refresh has then selected the first row, and going on
// would act on a task the user did not choose.
int TSchedulerPage::ReadSelectedTaskAgain()
{
    const QTreeWidgetItem *item = lvTasks->currentItem();
    if (!item || !Scheduler || !Scheduler->TaskFolder())
        return -1;
    // Another program may have added or deleted tasks since the list was
    // filled: the folder's order is not the list's any more.
    const QString name = item->text(colName);
    // Name and index are copied before the refresh below, which deletes the row they come from.
    const int listed = item->data(colName, IndexRole).toInt();
    Scheduler->Refresh();
    const int index = Scheduler->TaskFolder()->IndexOfTask(name);
    // If a task listed at 2 is now found at 1, all rows may be off, so the whole list is rebuilt.
    // An unchanged index leaves the list alone.
    if (index != listed)
        RefreshScheduledTasks(index, CurrentTrigger);
    return index;
}

// Calls Edit until it returns something other than mrRetry. The first call gets false, repeated
// ones get RetryFlag.
TModalResult TSchedulerPage::Repeat(const std::function<TModalResult(bool Retry)> &Edit, bool RetryFlag)
{
    TModalResult result = Edit(false);
    while (result == mrRetry)
        result = Edit(RetryFlag);
    return result;
}

bool TSchedulerPage::NewScheduledTask(const QString &TaskName)
{
    if (!Seams.EditTask)
        return false;
    // EditTask() receives both by reference. If it leaves taskNr at -1, the refresh selects the
    // first row.
    int taskNr = -1;
    int trgNr = 0;
    const TModalResult result =
        Repeat([&](bool Retry) { return Seams.EditTask(-1, 0, TaskName, taskNr, trgNr, Retry); }, false);
    // Refreshed after a cancel as well.
    RefreshScheduledTasks(taskNr, 0);
    return result != mrCancel;
}

void TSchedulerPage::CreateClick()
{
    if (!Seams.ChooseBackupTasks)
        return;
    const QStringList files = Seams.ChooseBackupTasks();
    if (files.isEmpty())
        return;
    QStringList quoted;
    // Blanks and commas both separate items in the joined text, so a name containing either one is
    // quoted.
    for (const QString &f : files)
        quoted << QuoteIfContains(f, QStringLiteral(" ,"));
    NewScheduledTask(quoted.join(u','));
}

// ATrgIndex is the trigger to edit, or -1 to add a new one, as the button for a new schedule does.
void TSchedulerPage::EditScheduledTask(int ATrgIndex)
{
    if (!Seams.EditTask)
        return;
    // EditTask() counts tasks from 1: folder index 2 becomes 3, and 0 means that no listed task is
    // meant. A selected task that has vanished ends up at 0 as well.
    const int index = (lvTasks->currentItem() ? ReadSelectedTaskAgain() : -1) + 1;
    int taskNr = index - 1;
    int trgNr = ATrgIndex;
    const QString current = Seams.CurrentTask ? Seams.CurrentTask() : QString();
    // A repeated call keeps the entries of the previous attempt only for the
    // task that was selected; a task picked from the list starts afresh.
    Repeat([&](bool Retry) { return Seams.EditTask(index, ATrgIndex, current, taskNr, trgNr, Retry); }, index > 0);
    // Uses the numbers as EditTask() left them, so the list shows the task and trigger just
    // edited.
    RefreshScheduledTasks(taskNr, trgNr);
}

void TSchedulerPage::DeleteTriggerClick()
{
    if (ReadSelectedTaskAgain() < 0)
        return;
    // Fetched after the folder was read again, because an earlier pointer belongs to the state
    // before.
    TWinRegisteredTask *task = SelectedTask();
    if (!task || !Seams.DeleteTrigger)
        return;
    const int index = task->TaskIndex();
    if (!AskConfirmationAt(edBuTask->mapToGlobal(QPoint(0, edBuTask->height())), Tr("Delete selected schedule?"),
                           mbYes))
        return;
    // The task is counted from 1 here, the trigger from 0.
    Repeat([&](bool) { return Seams.DeleteTrigger(index + 1, CurrentTrigger); }, false);
    RefreshScheduledTasks(index, 0);
}

void TSchedulerPage::StepTrigger(int Delta)
{
    if (!SelectedTask())
        return;
    // The upper bound is kept at 0 or more, since std::clamp needs a lower bound that does not
    // exceed the upper one. Without triggers MaxTrigger - 1 would be -1.
    const int next = std::clamp(CurrentTrigger + Delta, 0, std::max(MaxTrigger - 1, 0));
    CurrentTrigger = next;
    ShowTrigger(next);
}

void TSchedulerPage::DeleteTaskClick()
{
    // Tells two cases apart that both end without a task: with no selection the user may pick one
    // through EditTask(), while a selected task that has vanished ends the command.
    const bool listed = lvTasks->currentItem() != nullptr;
    if (listed && ReadSelectedTaskAgain() < 0)
        return;
    TWinRegisteredTask *task = SelectedTask();
    int index = SelectedTaskIndex();
    if (task) {
        if (!AskConfirmationAt(btnDelSched->mapToGlobal(QPoint(0, btnDelSched->height())),
                               Tr("Delete selected task?"), mbYes))
            return;
        TWinTaskFolder *folder = Scheduler->TaskFolder();
        // Deleted by name, so the index plays no part in what is removed.
        if (!folder->DeleteTask(task->TaskName()))
            ShowErrorMessage(folder->ErrorMessage());
    } else if (Seams.EditTask) {
        const QString current = Seams.CurrentTask ? QuoteIfContains(Seams.CurrentTask(), QStringLiteral(" ")) : QString();
        int trgNr = CurrentTrigger;
        // Task number 0 stands for no listed task; index receives the one chosen.
        Repeat([&](bool Retry) { return Seams.EditTask(0, 0, current, index, trgNr, Retry); }, false);
    }
    // After a deletion the old index may belong to the task that followed, which is then selected.
    // If no row carries it, the first one is.
    RefreshScheduledTasks(index, CurrentTrigger);
}

void TSchedulerPage::RunClick()
{
    if (ReadSelectedTaskAgain() < 0)
        return;
    TWinRegisteredTask *task = SelectedTask();
    if (!task)
        return;
    // Run() reports a failure by an exception, which must not leave the click handler.
    try {
        task->Run();
    } catch (const ETaskSchedulerError &) {
        ShowErrorMessageAt(QCursor::pos(), Tr("Could not start task: ") + task->TaskName());
    }
}

void TSchedulerPage::ExportClick()
{
    if (ReadSelectedTaskAgain() < 0)
        return;
    TWinRegisteredTask *task = SelectedTask();
    if (!task)
        return;
    QString fileName;
    TXmlEncoding encoding = xeUnicode;
    // A function in Seams takes the place of the whole dialog and supplies both the name and the
    // encoding; false means cancelled.
    if (Seams.ChooseExportFile) {
        if (!Seams.ChooseExportFile(TaskDir, fileName, encoding))
            return;
    } else {
        QFileDialog dlg(this, Tr("Export Scheduled Task to file"), TaskDir,
                        SafeFormat(Tr("XML files (*.%s)"), {QStringLiteral("xml")}) + QStringLiteral(";;")
                            + Tr("all") + QStringLiteral(" (*)"));
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setDefaultSuffix(QStringLiteral("xml"));
        // The extra row needs a layout made of Qt widgets, which the system's own dialog does not
        // offer.
        dlg.setOption(QFileDialog::DontUseNativeDialog);
        // The encoding is chosen below the file type, as the dialog's own row.
        auto *encodings = new QComboBox(&dlg);
        encodings->setObjectName(QStringLiteral("cbEncoding"));
        encodings->addItems({QStringLiteral("Unicode"), QStringLiteral("UTF-8"), QStringLiteral("ANSI"),
                             QStringLiteral("ASCII")});
        auto *label = new QLabel(Tr("Encoding:"), &dlg);
        label->setBuddy(encodings);
        // The row is added below the existing ones, and only if the dialog's layout is a grid.
        if (auto *grid = qobject_cast<QGridLayout *>(dlg.layout())) {
            const int row = grid->rowCount();
            grid->addWidget(label, row, 0);
            grid->addWidget(encodings, row, 1);
        }
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return;
        fileName = dlg.selectedFiles().first();
        // The index is used as the enumeration value, hence the fixed order of the items.
        encoding = TXmlEncoding(encodings->currentIndex());
    }
    QByteArray data;
    QString bad;
    // Encoded before the file is opened, so a character that cannot be written leaves an existing
    // file untouched.
    if (!EncodeTaskXml(task->Xml(), encoding, data, bad)) {
        ShowErrorMessage(SafeFormat(Tr("The character \"%s\" cannot be written in this encoding. Please choose "
                                       "another encoding!"),
                                    {bad}));
        return;
    }
    // QSaveFile writes to a temporary file and replaces the target on commit(), so a failed write
    // keeps the old contents.
    QSaveFile file(fileName);
    // A failed flush must stop the commit: it would put a short file in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.flush() || !file.commit())
        ShowErrorMessage(SafeFormat(Tr("Error writing file: %s"), {fileName}) + QStringLiteral("\r\n")
                         + file.errorString());
}

void TSchedulerPage::ImportClick()
{
    if (!Seams.EditTask)
        return;
    QString fileName;
    if (Seams.ChooseImportFile)
        fileName = Seams.ChooseImportFile(TaskDir);
    else
        fileName = QFileDialog::getOpenFileName(this, Tr("Import Scheduled Task from file"), TaskDir,
                                                SafeFormat(Tr("XML files (*.%s)"), {QStringLiteral("xml")})
                                                    + QStringLiteral(";;") + Tr("all") + QStringLiteral(" (*)"));
    // An empty name means that the choice was cancelled.
    if (fileName.isEmpty())
        return;
    int taskNr = -1;
    int trgNr = 0;
    // Task number -2 asks for an import; the file name travels in the place of the task name.
    Repeat([&](bool Retry) { return Seams.EditTask(-2, 0, fileName, taskNr, trgNr, Retry); }, false);
    RefreshScheduledTasks(taskNr, 0);
}

// The caret in edBuTask chooses among several files: with "a.buj,b.buj" and the caret inside the
// second name, the log and edit commands take b.buj.
QString TSchedulerPage::TaskFileAtCaret() const
{
    if (edBuTask->text().isEmpty())
        return QString();
    return GetCommaItemAt(edBuTask->text(), edBuTask->cursorPosition() + 1);
}

void TSchedulerPage::UpdateMenu()
{
    const QString item = TaskFileAtCaret();
    // With no file at the caret the menu entry keeps its last state, and ShowLogClick() does
    // nothing then.
    if (!item.isEmpty() && itmShowLog) {
        const QString ext = QFileInfo(item).suffix();
        // A name without an extension counts as a backup task, matching ShowLogClick(), which
        // passes "buj" as the extension to expand with.
        itmShowLog->setEnabled(ext.isEmpty() || ext.compare(QLatin1String("buj"), Qt::CaseInsensitive) == 0);
    }
}

void TSchedulerPage::ShowLogClick()
{
    const QString item = TaskFileAtCaret();
    if (item.isEmpty() || !Seams.ShowLog)
        return;
    // The field may show a path relative to the task folder, so the name is expanded before the
    // log name is derived from it.
    Seams.ShowLog(GetBackupLogName(ExpandTaskFileName(item, QStringLiteral("buj"))));
}

void TSchedulerPage::EditTaskFileClick()
{
    const QString item = TaskFileAtCaret();
    if (item.isEmpty() || !Seams.EditTaskFile)
        return;
    Seams.EditTaskFile(ExpandTaskFileName(item, QString()));
}

// Returns the folder index of the first listed task whose action names the file ATask, or -1.
// ATask must be a full path in the same spelling, because the comparison is exact.
int TSchedulerPage::GetSchedIndex(const QString &ATask)
{
    for (TWinRegisteredTask *task : ProgramTasks()) {
        TWinTask *def = task->Definition();
        // Relies on ProgramTasks() having selected the program's action in each task it returns.
        const TWinTaskAction *action = def->GetAction(def->SelectedAction());
        if (!action)
            continue;
        // A word written relative to the task folder names the same file.
        for (const QString &word : ActionTaskWords(action->Arguments()))
            if (MakeAbsolutePath(IncludeTrailingDelimiter(TaskDir), word) == ATask)
                return task->TaskIndex();
    }
    return -1;
}

void TSchedulerPage::SortClick(int Column)
{
    // Kept in the member, so a later refill of the list sorts the same way.
    SortTag = SortTagAfterClick(SortTag, Column);
    SortList();
}

void TSchedulerPage::SortList()
{
    const int column = SortTag & SortColumnMask;
    const bool descending = (SortTag & SortInverted) != 0;
    lvTasks->header()->setSortIndicatorShown(true);
    // Draws the arrow only. The widget's own sorting stays off, as it would compare the times as
    // plain text.
    lvTasks->header()->setSortIndicator(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    QList<QTreeWidgetItem *> items;
    // Remembered because taking the rows out of the list loses the current one.
    QTreeWidgetItem *current = lvTasks->currentItem();
    // Without this, every change of the current row below would reload the fields and go back to
    // the first trigger.
    lvTasks->blockSignals(true);
    // The rows taken out belong to this function until addTopLevelItems() returns them; leaving in
    // between would leak them.
    while (lvTasks->topLevelItemCount() > 0)
        items << lvTasks->takeTopLevelItem(0);
    // The texts must be in the order of TColumn, because the comparison picks them by column
    // number.
    const auto row = [](const QTreeWidgetItem *I) {
        return QStringList{I->text(colName), I->text(colLastRun), I->text(colNextRun)};
    };
    // Stable, so rows equal in the new column keep the order of the previous sort.
    std::stable_sort(items.begin(), items.end(), [&](const QTreeWidgetItem *A, const QTreeWidgetItem *B) {
        return CompareScheduleRows(row(A), row(B), SortTag) < 0;
    });
    lvTasks->addTopLevelItems(items);
    if (current)
        lvTasks->setCurrentItem(current);
    lvTasks->blockSignals(false);
}

// Return and Enter edit the selected task, like a double click. True stops the key here; other
// events go on to the list.
bool TSchedulerPage::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == lvTasks && Event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(Event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            EditClick();
            return true;
        }
    }
    return QWidget::eventFilter(Watched, Event);
}
