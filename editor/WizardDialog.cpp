/*
 * Leads the user through five steps, from the start page over destination, directories and method
 * to the schedule, and turns the answers into the settings of a TBackupTask. ExecuteWizard builds
 * the dialog, lays the caller's hooks over the defaults and runs Execute, which presets the
 * controls, waits for the dialog to close and copies the answers to the task on mrYes. The Next
 * buttons run the checks of their step before ShowStep turns the page; the free functions at the
 * top decide from plain values without touching a widget. The task file name is asked for in
 * done(), which keeps the dialog open when there is none.
 */
#include "editor/WizardDialog.h"

#include "controls/ScreenFit.h"

#include "controls/BuFtpDlg.h"
#include "controls/CheckBoxes.h"
#include "controls/ImageLoader.h"
#include "controls/KqButtons.h"
#include "controls/ShellDirDialog.h"
#include "controls/SvgIcons.h"
#include "controls/VxFormUtils.h"
#include "controls/WinUtils.h"
#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/fs/WinDevUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/Placeholders.h"
#include "core/settings/VxUtils.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"
#include "editor/DestinationPage.h"
#include "editor/NewPwdDlg.h"
#include "platform/SessionEnd.h"
#include "schedule/AutoTask.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTime>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// Positions in the icon list that the constructor gives to imlGlyphs: glBack is third like
// "goto-prev-error", glEdit last like "edit". A new or moved entry has to be changed in both
// places alike, or buttons show the wrong picture.
enum { glOk, glCancel, glBack, glNext, glFolder, glPlaceholder, glAdd, glRemove, glPrefs, glEdit };

// The values are the page indexes of pcSteps and also index StepCaptions, laCaption, btnCancel and
// the forward buttons in ShowStep. The order of the addWidget calls in the constructor has to
// match them.
enum TStep { stStart, stTarget, stDirs, stMethod, stSchedule };

// One bit for each entry of ccWeekdays: 1 + 2 + 4 + 8 + 16 + 32 + 64 = 127. MondayOnly is bit 0,
// the first entry.
constexpr unsigned AllWeekdays = 127;
constexpr unsigned MondayOnly = 1;
// Bits 0 to 4 in the order of FolderCaptions, 1 + 2 + 4 + 8 + 16 = 31. Desktop (bit 5, 32) and
// Downloads (bit 6, 64) therefore start unticked.
constexpr unsigned DefaultFolderMask = 31; // Documents to Videos
// Proposed for asLogoff, where the time is the earliest start and not an appointment.
const QTime NotBeforeTime(8, 0);
constexpr double SecondsPerDay = 86400.0;

// N_ marks these texts for translation but leaves them as they are; retranslate() passes them
// through Tr at the time they are shown.
const char *const StepCaptions[] = {N_("Start"), N_("Backup destination"), N_("Directories to be backed up"),
                                    N_("Backup method"), N_("Schedule")};
// The index is shared with cbFolders, the folder bit masks and the switch in UserFolderPath.
// Reordering one of them alone would make a box add a different folder than its caption says.
const char *const FolderCaptions[UserFolderCount] = {N_("Documents"), N_("Application Data"), N_("Music"),
                                                     N_("Pictures"),  N_("Videos"),           N_("Desktop"),
                                                     N_("Downloads")};

// Dest with its volume label resolved; "" when the medium is not mounted.
QString ResolvedDest(const QString &Dest)
{
    QString path = Dest;
    QString volume;
    // The path is rewritten in place and the return code tells how that went. Code 2 leaves no
    // usable path, so the callers get "" and answer false instead of judging a folder they can't
    // see.
    return ResolveVolumePath(path, volume, false) == 2 ? QString() : path;
}

// Works on the text alone, without looking at the disk: "/data//docs/../mail/" becomes
// "/data/mail". The folder comparisons below rely on both sides having gone through it.
QString CleanDir(const QString &Path)
{
    return QDir::cleanPath(Path);
}

// Brings the directory list into the form that CheckSourceForMethod and IsDestOnSourceRoot take,
// in the order of the list.
TMethodSources SourcesOf(const QStringList &Dirs)
{
    TMethodSources sources;
    for (const QString &dir : Dirs)
        sources.append(MethodSourceOf(CleanDir(dir), QString()));
    return sources;
}

// Drops seconds and milliseconds: 14:37:52 becomes 14:37. Without this a time the user leaves
// unchanged would be stored in AutoTime with stray seconds.
QTime CurrentMinute()
{
    const QTime now = QTime::currentTime();
    return QTime(now.hour(), now.minute());
}

} // namespace

// ---- Decisions ------------------------------------------------------------------------------

QString SuggestTargetDir(const QString &Chosen)
{
    // Proposes a folder of its own instead of the root of a drive. With a volume mounted at
    // "/mnt/usb", the choice "/mnt/usb" becomes "/mnt/usb/Backup", while "/mnt/usb/daily" is
    // returned as it is. Just the name is made here, no folder is created.
    const QString dir = ExcludeTrailingDelimiter(CleanDir(Chosen));
    if (dir.isEmpty())
        return dir;
    const QString root = GetVolumeMountPoint(dir);
    // The mount point is expected with its closing delimiter, which dir lost above, so dir gets it
    // back for the comparison.
    if (root.isEmpty() || IncludeTrailingDelimiter(dir) != root)
        return dir;
    return IncludeTrailingDelimiter(dir) + QStringLiteral("Backup");
}

bool IsDestVolumeRoot(const QString &Dest)
{
    // The text is not cut at a placeholder here, unlike in the two checks further down: a folder
    // named by a placeholder below a mount point is still a folder of its own and no root. An
    // empty or unmounted destination counts as no root.
    const QString dest = ResolvedDest(Dest.trimmed());
    if (dest.isEmpty())
        return false;
    const QString dir = IncludeTrailingDelimiter(CleanDir(dest));
    // "/" is tested by itself, so the answer for it doesn't depend on the lookup of the mount
    // point.
    return dir == QStringLiteral("/") || dir == GetVolumeMountPoint(dir);
}

bool DestInsideSource(const QString &Dest, const QStringList &Dirs)
{
    // A placeholder stands for text that changes from run to run, so the path is cut there and its
    // fixed front part is what gets compared.
    const QString dest = ResolvedDest(CutPathAtPlaceholder(Dest.trimmed()));
    if (dest.isEmpty())
        return false;
    // A typed destination may carry doubled slashes or a trailing one; cleaning both sides keeps
    // such spelling from hiding an overlap. With the source "/data", the destination
    // "/data//backup/" is compared as "/data/backup".
    const QString clean = CleanDir(dest);
    return std::any_of(Dirs.begin(), Dirs.end(),
                       [&](const QString &dir) { return IsParentPath(CleanDir(dir), clean); });
}

TMethodCheck CheckSourceDrives(int Method, const QStringList &Dirs)
{
    // A single directory can clash with no other one, neither by its last name nor by its drive,
    // so the method is checked from two directories on. btnNext4Click turns the result into a
    // message.
    if (Dirs.size() < 2)
        return TMethodCheck::Passed;
    return CheckSourceForMethod(Method, SourcesOf(Dirs), nullptr, -1);
}

bool DestInSourceDriveRoot(int Method, const QString &Dest, const QStringList &Dirs)
{
    // Works in two stages: first the rule of the method itself, asked through IsDestOnSourceRoot,
    // then for some methods the wider test whether the destination lies directly below the root of
    // a drive that also holds a source.
    const QString dest = ResolvedDest(CutPathAtPlaceholder(Dest.trimmed()));
    if (dest.isEmpty() || Dirs.isEmpty())
        return false;
    const QString clean = CleanDir(dest);
    const QString drive = DriveOf(clean);
    const TMethodSources sources = SourcesOf(Dirs);
    if (IsDestOnSourceRoot(Method, clean, drive, sources))
        return true;
    // For these three methods the answer of IsDestOnSourceRoot is final; the wider test below is
    // for the remaining ones.
    if (Method == DestModeByDrive || Method == DestModeZipByDriveAndSubdir || Method == DestModeZipBySubdir)
        return false;
    // Directly in the root: the folder above the destination is the mount point.
    if (drive.isEmpty() || IncludeTrailingDelimiter(GetParentDir(clean)) != drive)
        return false;
    // For "/mnt/data/Backup" on the drive "/mnt/data/" the parent folder equals the drive, so a
    // source "/mnt/data/docs" on that drive gives true. With sources on other drives alone the
    // result is false.
    return std::any_of(sources.begin(), sources.end(), [&](const TMethodSource &s) { return s.Drive == drive; });
}

TWizardAutoView WizardAutoView(TAutoStart Mode)
{
    // The one place that decides which schedule controls a mode needs. SetAutoMode shows and
    // presets the controls by it, and Execute asks it again for Resume, so a new mode has to be
    // entered here first.
    TWizardAutoView view;
    view.Time = Mode == asDailyAt || Mode == asLogoff;
    view.NotBefore = Mode == asLogoff;
    view.Weekdays = Mode == asDailyAt || Mode == asWeekly || Mode == asWeekDay || Mode == asByRequest;
    // Concerns the ticks and not the visibility: asDailyAt and asByRequest start with seven days,
    // asWeekly and asWeekDay with Monday alone.
    view.AllDays = Mode == asDailyAt || Mode == asByRequest;
    // Leaves asDailyAt, asWeekly and asWeekDay. A start by request has no fixed moment that could
    // be missed, although its weekdays can be chosen.
    view.RunIfMissed = view.Weekdays && Mode != asByRequest;
    return view;
}

QString UserFolderPath(int Index)
{
    // An empty result means that there is no such folder: the index is outside 0 to 6, the folder
    // doesn't exist, or it is the home folder itself. ExistingUserFolders then leaves the bit
    // clear and btMyFilesClick reports it.
    QString path;
    switch (Index) {
    case 0: path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); break;
    // The application data is the configuration folder, taken from XDG_CONFIG_HOME with ".config"
    // as the default name, and not from QStandardPaths like the others.
    case 1: path = GetXdgDir("XDG_CONFIG_HOME", ".config"); break;
    case 2: path = QStandardPaths::writableLocation(QStandardPaths::MusicLocation); break;
    case 3: path = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation); break;
    case 4: path = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation); break;
    case 5: path = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); break;
    case 6: path = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation); break;
    default: return QString();
    }
    // Qt names a home whose name is no UTF-8 by U+FFFD: the folder by its
    // bytes is the one that exists.
    path = ByteTrueHomePath(path);
    // Without a folder of its own Qt names the home folder: that is no user folder.
    if (path.isEmpty() || !DirectoryExists(path) || CleanDir(path) == CleanDir(GetHomeDir()))
        return QString();
    return CleanDir(path);
}

unsigned ExistingUserFolders()
{
    // Bit i stands for folder i. If just Documents (0) and Pictures (3) exist, the mask is 1 | 8 =
    // 9.
    unsigned mask = 0;
    for (int i = 0; i < UserFolderCount; ++i)
        if (!UserFolderPath(i).isEmpty())
            mask |= 1u << i;
    return mask;
}

QString ProposedTaskName(const QStringList &Dirs)
{
    // The first directory gives the name: "/srv/mail" leads to "mail.buj" and "/srv/.config" to
    // "config.buj". The root "/" has no last name and an empty list no directory, so both end as
    // "Backup.buj". It is a proposal; the hook SaveName may return another name.
    QString name = Dirs.isEmpty() ? QString() : QFileInfo(CleanDir(Dirs.first())).fileName();
    // A folder name may not do as a file name: the root, or a leading dot
    // (a hidden file).
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    if (name.isEmpty())
        name = QStringLiteral("Backup");
    return name + QStringLiteral(".buj");
}

// ---- The dialog -----------------------------------------------------------------------------

TWizardDialog::TWizardDialog(QWidget *Parent) : TVxForm(Parent)
{
    InitDialog("WizardDialog", QStringLiteral("vx-intro.html"));
    imlGlyphs = new TSVGIconImageList({QStringLiteral("ok"), QStringLiteral("cancel"),
                                       QStringLiteral("goto-prev-error"), QStringLiteral("goto-next-error"),
                                       QStringLiteral("folder"), QStringLiteral("placeholder"),
                                       QStringLiteral("add"), QStringLiteral("remove"), QStringLiteral("prefs"),
                                       QStringLiteral("edit")},
                                      24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});
    // The defaults go in during construction, so ExecuteWizard can replace single hooks afterwards
    // without having to know the rest.
    InstallDefaultSeams();

    // On a small screen the steps scroll: their buttons stay reachable.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *body = new QWidget(this);
    auto *layout = new QVBoxLayout(body);
    pcSteps = new QStackedWidget(body);
    pcSteps->setObjectName(QStringLiteral("pcSteps"));
    // The Cancel buttons have to exist before the Build methods run, because NewStep appends
    // btnCancel[Index] to the button row of its step.
    for (int i = 0; i < 5; ++i) {
        btnCancel[i] = NewDialogButton(this, "btnCancel", imlGlyphs, glCancel, mrCancel);
        btnCancel[i]->setObjectName(QStringLiteral("btnCancel%1").arg(i + 1));
        btnCancel[i]->SetCancel(true);
    }
    // The order of these calls gives the pages their indexes and has to follow TStep.
    pcSteps->addWidget(BuildStart());
    pcSteps->addWidget(BuildTarget());
    pcSteps->addWidget(BuildDirs());
    pcSteps->addWidget(BuildMethod());
    pcSteps->addWidget(BuildSchedule());
    layout->addWidget(pcSteps, 1);
    // Lies outside pcSteps, so it stays in place while the steps change. Disabling it makes the
    // version text appear greyed.
    laProg = new QLabel(this);
    laProg->setObjectName(QStringLiteral("laProg"));
    laProg->setEnabled(false);
    layout->addWidget(laProg);
    outer->addWidget(new TFitScrollArea(body, this));
    SetHintKey(true);
    // The controls were made without texts. This call fills them and uses the pointers that the
    // five Build methods set, so it has to come after them.
    retranslate();
    resize(ScalePoint(620, 480, this).x(), ScalePoint(620, 480, this).y());
}

QWidget *TWizardDialog::NewStep(int Index, QWidget *Content, std::initializer_list<TKqButton *> Buttons)
{
    // The common frame of a step: a bold caption, the content with the spare height, and a
    // right-aligned row of the given buttons with Cancel at its end. The page is returned without
    // an index; it gets one when the constructor adds it to pcSteps.
    auto *page = new QWidget(pcSteps);
    auto *layout = new QVBoxLayout(page);
    laCaption[Index] = new QLabel(page);
    laCaption[Index]->setObjectName(QStringLiteral("laCaption%1").arg(Index + 1));
    QFont bold = laCaption[Index]->font();
    bold.setBold(true);
    // Scales the dialog's own font size, so a 10 point font gives a caption of 13 points and
    // larger system fonts stay in proportion.
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    laCaption[Index]->setFont(bold);
    layout->addWidget(laCaption[Index]);
    layout->addWidget(Content, 1);
    QList<TKqButton *> buttons(Buttons);
    buttons.append(btnCancel[Index]);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    for (TKqButton *b : buttons) {
        // The Build methods create the buttons as children of the content widget. The row lies
        // below that widget, so they move to the page here.
        b->setParent(page);
        b->setMinimumSize(100, 32);
        row->addWidget(b);
    }
    layout->addLayout(row);
    return page;
}

QWidget *TWizardDialog::BuildStart()
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    laStart = new QLabel(content);
    laStart->setObjectName(QStringLiteral("laStart"));
    laStart->setWordWrap(true);
    layout->addWidget(laStart);
    layout->addStretch(1);
    // This button has no result code and just turns the page. btnNew beside it carries mrNo, which
    // Execute returns without copying any answers to the task.
    btnWizard = NewDialogButton(content, "btnWizard", imlGlyphs, glNext, 0);
    btnNew = NewDialogButton(content, "btnNew", imlGlyphs, glEdit, mrNo);
    connect(btnWizard, &QAbstractButton::clicked, this, [this] { ShowStep(stTarget); });
    return NewStep(stStart, content, {btnWizard, btnNew});
}

QWidget *TWizardDialog::BuildTarget()
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    gbTarget = new QGroupBox(content);
    gbTarget->setObjectName(QStringLiteral("gbTarget"));
    auto *kinds = new QVBoxLayout(gbTarget);
    rbWindows = new QRadioButton(gbTarget);
    rbWindows->setObjectName(QStringLiteral("rbWindows"));
    rbFtp = new QRadioButton(gbTarget);
    rbFtp->setObjectName(QStringLiteral("rbFtp"));
    kinds->addWidget(rbWindows);
    kinds->addWidget(rbFtp);
    layout->addWidget(gbTarget);

    // Page 0 is the local folder and page 1 the FTP server; SelectTargetKind and Execute switch by
    // these numbers. The hints laDir and laFtp lie outside the stack and are shown and hidden
    // along with it.
    pcTarget = new QStackedWidget(content);
    auto *tsDir = new QWidget(pcTarget);
    auto *dir = new QGridLayout(tsDir);
    lbTargetDir = new QLabel(tsDir);
    edTargetDir = new QLineEdit(tsDir);
    edTargetDir->setObjectName(QStringLiteral("edTargetDir"));
    lbTargetDir->setBuddy(edTargetDir);
    btnTargetDir = NewDialogButton(tsDir, "btnTargetDir", imlGlyphs, glFolder, 0);
    btnVolume = NewDialogButton(tsDir, "btnVolume", imlGlyphs, glEdit, 0);
    btnTargetPh = NewDialogButton(tsDir, "btnTargetPh", imlGlyphs, glPlaceholder, 0);
    dir->addWidget(lbTargetDir, 0, 0, 1, 4);
    dir->addWidget(edTargetDir, 1, 0);
    dir->addWidget(btnTargetDir, 1, 1);
    dir->addWidget(btnVolume, 1, 2);
    dir->addWidget(btnTargetPh, 1, 3);
    dir->setColumnStretch(0, 1);
    dir->setRowStretch(2, 1);
    pcTarget->addWidget(tsDir);
    auto *tsFtp = new QWidget(pcTarget);
    auto *ftp = new QGridLayout(tsFtp);
    lbFtp = new QLabel(tsFtp);
    edFtp = new QLineEdit(tsFtp);
    edFtp->setObjectName(QStringLiteral("edFtp"));
    // The field shows the address made from FtpPar. Typing into it would change the text but not
    // FtpPar, which is what the task receives.
    edFtp->setReadOnly(true);
    lbFtp->setBuddy(edFtp);
    btnFtpSettings = NewDialogButton(tsFtp, "btnFtpSettings", imlGlyphs, glPrefs, 0);
    ftp->addWidget(lbFtp, 0, 0, 1, 2);
    ftp->addWidget(edFtp, 1, 0);
    ftp->addWidget(btnFtpSettings, 1, 1);
    ftp->setColumnStretch(0, 1);
    ftp->setRowStretch(2, 1);
    pcTarget->addWidget(tsFtp);
    layout->addWidget(pcTarget);
    laDir = new QLabel(content);
    laDir->setObjectName(QStringLiteral("laDir"));
    laDir->setWordWrap(true);
    laFtp = new QLabel(content);
    laFtp->setObjectName(QStringLiteral("laFtp"));
    laFtp->setWordWrap(true);
    layout->addWidget(laDir);
    layout->addWidget(laFtp);
    layout->addStretch(1);

    // Connected to clicked and not to toggled: setChecked() in code sends no clicked, so Execute
    // can preset the kind without SelectTargetKind running a second time.
    connect(rbWindows, &QRadioButton::clicked, this, [this] { SelectTargetKind(false); });
    connect(rbFtp, &QRadioButton::clicked, this, [this] { SelectTargetKind(true); });
    connect(btnTargetDir, &QAbstractButton::clicked, this, [this] { SelectTargetDir(); });
    connect(btnVolume, &QAbstractButton::clicked, this, [this] { btnVolumeClick(); });
    connect(btnTargetPh, &QAbstractButton::clicked, this, [this] { btnTargetPhClick(); });
    connect(btnFtpSettings, &QAbstractButton::clicked, this, [this] { btnFtpSettingsClick(); });
    btnBack2 = NewDialogButton(content, "btnBack2", imlGlyphs, glBack, 0);
    btnNext2 = NewDialogButton(content, "btnNext2", imlGlyphs, glNext, 0);
    connect(btnBack2, &QAbstractButton::clicked, this, [this] { ShowStep(stStart); });
    connect(btnNext2, &QAbstractButton::clicked, this, [this] { btnNext2Click(); });
    return NewStep(stTarget, content, {btnBack2, btnNext2});
}

QWidget *TWizardDialog::BuildDirs()
{
    auto *content = new QWidget;
    auto *layout = new QGridLayout(content);
    lbDirs = new QLabel(content);
    lbDirectories = new QListWidget(content);
    lbDirectories->setObjectName(QStringLiteral("lbDirectories"));
    // Several directories can be marked at once; btRemoveClick deletes the whole selection.
    lbDirectories->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lbDirs->setBuddy(lbDirectories);
    layout->addWidget(lbDirs, 0, 0);
    layout->addWidget(lbDirectories, 1, 0, 1, 2);
    auto *buttons = new QVBoxLayout;
    btFolder = NewDialogButton(content, "btFolder", imlGlyphs, glFolder, 0);
    btProgData = NewDialogButton(content, "btProgData", imlGlyphs, glFolder, 0);
    btRemove = NewDialogButton(content, "btRemove", imlGlyphs, glRemove, 0);
    for (TKqButton *b : {btFolder, btProgData, btRemove})
        buttons->addWidget(b);
    buttons->addStretch(1);
    layout->addLayout(buttons, 1, 2);
    auto *folders = new QGridLayout;
    btMyFiles = NewDialogButton(content, "btMyFiles", imlGlyphs, glAdd, 0);
    folders->addWidget(btMyFiles, 0, 0, 4, 1, Qt::AlignTop);
    for (int i = 0; i < UserFolderCount; ++i) {
        cbFolders[i] = new QCheckBox(content);
        cbFolders[i]->setObjectName(QStringLiteral("cbFolder%1").arg(i));
        // Four boxes fill a column, beside btMyFiles in column 0: index 3 goes to row 3, column 1,
        // and index 5 to row 1, column 2. Column 3 stays empty and takes up the spare width.
        folders->addWidget(cbFolders[i], i % 4, 1 + i / 4);
    }
    folders->setColumnStretch(3, 1);
    layout->addLayout(folders, 2, 0, 1, 3);
    layout->setColumnStretch(0, 1);
    layout->setRowStretch(1, 1);

    connect(btFolder, &QAbstractButton::clicked, this, [this] { btFolderClick(); });
    connect(btMyFiles, &QAbstractButton::clicked, this, [this] { btMyFilesClick(); });
    connect(btProgData, &QAbstractButton::clicked, this, [this] { btProgDataClick(); });
    connect(btRemove, &QAbstractButton::clicked, this, [this] { btRemoveClick(); });
    btnBack3 = NewDialogButton(content, "btnBack3", imlGlyphs, glBack, 0);
    btnNext3 = NewDialogButton(content, "btnNext3", imlGlyphs, glNext, 0);
    connect(btnBack3, &QAbstractButton::clicked, this, [this] { ShowStep(stTarget); });
    connect(btnNext3, &QAbstractButton::clicked, this, [this] { btnNext3Click(); });
    return NewStep(stDirs, content, {btnBack3, btnNext3});
}

QWidget *TWizardDialog::BuildMethod()
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    gbMethod = new QGroupBox(content);
    gbMethod->setObjectName(QStringLiteral("gbMethod"));
    // Qt makes radio buttons with the same parent exclude each other. The parents chosen in this
    // method thus form four independent groups: files or archives, folder layout, compression, and
    // archive layout. Moving a button to another parent would change its group.
    auto *kinds = new QHBoxLayout(gbMethod);
    rbSingleFiles = new QRadioButton(gbMethod);
    rbSingleFiles->setObjectName(QStringLiteral("rbSingleFiles"));
    rbZipFiles = new QRadioButton(gbMethod);
    rbZipFiles->setObjectName(QStringLiteral("rbZipFiles"));
    kinds->addWidget(rbSingleFiles);
    kinds->addWidget(rbZipFiles);
    kinds->addStretch(1);
    layout->addWidget(gbMethod);

    pcMethod = new QStackedWidget(content);
    auto *tsSingle = new QWidget(pcMethod);
    auto *single = new QHBoxLayout(tsSingle);
    single->setContentsMargins(0, 0, 0, 0);
    auto *modes = new QVBoxLayout;
    // Rb is a reference to the member pointer, so one call creates the button, stores it in the
    // member and returns it for addWidget.
    const auto Radio = [](QWidget *Parent, QRadioButton *&Rb, const char *Name) {
        Rb = new QRadioButton(Parent);
        Rb->setObjectName(QString::fromLatin1(Name));
        return Rb;
    };
    modes->addWidget(Radio(tsSingle, rbDrives, "rbDrives"));
    modes->addWidget(Radio(tsSingle, rbOrigin, "rbOrigin"));
    modes->addWidget(Radio(tsSingle, rbOneDir, "rbOneDir"));
    modes->addWidget(Radio(tsSingle, rbRoot, "rbRoot"));
    modes->addStretch(1);
    single->addLayout(modes, 1);
    gbProcess = new QGroupBox(tsSingle);
    gbProcess->setObjectName(QStringLiteral("gbProcess"));
    auto *process = new QVBoxLayout(gbProcess);
    process->addWidget(Radio(gbProcess, rbNoCompress, "rbNoCompress"));
    process->addWidget(Radio(gbProcess, rbGzCompress, "rbGzCompress"));
    process->addWidget(Radio(gbProcess, rbZipCompress, "rbZipCompress"));
    single->addWidget(gbProcess, 0, Qt::AlignTop);
    pcMethod->addWidget(tsSingle);

    auto *tsZip = new QWidget(pcMethod);
    auto *zip = new QGridLayout(tsZip);
    zip->setContentsMargins(0, 0, 0, 0);
    zip->addWidget(Radio(tsZip, rbZip, "rbZip"), 0, 0, 1, 2);
    zip->addWidget(Radio(tsZip, rbZipDir, "rbZipDir"), 1, 0, 1, 2);
    zip->addWidget(Radio(tsZip, rbZipRoot, "rbZipRoot"), 2, 0, 1, 2);
    zip->addWidget(Radio(tsZip, rbZipOrg, "rbZipOrg"), 3, 0, 1, 2);
    lbZipName = new QLabel(tsZip);
    edZipName = new QLineEdit(tsZip);
    edZipName->setObjectName(QStringLiteral("edZipName"));
    lbZipName->setBuddy(edZipName);
    btnPhZip = NewDialogButton(tsZip, "btnPhZip", imlGlyphs, glPlaceholder, 0);
    zip->addWidget(lbZipName, 4, 0, 1, 2);
    zip->addWidget(edZipName, 5, 0);
    zip->addWidget(btnPhZip, 5, 1);
    zip->setColumnStretch(0, 1);
    zip->setRowStretch(6, 1);
    pcMethod->addWidget(tsZip);
    layout->addWidget(pcMethod, 1);
    cbVerify = new QCheckBox(content);
    cbVerify->setObjectName(QStringLiteral("cbVerify"));
    cbEncrypt = new QCheckBox(content);
    cbEncrypt->setObjectName(QStringLiteral("cbEncrypt"));
    layout->addWidget(cbVerify);
    layout->addWidget(cbEncrypt);

    // Here toggled is right, since it is also sent for setChecked() and the page has to follow
    // SetTargetMode and Execute as well. On is false when rbZipFiles takes over, which selects
    // page 1.
    connect(rbSingleFiles, &QRadioButton::toggled, this, [this](bool On) { pcMethod->setCurrentIndex(On ? 0 : 1); });
    for (QRadioButton *rb : {rbZip, rbZipDir, rbZipOrg})
        connect(rb, &QRadioButton::clicked, this, [this] { rbZipClick(); });
    // Handled apart from the other three archive layouts, because it locks the name field instead
    // of opening it.
    connect(rbZipRoot, &QRadioButton::clicked, this, [this] { rbZipRootClick(); });
    connect(btnPhZip, &QAbstractButton::clicked, this, [this] { btnPhZipClick(); });
    btnBack4 = NewDialogButton(content, "btnBack4", imlGlyphs, glBack, 0);
    btnNext4 = NewDialogButton(content, "btnNext4", imlGlyphs, glNext, 0);
    connect(btnBack4, &QAbstractButton::clicked, this, [this] { ShowStep(stDirs); });
    connect(btnNext4, &QAbstractButton::clicked, this, [this] { btnNext4Click(); });
    return NewStep(stMethod, content, {btnBack4, btnNext4});
}

QWidget *TWizardDialog::BuildSchedule()
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    gbSchedule = new QGroupBox(content);
    gbSchedule->setObjectName(QStringLiteral("gbSchedule"));
    auto *kinds = new QVBoxLayout(gbSchedule);
    rbNot = new QRadioButton(gbSchedule);
    rbNot->setObjectName(QStringLiteral("rbNot"));
    rbSched = new QRadioButton(gbSchedule);
    rbSched->setObjectName(QStringLiteral("rbSched"));
    kinds->addWidget(rbNot);
    kinds->addWidget(rbSched);
    layout->addWidget(gbSchedule);

    gbAutoStart = new QGroupBox(content);
    gbAutoStart->setObjectName(QStringLiteral("gbAutoStart"));
    auto *grid = new QGridLayout(gbAutoStart);
    cbAutoStart = new QComboBox(gbAutoStart);
    cbAutoStart->setObjectName(QStringLiteral("cbAutoStart"));
    // One entry for each mode from 0 to asByRequest, so the item index and the TAutoStart value
    // are interchangeable. The texts come from AutoStartTexts in retranslate(), which has to
    // return them in the same order.
    for (int i = 0; i <= int(asByRequest); ++i)
        cbAutoStart->addItem(QString());
    laAutoTime = new QLabel(gbAutoStart);
    dtpAutoTime = new QTimeEdit(gbAutoStart);
    dtpAutoTime->setObjectName(QStringLiteral("dtpAutoTime"));
    dtpAutoTime->setDisplayFormat(PickerTimeFormat);
    laAutoTime->setBuddy(dtpAutoTime);
    laWeekdays = new QLabel(gbAutoStart);
    ccWeekdays = new TCheckComboBox(gbAutoStart);
    ccWeekdays->setObjectName(QStringLiteral("ccWeekdays"));
    // Seven entries in the order of the weekday bits; their texts follow in retranslate().
    for (int i = 0; i < 7; ++i)
        ccWeekdays->AddChecked(QString(), true);
    laWeekdays->setBuddy(ccWeekdays);
    cbRunIfMissed = new QCheckBox(gbAutoStart);
    cbRunIfMissed->setObjectName(QStringLiteral("cbRunIfMissed"));
    laSessionHint = new QLabel(gbAutoStart);
    laSessionHint->setObjectName(QStringLiteral("laSessionHint"));
    laSessionHint->setWordWrap(true);
    grid->addWidget(cbAutoStart, 0, 0, 1, 2);
    grid->addWidget(laAutoTime, 1, 0);
    grid->addWidget(dtpAutoTime, 1, 1, Qt::AlignLeft);
    grid->addWidget(laWeekdays, 2, 0);
    grid->addWidget(ccWeekdays, 2, 1, Qt::AlignLeft);
    grid->addWidget(cbRunIfMissed, 3, 0, 1, 2);
    grid->addWidget(laSessionHint, 4, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(5, 1);
    layout->addWidget(gbAutoStart, 1);

    connect(rbNot, &QRadioButton::clicked, this, [this] { rbAutoStartClick(); });
    connect(rbSched, &QRadioButton::clicked, this, [this] { rbAutoStartClick(); });
    // Qt sends activated for a choice by the user but not for setCurrentIndex(). Code that sets
    // the box itself therefore has to call SetAutoMode as well, as Execute and rbAutoStartClick
    // do.
    connect(cbAutoStart, &QComboBox::activated, this, [this](int Index) { SetAutoMode(TAutoStart(Index)); });
    btnBack5 = NewDialogButton(content, "btnBack5", imlGlyphs, glBack, 0);
    // The result mrYes is the one that done() holds back until there is a task file name.
    btnFinish = NewDialogButton(content, "btnFinish", imlGlyphs, glOk, mrYes);
    connect(btnBack5, &QAbstractButton::clicked, this, [this] { ShowStep(stMethod); });
    return NewStep(stSchedule, content, {btnBack5, btnFinish});
}

void TWizardDialog::InstallDefaultSeams()
{
    // These hooks are the dialog's way to other windows and to the system, so a caller can put its
    // own in their place. SaveName and FreeAutoTask have no default here: without the first the
    // wizard can't be finished with "Done", without the second no schedule can be chosen.
    Seams.ChooseFolder = [](const QString &Title, const QString &Start) {
        // The variable goes in as the start folder and comes back as the choice. A cancelled
        // selection is turned into "", which SelectTargetDir takes as no choice.
        QString dir = Start;
        return SelectShellDirectory(Title, true, true, DocumentsDir, dir) ? dir : QString();
    };
    // The program's own picker: it lists and gives back folders whose
    // names are no UTF-8, which the toolkit's file dialog leaves out.
    Seams.ChooseFolders = [](const QString &Title, const QString &Start) {
        QStringList dirs;
        return SelectShellDirectories(Title, true, DocumentsDir, Start, dirs) ? dirs : QStringList();
    };
    Seams.EditFtp = [](TFtpParams &FtpPar) { return EditFtpSettings(FtpPar, true, FtpPageGeneral); };
    Seams.SelectPlaceholder = [](QPoint Pos, TPhType Type) { return ::SelectPlaceholder(Pos, Type, QString()); };
    Seams.NewPassword = [](QPoint Pos, QByteArray &Password) {
        return EnterNewPasswordAnsiAt(Pos, Tr("File encryption"), Password, true, false,
                                      ProgSettings.OtherSettings.MinPwdLength);
    };
    Seams.CanQuerySessionEnd = [] { return GetSessionEnd()->CanQuery(); };
}

void TWizardDialog::retranslate()
{
    setWindowTitle(Tr("Backup wizard"));
    for (int i = 0; i < 5; ++i) {
        laCaption[i]->setText(Tr(StepCaptions[i]));
        btnCancel[i]->setText(Tr("Cancel"));
    }
    laProg->setText(GetProgVersionText(3));
    laStart->setText(Tr("This wizard helps you to create a new backup task in a few steps: where the backup goes, "
                        "which directories are backed up, how they are backed up and when.\r\n\r\nAll other "
                        "settings can be changed later in the task window."));
    btnWizard->setText(Tr("Start &wizard"));
    btnNew->setText(Tr("&Configure task"));
    btnNew->setToolTip(Tr("Configure the new task without the wizard"));
    gbTarget->setTitle(Tr("Backup destination on"));
    rbWindows->setText(Tr("&Local drive or network"));
    rbFtp->setText(Tr("&FTP server"));
    lbTargetDir->setText(Tr("&Destination directory:"));
    btnTargetDir->setText(Tr("&Select destination directory"));
    btnVolume->setToolTip(Tr("Use volume name instead of drive letter"));
    btnTargetPh->setToolTip(Tr("Insert placeholder for date and/or time into name of the destination directory"));
    lbFtp->setText(Tr("Destination on FTP server:"));
    btnFtpSettings->setText(Tr("FTP se&ttings"));
    laDir->setText(Tr("The destination directory should not be located on the system drive. An external drive "
                      "(for example a USB stick or disk) or a network folder is recommended."));
    laFtp->setText(Tr("To use such a backup destination, an account on an FTP server is required. Enter the "
                      "address, the user name and the password in the FTP settings."));
    for (TKqButton *b : {btnNext2, btnNext3, btnNext4})
        b->setText(Tr("&Next"));
    for (TKqButton *b : {btnBack2, btnBack3, btnBack4, btnBack5})
        b->setText(Tr("&Back"));
    lbDirs->setText(Tr("D&irectories:"));
    btFolder->setToolTip(Tr("Select and add another directory"));
    btFolder->setText(Tr("&Add directory"));
    btMyFiles->setToolTip(Tr("Add selected user directories"));
    btMyFiles->setText(Tr("A&dd"));
    for (int i = 0; i < UserFolderCount; ++i)
        cbFolders[i]->setText(Tr(FolderCaptions[i]));
    btProgData->setToolTip(Tr("Select and add \"Program Data\" subdirectory"));
    btProgData->setText(Tr("&Program data"));
    btRemove->setText(Tr("&Remove"));
    btRemove->setToolTip(Tr("Remove selected directories from list"));
    gbMethod->setTitle(Tr("Back up data"));
    rbSingleFiles->setText(Tr("As &separate files"));
    rbZipFiles->setText(Tr("Into &zip archive(s)"));
    rbDrives->setText(Tr("Separate directories for drives") + QLatin1Char(' ') + Tr("(recommended)"));
    rbOrigin->setText(Tr("Full original directory structure"));
    rbOneDir->setText(Tr("One directory without full path"));
    rbRoot->setText(Tr("Separated by root directory"));
    gbProcess->setTitle(Tr("File processing"));
    rbNoCompress->setText(Tr("Copy without compression"));
    rbGzCompress->setText(Tr("Compress as gz"));
    rbZipCompress->setText(Tr("Compress as zip"));
    rbZip->setText(Tr("All files into one zip archive"));
    rbZipDir->setText(Tr("Separated by drive and subdirectory"));
    rbZipRoot->setText(Tr("Separated by root directory"));
    rbZipOrg->setText(Tr("Separated by subdirectory"));
    lbZipName->setText(Tr("Na&me of zip archive:"));
    btnPhZip->setToolTip(Tr("Insert placeholder for date and/or time"));
    cbVerify->setText(Tr("&Verify files after backup"));
    cbEncrypt->setText(Tr("&Encrypt files"));
    gbSchedule->setTitle(Tr("Start this task automatically"));
    rbNot->setText(Tr("N&o"));
    rbSched->setText(Tr("&Using following time schedule"));
    gbAutoStart->setTitle(Tr("Time schedule"));
    cbAutoStart->setToolTip(Tr("Time schedule for backup"));
    const QStringList kinds = AutoStartTexts();
    for (int i = 0; i < cbAutoStart->count(); ++i)
        cbAutoStart->setItemText(i, QLatin1Char(' ') + kinds[i]);
    // The caption depends on the mode, so the decision of SetAutoMode is repeated here. Otherwise
    // a change of language would show the wrong one of the two texts for asLogoff.
    laAutoTime->setText(FAutoMode == asLogoff ? Tr("Start backup not before") : Tr("Start backup at"));
    dtpAutoTime->setToolTip(Tr("Time of day"));
    laWeekdays->setText(Tr("on these days of the week"));
    const QStringList days = WeekdayTexts();
    for (int i = 0; i < 7; ++i)
        ccWeekdays->SetItemTexts(i, days[i]);
    ccWeekdays->SetHintPrefix(Tr("Selected days: "));
    cbRunIfMissed->setText(Tr("Run on next logon if scheduled start was missed"));
    laSessionHint->setText(SessionEndHintText());
    btnFinish->setText(Tr("&Done"));
}

// ---- Run ------------------------------------------------------------------------------------

int TWizardDialog::Execute(TBackupTask &BuTa)
{
    // The controls first get fixed defaults, then the destination is taken from BuTa. The window
    // is not visible yet, and since ShowStep and SelectTargetKind ask isVisible(), neither opens a
    // folder or FTP dialog during this setup.
    ShowStep(stStart);
    SelectTargetKind(false);
    edFtp->clear();
    lbDirectories->clear();
    // Default folders that don't exist start unticked: if the existing ones give the mask 9, then
    // 31 & 9 = 9 ticks Documents and Pictures.
    CheckUserFolders(DefaultFolderMask & ExistingUserFolders());
    rbSingleFiles->setChecked(true);
    rbDrives->setChecked(true);
    // The program's setting decides the preset: 0 copies without compression, 2 uses gz, and other
    // values use zip.
    const int comp = ProgSettings.CopySettings.CompMode;
    (comp == 0 ? rbNoCompress : comp == 2 ? rbGzCompress : rbZipCompress)->setChecked(true);
    rbZip->setChecked(true);
    edZipName->clear();
    rbNot->setChecked(true);
    AtNr = -1;
    SetAutoMode(asNone);
    cbAutoStart->setCurrentIndex(asNone);
    gbAutoStart->setEnabled(false);
    dtpAutoTime->setTime(CurrentMinute());
    ccWeekdays->SetSelected(AllWeekdays);

    edTargetDir->setText(BuTa.TargetDir);
    // A working copy: the settings in BuTa stay as they are until the wizard ends with mrYes.
    FtpPar = BuTa.FtpSettings;
    // Replaces the directory of the task, so that the preset is not the server's root, about which
    // btnNext2Click would ask.
    FtpPar.Directory = QStringLiteral("Backup");
    edFtp->setText(GetFtpUrl(FtpPar));
    (BuTa.FtpTarget ? rbFtp : rbWindows)->setChecked(true);
    // setChecked() above sends no clicked, so the page and the two hints have to be switched here.
    pcTarget->setCurrentIndex(BuTa.FtpTarget ? 1 : 0);
    laDir->setVisible(!BuTa.FtpTarget);
    laFtp->setVisible(BuTa.FtpTarget);
    // Cleared before the dialog runs, so the name is empty after a cancelled wizard too. The other
    // fields of BuTa are written after the check for mrYes.
    BuTa.NewTaskName.clear();
    LastPath.clear();
    Pwd.clear();
    FName.clear();
    SetShowHints(this, ProgSettings.ViewSettings.ShowToolTips);

    const int result = exec();
    if (result != mrYes)
        return result;
    BuTa.NewTaskName = FName;
    BuTa.TargetDir = edTargetDir->text().trimmed();
    BuTa.FtpTarget = rbFtp->isChecked();
    if (BuTa.FtpTarget)
        BuTa.FtpSettings = FtpPar;
    BuTa.DirList = Directories();
    // Starts from zero, so options the task had before are dropped and the flags set below are the
    // complete result.
    BuTa.Options = 0;
    BuTa.TargetMode = TargetMode();
    // The compression buttons keep their state while the archive page is shown. Without this
    // condition they would add their flag to an archive task as well.
    if (rbSingleFiles->isChecked()) {
        if (rbZipCompress->isChecked())
            BuTa.Options |= boZipComp;
        if (rbGzCompress->isChecked())
            BuTa.Options |= boGzComp;
    }
    if (cbVerify->isChecked())
        BuTa.Options |= boVerify;
    if (cbEncrypt->isChecked())
        BuTa.Options |= boEncrypt;
    BuTa.EncPwd = Pwd;
    // With archives by root directory the field holds the display text of rbZipRootClick and no
    // name, so it must not reach the task. Separate files need no archive name either.
    BuTa.ZipName = rbSingleFiles->isChecked() || rbZipRoot->isChecked() ? QString() : edZipName->text().trimmed();
    BuTa.AutoNr = AtNr;
    BuTa.AutoMode = FAutoMode;
    // The time is stored as a fraction of a day: 18:00 is 64,800,000 ms, the integer division
    // gives 64,800 s, and 64,800 / 86,400 = 0.75.
    BuTa.AutoTime = dtpAutoTime->time().msecsSinceStartOfDay() / 1000 / SecondsPerDay;
    BuTa.AutoDays = ccWeekdays->Selected() & AllWeekdays;
    // The view is asked again so that a tick in a box hidden for the current mode can't set
    // Resume.
    BuTa.Resume = WizardAutoView(FAutoMode).RunIfMissed && cbRunIfMissed->isChecked();
    return result;
}

void TWizardDialog::done(int r)
{
    // "Done" needs the task file; without one the wizard stays on its step.
    if (r == mrYes) {
        // An empty answer, or no hook at all, returns before the base class closes the dialog.
        // Results other than mrYes skip this block and close without a question.
        const QString name = Seams.SaveName ? Seams.SaveName(ProposedTaskName(Directories())) : QString();
        if (name.isEmpty())
            return;
        // exec() gives back just a number, so the name waits in this member until Execute copies
        // it to NewTaskName.
        FName = name;
    }
    TVxForm::done(r);
}

void TWizardDialog::ShowStep(int Index)
{
    // Turns the page without checking anything. The Next handlers have to validate their step
    // before calling; the Back buttons call it directly.
    pcSteps->setCurrentIndex(Index);
    // One button for each step in the order of TStep. Making it the default lets the Enter key
    // lead forwards.
    TKqButton *forward[] = {btnWizard, btnNext2, btnNext3, btnNext4, btnFinish};
    forward[Index]->setDefault(true);
    // Arriving at an empty local destination opens the folder selection at once. When it is
    // cancelled, the user stays on the step with the field still empty.
    if (Index == stTarget && rbWindows->isChecked() && edTargetDir->text().trimmed().isEmpty() && isVisible())
        SelectTargetDir();
    FocusStep();
}

int TWizardDialog::Step() const
{
    return pcSteps->currentIndex();
}

void TWizardDialog::FocusStep()
{
    // The focus goes where the input of the step begins. The FTP address is read-only, hence the
    // settings button there, and an empty directory list gives way to the button that fills it.
    QWidget *first = nullptr;
    switch (Step()) {
    case stStart: first = btnWizard; break;
    case stTarget: first = rbWindows->isChecked() ? static_cast<QWidget *>(edTargetDir) : btnFtpSettings; break;
    case stDirs: first = lbDirectories->count() > 0 ? static_cast<QWidget *>(lbDirectories) : btFolder; break;
    case stMethod: first = rbSingleFiles->isChecked() ? rbSingleFiles : rbZipFiles; break;
    case stSchedule: first = rbNot->isChecked() ? rbNot : rbSched; break;
    default: break;
    }
    if (first)
        first->setFocus();
}

// ---- Destination ----------------------------------------------------------------------------

void TWizardDialog::SelectTargetKind(bool Ftp)
{
    pcTarget->setCurrentIndex(Ftp ? 1 : 0);
    laDir->setVisible(!Ftp);
    laFtp->setVisible(Ftp);
    // FTP without a host is of no use, so the settings open by themselves. If they are refused,
    // btnFtpSettingsClick calls this method again with false, which opens nothing and so ends the
    // exchange.
    if (Ftp && isVisible() && FtpPar.Host.isEmpty())
        btnFtpSettingsClick();
}

void TWizardDialog::btnFtpSettingsClick()
{
    // The dialog edits a copy, so a cancelled edit leaves FtpPar unchanged. It also returns the
    // choice to the local destination, even if a server had been set before.
    TFtpParams par = FtpPar;
    if (Seams.EditFtp && Seams.EditFtp(par)) {
        FtpPar = par;
        edFtp->setText(GetFtpUrl(FtpPar));
        return;
    }
    rbWindows->setChecked(true);
    SelectTargetKind(false);
}

bool TWizardDialog::SelectTargetDir()
{
    QString start = DestStartFolder(edTargetDir->text().trimmed());
    QString volume;
    // The code steers the rest of the method: 2 means the volume isn't mounted, so the start
    // folder is dropped, and 1 means the path was written with a label, which volume keeps for the
    // way back.
    const int resolved = ResolveVolumePath(start, volume, true);
    if (resolved == 2)
        start.clear();
    start = GetExistingDir(start, DocumentsDir);
    if (!Seams.ChooseFolder)
        return false;
    QString dir = Seams.ChooseFolder(Tr("Select destination directory"), start);
    if (dir.isEmpty())
        return false;
    // Has to come before the label form is restored, because SuggestTargetDir compares with real
    // mount points.
    dir = SuggestTargetDir(dir);
    // A destination written with its volume's label stays in that form.
    if (resolved == 1 && GetVolumeLabel(GetVolumeMountPoint(dir)) == volume)
        dir = DriveToVolumePath(dir, volume);
    edTargetDir->setText(dir);
    return true;
}

void TWizardDialog::btnTargetPhClick()
{
    // A placeholder extends an existing path, so a destination has to be chosen first. If that is
    // cancelled too, nothing is inserted.
    if (edTargetDir->text().trimmed().isEmpty()) {
        ShowErrorMessage(Tr("Please select a destination directory for your backup!"));
        if (!SelectTargetDir())
            return;
    }
    const QString ph =
        Seams.SelectPlaceholder ? Seams.SelectPlaceholder(GetScreenBottomRight(btnTargetPh), ptTime) : QString();
    if (ph.isEmpty())
        return;
    // A caret at position 0 is passed on as -1, so it doesn't count as a place inside the path.
    // The new position comes back in caret and is set last, because setText() moves the cursor to
    // the end.
    const int at = edTargetDir->cursorPosition();
    int caret = 0;
    edTargetDir->setText(InsertAtCaret(edTargetDir->text(), at > 0 ? at : -1, ph, caret));
    edTargetDir->setFocus();
    edTargetDir->setCursorPosition(caret);
}

void TWizardDialog::btnVolumeClick()
{
    if (edTargetDir->text().trimmed().isEmpty()) {
        ShowErrorMessage(Tr("Please select a destination directory for your backup!"));
        if (!SelectTargetDir())
            return;
    }
    // An empty result leaves the destination in the form it had.
    const QString path = MakeVolumePath(edTargetDir->text().trimmed());
    if (!path.isEmpty())
        edTargetDir->setText(path);
}

void TWizardDialog::btnNext2Click()
{
    const bool ftp = rbFtp->isChecked();
    const QString text = (ftp ? edFtp : edTargetDir)->text().trimmed();
    // The host is tested apart from the text, since the field can show an address made from
    // settings without a host.
    if (text.isEmpty() || (ftp && FtpPar.Host.isEmpty())) {
        ShowErrorMessage(Tr("Please select a destination directory for your backup!"));
        return;
    }
    if (!ftp && !ValidDestPath(text)) {
        ShowErrorMessage(IllegalDestText());
        return;
    }
    // On a server the root is an empty directory or "/"; locally it takes the mount points to
    // tell. A root is asked about and not refused, so the user can go on with it.
    const bool root = ftp ? FtpPar.Directory.trimmed().isEmpty() || FtpPar.Directory.trimmed() == QStringLiteral("/")
                          : IsDestVolumeRoot(text);
    if (root && !AskConfirmation(Tr("Root folder selected as backup destination!\r\nThis can result in loss of data "
                                    "in certain circumstances.\r\nA new, empty folder is recommended for the "
                                    "backup.\r\nContinue anyway?")))
        return;
    ShowStep(stDirs);
}

// ---- Directories ----------------------------------------------------------------------------

QStringList TWizardDialog::Directories() const
{
    // The list widget itself holds the chosen directories. With no second copy there is nothing to
    // keep in step when entries are added or removed.
    QStringList dirs;
    for (int i = 0; i < lbDirectories->count(); ++i)
        dirs.append(lbDirectories->item(i)->text());
    return dirs;
}

void TWizardDialog::AddDirectory(const QString &Dir)
{
    // Cleaned before the comparison, so "/data/docs/" and "/data/docs" count as the same entry and
    // the second one is ignored without a message.
    const QString dir = CleanDir(Dir);
    if (dir.isEmpty() || Directories().contains(dir))
        return;
    // A path wider than the list is read in full from its hint.
    auto *item = new QListWidgetItem(dir, lbDirectories);
    // The constructor call above has already put the item into the list, which owns it from then
    // on.
    item->setToolTip(dir);
}

void TWizardDialog::AddFolders(const QStringList &Dirs)
{
    for (const QString &dir : Dirs)
        AddDirectory(dir);
}

void TWizardDialog::CheckUserFolders(unsigned Mask)
{
    // Sets the whole row: boxes whose bit is missing are unticked, so a mask of 0 clears them.
    for (int i = 0; i < UserFolderCount; ++i)
        cbFolders[i]->setChecked((Mask & (1u << i)) != 0);
}

void TWizardDialog::btFolderClick()
{
    const QString start = GetExistingDir(LastPath, DocumentsDir);
    const QStringList dirs =
        Seams.ChooseFolders ? Seams.ChooseFolders(Tr("Select directory to be backed up"), start) : QStringList();
    if (dirs.isEmpty())
        return;
    // The first directory of this selection is where the next one starts. btProgDataClick has its
    // own fixed start and leaves LastPath alone.
    LastPath = dirs.first();
    AddFolders(dirs);
}

void TWizardDialog::btMyFilesClick()
{
    for (int i = 0; i < UserFolderCount; ++i) {
        if (!cbFolders[i]->isChecked())
            continue;
        // Looked up at the moment of the click, so a folder that has disappeared since the dialog
        // opened is reported, and the remaining ticked ones are still added.
        const QString path = UserFolderPath(i);
        if (path.isEmpty())
            ShowErrorMessage(SafeFormat(Tr("Directory for \"%s\" not found!"), {Tr(FolderCaptions[i])}));
        else
            AddDirectory(path);
    }
}

void TWizardDialog::btProgDataClick()
{
    // The system-wide application data.
    const QStringList dirs = Seams.ChooseFolders
                                 ? Seams.ChooseFolders(Tr("Select directory to be backed up"), QStringLiteral("/var/lib"))
                                 : QStringList();
    AddFolders(dirs);
}

void TWizardDialog::btRemoveClick()
{
    // A separate list of pointers, so it stays intact while the items are deleted below.
    const QList<QListWidgetItem *> selected = lbDirectories->selectedItems();
    if (selected.isEmpty() || !AskConfirmation(Tr("Remove selected directories from list?")))
        return;
    // Deleting a QListWidgetItem also takes it out of its list widget.
    for (QListWidgetItem *item : selected)
        delete item;
}

void TWizardDialog::btnNext3Click()
{
    // A ticked user folder is a chosen one: it joins the list, which alone
    // holds the choice from now on.
    btMyFilesClick();
    // If the ticks stayed, a folder that the user removes after coming back to this step would be
    // added again by the next click on "Next".
    CheckUserFolders(0);
    const QStringList dirs = Directories();
    if (dirs.isEmpty()) {
        ShowErrorMessage(Tr("You must select at least one directory for backup!"));
        return;
    }
    // A destination below a source would make the backup take in its own output. An FTP server has
    // no path among the local directories, so the check is for local destinations.
    if (rbWindows->isChecked() && DestInsideSource(edTargetDir->text(), dirs)) {
        ShowErrorMessage(Tr("Overlapping of source and destination directories is not allowed!"));
        return;
    }
    ShowStep(stMethod);
}

// ---- Method ---------------------------------------------------------------------------------

int TWizardDialog::TargetMode() const
{
    // Just the group of the chosen kind is read, since the hidden page keeps a selection of its
    // own. The last branch of each chain is the preset layout: by drive for separate files, one
    // archive for zip.
    if (rbSingleFiles->isChecked())
        return rbOneDir->isChecked() ? DestModeOneDir
             : rbOrigin->isChecked() ? DestModeFullPath
             : rbRoot->isChecked()   ? DestModeByRootDir
                                     : DestModeByDrive;
    return rbZipDir->isChecked()  ? DestModeZipByDriveAndSubdir
         : rbZipRoot->isChecked() ? DestModeZipByRootDir
         : rbZipOrg->isChecked()  ? DestModeZipBySubdir
                                  : DestModeZipAll;
}

void TWizardDialog::SetTargetMode(int Mode)
{
    // The position in the array is the mode number: the first four are for separate files, those
    // from DestModeZipAll on for archives. It has to stay in line with the DestMode constants; a
    // number outside the array changes nothing.
    QRadioButton *const buttons[] = {rbDrives, rbOrigin, rbOneDir, rbRoot, rbZip, rbZipRoot, rbZipDir, rbZipOrg};
    if (Mode < 0 || Mode >= int(std::size(buttons)))
        return;
    (Mode < DestModeZipAll ? rbSingleFiles : rbZipFiles)->setChecked(true);
    buttons[Mode]->setChecked(true);
    // setChecked() sends no clicked, so the handlers that lock or open the name field are called
    // here directly.
    if (Mode == DestModeZipByRootDir)
        rbZipRootClick();
    else if (Mode >= DestModeZipAll)
        rbZipClick();
}

void TWizardDialog::rbZipClick()
{
    edZipName->setEnabled(true);
    btnPhZip->setEnabled(true);
    // The leading "<" marks the display text put in by rbZipRootClick, which is no usable name. A
    // name the user typed before switching between the other layouts is kept.
    if (edZipName->text().startsWith(QLatin1Char('<')))
        edZipName->clear();
}

void TWizardDialog::rbZipRootClick()
{
    // Translations of this text have to keep the "<" in front, because rbZipClick recognises it by
    // that character.
    edZipName->setText(Tr("<root directory>"));
    edZipName->setEnabled(false);
    btnPhZip->setEnabled(false);
}

void TWizardDialog::btnPhZipClick()
{
    const QString ph =
        Seams.SelectPlaceholder ? Seams.SelectPlaceholder(GetScreenBottomRight(btnPhZip), ptTime) : QString();
    // insert() puts the placeholder at the cursor and replaces selected text; without a choice the
    // name stays as it is.
    if (!ph.isEmpty())
        edZipName->insert(ph);
    edZipName->setFocus();
}

void TWizardDialog::btnNext4Click()
{
    const QStringList dirs = Directories();
    const int mode = TargetMode();
    const QPoint at = GetScreenBottomLeft(btnNext4);
    switch (CheckSourceDrives(mode, dirs)) {
    case TMethodCheck::DuplicateLastNames:
        ShowErrorMessageAt(at, SafeFormat(Tr("The selected method \"%s\" requires\r\nunique names of the last "
                                             "subdirectory of each selected path!"),
                                          {Tr("Separated by root directory")}));
        return;
    case TMethodCheck::SeveralDrives:
        ShowErrorMessageAt(at, SafeFormat(Tr("If a task contains more than one source drive, you must use\r\neither "
                                             "the method \"%s\" and \"%s\"\r\nor \"%s\" and \"%s\"!"),
                                          {Tr("As separate files"), Tr("Separate directories for drives"),
                                           Tr("Into zip archive(s)"), Tr("Separated by drive and subdirectory")}));
        // Besides the message, the method is switched to the one of the same kind that can hold
        // several drives: DestModeOneDir becomes DestModeByDrive, DestModeZipAll becomes
        // DestModeZipByDriveAndSubdir. The wizard stays on the step, so the user sees the change
        // before going on.
        SetTargetMode(mode < DestModeZipAll ? DestModeByDrive : DestModeZipByDriveAndSubdir);
        return;
    case TMethodCheck::Passed: break;
    }
    // Runs after the source check, because the answer depends on the method, which that check may
    // just have changed.
    if (rbWindows->isChecked() && DestInSourceDriveRoot(mode, edTargetDir->text(), dirs)) {
        ShowErrorMessageAt(at, DestOnSourceRootText());
        return;
    }
    // Archives by root directory need no name from the user; the other archive layouts do, and a
    // name of spaces counts as empty.
    if (mode >= DestModeZipAll && mode != DestModeZipByRootDir && edZipName->text().trimmed().isEmpty()) {
        ShowErrorMessageAt(at, Tr("No name specified for zip archive!"));
        edZipName->setFocus();
        return;
    }
    // The page is turned first because the password prompt is placed at btnFinish, which lies on
    // the schedule step.
    ShowStep(stSchedule);
    if (cbEncrypt->isChecked() && Seams.NewPassword) {
        // The prompt works on a copy, so cancelling it keeps the password entered on an earlier
        // pass through this step.
        QByteArray pwd = Pwd;
        if (Seams.NewPassword(GetScreenBottomLeft(btnFinish), pwd))
            Pwd = pwd;
    }
}

// ---- Schedule -------------------------------------------------------------------------------

void TWizardDialog::rbAutoStartClick()
{
    const bool sched = rbSched->isChecked();
    gbAutoStart->setEnabled(sched);
    // Resetting first puts both outcomes below on the same ground: the mode is asNone and the time
    // and weekday controls are hidden, so the branches that end without a schedule needn't undo
    // anything in FAutoMode.
    SetAutoMode(asNone);
    if (!sched) {
        cbAutoStart->setCurrentIndex(asNone);
        AtNr = -1;
        return;
    }
    // The number of a free schedule, which Execute stores as AutoNr; a negative value means that
    // none is left or that no hook was given.
    AtNr = Seams.FreeAutoTask ? Seams.FreeAutoTask() : -1;
    if (AtNr < 0) {
        ShowErrorMessage(Tr("The maximum number of 16 backup schedules is exceeded!"));
        // Sends no clicked, so this handler isn't entered again while it puts the choice back.
        rbNot->setChecked(true);
        gbAutoStart->setEnabled(false);
        cbAutoStart->setCurrentIndex(asNone);
        return;
    }
    // Selects the entry in the box but sends no activated; the call after it brings the mode and
    // the controls in line.
    cbAutoStart->setCurrentIndex(asDailyAt);
    SetAutoMode(asDailyAt);
}

void TWizardDialog::SetAutoMode(TAutoStart Mode)
{
    FAutoMode = Mode;
    const TWizardAutoView view = WizardAutoView(Mode);
    // The time is preset for the two modes that show it, on each change to them, so a time set by
    // hand earlier is replaced. Other modes leave the hidden field alone.
    if (Mode == asDailyAt)
        dtpAutoTime->setTime(CurrentMinute());
    else if (Mode == asLogoff)
        dtpAutoTime->setTime(NotBeforeTime);
    laAutoTime->setText(view.NotBefore ? Tr("Start backup not before") : Tr("Start backup at"));
    laAutoTime->setVisible(view.Time);
    dtpAutoTime->setVisible(view.Time);
    // A change of mode also replaces the ticked days: asWeekly starts with the mask 1, asDailyAt
    // with 127.
    ccWeekdays->SetSelected(view.AllDays ? AllWeekdays : MondayOnly);
    ccWeekdays->setVisible(view.Weekdays);
    laWeekdays->setVisible(view.Weekdays);
    cbRunIfMissed->setVisible(view.RunIfMissed);
    // Ticked by default wherever the box is shown and unticked where it is hidden.
    cbRunIfMissed->setChecked(view.RunIfMissed);
    const bool atLogoff = Mode == asLogoff || Mode == asWeekDay;
    // Both modes get the hint about the end of the session unless the hook confirms that it can be
    // queried. A missing hook counts as no, so the hint appears.
    laSessionHint->setVisible(atLogoff && !(Seams.CanQuerySessionEnd && Seams.CanQuerySessionEnd()));
    // During the setup in Execute the window isn't visible yet and the focus stays with the first
    // step.
    if (view.Time && isVisible())
        dtpAutoTime->setFocus();
}

// ---- Entry ----------------------------------------------------------------------------------

int ExecuteWizard(TBackupTask &BuTa, const TWizardSeams &Seams)
{
    // A new dialog for each call, destroyed on return, so no password or choice carries over from
    // one run to the next.
    TWizardDialog form(GetMainForm());
    // Hooks the caller has set replace the defaults; an empty one must not be copied, as it would
    // switch the default off.
    if (Seams.ChooseFolder)
        form.Seams.ChooseFolder = Seams.ChooseFolder;
    if (Seams.ChooseFolders)
        form.Seams.ChooseFolders = Seams.ChooseFolders;
    if (Seams.EditFtp)
        form.Seams.EditFtp = Seams.EditFtp;
    if (Seams.SelectPlaceholder)
        form.Seams.SelectPlaceholder = Seams.SelectPlaceholder;
    if (Seams.NewPassword)
        form.Seams.NewPassword = Seams.NewPassword;
    if (Seams.CanQuerySessionEnd)
        form.Seams.CanQuerySessionEnd = Seams.CanQuerySessionEnd;
    // These two have no default to preserve and are copied even when empty; done() and
    // rbAutoStartClick test them before use.
    form.Seams.SaveName = Seams.SaveName;
    form.Seams.FreeAutoTask = Seams.FreeAutoTask;
    return form.Execute(BuTa);
}
