/*
 * Asks the user which files of a list to restore or delete, or which directories to delete, and
 * returns True only for "Yes" with at least one entry marked. ConfirmFileList keeps one dialog for
 * all calls. Each Execute builds a TConfirmTree over the list, lends it to the folder model and
 * the row model, runs modally, then detaches both models before the tree is freed. Clicks and keys
 * change marks in the tree first; the models are then told to repaint and the counts are read
 * again. Viewing and comparing work on a copy made by TViewCopies.
 */
#include "controls/ConfirmFilesDlg.h"

#include "controls/ExtViewDlg.h"
#include "controls/ImageLoader.h"
#include "controls/WinUtils.h"
#include "core/fs/PathUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/seams/SecretPrompt.h"
#include "core/settings/BuConsts.h"
#include "core/settings/IniFileUtils.h"
#include "core/settings/VxUtils.h"
#include "core/sys/RunFolders.h"
#include "core/text/DateTime.h"
#include "core/text/TimeForms.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/FileErrors.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "maintenance/ViewCopies.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QProcess>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Positions in imlGlyphs: the order must match the list of glyph names in the constructor of
// TConfirmFiles, so glFind is "doc-view" and glKey is "show-pwd". A name inserted there without
// its enumerator here shifts all icons after it.
enum { glYes, glNo, glSelectAll, glSelectNone, glFind, glArchive, glKey };

// Init and SaveToIni both use this section, so the program settings are read back from where they
// were written.
const QString UtilitiesSection = QStringLiteral("Utilities");
// The list needs room for its three columns beside the tree.
constexpr int FileModeWidth = 900;
constexpr int DirModeWidth = 460;
constexpr int DialogHeight = 500;
constexpr int TreeWidth = 250;

// The one dialog, made by the first ConfirmFileList and reused afterwards. The destructor sets it
// back to null, so a later call makes a new one instead of using a dead pointer.
TConfirmFiles *TheDialog = nullptr;

// Any state other than msMarked and msPartly shows as an empty box.
Qt::CheckState CheckOf(TMarkState State)
{
    return State == msMarked ? Qt::Checked : State == msPartly ? Qt::PartiallyChecked : Qt::Unchecked;
}

} // namespace

// The folder tree over TConfirmTree's nodes.
class TConfirmDirModel : public QAbstractItemModel
{
public:
    explicit TConfirmDirModel(QObject *Parent) : QAbstractItemModel(Parent) {}

    // The tree is borrowed, not owned. Indexes carry bare node pointers, so the reset is needed to
    // make the view drop the old ones, and Execute must pass nullptr here before it frees the
    // tree.
    void SetTree(TConfirmTree *ATree)
    {
        beginResetModel();
        FTree = ATree;
        endResetModel();
    }
    // Null for an invalid index, which callers have to expect; otherwise the pointer that index()
    // or IndexOf() stored.
    TConfirmNode *Node(const QModelIndex &Index) const
    {
        return Index.isValid() ? static_cast<TConfirmNode *>(Index.internalPointer()) : nullptr;
    }
    // The reverse of Node(). The row comes from the node itself and must agree with its place in
    // the parent's Children, otherwise the view would repaint or select the wrong line.
    QModelIndex IndexOf(TConfirmNode *Node) const
    {
        return Node ? createIndex(Node->Row(), 0, Node) : QModelIndex();
    }
    // The marks of Node, its subtree and its parents may have changed.
    void Refresh(TConfirmNode *Node)
    {
        RefreshSubtree(Node);
        // The parents are told as well because one changed child can turn a parent from marked to
        // partly marked. Siblings are left out, as their marks do not depend on this node.
        for (TConfirmNode *p = Node->Parent; p; p = p->Parent)
            emit dataChanged(IndexOf(p), IndexOf(p), {Qt::CheckStateRole});
    }
    // Depth first through all descendants, with one signal per node, because a dataChanged range
    // can only span rows of the same parent.
    void RefreshSubtree(TConfirmNode *Node)
    {
        emit dataChanged(IndexOf(Node), IndexOf(Node), {Qt::CheckStateRole});
        for (auto &c : Node->Children)
            RefreshSubtree(c.get());
    }

    // The tree has a single top row, the root, under the invalid index. Below it the row picks
    // from Children: with three children, rows 0 to 2 give an index and row 3 gives an invalid
    // one.
    QModelIndex index(int Row, int Column, const QModelIndex &Parent) const override
    {
        if (!FTree || Column != 0)
            return QModelIndex();
        if (!Parent.isValid())
            return Row == 0 ? createIndex(0, 0, FTree->Root()) : QModelIndex();
        TConfirmNode *p = Node(Parent);
        if (Row < 0 || Row >= int(p->Children.size()))
            return QModelIndex();
        return createIndex(Row, 0, p->Children[size_t(Row)].get());
    }
    // The root has no Parent and so answers with an invalid index, which is how the view
    // recognises the top level. This must stay the mirror image of index().
    QModelIndex parent(const QModelIndex &Child) const override
    {
        TConfirmNode *n = Node(Child);
        return n && n->Parent ? IndexOf(n->Parent) : QModelIndex();
    }
    int rowCount(const QModelIndex &Parent) const override
    {
        if (!FTree)
            return 0;
        // The invisible parent of everything has exactly one row, the root folder, even if that
        // has no children.
        if (!Parent.isValid())
            return 1;
        return int(Node(Parent)->Children.size());
    }
    int columnCount(const QModelIndex &) const override { return 1; }
    QVariant data(const QModelIndex &Index, int Role) const override
    {
        TConfirmNode *n = Node(Index);
        if (!n)
            return QVariant();
        if (Role == Qt::DisplayRole)
            return FTree->Text(*n);
        if (Role == Qt::CheckStateRole)
            return CheckOf(n->State);
        return QVariant();
    }
    Qt::ItemFlags flags(const QModelIndex &Index) const override
    {
        return Index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable : Qt::NoItemFlags;
    }
    // The mark clicked or Space pressed: TConfirmTree decides the new state.
    bool setData(const QModelIndex &Index, const QVariant &, int Role) override
    {
        TConfirmNode *n = Node(Index);
        // The value offered by the view is ignored. A partly marked folder has no obvious next
        // state, so the node alone is passed on, and the handler sends the dataChanged signals
        // through Refresh.
        if (!n || Role != Qt::CheckStateRole || !OnToggle)
            return false;
        OnToggle(n);
        return true;
    }

    // Set by the constructor of TConfirmFiles to NodeToggled. While it is empty, setData refuses
    // each change.
    std::function<void(TConfirmNode *)> OnToggle;

private:
    // Belongs to the dialog; null whenever no Execute is running.
    TConfirmTree *FTree = nullptr;
};

// The rows of the folder shown.
class TConfirmFileModel : public QAbstractTableModel
{
public:
    TConfirmFileModel(QObject *Parent, const QStyle *AStyle, TSVGIconImageList *AImages)
        : QAbstractTableModel(Parent), FStyle(AStyle), FImages(AImages)
    {
    }

    // ARows holds entry numbers of the transfer list in the order to be shown, not copies of the
    // entries. ARestore switches on the tooltip with the restore target. A null tree with no rows
    // empties the view.
    void SetRows(TConfirmTree *ATree, std::vector<int> ARows, bool ARestore)
    {
        beginResetModel();
        FTree = ATree;
        Rows = std::move(ARows);
        FRestore = ARestore;
        endResetModel();
    }
    void RefreshAll()
    {
        // Without rows there is no valid last index, so nothing is sent. Only the marks are
        // announced, since names, dates and sizes do not change with a click.
        if (!Rows.empty())
            emit dataChanged(index(0, 0), index(int(Rows.size()) - 1, 2), {Qt::CheckStateRole});
    }
    // Translates a row on display into an entry number of the transfer list. Row -1, which an
    // invalid current index delivers, gives -1, so callers can pass it on and test only the
    // result.
    int Entry(int Row) const { return Row >= 0 && Row < int(Rows.size()) ? Rows[size_t(Row)] : -1; }

    int rowCount(const QModelIndex &Parent) const override { return Parent.isValid() ? 0 : int(Rows.size()); }
    int columnCount(const QModelIndex &Parent) const override { return Parent.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex &Index, int Role) const override
    {
        const int i = Entry(Index.row());
        if (!FTree || i < 0)
            return QVariant();
        const TFileTransferList &list = FTree->List();
        const TFileTransferInfo &e = list.GetFileTransferInfo(i);
        const bool folder = IsFolderEntry(e.FType, FTree->ShowEmpty());
        if (Role == Qt::DisplayRole) {
            switch (Index.column()) {
            case 0:
                return list.Name(i);
            case 1: {
                // Error entries show only their text and an error icon: date and size stay blank,
                // and the check state further down is left out too.
                if (e.FType == ftError)
                    return QString();
                // Rows without a time (folders, roots) keep 0.
                const QDateTime t = DateTimeToQDateTime(e.FTimeStamp != 0 ? UtcToLocalDateTime(e.FTimeStamp) : 0);
                // A time that cannot be turned into a valid date shows as question marks rather
                // than as an empty cell, which is kept for error entries.
                return t.isValid() ? QLocale().toString(t, QLocale::ShortFormat) : QStringLiteral("???");
            }
            default:
                // The size comes from the tree rather than straight from the entry. In directory
                // mode the column stays blank, matching its empty title in headerData.
                return e.FType == ftError || FTree->DirMode() ? QString() : SizeToStr(FTree->SizeOf(e));
            }
        }
        if (Role == Qt::TextAlignmentRole && Index.column() == 2)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        if (Role == Qt::CheckStateRole && Index.column() == 0 && e.FType != ftError)
            return e.IsSelected ? Qt::Checked : Qt::Unchecked;
        // The first match wins, so the order matters: an encrypted entry from a zip archive gets
        // the key, not the archive icon, and a link shows as a link even if it is also compressed.
        if (Role == Qt::DecorationRole && Index.column() == 0) {
            if (e.FType == ftError)
                return FStyle->standardIcon(QStyle::SP_MessageBoxCritical);
            if (folder)
                return FStyle->standardIcon(QStyle::SP_DirIcon);
            if (e.FType == ftLink)
                return FStyle->standardIcon(QStyle::SP_FileLinkIcon);
            if (e.Encrypted)
                return FImages->Icon(glKey);
            if (e.Compressed || e.FromZip)
                return FImages->Icon(glArchive);
            return FStyle->standardIcon(QStyle::SP_FileIcon);
        }
        // Only when restoring, and only for files, does an entry have a target worth telling; in
        // the cleanup modes FRestore is off.
        if (Role == Qt::ToolTipRole && FRestore && IsFileEntry(e.FType))
            return TrDlg("Restore to: ") + e.FDest();
        return QVariant();
    }
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override
    {
        if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
            return QVariant();
        if (Section == 0)
            return TrDlg("Name");
        if (Section == 1)
            return TrDlg("Date");
        return FTree && FTree->DirMode() ? QString() : TrDlg("Size");
    }

    // Entry numbers in display order. Public because Find looks up the row of a hit here.
    std::vector<int> Rows;

private:
    const QStyle *FStyle;
    TSVGIconImageList *FImages;
    TConfirmTree *FTree = nullptr;
    bool FRestore = false;
};

// Builds the widgets once for all later runs. Nothing here depends on a file list; mode, texts and
// sizes are set anew by each Execute.
TConfirmFiles::TConfirmFiles(QWidget *Parent) : TVxForm(Parent)
{
    InitDialog("ConfirmFiles", QStringLiteral("vx-restore.html"));
    // The order of these names is fixed by the gl enumerators above.
    imlGlyphs = new TSVGIconImageList({QStringLiteral("ok"), QStringLiteral("cancel"), QStringLiteral("select-all"),
                                       QStringLiteral("select-none"), QStringLiteral("doc-view"),
                                       QStringLiteral("doc-save-zip"), QStringLiteral("show-pwd")},
                                      24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});

    auto *layout = new QVBoxLayout(this);
    auto *head = new QGridLayout;
    laDir = new QLabel(this);
    laBase = new QLabel(this);
    laBase->setObjectName(QStringLiteral("laBase"));
    laBase->setTextInteractionFlags(Qt::TextSelectableByMouse);
    laDest = new QLabel(this);
    laDest->setObjectName(QStringLiteral("laDest"));
    laNotes = new QLabel(this);
    laNotes->setObjectName(QStringLiteral("laNotes"));
    head->addWidget(laDir, 0, 0);
    head->addWidget(laBase, 0, 1);
    head->addWidget(laDest, 1, 0, 1, 2);
    head->addWidget(laNotes, 0, 2, 2, 1, Qt::AlignRight | Qt::AlignTop);
    head->setColumnStretch(1, 1);
    layout->addLayout(head);

    auto *middle = new QHBoxLayout;
    pnLeft = new QWidget(this);
    pnLeft->setObjectName(QStringLiteral("pnLeft"));
    auto *left = new QVBoxLayout(pnLeft);
    left->setContentsMargins(0, 0, 0, 0);
    laSearch = new QLabel(pnLeft);
    edSearch = new QLineEdit(pnLeft);
    edSearch->setObjectName(QStringLiteral("edSearch"));
    laSearch->setBuddy(edSearch);
    rbFile = new QRadioButton(pnLeft);
    rbFile->setObjectName(QStringLiteral("rbFile"));
    rbFile->setChecked(true);
    rbDir = new QRadioButton(pnLeft);
    rbDir->setObjectName(QStringLiteral("rbDir"));
    btnFind = NewDialogButton(pnLeft, "btnFind", imlGlyphs, glFind, mrNone);
    btnFindNext = NewDialogButton(pnLeft, "btnFindNext", imlGlyphs, glFind, mrNone);
    btnSelectAll = NewDialogButton(pnLeft, "btnSelectAll", imlGlyphs, glSelectAll, mrNone);
    btnDeselectAll = NewDialogButton(pnLeft, "btnDeselectAll", imlGlyphs, glSelectNone, mrNone);
    btnExpand = NewDialogButton(pnLeft, "btnExpand", nullptr, 0, mrNone);
    btnCollapse = NewDialogButton(pnLeft, "btnCollapse", nullptr, 0, mrNone);
    left->addWidget(laSearch);
    left->addWidget(edSearch);
    left->addWidget(rbFile);
    left->addWidget(rbDir);
    left->addWidget(btnFind);
    left->addWidget(btnFindNext);
    left->addSpacing(12);
    left->addWidget(btnSelectAll);
    left->addWidget(btnDeselectAll);
    left->addSpacing(12);
    left->addWidget(btnExpand);
    left->addWidget(btnCollapse);
    left->addStretch(1);
    middle->addWidget(pnLeft);

    Splitter = new QSplitter(Qt::Horizontal, this);
    tvDirs = new QTreeView(Splitter);
    tvDirs->setObjectName(QStringLiteral("tvDirs"));
    tvDirs->setHeaderHidden(true);
    tvDirs->setUniformRowHeights(true);
    FDirModel = new TConfirmDirModel(this);
    tvDirs->setModel(FDirModel);
    lvFiles = new QTreeView(Splitter);
    lvFiles->setObjectName(QStringLiteral("lvFiles"));
    lvFiles->setRootIsDecorated(false);
    lvFiles->setUniformRowHeights(true);
    lvFiles->setAllColumnsShowFocus(true);
    lvFiles->setSelectionMode(QAbstractItemView::SingleSelection);
    lvFiles->setContextMenuPolicy(Qt::CustomContextMenu);
    lvFiles->header()->setSectionsClickable(true);
    lvFiles->header()->setSortIndicatorShown(true);
    lvFiles->header()->setStretchLastSection(false);
    lvFiles->setMouseTracking(true);
    FFileModel = new TConfirmFileModel(this, style(), imlGlyphs);
    lvFiles->setModel(FFileModel);
    // The name column takes the width that date and size leave over. For that the last section
    // must not stretch, which is switched off above.
    lvFiles->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    lvFiles->header()->resizeSection(1, 150);
    lvFiles->header()->resizeSection(2, 80);
    lvFiles->header()->setMinimumSectionSize(70);
    Splitter->addWidget(tvDirs);
    Splitter->addWidget(lvFiles);
    Splitter->setStretchFactor(1, 1);
    middle->addWidget(Splitter, 1);
    layout->addLayout(middle, 1);

    auto *bottom = new QHBoxLayout;
    auto *counts = new QVBoxLayout;
    laSelected = new QLabel(this);
    laSelected->setObjectName(QStringLiteral("laSelected"));
    laTotal = new QLabel(this);
    laTotal->setObjectName(QStringLiteral("laTotal"));
    counts->addWidget(laSelected);
    counts->addWidget(laTotal);
    bottom->addLayout(counts);
    bottom->addStretch(1);
    laQuestion = new QLabel(this);
    laQuestion->setObjectName(QStringLiteral("laQuestion"));
    bottom->addWidget(laQuestion);
    // The "Yes" button has no result of its own: its click handler checks first that something is
    // marked and then ends the dialog itself. "No" needs no check and carries mrCancel directly.
    btnYes = NewDialogButton(this, "btnYes", imlGlyphs, glYes, mrNone);
    btnNo = NewDialogButton(this, "btnNo", imlGlyphs, glNo, mrCancel);
    bottom->addWidget(btnYes);
    bottom->addWidget(btnNo);
    layout->addLayout(bottom);

    pmFiles = new QMenu(this);
    pmiShow = pmFiles->addAction(QString());
    pmiCompare = pmFiles->addAction(QString());
    pmFiles->addSeparator();
    pmiPrograms = pmFiles->addAction(QString());

    FDirModel->OnToggle = [this](TConfirmNode *Node) { NodeToggled(Node); };
    // The selection model is created by setModel, so this connection has to come after it. Moving
    // through the tree by mouse, keyboard or code then fills the file list.
    connect(tvDirs->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &Current) { ShowNode(FDirModel->Node(Current)); });
    // The file model does not declare its rows user checkable, so the view never switches a mark
    // by itself. A click anywhere in the row toggles it here, exactly once.
    connect(lvFiles, &QAbstractItemView::clicked, this, [this](const QModelIndex &Index) { ToggleRow(Index.row()); });
    connect(lvFiles->header(), &QHeaderView::sectionClicked, this, [this](int Column) { SortBy(Column); });
    connect(lvFiles, &QWidget::customContextMenuRequested, this, [this](QPoint Pos) { ContextMenu(Pos); });
    connect(btnFind, &QAbstractButton::clicked, this, [this] { Find(false); });
    connect(btnFindNext, &QAbstractButton::clicked, this, [this] { Find(true); });
    connect(edSearch, &QLineEdit::returnPressed, this, [this] { Find(false); });
    // Another kind of search starts again at the top.
    connect(rbFile, &QRadioButton::toggled, this, [this] {
        FFindIndex = -1;
        FFindNode = nullptr;
    });
    connect(btnSelectAll, &QAbstractButton::clicked, this, [this] { SelectAll(true); });
    connect(btnDeselectAll, &QAbstractButton::clicked, this, [this] { SelectAll(false); });
    connect(btnExpand, &QAbstractButton::clicked, tvDirs, &QTreeView::expandAll);
    // Collapsing everything would leave only the root line, so the root is opened again to keep
    // its direct subdirectories in sight.
    connect(btnCollapse, &QAbstractButton::clicked, this, [this] {
        tvDirs->collapseAll();
        tvDirs->expand(FDirModel->index(0, 0, QModelIndex()));
    });
    connect(btnYes, &QAbstractButton::clicked, this, [this] {
        // With nothing marked the dialog stays open after the message. A "Yes" therefore means at
        // least one selected entry, and callers need not handle an empty choice.
        if (FTree && FTree->SelectedCount() == 0) {
            ShowErrorMessage(SafeFormat(TrDlg("No %s selected!"), {FDirMode ? TrDlg("directories") : TrDlg("files")}));
            return;
        }
        done(mrYes);
    });
    connect(pmiShow, &QAction::triggered, this, [this] { ShowFile(lvFiles->currentIndex().row()); });
    connect(pmiCompare, &QAction::triggered, this, [this] { CompareFile(lvFiles->currentIndex().row()); });
    connect(pmiPrograms, &QAction::triggered, this, [this] { ChoosePrograms(); });
    lvFiles->installEventFilter(this);
    edSearch->installEventFilter(this);
    setTabOrder(edSearch, rbFile);
    setTabOrder(rbFile, rbDir);
    setTabOrder(rbDir, btnFind);
    setTabOrder(btnFind, btnFindNext);
    setTabOrder(btnFindNext, btnSelectAll);
    setTabOrder(btnSelectAll, btnDeselectAll);
    setTabOrder(btnDeselectAll, btnExpand);
    setTabOrder(btnExpand, btnCollapse);
    setTabOrder(btnCollapse, tvDirs);
    setTabOrder(tvDirs, lvFiles);
    setTabOrder(lvFiles, btnYes);
    setTabOrder(btnYes, btnNo);
    SetReadOnlyTabStops(this, QAccessible::isActive());
    // Must come last, since it writes to widgets and menu actions created above. As there is no
    // tree yet, it sets only the texts that do not depend on the mode.
    retranslate();
}

TConfirmFiles::~TConfirmFiles()
{
    if (TheDialog == this)
        TheDialog = nullptr;
}

// Sets the fixed texts first, then those that depend on the mode. It also sets the window title
// from scratch, so a task name added by Execute is lost and must be appended afterwards.
void TConfirmFiles::retranslate()
{
    laSearch->setText(TrDlg("&Search:"));
    rbFile->setText(TrDlg("File"));
    rbDir->setText(TrDlg("Directory"));
    btnFind->setText(TrDlg("Find"));
    btnFindNext->setText(TrDlg("Find next"));
    btnSelectAll->setText(TrDlg("Select all"));
    btnDeselectAll->setText(TrDlg("Deselect all"));
    btnExpand->setText(TrDlg("Show all directories"));
    btnCollapse->setText(TrDlg("Show only root directories"));
    btnYes->setText(TrDlg("&Yes"));
    btnNo->setText(TrDlg("&No"));
    pmiShow->setText(TrDlg("Show file"));
    pmiCompare->setText(TrDlg("Compare file"));
    pmiPrograms->setText(TrDlg("External programs ..."));
    tvDirs->setToolTip(TrDlg("Space or a click on the mark selects a directory with its files"));
    lvFiles->setToolTip(TrDlg("Space or a click selects a file"));
    edSearch->setToolTip(TrDlg("A name or a mask with * and ?"));
    // Before the first Execute and between two runs there is no valid mode, so title, question and
    // folder label are left alone.
    if (!FTree)
        return;
    if (FCleanMode) {
        laDir->setText(TrDlg("Root directory:"));
        const QString what = FDirMode ? TrDlg("directories") : TrDlg("files");
        setWindowTitle(SafeFormat(TrDlg("Delete %s"), {what}));
        laQuestion->setText(SafeFormat(TrDlg("Should all selected %s be deleted?"), {what}));
    } else {
        laDir->setText(FMode == cmRestoreZip ? TrDlg("From zip archive:") : TrDlg("From directory:"));
        setWindowTitle(TrDlg("Restore files"));
        laQuestion->setText(TrDlg("Should all selected files be restored?"));
    }
    // The column titles are computed on demand in headerData, so the header has to be told to
    // fetch them again after a change of language or mode.
    FFileModel->headerDataChanged(Qt::Horizontal, 0, 2);
}

// Loads the external programs only once. ConfirmFileList calls it each time, but after the first
// file name it does nothing, so programs chosen in the meantime are not overwritten by the stored
// ones. An empty name leaves the way open for a later call.
void TConfirmFiles::Init(const QString &AIniName)
{
    if (!FIniName.isEmpty() || AIniName.isEmpty())
        return;
    FIniName = AIniName;
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(FIniName);
    ViewProg = ini.ReadString(UtilitiesSection, QStringLiteral("Viewer"), QString());
    CompProg = ini.ReadString(UtilitiesSection, QStringLiteral("CompareProg"), QString());
    CompOpt = ini.ReadString(UtilitiesSection, QStringLiteral("CompareOptions"), QString());
}

// Without a preceding Init there is no file name and nothing is written. A failure to write is
// shown to the user and not passed on to the caller.
void TConfirmFiles::SaveToIni()
{
    if (FIniName.isEmpty())
        return;
    try {
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(FIniName, false);
        ini.WriteString(UtilitiesSection, QStringLiteral("Viewer"), ViewProg);
        ini.WriteString(UtilitiesSection, QStringLiteral("CompareProg"), CompProg);
        ini.WriteString(UtilitiesSection, QStringLiteral("CompareOptions"), CompOpt);
        ini.UpdateFile();
    } catch (const Exception &e) {
        ShowErrorMessage(e.Message());
    }
}

// Runs one question from start to end and returns True only for "Yes". Anzahl is the number of
// matching entries; it only decides whether there is anything to ask.
bool TConfirmFiles::Execute(TConfirmMode CMode, TContextMode ContextMode, const QString &Taskname,
                            const QString &Source, const QString &sDest, const QString &sAlter,
                            const QString &sTypen, const QString &sFilter, const QByteArray &ACryptPwd, int AKeyMode,
                            bool ShowEmpty, int Anzahl, TFileTransferList &AFileList)
{
    FMode = CMode;
    FContext = ContextMode;
    // Directory cleanup counts as both modes: cmCleanUpDirs sets FDirMode and FCleanMode,
    // cmCleanupFiles only FCleanMode, and the restore modes neither.
    FDirMode = CMode == cmCleanUpDirs;
    FCleanMode = CMode == cmCleanupFiles || FDirMode;
    FCryptPwd = ACryptPwd;
    FKeyMode = AKeyMode;
    FFindIndex = -1;
    FFindNode = nullptr;
    // Leaves before the tree, the copies or the wait cursor exist, so there is nothing to undo on
    // this path.
    if (Anzahl == 0) {
        ShowInfoMessage(FDirMode ? Tr("No matching directories found!") : TrDlg("No matching files found!"));
        return false;
    }
    FCopies = std::make_unique<TViewCopies>(GetProgTempDir());
    FTree = std::make_unique<TConfirmTree>(AFileList, FDirMode, ShowEmpty, FCleanMode);
    // Override cursors are stacked, so this needs the one matching restore before exec; otherwise
    // the dialog would open with the wait cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Building can take a while, so the callback lets windows repaint. User input is held back,
    // because a click could otherwise reach a half-built tree. The model receives the tree only
    // once it is complete.
    FTree->Build([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
    FDirModel->SetTree(FTree.get());
    // Directories to delete form one flat list, so search, selection buttons and tree are hidden
    // and the window is narrower.
    pnLeft->setVisible(!FDirMode);
    tvDirs->setVisible(!FDirMode);
    resize(FDirMode ? DirModeWidth : FileModeWidth, DialogHeight);
    // The two sizes add up to 1150, more than the window holds. QSplitter then uses them as
    // proportions, giving the tree 250 of 1150 parts, roughly a fifth.
    if (!FDirMode)
        Splitter->setSizes({TreeWidth, FileModeWidth});
    // Has to run after the tree exists, or the mode texts would be skipped, and before the task
    // name is added. As it sets the title anew, names of earlier runs do not pile up.
    retranslate();
    if (!Taskname.isEmpty())
        setWindowTitle(windowTitle() + QStringLiteral(" [") + Taskname + QStringLiteral(" ]"));
    laBase->setText(ExcludeTrailingDelimiter(Source));
    // Directory mode always shows its own prompt. File cleanup shows one only if the caller gave
    // no text, and restoring shows the caller's text as it is.
    laDest->setText(FDirMode ? TrDlg("Select directories:")
                    : FCleanMode && sDest.isEmpty() ? TrDlg("Select files:")
                                                    : sDest);
    QString notes;
    if (!sAlter.isEmpty())
        notes += sAlter + QLatin1Char('\n');
    if (!sTypen.isEmpty())
        notes += sTypen + QLatin1Char('\n');
    laNotes->setText(notes + sFilter);
    if (FDirMode) {
        FNode = nullptr;
        FFileModel->SetRows(FTree.get(), FTree->Rows(nullptr), false);
    } else {
        const QModelIndex root = FDirModel->index(0, 0, QModelIndex());
        tvDirs->expand(root);
        // Starts on the first folder below the root, because ShowNode lists no files for the root
        // itself. Only a root without children is selected directly, and the list is then empty.
        const QModelIndex first = FTree->Root()->Children.empty() ? root : FDirModel->index(0, 0, root);
        tvDirs->expand(first);
        tvDirs->setCurrentIndex(first);
        // Called directly as well, so that the list is filled even if the selection did not change
        // and sent no signal. A second call just loads the same rows again.
        ShowNode(FDirModel->Node(first));
    }
    UpdateCounts();
    UpdateMenu();
    QApplication::restoreOverrideCursor();
    // With the focus on "No", pressing Space straight away refuses instead of starting a restore
    // or deletion.
    btnNo->setFocus();
    const bool yes = exec() == mrYes;
    // Nothing of this list stays behind.
    FFileModel->SetRows(nullptr, {}, false);
    // Both models hold bare pointers into the tree and must let go before FTree is reset; the
    // other order would leave the views with dangling nodes.
    FDirModel->SetTree(nullptr);
    FNode = nullptr;
    FTree.reset();
    FCopies.reset();
    return yes;
}

void TConfirmFiles::done(int r)
{
    TVxForm::done(r);
}

bool TConfirmFiles::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(Event)->key();
        // Space acts on the current row just as a click does. Returning True swallows the key, so
        // the view does not handle it a second time.
        if (Watched == lvFiles && key == Qt::Key_Space) {
            ToggleRow(lvFiles->currentIndex().row());
            return true;
        }
        // Enter in the search field finds; it never ends the dialog.
        if (Watched == edSearch && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            // The key is consumed here and does not reach the field, so returnPressed does not
            // start a second search.
            Find(false);
            return true;
        }
    }
    return TVxForm::eventFilter(Watched, Event);
}

// Makes Node the folder on display and goes back to ascending names. Field and header arrow are
// reset together, so the next click on the name column turns to descending. The root or a null
// node gives an empty list.
void TConfirmFiles::ShowNode(TConfirmNode *Node)
{
    if (!FTree)
        return;
    FNode = Node;
    FColumn = ccName;
    FReverse = false;
    lvFiles->header()->setSortIndicator(ccName, Qt::AscendingOrder);
    const bool restore = FMode == cmRestore || FMode == cmRestoreZip;
    FFileModel->SetRows(FTree.get(), Node && Node != FTree->Root() ? FTree->Rows(Node) : std::vector<int>(), restore);
}

// Changes the mark in the tree first and then refreshes the views from it. A row outside the list,
// such as -1 without a current row, does nothing. In directory mode FNode is null and there is no
// folder tree to update.
void TConfirmFiles::ToggleRow(int Row)
{
    const int entry = FFileModel->Entry(Row);
    if (!FTree || entry < 0)
        return;
    FTree->ToggleRow(FNode, entry);
    FFileModel->RefreshAll();
    if (FNode)
        FDirModel->Refresh(FNode);
    UpdateCounts();
}

void TConfirmFiles::NodeToggled(TConfirmNode *Node)
{
    // The tree may refuse a folder with too many subdirectories. The views are refreshed in either
    // case, so they show the state the tree really has.
    if (!FTree->ToggleNode(Node))
        ShowInfoMessage(TrDlg("Since there are too many subdirectories\r\nonly selection of the lowest branch is possible!"));
    FDirModel->Refresh(Node);
    FFileModel->RefreshAll();
    UpdateCounts();
}

void TConfirmFiles::SelectAll(bool Selected)
{
    if (!FTree)
        return;
    FTree->SelectAll(Selected);
    // Starting at the root covers every folder, so no parents need a separate update.
    FDirModel->RefreshSubtree(FTree->Root());
    FFileModel->RefreshAll();
    UpdateCounts();
}

// The figures come from the tree and not from the rows on display, so marks in other folders count
// too. Call it after every change of marks.
void TConfirmFiles::UpdateCounts()
{
    const int n = FTree ? FTree->SelectedCount() : 0;
    if (FDirMode) {
        laSelected->setText(FormatCount(QString(), TrDlg("1 directory selected"), TrDlg("%u directories selected"), n,
                                        true));
        laTotal->clear();
    } else {
        laSelected->setText(FormatCount(QString(), TrDlg("1 file selected"), TrDlg("%u files selected"), n, true));
        laTotal->setText(TrDlg("Total: ") + SizeToStr(FTree ? FTree->SelectedSize() : 0));
    }
}

// Without a viewer the item stays enabled, since ShowFile then leaves the file to the system; a
// viewer that is set must exist. Comparing has no such fallback and is offered only in the cmAll
// context.
void TConfirmFiles::UpdateMenu()
{
    pmiShow->setEnabled(ViewProg.isEmpty() || QFileInfo(ViewProg).isFile());
    pmiCompare->setEnabled(FContext == cmAll && !CompProg.isEmpty() && QFileInfo(CompProg).isFile());
    pmiCompare->setVisible(FContext == cmAll);
}

// The same column again reverses the order, another one starts ascending: Date, Date, Size gives
// ascending, descending, ascending. The rows are fetched afresh and sorted as entry numbers, so
// the transfer list keeps its own order. TConfirmColumn must follow the column numbers.
void TConfirmFiles::SortBy(int Column)
{
    if (!FTree)
        return;
    FReverse = Column == FColumn ? !FReverse : false;
    FColumn = Column;
    std::vector<int> rows = FDirMode ? FTree->Rows(nullptr) : FNode ? FTree->Rows(FNode) : std::vector<int>();
    FTree->SortRows(rows, TConfirmColumn(Column), FReverse);
    const bool restore = FMode == cmRestore || FMode == cmRestoreZip;
    FFileModel->SetRows(FTree.get(), std::move(rows), restore);
    lvFiles->header()->setSortIndicator(Column, FReverse ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TConfirmFiles::SelectNode(TConfirmNode *Node)
{
    const QModelIndex index = FDirModel->IndexOf(Node);
    tvDirs->scrollTo(index);
    tvDirs->setCurrentIndex(index);
    // Changing the current index normally calls ShowNode through the signal. This covers the case
    // where none was sent, and leaves a folder already on display alone, so its sort order
    // survives a search.
    if (FNode != Node)
        ShowNode(Node);
}

// "Find" starts at the top, "Find next" after the last hit. The two kinds of search keep separate
// positions, FFindIndex for files and FFindNode for directories.
void TConfirmFiles::Find(bool Next)
{
    if (!FTree || edSearch->text().isEmpty())
        return;
    const QString mask = SearchMask(edSearch->text());
    if (rbFile->isChecked()) {
        const int found = FTree->FindFile(mask, Next ? FFindIndex : -1);
        if (found < 0) {
            // After a miss the position is forgotten, so pressing "Find next" again starts over at
            // the top.
            FFindIndex = -1;
            ShowErrorMessage(Tr("No matching files for Cleanup found!"));
            return;
        }
        FFindIndex = found;
        // Must come before the lookup below: it loads the rows of the folder holding the hit, and
        // Rows would otherwise still be those of the previous folder.
        SelectNode(FTree->NodeOf(found));
        const auto &rows = FFileModel->Rows;
        // The hit is an entry number, while its row depends on the current sorting, so it has to
        // be searched for. Making it current does not mark it; only a click or Space does.
        const auto it = std::find(rows.begin(), rows.end(), found);
        if (it != rows.end()) {
            const QModelIndex index = FFileModel->index(int(it - rows.begin()), 0);
            lvFiles->scrollTo(index);
            lvFiles->setCurrentIndex(index);
        }
    } else {
        TConfirmNode *node = FTree->FindNode(mask, Next ? FFindNode : nullptr);
        if (!node) {
            FFindNode = nullptr;
            ShowErrorMessage(Tr("No matching directories found!"));
            return;
        }
        FFindNode = node;
        SelectNode(node);
    }
}

void TConfirmFiles::ContextMenu(QPoint Pos)
{
    if (FContext == cmNone || !lvFiles->indexAt(Pos).isValid())
        return;
    // The menu actions work on the current row, so the row under the mouse has to become current
    // first.
    lvFiles->setCurrentIndex(lvFiles->indexAt(Pos));
    // Checked again on each opening, because a program can have disappeared from the disk since
    // the last time.
    UpdateMenu();
    // For a scrolling view Qt reports the position relative to the viewport, so that and not
    // lvFiles has to translate it; otherwise the menu would be off by the height of the header.
    pmFiles->popup(lvFiles->viewport()->mapToGlobal(Pos));
}

// The choice lives in the fields only; SaveToIni makes it permanent.
void TConfirmFiles::ChoosePrograms()
{
    if (SelectExternalPrograms(ViewProg, CompProg, CompOpt))
        UpdateMenu();
}

const QStringList &TConfirmFiles::TempFiles() const
{
    // Gives the returned reference something to point at while there are no copies. A reference to
    // the real list is valid only until Execute frees FCopies.
    static const QStringList none;
    return FCopies ? FCopies->Files() : none;
}

// Makes a copy of the entry for viewing and returns its path, or an empty string if there is none.
// Folders, error rows and a cancelled password end silently; a failed copy has already been
// reported, so callers simply stop.
QString TConfirmFiles::ViewFile(int Row)
{
    const int entry = FFileModel->Entry(Row);
    if (!FTree || !FCopies || entry < 0 || !IsFileEntry(FTree->List().GetFileType(entry)))
        return QString();
    const TFileTransferInfo &info = FTree->List().GetFileTransferInfo(entry);
    if (info.FromZip && ZipArchiveOf(FTree->List(), entry).isEmpty())
        return QString();
    // An unencrypted zip entry drops the remembered password, so the copy is made without one and
    // the next encrypted file asks for it again.
    if (info.FromZip && !info.Encrypted)
        FCryptPwd.clear();
    // Asks only if no password is known. A password that works stays in FCryptPwd, so further
    // encrypted files open without a question.
    if (info.Encrypted && FCryptPwd.isEmpty()) {
        const QString prompt = SafeFormat(TrDlg("To view encrypted file:\r\n%s\r\nrequires a password!"),
                                          {ShortenPath(info.FSource(), 50)});
        if (InputPasswordAnsi(windowTitle(), prompt, false, FCryptPwd) != mrOk || FCryptPwd.isEmpty()) {
            FCryptPwd.clear();
            return QString();
        }
    }
    QString path, err;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int code = FCopies->Make(FTree->List(), entry, FCryptPwd, FKeyMode, path, err);
    QApplication::restoreOverrideCursor();
    if (code == 0)
        return path;
    if ((code & emNumber) == errDecrypt) {
        // Forgetting the wrong password makes the next attempt ask again instead of failing with
        // the same one.
        FCryptPwd.clear();
        // For a zip entry the message names the archive, otherwise the source file itself.
        const QString file = info.FromZip ? ZipArchiveOf(FTree->List(), entry) : info.FSource();
        ShowErrorMessage(SafeFormat(TrDlg("The password entered for file:\r\n%s\r\nis invalid!"), {file}));
    } else {
        // Only the low twelve bits go into the message text: a code of 0x2005 is looked up as
        // 0x005.
        ShowErrorMessage(FormatFileError(code & 0xFFF, QString(), QString()) + QStringLiteral(":\r\n") + info.FSource()
                         + (err.isEmpty() ? QString() : QStringLiteral("\r\n") + err));
    }
    return QString();
}

// An empty path means there is nothing to show or the reason was already reported. The viewer gets
// the copy, never the file in the backup, and starts in the folder of that copy.
void TConfirmFiles::ShowFile(int Row)
{
    const QString file = ViewFile(Row);
    if (file.isEmpty())
        return;
    // Failures to start a viewer are not reported.
    if (ViewProg.isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(file));
    else
        QProcess::startDetached(ViewProg, {file}, GetParentDir(file));
}

void TConfirmFiles::CompareFile(int Row)
{
    const int entry = FFileModel->Entry(Row);
    if (!FTree || entry < 0 || CompProg.isEmpty())
        return;
    const QString current = FTree->List().GetFileTransferInfo(entry).FDest();
    // The existing file is checked before the copy is made, so the user is not asked for a
    // password when there is nothing to compare with.
    if (current.isEmpty() || !QFileInfo(current).isFile()) {
        ShowErrorMessage(SafeFormat(TrDlg("Original file not found: \"%s\""), {current}));
        return;
    }
    const QString file = ViewFile(Row);
    if (file.isEmpty())
        return;
    // Started detached, so the compare program runs on by itself and the dialog does not wait for
    // it.
    QProcess::startDetached(CompProg, CompareArguments(current, file, CompOpt), GetParentDir(file));
}

bool ConfirmFileList(TConfirmMode CMode, TContextMode ContextMode, const QString &Taskname, const QString &Source,
                     const QString &sDest, const QString &sAlter, const QString &sTypen, const QString &sFilter,
                     const QByteArray &ACryptPwd, int AKeyMode, bool ShowEmpty, int Anzahl,
                     TFileTransferList &AFileList)
{
    if (!TheDialog)
        TheDialog = new TConfirmFiles(nullptr);
    // Called every time, but only the first call with a file name loads the settings.
    TheDialog->Init(IniName);
    return TheDialog->Execute(CMode, ContextMode, Taskname, Source, sDest, sAlter, sTypen, sFilter, ACryptPwd,
                              AKeyMode, ShowEmpty, Anzahl, AFileList);
}

// Unpacks the request for ConfirmFileList. The task is shown by file name only, so
// "/tasks/home.ini" becomes "home.ini". Request.Selected serves as the number of matches, so 0
// leads to the message that nothing was found.
bool ConfirmFileRequest(const TConfirmRequest &Request, TFileTransferList &List)
{
    return ConfirmFileList(Request.Mode, Request.Context, QFileInfo(Request.TaskName).fileName(), Request.SourceText,
                           Request.DestText, Request.ModeText, Request.AgeText, Request.FilterText,
                           Request.CryptPwd, Request.KeyMode, Request.ShowEmpty, Request.Selected, List);
}

// Null until the first question has been asked, and again after the dialog was destroyed.
TConfirmFiles *ConfirmFilesDialog()
{
    return TheDialog;
}

// If no question was asked, no settings were loaded either, so skipping the write keeps the stored
// programs from being replaced by empty values.
void SaveConfirmFilesSettings()
{
    if (TheDialog)
        TheDialog->SaveToIni();
}
