/*
 * Edits the two external commands of a task, one run before and one after the backup, in two
 * groups of like controls. NewProgControls builds each group and Execute drives a run: Fill
 * unpacks a TExternalProg into the controls, done() checks them on OK, and Store packs them back
 * into copies that reach the caller only after acceptance. The command lists carry a history, read
 * by Init and written by the destructor, so Init has to run before Execute for earlier commands to
 * be offered. History entries that are a single quoted word are kept without quotes, and free
 * functions convert between that form and a command line.
 */
#include "editor/AddProgramsDlg.h"

#include "controls/ComboHistory.h"
#include "controls/ImageLoader.h"
#include "controls/WinUtils.h"
#include "core/fs/PathUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/BuConsts.h"
#include "core/sys/WinExecute.h"
#include "core/text/ExtSysUtils.h"
#include "editor/PhDlg.h"

#include <QAccessible>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Indexes into the name list given to imlGlyphs, so both must keep the same order: glBrowse is 2
// and picks "doc-open".
enum { glOk, glCancel, glBrowse, glPlaceholder };

constexpr int HistoryCount = 15;
constexpr int MinTimeout = 1;
// Store puts the seconds into the Wait word unshifted, beside the flag bits. The highest timeout
// therefore has to fit into ExtProgTimeoutMask, or it would spill into flags.
constexpr int MaxTimeout = 3600;
// Shown until a task with a timeout of its own is loaded, as Fill leaves the edit alone when the
// stored timeout is 0.
constexpr int DefaultTimeout = 5;
constexpr int MinErrorLevel = 1;
constexpr int MaxErrorLevel = 255;
// Bits of the Wait word the dialog edits; others are kept as they are.
constexpr int EditedWaitBits =
    ExtProgTimeoutMask | ExtProgShowConsole | ExtProgEnabled | ExtProgIgnoreTimeout | ExtProgAskAdmin;
const QString PreSection = QStringLiteral("PreCommands");
const QString PostSection = QStringLiteral("PostCommands");
const QChar DoubleQuote = QLatin1Char('"');
const QChar SingleQuote = QLatin1Char('\'');

bool IsQuote(QChar c)
{
    return c == DoubleQuote || c == SingleQuote;
}

// A backslash needs quotes as well as a space or a quote does, because QuoteProgramPath escapes it
// only inside quotes. An empty path needs none.
bool NeedsQuotes(const QString &Path)
{
    for (QChar c : Path)
        if (c.isSpace() || IsQuote(c) || c == QLatin1Char('\\'))
            return true;
    return false;
}

// Filters of the program chooser; the first lists executable files only.
enum { fiPrograms, fiShell, fiPowerShell, fiAll };

// Folders and, with the program filter, files that may be run.
class TProgramFilter : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void SetProgramsOnly(bool Value)
    {
        FProgramsOnly = Value;
        // Makes the proxy ask filterAcceptsRow again for rows already listed; without it a change
        // of filter would not show.
        invalidateFilter();
    }

protected:
    // Folders pass in both modes so that the user can still walk through the tree. If the source
    // is not a file system model there is nothing to test, and the row is accepted.
    bool filterAcceptsRow(int Row, const QModelIndex &Parent) const override
    {
        if (!FProgramsOnly)
            return true;
        auto *model = qobject_cast<QFileSystemModel *>(sourceModel());
        if (!model)
            return true;
        const QFileInfo info = model->fileInfo(model->index(Row, 0, Parent));
        return info.isDir() || info.isExecutable();
    }

private:
    bool FProgramsOnly = true;
};

// The value, kept inside the edit's range (a disabled edit is not checked).
int RangeValue(TRangeEdit *Edit)
{
    // An edit that done() skipped because it was disabled may hold a value outside its range. With
    // the range 1 to 3600, 0 becomes 1 and 5000 becomes 3600.
    return int(std::clamp(Edit->Value(), Edit->MinValue(), Edit->MaxValue()));
}

} // namespace

// Turns a path into one word of a command line. A path without white space, quotes or backslashes
// comes back unchanged; /opt/my app/run comes back in double quotes.
QString QuoteProgramPath(const QString &Path)
{
    if (!NeedsQuotes(Path))
        return Path;
    QString quoted = Path;
    // Backslashes are doubled before the quotes are escaped. In the other order the backslash put
    // in front of a quote would be doubled too, and the quote would end the word early.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(DoubleQuote, QStringLiteral("\\\""));
    return DoubleQuote + quoted + DoubleQuote;
}

// Reduces a command that is a single quoted word to the bare word for the history list. "/opt/my
// app/run" loses its quotes, while "/opt/my app/run" -v is kept whole because its closing quote is
// not the last character.
QString CommandHistoryEntry(const QString &Command)
{
    if (Command.size() < 2 || !IsQuote(Command.front()))
        return Command;
    // The closing quote of the first word must be the last character.
    qsizetype close = -1;
    if (Command.front() == SingleQuote) {
        // Between single quotes a backslash has no special meaning here, so the next single quote
        // closes the word.
        close = Command.indexOf(SingleQuote, 1);
    } else {
        for (qsizetype i = 1; i < Command.size(); ++i) {
            if (Command[i] == QLatin1Char('\\') && i + 1 < Command.size()
                && (Command[i + 1] == DoubleQuote || Command[i + 1] == QLatin1Char('\\'))) {
                // Steps over the escaped character so that it cannot close the word. In "a\"b" the
                // backslash at 2 skips the quote at 3, and the quote at 5, the last character, is
                // found as the closing one.
                ++i;
            } else if (Command[i] == DoubleQuote) {
                close = i;
                break;
            }
        }
    }
    // With an unclosed quote close is still -1, which cannot equal size - 1 as the size is at
    // least 2, so the command is returned unchanged.
    return close == Command.size() - 1 ? SplitCommandLine(Command).value(0) : Command;
}

// Reverses CommandHistoryEntry where an entry looks like a bare path with spaces. An entry that
// has quotes already, or no space, is used as it stands.
QString CommandFromHistory(const QString &Entry, bool Post)
{
    if (Entry.contains(DoubleQuote) || Entry.contains(SingleQuote) || !Entry.contains(QLatin1Char(' ')))
        return Entry;
    bool quote;
    if (Post) {
        const QString ext = GetExtension(Entry);
        // For the command after the backup, the text after the last dot decides: /opt/my
        // app/run.sh ends in a plain extension and is quoted, while in run.sh -v the space in that
        // part shows that arguments follow.
        quote = !ext.isEmpty() && !ext.contains(QLatin1Char(' '));
    } else {
        // For the command before the backup, exactly one dot and no hyphen are required: /opt/my
        // app/run.sh is quoted, run.sh -v is not.
        quote = Entry.count(QLatin1Char('.')) == 1 && !Entry.contains(QLatin1Char('-'));
    }
    return quote ? QuoteProgramPath(Entry) : Entry;
}

// Returns an empty string when the quotes are closed, otherwise the message to show. done() relies
// on this to decide whether the form may close.
QString CheckCommandQuotes(const QString &Command)
{
    bool open = false;
    // Only the open flag is wanted here; the words themselves are dropped.
    SplitCommandLine(Command, &open);
    if (!open)
        return {};
    return SafeFormat(TrDlg("A quote in the command line is not closed:\r\n%s"), {Command});
}

TAddProgramsDialog::TAddProgramsDialog(QWidget *Parent) : TVxForm(Parent)
{
    InitDialog("AddProgramsDialog", QStringLiteral("vx-options.html#ext"));
    imlGlyphs = new TSVGIconImageList({QStringLiteral("ok"), QStringLiteral("cancel"), QStringLiteral("doc-open"),
                                       QStringLiteral("placeholder")},
                                      24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});

    auto *layout = new QVBoxLayout(this);
    Pre = NewProgControls("Pre", false);
    // The cast holds because NewProgControls gives each group a QGridLayout. The rows that only
    // one group has are appended at rowCount(), below the shared ones.
    auto *preGrid = static_cast<QGridLayout *>(Pre.gbProg->layout());
    auto *errRow = new QHBoxLayout;
    lbErrorLevel = new QLabel(Pre.gbProg);
    reErrorLevel = new TRangeEdit(Pre.gbProg);
    reErrorLevel->setObjectName(QStringLiteral("reErrorLevel"));
    reErrorLevel->SetMinValue(MinErrorLevel);
    reErrorLevel->SetMaxValue(MaxErrorLevel);
    reErrorLevel->SetValue(MinErrorLevel);
    reErrorLevel->setFixedWidth(60);
    udErrorLevel = new TNumUpDown(Pre.gbProg);
    lbErrorLevel->setBuddy(reErrorLevel);
    errRow->addWidget(lbErrorLevel);
    errRow->addWidget(reErrorLevel);
    errRow->addSpacing(20); // the up-down pair sits here, outside the layout
    errRow->addStretch(1);
    preGrid->addLayout(errRow, preGrid->rowCount(), 0, 1, -1);
    udErrorLevel->SetAssociate(reErrorLevel);
    layout->addWidget(Pre.gbProg);

    Post = NewProgControls("Post", true);
    auto *postGrid = static_cast<QGridLayout *>(Post.gbProg->layout());
    lbNotRun = new QLabel(Post.gbProg);
    cbCancel = new QCheckBox(Post.gbProg);
    cbCancel->setObjectName(QStringLiteral("cbCancel"));
    cbError = new QCheckBox(Post.gbProg);
    cbError->setObjectName(QStringLiteral("cbError"));
    cbIdle = new QCheckBox(Post.gbProg);
    cbIdle->setObjectName(QStringLiteral("cbIdle"));
    cbPostErrorLevel = new QCheckBox(Post.gbProg);
    cbPostErrorLevel->setObjectName(QStringLiteral("cbPostErrorLevel"));
    int row = postGrid->rowCount();
    postGrid->addWidget(lbNotRun, row++, 0, 1, -1);
    auto *conditions = new QHBoxLayout;
    conditions->addSpacing(16);
    for (QCheckBox *c : {cbCancel, cbError, cbIdle})
        conditions->addWidget(c);
    conditions->addStretch(1);
    postGrid->addLayout(conditions, row++, 0, 1, -1);
    postGrid->addWidget(cbPostErrorLevel, row, 0, 1, -1);
    layout->addWidget(Post.gbProg);

    auto *bottom = new QHBoxLayout;
    cbEncrypt = new QCheckBox(this);
    cbEncrypt->setObjectName(QStringLiteral("cbEncrypt"));
    bottom->addWidget(cbEncrypt);
    bottom->addStretch(1);
    AddOkCancelButtons(bottom, this, imlGlyphs, glOk, glCancel, OKBtn, CancelBtn);
    // AddOkCancelButtons sets OKBtn, so the two lists can be tied to it only after that call.
    Pre.edCmdList->SetEnterClicks(OKBtn);
    Post.edCmdList->SetEnterClicks(OKBtn);
    layout->addLayout(bottom);

    // Tab order: each group from top to bottom, then the bottom row.
    QWidget *last = nullptr;
    // setTabOrder links two widgets at a time, so the lambda remembers the previous one. The first
    // call only stores its widget.
    auto chain = [&last](QWidget *w) {
        if (last)
            setTabOrder(last, w);
        last = w;
    };
    for (TProgControls *c : {&Pre, &Post}) {
        for (QWidget *w : std::initializer_list<QWidget *>{c->edCmdList, c->PhBtn, c->CommandBtn, c->rbWp, c->rbWt,
                                                          c->reTm, c->cbIgnore, c->cbAdmin, c->cbConsole})
            chain(w);
        if (c == &Pre)
            chain(reErrorLevel);
    }
    for (QWidget *w : std::initializer_list<QWidget *>{cbCancel, cbError, cbIdle, cbPostErrorLevel, cbEncrypt, OKBtn,
                                                      CancelBtn})
        chain(w);
    SetReadOnlyTabStops(this, QAccessible::isActive());
    retranslate();
}

TAddProgramsDialog::~TAddProgramsDialog()
{
    // Without a successful Init there is no file to write to. Otherwise the lists are saved after
    // Cancel too, so changes made through the history menu last even if the dialog is not
    // accepted.
    if (FIniName.isEmpty())
        return;
    // A destructor is noexcept by default, so an exception leaving it would end the program.
    try {
        SaveComboHistory(FIniName, PreSection, true, Pre.edCmdList, HistoryCount, false);
        SaveComboHistory(FIniName, PostSection, true, Post.edCmdList, HistoryCount, false);
    } catch (const Exception &) {
        // A settings file that cannot be written loses only the history.
    }
}

// Builds the controls both groups share and returns them by value; the constructor stores them in
// Pre or Post. IsPost must match that member, as the handlers use it to find their group.
TAddProgramsDialog::TProgControls TAddProgramsDialog::NewProgControls(const char *Suffix, bool IsPost)
{
    // Builds object names around the suffix: "ed" and "CmdList" with the suffix "Pre" give
    // edPreCmdList.
    auto name = [Suffix](const char *Prefix, const char *Rest) {
        return QString::fromLatin1(Prefix) + QString::fromLatin1(Suffix) + QString::fromLatin1(Rest);
    };
    TProgControls c;
    c.gbProg = new TCheckGroupBox(this);
    c.gbProg->setObjectName(name("gb", ""));
    auto *grid = new QGridLayout(c.gbProg);
    c.edCmdList = new TComboBox(c.gbProg);
    c.edCmdList->setObjectName(name("ed", "CmdList"));
    c.edCmdList->setEditable(true);
    c.edCmdList->SetDropDownCount(HistoryCount);
    c.edCmdList->SetStyle(csSimple);
    // The combo box would otherwise add typed text to its list on Enter. New commands enter the
    // history in Execute, after the dialog was accepted.
    c.edCmdList->setInsertPolicy(QComboBox::NoInsert);
    c.edCmdList->setMinimumWidth(420);
    c.PhBtn = NewDialogButton(c.gbProg, IsPost ? "PhPostBtn" : "PhPreBtn", imlGlyphs, glPlaceholder, mrNone);
    c.CommandBtn = NewDialogButton(c.gbProg, IsPost ? "PostCommandBtn" : "PreCommandBtn", imlGlyphs, glBrowse, mrNone);
    for (TKqButton *b : {c.PhBtn, c.CommandBtn}) {
        b->setFixedSize(30, 30);
        // In a Qt dialog an auto-default button can take the Enter key; these two must leave it to
        // OK.
        b->setAutoDefault(false);
    }
    auto *cmdRow = new QHBoxLayout;
    cmdRow->addWidget(c.edCmdList, 1);
    cmdRow->addWidget(c.PhBtn);
    cmdRow->addWidget(c.CommandBtn);
    grid->addLayout(cmdRow, 0, 0, 1, -1);

    c.rbWp = new QRadioButton(c.gbProg);
    c.rbWp->setObjectName(name("rb", "Wp"));
    c.rbWt = new QRadioButton(c.gbProg);
    c.rbWt->setObjectName(name("rb", "Wt"));
    c.reTm = new TRangeEdit(c.gbProg);
    c.reTm->setObjectName(name("re", "Tm"));
    c.reTm->SetMinValue(MinTimeout);
    c.reTm->SetMaxValue(MaxTimeout);
    c.reTm->SetValue(DefaultTimeout);
    c.reTm->setFixedWidth(60);
    c.udTm = new TNumUpDown(c.gbProg);
    c.lbSec = new QLabel(c.gbProg);
    grid->addWidget(c.rbWp, 1, 0, 1, -1);
    auto *timeRow = new QHBoxLayout;
    timeRow->addWidget(c.rbWt);
    timeRow->addWidget(c.reTm);
    timeRow->addSpacing(20); // the up-down pair
    timeRow->addWidget(c.lbSec);
    timeRow->addStretch(1);
    grid->addLayout(timeRow, 2, 0, 1, -1);
    c.udTm->SetAssociate(c.reTm);

    c.cbIgnore = new QCheckBox(c.gbProg);
    c.cbIgnore->setObjectName(name("cb", "Ignore"));
    c.cbAdmin = new QCheckBox(c.gbProg);
    c.cbAdmin->setObjectName(name("cb", "Admin"));
    c.cbConsole = new QCheckBox(c.gbProg);
    c.cbConsole->setObjectName(name("cb", "Console"));
    grid->addWidget(c.cbIgnore, 3, 0);
    grid->addWidget(c.cbAdmin, 3, 1);
    grid->addWidget(c.cbConsole, 4, 0, 1, -1);
    grid->setColumnStretch(1, 1);

    // The handlers find their controls again through the member.
    TProgControls *self = IsPost ? &Post : &Pre;
    // The member behind self is filled only when the constructor assigns the returned struct.
    // Nothing below may therefore set off these handlers before this method returns.
    connect(c.rbWp, &QRadioButton::toggled, this, [this, self] { UpdateTimeControls(*self); });
    connect(c.rbWt, &QRadioButton::toggled, this, [this, self] { UpdateTimeControls(*self); });
    connect(c.gbProg, &QGroupBox::toggled, this, [this, self] { UpdateTimeControls(*self); });
    connect(c.gbProg, &TCheckGroupBox::checkClicked, this, [this, self] {
        if (self->gbProg->Checked())
            UpdateConsole(*self);
    });
    // textEdited is sent for typing but not for setEditText, so Fill can load a command without
    // losing its stored console flag. Code that replaces the text for the user has to call
    // UpdateConsole itself, as HistoryChosen and SelectProgramClick do.
    connect(c.edCmdList->lineEdit(), &QLineEdit::textEdited, this, [this, self] { UpdateConsole(*self); });
    connect(c.edCmdList, &QComboBox::activated, this,
            [this, self, IsPost](int Index) { HistoryChosen(*self, Index, IsPost); });
    connect(c.CommandBtn, &QAbstractButton::clicked, this, [this, self, IsPost] { SelectProgramClick(*self, IsPost); });
    connect(c.PhBtn, &QAbstractButton::clicked, this, [this, self, IsPost] { PlaceholderClick(*self, IsPost); });
    AddHistoryEditMenu(c.edCmdList, this, [this, self] { EditHistoryClick(*self); });
    return c;
}

void TAddProgramsDialog::retranslate()
{
    setWindowTitle(TrDlg("External programs"));
    for (TProgControls *c : {&Pre, &Post}) {
        c->edCmdList->setToolTip(TrDlg("External programs"));
        c->PhBtn->setToolTip(TrDlg("Insert placeholder"));
        c->rbWp->setText(TrDlg("Wait until program terminates"));
        c->rbWt->setText(TrDlg("Do not wait more than"));
        c->reTm->setToolTip(TrDlg("Time-out in seconds"));
        c->lbSec->setText(TrDlg("s"));
        c->cbIgnore->setText(TrDlg("Ignore timeout"));
        c->cbAdmin->setText(TrDlg("Prompt to run as administrator"));
        c->cbConsole->setText(TrDlg("Show console output if available"));
    }
    Pre.gbProg->setTitle(TrDlg("Execute before backup:"));
    Pre.gbProg->setToolTip(TrDlg("Run a program before the backup"));
    Post.gbProg->setTitle(TrDlg("Execute after backup:"));
    Post.gbProg->setToolTip(TrDlg("Run a program after the backup"));
    Pre.CommandBtn->setToolTip(TrDlg("Select program to be executed before backup"));
    Post.CommandBtn->setToolTip(TrDlg("Select program to be executed after backup"));
    lbErrorLevel->setText(TrDlg("Cancel the backup on an exit code from:"));
    reErrorLevel->setToolTip(TrDlg("Lowest exit code of the program that cancels the backup"));
    lbNotRun->setText(TrDlg("Do not run this program if "));
    cbCancel->setText(TrDlg("backup was canceled by user"));
    cbError->setText(TrDlg("backup had errors"));
    cbIdle->setText(TrDlg("no files had to be backed up"));
    cbPostErrorLevel->setText(TrDlg("Ignore returned errorcode"));
    cbEncrypt->setText(TrDlg("Encrypt command lines in saved task"));
    OKBtn->setText(TrDlg("OK"));
    CancelBtn->setText(TrDlg("Cancel"));
}

void TAddProgramsDialog::Init(const QString &AIniName)
{
    // The first name that is not empty wins and later calls do nothing, so the lists are loaded
    // once and saved to the file they came from.
    if (!FIniName.isEmpty() || AIniName.isEmpty())
        return;
    FIniName = AIniName;
    LoadComboHistory(FIniName, PreSection, Pre.edCmdList, HistoryCount, false);
    LoadComboHistory(FIniName, PostSection, Post.edCmdList, HistoryCount, false);
}

void TAddProgramsDialog::UpdateTimeControls(TProgControls &C)
{
    // The time edit is live only while its group is on and a limit is chosen. This also governs
    // checking, as CheckRange accepts a disabled edit whatever it holds.
    const bool on = C.gbProg->Checked() && C.rbWt->isChecked();
    C.reTm->setEnabled(on);
    C.udTm->setEnabled(on);
}

// Sets the console box from the current command, replacing whatever the user had ticked before.
void TAddProgramsDialog::UpdateConsole(TProgControls &C)
{
    bool console = false;
    std::uint8_t kind = ekProgram;
    CheckExternalProgram(C.edCmdList->currentText(), console, kind);
    C.cbConsole->setChecked(console);
}

void TAddProgramsDialog::HistoryChosen(TProgControls &C, int Index, bool IsPost)
{
    if (Index < 0)
        return;
    // The list may hold a bare path, so the entry is turned back into a command line before the
    // console check reads it.
    C.edCmdList->setEditText(CommandFromHistory(C.edCmdList->itemText(Index), IsPost));
    UpdateConsole(C);
}

void TAddProgramsDialog::SelectProgramClick(TProgControls &C, bool IsPost)
{
    // The order must match the fi... constants, which index this list. The first and last filters
    // share the pattern *, so TProgramFilter, not the pattern, tells them apart.
    const QStringList filters = {TrDlg("Programs") + QStringLiteral(" (*)"),
                                 TrDlg("Shell scripts") + QStringLiteral(" (*.sh)"),
                                 TrDlg("PowerShell scripts") + QStringLiteral(" (*.ps1)"),
                                 TrDlg("all") + QStringLiteral(" (*)")};
    QString dir = FPath;
    QString fileName;
    int filter = fiPrograms;
    const QString command = C.edCmdList->currentText().trimmed();
    if (!command.isEmpty()) {
        // The chooser opens on the program already entered: "/opt/my app/run.sh" -v gives the
        // folder /opt/my app, the file run.sh and the shell filter.
        const QString item = SplitCommandLine(command).value(0);
        dir = QFileInfo(item).path();
        fileName = QFileInfo(item).fileName();
        const QString ext = GetExtension(item).toLower();
        if (ext == QLatin1String("sh"))
            filter = fiShell;
        else if (ext == QLatin1String("ps1"))
            filter = fiPowerShell;
    } else if (IsPost && !Pre.edCmdList->currentText().trimmed().isEmpty()) {
        // An empty command after the backup starts in the folder of the one before it.
        dir = QFileInfo(SplitCommandLine(Pre.edCmdList->currentText()).value(0)).path();
    }
    // A folder that is missing or no longer exists falls back to the path given to Execute.
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        dir = FPath;

    QFileDialog dialog(this, C.CommandBtn->toolTip(), dir);
    // A proxy model works only in Qt's own file dialog, so the native one is ruled out.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Keeps the path of a chosen link instead of replacing it with the link's target.
    dialog.setOption(QFileDialog::DontResolveSymlinks);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setFilter(dialog.filter() | QDir::Hidden);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.at(filter));
    auto *proxy = new TProgramFilter(&dialog);
    proxy->SetProgramsOnly(filter == fiPrograms);
    dialog.setProxyModel(proxy);
    connect(&dialog, &QFileDialog::filterSelected, &dialog,
            [proxy, filters](const QString &Filter) { proxy->SetProgramsOnly(Filter == filters.at(fiPrograms)); });
    if (!fileName.isEmpty())
        dialog.selectFile(fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // The chosen path replaces the whole command line, including arguments typed before.
    C.edCmdList->setEditText(QuoteProgramPath(dialog.selectedFiles().constFirst()));
    UpdateConsole(C);
}

void TAddProgramsDialog::PlaceholderClick(TProgControls &C, bool IsPost)
{
    QLineEdit *edit = C.edCmdList->lineEdit();
    // Leaving the edit for the button may drop its selection: keep it.
    const int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    const int length = edit->hasSelectedText() ? edit->selectionLength() : 0;
    const QString ph = SelectPlaceholder(GetScreenBottomRight(C.PhBtn), IsPost ? ptPostEx : ptPreEx, QString());
    // The focus goes back to the edit even if no placeholder was chosen. It is set before the
    // selection is restored, since gaining focus can change the selection.
    edit->setFocus();
    if (ph.isEmpty())
        return;
    // insert() replaces selected text. With a length of 0 this only puts the cursor at start, so
    // the placeholder goes in there without removing anything.
    edit->setSelection(start, length);
    edit->insert(ph);
}

void TAddProgramsDialog::EditHistoryClick(TProgControls &C)
{
    EditComboHistoryEntries(C.edCmdList);
}

void TAddProgramsDialog::Fill(TProgControls &C, const TExternalProg &Prog)
{
    C.edCmdList->setEditText(Prog.Command);
    C.gbProg->SetChecked(Prog.Wait & ExtProgEnabled);
    C.cbIgnore->setChecked(Prog.Wait & ExtProgIgnoreTimeout);
    C.cbAdmin->setChecked(Prog.Wait & ExtProgAskAdmin);
    C.cbConsole->setChecked(Prog.Wait & ExtProgShowConsole);
    const int timeout = Prog.Wait & ExtProgTimeoutMask;
    // A stored timeout of 0 means waiting until the program ends. 30 selects the limit and shows
    // 30; 0 selects the other button and leaves the number in the edit as it was.
    if (timeout != 0)
        C.reTm->SetValue(timeout);
    (timeout != 0 ? C.rbWt : C.rbWp)->setChecked(true);
    // The toggled signals are not sent when a button already has the wanted state, so the time
    // controls are updated explicitly.
    UpdateTimeControls(C);
}

void TAddProgramsDialog::Store(const TProgControls &C, TExternalProg &Prog) const
{
    Prog.Command = C.edCmdList->currentText();
    // 0 is free to mean waiting without a limit because RangeValue never gives less than
    // MinTimeout, which is 1.
    int wait = C.rbWp->isChecked() ? 0 : RangeValue(C.reTm);
    if (C.gbProg->Checked())
        wait |= ExtProgEnabled;
    if (C.cbIgnore->isChecked())
        wait |= ExtProgIgnoreTimeout;
    if (C.cbAdmin->isChecked())
        wait |= ExtProgAskAdmin;
    if (C.cbConsole->isChecked())
        wait |= ExtProgShowConsole;
    // The edited bits are cleared first, so that unticking a box removes its flag and a new
    // timeout does not mix with the old one.
    Prog.Wait = (Prog.Wait & ~EditedWaitBits) | wait;
}

void TAddProgramsDialog::showEvent(QShowEvent *Event)
{
    TVxForm::showEvent(Event);
    // Showing the groups enabled all their controls.
    UpdateTimeControls(Pre);
    UpdateTimeControls(Post);
}

bool TAddProgramsDialog::CheckRange(TRangeEdit *Edit)
{
    const qint64 value = Edit->Value();
    // A disabled edit passes, since its value is not in use; Store and Execute clamp it later.
    if (!Edit->isEnabled() || (!Edit->CheckError() && value >= Edit->MinValue() && value <= Edit->MaxValue()))
        return true;
    // The exception object is not thrown, only used to build the message with the allowed range.
    ShowErrorMessage(EUserRangeError(Edit->MinValue(), Edit->MaxValue(), Edit->Format().NumMode).Message());
    Edit->setFocus();
    return false;
}

void TAddProgramsDialog::done(int r)
{
    // Each return below leaves the form open with the focus on the field at fault. Cancel skips
    // the checks.
    if (r == mrOk) {
        for (TProgControls *c : {&Pre, &Post}) {
            // An empty command runs nothing: its group goes off.
            if (c->edCmdList->currentText().trimmed().isEmpty())
                c->gbProg->SetChecked(false);
            // Brings the enabled state up to date after the group may have gone off, so that
            // CheckRange does not stop on a timeout nobody uses.
            UpdateTimeControls(*c);
            // A group that is off may keep a command with an open quote.
            if (c->gbProg->Checked()) {
                const QString message = CheckCommandQuotes(c->edCmdList->currentText());
                if (!message.isEmpty()) {
                    ShowErrorMessage(message);
                    c->edCmdList->setFocus();
                    return;
                }
            }
            if (!CheckRange(c->reTm))
                return;
        }
        if (!CheckRange(reErrorLevel))
            return;
    }
    TVxForm::done(r);
}

// APath is the fallback folder of the program chooser. Encrypt is 1 or 0 for the state of its box;
// a negative value hides the box and is left unchanged.
bool TAddProgramsDialog::Execute(QPoint APos, const QString &APath, TExternalProg &PreCmd, TExternalProg &PostCmd,
                                 int &Encrypt)
{
    FPath = APath;
    Fill(Pre, PreCmd);
    Fill(Post, PostCmd);
    // ErrorLevel has two meanings: for the first command it is the lowest exit code that cancels
    // the backup, for the second a word of condition bits.
    reErrorLevel->SetValue(PreCmd.ErrorLevel);
    cbCancel->setChecked(PostCmd.ErrorLevel & PostCondCanceled);
    cbError->setChecked(PostCmd.ErrorLevel & PostCondError);
    cbIdle->setChecked(PostCmd.ErrorLevel & PostCondIdle);
    cbPostErrorLevel->setChecked(PostCmd.ErrorLevel & PostIgnoreErrorLevel);
    cbEncrypt->setChecked(Encrypt == 1);
    cbEncrypt->setVisible(Encrypt >= 0);
    adjustSize();
    PlaceForm(this, APos);
    // The edit is disabled while its group is off.
    if (Pre.gbProg->Checked())
        Pre.edCmdList->setFocus();
    else
        Pre.gbProg->setFocus();
    if (exec() != mrOk)
        return false;
    // The results are built in copies that start from the caller's values, so that bits the dialog
    // does not edit are carried over.
    TExternalProg pre = PreCmd;
    TExternalProg post = PostCmd;
    Store(Pre, pre);
    Store(Post, post);
    pre.ErrorLevel = RangeValue(reErrorLevel);
    // Bits of the conditions word the dialog does not show stay.
    constexpr int postBits = PostCondCanceled | PostCondError | PostCondIdle | PostIgnoreErrorLevel;
    post.ErrorLevel = (post.ErrorLevel & ~postBits) | (cbCancel->isChecked() ? PostCondCanceled : 0)
        | (cbError->isChecked() ? PostCondError : 0) | (cbIdle->isChecked() ? PostCondIdle : 0)
        | (cbPostErrorLevel->isChecked() ? PostIgnoreErrorLevel : 0);
    for (TProgControls *c : {&Pre, &Post}) {
        const QString entry = CommandHistoryEntry(c->edCmdList->currentText().trimmed());
        // The command is remembered across the insertion and put back, so the field keeps the full
        // command line and not the shortened history entry.
        const QString text = c->edCmdList->currentText();
        InsertComboHistory(c->edCmdList, entry);
        c->edCmdList->setEditText(text);
    }
    PreCmd = pre;
    PostCmd = post;
    if (Encrypt >= 0)
        Encrypt = cbEncrypt->isChecked() ? 1 : 0;
    return true;
}

bool TAddProgramsDialog::Execute(QPoint APos, const QString &APath, TExternalProg &PreCmd, TExternalProg &PostCmd)
{
    // -1 hides the encryption box, for callers that have no such setting.
    int encrypt = -1;
    return Execute(APos, APath, PreCmd, PostCmd, encrypt);
}

bool EditExternalPrograms(const QString &APath, TExternalProg &PreCmd, TExternalProg &PostCmd, int &Encrypt,
                          QPoint APos)
{
    TAddProgramsDialog form(GetMainForm());
    // Loads the lists before Execute puts the task's commands into the edits. The form's
    // destructor saves them when this function returns.
    form.Init(IniName);
    return form.Execute(APos, APath, PreCmd, PostCmd, Encrypt);
}
