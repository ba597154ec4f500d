/*
 * Builds the dialogs that show or narrow what a backup covers, each run modally by a free function
 * at the end. Preview entries travel as marked text lines: helpers read the marker to decide
 * visibility and columns, and the form keeps the indexes of the shown entries for its search. Each
 * constructor creates the widgets and ends with retranslate, which needs them to exist; Execute or
 * Show then loads the state and opens the window. Variables handed in by reference are written
 * after OK alone. PreviewIniName has to be set before a preview opens, or its geometry is neither
 * read nor stored.
 */
#include "controls/FileListDialogs.h"

#include "controls/WinUtils.h"
#include "core/fs/PathUtils.h"
#include "core/settings/IniFileUtils.h"
#include "core/settings/TextFilter.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/StringUtils.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const char *const PreviewSection = "Preview";
// Shared by the previews that ShowSelectionPreview opens. While it is empty, Init returns early
// and SaveWindow has no file to write to.
QString PreviewIniName;

// Row colours of the preview: folders dark blue, excluded entries red.
const QColor FolderColor(0x00, 0x70, 0xA0);
const QColor ExcludedColor(0xFF, 0x00, 0x00);

QPushButton *NewButton(QWidget *Parent, const char *Name)
{
    auto *B = new QPushButton(Parent);
    B->setObjectName(QString::fromLatin1(Name));
    // In a QDialog a push button is auto-default, so one with the focus would take Enter for
    // itself. Switched off, Enter stays with the button that is set as default.
    B->setAutoDefault(false);
    return B;
}

// OK (the default) and Cancel at the right.
QHBoxLayout *NewButtonRow(QWidget *Parent, QPushButton *&OKBtn, QPushButton *&CancelBtn)
{
    // The row has no parent yet; the caller's addLayout takes it over. Both buttons come back
    // through the references, so the caller can connect them only after this call.
    auto *Row = new QHBoxLayout;
    OKBtn = NewButton(Parent, "OKBtn");
    OKBtn->setDefault(true);
    CancelBtn = NewButton(Parent, "CancelBtn");
    Row->addStretch();
    Row->addWidget(OKBtn);
    Row->addWidget(CancelBtn);
    return Row;
}

// Centred on the screen for a negative coordinate, else at APos inside
// the work area.
void PlaceAt(QWidget *Form, QPoint APos)
{
    // The size has to be settled first: centring and fitting both work from the form's width and
    // height.
    Form->adjustSize();
    if (APos.x() < 0 || APos.y() < 0) {
        PlaceForm(Form, QPoint(-1, -1));
        return;
    }
    int Left = APos.x(), Top = APos.y();
    FitToWorkArea(Left, Top, Form->width(), Form->height());
    Form->move(Left, Top);
}

} // namespace

// Decides from the marker at the start of the line. A folder "*docs" with 0 files passes dvAll and
// dvSelected but not dvNotEmpty; an excluded "#a.tmp" passes dvAll alone; a plain file passes all
// three.
bool PreviewRowVisible(const TPreviewEntry &Entry, TDirView View)
{
    const bool Excluded = Entry.Line.startsWith(QLatin1Char('#'));
    switch (View) {
    case dvAll:
        return true;
    case dvSelected:
        return !Excluded;
    case dvNotEmpty:
        // Leaves the switch for the strictest test below, so a value outside the enum ends there
        // too and the function always returns.
        break;
    }
    return !Excluded && (!Entry.Line.startsWith(QLatin1Char('*')) || Entry.Files != 0);
}

// Gives three texts in the order of the tree's columns, whatever the kind of entry. A folder shows
// its file count in the time column and an excluded entry its state; both leave the size empty.
QStringList PreviewColumns(const TPreviewEntry &Entry, bool Exclude)
{
    // An empty line has no first character to read. The null character stands in, matches neither
    // marker, and the line is then handled as a file with empty columns.
    const QChar Kind = Entry.Line.isEmpty() ? QChar() : Entry.Line.at(0);
    if (Kind == QLatin1Char('*'))
        return {Entry.Line.mid(1), FormatCount(TrDlg("No files"), TrDlg("1 file"), TrDlg("%u files"),
                                               int(Entry.Files), true),
                QString()};
    if (Kind == QLatin1Char('#'))
        return {Entry.Line.mid(1), Exclude ? TrDlg("not excluded") : TrDlg("excluded"), QString()};
    // A working copy, because each cut takes the leading item off it. "a.txt|10:30|5 KB" yields
    // "a.txt", then "10:30", and what is left, "5 KB", becomes the size.
    QString Rest = Entry.Line;
    const QString Name = CutNextItem(Rest, QLatin1Char('|'));
    const QString Time = CutNextItem(Rest, QLatin1Char('|'));
    return {Name, Time, Rest};
}

// The result is a position in Visible, which is also the row number in the tree, not an index into
// List. The whole stored line is compared, so the marker, time and size take part in the match as
// well as the name.
int FindPreviewRow(const QList<TPreviewEntry> &List, const QList<int> &Visible, int From, const QString &Text)
{
    // Plain text is widened to match anywhere: "rep" becomes "*rep*". Text that already holds a
    // wildcard is used as typed, so it has to describe the line from start to end.
    const QString Mask = Text.contains(QLatin1Char('*')) || Text.contains(QLatin1Char('?'))
                             ? Text
                             : QLatin1Char('*') + Text + QLatin1Char('*');
    // A negative start counts as 0. A start at or past the end skips the loop and gives -1, which
    // is how a search after a hit in the last row ends.
    for (int Row = std::max(From, 0); Row < Visible.size(); ++Row)
        if (MatchesFileMask(Mask.toLower(), List.at(Visible.at(Row)).Line.toLower()))
            return Row;
    return -1;
}

// ---- TShowFilePreview -------------------------------------------------------

TShowFilePreview::TShowFilePreview(QWidget *Parent) : TVxForm(Parent)
{
    setObjectName(QStringLiteral("ShowFilePreview"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    SetHintKey(true);
    resize(491, 436);
    auto *Layout = new QVBoxLayout(this);
    lblBase = new QLabel(this);
    lblBase->setObjectName(QStringLiteral("lblBase"));
    Layout->addWidget(lblBase);
    lvwFiles = new QTreeWidget(this);
    lvwFiles->setObjectName(QStringLiteral("lvwFiles"));
    lvwFiles->setRootIsDecorated(false);
    // Lets the view measure one row and use that height for the rest, which matters for long
    // lists. It holds only while the rows are equally high.
    lvwFiles->setUniformRowHeights(true);
    lvwFiles->setColumnCount(3);
    lvwFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvwFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Time and size keep their widths; the name takes the rest.
    lvwFiles->header()->setStretchLastSection(false);
    lvwFiles->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    lvwFiles->header()->setSectionResizeMode(1, QHeaderView::Fixed);
    lvwFiles->header()->setSectionResizeMode(2, QHeaderView::Fixed);
    lvwFiles->header()->resizeSection(1, ScaleToFormDpi(120, this));
    lvwFiles->header()->resizeSection(2, ScaleToFormDpi(70, this));
    Layout->addWidget(lvwFiles, 1);
    lblHinweis1 = new QLabel(this);
    lblHinweis1->setWordWrap(true);
    Layout->addWidget(lblHinweis1);
    // The three buttons share this parent, which makes them exclusive among themselves and lets
    // Execute hide the whole choice at once.
    rgDirs = new QWidget(this);
    rgDirs->setObjectName(QStringLiteral("rgDirs"));
    auto *DirsLayout = new QHBoxLayout(rgDirs);
    DirsLayout->setContentsMargins(0, 0, 0, 0);
    rbAll = new QRadioButton(rgDirs);
    rbSelected = new QRadioButton(rgDirs);
    rbNotEmpty = new QRadioButton(rgDirs);
    for (QRadioButton *R : {rbAll, rbSelected, rbNotEmpty}) {
        DirsLayout->addWidget(R);
        // Switching the choice makes two buttons report, the one going off and the one going on.
        // Reacting to the second alone builds the rows once per switch.
        connect(R, &QRadioButton::toggled, this, [this](bool On) {
            if (On)
                BuildRows();
        });
    }
    Layout->addWidget(rgDirs);
    auto *SearchRow = new QHBoxLayout;
    edSearch = new QLineEdit(this);
    edSearch->setObjectName(QStringLiteral("edSearch"));
    btSearch = NewButton(this, "btSearch");
    btSearchNext = NewButton(this, "btSearchNext");
    OKBtn = NewButton(this, "OKBtn");
    OKBtn->setDefault(true);
    SearchRow->addWidget(edSearch, 1);
    SearchRow->addWidget(btSearch);
    SearchRow->addWidget(btSearchNext);
    SearchRow->addStretch();
    SearchRow->addWidget(OKBtn);
    Layout->addLayout(SearchRow);
    connect(btSearch, &QPushButton::clicked, this, [this] { Search(false); });
    connect(btSearchNext, &QPushButton::clicked, this, [this] { Search(true); });
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    retranslate();
}

// The geometry is stored here rather than on closing, so it is written once, with the last
// position and size, however the window was closed.
TShowFilePreview::~TShowFilePreview()
{
    SaveWindow();
}

void TShowFilePreview::retranslate()
{
    setWindowTitle(TrDlg("Backup selection preview"));
    // The time column's title depends on ShowCrTm, so this has to run again whenever that flag
    // changes. The constructor's call still sees the default, false.
    lvwFiles->setHeaderLabels({TrDlg("Name"), ShowCrTm ? TrDlg("Created") : TrDlg("Modified"), TrDlg("Size")});
    lvwFiles->headerItem()->setTextAlignment(2, Qt::AlignRight);
    rbAll->setText(TrDlg("All"));
    rbSelected->setText(TrDlg("Only selected"));
    rbNotEmpty->setText(TrDlg("Only not empty"));
    rgDirs->setToolTip(TrDlg("Show directories"));
    edSearch->setPlaceholderText(TrDlg("Search for matching file or directory"));
    btSearch->setText(TrDlg("Find"));
    btSearchNext->setText(TrDlg("Find next"));
    OKBtn->setText(TrDlg("OK"));
}

void TShowFilePreview::Init(const QString &AIniName)
{
    // The name doubles as the mark that the geometry was read: a second call changes nothing, and
    // an empty name leaves the form free for a later Init.
    if (!FIniName.isEmpty() || AIniName.isEmpty())
        return;
    FIniName = AIniName;
    const TUnicodeIniFile Ini = TUnicodeIniFile::CreateForRead(FIniName);
    const QString Section = QString::fromLatin1(PreviewSection);
    // The current position and size serve as defaults, so a missing key leaves that value as it
    // is.
    move(Ini.ReadInteger(Section, QStringLiteral("Left"), x()), Ini.ReadInteger(Section, QStringLiteral("Top"), y()));
    resize(Ini.ReadInteger(Section, QStringLiteral("Width"), width()),
           Ini.ReadInteger(Section, QStringLiteral("Height"), height()));
}

void TShowFilePreview::SaveWindow()
{
    if (FIniName.isEmpty())
        return;
    // Called from the destructor, where an exception that got out would end the program; a file
    // that cannot be written must therefore be dealt with here.
    try {
        TUnicodeIniFile Ini = TUnicodeIniFile::CreateForWrite(FIniName, false);
        const QString Section = QString::fromLatin1(PreviewSection);
        Ini.WriteInteger(Section, QStringLiteral("Top"), y());
        Ini.WriteInteger(Section, QStringLiteral("Left"), x());
        Ini.WriteInteger(Section, QStringLiteral("Height"), height());
        Ini.WriteInteger(Section, QStringLiteral("Width"), width());
        Ini.UpdateFile();
    } catch (const std::exception &) {
        // A window that cannot be stored is not worth a message.
    }
}

// Loads one list and shows it. Flags and entries must be in place before the rows are built, since
// BuildRows reads them from the members.
void TShowFilePreview::Execute(const QString &ATitle, const QString &Base, const QString &Hint,
                               TPreviewOptions AOptions, const QList<TPreviewEntry> &AFL, bool Modal)
{
    setWindowTitle(ATitle);
    FileList = AFL;
    lblBase->setText(ShortenPath(Base, 45));
    lblHinweis1->setText(Hint);
    // The bit converts to bool, so a nonzero result of any size counts as true: poShowCrTm gives 8
    // and still sets the next flag.
    Exclude = AOptions & poExclude;
    ShowCrTm = AOptions & poShowCrTm;
    // Brings the column title in line with ShowCrTm. It also puts the standard window title back,
    // which is why ATitle is set once more after it.
    retranslate();
    setWindowTitle(ATitle);
    {
        // Checking a button would otherwise call BuildRows through its toggled signal, and again
        // below. rbAll needs no blocker: it can only go off here, and its handler ignores that.
        const QSignalBlocker Quiet1(rbNotEmpty), Quiet2(rbSelected);
        // Without the choice the strictest view applies: the hidden rbNotEmpty stays checked, so
        // excluded entries and folders with no files are left out and the user cannot bring them
        // back.
        if (AOptions & poNoDirSel) {
            rgDirs->hide();
            rbNotEmpty->setChecked(true);
        } else {
            rgDirs->show();
            (AOptions & poNotEmpty ? rbNotEmpty : rbSelected)->setChecked(true);
        }
    }
    // Called directly because the signals were blocked, and because a button that was already
    // checked would not have reported even without that.
    BuildRows();
    if (Modal)
        exec();
    else
        show();
}

// With none of the buttons checked, as before the first Execute, the answer is dvNotEmpty.
TDirView TShowFilePreview::View() const
{
    return rbAll->isChecked() ? dvAll : rbSelected->isChecked() ? dvSelected : dvNotEmpty;
}

// Works in two steps: FileIndex first collects the entries that pass the view, then one tree row
// is made for each, in the same order. With "*docs" (0 files), "a.txt|10:30|5 KB" and "#b.tmp",
// dvNotEmpty gives FileIndex [1], so tree row 0 shows entry 1; dvSelected gives [0, 1].
void TShowFilePreview::BuildRows()
{
    FileIndex.clear();
    const TDirView Dirs = View();
    for (int i = 0; i < FileList.size(); ++i)
        if (PreviewRowVisible(FileList.at(i), Dirs))
            FileIndex << i;
    // Deletes the old row items, so pointers to them must not be kept across a rebuild.
    lvwFiles->clear();
    QList<QTreeWidgetItem *> Rows;
    Rows.reserve(FileIndex.size());
    for (const int i : std::as_const(FileIndex)) {
        const TPreviewEntry &Entry = FileList.at(i);
        auto *Row = new QTreeWidgetItem(PreviewColumns(Entry, Exclude));
        Row->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        // The icon follows the "*" marker alone, so an excluded entry gets the file icon even if
        // it was a folder.
        const QStyle::StandardPixmap Icon =
            Entry.Line.startsWith(QLatin1Char('*')) ? QStyle::SP_DirIcon : QStyle::SP_FileIcon;
        Row->setIcon(0, style()->standardIcon(Icon));
        if (Entry.Line.startsWith(QLatin1Char('*')))
            for (int c = 0; c < 3; ++c)
                Row->setForeground(c, FolderColor);
        else if (Entry.Line.startsWith(QLatin1Char('#')))
            for (int c = 0; c < 3; ++c)
                Row->setForeground(c, ExcludedColor);
        Rows << Row;
    }
    // Added in one go, so the view handles a single insertion instead of one per row. The tree
    // owns the items from here on.
    lvwFiles->addTopLevelItems(Rows);
    // Row numbers from the previous view no longer fit, so Find next starts again at the top.
    FindIndex = 0;
    if (!Rows.isEmpty())
        lvwFiles->scrollToItem(Rows.constFirst());
}

// FindIndex is the row where the next search begins. After a hit in row 4 it is 5; a miss leaves
// it where it was, so a repeated Find next gives the same message instead of starting over.
void TShowFilePreview::Search(bool Next)
{
    if (!Next)
        FindIndex = 0;
    const int Row = FindPreviewRow(FileList, FileIndex, FindIndex, edSearch->text());
    if (Row < 0) {
        ShowTypedMessage(TrDlg("No more matches found!"), mdtInformation);
        return;
    }
    // The row found in FileIndex can be used directly because the tree is not sorted. Sorting it
    // by column would break this link.
    QTreeWidgetItem *Item = lvwFiles->topLevelItem(Row);
    lvwFiles->setCurrentItem(Item);
    lvwFiles->scrollToItem(Item);
    FindIndex = Row + 1;
}

// ---- TShowFilesDialog -------------------------------------------------------

TShowFilesDialog::TShowFilesDialog(QWidget *Parent) : TVxForm(Parent)
{
    setObjectName(QStringLiteral("ShowFilesDialog"));
    SetHintKey(true);
    resize(640, 420);
    auto *Layout = new QVBoxLayout(this);
    pnTop = new QLabel(this);
    pnTop->setObjectName(QStringLiteral("pnTop"));
    Layout->addWidget(pnTop);
    FModel = new QFileSystemModel(this);
    // Hidden and system entries are listed too. "." and ".." are kept out, so the way up leads
    // through btnDirUp.
    FModel->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    lvFiles = new QTreeView(this);
    lvFiles->setObjectName(QStringLiteral("lvFiles"));
    lvFiles->setModel(FModel);
    lvFiles->setRootIsDecorated(false);
    // Folders do not unfold in place: a double click makes the folder the new root of the view, so
    // one level is shown at a time.
    lvFiles->setItemsExpandable(false);
    lvFiles->setSortingEnabled(true);
    lvFiles->sortByColumn(0, Qt::AscendingOrder);
    lvFiles->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    Layout->addWidget(lvFiles, 1);
    auto *Bottom = new QHBoxLayout;
    btnDirUp = NewButton(this, "btnDirUp");
    btnDirUp->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    OKBtn = NewButton(this, "OKBtn");
    OKBtn->setDefault(true);
    Bottom->addWidget(btnDirUp);
    Bottom->addStretch();
    Bottom->addWidget(OKBtn);
    Layout->addLayout(Bottom);
    // A double click on a file does nothing here.
    connect(lvFiles, &QTreeView::doubleClicked, this, [this](const QModelIndex &Index) {
        if (FModel->isDir(Index))
            OpenFolder(FModel->filePath(Index));
    });
    connect(btnDirUp, &QPushButton::clicked, this, [this] { OpenFolder(QFileInfo(FCurrent).path()); });
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    retranslate();
}

void TShowFilesDialog::retranslate()
{
    btnDirUp->setToolTip(TrDlg("One directory up"));
    OKBtn->setText(TrDlg("Close"));
}

void TShowFilesDialog::OpenFolder(const QString &Path)
{
    // Resolves ".." and doubled slashes before the test, which compares text: "/data/a/../b" is
    // tested as "/data/b". The slash added to both sides keeps "/data/ab" from passing as a folder
    // below "/data/a". A refused path leaves the view, FCurrent and the labels unchanged.
    const QString Clean = QDir::cleanPath(Path);
    // Never above the start folder.
    if (Clean != RootName && !(Clean + QLatin1Char('/')).startsWith(RootName + QLatin1Char('/')))
        return;
    FCurrent = Clean;
    // setRootPath makes the model load and watch the folder and returns its index; setting that as
    // root limits the view to the folder's contents.
    lvFiles->setRootIndex(FModel->setRootPath(Clean));
    pnTop->setText(Clean);
    lvFiles->setToolTip(TrDlg("Directory:") + QLatin1Char(' ') + Clean);
    // The start folder compares by its exact name: another case is another
    // folder here.
    btnDirUp->setEnabled(Clean != RootName);
}

void TShowFilesDialog::Show(const QString &ATitle, const QString &Dir, bool Modal)
{
    setWindowTitle(ATitle.isEmpty() ? TrDlg("Show files") : ATitle);
    // With no such folder the user gets the message alone: the window is not opened, and RootName
    // and FCurrent keep their values.
    if (!QFileInfo(Dir).isDir()) {
        ShowErrorMessage(SafeFormat(TrDlg("Directory not found:\r\n%s!"), {Dir}));
        return;
    }
    // Must be set before OpenFolder, which checks each path against it. It is cleaned the same
    // way, as the two are compared as text.
    RootName = QDir::cleanPath(Dir);
    OpenFolder(RootName);
    if (Modal)
        exec();
    else
        show();
}

// ---- TConfirmDelDirDialog ---------------------------------------------------

TConfirmDelDirDialog::TConfirmDelDirDialog(QWidget *Parent) : TVxForm(Parent)
{
    setObjectName(QStringLiteral("ConfirmDelDirDialog"));
    auto *Layout = new QVBoxLayout(this);
    laCaption = new QLabel(this);
    laSDir = new QLabel(this);
    laSDir->setObjectName(QStringLiteral("laSDir"));
    laMsg = new QLabel(this);
    laDDir = new QLabel(this);
    laDDir->setObjectName(QStringLiteral("laDDir"));
    cbConfirm = new QCheckBox(this);
    cbConfirm->setObjectName(QStringLiteral("cbConfirm"));
    // The casts give the braced list one element type; labels and a check box together would not
    // let the compiler deduce it.
    for (QWidget *W : {static_cast<QWidget *>(laCaption), static_cast<QWidget *>(laSDir),
                       static_cast<QWidget *>(laMsg), static_cast<QWidget *>(laDDir),
                       static_cast<QWidget *>(cbConfirm)})
        Layout->addWidget(W);
    QHBoxLayout *Buttons = NewButtonRow(this, OKBtn, CancelBtn);
    Layout->addLayout(Buttons);
    // clicked is sent for the user's action but not for setChecked, so the reset in Execute does
    // not count as a touch.
    connect(cbConfirm, &QCheckBox::clicked, this, [this] { FTouched = true; });
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        // The tick is tested first, because ticking sets FTouched as well. Ticked and cleared
        // again leaves FTouched set and gives mrNo.
        done(cbConfirm->isChecked() ? mrYes : FTouched ? mrNo : mrOk);
    });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(mrCancel); });
    setMinimumWidth(420);
    retranslate();
}

void TConfirmDelDirDialog::retranslate()
{
    setWindowTitle(TrDlg("Confirmation"));
    laCaption->setText(TrDlg("Do not backup this directory anymore:"));
    laMsg->setText(TrDlg("Assigned backup directory:"));
    cbConfirm->setText(TrDlg("Delete all files backed-up from this directory"));
    OKBtn->setText(TrDlg("Yes"));
    CancelBtn->setText(TrDlg("No"));
}

// Shortens from the full paths in FSDir and FDDir, not from the label texts, so a window made
// wider shows more of them again. The floor of 100 keeps a label that has not been laid out yet
// from reducing its path to almost nothing.
void TConfirmDelDirDialog::ShowNames()
{
    laSDir->setText(MinimizeName(FSDir, laSDir->fontMetrics(), std::max(laSDir->width(), 100)));
    laDDir->setText(MinimizeName(FDDir, laDDir->fontMetrics(), std::max(laDDir->width(), 100)));
}

void TConfirmDelDirDialog::resizeEvent(QResizeEvent *Event)
{
    TVxForm::resizeEvent(Event);
    ShowNames();
}

int TConfirmDelDirDialog::Execute(QPoint APos, const QString &SDir, const QString &DDir)
{
    FSDir = SDir;
    FDDir = DDir;
    // Both are reset on each call, so an answer from an earlier run of the same form cannot leak
    // into this one.
    FTouched = false;
    cbConfirm->setChecked(false);
    // Comes before the placing because the label texts count towards the size that PlaceAt gives
    // the form. Resizing then fits the paths to the real width.
    ShowNames();
    PlaceAt(this, APos);
    const int Result = exec();
    // Closed by the window manager: as No.
    return Result == QDialog::Rejected ? mrCancel : Result;
}

// ---- TConfirmDeleteDialog ---------------------------------------------------

TConfirmDeleteDialog::TConfirmDeleteDialog(QWidget *Parent) : TVxForm(Parent)
{
    setObjectName(QStringLiteral("ConfirmDeleteDialog"));
    auto *Layout = new QVBoxLayout(this);
    laHint = new QLabel(this);
    laConf = new QLabel(this);
    cbDeleteDirs = new QCheckBox(this);
    cbDeleteDirs->setObjectName(QStringLiteral("cbDeleteDirs"));
    cbDelRootDir = new QCheckBox(this);
    cbDelRootDir->setObjectName(QStringLiteral("cbDelRootDir"));
    for (QWidget *W : {static_cast<QWidget *>(laHint), static_cast<QWidget *>(laConf),
                       static_cast<QWidget *>(cbDeleteDirs), static_cast<QWidget *>(cbDelRootDir)})
        Layout->addWidget(W);
    QHBoxLayout *Buttons = NewButtonRow(this, OKBtn, CancelBtn);
    Layout->addLayout(Buttons);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    retranslate();
}

void TConfirmDeleteDialog::retranslate()
{
    laHint->setText(TrDlg("Files will be deleted at source after backup!"));
    laConf->setText(TrDlg("Are you sure you wish to do this?"));
    cbDeleteDirs->setText(TrDlg("Delete also empty subdirectories at source"));
    cbDelRootDir->setText(TrDlg("Delete also empty root directories at source"));
    OKBtn->setText(TrDlg("Yes"));
    CancelBtn->setText(TrDlg("No"));
}

// DelDirs is both the preset and the result. With 2 passed in, cbDelRootDir alone starts ticked;
// ticking the other as well returns 3.
bool TConfirmDeleteDialog::Execute(const QString &Titel, int &DelDirs)
{
    setWindowTitle(Titel);
    cbDeleteDirs->setChecked(DelDirs & 1);
    cbDelRootDir->setChecked(DelDirs & 2);
    PlaceAt(this, QPoint(-1, -1));
    // Leaving here keeps DelDirs as the caller passed it.
    if (exec() != QDialog::Accepted)
        return false;
    // Built anew from the two boxes, so further bits in the incoming value are not carried over.
    DelDirs = (cbDeleteDirs->isChecked() ? 1 : 0) | (cbDelRootDir->isChecked() ? 2 : 0);
    return true;
}

// ---- TSelectFilesDialog -----------------------------------------------------

TSelectFilesDialog::TSelectFilesDialog(QWidget *Parent) : TVxForm(Parent)
{
    setObjectName(QStringLiteral("SelectFilesDialog"));
    SetHintKey(true);
    auto *Layout = new QGridLayout(this);
    lePath = new QLineEdit(this);
    lePath->setObjectName(QStringLiteral("lePath"));
    lePath->setReadOnly(true);
    Layout->addWidget(lePath, 0, 0, 1, 3);
    FileListBox = new QListWidget(this);
    FileListBox->setObjectName(QStringLiteral("FileListBox"));
    FileListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lbFiles = new QListWidget(this);
    lbFiles->setObjectName(QStringLiteral("lbFiles"));
    lbFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto *Middle = new QVBoxLayout;
    btnAdd = NewButton(this, "btnAdd");
    btnAdd->setText(QStringLiteral(">"));
    btnRemove = NewButton(this, "btnRemove");
    btnRemove->setText(QStringLiteral("<"));
    Middle->addStretch();
    Middle->addWidget(btnAdd);
    Middle->addWidget(btnRemove);
    Middle->addStretch();
    Layout->addWidget(FileListBox, 1, 0);
    Layout->addLayout(Middle, 1, 1);
    Layout->addWidget(lbFiles, 1, 2);
    cbInvert = new QCheckBox(this);
    cbInvert->setObjectName(QStringLiteral("cbInvert"));
    Layout->addWidget(cbInvert, 2, 0, 1, 3);
    QHBoxLayout *Buttons = NewButtonRow(this, OKBtn, CancelBtn);
    Layout->addLayout(Buttons, 3, 0, 1, 3);
    connect(btnAdd, &QPushButton::clicked, this, &TSelectFilesDialog::AddSelected);
    // A double click selects the item first, so the slot can work from the selection and needs no
    // item argument.
    connect(FileListBox, &QListWidget::itemDoubleClicked, this, &TSelectFilesDialog::AddSelected);
    connect(btnRemove, &QPushButton::clicked, this, &TSelectFilesDialog::RemoveSelected);
    connect(lbFiles, &QListWidget::itemDoubleClicked, this, &TSelectFilesDialog::RemoveSelected);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    resize(560, 380);
    retranslate();
}

void TSelectFilesDialog::retranslate()
{
    setWindowTitle(TrDlg("Files to be backed up"));
    lePath->setToolTip(TrDlg("Directory:"));
    FileListBox->setToolTip(TrDlg("Existing files:"));
    lbFiles->setToolTip(TrDlg("Selected files:"));
    btnAdd->setToolTip(TrDlg("Add selected files"));
    btnRemove->setToolTip(TrDlg("Remove selected files"));
    cbInvert->setText(TrDlg("Backup all files except the selected"));
    OKBtn->setText(TrDlg("OK"));
    CancelBtn->setText(TrDlg("Cancel"));
}

void TSelectFilesDialog::AddSelected()
{
    // Refused names are collected and reported in one message after the loop, while the remaining
    // selected files are still added.
    QStringList Refused;
    for (const QListWidgetItem *Item : FileListBox->selectedItems()) {
        const QString Name = Item->text();
        // The filter joins its names with "|" and cannot quote one.
        if (Name.contains(QLatin1Char('|'))) {
            Refused << Name;
            continue;
        }
        // Keeps a name from being listed twice. The match respects case, so "a.txt" and "A.txt"
        // can stand side by side.
        if (lbFiles->findItems(Name, Qt::MatchExactly).isEmpty())
            lbFiles->addItem(Name);
    }
    if (!Refused.isEmpty())
        ShowErrorMessage(SafeFormat(TrDlg("File names with \"|\" cannot be selected:\r\n%s"),
                                    {Refused.join(QStringLiteral("\r\n"))}));
}

void TSelectFilesDialog::RemoveSelected()
{
    // Deleting an item also takes it out of its list widget. selectedItems returns a list of its
    // own, so the loop is not disturbed by the rows going away.
    qDeleteAll(lbFiles->selectedItems());
}

// Translates between the filter's text and the right-hand list: "a.txt|b.txt" becomes two rows,
// and the rows are joined the same way after OK. Names in the filter are listed even if the folder
// no longer holds such a file.
bool TSelectFilesDialog::Execute(QPoint APos, const QString &Dir, TTextFilter &AFilter)
{
    lePath->setText(Dir);
    FileListBox->clear();
    // Files only, hidden ones too; a line break in a name would break the list.
    for (const QString &Name : QDir(Dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        FileListBox->addItem(Name);
    cbInvert->setChecked(AFilter.Mode() == fmExclude);
    lbFiles->clear();
    const QString Text = AFilter.Filter();
    // A filter that matches everything names no single files, so the list starts empty instead of
    // showing the pattern as a row.
    if (!Text.isEmpty() && Text != AFilter.MatchAll())
        lbFiles->addItems(Text.split(QLatin1Char('|'), Qt::SkipEmptyParts));
    PlaceAt(this, APos);
    // On Cancel or Esc neither mode nor text of AFilter is touched.
    if (exec() != QDialog::Accepted)
        return false;
    QStringList Names;
    for (int i = 0; i < lbFiles->count(); ++i)
        Names << lbFiles->item(i)->text();
    AFilter.SetMode(cbInvert->isChecked() ? fmExclude : fmInclude);
    // With no rows left this sets an empty filter text, together with the mode chosen above.
    AFilter.SetFilter(Names.join(QLatin1Char('|')));
    return true;
}

// ---- Wrappers -----------------------------------------------------------------

void SetPreviewIniName(const QString &IniName)
{
    PreviewIniName = IniName;
}

void ShowSelectionPreview(const QString &ATitle, const QString &Base, const QString &Hint, TPreviewOptions AOptions,
                          const QList<TPreviewEntry> &AFL)
{
    // The form lives for this call only, which suits the modal default of Execute; shown
    // non-modally it would be gone at once. Init comes first so that the stored geometry applies
    // when the window opens, and the destructor writes it back on return.
    TShowFilePreview Form(GetMainForm());
    Form.Init(PreviewIniName);
    Form.Execute(ATitle, Base, Hint, AOptions, AFL);
}

void ShowDirectoryFiles(const QString &ATitle, const QString &Dir)
{
    TShowFilesDialog Form(GetMainForm());
    Form.Show(ATitle, Dir);
}

// The result is one of four codes, not a yes or no, so compare it by name: mrNo and mrOk both
// confirm the removal but keep the backed-up files.
int ConfirmDeleteDirectory(QPoint APos, const QString &SDir, const QString &DDir)
{
    TConfirmDelDirDialog Form(GetMainForm());
    return Form.Execute(APos, SDir, DDir);
}

bool ConfirmDeleteSource(const QString &Titel, int &DelDirs)
{
    TConfirmDeleteDialog Form(GetMainForm());
    return Form.Execute(Titel, DelDirs);
}

bool SelectBackupFilesAt(QPoint APos, const QString &Dir, TTextFilter &AFilter)
{
    TSelectFilesDialog Form(GetMainForm());
    return Form.Execute(APos, Dir, AFilter);
}

bool SelectBackupFiles(const QString &Dir, TTextFilter &AFilter)
{
    // The negative point asks PlaceAt to centre the dialog.
    return SelectBackupFilesAt(QPoint(-1, -1), Dir, AFilter);
}
