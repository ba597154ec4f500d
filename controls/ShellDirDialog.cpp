/*
 * Runs one modal chooser, kept between calls, that yields a folder, several folders or a file name
 * to save under. The combo's text is the chosen folder: SelectionChanged copies moves in the tree
 * into it, ComboEdited moves the tree after typing, and UpdateState then settles whether OK can be
 * pressed. Each call goes through Execute, which rereads the tree, fills the combo from the
 * history and opens the start folder with GoToFolder. ExecuteSave and ExecuteMulti switch the
 * widgets to their mode before Execute and back after it. History and layout are written after OK,
 * to the section that LoadFromIni named.
 */
#include "controls/ShellDirDialog.h"
#include "controls/FolderModel.h"

#include "controls/WinUtils.h"
#include "core/fs/FileUtils.h"
#include "core/fs/MountTable.h"
#include "core/fs/PathUtils.h"
#include "core/fs/Trash.h"
#include "core/fs/WinDevUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/IniFileUtils.h"
#include "core/sys/InitProg.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/NameBytes.h"
#include "core/text/NumberUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Owned by the main form as its Qt parent; the QPointer turns null when the dialog is destroyed,
// so the next call makes a new one instead of using a dead pointer.
QPointer<TShellDirDialog> Instance;

// The root "/" stays "/" and does not become "//", which the prefix test in IsBelow relies on.
QString WithSlash(const QString &Path)
{
    return Path.endsWith(QLatin1Char('/')) ? Path : Path + QLatin1Char('/');
}

// True for Root itself too. The slash on both sides keeps siblings apart: "/home/ann2/" does not
// start with "/home/ann/", though "/home/ann2" does start with "/home/ann". Only the text is
// compared, so links are not resolved.
bool IsBelow(const QString &Path, const QString &Root)
{
    return WithSlash(QDir::cleanPath(Path)).startsWith(WithSlash(QDir::cleanPath(Root)));
}

// "12.3 GiB free of 100 GiB"; "" when the volume cannot tell.
QString SpaceInfo(const QString &Folder)
{
    const QStorageInfo Volume(Folder);
    // A total of 0 or less is what volumes without a real size report; they get no text rather
    // than "0 free of 0".
    if (!Volume.isValid() || !Volume.isReady() || Volume.bytesTotal() <= 0)
        return QString();
    // bytesAvailable is the space this user may fill, which can be less than all free blocks where
    // the file system keeps a reserve.
    const QChar DecSep = GetFormatSettings().DecimalSeparator;
    return FormatByteSize(false, false, DecSep, Volume.bytesAvailable()) + TrDlg(" free of ")
           + FormatByteSize(false, false, DecSep, Volume.bytesTotal());
}

} // namespace

// Works on its own copy of the list and touches no dialog state. With {"/a/", "/b"} and Dir "/b/"
// the result is {"/b/", "/a/"}: the old spelling goes, the new one leads.
QStringList AddToDirHistory(QStringList History, const QString &Dir)
{
    if (Dir.isEmpty())
        return History;
    // Compared in cleaned form, so "/a", "/a/" and "/a/." are one entry; every match is removed,
    // which also clears doubles already in the list.
    History.removeIf([&](const QString &Entry) { return QDir::cleanPath(Entry) == QDir::cleanPath(Dir); });
    History.prepend(Dir);
    // A loop, not a single removal, since a list handed in may already be longer than the limit.
    while (History.size() > DirHistoryCount)
        History.removeLast();
    return History;
}

// The order of the tests matters: emptiness first, then existence, then the network roots. Home
// stands in only for an empty Dir; a Dir that is set but gone leads to Documents, not to Home.
// With the root "/mnt/nas", "/mnt/nas/music" gives drNetwork and "/mnt/nas2" gives drComputer.
TDirStart DirStartOf(const QString &Dir, const QString &Home, const QString &Documents,
                     const QStringList &NetworkRoots)
{
    const QString Folder = Dir.isEmpty() ? Home : Dir;
    if (Folder.isEmpty())
        return {drDesktop, QString()};
    // The computer root is used because it starts at "/", so the tree can show the substitute
    // folder wherever it lies.
    if (!DirectoryExists(Folder))
        return {drComputer, Documents.isEmpty() ? QDir::currentPath() : Documents};
    for (const QString &Root : NetworkRoots)
        if (IsBelow(Folder, Root))
            return {drNetwork, Folder};
    return {drComputer, Folder};
}

// Builds the widgets, then connects them, then sets the texts: retranslate writes to nearly all of
// them and so has to come last.
TShellDirDialog::TShellDirDialog(QWidget *Parent) : TVxForm(Parent)
{
    setObjectName(QStringLiteral("ShellDirDialog"));
    SetHintKey(true);
    resize(801, 444);
    auto *Layout = new QVBoxLayout(this);
    Splitter = new QSplitter(this);
    Layout->addWidget(Splitter, 1);

    auto *PanelLeft = new QWidget(Splitter);
    auto *LeftLayout = new QHBoxLayout(PanelLeft);
    LeftLayout->setContentsMargins(0, 0, 0, 0);
    auto *panRoot = new QWidget(PanelLeft);
    auto *RootLayout = new QVBoxLayout(panRoot);
    RootLayout->setContentsMargins(0, 0, 0, 0);
    // Makes one root button. The lambda takes the constructor's locals by reference and is used
    // only in here, while the click handler copies Root because it outlives the constructor.
    // Auto-exclusive works among children of one parent, so all four buttons must stay in panRoot.
    const auto Quick = [&](const char *Name, QStyle::StandardPixmap Icon, TDirRoot Root) {
        auto *B = new QToolButton(panRoot);
        B->setObjectName(QString::fromLatin1(Name));
        B->setCheckable(true);
        B->setAutoExclusive(true);
        B->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        B->setIcon(style()->standardIcon(Icon));
        B->setIconSize(QSize(32, 32));
        B->setMinimumWidth(88);
        RootLayout->addWidget(B);
        connect(B, &QToolButton::clicked, this, [this, Root] { SetRoot(Root); });
        return B;
    };
    spbDesktop = Quick("spbDesktop", QStyle::SP_DesktopIcon, drDesktop);
    spbMyFiles = Quick("spbMyFiles", QStyle::SP_DirHomeIcon, drDocuments);
    spbComputer = Quick("spbComputer", QStyle::SP_ComputerIcon, drComputer);
    spbNetwork = Quick("spbNetwork", QStyle::SP_DriveNetIcon, drNetwork);
    RootLayout->addStretch();
    LeftLayout->addWidget(panRoot);

    // Folders by their bytes: a name that is no UTF-8 is listed and chosen
    // as it is. Links are never resolved for a path.
    FTreeModel = new TFolderModel(TFolderModel::fkFolders, this);
    ShellTreeView = new QTreeView(PanelLeft);
    ShellTreeView->setObjectName(QStringLiteral("ShellTreeView"));
    ShellTreeView->setModel(FTreeModel);
    // Only the column with the name stays; the loop follows the model's column count, so further
    // columns would be hidden as well.
    for (int Column = 1; Column < FTreeModel->columnCount(); ++Column)
        ShellTreeView->hideColumn(Column);
    ShellTreeView->setHeaderHidden(true);
    ShellTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    LeftLayout->addWidget(ShellTreeView, 1);

    PanelRight = new QWidget(Splitter);
    PanelRight->setObjectName(QStringLiteral("PanelRight"));
    auto *RightLayout = new QVBoxLayout(PanelRight);
    RightLayout->setContentsMargins(0, 0, 0, 0);
    FListModel = new TFolderModel(TFolderModel::fkFiles, this);
    ShellListView = new QListView(PanelRight);
    ShellListView->setObjectName(QStringLiteral("ShellListView"));
    ShellListView->setModel(FListModel);
    RightLayout->addWidget(ShellListView);
    PanelRight->hide();

    auto *Panel1 = new QGridLayout;
    cbxFiles = new QCheckBox(this);
    cbxFiles->setObjectName(QStringLiteral("cbxFiles"));
    spbHome = new QPushButton(this);
    spbHome->setObjectName(QStringLiteral("spbHome"));
    spbHome->setIcon(style()->standardIcon(QStyle::SP_DirHomeIcon));
    spbNew = new QPushButton(this);
    spbNew->setObjectName(QStringLiteral("spbNew"));
    spbNew->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
    spbUp = new QPushButton(this);
    spbUp->setObjectName(QStringLiteral("spbUp"));
    spbUp->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    // Auto-default buttons would take over Enter when they have the focus; with it off, Enter
    // stays with OK.
    for (QPushButton *B : {spbHome, spbNew, spbUp})
        B->setAutoDefault(false);
    auto *Tools = new QHBoxLayout;
    Tools->addWidget(cbxFiles);
    Tools->addStretch();
    Tools->addWidget(spbHome);
    Tools->addWidget(spbNew);
    Tools->addWidget(spbUp);
    Panel1->addLayout(Tools, 0, 0, 1, 2);
    auto *DirLabel = new QLabel(this);
    DirLabel->setObjectName(QStringLiteral("laDir"));
    cbxSelectedDir = new QComboBox(this);
    cbxSelectedDir->setObjectName(QStringLiteral("cbxSelectedDir"));
    cbxSelectedDir->setEditable(true);
    cbxSelectedDir->setMaxVisibleItems(DirHistoryCount);
    // Typed text does not become an entry by itself; the list is filled from DirList alone, at the
    // start of Execute.
    cbxSelectedDir->setInsertPolicy(QComboBox::NoInsert);
    DirLabel->setBuddy(cbxSelectedDir);
    Panel1->addWidget(DirLabel, 1, 0);
    Panel1->addWidget(cbxSelectedDir, 1, 1);
    laVolHint = new QLabel(this);
    laVolHint->setObjectName(QStringLiteral("laVolHint"));
    Panel1->addWidget(laVolHint, 2, 1);
    auto *NameLabel = new QLabel(this);
    NameLabel->setObjectName(QStringLiteral("laFileName"));
    edFileName = new QLineEdit(this);
    edFileName->setObjectName(QStringLiteral("edFileName"));
    NameLabel->setBuddy(edFileName);
    Panel1->addWidget(NameLabel, 3, 0);
    Panel1->addWidget(edFileName, 3, 1);
    // Label and field are shown only while ExecuteSave runs. The OK and list handlers take the
    // visible field as the sign that a file name is wanted.
    NameLabel->hide();
    edFileName->hide();
    auto *Buttons = new QHBoxLayout;
    btbOK = new QPushButton(this);
    btbOK->setObjectName(QStringLiteral("btbOK"));
    btbOK->setDefault(true);
    btbCancel = new QPushButton(this);
    btbCancel->setObjectName(QStringLiteral("btbCancel"));
    btbCancel->setAutoDefault(false);
    Buttons->addStretch();
    Buttons->addWidget(btbOK);
    Buttons->addWidget(btbCancel);
    Panel1->addLayout(Buttons, 4, 0, 1, 2);
    Panel1->setColumnStretch(1, 1);
    Layout->addLayout(Panel1);
    // Every folder the tree adds above the chosen one moves it: the chosen
    // folder is selected and brought into view again as folders arrive,
    // until the user takes over the tree (a click, a key, the wheel or the
    // scroll bar).
    const auto Rescroll = [this] {
        // Put off to the next turn of the event loop, so that the model and the view have finished
        // with the change before the tree is scrolled.
        if (!FPendingFolder.isEmpty())
            QTimer::singleShot(0, this, &TShellDirDialog::ShowPendingFolder);
    };
    connect(FTreeModel, &QAbstractItemModel::rowsInserted, this, Rescroll);
    connect(FTreeModel, &QAbstractItemModel::layoutChanged, this, Rescroll);
    // Keys arrive at the tree, clicks and the wheel at its viewport, and dragging at the scroll
    // bar, so all three are watched.
    for (QObject *Part : {static_cast<QObject *>(ShellTreeView), static_cast<QObject *>(ShellTreeView->viewport()),
                          static_cast<QObject *>(ShellTreeView->verticalScrollBar())})
        Part->installEventFilter(this);

    // The selection model is made by setModel, so this connection has to come after it.
    connect(ShellTreeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TShellDirDialog::SelectionChanged);
    // textActivated and textEdited report only what the user does. The setEditText calls in this
    // class therefore do not come back here, and tree and combo cannot drive each other in a
    // circle.
    connect(cbxSelectedDir, &QComboBox::textActivated, this, &TShellDirDialog::GoToFolder);
    connect(cbxSelectedDir->lineEdit(), &QLineEdit::textEdited, this, &TShellDirDialog::ComboEdited);
    // The box may be ticked by code while no file list is offered; the flag keeps the panel closed
    // then.
    connect(cbxFiles, &QCheckBox::toggled, this, [this](bool On) { ShowFileView(On && FFileViewOffered); });
    connect(spbUp, &QPushButton::clicked, this, &TShellDirDialog::FolderUp);
    connect(spbNew, &QPushButton::clicked, this, &TShellDirDialog::CreateFolder);
    // The folder may have vanished while the dialog is open. It is then reported and dropped from
    // the history, and the tree stays where it is.
    connect(spbHome, &QPushButton::clicked, this, [this] {
        if (!DirectoryExists(FDefaultDir)) {
            ShowErrorMessage(SafeFormat(TrDlg("Directory not found:\r\n%s!"), {FDefaultDir}));
            DirList.removeAll(FDefaultDir);
            return;
        }
        GoToFolder(FDefaultDir);
        ShellTreeView->setFocus();
    });
    // Outside save mode a click on a file has no effect on the result. Only the last part of the
    // path is taken, so "/home/ann/a.txt" proposes "a.txt".
    connect(ShellListView, &QListView::clicked, this, [this](const QModelIndex &Index) {
        if (edFileName->isVisible())
            edFileName->setText(FListModel->filePath(Index).section(QLatin1Char('/'), -1));
    });
    connect(btbOK, &QPushButton::clicked, this, [this] {
        // The folder may have gone since the tree last looked.
        if (!DirectoryExists(cbxSelectedDir->currentText())) {
            ShowErrorMessage(SafeFormat(TrDlg("Directory not found:\r\n%s!"), {cbxSelectedDir->currentText()}));
            // Disables OK and clears the free space, so the user has to pick another folder before
            // going on.
            UpdateState(cbxSelectedDir->currentText());
            return;
        }
        if (edFileName->isVisible()) {
            // A name in this folder, never one that climbs out of it.
            const QString Name = edFileName->text().trimmed();
            if (!IsPlainFileName(Name)) {
                // The dialog stays open without a message; the cursor goes to the name that has to
                // be changed.
                edFileName->setFocus();
                return;
            }
            const QString Target = JoinPath(cbxSelectedDir->currentText(), Name);
            if (FileExists(Target)
                && !AskConfirmation(SafeFormat(TrDlg("%s already exists.\r\nDo you want to replace it?"), {Target})))
                return;
        }
        // The history is updated before the dialog closes, because Execute stores it as soon as
        // exec returns.
        DirList = AddToDirHistory(DirList, cbxSelectedDir->currentText());
        done(mrOk);
    });
    connect(btbCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    // A right click selects the folder under the mouse first, since the menu's actions work on the
    // folder the combo names. A click on empty space keeps the current one. The last entry has no
    // handler and just closes the menu.
    connect(ShellTreeView, &QTreeView::customContextMenuRequested, this, [this](const QPoint &At) {
        const QModelIndex Index = ShellTreeView->indexAt(At);
        if (Index.isValid())
            ShellTreeView->setCurrentIndex(Index);
        RefreshSelected();
        QMenu Menu(this);
        Menu.addAction(TrDlg("Create folder"), this, &TShellDirDialog::CreateFolder);
        Menu.addAction(TrDlg("Delete folder"), this, &TShellDirDialog::DeleteFolder);
        Menu.addSeparator();
        Menu.addAction(TrDlg("Update"), this, &TShellDirDialog::RefreshSelected);
        Menu.addAction(TrDlg("Cancel"));
        Menu.exec(ShellTreeView->viewport()->mapToGlobal(At));
    });
    retranslate();
}

TShellDirDialog::~TShellDirDialog() = default;

// Also sets the general window title; Execute puts the caller's title over it for each call. The
// two labels have no member and are found by their object names, so those names must match the
// ones given in the constructor.
void TShellDirDialog::retranslate()
{
    setWindowTitle(TrDlg("Select directory"));
    spbDesktop->setText(TrDlg("Desktop"));
    spbMyFiles->setText(TrDlg("Documents"));
    spbComputer->setText(TrDlg("Computer"));
    spbNetwork->setText(TrDlg("Network"));
    cbxFiles->setText(TrDlg("Show files"));
    spbNew->setToolTip(TrDlg("Create new folder"));
    spbUp->setToolTip(TrDlg("One folder up"));
    cbxSelectedDir->setToolTip(TrDlg("Directory"));
    if (auto *Label = findChild<QLabel *>(QStringLiteral("laDir")))
        Label->setText(TrDlg("Directory:"));
    if (auto *Label = findChild<QLabel *>(QStringLiteral("laFileName")))
        Label->setText(TrDlg("File name:"));
    btbOK->setText(TrDlg("OK"));
    btbCancel->setText(TrDlg("Cancel"));
}

// Asked afresh on each call, so mounts that come or go while the dialog is open are noticed. The
// order counts: RootPath falls back to the first entry.
QStringList TShellDirDialog::NetworkRoots()
{
    QStringList Roots;
    if (TMountTable *Table = GetMountTable())
        for (const TMountEntry &Entry : Table->Volumes())
            if (IsNetworkFileSystem(Entry.FileSystem))
                Roots << Entry.MountPoint;
    // With "/run/user/1000" in the variable the folder is "/run/user/1000/gvfs". Without the test
    // for an empty variable "/gvfs" would be looked up instead.
    const QString Runtime = EnvironmentName("XDG_RUNTIME_DIR");
    const QString Gvfs = Runtime + QStringLiteral("/gvfs");
    if (!Runtime.isEmpty() && DirectoryExists(Gvfs) && !Roots.contains(Gvfs))
        Roots << Gvfs;
    return Roots;
}

// The answer for drNetwork depends on the text in the combo; the others do not look at it. Without
// network mounts it is "/", the same as for the computer.
QString TShellDirDialog::RootPath(TDirRoot Root) const
{
    switch (Root) {
    case drDesktop:
        return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    case drDocuments:
        return GetMyDocumentsDir();
    case drNetwork: {
        // The network mount of the chosen folder, else the first one.
        const QStringList Roots = NetworkRoots();
        for (const QString &R : Roots)
            if (IsBelow(SelectedFolder(), R))
                return R;
        return Roots.value(0, QStringLiteral("/"));
    }
    case drComputer:
        break;
    }
    return QStringLiteral("/");
}

// Changes what the tree starts from and which button is down, but not the folder in the combo.
// setChecked does not emit clicked, so the button's handler does not call back into this method.
void TShellDirDialog::SetRoot(TDirRoot Root)
{
    FRoot = Root;
    // Indexed by TDirRoot: the order here must be that of the enum, for instance drNetwork = 3 for
    // spbNetwork. A new root needs an entry in both.
    QToolButton *Pressed[] = {spbDesktop, spbMyFiles, spbComputer, spbNetwork};
    Pressed[Root]->setChecked(true);
    const QString Path = RootPath(Root);
    ShellTreeView->setRootIndex(FTreeModel->index(Path));
}

QString TShellDirDialog::SelectedFolder() const
{
    return cbxSelectedDir->currentText();
}

// DirStartOf may replace Path by the home or documents folder, so the folder shown can differ from
// the one asked for.
void TShellDirDialog::GoToFolder(const QString &Path)
{
    const TDirStart Start =
        DirStartOf(Path, FDefaultDir, GetMyDocumentsDir(), NetworkRoots());
    if (Start.Folder.isEmpty()) {
        SetRoot(drDesktop);
        ShellTreeView->setCurrentIndex(QModelIndex());
        cbxSelectedDir->setEditText(QString());
        UpdateState(QString());
        return;
    }
    // The combo is set before the root: for a network folder RootPath reads the combo to find the
    // mount the folder lies on.
    cbxSelectedDir->setEditText(QDir::cleanPath(Start.Folder));
    SetRoot(Start.Root);
    // Noted even when the tree finds the folder at once, since rows that arrive later can still
    // push it out of view.
    FPendingFolder = QDir::cleanPath(Start.Folder);
    const QModelIndex Index = FTreeModel->index(FPendingFolder);
    if (Index.isValid()) {
        ShellTreeView->setCurrentIndex(Index);
        ShellTreeView->expand(Index);
        ShellTreeView->scrollTo(Index, QAbstractItemView::PositionAtCenter);
    }
    // Needed besides SelectionChanged, which does not run when the folder is already the current
    // one or the tree has no index for it.
    UpdateState(QDir::cleanPath(Start.Folder));
}

// Runs from the timer, possibly after the user has taken over the tree, so the pending folder is
// tested again here. It stays pending afterwards, so each further batch of rows centres it once
// more.
void TShellDirDialog::ShowPendingFolder()
{
    if (FPendingFolder.isEmpty())
        return;
    const QModelIndex Index = FTreeModel->index(FPendingFolder);
    if (!Index.isValid())
        return;
    // Keeps SelectionChanged out of this: the folder is only shown again, and the combo must not
    // be rewritten under someone typing in it.
    const QSignalBlocker Quiet(ShellTreeView->selectionModel());
    ShellTreeView->setCurrentIndex(Index);
    ShellTreeView->scrollTo(Index, QAbstractItemView::PositionAtCenter);
}

// Only watches: the event goes on to the base class and its answer is returned, so the tree still
// gets the click or key that ended the pending scroll.
bool TShellDirDialog::eventFilter(QObject *Watched, QEvent *Event)
{
    switch (Event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::Wheel:
        FPendingFolder.clear();
        break;
    default:
        break;
    }
    return TVxForm::eventFilter(Watched, Event);
}

// Settles OK, the free space and the file list for Folder in one place. An empty Folder stands for
// "nothing usable" and disables OK.
void TShellDirDialog::UpdateState(const QString &Folder)
{
    const bool Exists = !Folder.isEmpty() && DirectoryExists(Folder);
    btbOK->setEnabled(Exists);
    laVolHint->setText(Exists ? SpaceInfo(Folder) : QString());
    // isVisible is false as long as the dialog itself is not shown, so before exec the file list
    // gets its folder from ShowFileView instead.
    if (PanelRight->isVisible() && Exists)
        FListModel->SetFolder(Folder);
}

// Carries a move in the tree over to the combo. Without a current folder only the free space is
// cleared; combo and OK stay as they are, and GoToFolder sets them itself in that case.
void TShellDirDialog::SelectionChanged()
{
    const QModelIndex Index = ShellTreeView->currentIndex();
    if (!Index.isValid()) {
        laVolHint->clear();
        return;
    }
    const QString Path = FTreeModel->filePath(Index);
    cbxSelectedDir->setEditText(Path);
    UpdateState(Path);
}

// Follows the typing without touching the text. While "/home/an" does not exist OK is disabled;
// once "/home/ann" is complete and exists, the tree jumps there and OK is enabled.
void TShellDirDialog::ComboEdited(const QString &Text)
{
    const QString Clean = QDir::cleanPath(Text);
    const bool Exists = !Text.isEmpty() && DirectoryExists(Clean);
    if (Exists) {
        const QModelIndex Index = FTreeModel->index(Clean);
        // A folder outside the tree's present root could not be shown there. It still counts as
        // chosen, only the tree does not move.
        if (Index.isValid() && IsBelow(Clean, RootPath(FRoot))) {
            // Without the blocker SelectionChanged would write the tree's path into the combo
            // during typing: "/home/" is looked up as "/home", and the slash just typed could
            // vanish.
            const QSignalBlocker Quiet(ShellTreeView->selectionModel());
            ShellTreeView->setCurrentIndex(Index);
            ShellTreeView->scrollTo(Index);
        }
    }
    UpdateState(Exists ? Clean : QString());
}

// Hands the folder to the list directly, because the panel does not yet count as visible when
// Execute calls this before exec.
void TShellDirDialog::ShowFileView(bool On)
{
    PanelRight->setVisible(On);
    if (On)
        FListModel->SetFolder(SelectedFolder());
    UpdateState(SelectedFolder());
}

// At the root of the tree the first step only widens it to the whole computer: with the root
// "/home/ann/Documents" and that folder chosen, the combo keeps it, and the next call goes to
// "/home/ann". The combo follows through SelectionChanged.
void TShellDirDialog::FolderUp()
{
    const QString Current = QDir::cleanPath(SelectedFolder());
    const QString Root = QDir::cleanPath(RootPath(FRoot));
    if (Current.isEmpty() || Current == Root || Current == QLatin1String("/")) {
        SetRoot(drComputer);
    } else {
        // Above the root of the documents or desktop: the whole computer.
        const QString Parent = QFileInfo(Current).path();
        // A tree view does not show its own root as a row. Going up from "/home/ann/Documents/x"
        // would land on the hidden root, so the tree is widened before the parent is selected.
        if (!IsBelow(Parent, Root) || Parent == Root)
            SetRoot(drComputer);
        const QModelIndex Index = FTreeModel->index(Parent);
        if (Index.isValid()) {
            ShellTreeView->setCurrentIndex(Index);
            ShellTreeView->scrollTo(Index);
        }
    }
    ShellTreeView->setFocus();
}

// The folder is made below the one the combo names and then opened. Cancel or a blank name ends it
// without a message.
void TShellDirDialog::CreateFolder()
{
    const QString Base = SelectedFolder();
    QString Name;
    if (!InputTextLine(QPoint(-1, -1), Base, TrDlg("New subdirectory:"), Name) || Name.trimmed().isEmpty())
        return;
    // Cleaning folds ".." before the test: in "/home/ann" the name "../bob" becomes "/home/bob"
    // and is refused, while "a/b" stays below and passes.
    const QString Path = QDir::cleanPath(WithSlash(Base) + Name);
    // Names that climb out of the current folder are refused.
    if (!IsBelow(Path, Base) || !ForceDirectories(Path)) {
        ShowErrorMessage(SafeFormat(TrDlg("Could not create directory:\r\n%s!"), {Path}));
        return;
    }
    SetRoot(drComputer);
    GoToFolder(Path);
}

// Acts on the folder in the combo, which may be typed and not selected in the tree. An empty path,
// "/" and a folder that is not there are turned down without asking.
void TShellDirDialog::DeleteFolder()
{
    const QString Path = QDir::cleanPath(SelectedFolder());
    if (Path.isEmpty() || Path == QLatin1String("/") || !DirectoryExists(Path))
        return;
    const int Answer = ShowSelectDialog(TrDlg("Delete directory"), SafeFormat(TrDlg("Delete \"%s\""), {Path}),
                                        mtConfirmation, {fsBold}, {TrDlg("Definitely"), TrDlg("To recycle bin")},
                                        QString(), 0, -1, QString());
    // The answers are the positions of the two captions: 0 deletes for good, 1 moves to the
    // recycle bin. Anything else leaves the folder alone.
    if (Answer != 0 && Answer != 1)
        return;
    // Path was taken before this step, because going up can change the combo and with it
    // SelectedFolder.
    FolderUp();
    if (Answer == 1) {
        if (MoveToTrash(Path) == 0)
            ShowInfoMessage(SafeFormat(TrDlg("%s moved to Recycle Bin!"), {Path}));
        else
            ShowErrorMessage(SafeFormat(TrDlg("Error deleting directory:\r\n%s!"), {Path}));
    } else {
        // Counted first: links are removed, never followed, so they count
        // as files.
        unsigned Dirs = 1, Files = 0;
        // Hidden and system entries are included so that dot files, broken links and special files
        // count too. Dirs starts at 1 for the folder itself: one subfolder, two files and a link
        // give 2 directories and 3 files.
        QDirIterator It(Path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (It.hasNext()) {
            const QFileInfo Entry(It.next());
            // isDir looks through a link to its target, so the second test is what puts a link to
            // a folder among the files.
            ++(Entry.isDir() && !Entry.isSymLink() ? Dirs : Files);
        }
        if (RemoveDirTree(Path, true))
            ShowInfoMessage(SafeFormat(TrDlg("%u directories with %u files deleted!"), {Dirs, Files}));
        else
            ShowErrorMessage(SafeFormat(TrDlg("Error deleting directory:\r\n%s!"), {Path}));
    }
    RefreshSelected();
}

void TShellDirDialog::RefreshSelected()
{
    // The chosen folder and the folder above it are read again: what was
    // made or removed there shows.
    const QModelIndex Current = ShellTreeView->currentIndex();
    FTreeModel->Refresh(Current.parent());
    // The current index is fetched anew, as rereading the parent may have replaced the rows that
    // Current pointed to.
    FTreeModel->Refresh(ShellTreeView->currentIndex());
    UpdateState(SelectedFolder());
}

// Keys come here only when the focused widget leaves them: Ctrl+C in the combo's editor copies
// text and does not switch to the computer. The modifiers must match exactly, so Ctrl+Shift+N is
// passed on to the base class.
void TShellDirDialog::keyPressEvent(QKeyEvent *Event)
{
    if (Event->key() == Qt::Key_F5 && Event->modifiers() == Qt::NoModifier) {
        RefreshSelected();
        return;
    }
    if (Event->modifiers() == Qt::ControlModifier) {
        switch (Event->key()) {
        case Qt::Key_C:
            spbComputer->click();
            return;
        case Qt::Key_D:
            spbMyFiles->click();
            return;
        case Qt::Key_H:
            // click works on a hidden button as well, so without the test Ctrl+H would try to open
            // an empty home folder.
            if (spbHome->isVisible())
                spbHome->click();
            return;
        case Qt::Key_N:
            spbNew->click();
            return;
        case Qt::Key_T:
            spbDesktop->click();
            return;
        case Qt::Key_U:
            spbUp->click();
            return;
        case Qt::Key_W:
            spbNetwork->click();
            return;
        default:
            break;
        }
    }
    TVxForm::keyPressEvent(Event);
}

// The home button is set up on each showing, because the instance is reused and every call brings
// its own home folder.
void TShellDirDialog::showEvent(QShowEvent *Event)
{
    TVxForm::showEvent(Event);
    FitFormToWorkArea(this);
    spbHome->setVisible(!FDefaultDir.isEmpty());
    spbHome->setToolTip(TrDlg("Default: ") + FDefaultDir);
    ShellTreeView->setFocus();
    // Once laid out, the chosen folder is brought into view.
    QTimer::singleShot(0, this, [this] {
        ShellTreeView->scrollTo(ShellTreeView->currentIndex(), QAbstractItemView::PositionAtCenter);
    });
}

// Dir is both the start folder and the result; on Cancel it stays as the caller passed it and
// nothing is stored.
bool TShellDirDialog::Execute(const QString &ATitle, bool Hidden, bool FileView, bool ZipAsFiles,
                              const QString &HomeDir, QString &Dir)
{
    setWindowTitle(ATitle);
    FDefaultDir = HomeDir;
    // A home folder that is gone leaves the history.
    if (!HomeDir.isEmpty() && !DirectoryExists(HomeDir))
        DirList.removeAll(HomeDir);
    // Folders as they are now, not as an earlier call saw them.
    FTreeModel->SetShowHidden(Hidden);
    // Comes after SetShowHidden, so that the folders are read again under the new setting.
    FTreeModel->Reset();
    FListModel->SetShowHidden(Hidden);
    // Archives are always plain files here: no folder view of their contents.
    (void)ZipAsFiles;
    {
        // Clearing and refilling changes the combo's current entry; that must not be reported as a
        // choice.
        const QSignalBlocker Quiet(cbxSelectedDir);
        cbxSelectedDir->clear();
        cbxSelectedDir->addItems(DirList);
    }
    // After the history is filled, since adding entries to an empty combo puts the first one into
    // its text. The start folder has to have the last word.
    GoToFolder(Dir);
    FFileViewOffered = FileView;
    cbxFiles->setVisible(FileView);
    // With FileView off the box is hidden but keeps its tick, so the user's choice is still there
    // for the next call that offers the list.
    ShowFileView(FileView && cbxFiles->isChecked());
    if (exec() != mrOk)
        return false;
    // The slash is added after cleaning, which would strip it: "/home/ann" gives "/home/ann/", and
    // "/" stays "/".
    Dir = WithSlash(QDir::cleanPath(cbxSelectedDir->currentText()));
    SaveToIni();
    return true;
}

// Turns the shared dialog into a save dialog for one call. The empty home folder passed on hides
// the home button, and FileName is written only after OK.
bool TShellDirDialog::ExecuteSave(const QString &ATitle, const QString &Dir, const QString &Name, QString &FileName)
{
    auto *NameLabel = findChild<QLabel *>(QStringLiteral("laFileName"));
    NameLabel->show();
    edFileName->show();
    edFileName->setText(Name);
    const bool Files = cbxFiles->isChecked();
    cbxFiles->setChecked(true);
    // The guard restores the widgets on every way out, Cancel included; otherwise the next plain
    // folder choice would still ask for a file name.
    const auto Back = qScopeGuard([this, NameLabel, Files] {
        NameLabel->hide();
        edFileName->hide();
        cbxFiles->setChecked(Files);
    });
    QString Folder = Dir;
    if (!Execute(ATitle, false, true, true, QString(), Folder))
        return false;
    // Trimmed in the same way as in the OK handler, so the name returned is the one that was
    // tested there.
    FileName = Folder + edFileName->text().trimmed(); // Folder ends with "/"
    return true;
}

// The guard puts the tree back to single selection on Cancel too. It runs on leaving the method,
// so the selected rows are still there when they are read below.
bool TShellDirDialog::ExecuteMulti(const QString &ATitle, bool Hidden, const QString &HomeDir, const QString &Start,
                                   QStringList &Dirs)
{
    ShellTreeView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    const auto Single = qScopeGuard([this] {
        ShellTreeView->clearSelection();
        ShellTreeView->setSelectionMode(QAbstractItemView::SingleSelection);
    });
    QString Dir = Start;
    if (!Execute(ATitle, Hidden, false, true, HomeDir, Dir))
        return false;
    Dirs.clear();
    const QModelIndexList Rows = ShellTreeView->selectionModel()->selectedRows();
    // Several rows are taken from the tree. With one or none the combo decides, since its folder
    // may have been typed; "/home/ann/" is returned as "/home/ann", while "/" keeps its slash.
    if (Rows.size() > 1) {
        for (const QModelIndex &Row : Rows)
            Dirs << FTreeModel->filePath(Row);
    } else {
        Dirs << (Dir.size() > 1 ? ExcludeTrailingDelimiter(Dir) : Dir);
    }
    return true;
}

// File and section are remembered even when the file does not exist yet, so that SaveToIni can
// write there later. In that case size, position and history stay as they are.
void TShellDirDialog::LoadFromIni(const QString &IniName, const QString &Section)
{
    FIniName = IniName;
    FIniSection = Section;
    if (Section.isEmpty() || !FileExists(IniName))
        return;
    const TUnicodeIniFile Ini = TUnicodeIniFile::CreateForRead(IniName);
    DirList.clear();
    for (int i = 0; i < DirHistoryCount; ++i) {
        const QString Entry = Ini.ReadString(Section, QStringLiteral("History%1").arg(i), QString());
        // Missing numbers are skipped, so a gap in the stored history closes up and the order is
        // kept.
        if (!Entry.isEmpty())
            DirList << Entry;
    }
    const int Top = Ini.ReadInteger(Section, QStringLiteral("Top"), 0);
    resize(width(), Ini.ReadInteger(Section, QStringLiteral("Height"), height()));
    // A stored Top of 0 counts the same as a missing one: the form is placed by PlaceForm and Left
    // is ignored.
    if (Top == 0)
        PlaceForm(this, QPoint(-1, -1));
    else
        move(Ini.ReadInteger(Section, QStringLiteral("Left"), x()), Top);
    const int DirWidth = Ini.ReadInteger(Section, QStringLiteral("DirWidth"), Splitter->sizes().value(0));
    const int FileWidth = Ini.ReadInteger(Section, QStringLiteral("FileWidth"), 390);
    Splitter->setSizes({DirWidth, FileWidth});
    cbxFiles->setChecked(Ini.ReadBool(Section, QStringLiteral("Fileview"), false));
}

// Does nothing until LoadFromIni has named a file and a section.
void TShellDirDialog::SaveToIni()
{
    if (FIniName.isEmpty() || FIniSection.isEmpty())
        return;
    try {
        TUnicodeIniFile Ini = TUnicodeIniFile::CreateForWrite(FIniName, false);
        // Erased first, because a shorter history would leave old keys behind: after 5 entries and
        // now 3, History3 and History4 would come back on the next load.
        Ini.EraseSection(FIniSection);
        for (int i = 0; i < DirList.size(); ++i)
            Ini.WriteString(FIniSection, QStringLiteral("History%1").arg(i), DirList.at(i));
        Ini.WriteInteger(FIniSection, QStringLiteral("Top"), y());
        Ini.WriteInteger(FIniSection, QStringLiteral("Left"), x());
        Ini.WriteInteger(FIniSection, QStringLiteral("Height"), height());
        Ini.WriteInteger(FIniSection, QStringLiteral("DirWidth"), Splitter->sizes().value(0));
        Ini.WriteInteger(FIniSection, QStringLiteral("FileWidth"), Splitter->sizes().value(1));
        Ini.WriteBool(FIniSection, QStringLiteral("Fileview"), cbxFiles->isChecked());
        Ini.UpdateFile();
    } catch (const std::exception &) {
        // Settings that cannot be stored are not worth a message.
    }
}

// Moves the window only; the stored position changes with the next OK.
void TShellDirDialog::ResetPosition()
{
    move(50, 50);
}

// Also nullptr once the main form has destroyed the dialog, so callers should ask each time and
// not keep the pointer.
TShellDirDialog *ShellDirDialog()
{
    return Instance.data();
}

// The instance lives on after the call, which is what keeps the history, the size and the file
// switch from one call to the next.
bool SelectShellDirectoryEx(const QString &ATitle, bool Hidden, bool FileView, bool ZipAsFiles,
                            const QString &HomeDir, QString &Dir)
{
    if (!Instance)
        Instance = new TShellDirDialog(GetMainForm());
    return Instance->Execute(ATitle, Hidden, FileView, ZipAsFiles, HomeDir, Dir);
}

bool SelectShellDirectory(const QString &ATitle, bool Hidden, bool FileView, const QString &HomeDir, QString &Dir)
{
    return SelectShellDirectoryEx(ATitle, Hidden, FileView, true, HomeDir, Dir);
}

// On Cancel Dirs keeps what the caller had in it; it is cleared only after OK.
bool SelectShellDirectories(const QString &ATitle, bool Hidden, const QString &HomeDir, const QString &Start,
                            QStringList &Dirs)
{
    if (!Instance)
        Instance = new TShellDirDialog(GetMainForm());
    return Instance->ExecuteMulti(ATitle, Hidden, HomeDir, Start, Dirs);
}

// A name that was accepted is not empty, because the folder in front of it ends with "/"; so ""
// can only mean that nothing was chosen.
QString SelectShellSaveName(const QString &ATitle, const QString &Dir, const QString &Name)
{
    if (!Instance)
        Instance = new TShellDirDialog(GetMainForm());
    QString FileName;
    return Instance->ExecuteSave(ATitle, Dir, Name, FileName) ? FileName : QString();
}
