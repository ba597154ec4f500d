// The utility program list, its menu items and its editing dialog.
#include "controls/AppListDlg.h"

#include "controls/ImageLoader.h"
#include "controls/VxFormUtils.h"
#include "controls/WinUtils.h"
#include "core/fs/PathUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/IniFileUtils.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

namespace {

// The values are positions in the name list the constructor gives to imlGlyphs, so both must
// change together: glAdd is 2, the third name, "add". Two buttons share glEdit.
enum { glOk, glCancel, glAdd, glRemove, glEdit, glUp, glDown };

const QString CountKey = QStringLiteral("Count");
// Item names "miApp00" ...: the index follows the prefix.
const QString ItemPrefix = QStringLiteral("miApp");
// Questions and inputs appear below a button, moved left.
constexpr int AskOffsetX = -100;
constexpr int AskOffsetY = 10;

// Two digits are the least width, not a limit: entry 3 gives "App03", entry 100 gives "App100".
QString AppKey(int Index)
{
    return QStringLiteral("App%1").arg(Index, 2, 10, QLatin1Char('0'));
}

} // namespace

// For "Editor|/usr/bin/ed" Bar is 6, which gives the caption "Editor" and the path "/usr/bin/ed".
// A further "|" stays part of the path.
TAppDesc ParseAppValue(const QString &Value)
{
    const qsizetype Bar = Value.indexOf(QLatin1Char('|'));
    if (Bar < 0)
        return {Value, QString()};
    return {Value.left(Bar), Value.mid(Bar + 1)};
}

// ---- TAppList -------------------------------------------------------------------

TAppList::TAppList(const TAppList &Other) : FItems(Other.FItems)
{
}

// Takes over the entries alone. The menu, MenuSize and OnAppMenuClick stay those of this list, and
// its menu shows the new entries only after UpdateMenu.
TAppList &TAppList::operator=(const TAppList &Other)
{
    FItems = Other.FItems;
    return *this;
}

TAppList::~TAppList()
{
    // The menu can outlive the list, and the handlers of its items hold a pointer to this list, so
    // the items have to go first.
    SetMenu(nullptr);
}

int TAppList::AddApp(const QString &Desc, const QString &AppPath)
{
    FItems.push_back({Desc, AppPath});
    return Count() - 1;
}

void TAppList::Delete(int Index)
{
    // Other indexes are ignored, among them -1, the row of a list box without a selection.
    if (Index >= 0 && Index < Count())
        FItems.erase(FItems.begin() + Index);
}

void TAppList::Exchange(int A, int B)
{
    if (A >= 0 && B >= 0 && A < Count() && B < Count())
        std::swap(FItems[size_t(A)], FItems[size_t(B)]);
}

// Entries that fail the test leave no gap: with Count 3 and the program of App01 gone, two entries
// are added, and the next save numbers them App00 and App01. A missing Count reads as 0 and adds
// nothing; a missing key gives an empty caption and is passed over.
void TAppList::LoadFromIni(const TMemIniFile &Ini, const QString &Section)
{
    const int N = Ini.ReadInteger(Section, CountKey, 0);
    for (int i = 0; i < N; ++i) {
        const TAppDesc D = ParseAppValue(Ini.ReadString(Section, AppKey(i), QString()));
        if (!D.Caption.isEmpty() && !D.AppPath.isEmpty() && QFileInfo(D.AppPath).isFile())
            FItems.push_back(D);
    }
}

bool TAppList::LoadFromIni(const QString &FileName, const QString &Section)
{
    if (!QFileInfo::exists(FileName))
        return false;
    LoadFromIni(TMemIniFile(FileName), Section);
    return true;
}

// LoadFromIni reads no further than Count, so higher keys left from a longer list have no effect.
void TAppList::SaveToIni(TMemIniFile &Ini, const QString &Section) const
{
    Ini.WriteInteger(Section, CountKey, Count());
    for (int i = 0; i < Count(); ++i)
        Ini.WriteString(Section, AppKey(i), FItems[size_t(i)].Caption + QLatin1Char('|') + FItems[size_t(i)].AppPath);
}

void TAppList::SaveToIni(const QString &FileName, const QString &Section) const
{
    TUnicodeIniFile Ini = TUnicodeIniFile::CreateForWrite(FileName, false);
    SaveToIni(Ini, Section);
    Ini.UpdateFile();
}

void TAppList::SetMenu(QMenu *Value)
{
    // Has to run while FMenu and MenuSize still describe the old menu; after the next two lines
    // its items could no longer be found.
    RemoveMenuItems();
    FMenu = Value;
    // Marks the border between the menu's own items and those of the list, so it is counted before
    // AddMenuItems. With 4 own items the separator gets position 4 and the entries start at 5.
    // Whatever stands at or after the border is deleted by RemoveMenuItems, so the program must
    // not append items of its own while the menu is attached.
    MenuSize = FMenu ? int(FMenu->actions().size()) : 0;
    AddMenuItems();
}

// Needed after each change of the entries, since AddApp, Delete, Exchange and Assign do not touch
// the menu. MenuSize is not counted again here.
void TAppList::UpdateMenu()
{
    RemoveMenuItems();
    AddMenuItems();
}

void TAppList::RemoveMenuItems()
{
    // FMenu is a QPointer and turns null when the menu is destroyed first; its items are then no
    // longer touched.
    if (!FMenu)
        return;
    // A copy of the action list, so the positions stay valid while actions are taken out of the
    // menu.
    const QList<QAction *> Items = FMenu->actions();
    for (int i = MenuSize; i < Items.size(); ++i) {
        FMenu->removeAction(Items[i]);
        // removeAction only detaches the action, so it is deleted here. The separator lies behind
        // the border too and goes with the entries.
        delete Items[i];
    }
}

void TAppList::AddMenuItems()
{
    if (!FMenu || FItems.empty())
        return;
    if (MenuSize > 0)
        FMenu->addSeparator();
    for (int i = 0; i < Count(); ++i) {
        // A caption shows its "&" as it is.
        QString Text = FItems[size_t(i)].Caption;
        // Qt takes a single "&" as the mark of the shortcut letter: "Cut & Paste" has to be passed
        // as "Cut && Paste".
        Text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction *A = FMenu->addAction(Text);
        A->setObjectName(ItemPrefix + QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')));
        // With the action as context the connection ends when RemoveMenuItems deletes it. The
        // index is read back from the object name, "miApp07" giving 7, and the path comes from the
        // list as it is at the click, so the range is checked again in case entries were deleted
        // since the menu was made.
        QObject::connect(A, &QAction::triggered, A, [this, A] {
            bool Ok = false;
            const int Index = A->objectName().mid(ItemPrefix.size()).toInt(&Ok);
            if (Ok && Index < Count() && OnAppMenuClick)
                OnAppMenuClick(A, FItems[size_t(Index)].AppPath);
        });
    }
}

// ---- TAppListDialog -----------------------------------------------------------------

TAppListDialog::TAppListDialog(QWidget *Parent) : TVxForm(Parent)
{
    setObjectName(QStringLiteral("AppListDialog"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    SetHintKey(true);
    imlGlyphs = new TSVGIconImageList({QStringLiteral("ok"), QStringLiteral("cancel"), QStringLiteral("add"),
                                       QStringLiteral("remove"), QStringLiteral("edit"), QStringLiteral("arrow-up"),
                                       QStringLiteral("arrow-down")},
                                      24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});

    lbxStringList = new QListWidget(this);
    lbxStringList->setObjectName(QStringLiteral("lbxStringList"));
    lbxStringList->setMinimumSize(280, 220);
    // Also called with row -1 when ShowList clears the box, which empties the path. edAppPath is
    // created only below; that works because the box has no rows until ShowList runs.
    connect(lbxStringList, &QListWidget::currentRowChanged, this, [this](int Row) {
        edAppPath->setText(Row >= 0 && Row < AppList.Count() ? AppList[Row].AppPath : QString());
    });
    laAppPath = new QLabel(this);
    edAppPath = new QLineEdit(this);
    edAppPath->setObjectName(QStringLiteral("edAppPath"));
    edAppPath->setReadOnly(true);
    laAppPath->setBuddy(edAppPath);

    gbApp = new QGroupBox(this);
    gbApp->setObjectName(QStringLiteral("gbApp"));
    auto *App = new QVBoxLayout(gbApp);
    btnAdd = NewDialogButton(gbApp, "btnAdd", imlGlyphs, glAdd, 0);
    btnDelete = NewDialogButton(gbApp, "btnDelete", imlGlyphs, glRemove, 0);
    btnEdit = NewDialogButton(gbApp, "btnEdit", imlGlyphs, glEdit, 0);
    btnRename = NewDialogButton(gbApp, "btnRename", imlGlyphs, glEdit, 0);
    for (TKqButton *B : {btnAdd, btnDelete, btnEdit, btnRename})
        App->addWidget(B);
    connect(btnAdd, &QAbstractButton::clicked, this, &TAppListDialog::btnAddClick);
    connect(btnDelete, &QAbstractButton::clicked, this, &TAppListDialog::btnDeleteClick);
    connect(btnEdit, &QAbstractButton::clicked, this, &TAppListDialog::btnEditClick);
    connect(btnRename, &QAbstractButton::clicked, this, &TAppListDialog::btnRenameClick);

    gbOrder = new QGroupBox(this);
    gbOrder->setObjectName(QStringLiteral("gbOrder"));
    auto *Order = new QHBoxLayout(gbOrder);
    UpBtn = NewDialogButton(gbOrder, "UpBtn", imlGlyphs, glUp, 0);
    DownBtn = NewDialogButton(gbOrder, "DownBtn", imlGlyphs, glDown, 0);
    Order->addWidget(UpBtn);
    Order->addWidget(DownBtn);
    connect(UpBtn, &QAbstractButton::clicked, this, [this] { MoveClick(true); });
    connect(DownBtn, &QAbstractButton::clicked, this, [this] { MoveClick(false); });

    auto *Right = new QVBoxLayout;
    Right->addWidget(gbApp);
    Right->addWidget(gbOrder);
    Right->addStretch(1);
    auto *Top = new QHBoxLayout;
    Top->addWidget(lbxStringList, 1);
    Top->addLayout(Right);
    auto *Path = new QHBoxLayout;
    Path->addWidget(laAppPath);
    Path->addWidget(edAppPath, 1);
    auto *Main = new QVBoxLayout(this);
    Main->addLayout(Top, 1);
    Main->addLayout(Path);
    Main->addLayout(NewOkCancelRow(this, imlGlyphs, glOk, glCancel, OKBtn, CancelBtn));
    // Sets the text of every control, so it has to follow the creation of the last ones, OKBtn and
    // CancelBtn, which NewOkCancelRow fills in.
    retranslate();
}

void TAppListDialog::retranslate()
{
    setWindowTitle(TrDlg("Edit application list"));
    laAppPath->setText(TrDlg("Path:"));
    gbApp->setTitle(TrDlg("Application"));
    btnAdd->setText(TrDlg("Add"));
    btnDelete->setText(TrDlg("Remove"));
    btnEdit->setText(TrDlg("Change"));
    btnRename->setText(TrDlg("Rename"));
    gbOrder->setTitle(TrDlg("Change order"));
    UpBtn->setToolTip(TrDlg("Move item up"));
    DownBtn->setToolTip(TrDlg("Move item down"));
    OKBtn->setText(TrDlg("OK"));
    CancelBtn->setText(TrDlg("Cancel"));
}

// Builds the box again from AppList and selects Index. An index out of range, such as -1 for an
// empty list, leaves nothing selected and the path empty.
void TAppListDialog::ShowList(int Index)
{
    lbxStringList->clear();
    for (int i = 0; i < AppList.Count(); ++i)
        lbxStringList->addItem(AppList[i].Caption);
    if (Index < 0 || Index >= AppList.Count()) {
        edAppPath->clear();
        return;
    }
    lbxStringList->setCurrentRow(Index);
    // Set directly as well, because currentRowChanged comes only when the row really changes.
    edAppPath->setText(AppList[Index].AppPath);
}

QPoint TAppListDialog::AskPos(QWidget *Button) const
{
    return GetScreenBottomLeftXY(Button, AskOffsetX, AskOffsetY);
}

QString TAppListDialog::ChooseProgram(const QString &Dir, const QString &File)
{
    // An installed SelectProgram replaces the file dialog completely. In both cases an empty
    // result means that nothing was chosen.
    if (SelectProgram)
        return SelectProgram(Dir, File);
    QFileDialog Dialog(this, TrDlg("Select application"), Dir,
                       TrDlg("Programs") + QStringLiteral(" (*);;") + TrDlg("all") + QStringLiteral(" (*)"));
    Dialog.setFileMode(QFileDialog::ExistingFile);
    // Keeps the path of a chosen link itself instead of the path of its target.
    Dialog.setOption(QFileDialog::DontResolveSymlinks);
    if (!File.isEmpty())
        Dialog.selectFile(File);
    return Dialog.exec() == QDialog::Accepted ? Dialog.selectedFiles().value(0) : QString();
}

// Caption carries the proposal in and the entered text out; FileName serves only for the title.
// The callers pass a local copy, so a cancelled input changes no entry.
bool TAppListDialog::AskCaption(QWidget *Button, const QString &FileName, QString &Caption)
{
    return InputTextLine(AskPos(Button), SafeFormat(TrDlg("Application (%s)"), {QFileInfo(FileName).fileName()}),
                         TrDlg("Description:"), Caption);
}

void TAppListDialog::btnAddClick()
{
    const int Row = lbxStringList->currentRow();
    // The search starts beside the selected program, or in the directory given to Execute when no
    // row is selected.
    const QString Dir = Row < 0 ? ProgPath : QFileInfo(AppList[Row].AppPath).absolutePath();
    const QString File = ChooseProgram(Dir, QString());
    if (File.isEmpty())
        return;
    // The proposal drops only the last suffix: "edit.bin.sh" gives "edit.bin".
    QString Caption = QFileInfo(File).completeBaseName();
    if (!AskCaption(btnAdd, File, Caption))
        return;
    ShowList(AppList.AddApp(Caption, File));
}

void TAppListDialog::btnRenameClick()
{
    const int Row = lbxStringList->currentRow();
    if (Row < 0)
        return;
    QString Caption = AppList[Row].Caption;
    if (!AskCaption(btnRename, AppList[Row].AppPath, Caption))
        return;
    AppList[Row].Caption = Caption;
    ShowList(Row);
}

// Replaces program and caption together. The caption proposed is the new file's name, not the old
// caption, and the entry stays as it was unless both inputs are confirmed.
void TAppListDialog::btnEditClick()
{
    const int Row = lbxStringList->currentRow();
    if (Row < 0)
        return;
    const QFileInfo Old(AppList[Row].AppPath);
    const QString File = ChooseProgram(Old.absolutePath(), Old.fileName());
    if (File.isEmpty())
        return;
    QString Caption = QFileInfo(File).completeBaseName();
    if (!AskCaption(btnEdit, File, Caption))
        return;
    AppList[Row] = {Caption, File};
    ShowList(Row);
}

void TAppListDialog::btnDeleteClick()
{
    const int Row = lbxStringList->currentRow();
    if (Row < 0)
        return;
    if (!AskConfirmationAt(AskPos(btnDelete), SafeFormat(TrDlg("Remove application: \"%s\"?"), {AppList[Row].Caption}),
                           mbYes))
        return;
    AppList.Delete(Row);
    // Selects the entry that moved up into the gap. After the last of 5 entries (row 4) is
    // removed, min(4, 3) selects row 3; after the only one, min(0, -1) gives -1 and nothing is
    // selected.
    ShowList(std::min(Row, AppList.Count() - 1));
}

void TAppListDialog::MoveClick(bool Up)
{
    const int Row = lbxStringList->currentRow();
    const int To = Up ? Row - 1 : Row + 1;
    // Row is tested by itself because without a selection "down" gives To = 0, which would pass
    // the other two tests.
    if (Row < 0 || To < 0 || To >= AppList.Count())
        return;
    AppList.Exchange(Row, To);
    ShowList(To);
}

// Edits a copy in AppList, so Cancel leaves AList untouched. On OK only the entries go back; a
// menu attached to AList keeps its old items until the caller runs UpdateMenu.
bool TAppListDialog::Execute(QPoint APos, const QString &ATitle, const QString &AppPath, TAppList &AList)
{
    PlaceForm(this, APos);
    // Has to come after the constructor, whose retranslate sets the general title.
    setWindowTitle(ATitle);
    ProgPath = AppPath;
    AppList.Assign(AList);
    ShowList(0);
    lbxStringList->setFocus();
    const bool Ok = exec() == mrOk;
    if (Ok)
        AList.Assign(AppList);
    AppList.Clear();
    return Ok;
}

bool EditAppList(QPoint APos, const QString &ATitle, const QString &AppPath, TAppList &AList)
{
    TAppListDialog Dialog(QApplication::activeWindow());
    return Dialog.Execute(APos, ATitle, AppPath, AList);
}
