/*
 * Builds the window in which a backup task is edited and ties its controls to the Task object. The
 * constructor creates the destination panel, the three main pages and the menus, connects them,
 * and sets the captions last. Showing the window prepares the task, restores the layout and
 * selects the first folder; closing it asks about unsaved changes and then stores the layout in
 * UForm. User edits go through Changed to the task's edit status, which in turn enables or
 * disables the save commands. FFilling is the shared guard: while it is set, programmatic updates
 * neither mark the task as changed nor refresh the folder list. Window properties, histories and
 * type lists travel to and from the settings file through LoadFromIni and SaveToIni.
 */
#include "editor/BackupForm.h"

#include "controls/ButtonRowFit.h"
#include "controls/ScreenFit.h"
#include "controls/ComboBox.h"
#include "controls/FolderModel.h"
#include "controls/HListBox.h"
#include "controls/ImageLoader.h"
#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxFormUtils.h"
#include "controls/WinUtils.h"
#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/ListUtils.h"
#include "core/settings/VxUtils.h"
#include "core/text/DateTime.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "editor/DestinationPage.h"
#include "editor/MethodPage.h"
#include "editor/FilesPage.h"
#include "editor/OptionsPage.h"
#include "editor/QuickNavigation.h"
#include "editor/SubDirsPage.h"
#include "editor/TypeListsPage.h"
#include "editor/TypesPage.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <unistd.h>

namespace {

// Scrolls its page up and down only, and is never narrower than the page
// beside the vertical scroll bar: nothing of the page hides behind it.
class TVerticalScrollArea : public QScrollArea
{
public:
    explicit TVerticalScrollArea(QWidget *Parent) : QScrollArea(Parent)
    {
        // Without a horizontal bar, a part of the page that does not fit in width could not be
        // reached at all, which is why minimumSizeHint has to demand the full width.
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    QSize minimumSizeHint() const override
    {
        // The base class supplies the height, and the width too while no page is set. With a page
        // 300 wide, a scroll bar of 16 and a frame of 1, the minimum width becomes 300 + 16 + 2 =
        // 318.
        QSize size = QScrollArea::minimumSizeHint();
        if (widget())
            size.setWidth(widget()->minimumSizeHint().width() + verticalScrollBar()->sizeHint().width()
                          + 2 * frameWidth());
        return size;
    }
};

// Positions in the icon list that the constructor fills, so both must keep the same order: glNew
// is 0 and takes the first name, glScheduler is 19 and takes the last. A name inserted in one
// place alone shifts the icons of the buttons after it.
enum { glNew, glOpen, glSave, glSaveAs, glStart, glMenu, glClose, glFolder, glAdd, glUp, glDown, glSort, glUnsorted,
       glRefresh, glFile, glPlaceholder, glInfo, glSchedule, glRemove, glScheduler };

// Design client size of the window and the design shares of its panes.
constexpr int DesignWidth = 960;
constexpr int DesignHeight = 640;
// The two shares are starting values for Pcw and Psh, which RestoreLayout turns into pixels. They
// are integers per 1000 so that they stay valid for every window size.
constexpr int DesignRightShare = 380;      // per mille of the client width
constexpr int DesignSelectionsShare = 420; // per mille of the page height

// Section of the settings file that holds the last folder, destination and log; LoadFromIni and
// SaveToIni must use the same name or the values are lost between runs.
const QString Backup = QStringLiteral("Backup");
const QString TaskExt = QStringLiteral("buj");
constexpr int RecentTaskCount = 25;
// Limits the destination history on loading as well as on saving, so the two stay consistent.
constexpr int DestHistoryCount = 50;

// The instance handed out by BackupForm(). The destructor resets it, so it does not dangle after
// the window is gone.
TBackupForm *TheBackupForm = nullptr;

// Returns a bare page owned by Parent; the caller adds the layout and the tab. The object name is
// how the page can be found from outside.
QWidget *EmptyPage(QWidget *Parent, const char *Name)
{
    auto *page = new QWidget(Parent);
    page->setObjectName(QString::fromLatin1(Name));
    return page;
}

} // namespace

TBackupForm *BackupForm()
{
    // Created on first use and shared afterwards. If the main form deletes it as its child, the
    // destructor clears the pointer and the next call builds a new window.
    if (!TheBackupForm)
        TheBackupForm = new TBackupForm(GetMainForm());
    return TheBackupForm;
}

TBackupForm::TBackupForm(QWidget *Parent) : TVxForm(Parent), TaskList(std::make_unique<THistoryList>())
{
    // The build order below matters: each Build method stores its controls in members that the
    // following lines and the later Build methods read.
    InitDialog("BackupForm", QStringLiteral("vx-task.html#window"));
    // A dialog with the frame of a window: opened modal from the control
    // panel, it stays in front of it (see DialogOwner).
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                   | Qt::WindowCloseButtonHint);
    // Needed for dragEnterEvent and dropEvent to be called at all.
    setAcceptDrops(true);
    // The order of these names is the order of the gl constants above. Some icons appear twice,
    // because each constant has its own position even where the picture is the same.
    imlGlyphs = new TSVGIconImageList(
        {QStringLiteral("add"), QStringLiteral("doc-open"), QStringLiteral("doc-save-zip"), QStringLiteral("edit"),
         QStringLiteral("start"), QStringLiteral("select-all"), QStringLiteral("close"), QStringLiteral("folder"),
         QStringLiteral("add"), QStringLiteral("arrow-up"), QStringLiteral("arrow-down"),
         QStringLiteral("select-none"), QStringLiteral("select-all"), QStringLiteral("refresh"),
         QStringLiteral("doc-view"), QStringLiteral("placeholder"), QStringLiteral("info-blue"),
         QStringLiteral("schedule-on"), QStringLiteral("remove"), QStringLiteral("scheduler")},
        24, this);
    LoadGroupSvgIcons(QStringLiteral("default"), {imlGlyphs});

    // On a small screen the window's content scrolls: its buttons stay
    // reachable.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *body = new QWidget(this);
    auto *layout = new QVBoxLayout(body);
    // Creates both paTop and DestPanel, so it has to run before the two are placed in the layout.
    BuildTopPanel();
    layout->addWidget(paTop);
    layout->addWidget(DestPanel);
    // Created before the pages, because BuildDirsPage uses it as the parent of tsDirs.
    pcMain = new QTabWidget(this);
    pcMain->setObjectName(QStringLiteral("pcMain"));
    BuildDirsPage();
    BuildPages();
    // Tabs are addressed by index elsewhere (pgDirs, pgSettings, pgOptions in retranslate), so the
    // order of these three calls must match those constants.
    pcMain->addTab(tsDirs, QString());
    pcMain->addTab(tsSettings, QString());
    pcMain->addTab(tsOptions, QString());
    layout->addWidget(pcMain, 1);
    outer->addWidget(new TFitScrollArea(body, this));
    // Runs after the pages because it connects to pnSelections, pcTools and SelectedDirBox and
    // sets a hook in SubDirsPage.
    BuildMenus();
    QuickNavigation = new TQuickNavigation(*this);

    // Defaults of the window and of a new task.
    const TDateTime today = std::floor(Now());
    Task.NewPeriod.Mode = tmAll;
    Task.NewPeriod.TmRef = trModify;
    Task.NewPeriod.Days = 0;
    Task.NewPeriod.DayTime = 0.25;
    Task.NewPeriod.Dat1 = today - 1461;
    Task.NewPeriod.Dat2 = today;
    TaskList->SetMaxLen(RecentTaskCount);
    // The recent tasks appear in pmFiles, the menu that LoadListBtn opens; BuildMenus must have
    // created it by now. Choosing an entry arrives in the callback below with the task's name.
    TaskList->SetMenu(pmFiles);
    TaskList->SetShowHotKeys(false);
    TaskList->OnAutoItemClick = [this](QMenu *, const QString &Name) { LoadFromListClick(Name); };
    UForm.FormPos.xprim = UForm.FormPos.xmult = UForm.FormPos.yprim = UForm.FormPos.ymult = 50;
    // Makes RestoreLayout use the default size as long as no stored window properties have
    // replaced this flag.
    UForm.UseDefault = true;

    resize(DesignWidth, DesignHeight);
    DefWidth = DesignWidth;
    DefHeight = DesignHeight;
    // Two thirds of the design size in integer arithmetic: 960 * 2 / 3 = 640 wide and 640 * 2 / 3
    // = 426 high.
    MinWidth = DesignWidth * 2 / 3;
    MinHeight = DesignHeight * 2 / 3;
    setMinimumSize(MinWidth, MinHeight);
    Pcw = DesignRightShare;
    Psh = DesignSelectionsShare;
    InstallDefaultSeams();
    ConnectTask();
    WatchMounts();
    // The filter sits on the application object, so the window's eventFilter sees events of all
    // widgets and should pass on quickly what it does not handle. Qt removes the filter when this
    // object is destroyed.
    qApp->installEventFilter(this);
    // Last, because it sets texts on controls and pages from all Build methods and would meet null
    // pointers if one of them had not run yet.
    retranslate();
}

TBackupForm::~TBackupForm()
{
    // A control losing the focus reports to the window: let it while the
    // window is still whole, not while the base class deletes the controls.
    if (QWidget *focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
        focus->clearFocus();
    // The test keeps a second instance, created without BackupForm(), from clearing the pointer to
    // the shared one.
    if (TheBackupForm == this)
        TheBackupForm = nullptr;
    // A negative value means there is no descriptor to close.
    if (FMountFd >= 0)
        ::close(FMountFd);
}

void TBackupForm::BuildTopPanel()
{
    // Builds the caption with the command buttons and, below them, the destination page. Both are
    // children of the window here and are put into the layout by the constructor.
    paTop = new QWidget(this);
    paTop->setObjectName(QStringLiteral("paTop"));
    auto *top = new QHBoxLayout(paTop);
    top->setContentsMargins(0, 0, 0, 0);
    laTaskName = new QLabel(paTop);
    laTaskName->setObjectName(QStringLiteral("laTaskName"));
    QFont bold = laTaskName->font();
    bold.setBold(true);
    laTaskName->setFont(bold);
    // Long names and languages with long button texts wrap the caption
    // instead of cutting it.
    laTaskName->setWordWrap(true);
    // The stretch of 1 gives the spare width to the caption, so the buttons stay together at the
    // right.
    top->addWidget(laTaskName, 1);
    bbNew = NewDialogButton(paTop, "bbNew", imlGlyphs, glNew, mrNone);
    LoadListBtn = NewDialogButton(paTop, "LoadListBtn", imlGlyphs, glOpen, mrNone);
    bbSave = NewDialogButton(paTop, "bbSave", imlGlyphs, glSave, mrNone);
    bbSaveAs = NewDialogButton(paTop, "bbSaveAs", imlGlyphs, glSaveAs, mrNone);
    StartBtn = NewDialogButton(paTop, "StartBtn", imlGlyphs, glStart, mrNone);
    sbAuto = NewDialogButton(paTop, "sbAuto", imlGlyphs, glSchedule, mrNone);
    sbScheduler = NewDialogButton(paTop, "sbScheduler", imlGlyphs, glScheduler, mrNone);
    bbShortcut = NewDialogButton(paTop, "bbShortcut", imlGlyphs, glFile, mrNone);
    bbtInfo = NewDialogButton(paTop, "bbtInfo", imlGlyphs, glInfo, mrNone);
    sbMenu = NewDialogButton(paTop, "sbMenu", imlGlyphs, glMenu, mrNone);
    bbBack = NewDialogButton(paTop, "bbBack", imlGlyphs, glClose, mrNone);
    for (TKqButton *b :
         {bbNew, LoadListBtn, bbSave, bbSaveAs, StartBtn, sbAuto, sbScheduler, bbShortcut, bbtInfo, sbMenu, bbBack})
        top->addWidget(b);
    // Short of room (a narrow window, a language with long captions), the
    // buttons used least show their icon first.
    new TButtonRowFit(paTop, {bbtInfo, bbShortcut, sbScheduler, sbMenu, sbAuto, LoadListBtn, bbNew, bbSaveAs, bbBack,
                              bbSave, StartBtn});
    // The handlers are lambdas that read members at click time. That is why they may name pmFiles
    // and pmMain here although BuildMenus creates these menus later.
    connect(bbNew, &QAbstractButton::clicked, this, [this] { NewTaskItemClick(); });
    connect(LoadListBtn, &QAbstractButton::clicked, this, [this] { pmFiles->popup(QCursor::pos()); });
    connect(bbSave, &QAbstractButton::clicked, this, [this] { SaveTaskItemClick(); });
    connect(bbSaveAs, &QAbstractButton::clicked, this, [this] { SaveTaskAs(true); });
    connect(StartBtn, &QAbstractButton::clicked, this, [this] { StartBtnClick(); });
    connect(sbMenu, &QAbstractButton::clicked, this, [this] { pmMain->popup(GetScreenBottomRight(sbMenu)); });
    // Goes through close() and so through closeEvent, where unsaved changes are asked about;
    // calling done() here would skip that.
    connect(bbBack, &QAbstractButton::clicked, this, [this] { close(); });
    connect(bbtInfo, &QAbstractButton::clicked, this, [this] { InfoItemClick(); });
    connect(sbAuto, &QAbstractButton::clicked, this, [this] { sbAutoClick(); });
    connect(sbScheduler, &QAbstractButton::clicked, this, [this] { sbSchedulerClick(); });
    connect(bbShortcut, &QAbstractButton::clicked, this, [this] { DesktopItemClick(); });

    DestPage = new TDestinationPage(Task, this);
    DestPage->setObjectName(QStringLiteral("DestPanel"));
    DestPanel = DestPage;
    // These members point to controls that the page created and owns. Code of this window can use
    // them directly, for instance BuZiel in LoadFromIni, but must not delete them.
    lbDest = DestPage->lbDest;
    rbWin = DestPage->rbWin;
    rbFtp = DestPage->rbFtp;
    BuZiel = DestPage->BuZiel;
    btnDestDir = DestPage->btnDestDir;
    lbZipName = DestPage->lbZipName;
    ZipNameEdit = DestPage->ZipNameEdit;
    PhZipBtn = DestPage->PhZipBtn;
    connect(PhZipBtn, &QAbstractButton::clicked, this, [this] { PhZipBtnClick(); });
}

void TBackupForm::BuildDirsPage()
{
    // Builds two nested splitters: on the left the folder list above the selection tabs, on the
    // right the tool tabs with the folder tree and the file types. SaveLayout and RestoreLayout
    // measure and set exactly these panes.
    tsDirs = EmptyPage(pcMain, "tsDirs");
    auto *page = new QHBoxLayout(tsDirs);
    splRight = new QSplitter(Qt::Horizontal, tsDirs);
    splRight->setObjectName(QStringLiteral("splRight"));
    // A pane that could be dragged to zero width would vanish and its share would be stored as 0.
    splRight->setChildrenCollapsible(false);
    page->addWidget(splRight);

    splSelections = new QSplitter(Qt::Vertical, splRight);
    splSelections->setObjectName(QStringLiteral("splSelections"));
    splSelections->setChildrenCollapsible(false);
    gbProcess = new QWidget(splSelections);
    gbProcess->setObjectName(QStringLiteral("gbProcess"));
    auto *process = new QGridLayout(gbProcess);
    process->setContentsMargins(0, 0, 0, 0);
    lbDirs = new QLabel(gbProcess);
    SelectedDirBox = new QListWidget(gbProcess);
    SelectedDirBox->setObjectName(QStringLiteral("SelectedDirBox"));
    // Makes the list emit customContextMenuRequested instead of handling the click itself;
    // BuildMenus connects that signal to pmDirs.
    SelectedDirBox->setContextMenuPolicy(Qt::CustomContextMenu);
    lbDirs->setBuddy(SelectedDirBox);
    process->addWidget(lbDirs, 0, 0, 1, 2);
    // The list spans rows 1 to 6. The five buttons take rows 1 to 5 in the second column, and the
    // stretched row 6 absorbs the remaining height, which keeps the buttons at the top. A sixth
    // button would need a larger span and the stretch on row 7.
    process->addWidget(SelectedDirBox, 1, 0, 6, 1);
    UpBtn = NewDialogButton(gbProcess, "UpBtn", imlGlyphs, glUp, mrNone);
    DownBtn = NewDialogButton(gbProcess, "DownBtn", imlGlyphs, glDown, mrNone);
    SortBtn = NewDialogButton(gbProcess, "SortBtn", imlGlyphs, glUnsorted, mrNone);
    btnUpdate = NewDialogButton(gbProcess, "btnUpdate", imlGlyphs, glRefresh, mrNone);
    RemBtn = NewDialogButton(gbProcess, "RemBtn", imlGlyphs, glRemove, mrNone);
    int row = 1;
    for (TKqButton *b : {UpBtn, DownBtn, SortBtn, btnUpdate, RemBtn})
        process->addWidget(b, row++, 1);
    process->setRowStretch(6, 1);
    process->setColumnStretch(0, 1);
    connect(UpBtn, &QAbstractButton::clicked, this, [this] { MoveSelectedDir(-1); });
    connect(DownBtn, &QAbstractButton::clicked, this, [this] { MoveSelectedDir(1); });
    connect(SortBtn, &QAbstractButton::clicked, this, [this] {
        // Sorting an empty list would change nothing the user can see, so the button then neither
        // switches the mode nor marks the task as changed.
        if (!Task.DirList.empty()) {
            SetSortDirs(!SortDirs);
            Changed();
        }
    });
    connect(btnUpdate, &QAbstractButton::clicked, this, [this] { CheckDirsAvailable(); });
    connect(RemBtn, &QAbstractButton::clicked, this, [this] { RemBtnClick(); });

    // The subfolder, file and type selections of the selected folder.
    pnSelections = new QTabWidget(splSelections);
    pnSelections->setObjectName(QStringLiteral("pnSelections"));

    paRight = new QWidget(splRight);
    paRight->setObjectName(QStringLiteral("paRight"));
    auto *right = new QVBoxLayout(paRight);
    right->setContentsMargins(0, 0, 0, 0);
    pcTools = new QTabWidget(paRight);
    pcTools->setObjectName(QStringLiteral("pcTools"));
    right->addWidget(pcTools);
    tsShellTree = EmptyPage(pcTools, "tsShellTree");
    // Supplies TypeListsPage, SubDirsPage, FilesPage and TypesPage, all used in the lines below,
    // and needs pnSelections and pcTools to exist already.
    BuildSelectionPages();
    tsFileTypes = TypeListsPage;
    // The tabs are added in the order of spSubDirs, spFiles and spTypes, the indexes by which
    // retranslate and the signal handlers address them.
    pnSelections->addTab(SubDirsPage, QString());
    // The file filters need more height than the pane has at the window's
    // design size: they scroll instead of being squeezed.
    auto *filesScroll = new TVerticalScrollArea(pnSelections);
    filesScroll->setObjectName(QStringLiteral("sbFiles"));
    filesScroll->setFrameShape(QFrame::NoFrame);
    // Lets the page grow with the pane; without it the page would keep its own size and leave
    // empty space beside it.
    filesScroll->setWidgetResizable(true);
    filesScroll->setWidget(FilesPage);
    pnSelections->addTab(filesScroll, QString());
    pnSelections->addTab(TypesPage, QString());
    pcTools->addTab(tsShellTree, QString());
    pcTools->addTab(tsFileTypes, QString());
    auto *tree = new QGridLayout(tsShellTree);
    edFolder = new QLineEdit(tsShellTree);
    edFolder->setObjectName(QStringLiteral("edFolder"));
    // Folders by their bytes: a name that is no UTF-8 is listed and added
    // as it is.
    ShellModel = new TFolderModel(TFolderModel::fkFolders, this);
    ShellModel->SetShowHidden(true);
    ShellTreeView = new QTreeView(tsShellTree);
    ShellTreeView->setObjectName(QStringLiteral("ShellTreeView"));
    ShellTreeView->setModel(ShellModel);
    // Several folders can be marked with Ctrl or Shift and then added in one step.
    ShellTreeView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Leaves column 0, the name, visible. The bound comes from the model, so a further column
    // there is hidden as well.
    for (int column = 1; column < ShellModel->columnCount(); ++column)
        ShellTreeView->hideColumn(column);
    ShellTreeView->header()->hide();
    AddBtn = NewDialogButton(tsShellTree, "AddBtn", imlGlyphs, glAdd, mrNone);
    btFolder = NewDialogButton(tsShellTree, "btFolder", imlGlyphs, glFolder, mrNone);
    btAddFile = NewDialogButton(tsShellTree, "btAddFile", imlGlyphs, glFile, mrNone);
    tree->addWidget(edFolder, 0, 0, 1, 3);
    tree->addWidget(ShellTreeView, 1, 0, 1, 3);
    tree->addWidget(AddBtn, 2, 0);
    tree->addWidget(btFolder, 2, 1);
    tree->addWidget(btAddFile, 2, 2);
    connect(ShellTreeView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { ShellTreeViewChange(); });
    // Rows can arrive after the tree was asked to go to a folder, and a new sort order moves them.
    // FollowTreeTarget is therefore called again after both kinds of change.
    connect(ShellModel, &QAbstractItemModel::rowsInserted, this, [this] { FollowTreeTarget(); });
    connect(ShellModel, &QAbstractItemModel::layoutChanged, this, [this] { FollowTreeTarget(); });
    connect(AddBtn, &QAbstractButton::clicked, this, [this] { AddBtnClick(); });
    connect(btFolder, &QAbstractButton::clicked, this, [this] { AddDirBtnClick(); });
    connect(btAddFile, &QAbstractButton::clicked, this, [this] { btAddFileClick(); });
    // When the window grows, the left side takes the additional width and the tool pane keeps its
    // own.
    splRight->setStretchFactor(0, 1);
}

void TBackupForm::BuildMenus()
{
    // Each menu command calls the same method as the button with the same purpose, so a change to
    // the method covers both. The lambdas evaluate their arguments when triggered: the folder for
    // "Open task" comes from the task edited at that moment.
    pmMain = new QMenu(this);
    pmMain->setObjectName(QStringLiteral("pmMain"));
    pmFiles = new QMenu(this);
    pmFiles->setObjectName(QStringLiteral("pmFiles"));
    itmNew = pmMain->addAction(QString(), this, [this] { NewTaskItemClick(); });
    itmTbTask = pmMain->addAction(QString(), this, [this] { TbTaskItemClick(); });
    itmOpen = pmMain->addAction(QString(), this, [this] { OpenTaskDialog(TaskFolderOf(Task.ActTaskName)); });
    itmSave = pmMain->addAction(QString(), this, [this] { SaveTaskItemClick(); });
    itmSaveAs = pmMain->addAction(QString(), this, [this] { SaveTaskAs(true); });
    pmMain->addSeparator();
    itmImport = pmMain->addAction(QString(), this, [this] { ImportItemClick(); });
    itmExport = pmMain->addAction(QString(), this, [this] { ExportItemClick(); });
    pmMain->addSeparator();
    itmStartBackup = pmMain->addAction(QString(), this, [this] { StartBtnClick(); });
    itmSimBackup = pmMain->addAction(QString(), this, [this] { itmSimBackupClick(); });
    itmResetCount = pmMain->addAction(QString(), this, [this] { ResetCountItemClick(); });
    itmVerifyBackup = pmMain->addAction(QString(), this, [this] { itmVerifyBackupClick(); });
    pmDesktop = pmMain->addMenu(QString());
    pmDesktop->setObjectName(QStringLiteral("pmDesktop"));
    itmCurrentTask = pmDesktop->addAction(QString(), this, [this] { DesktopItemClick(); });
    itmSeveralTasks = pmDesktop->addAction(QString(), this, [this] { itmSeveralTasksClick(); });
    pmScheduler = pmMain->addMenu(QString());
    pmScheduler->setObjectName(QStringLiteral("pmScheduler"));
    itmAddSched = pmScheduler->addAction(QString(), this, [this] { sbSchedulerClick(); });
    itmEditSched = pmScheduler->addAction(QString(), this, [this] { itmEditSchedClick(); });
    pmMain->addSeparator();
    itmDestination = pmMain->addAction(QString(), this, [this] {
        pcMain->setCurrentIndex(pgDirs);
        BuZiel->setFocus();
    });
    itmTaskDesc = pmMain->addAction(QString(), this, [this] { ShowOptionsPage(opDesc); });
    itmLogFile = pmMain->addAction(QString(), this, [this] { ShowOptionsPage(opLogFile); });
    itmLogSettings = pmMain->addAction(QString(), this, [this] { ShowOptionsPage(opLog); });
    itmShowLog = pmMain->addAction(QString(), this, [this] { ProtViewClick(); });
    itmViewLog = pmMain->addAction(QString(), this, [this] { ViewLogFileItemClick(); });
    itmDelLog = pmMain->addAction(QString(), this, [this] { ProtDelClick(); });
    pmMain->addSeparator();
    itmHelp = pmMain->addAction(QString(), this, [this] { itmHelpBackupClick(); });
    itmHelpOverview = pmMain->addAction(QString(), this, [this] { Seams.ShowHelp(QStringLiteral("vx-task.html")); });
    itmLicense = pmMain->addAction(QString(), this, [this] { Seams.ShowHelp(QStringLiteral("vx-info.html#license")); });
    itmVersion = pmMain->addAction(QString(), this, [this] { InfoItemClick(); });
    itmHomepage = pmMain->addAction(QString(), this, [this] { Seams.OpenAddress(ProductWebAddress(waHomepage)); });
    pmMain->addSeparator();
    itmDefaultSize = pmMain->addAction(QString(), this, [this] { DefaultsizeItemClick(); });
    itmClose = pmMain->addAction(QString(), this, [this] { close(); });

    pmDirs = new QMenu(this);
    pmDirs->setObjectName(QStringLiteral("pmDirs"));
    pmiReplace = pmDirs->addAction(QString(), this, [this] {
        // With an empty list there is nothing to replace, so the command adds a folder instead.
        // Otherwise it needs a selected row and a folder chooser.
        if (Task.DirList.empty())
            AddDirBtnClick();
        else if (SelectedDirIndex() >= 0 && Seams.ChooseFolder) {
            // Remembered before the dialog opens, so the entry that is replaced is the one named
            // in the dialog's title.
            const int index = SelectedDirIndex();
            const QString path = Seams.ChooseFolder(
                SafeFormat(Tr("Replacement for %s"), {Task.DirList[index]->VPath}), Task.DirList[index]->SPath);
            // An empty path means no folder was chosen, and the entry stays. The trailing
            // delimiter is cut first: "/data/pics/" is stored as "/data/pics".
            if (!path.isEmpty())
                ReplaceDirectory(QString(), index, ExcludeTrailingDelimiter(path));
        }
    });
    pmiReplDir = pmDirs->addAction(QString(), this, [this] {
        // Asks separately for each folder that is marked unavailable. An empty answer skips that
        // entry and the loop goes on with the next one. The size is read anew on each pass because
        // ReplaceDirectory works on the same list.
        for (int i = 0; i < int(Task.DirList.size()); ++i)
            if (!Task.DirList[i]->IsAvailable && Seams.ChooseFolder) {
                const QString title = SafeFormat(Tr("Replacement for %s"), {Task.DirList[i]->SPath});
                const QString path = Seams.ChooseFolder(title, Task.DirList[i]->SPath);
                if (!path.isEmpty())
                    ReplaceDirectory(title, i, ExcludeTrailingDelimiter(path));
            }
    });
    pmiRemove = pmDirs->addAction(QString(), this, [this] { RemoveUnavailableDirs(); });
    pmDirs->addSeparator();
    pmiPreview = pmDirs->addAction(QString(), this, [this] { PreviewBtnClick(); });
    pmiExludePreview = pmDirs->addAction(QString(), this, [this] { pmiExludePreviewClick(); });
    pmiBackupPreview = pmDirs->addAction(QString(), this, [this] { pmiBackupPreviewClick(); });
    pmiNoBackupPreview = pmDirs->addAction(QString(), this, [this] { pmiNoBackupPreviewClick(); });
    pmiBackupInfo = pmDirs->addAction(QString(), this, [this] { pmiBackupInfoClick(); });
    // The subfolder tree offers the previews of the selected folder too.
    SubDirsPage->Seams.MenuActions = [this] { return QList<QAction *>{pmiPreview, pmiExludePreview}; };

    // Connected once every page exists: changing pages follows the folder.
    connect(pnSelections, &QTabWidget::currentChanged, this, [this](int Index) { pcSelectionChange(Index); });
    // A click on the tabs while the types are shown brings their tool page.
    connect(pnSelections, &QTabWidget::tabBarClicked, this, [this] {
        if (pnSelections->currentIndex() == spTypes)
            SelectToolPage(tpFileTypes);
    });
    connect(pcTools, &QTabWidget::currentChanged, this, [this](int Index) {
        // Brings the tree back to the folder selected in the list when its tab comes to the front.
        if (Index == tpDirectories)
            ShowSelectedDirInShellTree();
    });
    connect(SelectedDirBox, &QWidget::customContextMenuRequested, this, [this](QPoint Pos) {
        // The commands are adjusted immediately before the menu opens, so they fit the current
        // selection. Qt reports the position relative to the viewport for scrolling views, hence
        // the mapping through viewport() and not through the list itself.
        UpdateDirMenu();
        pmDirs->popup(SelectedDirBox->viewport()->mapToGlobal(Pos));
    });
}

void TBackupForm::retranslate()
{
    // Sets the texts that depend on the language and can be called again at any time after
    // construction. Page titles go by tab index, so the tab order is assumed here too.
    setWindowTitle(MakeCaption(Tr("Configure backup task"), QString()));
    bbNew->setText(Tr("&New"));
    bbNew->setToolTip(Tr("New backup task"));
    LoadListBtn->setText(Tr("&Open"));
    LoadListBtn->setToolTip(Tr("Recently-opened tasks"));
    bbSave->setText(Tr("&Save"));
    bbSave->setToolTip(Tr("Save current task"));
    bbSaveAs->setText(Tr("Save &as"));
    bbSaveAs->setToolTip(Tr("Save current task under a new name"));
    StartBtn->setText(Tr("Start &backup"));
    StartBtn->setToolTip(Tr("Start backup"));
    sbAuto->setText(Tr("Time sc&hedule"));
    sbAuto->setToolTip(Tr("Configure backup time schedules"));
    sbScheduler->setText(Tr("Tas&k Scheduler"));
    bbShortcut->setText(Tr("Shor&tcut"));
    bbShortcut->setToolTip(Tr("Create desktop shortcut for current task"));
    sbMenu->setText(Tr("M&enu"));
    sbMenu->setToolTip(Tr("Open menu"));
    bbtInfo->setToolTip(Tr("Version info"));
    bbBack->setText(Tr("&Close"));
    bbBack->setToolTip(Tr("Close"));
    pcMain->setTabText(pgDirs, Tr("Directories to be backed up"));
    pcMain->setTabText(pgSettings, Tr("Task settings"));
    pcMain->setTabText(pgOptions, Tr("Other options"));
    MethodPage->retranslate();
    OptionsPage->retranslate();
    DestPage->retranslate();
    SubDirsPage->retranslate();
    FilesPage->retranslate();
    TypesPage->retranslate();
    TypeListsPage->retranslate();
    lbDirs->setText(Tr("Directories to be backed up:"));
    SelectedDirBox->setToolTip(Tr("Directories to be backed up"));
    UpBtn->setToolTip(Tr("Move selected directory up"));
    DownBtn->setToolTip(Tr("Move selected directory down"));
    SortBtn->setToolTip(Tr("Sort directories"));
    btnUpdate->setToolTip(Tr("Update view"));
    RemBtn->setToolTip(Tr("Remove selected directory from task"));
    pnSelections->setTabText(spSubDirs, Tr("Subdirectories"));
    pnSelections->setTabText(spFiles, Tr("Files"));
    pnSelections->setTabText(spTypes, Tr("Types"));
    pcTools->setTabText(tpDirectories, Tr("Directories"));
    pcTools->setTabText(tpFileTypes, Tr("File types"));
    edFolder->setToolTip(Tr("Directory to be added"));
    ShellTreeView->setToolTip(Tr("Select directories to be backed up"));
    // Tr gets the text with its \r\n and the result is converted afterwards. Writing \n in the
    // literal would change the text that is looked up, and the translation could be missed.
    AddBtn->setText(Tr("Add directories\r\nto task").replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    AddBtn->setToolTip(Tr("Add selected directories to task"));
    btFolder->setText(Tr("Folder ..."));
    btFolder->setToolTip(Tr("Select directory to be backed up"));
    btAddFile->setText(Tr("Files ..."));
    btAddFile->setToolTip(Tr("Select files to be backed up"));
    itmNew->setText(Tr("New task"));
    itmTbTask->setText(Tr("Create new Thunderbird backup"));
    itmOpen->setText(Tr("Open task ..."));
    itmSave->setText(Tr("Save task"));
    itmSaveAs->setText(Tr("Save task as ..."));
    itmImport->setText(Tr("Import directories from other task ..."));
    itmExport->setText(Tr("Export selected directories ..."));
    itmStartBackup->setText(Tr("Start backup"));
    itmSimBackup->setText(Tr("Simulate backup ..."));
    itmResetCount->setText(Tr("Reset backup version count"));
    itmVerifyBackup->setText(Tr("Verify backup ..."));
    pmDesktop->setTitle(Tr("Create Desktop shortcut"));
    itmCurrentTask->setText(Tr("for current task ..."));
    itmSeveralTasks->setText(Tr("for several tasks ..."));
    pmScheduler->setTitle(Tr("Task Scheduler"));
    itmAddSched->setText(Tr("Add current backup task"));
    itmEditSched->setText(Tr("Edit scheduled task"));
    itmDestination->setText(Tr("Backup destination"));
    itmTaskDesc->setText(Tr("Task description"));
    itmLogFile->setText(Tr("Log file"));
    itmLogSettings->setText(Tr("Log settings"));
    itmShowLog->setText(Tr("Show log"));
    itmViewLog->setText(Tr("Show other log ..."));
    itmDelLog->setText(Tr("Delete log ..."));
    itmHelp->setText(Tr("Help"));
    itmHelpOverview->setText(Tr("Overview"));
    itmLicense->setText(Tr("License"));
    itmVersion->setText(Tr("Version"));
    itmHomepage->setText(Tr("Homepage"));
    itmDefaultSize->setText(Tr("Set default window size"));
    itmClose->setText(Tr("Close"));
    pmiReplace->setText(Tr("Replace selected directory ..."));
    pmiReplDir->setText(Tr("Replace directories no longer available ..."));
    pmiRemove->setText(Tr("Remove all directories no longer available"));
    pmiPreview->setText(Tr("Show all selected files ..."));
    pmiExludePreview->setText(Tr("Show all excluded files ..."));
    pmiBackupPreview->setText(Tr("Show all files to be backed up ..."));
    pmiNoBackupPreview->setText(Tr("Show all files not to be backed up ..."));
    pmiBackupInfo->setText(Tr("Show the files to be backed up of all ticked directories ..."));
    UpdateTaskCaption();
    // The list is rebuilt in the new language, except while FFilling is set, when whoever set the
    // flag is still working on the controls.
    if (!FFilling)
        RefreshDirList();
}

void TBackupForm::ShowOptionsPage(int Index)
{
    // Takes one of the op constants and brings that part of the options to the front, whichever
    // main page was shown before.
    pcMain->setCurrentIndex(pgOptions);
    OptionsPage->ShowOptionPage(Index);
}

void TBackupForm::UpdateTaskCaption()
{
    QString label, hint;
    // Removes the folder and the last extension: "/home/me/Photos.2024.buj" gives "Photos.2024".
    // The label shows this short name, while the tooltip shows the whole path.
    const QString name = QFileInfo(Task.ActTaskName).completeBaseName();
    switch (ACaptType) {
    case ctNew: label = hint = Tr("New backup task"); break;
    case ctNewTask:
        label = Tr("New task: ") + name;
        hint = Tr("New task: ") + Task.ActTaskName;
        break;
    case ctBuTask:
        label = Tr("Backup task") + QStringLiteral(": ") + name;
        hint = Tr("Backup task") + QStringLiteral(": ") + Task.ActTaskName;
        // The note is stored as one comma-separated text; each of its parts becomes a line of its
        // own below the path.
        if (!Task.TaskNote.isEmpty())
            hint += QStringLiteral("\n") + SplitCommaText(Task.TaskNote).join(QLatin1Char('\n'));
        break;
    }
    // Appended for any synchronisation mode, in all three caption types, and to the label alone:
    // the tooltip was already composed without it.
    if (Task.SyncMode > SyncModeOff)
        label += QStringLiteral(" (S)");
    laTaskName->setText(label);
    paTop->setToolTip(hint);
}

void TBackupForm::ConnectTask()
{
    // Only a saved task disables the save commands. A new task counts as unsaved, so it can be
    // saved before anything was edited.
    Task.Seams.EditStatusChanged = [this](TEditStatus Status) {
        const bool unsaved = Status != TEditStatus::esSaved;
        bbSave->setEnabled(unsaved);
        itmSave->setEnabled(unsaved);
    };
    connect(SelectedDirBox, &QListWidget::itemChanged, this, [this](QListWidgetItem *Item) {
        // The row serves as index into Task.DirList, so both lists must have the same order. The
        // check also covers -1 for an item that is no longer in the list, and rows beyond the end
        // while the two are being brought into line.
        const int index = SelectedDirBox->row(Item);
        if (FFilling || index < 0 || index >= int(Task.DirList.size()))
            return;
        const bool on = Item->checkState() == Qt::Checked;
        // Qt sends itemChanged for every change of an item, including its text or icon. The
        // comparison makes sure that only a changed tick marks the task as edited.
        if (Task.DirList[index]->Selected != on) {
            Task.DirList[index]->Selected = on;
            Changed();
        }
    });
    connect(SelectedDirBox, &QListWidget::currentRowChanged, this, [this](int Row) {
        // Rebuilding the list moves the current row as well; those moves are not user choices and
        // must not switch the selection pages.
        if (!FFilling)
            SelectedDirBoxClick(Row);
    });
}

void TBackupForm::ShowTask()
{
    // Copies the task into the pages and the folder list. Call it after Task was replaced or
    // loaded, otherwise the controls still show the old values.
    DestPage->ShowTask();
    MethodPage->ShowTask();
    OptionsPage->ShowTask();
    RefreshDirList();
    UpdateTaskCaption();
    // Setting the status to its own value changes nothing in the task; it is there for the handler
    // from ConnectTask, which updates the save commands.
    Task.SetEditStatus(Task.EditStatus);
}

void TBackupForm::Changed()
{
    // Filling the controls triggers the same signals as typing does. Without this test, a task
    // that was merely loaded would count as changed.
    if (!FFilling)
        SetEditStatus(TEditStatus::esChanged);
}

void TBackupForm::SetEditStatus(TEditStatus Status)
{
    Task.SetEditStatus(Status);
}

QPoint TBackupForm::ProcessPos() const
{
    return GetScreenTopLeft(gbProcess);
}

// ---- Show, close, keys ------------------------------------------------------------------------

void TBackupForm::showEvent(QShowEvent *e)
{
    TVxForm::showEvent(e);
    SetShowHints(this, ProgSettings.ViewSettings.ShowToolTips);
    // Done once for the lifetime of the window; the steps below are repeated whenever it is shown.
    if (FirstInit) {
        FirstInit = false;
        Task.SetEditStatus(Task.EditStatus);
    }
    // An unset function in Seams means the feature is not available, and its controls are hidden
    // here instead of failing when clicked.
    bbtInfo->setVisible(Seams.ShowVersionInfo != nullptr);
    sbAuto->setVisible(Seams.AddSchedule != nullptr);
    bbShortcut->setVisible(Seams.EditDesktopShortcut != nullptr);
    pmDesktop->menuAction()->setVisible(Seams.EditDesktopShortcut != nullptr);
    // Without a scheduler the commands stay, disabled, and say why.
    const QString schedError = Seams.SchedulerError ? Seams.SchedulerError() : QString();
    // Two cases are kept apart. Without NewScheduledTask the button is hidden; with it but with an
    // error text, the button is visible, disabled, and shows that text as its tooltip. The tooltip
    // is set here because retranslate leaves it alone.
    sbScheduler->setVisible(Seams.NewScheduledTask != nullptr);
    sbScheduler->setEnabled(schedError.isEmpty());
    sbScheduler->setToolTip(schedError.isEmpty() ? Tr("Add task to Task Scheduler") : schedError);
    pmScheduler->menuAction()->setVisible(Seams.NewScheduledTask != nullptr);
    pmScheduler->setEnabled(schedError.isEmpty());
    itmVersion->setVisible(Seams.ShowVersionInfo != nullptr);
    // Comes before RestoreLayout, which already writes the task's caption and checks the folders
    // for availability.
    InitTask();
    RestoreLayout(true);
    // The task is read anew from its file: whatever the selection pages
    // showed before (the wizard's folders) is gone with the old list.
    ChooseFirstDir();
    raise();
    activateWindow();
    // Taken after ChooseFirstDir, so it matches the row that is now selected.
    LastIndex = SelectedDirIndex();
    // The default size has been applied by now. From the next show on, RestoreLayout uses the
    // stored layout until SetDefaultSize sets the flag again.
    UForm.UseDefault = false;
}

void TBackupForm::closeEvent(QCloseEvent *e)
{
    // A result of 2 or more keeps the window open with its task untouched; a lower one lets the
    // closing go on.
    if (QuerySaveTask() >= 2) {
        e->ignore();
        return;
    }
    // Must happen while the window is still visible, since SaveLayout stores the position of a
    // visible window and done() hides it.
    SaveLayout();
    TVxForm::closeEvent(e);
    done(mrOk);
}

void TBackupForm::resizeEvent(QResizeEvent *e)
{
    TVxForm::resizeEvent(e);
    // Not run for size changes made by RestoreLayout, which sets FFilling, nor before the window
    // is visible.
    if (!FFilling && isVisible())
        RefreshDirList();
}

void TBackupForm::dragEnterEvent(QDragEnterEvent *e)
{
    // Accepts anything with URLs; whether these are local files is decided in dropEvent.
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void TBackupForm::dropEvent(QDropEvent *e)
{
    QStringList paths;
    const auto urls = e->mimeData()->urls();
    for (const QUrl &url : urls)
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    e->acceptProposedAction();
    raise();
    activateWindow();
    DropPaths(paths);
}

// ---- Layout -------------------------------------------------------------------------------------

void TBackupForm::SaveLayout()
{
    // Window state as stored: 2 maximized, 1 minimized, 0 normal. RestoreLayout compares with 2.
    UForm.ws = isMaximized() ? 2 : isMinimized() ? 1 : 0;
    // The pane sizes are stored per 1000 of the splitter: a right pane of 357 in 940 pixels gives
    // 357000 / 940 = 379. The 64-bit product cannot overflow, and a splitter without size leaves
    // the earlier share in place instead of dividing by zero.
    const int total = splRight->width();
    if (total > 0)
        UForm.CWidth = int(qint64(paRight->width()) * 1000 / total);
    const int height = splSelections->height();
    if (height > 0)
        UForm.SHeight = int(qint64(pnSelections->height()) * 1000 / height);
    // A maximized or minimized window has no position worth keeping, so the last normal one
    // remains stored.
    if (UForm.ws == 0 && isVisible())
        SaveFormPos(UForm.FormPos, this);
}

void TBackupForm::RestoreLayout(bool UseStored)
{
    // Resizing and moving the splitters sends events that would refresh the list in between. The
    // flag has to be cleared again before the end, or later edits would go unnoticed.
    FFilling = true;
    if (UseStored && !UForm.UseDefault) {
        RestoreFormPos(UForm.FormPos, this);
        if (UForm.ws == 2)
            showMaximized();
    } else {
        showNormal();
        // Set from within the show: the window is mapped with this size,
        // so a design size larger than the screen must not reach it.
        resize(QSize(DefWidth, DefHeight).boundedTo(ScreenRoom(this)));
    }
    // While the window is being shown the splitter may not have its final width yet. The width of
    // the window less 20 is then the better estimate, and the larger value wins.
    const int total = std::max(splRight->width(), width() - 20);
    // UseStored false takes the plain design share: with a total of 940 the right pane gets 380 *
    // 940 / 1000 = 357 and the left one 583. Otherwise PaneSize derives the size from the stored
    // share and the default.
    const int right = UseStored ? PaneSize(UForm.CWidth, Pcw, total, 5, 4, 5) : Pcw * total / 1000;
    splRight->setSizes({total - right, right});
    const int height = std::max(splSelections->height(), pcMain->height() - 40);
    const int selections = UseStored ? PaneSize(UForm.SHeight, Psh, height, 4, 3, 4) : Psh * height / 1000;
    // Same calculation for the height: of 500 pixels the selection tabs get 420 * 500 / 1000 = 210
    // and the folder list above them 290.
    splSelections->setSizes({height - selections, selections});
    FFilling = false;
    // Writes the sizes just applied back to UForm, so that it describes the window as it is now.
    SaveLayout();
    setWindowTitle(MakeCaption(Tr("Configure backup task"), QString()));
    UpdateTaskCaption();
    pnSelections->setCurrentIndex(spSubDirs);
    // ShowPageIndex is a request for one opening: a caller sets it beforehand, and it is reset to
    // the first page once used.
    pcMain->setCurrentIndex(ShowPageIndex);
    ShowPageIndex = 0;
    CheckDirsAvailable();
    pcTools->setCurrentIndex(tpDirectories);
}

void TBackupForm::SetDefaultPos()
{
    // Changes the stored values alone; the window moves when RestoreLayout next applies them.
    TFormPos &pos = UForm.FormPos;
    pos.xprim = pos.xmult = pos.yprim = pos.ymult = 50;
    UForm.ws = 0;
}

void TBackupForm::SetDefaultSize()
{
    // Like SetDefaultPos this leaves the visible window as it is. The flag makes the next
    // RestoreLayout ignore the stored size.
    UForm.ws = 0;
    UForm.UseDefault = true;
}

void TBackupForm::DefaultsizeItemClick()
{
    SetDefaultSize();
    // False also ignores the stored pane shares, so the splitters return to Pcw and Psh together
    // with the window size.
    RestoreLayout(false);
}

// ---- Editor state -----------------------------------------------------------------------------

void TBackupForm::LoadFromIni(const TMemIniFile &Ini)
{
    // Brings the editor to its starting state: stored folder, window properties, type lists and
    // histories, then a new task with an empty folder list. Unsaved edits would be lost, as
    // nothing is asked here.
    edFolder->setText(Ini.ReadString(Backup, QStringLiteral("LastDir"), QString()));
    LastLogFile = Ini.ReadString(Backup, QStringLiteral("LastLog"), QString());
    // Falls back to 96 when the window has no screen. SaveToIni works out the resolution in the
    // same way, so stored and restored sizes refer to the same measure.
    const int dpi = int(screen() ? screen()->logicalDotsPerInch() : 96);
    ReadFormProps(Ini, DefWidth, DefHeight, width(), height(), dpi, UForm);
    // FilterLists must be filled before ShowLists is called, which otherwise would show the
    // previous lists.
    FilterLists = ReadTypeLists(Ini, Task.NewPeriod);
    TypeListsPage->ShowLists();
    DestHistory.clear();
    LoadHistoryEx(Ini, QStringLiteral("BDestination"), QStringLiteral("History"), DestHistory, DestHistoryCount,
                  false);
    {
        // Loading the history is not an edit: with the signals of BuZiel blocked, no connected
        // handler hears of it. The blocker ends with the inner braces, and signals work again
        // after that.
        const QSignalBlocker quiet(BuZiel);
        BuZiel->SetItems(DestHistory);
        // Set after the items, so that the last destination stands in the field whatever filling
        // the list did to it.
        BuZiel->setEditText(Ini.ReadString(Backup, QStringLiteral("LastDest"), QString()));
    }
    TaskList->LoadFromIni(Ini, QStringLiteral("RecentBuTasks"));
    Task.TaskLogName.clear();
    Task.SetEditStatus(TEditStatus::esNew);
    // Turns the comma-separated setting into upper-case entries and drops empty ones: "jpg,,zip"
    // becomes "JPG" and "ZIP". Code that compares with this list has to use upper case too.
    Task.AktNoComp = ProgSettings.CopySettings.NoCompress.toUpper().split(QLatin1Char(','), Qt::SkipEmptyParts);
    ClearDirList();
}

void TBackupForm::SaveToIni(TMemIniFile &Ini)
{
    // An exception ends the writing at that point: values already written stay in Ini, the ones
    // after it keep their earlier content.
    try {
        const QString dir = edFolder->text();
        // A folder that is empty or does not exist is not written, so the last valid one remains
        // in the settings.
        if (!dir.isEmpty() && DirectoryExists(dir))
            Ini.WriteString(Backup, QStringLiteral("LastDir"), dir);
        Ini.WriteString(Backup, QStringLiteral("LastDest"), BuZiel->currentText());
        Ini.WriteString(Backup, QStringLiteral("LastLog"), LastLogFile);
        const int dpi = int(screen() ? screen()->logicalDotsPerInch() : 96);
        WriteFormProps(Ini, UForm, dpi);
        WriteTypeLists(Ini, FilterLists);
        // Works on a copy: the current destination is added to what is saved, while the list in
        // the window stays as it was.
        QStringList history = BuZiel->Items();
        AddHistoryEntry(history, BuZiel->currentText(), DestHistoryCount);
        SaveHistoryEx(Ini, QStringLiteral("BDestination"), QStringLiteral("History"), true, history,
                      DestHistoryCount, false);
        TaskList->SaveToIni(Ini, QStringLiteral("RecentBuTasks"), true);
    } catch (...) {
        // The editor's state is a convenience: the settings file stays as it can.
    }
}

QString TBackupForm::TaskFolderOf(const QString &FileName) const
{
    // For "/home/me/tasks/a.buj" the result is "/home/me/tasks" if that folder exists, otherwise
    // TaskDir. The empty name of a new task is tested first, because Qt does not define
    // absolutePath for an empty path.
    const QString dir = FileName.isEmpty() ? QString() : QFileInfo(FileName).absolutePath();
    return !dir.isEmpty() && DirectoryExists(dir) ? dir : TaskDir;
}

void TBackupForm::AddRecent(const QString &FileName)
{
    // Receives the name that AddRecentTask hands back; it is not needed here.
    QString name;
    AddRecentTask(*TaskList, FileName, name);
}
