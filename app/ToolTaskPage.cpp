/*
 * Keeps a list widget, the path in Current and a details pane in step for one kind of tool task.
 * The widget's row texts are the list itself: a change copies them with List, edits the copy and
 * writes it back with SetList. Current is what the commands act on, and ShowTask fills the pane
 * from its file and clears Current when that file is missing. A command that switches to another
 * task sets Current first and then calls ShowPage, which looks for the matching row. Dialogs and
 * runs go through Seams, whose functions may be unset.
 */
#include "app/ToolTaskPage.h"

#include "app/BackupTaskList.h"
#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/VxUtils.h"
#include "core/sys/InitProg.h"
#include "core/sys/WinExecute.h"
#include "core/sys/WinShell.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"
#include "platform/DesktopLinks.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The values go to NewDialogButton as glyph numbers, so a name inserted in the middle shifts the
// icon of the buttons after it.
enum { icOpen, icNew, icEdit, icUp, icDown, icComment, icSort, icRemove, icRemoveAll, icStart };

// The texts of one kind: list label, the hints of new, open, start,
// shortcut, scheduled task and edit, the open dialog's title and filter,
// the shortcut question's first line, the result of EditFile.
struct TKindTexts
{
    const char *List, *NewHint, *OpenHint, *StartHint, *ShortcutHint, *ScheduleHint, *EditHint, *OpenTitle, *Filter,
        *ShortcutKind;
    // To stays null for a kind without a second path; retranslate tests it before it calls Tr.
    const char *From, *To;
    int EditResult;
};

// Indexed by int(Kind), so the rows must keep the order restore, verify, cleanup, like Names in
// the constructor. The texts are stored untranslated and pass through Tr at each use, which lets
// retranslate switch the language.
const TKindTexts Texts[] = {
    {N_("My restore tasks"), N_("Create new restore task"), N_("Select a restore task"),
     N_("Start selected restore task"), N_("Create desktop shortcut for selected restore task"),
     N_("Add restore task to the desktop's task scheduler"), N_("Edit selected restore task"),
     N_("Load restore task"), N_("Restore tasks"), N_("Restore task"), N_("From:"), N_("To:"), 1},
    {N_("My verify tasks"), N_("Create new verify task"), N_("Select a verify task"), N_("Start selected verify task"),
     N_("Create desktop shortcut for selected verify task"), N_("Add verify task to the desktop's task scheduler"),
     N_("Edit selected verify task"), N_("Load verify task"), N_("Verify tasks"), N_("Verify task"), N_("From:"),
     N_("Compare to:"), 2},
    {N_("My cleanup tasks"), N_("Create new cleanup task"), N_("Select a cleanup task"),
     N_("Start selected cleanup task"), N_("Create desktop shortcut for selected cleanup task"),
     N_("Add cleanup task to the desktop's task scheduler"), N_("Edit selected cleanup task"),
     N_("Load cleanup task"), N_("Cleanup tasks"), N_("Cleanup task"), N_("Cleanup directory:"), nullptr, 3},
};

// Continues the EditResult numbers 1 to 3, so a caller of EditFile can tell a saved task of each
// kind from no save.
constexpr int NothingEdited = 4;

QPoint BelowRight(const QWidget *W)
{
    return W->mapToGlobal(QPoint(W->width(), W->height()));
}

QPoint TopRight(const QWidget *W)
{
    return W->mapToGlobal(QPoint(W->width(), 0));
}

QString NotFound(const QString &File)
{
    return SafeFormat(Tr("File\r\n\"%s\"\r\nnot found!"), {File});
}

} // namespace

// Seams is still empty while the page is built; the button handlers look its functions up at the
// click, so the owner can fill it afterwards.
TToolTaskPage::TToolTaskPage(TToolKind AKind, TSVGIconImageList *Images, QWidget *Parent)
    : QWidget(Parent), Kind(AKind)
{
    static const char *const Names[] = {"tsRestore", "tsVerify", "tsCleanup"};
    setObjectName(QString::fromLatin1(Names[int(Kind)]));
    auto *Layout = new QHBoxLayout(this);
    auto *Left = new QVBoxLayout;
    laMyTasks = new QLabel(this);
    QFont Bold = laMyTasks->font();
    Bold.setBold(true);
    laMyTasks->setFont(Bold);
    Left->addWidget(laMyTasks);
    lbMyTasks = new QListWidget(this);
    lbMyTasks->setObjectName(QStringLiteral("lbMyTasks"));
    laMyTasks->setBuddy(lbMyTasks);
    lbMyTasks->installEventFilter(this);
    // A click on another row fires currentRowChanged first and then itemClicked. Only the click
    // reaches ListClick, which may drop a missing restore file from the list; arrow keys just show
    // such a row with empty details.
    connect(lbMyTasks, &QListWidget::itemClicked, this, [this] { ListClick(); });
    // Arrow keys show the entry they reach.
    connect(lbMyTasks, &QListWidget::currentRowChanged, this, [this](int Row) {
        if (Row >= 0)
            ShowTask(lbMyTasks->item(Row)->text());
    });
    // The first click of the pair may already have removed the last row, so the current item can
    // be null; the empty name then clears Current and EditClick returns at once.
    connect(lbMyTasks, &QListWidget::itemDoubleClicked, this, [this] {
        ShowTask(lbMyTasks->currentItem() ? lbMyTasks->currentItem()->text() : QString());
        EditClick();
    });
    Left->addWidget(lbMyTasks, 1);
    auto *Grid = new QGridLayout;
    const auto Button = [&](TKqButton *&B, const char *Name, int Glyph, const std::function<void()> &Click) {
        B = NewDialogButton(this, Name, Images, Glyph, 0);
        connect(B, &QPushButton::clicked, this, Click);
        return B;
    };
    Grid->addWidget(Button(bbNew, "bbNew", icNew, [this] { NewClick(); }), 0, 0);
    Grid->addWidget(Button(bbOpen, "bbOpen", icOpen, [this] { OpenClick(); }), 0, 1);
    Grid->addWidget(Button(bbEdit, "bbEdit", icEdit, [this] { EditClick(); }), 0, 2);
    Grid->addWidget(Button(bbUp, "bbUp", icUp, [this] { MoveClick(true); }), 1, 0);
    Grid->addWidget(Button(bbDown, "bbDown", icDown, [this] { MoveClick(false); }), 1, 1);
    Grid->addWidget(Button(bbSort, "bbSort", icSort, [this] { SortClick(); }), 1, 2);
    Grid->addWidget(Button(bbRemove, "bbRemove", icRemove, [this] { RemoveClick(); }), 2, 0);
    Grid->addWidget(Button(bbRemAll, "bbRemAll", icRemoveAll, [this] { RemAllClick(); }), 2, 1);
    Left->addLayout(Grid);
    Layout->addLayout(Left, 2);

    auto *Right = new QGridLayout;
    const auto Field = [&](QLineEdit *&E, QLabel *&L, const char *Name, int Row) {
        L = new QLabel(this);
        E = new QLineEdit(this);
        E->setObjectName(QString::fromLatin1(Name));
        E->setReadOnly(true);
        if (L)
            L->setBuddy(E);
        Right->addWidget(L, Row, 0);
        Right->addWidget(E, Row, 1);
    };
    // This label has no member: retranslate finds it by its object name, which therefore has to be
    // set before the call below.
    QLabel *laTask = nullptr;
    Field(edTask, laTask, "edTask", 0);
    laTask->setObjectName(QStringLiteral("laTask"));
    laKind = new QLabel(this);
    laKind->setObjectName(QStringLiteral("laKind"));
    Right->addWidget(laKind, 1, 0, 1, 2);
    Field(edFrom, laFrom, "edFrom", 2);
    Field(edTo, laTo, "edTo", 3);
    laInfo = new QLabel(this);
    laInfo->setObjectName(QStringLiteral("laInfo"));
    laInfo->setWordWrap(true);
    laInfo->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    Right->addWidget(laInfo, 4, 0, 1, 2);
    Right->setRowStretch(5, 1);
    auto *Row = new QHBoxLayout;
    Row->addStretch(1);
    Row->addWidget(Button(bbSchedule, "bbSchedule", -1, [this] {
        if (!Current.isEmpty() && Seams.ScheduleTask)
            Seams.ScheduleTask(Current);
    }));
    Row->addWidget(Button(bbShortcut, "bbShortcut", -1, [this] { ShortcutClick(); }));
    Row->addWidget(Button(bbStart, "bbStart", icStart, [this] { StartClick(); }));
    Right->addLayout(Row, 6, 0, 1, 2);
    Layout->addLayout(Right, 3);
    // A cleanup task has one directory and no archive layout, so its second field and the kind
    // line stay hidden.
    const bool HasTarget = Kind != TToolKind::Cleanup;
    laTo->setVisible(HasTarget);
    edTo->setVisible(HasTarget);
    laKind->setVisible(HasTarget);
    retranslate();
    EnableButtons(false);
}

void TToolTaskPage::retranslate()
{
    const TKindTexts &T = Texts[int(Kind)];
    laMyTasks->setText(Tr(T.List));
    findChild<QLabel *>(QStringLiteral("laTask"))->setText(Tr("Task:"));
    laFrom->setText(Tr(T.From));
    laTo->setText(T.To ? Tr(T.To) : QString());
    const struct
    {
        TKqButton *B;
        const char *Caption;
        const char *Hint;
    } Buttons[] = {
        {bbNew, N_("New"), T.NewHint},
        {bbOpen, N_("Open"), T.OpenHint},
        {bbEdit, N_("Edit"), T.EditHint},
        {bbSort, nullptr, N_("Sort alphabetically")},
        {bbUp, nullptr, N_("Move entry one up")},
        {bbDown, nullptr, N_("Move entry one down")},
        {bbRemove, nullptr, N_("Remove selected entry")},
        {bbRemAll, nullptr, N_("Remove all backup tasks from list")},
        {bbStart, N_("Start"), T.StartHint},
        {bbShortcut, N_("Shortcut"), T.ShortcutHint},
        {bbSchedule, N_("Task Scheduler"), T.ScheduleHint},
    };
    for (const auto &B : Buttons) {
        B.B->setText(B.Caption ? Tr(B.Caption) : QString());
        B.B->setToolTip(Tr(B.Hint));
    }
    // Has to come after the loop, which has just reset the tooltip of bbSchedule: a scheduler
    // error replaces that hint again.
    EnableButtons(!Current.isEmpty());
}

void TToolTaskPage::SetList(const TTaskList &List)
{
    // Without the blocker, clearing and refilling could fire currentRowChanged and let ShowTask
    // overwrite Current in the middle of a change. Afterwards no row is selected, so callers that
    // need one set it themselves.
    const QSignalBlocker Block(lbMyTasks);
    lbMyTasks->clear();
    for (const TTaskListEntry &E : List)
        lbMyTasks->addItem(E.Name);
}

TTaskList TToolTaskPage::List() const
{
    TTaskList L;
    // The widget holds just the line text, so the second field is false for each entry, whatever
    // SetList was given.
    for (int i = 0; i < lbMyTasks->count(); ++i)
        L.append(TTaskListEntry{lbMyTasks->item(i)->text(), false});
    return L;
}

QString TToolTaskPage::Expanded(const QString &Name) const
{
    return ExpandTaskFileName(Name, ToolExtension(Kind));
}

int TToolTaskPage::SelectedRow() const
{
    // Ctrl+click can deselect the current item, so being current isn't enough for move or remove
    // to act on it.
    const QListWidgetItem *Item = lbMyTasks->currentItem();
    return Item && Item->isSelected() ? lbMyTasks->row(Item) : -1;
}

void TToolTaskPage::EnableButtons(bool Exists)
{
    bbStart->setEnabled(Exists);
    bbShortcut->setEnabled(Exists);
    // Asked anew on each call, so a scheduler that becomes unusable is noticed with the next task
    // shown. An unset function counts as usable.
    const QString Error = Seams.SchedulerError ? Seams.SchedulerError() : QString();
    bbSchedule->setEnabled(Exists && Error.isEmpty());
    if (!Error.isEmpty())
        bbSchedule->setToolTip(Error);
}

bool TToolTaskPage::ShowPage()
{
    // Duplicates, empty lines and rows beyond the limit go before a row is looked for, so the row
    // numbers below fit the final list.
    SetList(NormalizeToolList(List()));
    if (lbMyTasks->count() == 0) {
        ShowTask(QString());
        return false;
    }
    int Row = -1;
    if (!Current.isEmpty()) {
        // Current holds a full path while the rows hold list lines, so the path is turned into its
        // line before the comparison. The first match ends the loop.
        const QString Line = TaskLineOf(Current);
        for (int i = 0; i < lbMyTasks->count() && Row < 0; ++i)
            if (lbMyTasks->item(i)->text() == Line)
                Row = i;
    }
    // A Current that isn't listed, or none at all, falls back to row 0, which exists because the
    // list isn't empty here.
    Row = std::max(Row, 0);
    lbMyTasks->setCurrentRow(Row);
    ShowTask(lbMyTasks->item(Row)->text());
    return true;
}

bool TToolTaskPage::ShowTask(const QString &AName)
{
    Current = AName.isEmpty() ? QString() : Expanded(AName);
    const TToolTaskDetails D = ReadToolTaskDetails(Kind, Current, std::floor(Now()));
    // An empty Current tells the other commands that there is nothing to edit, start or link, so
    // the path of a missing file must not stay in it.
    if (!D.Exists)
        Current.clear();
    edTask->setText(D.TaskName);
    edTask->setToolTip(Current);
    edFrom->setText(D.From);
    edTo->setText(D.To);
    laKind->setText(D.KindText);
    laInfo->setText(D.Info);
    if (Seams.LogFileChanged)
        Seams.LogFileChanged(D.LogFile);
    EnableButtons(D.Exists);
    return D.Exists;
}

void TToolTaskPage::InsertAtTop(const QString &TaskFile)
{
    TTaskList L = List();
    InsertTaskLine(L, TaskFile, 0, false);
    SetList(L);
    ListChanged();
}

void TToolTaskPage::ListChanged()
{
    if (Seams.ListChanged)
        Seams.ListChanged();
}

// Returns NothingEdited for a missing file as well as for a dialog closed without saving. It
// doesn't call ShowPage, so the pane keeps the former task until the page is shown again.
int TToolTaskPage::EditFile(const QString &FileName)
{
    QString Result;
    if (FileExists(FileName)) {
        // Listed (and written) before its dialog opens: a signal that ends
        // the program while the dialog is open keeps it in the list.
        InsertAtTop(FileName);
        if (Seams.EditTask)
            Result = Seams.EditTask(FileName);
    } else {
        ShowErrorMessage(NotFound(FileName));
    }
    if (Result.isEmpty())
        return NothingEdited;
    // The dialog may have saved under another name, in which case both files end up in the list.
    Current = Result;
    InsertAtTop(Result);
    return Texts[int(Kind)].EditResult;
}

void TToolTaskPage::HistoryClick(const QString &AText)
{
    const QString File = Expanded(AText);
    if (FileExists(File)) {
        if (Seams.EditTask)
            Seams.EditTask(File);
        return;
    }
    ShowErrorMessageAt(QCursor::pos(), NotFound(File));
    // The entry may be listed as the line made from the full path or exactly as the tray text
    // reads, so both forms are removed.
    const QString Line = TaskLineOf(File);
    TTaskList L = List();
    L.removeIf([&](const TTaskListEntry &E) { return E.Name == Line || E.Name == AText; });
    SetList(L);
}

void TToolTaskPage::NewClick()
{
    if (!Seams.NewTask)
        return;
    const QString Name = Seams.NewTask(Seams.CurrentBackupTask ? Seams.CurrentBackupTask() : QString());
    if (Name.isEmpty())
        return;
    // ShowPage selects the row that belongs to Current, so the assignment has to come before it.
    Current = Name;
    InsertAtTop(Name);
    ShowPage();
}

void TToolTaskPage::OpenClick()
{
    const TKindTexts &T = Texts[int(Kind)];
    QString Dir = GetParentDir(Current);
    if (Current.isEmpty() || !DirectoryExists(Dir))
        Dir = TaskDir;
    const QString Title = Tr(T.OpenTitle);
    QStringList Files;
    if (Seams.SelectFiles)
        Files = Seams.SelectFiles(Title, Dir);
    else
        Files = QFileDialog::getOpenFileNames(this, Title, Dir,
                                              SafeFormat(Tr(T.Filter) + QStringLiteral(" (*.%s);;"), {ToolExtension(Kind)})
                                                  + Tr("all") + QStringLiteral(" (*)"));
    if (Files.isEmpty())
        return;
    TTaskList L = List();
    if (Files.size() == 1) {
        InsertTaskLine(L, Files.first(), std::max(SelectedRow(), 0), false);
    } else {
        // Each goes in at row 0, so running backwards keeps their order: for A, B, C the inserts
        // C, B, A leave A on top.
        for (auto It = Files.crbegin(); It != Files.crend(); ++It)
            InsertTaskLine(L, *It, 0, true);
    }
    SetList(L);
    // The last handled file: several are handled from the last to the first.
    Current = Files.first();
    ShowPage();
    ListChanged();
}

void TToolTaskPage::EditClick()
{
    if (Current.isEmpty() || !Seams.EditTask)
        return;
    const QString Name = Seams.EditTask(Current);
    if (Name.isEmpty())
        return;
    Current = Name;
    InsertAtTop(Name);
    ShowPage();
}

void TToolTaskPage::SortClick()
{
    if (lbMyTasks->count() == 0 || !AskConfirmationAt(TopRight(bbSort), Tr("Sort tasks alphabetically?"), mbYes))
        return;
    const int Row = SelectedRow();
    const QString Selected = Row >= 0 ? lbMyTasks->item(Row)->text() : QString();
    TTaskList L = List();
    // Names that differ only in case keep their order: b, A, a becomes A, a, b. The selection is
    // found again by text, since its old row number means nothing after the sort.
    std::stable_sort(L.begin(), L.end(), [](const TTaskListEntry &A, const TTaskListEntry &B) {
        return A.Name.compare(B.Name, Qt::CaseInsensitive) < 0;
    });
    SetList(L);
    for (int i = 0; i < lbMyTasks->count() && !Selected.isEmpty(); ++i)
        if (lbMyTasks->item(i)->text() == Selected)
            lbMyTasks->setCurrentRow(i);
    ListChanged();
}

void TToolTaskPage::MoveClick(bool Up)
{
    const int Row = SelectedRow();
    const int To = Up ? Row - 1 : Row + 1;
    // With no selection Row is -1 and a move down would give To = 0, a valid row, so Row needs its
    // own test.
    if (Row < 0 || To < 0 || To >= lbMyTasks->count())
        return;
    TTaskList L = List();
    L.move(Row, To);
    SetList(L);
    lbMyTasks->setCurrentRow(To);
    ListChanged();
}

void TToolTaskPage::RemoveClick()
{
    const int Row = SelectedRow();
    if (Row < 0 || !AskConfirmationAt(BelowRight(bbRemove), Tr("Remove selected items from list?"), mbYes))
        return;
    TTaskList L = List();
    L.removeAt(Row);
    SetList(L);
    // The next entry moves into the freed row; after the last one is removed, the new last is
    // taken. Removing row 2 of three leaves two, and min(2, 1) picks row 1.
    Current = L.isEmpty() ? QString() : Expanded(L[std::min(Row, int(L.size()) - 1)].Name);
    ShowPage();
    ListChanged();
}

void TToolTaskPage::RemAllClick()
{
    if (lbMyTasks->count() == 0 || !AskConfirmationAt(BelowRight(bbRemAll), Tr("Remove all items from list?"), mbYes))
        return;
    SetList({});
    Current.clear();
    ShowPage();
    ListChanged();
}

void TToolTaskPage::ListClick()
{
    const QListWidgetItem *Item = lbMyTasks->currentItem();
    if (!Item)
        return;
    const QString Name = Item->text();
    if (Kind == TToolKind::Restore && !FileExists(Expanded(Name))) {
        ShowErrorMessage(NotFound(Expanded(Name)));
        TTaskList L = List();
        // SetList deletes the item, so its row must be read before that call.
        L.removeAt(lbMyTasks->row(Item));
        SetList(L);
        ShowPage();
        ListChanged();
        return;
    }
    ShowTask(Name);
}

void TToolTaskPage::StartClick()
{
    if (Current.isEmpty() || !Seams.RunTask)
        return;
    if (Kind == TToolKind::Verify
        && !AskConfirmationAt(BelowRight(bbStart),
                              SafeFormat(Tr("Start verify task \"%s\"?"), {QFileInfo(Current).fileName()}), mbYes))
        return;
    const TBuResult Result = Seams.RunTask(Current);
    // Results other than brOK and brError ask for an end action, which is carried out only after
    // RunTask has returned.
    if (Result != brOK && Result != brError && Seams.PerformAction)
        Seams.PerformAction(Result);
}

void TToolTaskPage::ShortcutClick()
{
    if (Current.isEmpty())
        return;
    const QString Name = QFileInfo(Current).completeBaseName();
    const QString LinkBase = ToolShortcutName(Kind, Current);
    const QString Desktop = Seams.DesktopDir.isEmpty() ? GetDesktopDir() : Seams.DesktopDir;
    const QString Link = JoinPath(Desktop, LinkBase + QStringLiteral(".lnk"));
    const QString First = Tr(Texts[int(Kind)].ShortcutKind) + QStringLiteral("\r\n");
    // For docs.rsj the link base is Vx-Rest-docs. The test looks for DesktopFileName(Link), the
    // same name that is marked after the creation below, and not for the .lnk path.
    const QString Question = FileExists(DesktopFileName(Link))
                                 ? SafeFormat(Tr("Replace existing desktop shortcut \"%s\"?"), {LinkBase})
                                 : SafeFormat(Tr("Create desktop shortcut for \"%s\"?"), {Name});
    const QPoint Pos = edFrom->mapToGlobal(QPoint(0, edFrom->height()));
    if (!AskConfirmationAt(Pos, First + Question, mbYes))
        return;
    const QString Program = Seams.Program.isEmpty() ? QCoreApplication::applicationFilePath() : Seams.Program;
    const QString Icon = JoinPath(QFileInfo(Program).absolutePath(), QStringLiteral("icons/") + ToolIconName(Kind)
                                                                          + QStringLiteral(".svg"));
    const HRESULT Hr = CreateShellLink(Link, Program, Icon, JoinCommandLine(ToolShortcutArgs(Kind, Current)), TaskDir,
                                       ToolShortcutDescription(Kind, Current), 0, false);
    if (Hr != S_OK) {
        ShowErrorMessageAt(Pos, Tr("Error creating desktop shortcut!") + QStringLiteral("\r\n")
                                    + GetSystemErrorText(std::uint32_t(Hr)));
        return;
    }
    MarkDesktopFileTrusted(DesktopFileName(Link));
    NotifyShellChanged();
}

bool TToolTaskPage::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == lbMyTasks && Event->type() == QEvent::KeyPress) {
        const auto *Key = static_cast<QKeyEvent *>(Event);
        // Enter on the keypad arrives with KeypadModifier; with Ctrl, Alt or Shift the key goes on
        // to the list.
        if (Key->modifiers() == Qt::NoModifier || Key->modifiers() == Qt::KeypadModifier) {
            switch (Key->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (lbMyTasks->currentItem())
                    ShowTask(lbMyTasks->currentItem()->text());
                EditClick();
                return true;
            case Qt::Key_Delete: RemoveClick(); return true;
            default: break;
            }
        }
    }
    return QWidget::eventFilter(Watched, Event);
}
