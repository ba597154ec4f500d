/*
 * Binds the destination controls to one task held by reference. User input is written straight
 * into that task and reported through the Seams callbacks, and a refresh reads the task back into
 * the controls. The task's BuFtp decides which of the two pages, which button image and which menu
 * items are shown. FFilling is set while code fills the controls, so that their signals neither
 * write to the task nor mark it changed. FCaret remembers where a placeholder goes after the focus
 * has left the destination field. The constructor builds the controls before it connects and
 * labels them.
 */
#include "editor/DestinationPage.h"

#include "controls/BuFtpDlg.h"
#include "controls/ComboBox.h"
#include "controls/ImageLoader.h"
#include "controls/InputStringDialog.h"
#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "controls/WinUtils.h"
#include "core/fs/PathUtils.h"
#include "core/fs/WinDevUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/FtpParams.h"
#include "core/settings/ListUtils.h"
#include "core/settings/Placeholders.h"
#include "core/settings/VxUtils.h"
#include "core/text/Translate.h"
#include "editor/AccountDlg.h"
#include "engine/task/BuTask.h"
#include "maintenance/TaskFileKeys.h"

#include <QAction>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStandardPaths>

namespace {

// Images of btnDestDir by the destination kind.
enum { glFolder, glFtp, glTools, glPlaceholder };

// Serves both as the drop-down's row count and as the limit given to AddHistoryEntry, so the two
// stay in step.
constexpr int DestHistoryCount = 50;

QString DocumentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

// The nearest folder of Path that exists ("" for none).
QString NearestExistingFolder(QString Path)
{
    while (!Path.isEmpty()) {
        if (QFileInfo(Path).isDir())
            return Path;
        const QString parent = QFileInfo(Path).path();
        // The parent of "/" is "/" again and that of a bare relative name is ".", so without this
        // test the loop would never end.
        if (parent == Path || parent == QStringLiteral("."))
            break;
        Path = parent;
    }
    return QString();
}

// The folder a destination text stands for now.
QString ResolvedDest(const QString &Dest)
{
    // The volume label is replaced by a path first, the placeholders are expanded in the result.
    return ExpandPathPlaceholders(GetVolumePath(Dest, false));
}

} // namespace

int DestBufferSize(int TaskBufferSize, bool ToFtp, int LocalDefault, int FtpDefault)
{
    // With defaults of 1024 (local) and 64 (FTP), a switch to FTP turns 1024 into 64 and leaves
    // 512 alone. A chosen size that happens to equal the old default is converted too, as the two
    // cases can't be told apart.
    if (ToFtp)
        return TaskBufferSize == LocalDefault ? FtpDefault : TaskBufferSize;
    return TaskBufferSize == FtpDefault ? LocalDefault : TaskBufferSize;
}

QString DestStartFolder(const QString &Dest)
{
    const int mark = Dest.indexOf(QLatin1Char('%'));
    if (mark < 0)
        return Dest;
    // The search runs backwards from the first "%", so a part that holds a placeholder anywhere is
    // dropped whole: "/mnt/a_%x%/b" gives "/mnt". With no "/" before the mark there is no fixed
    // folder and the result is empty.
    const int cut = Dest.lastIndexOf(QLatin1Char('/'), mark);
    if (cut < 0)
        return QString();
    // For "/%x%" the cut is at 0, and Left(0) would lose the root folder.
    return cut == 0 ? QStringLiteral("/") : Dest.left(cut);
}

QString DestDialogStartFolder(const QString &Dest, int &Resolved, QString &VolumeName)
{
    QString start = DestStartFolder(Dest);
    // Works on the text already cut at its first placeholder. VolumeName and Resolved go back to
    // the caller, which needs them to write the chosen folder with the label again.
    Resolved = ResolveVolumePath(start, VolumeName, true);
    if (Resolved != 2 && !start.isEmpty())
        start = NearestExistingFolder(start);
    // The value 2 skips the search for an existing folder and leads to the documents folder, as
    // does a start that is empty or has no existing parent.
    return Resolved == 2 || start.isEmpty() ? DocumentsFolder() : start;
}

QString InsertAtCaret(const QString &Text, int Caret, const QString &Placeholder, int &NewCaret)
{
    // Caret 3 in "/a/b" with "%x%" gives "/a/%x%b" and a new caret of 6; caret -1 counts as 4, the
    // text's length, and gives "/a/b%x%" and 7.
    const int at = Caret < 0 || Caret > Text.size() ? int(Text.size()) : Caret;
    NewCaret = at + int(Placeholder.size());
    return Text.left(at) + Placeholder + Text.mid(at);
}

bool IsVolumePlaceholder(const QString &Placeholder)
{
    return Placeholder.compare(QStringLiteral("%volume%"), Qt::CaseInsensitive) == 0;
}

QString CommonSourceVolumeName(const TMethodSources &Sources,
                               const std::function<QString(const QString &Drive)> &LabelOf)
{
    if (Sources.isEmpty())
        return QString();
    const QString drive = Sources.first().Drive;
    // Every source must name exactly the same drive text as the first one. The label is looked up
    // once, after the loop, and not at all for an empty drive.
    for (const TMethodSource &s : Sources)
        if (s.Drive != drive)
            return QString();
    return drive.isEmpty() ? QString() : LabelOf(drive);
}

TDestinationPage::TDestinationPage(TBuTask &ATask, QWidget *Parent) : QWidget(Parent), Task(ATask)
{
    // The order of these names must match the gl... enum, whose values are used as indexes into
    // this list.
    FGlyphs = new TSVGIconImageList({QStringLiteral("folder"), QStringLiteral("settings"), QStringLiteral("prefs"),
                                     QStringLiteral("placeholder")},
                                    24, this);
    LoadGroupSvgIcons(QStringLiteral("default"), {FGlyphs});
    Build(FGlyphs);
    Connect();
    InstallDefaultSeams();
    // Build leaves labels and menu items without text; they get it here, which is why this comes
    // after the controls exist.
    retranslate();
}

// Sets the dialog callbacks that need nothing from the window. Members not set here stay empty, so
// the handlers test a callback before calling it.
void TDestinationPage::InstallDefaultSeams()
{
    Seams.EditFtp = [](TFtpParams &FtpPar) { return EditFtpSettings(FtpPar, true, 0); };
    // The host or folder is read from the task when the dialog opens, not when the callback is
    // installed, so the prompt names the current destination.
    Seams.EditAccount = [this](QString &User, QString &Pwd) {
        return ::EditAccount(Tr("Data backup"),
                             Tr("User account for connection to") + QStringLiteral("\r\n")
                                 + (Task.BuFtp ? Task.FtpPar.Host : Task.BuZiel),
                             User, Pwd, false, false, 0);
    };
    Seams.SelectPlaceholder = [](QPoint Pos, TPhType Type) { return ::SelectPlaceholder(Pos, Type, QString()); };
    Seams.EditDriveId = [](QPoint Pos, QString &Ident) {
        return EditString(Pos, Tr("Drive identifier"), Tr("Use ? as placeholder for drive letter"), Ident);
    };
}

void TDestinationPage::Build(TSVGIconImageList *Glyphs)
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    lbDest = new QLabel(this);
    rbWin = new QRadioButton(this);
    rbWin->setObjectName(QStringLiteral("rbWin"));
    rbWin->setChecked(true);
    rbFtp = new QRadioButton(this);
    rbFtp->setObjectName(QStringLiteral("rbFtp"));
    paDriveId = new QPushButton(this);
    paDriveId->setObjectName(QStringLiteral("paDriveId"));
    paDriveId->setFlat(true);
    auto *kinds = new QHBoxLayout;
    kinds->addWidget(lbDest);
    kinds->addWidget(rbWin);
    kinds->addWidget(rbFtp);
    kinds->addStretch(1);
    kinds->addWidget(paDriveId);
    grid->addLayout(kinds, 0, 0, 1, 3);

    // The folder field and the FTP address share one place in the grid. The two buttons lie
    // outside the stack and serve whichever page is shown.
    pcDest = new QStackedWidget(this);
    pcDest->setObjectName(QStringLiteral("pcDest"));
    tsWin = new QWidget(pcDest);
    tsWin->setObjectName(QStringLiteral("tsWin"));
    auto *win = new QHBoxLayout(tsWin);
    win->setContentsMargins(0, 0, 0, 0);
    BuZiel = new TComboBox(tsWin);
    BuZiel->setObjectName(QStringLiteral("BuZiel"));
    BuZiel->SetDropDownCount(DestHistoryCount);
    // Without this, pressing Enter would add the typed text to the list; the history is extended
    // in btnDestDirClick instead.
    BuZiel->setInsertPolicy(QComboBox::NoInsert);
    win->addWidget(BuZiel);
    tsFtp = new QWidget(pcDest);
    tsFtp->setObjectName(QStringLiteral("tsFtp"));
    auto *ftp = new QHBoxLayout(tsFtp);
    ftp->setContentsMargins(0, 0, 0, 0);
    edtFtp = new QLineEdit(tsFtp);
    edtFtp->setObjectName(QStringLiteral("edtFtp"));
    // The address is derived from the FTP settings, which are changed in their dialog, so typing
    // here would have no target.
    edtFtp->setReadOnly(true);
    ftp->addWidget(edtFtp);
    pcDest->addWidget(tsWin);
    pcDest->addWidget(tsFtp);
    lbDest->setBuddy(BuZiel);
    btnDestDir = NewDialogButton(this, "btnDestDir", Glyphs, glFolder, mrNone);
    btnDestTools = NewDialogButton(this, "btnDestTools", Glyphs, glTools, mrNone);
    grid->addWidget(pcDest, 1, 0);
    grid->addWidget(btnDestDir, 1, 1);
    grid->addWidget(btnDestTools, 1, 2);

    lbZipName = new QLabel(this);
    ZipNameEdit = new QLineEdit(this);
    ZipNameEdit->setObjectName(QStringLiteral("ZipNameEdit"));
    lbZipName->setBuddy(ZipNameEdit);
    PhZipBtn = NewDialogButton(this, "PhZipBtn", Glyphs, glPlaceholder, mrNone);
    grid->addWidget(lbZipName, 2, 0, 1, 3);
    grid->addWidget(ZipNameEdit, 3, 0);
    grid->addWidget(PhZipBtn, 3, 1);
    grid->setColumnStretch(0, 1);

    pmComboBox = new TComboEditMenu(BuZiel, this);
    // Reports edits made through the menu to the owner as a change of the task.
    connect(pmComboBox, &TComboEditMenu::textActed, this, [this] { Changed(); });
    pmDest = new QMenu(this);
    pmDest->setObjectName(QStringLiteral("pmDest"));
    pmiAccount = pmDest->addAction(QString(), this, [this] { btnAccountClick(); });
    pmiVolName = pmDest->addAction(QString(), this, [this] { btnVolumeClick(); });
    pmiPlaceholder = pmDest->addAction(QString(), this, [this] { pmiPlaceholderClick(); });
    pmDest->addSeparator();
    // Has no handler, since choosing any item closes the menu.
    pmiCancel = pmDest->addAction(QString());

    // The caret of the destination is kept while the user is elsewhere.
    BuZiel->installEventFilter(this);
    // Both objects are watched because focus and mouse events may reach the line edit inside the
    // combo box rather than the box itself.
    BuZiel->lineEdit()->installEventFilter(this);
}

void TDestinationPage::Connect()
{
    // The radio buttons use clicked, not toggled: setChecked in ShowKind emits only toggled, so
    // showing the task's kind doesn't run these handlers again.
    connect(rbWin, &QRadioButton::clicked, this, [this] { rbWinClick(); });
    connect(rbFtp, &QRadioButton::clicked, this, [this] { rbFtpClick(); });
    connect(btnDestDir, &QAbstractButton::clicked, this, [this] { btnDestDirClick(); });
    connect(btnDestTools, &QAbstractButton::clicked, this, [this] { btnDestToolsClick(); });
    connect(paDriveId, &QAbstractButton::clicked, this, [this] { paDriveIdClick(); });
    // Runs for every change of the text, also for those made by code, hence the FFilling test. It
    // stores the text at once but leaves the volume lookup to the end of editing.
    connect(BuZiel, &QComboBox::editTextChanged, this, [this](const QString &Text) {
        if (FFilling)
            return;
        Task.BuZiel = Text;
        Changed();
    });
    // Comes with Enter or the loss of focus, so the file system is queried once per edit and not
    // for each key.
    connect(BuZiel->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        if (!FFilling)
            UpdateDestPage();
    });
    connect(BuZiel, &QComboBox::activated, this, [this](int Index) {
        // A destination picked from the history.
        Task.BuZiel = BuZiel->itemText(Index);
        // The type is determined from the resolved path and must be set before UpdateDestPage,
        // which lets the owner react to the new destination.
        Task.TargetType = GetFileSystemType(ResolvedDest(Task.BuZiel));
        Changed();
        UpdateDestPage();
    });
    // textEdited is not sent for setText, so ShowTask can fill the field without marking a change.
    connect(ZipNameEdit, &QLineEdit::textEdited, this, [this](const QString &Text) {
        Task.ZipNameEdit = Text;
        Changed();
    });
}

bool TDestinationPage::eventFilter(QObject *Watched, QEvent *Event)
{
    switch (Event->type()) {
    case QEvent::FocusIn:
    case QEvent::Enter:
        // While the user is in the field the live cursor counts, so the stored position is
        // dropped.
        FCaret = -1;
        break;
    case QEvent::FocusOut:
    case QEvent::Leave:
        // The mouse and the focus can leave one after the other; the first of them stores the
        // position and the second doesn't overwrite it.
        if (FCaret < 0)
            FCaret = BuZiel->lineEdit()->cursorPosition();
        break;
    case QEvent::KeyRelease:
        // Keys can move the cursor while the mouse is outside the field, so the position is taken
        // afresh even if one is stored.
        FCaret = BuZiel->lineEdit()->cursorPosition();
        break;
    default:
        break;
    }
    // The events are only observed here and go on to their normal handling.
    return QWidget::eventFilter(Watched, Event);
}

void TDestinationPage::Changed()
{
    // Silent while FFilling is set, so that showing a task doesn't mark it changed.
    if (!FFilling && Seams.Changed)
        Seams.Changed();
}

void TDestinationPage::DestChanged()
{
    if (Seams.DestChanged)
        Seams.DestChanged();
}

void TDestinationPage::SetDestText(const QString &Text)
{
    // The old value is restored rather than false, so a call made during a longer fill doesn't end
    // that fill early.
    const bool filling = FFilling;
    FFilling = true;
    BuZiel->setEditText(Text);
    FFilling = filling;
    // The editTextChanged handler has returned early because of FFilling, so the task is written
    // here. Callers report the change themselves.
    Task.BuZiel = Text;
}

void TDestinationPage::ShowTask()
{
    // Stays set across UpdateDestPage, which then skips DestChanged: loading a task must not look
    // like a new destination.
    FFilling = true;
    BuZiel->setEditText(Task.BuZiel);
    ZipNameEdit->setText(Task.ZipNameEdit);
    FCaret = -1;
    UpdateDestPage();
    FFilling = false;
    // Doesn't depend on FFilling; the DriveIdChanged callback runs here as well, so its receiver
    // learns the loaded identifier.
    UpdateDriveIdHints();
}

void TDestinationPage::ShowFtpAddress()
{
    edtFtp->setText(GetFtpUrl(Task.FtpPar));
}

// Changes the task first and the controls last. If page and task both have the wanted kind
// already, no dialog opens, even with ForceEdit.
bool TDestinationPage::SelectDestKind(bool Ftp, bool ForceEdit)
{
    const bool shown = pcDest->currentWidget() == (Ftp ? tsFtp : tsWin) && Task.BuFtp == Ftp;
    bool result = true;
    if (!shown) {
        const auto &copy = ProgSettings.CopySettings;
        if (!Ftp) {
            // The page alone may have been out of step with the task; only a real change of kind
            // is reported.
            if (Task.BuFtp)
                Changed();
            Task.BuFtp = false;
            Task.TaskBufferSize = DestBufferSize(Task.TaskBufferSize, false, copy.BufferSize, copy.FTPBufferSize);
        } else {
            Task.BuFtp = true;
            // Complete settings are taken over without a dialog unless ForceEdit asks for one; a
            // missing host or user name always needs it.
            if (ForceEdit || Task.FtpPar.Host.isEmpty() || Task.FtpPar.Username.isEmpty()) {
                // The dialog edits a copy, so a cancel leaves the task's FTP settings as they
                // were.
                TFtpParams par = Task.FtpPar;
                if (Seams.EditFtp && Seams.EditFtp(par)) {
                    Task.FtpPar = par;
                    Changed();
                } else {
                    Task.BuFtp = false;
                    result = false;
                }
            }
            // Skipped after a cancel, so the buffer size isn't converted for a switch that didn't
            // happen.
            if (Task.BuFtp) {
                Task.TaskBufferSize = DestBufferSize(Task.TaskBufferSize, true, copy.BufferSize, copy.FTPBufferSize);
                Changed();
            }
        }
    }
    // Needed after a cancel too: the click has already checked rbFtp, and this sets the radio
    // button back to the task's kind.
    ShowKind();
    return result;
}

void TDestinationPage::ShowKind()
{
    ShowFtpAddress();
    pcDest->setCurrentWidget(Task.BuFtp ? tsFtp : tsWin);
    (Task.BuFtp ? rbFtp : rbWin)->setChecked(true);
    btnDestDir->SetImageIndex(Task.BuFtp ? glFtp : glFolder);
    btnDestDir->setToolTip(Task.BuFtp ? Tr("Backup destination on FTP server")
                                      : Tr("Select backup destination directory"));
    btnDestDir->update();
}

void TDestinationPage::UpdateDestPage()
{
    // The kind is the task's: no FTP dialog opens from here.
    ShowKind();
    // These items work on the folder text or its account and have no use for an FTP destination.
    for (QAction *a : {pmiAccount, pmiVolName, pmiPlaceholder})
        a->setVisible(!Task.BuFtp);
    if (!Task.BuFtp) {
        const QString dest = ResolvedDest(Task.BuZiel);
        QString hint;
        // The volume line is left out for an empty path, a remote file system or a volume without
        // a label; the text from GetDestInfoText follows in any case.
        if (!dest.isEmpty() && GetFileSystemType(dest) != fsRemote) {
            const QString mount = GetVolumeMountPoint(dest);
            const QString label = mount.isEmpty() ? QString() : GetVolumeLabel(mount);
            if (!label.isEmpty())
                hint = Tr("Destination volume: ") + label + QStringLiteral("\n");
        }
        hint += GetDestInfoText(Task.BuZiel);
        BuZiel->setToolTip(hint);
    }
    if (!FFilling)
        DestChanged();
}

void TDestinationPage::UpdateDriveIdHints()
{
    paDriveId->setText(Tr("Drive identifier") + QStringLiteral(": ") + Task.DriveId);
    paDriveId->setToolTip(Tr("On this system a backup keeps the full source path below the destination instead of "
                             "a folder per drive."));
    // Also reached from retranslate, so the receiver can renew its hints after a change of
    // language.
    if (Seams.DriveIdChanged)
        Seams.DriveIdChanged();
}

void TDestinationPage::rbWinClick()
{
    SelectDestKind(false, false);
    if (Seams.ShowDirsPage)
        Seams.ShowDirsPage();
    UpdateDestPage();
}

void TDestinationPage::rbFtpClick()
{
    // The settings dialog opens even if host and user name are known, unless FTP is already the
    // shown kind. After a cancel SelectDestKind has restored the controls, so nothing is left to
    // refresh.
    if (!SelectDestKind(true, true))
        return;
    if (Seams.ShowDirsPage)
        Seams.ShowDirsPage();
    UpdateDestPage();
}

void TDestinationPage::btnDestDirClick()
{
    if (Task.BuFtp) {
        TFtpParams par = Task.FtpPar;
        if (!Seams.EditFtp || !Seams.EditFtp(par))
            return;
        Task.FtpPar = par;
        Task.BuFtp = true;
        ShowFtpAddress();
        Changed();
        UpdateDestPage();
        return;
    }
    if (Seams.ShowDirsPage)
        Seams.ShowDirsPage();
    QString volume;
    int resolved = 0;
    // Starts from the text in the field. This step may ask the user for a volume, before the
    // folder dialog itself opens.
    const QString start = DestDialogStartFolder(BuZiel->currentText().trimmed(), resolved, volume);
    if (!Seams.ChooseFolder)
        return;
    QString dir = Seams.ChooseFolder(Tr("Select destination directory"), start);
    if (dir.isEmpty())
        return;
    dir = ExcludeTrailingDelimiter(dir);
    // A destination written with its volume's label stays in that form.
    if (resolved == 1 && GetVolumeLabel(GetVolumeMountPoint(dir)) == volume)
        dir = DriveToVolumePath(dir, volume);
    QStringList history = BuZiel->Items();
    AddHistoryEntry(history, dir, DestHistoryCount);
    const bool filling = FFilling;
    // Replacing the items can change the edit text, which must not reach the task. SetDestText
    // comes afterwards for the same reason and puts in the final text.
    FFilling = true;
    BuZiel->SetItems(history);
    FFilling = filling;
    SetDestText(dir);
    Task.BuFtp = false;
    Task.TargetType = GetFileSystemType(ResolvedDest(dir));
    Changed();
    UpdateDestPage();
}

void TDestinationPage::btnDestToolsClick()
{
    pmDest->popup(GetScreenBottomLeft(btnDestTools));
}

void TDestinationPage::btnVolumeClick()
{
    const QString path = MakeVolumePath(BuZiel->currentText().trimmed());
    // An empty result means there is no label form to show, and the text stays as it is.
    if (!path.isEmpty()) {
        SetDestText(path);
        UpdateDestPage();
    }
    Changed();
}

void TDestinationPage::btnAccountClick()
{
    // User and password are edited as copies and stored together once the dialog is confirmed.
    QString user = Task.UserAccount;
    QString pwd = Task.UserPwd;
    if (!Seams.EditAccount || !Seams.EditAccount(user, pwd))
        return;
    Task.UserAccount = user;
    Task.UserPwd = pwd;
    Changed();
}

void TDestinationPage::pmiPlaceholderClick()
{
    const QString ph = Seams.SelectPlaceholder ? Seams.SelectPlaceholder(GetScreenBottomRight(btnDestTools), ptTime)
                                               : QString();
    // "%volume%" needs one label valid for all sources. No sources, several drives or an
    // unlabelled volume all give an empty name and refuse it.
    if (!ph.isEmpty() && IsVolumePlaceholder(ph)
        && CommonSourceVolumeName(Seams.Sources ? Seams.Sources() : TMethodSources(), &GetVolumeLabel).isEmpty()) {
        ShowErrorMessage(Tr("Placeholder for volume name is only available for source directories on same drive!"));
        BuZiel->setFocus();
        return;
    }
    if (ph.isEmpty()) {
        BuZiel->setFocus();
        return;
    }
    int caret = 0;
    // Must come before setFocus, because the FocusIn event resets FCaret to -1.
    SetDestText(InsertAtCaret(BuZiel->currentText(), FCaret, ph, caret));
    BuZiel->setFocus();
    // Set after the text, since a new text moves the cursor to its end; the user can go on typing
    // behind the placeholder.
    BuZiel->lineEdit()->setCursorPosition(caret);
    FCaret = -1;
    Changed();
}

void TDestinationPage::paDriveIdClick()
{
    QString ident = Task.DriveId;
    if (!Seams.EditDriveId || !Seams.EditDriveId(GetScreenBottomRight(paDriveId), ident))
        return;
    // The stored identifier may differ from the input after this call, so the button text is then
    // taken from the task.
    Task.DriveId = WithDrivePlaceholder(ident);
    UpdateDriveIdHints();
    Changed();
}

void TDestinationPage::retranslate()
{
    lbDest->setText(Tr("Backup destination:"));
    rbWin->setText(Tr("Local or network"));
    rbFtp->setText(Tr("FTP server"));
    BuZiel->setToolTip(Tr("Backup destination"));
    edtFtp->setToolTip(Tr("FTP server destination"));
    btnDestDir->setText(Tr("Select"));
    // Depends on the kind, as in ShowKind, so the right hint is kept when the language changes.
    btnDestDir->setToolTip(Task.BuFtp ? Tr("Backup destination on FTP server")
                                      : Tr("Select backup destination directory"));
    btnDestTools->setText(Tr("Options"));
    btnDestTools->setToolTip(Tr("Options"));
    pmiAccount->setText(Tr("Connect to network resource using different credentials"));
    pmiVolName->setText(Tr("Use volume name instead of drive letter"));
    pmiPlaceholder->setText(Tr("Insert placeholder"));
    pmiCancel->setText(Tr("Cancel"));
    pmComboBox->retranslate();
    pmComboBox->Desc = Tr("Recent used directories");
    lbZipName->setText(Tr("Name of zip archive:"));
    PhZipBtn->setToolTip(Tr("Insert placeholder"));
    UpdateDriveIdHints();
}
