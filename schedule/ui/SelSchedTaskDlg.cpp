/*
 * Shows the tasks of one scheduler folder that match an application filter, with the properties of
 * the selected one, and lets the user run, stop, enable, disable, delete or choose it. Execute
 * stores the scheduler and filter, FillTaskList builds the rows, and ShowTaskDetails turns the
 * current row into SelectedTaskIndex and the detail fields. That index is the task's place in the
 * folder, not its row, so it stays valid when the rows are sorted or filtered. A timer compares
 * the task states with LastStatus and refills the list when one differs.
 */
#include "schedule/ui/SelSchedTaskDlg.h"

#include "controls/ImageLoader.h"
#include "controls/StyleUtils.h"
#include "controls/WinUtils.h"
#include "core/settings/VxUtils.h"
#include "core/sys/WinApiUtils.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/StringUtils.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The values index imlGlyphs, so they must keep the order of the icon names passed to it in the
// constructor.
enum { glRun, glStop, glDelete, glEdit, glClose };

// Row data: the folder index and the last result on the name, the time on
// the run columns.
constexpr int FolderIndexRole = Qt::UserRole;
constexpr int LastResultRole = Qt::UserRole + 1;
// Has the same value as FolderIndexRole. The two do not clash because the index is kept on the
// name column and the times on the two run columns.
constexpr int TimeRole = Qt::UserRole;
// The whole text of a detail field, shortened again when the field's width changes.
constexpr const char *FullTextProperty = "fullText";

// At 96 dpi: the text's distance from a column's left edge, the icon's from
// the start of the status text, the designed column widths.
constexpr int TextIndent = 6;
// Together with TextIndent this puts the icon 23 - 6 = 17 pixels before the end of the name column
// at 96 dpi, so a 16 pixel icon leaves one pixel free. ResultHintAt repeats the calculation.
constexpr int IconOffset = 23;
constexpr int StatusIconSize = 16;
constexpr int StatusWidth = 81;
constexpr int RunTimeWidth = 121;
constexpr int MinNameWidth = 120;
constexpr int HintDelayMs = 100;
constexpr int HintLineLength = 50;
constexpr int UpdateIntervalMs = 1000;

const QColor SelectedRowColor(0xA6, 0xCA, 0xF0);
const QColor SwitchOnColor(0, 0x80, 0);
const QColor SwitchOffColor(0xFF, 0, 0);

// Works as a three-way comparison for sorting. A row without a time carries 0.0 and so comes after
// the rows with a date: 45000.5 against 0.0 gives -1.
int CompareTimes(TDateTime A, TDateTime B)
{
    // Newer first.
    return B < A ? -1 : B > A ? 1 : 0;
}

// Draws the rows: the background, grid lines, texts indented and the result
// icon at the end of the name column.
class TTaskRowDelegate : public QStyledItemDelegate
{
public:
    explicit TTaskRowDelegate(TSelectSchedTaskDialog *Form) : QStyledItemDelegate(Form), FForm(Form) {}

    // Paints the whole cell itself without calling the base class, so nothing of the style's own
    // selection or focus drawing appears. The background comes first because it would cover the
    // grid lines and text.
    void paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override
    {
        const QRect r = Option.rect;
        const bool selected = Option.state & QStyle::State_Selected;
        Painter->save();
        Painter->fillRect(r, selected ? FForm->SelectionColor() : Option.palette.color(QPalette::Base));
        Painter->setPen(Option.palette.color(QPalette::Midlight));
        Painter->drawLine(r.bottomLeft(), r.bottomRight());
        Painter->drawLine(r.topRight(), r.bottomRight());
        const bool dark = IsVclStyleActive();
        // Without a style the selected row has a pale blue background on which the normal text
        // colour stays readable. Only a styled selection takes the palette's highlight colour and
        // needs the matching text colour.
        Painter->setPen(Option.palette.color(selected && dark ? QPalette::HighlightedText : QPalette::Text));
        const int indent = ScaleToFormDpi(TextIndent, FForm);
        QRect text = r.adjusted(indent, 1, -2, 0);
        if (Index.column() == tcName) {
            // QRect::right() is the last pixel inside the cell, so 1 is added to get the column's
            // end. The text is then cut two pixels before the icon, so a long name is elided
            // instead of running under it.
            const int iconLeft = r.right() + 1 + indent - ScaleToFormDpi(IconOffset, FForm);
            text.setRight(iconLeft - 2);
            const int icon = int(ResultIconOf(Index.data(LastResultRole).toInt()));
            const int size = FForm->imlStatus->Size();
            // Passing the device's pixel ratio gets a pixmap fit for the screen's scaling, while
            // the target rectangle stays in logical pixels.
            const QPixmap pixmap = FForm->imlStatus->Pixmap(icon, Painter->device()->devicePixelRatioF());
            Painter->drawPixmap(QRect(iconLeft, r.top() + (r.height() - size) / 2, size, size), pixmap);
        }
        const QString caption = Option.fontMetrics.elidedText(Index.data().toString(), Qt::ElideRight, text.width());
        Painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, caption);
        Painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &Option, const QModelIndex &Index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(Option, Index);
        // Keeps two pixels free above and below the icon, even with a small font.
        size.setHeight(std::max(size.height(), FForm->imlStatus->Size() + 4));
        return size;
    }

private:
    TSelectSchedTaskDialog *FForm;
};

} // namespace

// ---- Rules ---------------------------------------------------------------------------------

int CompareTaskRows(const TTaskRowKeys &A, const TTaskRowKeys &B, int SortTag)
{
    int result = 0;
    // The tag holds the column in its low part and the direction as a separate flag, so the column
    // is masked out first. An unknown column falls back to the name.
    switch (SortTag & SortColumnMask) {
    case tcStatus:
        result = A.Status.compare(B.Status, Qt::CaseInsensitive);
        break;
    case tcLastRun:
        result = CompareTimes(A.LastRun, B.LastRun);
        break;
    case tcNextRun:
        result = CompareTimes(A.NextRun, B.NextRun);
        break;
    default:
        result = A.Name.compare(B.Name, Qt::CaseInsensitive);
        break;
    }
    // QString::compare may return any negative or positive number. Reducing it to -1, 0 or 1 gives
    // the same range for all columns before the sign is turned.
    result = result < 0 ? -1 : result > 0 ? 1 : 0;
    return (SortTag & SortInverted) ? -result : result;
}

// "Not yet run" and "running" are success codes of the Task Scheduler that are not zero, so they
// are listed here to keep such tasks from showing the error icon.
TResultIcon ResultIconOf(int LastResult)
{
    const auto code = std::uint32_t(LastResult);
    return LastResult == 0 || code == SCHED_S_TASK_HAS_NOT_RUN || code == SCHED_S_TASK_RUNNING ? riOk : riError;
}

// Positive values are looked up as task results. Negative ones have the top bit set, as failed
// HRESULTs do, and are read as system errors: -2147024894 becomes 0x80070002. Zero never gets that
// far, since it counts as OK and yields an empty hint.
QString TaskResultHint(int LastResult)
{
    if (ResultIconOf(LastResult) == riOk)
        return QString();
    const QString text = LastResult > 0 ? GetTaskResultText(LastResult) : GetSystemErrorText(std::uint32_t(LastResult));
    return WrapText(text, HintLineLength);
}

// ---- The dialog ----------------------------------------------------------------------------

TSelectSchedTaskDialog::TSelectSchedTaskDialog(QWidget *Parent) : TVxForm(Parent)
{
    InitDialog("SelectSchedTaskDialog", QStringLiteral("vx-sched.html#tasks"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setSizeGripEnabled(true);
    imlGlyphs = new TSVGIconImageList({QStringLiteral("start"), QStringLiteral("stop"), QStringLiteral("remove"),
                                       QStringLiteral("edit"), QStringLiteral("close")},
                                      24, this);
    // The delegate uses the TResultIcon value directly as the index into this list, so the order
    // of the two names must match that enum.
    imlStatus = new TSVGIconImageList({QStringLiteral("ok"), QStringLiteral("error")}, StatusIconSize, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs, imlStatus});

    auto *layout = new QVBoxLayout(this);
    lvTasks = new QTreeWidget(this);
    lvTasks->setObjectName(QStringLiteral("lvTasks"));
    lvTasks->setColumnCount(4);
    lvTasks->setRootIsDecorated(false);
    // The view measures one row and uses its height for the whole list, which fits because the
    // delegate reserves room for the icon in each row.
    lvTasks->setUniformRowHeights(true);
    lvTasks->setAllColumnsShowFocus(true);
    lvTasks->setSelectionMode(QAbstractItemView::SingleSelection);
    lvTasks->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvTasks->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvTasks->setItemDelegate(new TTaskRowDelegate(this));
    lvTasks->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    lvTasks->header()->setSectionsClickable(true);
    lvTasks->header()->setSectionsMovable(false);
    lvTasks->header()->setStretchLastSection(false);
    // Only the arrow is shown here. The tree's own sorting stays off, because it would compare the
    // displayed texts and not the times; SortRows does the ordering.
    lvTasks->header()->setSortIndicatorShown(true);
    // Without tracking, mouse moves arrive only while a button is held, and the result hint
    // depends on plain moves over the icon.
    lvTasks->viewport()->setMouseTracking(true);
    lvTasks->viewport()->installEventFilter(this);
    layout->addWidget(lvTasks, 3);

    gbDetails = new QGroupBox(this);
    gbDetails->setObjectName(QStringLiteral("gbDetails"));
    auto *details = new QGridLayout(gbDetails);
    // Creates one label and read-only field per row of the grid. The event filter on the field
    // lets its text be shortened anew when its width changes.
    const auto field = [this, details](QLabel *&Label, QLineEdit *&Edit, const char *Name, int Row) {
        Label = new QLabel(gbDetails);
        Edit = new QLineEdit(gbDetails);
        Edit->setObjectName(QString::fromLatin1(Name));
        Edit->setReadOnly(true);
        Edit->installEventFilter(this);
        Label->setBuddy(Edit);
        details->addWidget(Label, Row, 0);
        details->addWidget(Edit, Row, 1);
    };
    field(laUserAccount, edUserAccount, "edUserAccount", 0);
    field(laComment, edComment, "edComment", 1);
    field(laCreator, edCreator, "edCreator", 2);
    field(laStatus, edStatus, "edStatus", 3);
    field(laApplication, edApplication, "edApplication", 4);
    field(laParameters, edParameters, "edParameters", 5);
    field(laWorkDir, edWorkDir, "edWorkDir", 6);
    laTriggers = new QLabel(gbDetails);
    lbTriggers = new QListWidget(gbDetails);
    lbTriggers->setObjectName(QStringLiteral("lbTriggers"));
    lbTriggers->setSelectionMode(QAbstractItemView::SingleSelection);
    lbTriggers->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Keeps about three schedule lines visible when the dialog is made small.
    lbTriggers->setMinimumHeight(lbTriggers->fontMetrics().height() * 3 + 8);
    laTriggers->setBuddy(lbTriggers);
    details->addWidget(laTriggers, 7, 0, Qt::AlignTop);
    details->addWidget(lbTriggers, 7, 1);
    laEnabled = new QLabel(gbDetails);
    tsStatus = new TToggleSwitch(gbDetails);
    tsStatus->setObjectName(QStringLiteral("tsStatus"));
    tsStatus->SetThumbColors(SwitchOnColor, SwitchOffColor);
    laEnabled->setBuddy(tsStatus);
    details->addWidget(laEnabled, 8, 0);
    details->addWidget(tsStatus, 8, 1, Qt::AlignLeft);
    details->setColumnStretch(1, 1);
    details->setRowStretch(7, 1);
    layout->addWidget(gbDetails, 2);

    // Run and Delete have the modal result 0 and do their work in the slots connected below, while
    // Edit and Close carry a result that ends the dialog.
    btbRun = NewDialogButton(this, "btbRun", imlGlyphs, glRun, 0);
    btbRun->SetLayout(blGlyphLeft);
    btnDelete = NewDialogButton(this, "btnDelete", imlGlyphs, glDelete, 0);
    btnDelete->SetLayout(blGlyphLeft);
    btbEdit = NewDialogButton(this, "btbEdit", imlGlyphs, glEdit, mrOk);
    btbEdit->SetLayout(blGlyphLeft);
    btbEdit->setDefault(true);
    btbCancel = NewDialogButton(this, "btbCancel", imlGlyphs, glClose, mrCancel);
    btbCancel->SetLayout(blGlyphLeft);
    btbCancel->SetCancel(true);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btbRun);
    buttons->addWidget(btnDelete);
    buttons->addStretch(1);
    buttons->addWidget(btbEdit);
    buttons->addWidget(btbCancel);
    layout->addLayout(buttons);

    tmUpdate = new QTimer(this);
    tmUpdate->setInterval(UpdateIntervalMs);
    FHintTimer = new QTimer(this);
    FHintTimer->setSingleShot(true);
    FHintTimer->setInterval(HintDelayMs);

    // Covers selection by mouse and keyboard. FillTaskList and SortRows block this signal while
    // they rebuild the rows.
    connect(lvTasks, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *Current) { ShowTaskDetails(Current); });
    connect(lvTasks, &QTreeWidget::itemDoubleClicked, this, [this] { done(mrOk); });
    connect(lvTasks->header(), &QHeaderView::sectionClicked, this, [this](int Column) { HeaderClick(Column); });
    connect(tmUpdate, &QTimer::timeout, this, [this] { UpdateTimer(); });
    connect(FHintTimer, &QTimer::timeout, this, [this] { ShowResultHint(); });
    // clicked comes from the user's action and not from setChecked, so showing a task's state does
    // not switch the task.
    connect(tsStatus, &QAbstractButton::clicked, this, [this] { StatusSwitchClick(); });
    connect(btbRun, &QAbstractButton::clicked, this, [this] { RunClick(); });
    connect(btnDelete, &QAbstractButton::clicked, this, [this] { DeleteClick(); });

    // Sets texts on nearly all widgets and measures the columns, so it has to follow their
    // creation. No scheduler is set yet, so SelectedTask finds nothing and the title stays without
    // a task name.
    retranslate();
    UpdateSortIndicator();
    resize(ScaleToFormDpi(640, this), ScaleToFormDpi(560, this));
}

void TSelectSchedTaskDialog::retranslate()
{
    setWindowTitle(FTitle.isEmpty() ? TrDlg("Select Scheduled Task")
                                    : TrDlg("Select Scheduled Task") + QStringLiteral(" (") + FTitle + u')');
    lvTasks->setHeaderLabels({TrDlg("Name"), TrDlg("Status"), TrDlg("Last run time"), TrDlg("Next run time")});
    laUserAccount->setText(TrDlg("User account:"));
    laComment->setText(TrDlg("Description:"));
    laCreator->setText(TrDlg("Creator:"));
    laStatus->setText(TrDlg("Created:"));
    laApplication->setText(TrDlg("Application:"));
    laParameters->setText(TrDlg("Command line parameters:"));
    laWorkDir->setText(TrDlg("Start in (optional):"));
    laTriggers->setText(TrDlg("Time schedule:"));
    laEnabled->setText(TrDlg("Enabled:"));
    tsStatus->SetStateCaptions(TrDlg("Yes"), TrDlg("No"));
    btnDelete->setText(TrDlg("Delete task"));
    btbEdit->setText(TrDlg("Edit task"));
    btbCancel->setText(TrDlg("Close"));
    // The group title and the run button depend on the selected task, so they are rebuilt from it
    // and not just translated.
    if (TWinRegisteredTask *task = SelectedTask()) {
        gbDetails->setTitle(TrDlg("Properties of task: ") + task->TaskName());
        UpdateRunButton(task->Status());
    } else {
        gbDetails->setTitle(TrDlg("Properties of task: "));
        UpdateRunButton(tsUnknown);
    }
    // Captions in another language may be wider than the present columns.
    AdjustColumns();
}

// Shared with the row delegate, so the selection follows the palette under a style and is fixed
// otherwise.
QColor TSelectSchedTaskDialog::SelectionColor() const
{
    return IsVclStyleActive() ? palette().color(QPalette::Highlight) : SelectedRowColor;
}

TWinTaskFolder *TSelectSchedTaskDialog::Folder() const
{
    return FWinTask ? FWinTask->TaskFolder() : nullptr;
}

// Folds a missing folder, a negative index and a task that cannot be read into nullptr, so callers
// have a single case to check.
TWinRegisteredTask *TSelectSchedTaskDialog::TaskAt(int Index) const
{
    TWinTaskFolder *folder = Folder();
    if (!folder || Index < 0)
        return nullptr;
    try {
        return folder->GetTask(Index);
    } catch (const ETaskSchedulerError &) {
        return nullptr;
    }
}

TModalResult TSelectSchedTaskDialog::Execute(const QString &ATitle, TWinTaskScheduler *ATaskSchedule,
                                             const QString &AFilter, int &ATaskIndex, int &ATrgIndex)
{
    FTitle = ATitle;
    setWindowTitle(TrDlg("Select Scheduled Task") + QStringLiteral(" (") + ATitle + u')');
    FWinTask = ATaskSchedule;
    FFilter = AFilter;
    // State left from an earlier call is cleared before the list is filled, because Changed and
    // the index decide the result below.
    SelectedTaskIndex = -1;
    Changed = false;
    ATaskIndex = -1;
    // With no matching task the dialog is not shown at all, and the caller gets mrNo with
    // ATaskIndex at -1.
    if (FillTaskList(true) == 0)
        return mrNo;
    lvTasks->setCurrentItem(lvTasks->topLevelItem(0));
    PlaceForm(this, QPoint(-1, -1));
    lvTasks->setFocus();
    const int result = exec();
    tmUpdate->stop();
    FHintTimer->stop();
    // Handed out after Cancel too, whereas ATrgIndex is written only after OK.
    ATaskIndex = SelectedTaskIndex;
    if (result == mrOk) {
        TWinRegisteredTask *task = SelectedTask();
        // A task without triggers gives -1. With triggers but no chosen line the first one is
        // taken, so the result is 0; choosing the line "2: ..." gives 1.
        if (!task || task->Definition()->TriggerCount() == 0)
            ATrgIndex = -1;
        else
            ATrgIndex = lbTriggers->selectedItems().isEmpty() ? 0 : lbTriggers->row(lbTriggers->selectedItems().first());
    }
    // After a deletion, or with no task selected, this outranks the button pressed: even OK or
    // Close then returns mrYes.
    if (SelectedTaskIndex < 0 || Changed)
        return mrYes;
    return result;
}

// OK, a double click and the default button pass through here. Without a selection the user is
// asked, and Yes keeps the dialog open. Other results, such as the mrYes after the last deletion,
// close it without a question.
void TSelectSchedTaskDialog::done(int Result)
{
    if (Result == mrOk && SelectedTaskIndex < 0 && AskConfirmation(TrDlg("No task selected - rectify?")))
        return;
    TVxForm::done(Result);
}

void TSelectSchedTaskDialog::showEvent(QShowEvent *Event)
{
    TVxForm::showEvent(Event);
    // The states are polled only while the dialog is visible; hideEvent stops the timer again.
    tmUpdate->start();
}

void TSelectSchedTaskDialog::hideEvent(QHideEvent *Event)
{
    tmUpdate->stop();
    FHintTimer->stop();
    // The tooltip is a window of its own and would otherwise stay on screen after the dialog is
    // gone.
    QToolTip::hideText();
    TVxForm::hideEvent(Event);
}

// ---- The list ------------------------------------------------------------------------------

QTreeWidgetItem *TSelectSchedTaskDialog::NewRow(TWinRegisteredTask *Task, TWinTaskStatus Status) const
{
    // The row has no parent yet; the tree takes ownership once FillTaskList adds it.
    auto *row = new QTreeWidgetItem;
    row->setText(tcName, Task->TaskName());
    row->setData(tcName, FolderIndexRole, Task->TaskIndex());
    const int result = Task->LastResult();
    row->setData(tcName, LastResultRole, result);
    row->setText(tcStatus, TaskStatusText(Status));
    const TDateTime last = Task->LastRunTime();
    QString lastText = Task->LastRunTimeAsString();
    // The sort key follows the text: when there is no text to show, the key is 0.0 whatever
    // LastRunTime returned, which puts the row behind those with a date.
    row->setData(tcLastRun, TimeRole, lastText.isEmpty() ? 0.0 : last);
    if (lastText.isEmpty())
        lastText = TrDlg("Not yet run");
    row->setText(tcLastRun, lastText);
    const TDateTime next = Task->NextRunTime();
    QString nextText = Task->NextRunTimeAsString();
    row->setData(tcNextRun, TimeRole, nextText.isEmpty() ? 0.0 : next);
    TWinTask *definition = Task->Definition();
    // Tasks started by an event or a logon have no time to show, so the first trigger supplies a
    // description. Later triggers are not looked at, and the sort key stays 0.0.
    if (nextText.isEmpty() && definition->TriggerCount() > 0) {
        const TWinTaskTriggerType first = definition->GetTrigger(0)->TriggerType();
        if (first == ttEvent)
            nextText = TrDlg("on wake up");
        else if (first == ttLogon)
            nextText = TrDlg("on logon");
    }
    row->setText(tcNextRun, nextText);
    return row;
}

TTaskRowKeys TSelectSchedTaskDialog::RowKeys(const QTreeWidgetItem *Row)
{
    TTaskRowKeys keys;
    keys.Name = Row->text(tcName);
    keys.Status = Row->text(tcStatus);
    keys.LastRun = Row->data(tcLastRun, TimeRole).toDouble();
    keys.NextRun = Row->data(tcNextRun, TimeRole).toDouble();
    return keys;
}

void TSelectSchedTaskDialog::SortRows()
{
    // Taking the rows out changes the current item again and again. With signals on, each change
    // would reload the details and overwrite SelectedTaskIndex.
    const QSignalBlocker block(lvTasks);
    QTreeWidgetItem *current = lvTasks->currentItem();
    QList<QTreeWidgetItem *> rows;
    // The rows are moved and not deleted, so the pointer in current stays valid and can be made
    // current again afterwards.
    while (lvTasks->topLevelItemCount() > 0)
        rows << lvTasks->takeTopLevelItem(0);
    // A stable sort keeps rows with equal keys in their previous order, so sorting by name and
    // then by status leaves the names ordered within each status.
    std::stable_sort(rows.begin(), rows.end(), [this](const QTreeWidgetItem *A, const QTreeWidgetItem *B) {
        return CompareTaskRows(RowKeys(A), RowKeys(B), FSortTag) < 0;
    });
    lvTasks->addTopLevelItems(rows);
    if (current)
        lvTasks->setCurrentItem(current);
}

// Rebuilds all rows and returns how many passed the filter. With Reread the folder is read again
// and the first row is selected, since old indexes may no longer fit. Without it the task shown
// before is selected again.
int TSelectSchedTaskDialog::FillTaskList(bool Reread)
{
    // The task shown before, by its folder index: after a re-sort its row
    // may have moved.
    const int remembered = Reread ? -1 : SelectedTaskIndex;
    int count = 0;
    {
        // The block ends before ShowTaskDetails is called below. Otherwise clear() would report an
        // empty selection, which would reset SelectedTaskIndex and lose the chosen schedule line.
        const QSignalBlocker block(lvTasks);
        lvTasks->clear();
        LastStatus.clear();
        TWinTaskFolder *folder = Folder();
        if (Reread && folder)
            folder->Refresh();
        QList<QTreeWidgetItem *> rows;
        for (int i = 0; folder && i < folder->TaskCount(); ++i) {
            TWinRegisteredTask *task = TaskAt(i);
            if (!task)
                break; // the tasks after a broken definition were not read
            const TWinTaskStatus status = task->Status();
            // Stored before the filter is applied, so that position i in LastStatus is task i of
            // the folder. UpdateTimer compares by that index.
            LastStatus.push_back(status);
            if (task->IndexOfApp(FFilter) < 0)
                continue;
            rows << NewRow(task, status);
        }
        count = int(rows.size());
        lvTasks->addTopLevelItems(rows);
        SortRows();
        // The first row is the fallback when the remembered task is not found, for example because
        // the filter no longer matches it. With an empty list this is null and nothing is
        // selected.
        QTreeWidgetItem *select = lvTasks->topLevelItem(0);
        for (int i = 0; i < lvTasks->topLevelItemCount(); ++i)
            if (lvTasks->topLevelItem(i)->data(tcName, FolderIndexRole).toInt() == remembered)
                select = lvTasks->topLevelItem(i);
        if (select) {
            lvTasks->setCurrentItem(select);
            select->setSelected(true);
        }
    }
    // Called by hand because the signal was blocked. With no current row it clears the details.
    ShowTaskDetails(lvTasks->currentItem());
    AdjustColumns();
    return count;
}

void TSelectSchedTaskDialog::HeaderClick(int Column)
{
    // The tag must change first, since both the indicator and the sort read it.
    FSortTag = SortTagAfterClick(FSortTag, Column);
    UpdateSortIndicator();
    SortRows();
    if (QTreeWidgetItem *current = lvTasks->currentItem())
        lvTasks->scrollToItem(current);
}

void TSelectSchedTaskDialog::UpdateSortIndicator()
{
    lvTasks->header()->setSortIndicator(FSortTag & SortColumnMask,
                                        (FSortTag & SortInverted) ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// Sizes the three right columns by their content and gives the name column what is left. With a
// viewport of 600 pixels and the designed widths at 96 dpi that is 600 - 81 - 121 - 121 = 277. At
// 400 pixels only 77 would remain, so the minimum of 120 applies and the list scrolls sideways.
void TSelectSchedTaskDialog::AdjustColumns()
{
    // The designed widths, wider where a caption or a time needs it.
    const QFontMetrics fm(lvTasks->font());
    // Room for the indent on both sides and for the sort arrow, which shares the header with the
    // caption.
    const int pad = 2 * ScaleToFormDpi(TextIndent, this) + lvTasks->header()->style()->pixelMetric(QStyle::PM_HeaderMarkSize);
    const auto fit = [&](int Column, int Design) {
        int width = std::max(ScaleToFormDpi(Design, this), fm.horizontalAdvance(lvTasks->headerItem()->text(Column)) + pad);
        for (int i = 0; i < lvTasks->topLevelItemCount(); ++i)
            width = std::max(width, fm.horizontalAdvance(lvTasks->topLevelItem(i)->text(Column)) + pad);
        return width;
    };
    const int status = fit(tcStatus, StatusWidth);
    const int last = fit(tcLastRun, RunTimeWidth);
    const int next = fit(tcNextRun, RunTimeWidth);
    lvTasks->setColumnWidth(tcStatus, status);
    lvTasks->setColumnWidth(tcLastRun, last);
    lvTasks->setColumnWidth(tcNextRun, next);
    lvTasks->setColumnWidth(tcName, std::max(ScaleToFormDpi(MinNameWidth, this),
                                             lvTasks->viewport()->width() - status - last - next));
    lvTasks->viewport()->update();
}

// ---- Details -------------------------------------------------------------------------------

void TSelectSchedTaskDialog::SetShortText(QLineEdit *Edit, const QString &Text)
{
    const QFontMetrics fm(Edit->font());
    // Two average characters are set aside for the field's inner margins, so that the shortened
    // text is not cut off at the edge.
    const int width = Edit->contentsRect().width() - 2 * fm.averageCharWidth();
    // The text is first shortened as a file name. If that is still too wide, it is cut as plain
    // text.
    QString shown = MinimizeName(Text, fm, width);
    if (fm.horizontalAdvance(shown) > width)
        shown = ShortenText(shown, fm, width);
    // The whole text has to be kept apart, because the field holds only the short form and a wider
    // field could not restore the rest from it.
    Edit->setProperty(FullTextProperty, Text);
    Edit->setText(shown);
    Edit->setCursorPosition(0);
    Edit->setToolTip(shown == Text ? QString() : Text);
}

void TSelectSchedTaskDialog::ClearDetails()
{
    gbDetails->setTitle(TrDlg("Properties of task: "));
    for (QLineEdit *edit : {edUserAccount, edComment, edCreator, edStatus, edApplication, edParameters, edWorkDir})
        SetShortText(edit, QString());
    lbTriggers->clear();
    SetStatusSwitch(tsUnknown);
    tsStatus->setEnabled(false);
    UpdateRunButton(tsUnknown);
    // Must follow UpdateRunButton, which enables the button for every state except tsDisabled.
    btbRun->setEnabled(false);
    btnDelete->setEnabled(false);
}

// Fills the detail area from the folder task behind Row and makes it the selected task. A null row
// or an unreadable task sets SelectedTaskIndex to -1 and empties the area.
void TSelectSchedTaskDialog::ShowTaskDetails(QTreeWidgetItem *Row)
{
    const int index = Row ? Row->data(tcName, FolderIndexRole).toInt() : -1;
    TWinRegisteredTask *task = TaskAt(index);
    if (!task) {
        SelectedTaskIndex = -1;
        ClearDetails();
        return;
    }
    // The schedule line chosen stays when the same task is shown again.
    const int trigger = index == SelectedTaskIndex ? lbTriggers->currentRow() : -1;
    gbDetails->setTitle(TrDlg("Properties of task: ") + task->TaskName());
    TWinTask *definition = task->Definition();
    // A task without an account runs as the user who made it: the own one.
    SetShortText(edUserAccount, definition->UserId().isEmpty() ? GetDomainUserName() : definition->UserId());
    SetShortText(edComment, definition->Description());
    SetShortText(edCreator, definition->Author());
    SetShortText(edStatus, definition->DateAsString());
    // The selected action may be missing, marked by a negative index; the three fields for it then
    // stay empty.
    const TWinTaskAction *action = definition->SelectedAction() >= 0 ? definition->GetAction(definition->SelectedAction())
                                                                     : nullptr;
    SetShortText(edApplication, action ? action->Path() : QString());
    SetShortText(edParameters, action ? action->Arguments() : QString());
    SetShortText(edWorkDir, action ? action->WorkingDirectory() : QString());
    const TWinTaskStatus status = task->Status();
    SetStatusSwitch(status);
    UpdateRunButton(status);
    btnDelete->setEnabled(true);
    lbTriggers->clear();
    for (int k = 0; k < definition->TriggerCount(); ++k)
        lbTriggers->addItem(QString::number(k + 1) + QStringLiteral(": ") + definition->GetTrigger(k)->TriggerString());
    // The task may have fewer triggers than before, so the old line is checked against the new
    // count.
    if (trigger >= 0 && trigger < lbTriggers->count())
        lbTriggers->setCurrentRow(trigger);
    // Set last, because the comparison above needs the index of the task shown until now.
    SelectedTaskIndex = index;
}

// Only a ready or disabled task can be switched. In other states, such as running, the switch is
// locked but still shows the task as enabled.
void TSelectSchedTaskDialog::SetStatusSwitch(TWinTaskStatus Status)
{
    const QSignalBlocker block(tsStatus);
    tsStatus->setEnabled(Status == tsReady || Status == tsDisabled);
    tsStatus->setChecked(Status != tsDisabled);
}

void TSelectSchedTaskDialog::UpdateRunButton(TWinTaskStatus Status)
{
    btbRun->setEnabled(Status != tsDisabled);
    // The same button starts and stops, so its icon and text follow the state. RunClick reads the
    // state again and does not rely on the caption.
    const bool running = Status == tsRunning;
    btbRun->SetImageIndex(running ? glStop : glRun);
    btbRun->setText(running ? TrDlg("Stop task") : TrDlg("Run task"));
    btbRun->setToolTip(btbRun->text());
}

// ---- Events --------------------------------------------------------------------------------

void TSelectSchedTaskDialog::UpdateTimer()
{
    // Runs once a second and stops at the first difference, since one is enough to rebuild the
    // list. An unchanged list is left alone, which keeps its scroll position.
    TWinTaskFolder *folder = Folder();
    if (!folder)
        return;
    bool changed = false;
    for (int i = 0; i < folder->TaskCount() && !changed; ++i) {
        TWinRegisteredTask *task = TaskAt(i);
        if (!task)
            break;
        // An index beyond LastStatus means a task that was not there at the last fill and counts
        // as a change. The size is tested first so that the element is read only when it exists.
        changed = size_t(i) >= LastStatus.size() || LastStatus[size_t(i)] != task->Status();
    }
    if (changed)
        FillTaskList(false);
}

void TSelectSchedTaskDialog::StatusSwitchClick()
{
    TWinRegisteredTask *task = SelectedTask();
    if (!task)
        return;
    try {
        // The switch has already flipped when this runs, so its new position is the wanted state.
        // If the scheduler refuses, the refill below sets it back.
        task->SetEnabled(tsStatus->isChecked());
    } catch (const ETaskSchedulerError &e) {
        ShowErrorMessage(e.Message());
    }
    // The switch and the run button show the state the task has now.
    FillTaskList(false);
}

void TSelectSchedTaskDialog::RunClick()
{
    TWinRegisteredTask *task = SelectedTask();
    if (!task)
        return;
    try {
        // The state is asked for now, as it may have changed since the button was last updated. In
        // states other than ready and running nothing is started or stopped, and only the list is
        // refreshed.
        const TWinTaskStatus status = task->Status();
        if (status == tsReady) {
            if (AskConfirmation(TrDlg("Run selected task?")))
                task->Run();
        } else if (status == tsRunning) {
            if (AskConfirmation(TrDlg("Stop selected task?")))
                task->Stop();
        }
    } catch (const ETaskSchedulerError &e) {
        ShowErrorMessage(e.Message());
    }
    FillTaskList(false);
    // Handles waiting events at once, so the refilled list can be painted before control returns.
    QCoreApplication::processEvents();
}

void TSelectSchedTaskDialog::DeleteClick()
{
    TWinRegisteredTask *task = SelectedTask();
    TWinTaskFolder *folder = Folder();
    if (!task || !folder || !AskConfirmation(TrDlg("Delete selected task?")))
        return;
    // Deletes by name. On failure the list stays as it is and the folder's own message is shown.
    if (!folder->DeleteTask(task->TaskName())) {
        ShowErrorMessage(folder->ErrorMessage());
        return;
    }
    // Makes Execute return mrYes however the dialog is closed later, so the caller learns that the
    // folder has changed.
    Changed = true;
    // The folder is read again because the indexes of the tasks may have moved. When no matching
    // task is left, the dialog closes.
    if (FillTaskList(true) == 0)
        done(mrYes);
}

// Gives a hint only when the point lies on the icon of a row whose last result is an error.
QString TSelectSchedTaskDialog::ResultHintAt(const QPoint &ViewportPos) const
{
    const QTreeWidgetItem *row = lvTasks->itemAt(ViewportPos);
    if (!row)
        return QString();
    const int nameEnd = lvTasks->header()->sectionViewportPosition(tcName) + lvTasks->columnWidth(tcName);
    // Must match the icon position in the row delegate. At 96 dpi, with the name column ending at
    // 300, a 16 pixel icon covers 300 + 6 - 23 = 283 up to 298. The section position already
    // includes sideways scrolling.
    const int iconLeft = nameEnd + ScaleToFormDpi(TextIndent, this) - ScaleToFormDpi(IconOffset, this);
    if (ViewportPos.x() < iconLeft || ViewportPos.x() >= iconLeft + imlStatus->Size())
        return QString();
    return TaskResultHint(row->data(tcName, LastResultRole).toInt());
}

TResultIcon TSelectSchedTaskDialog::RowIcon(int Row) const
{
    const QTreeWidgetItem *row = lvTasks->topLevelItem(Row);
    return row ? ResultIconOf(row->data(tcName, LastResultRole).toInt()) : riOk;
}

void TSelectSchedTaskDialog::ShowResultHint()
{
    // Asked again when the timer fires, since the list may have been refilled or sorted since the
    // mouse last moved.
    const QString hint = ResultHintAt(FHintPos);
    if (hint.isEmpty()) {
        QToolTip::hideText();
        return;
    }
    const int nameEnd = lvTasks->header()->sectionViewportPosition(tcName) + lvTasks->columnWidth(tcName);
    QToolTip::showText(lvTasks->viewport()->mapToGlobal(QPoint(nameEnd, FHintPos.y())), hint, lvTasks->viewport());
}

// Serves two kinds of objects: the list's viewport, for the hint and the column widths, and the
// detail fields, for their shortened texts.
bool TSelectSchedTaskDialog::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == lvTasks->viewport()) {
        switch (Event->type()) {
        case QEvent::MouseMove:
            // Each move updates the position, but a running timer is not restarted. The hint
            // therefore appears 100 ms after the icon is reached, even if the mouse keeps moving
            // on it.
            FHintPos = static_cast<QMouseEvent *>(Event)->position().toPoint();
            if (ResultHintAt(FHintPos).isEmpty()) {
                FHintTimer->stop();
                QToolTip::hideText();
            } else if (!FHintTimer->isActive()) {
                FHintTimer->start();
            }
            break;
        case QEvent::Leave:
            FHintTimer->stop();
            QToolTip::hideText();
            break;
        case QEvent::ToolTip:
            return true; // the result hint is shown by the mouse's moves
        case QEvent::Resize:
            // The name column takes the remaining width, so it has to follow the viewport.
            AdjustColumns();
            break;
        default:
            break;
        }
    } else if (auto *edit = qobject_cast<QLineEdit *>(Watched); edit && Event->type() == QEvent::Resize) {
        // Starts from the stored whole text, so a field that grows can show more of it again.
        SetShortText(edit, edit->property(FullTextProperty).toString());
    }
    return TVxForm::eventFilter(Watched, Event);
}

// Uses a dialog that lives only for this call, so sorting and column widths start afresh each
// time. ATaskSchedule is used while the dialog runs and must stay valid until it returns.
TModalResult SelectScheduledTask(const QString &ATitle, TWinTaskScheduler *ATaskSchedule, const QString &AFilter,
                                 int &ATaskIndex, int &ATrgIndex)
{
    TSelectSchedTaskDialog form(GetMainForm());
    return form.Execute(ATitle, ATaskSchedule, AFilter, ATaskIndex, ATrgIndex);
}
