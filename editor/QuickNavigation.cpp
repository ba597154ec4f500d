/*
 * Builds a menu of shortcuts into the task window, opened with F12 or a right click on the form.
 * Choosing an item usually brings the page of a control to the front and then focuses or clicks
 * that control, so the form's own handlers do the work. Build creates the tree and records each
 * source text in FTexts, from which retranslate sets the visible texts at the start and after a
 * language change. Popup first adapts the destination items to the task. Item finds entries by
 * object name, so these names must stay unique.
 */
#include "editor/QuickNavigation.h"

#include "controls/ComboBox.h"
#include "controls/KqButtons.h"
#include "controls/WinUtils.h"
#include "core/text/Translate.h"
#include "editor/BackupForm.h"
#include "editor/DestinationPage.h"
#include "editor/FilesPage.h"
#include "editor/MethodPage.h"
#include "editor/OptionsPage.h"
#include "editor/SubDirsPage.h"
#include "editor/TypeListsPage.h"
#include "editor/TypesPage.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeView>
#include <QTreeWidget>

namespace {

// The option pages of "Other options" › "Miscellaneous", in the order of
// the options list.
struct TOptionItem
{
    const char *Name;
    const char *Text;
};
// The position of a row is the number passed to ShowOptionsPage: phiTaskDesc is 0, phiSpeed 9 and
// phiMedia 14. A row inserted here without its counterpart in the options list makes all later
// items open the wrong page.
const TOptionItem OptionItems[] = {
    {"phiTaskDesc", N_("Task description")},
    {"phiTaskSec", N_("Task security")},
    {"phiLogFile", N_("Log file")},
    {"phiLogSet", N_("Log settings")},
    {"phiFilenames", N_("Filename processing")},
    {"phiJunction", N_("Junction points")},
    {"phiBuffer", N_("Copy settings")},
    {"phiTimeout", N_("Copy time out")},
    {"phiPriority", N_("Copy priority")},
    {"phiSpeed", N_("Transfer speed")},
    {"phiTimestamp", N_("Timestamp file")},
    {"phiSkip", N_("Skip directories")},
    {"phiScanDirs", N_("Scan directories")},
    {"phiDisplay", N_("Power options")},
    {"phiMedia", N_("Removable media")},
};

void Tick(QRadioButton *Button)
{
    // A click, so that the checks of the button run as they would for the
    // user.
    Button->click();
}

} // namespace

TQuickNavigation::TQuickNavigation(TBackupForm &AForm) : QObject(&AForm), Form(AForm)
{
    pmHelper = new QMenu(&Form);
    pmHelper->setObjectName(QStringLiteral("pmHelper"));
    // The pages of the form must exist by now, because Build reads their pointers and takes
    // buttons from them.
    Build();
    auto *open = new QAction(&Form);
    open->setShortcut(Qt::Key_F12);
    open->setShortcutContext(Qt::WindowShortcut);
    connect(open, &QAction::triggered, this, [this] { Popup(GetScreenTopRight(&Form)); });
    // A shortcut works only once its action belongs to a widget; with the window context it then
    // fires whichever child has the focus.
    Form.addAction(open);
    // Children that have no menu of their own pass a right click on.
    Form.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&Form, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &Pos) { Popup(Form.mapToGlobal(Pos)); });
    // Language changes arrive as events of the form, not of this object, so they have to be
    // watched there.
    Form.installEventFilter(this);
    // Build leaves titles and item texts empty; this call fills them for the first time.
    retranslate();
}

QAction *TQuickNavigation::Item(const QString &Name) const
{
    // The search covers children at any depth, including the actions that stand for submenus.
    // Those get no object name here and so do not match. An unknown name gives null.
    for (QAction *a : pmHelper->findChildren<QAction *>())
        if (a->objectName() == Name)
            return a;
    return nullptr;
}

void TQuickNavigation::ShowDestinationItems()
{
    // Read at each opening, so a change of destination shows the next time the menu appears. The
    // two "Select" items are left alone, which keeps the way to the other kind of destination
    // open.
    const bool ftp = Form.Task.BuFtp;
    // The result of Item is used unchecked, so these names must match those given in Build.
    for (const char *name : {"phiSelDest", "phiDestEdit", "phiVolName", "phiDestPlaceholder", "phiDestUser"})
        Item(QString::fromLatin1(name))->setVisible(!ftp);
    Item(QStringLiteral("phiFtpConn"))->setVisible(ftp);
}

void TQuickNavigation::Popup(QPoint Pos)
{
    // Has to come first: popup() shows the menu with the visibility set at that moment and returns
    // without waiting for a choice.
    ShowDestinationItems();
    pmHelper->popup(Pos);
}

bool TQuickNavigation::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == &Form && Event->type() == QEvent::LanguageChange)
        retranslate();
    // The base filter returns false, so the form still handles the event itself.
    return QObject::eventFilter(Watched, Event);
}

void TQuickNavigation::retranslate()
{
    // FTexts keeps the untranslated texts, so any later language can be set from them. A submenu
    // carries its text as a title and an item as its text, hence the two casts.
    for (const TText &t : FTexts) {
        if (auto *menu = qobject_cast<QMenu *>(t.Object))
            menu->setTitle(Tr(t.Text));
        else if (auto *action = qobject_cast<QAction *>(t.Object))
            action->setText(Tr(t.Text));
    }
}

QMenu *TQuickNavigation::SubMenu(QMenu *Parent, const char *Text)
{
    // The title stays empty until retranslate; a submenu added after that call needs another one.
    QMenu *menu = Parent->addMenu(QString());
    FTexts.push_back({menu, Text});
    return menu;
}

// Name is the key for Item(). Text must outlive the call, since FTexts keeps the pointer; the
// string literals passed by Build do.
QAction *TQuickNavigation::AddItem(QMenu *Menu, const char *Name, const char *Text, std::function<void()> Action)
{
    // Owned by the menu, so that Item() finds it below pmHelper.
    auto *item = new QAction(pmHelper);
    item->setObjectName(QString::fromLatin1(Name));
    Menu->addAction(item);
    // An empty Action leaves the item unconnected: it is shown and translated, and Item() finds
    // it, but this class does nothing when it is chosen.
    if (Action)
        connect(item, &QAction::triggered, this, std::move(Action));
    FTexts.push_back({item, Text});
    return item;
}

// ---- places ----------------------------------------------------------------------

void TQuickNavigation::DirsPage()
{
    Form.pcMain->setCurrentWidget(Form.tsDirs);
}

void TQuickNavigation::SubDirSelection()
{
    // Three choices have to agree before a control here can be seen: the shell tree among the
    // tools, the directories page of the window and the subdirectory page of the selections.
    // Several items call this first and then click or focus something else.
    Form.pcTools->setCurrentWidget(Form.tsShellTree);
    DirsPage();
    Form.pnSelections->setCurrentWidget(Form.SubDirsPage);
    FocusWhenVisible(Form.SubDirsPage->DirTreeView);
}

void TQuickNavigation::FileSelection()
{
    Form.pcTools->setCurrentWidget(Form.tsShellTree);
    DirsPage();
    // A tab widget finds just its direct pages. FilesPage lies inside a scrolling container, so
    // its tab is selected by index.
    Form.pnSelections->setCurrentIndex(spFiles); // the page scrolls in its tab
    FocusWhenVisible(Form.FilesPage->FilterBtn);
}

// Returns false when the tab "Types" is hidden. The directories page is in front even then, but
// selections and tools stay as they were. Callers use the result to decide about the focus.
bool TQuickNavigation::TypeSelection()
{
    DirsPage();
    if (!Form.pnSelections->isTabVisible(Form.pnSelections->indexOf(Form.TypesPage)))
        return false;
    Form.pnSelections->setCurrentWidget(Form.TypesPage);
    Form.pcTools->setCurrentWidget(Form.tsFileTypes);
    Form.TypeListsPage->FilterListeChange();
    return true;
}

void TQuickNavigation::PredefinedLists()
{
    // With the tab "Types" hidden, this goes no further than the directories page.
    if (TypeSelection())
        FocusWhenVisible(Form.TypeListsPage->FilterListe);
}

void TQuickNavigation::SettingsPage()
{
    Form.pcMain->setCurrentWidget(Form.tsSettings);
}

void TQuickNavigation::OptionsPage()
{
    Form.pcMain->setCurrentWidget(Form.tsOptions);
}

// Clicks the main method first and then, through TickIt, the variant below it. click() has no
// effect on a disabled button, so the order matters wherever a variant is enabled by its main
// method.
void TQuickNavigation::TickMethod(bool Zip, const std::function<void()> &TickIt)
{
    SettingsPage();
    Tick(Zip ? Form.MethodPage->rbZip : Form.MethodPage->rbSingle);
    TickIt();
}

// ---- the tree --------------------------------------------------------------------

void TQuickNavigation::Build()
{
    // The handlers run long after Build has returned, so they capture these pointers by value; a
    // reference to a local would dangle.
    TDestinationPage *dest = Form.DestPage;
    TSubDirsPage *subDirs = Form.SubDirsPage;
    TTypesPage *types = Form.TypesPage;
    TTypeListsPage *lists = Form.TypeListsPage;
    TMethodPage *method = Form.MethodPage;
    TOptionsPage *options = Form.OptionsPage;

    QMenu *destination = SubMenu(pmHelper, N_("Backup destination"));
    QMenu *local = SubMenu(destination, N_("Local or network"));
    AddItem(local, "phiLocalSelect", N_("Select"), [this] { Tick(Form.DestPage->rbWin); });
    // Calls the page's handler directly, without ticking rbWin or changing the page first.
    AddItem(local, "phiSelDest", N_("Select backup destination directory"), [dest] { dest->btnDestDirClick(); });
    // The edit belongs to the local destination, so that kind is chosen before the focus goes
    // there.
    AddItem(local, "phiDestEdit", N_("Edit backup destination directory"), [this] {
        Tick(Form.DestPage->rbWin);
        FocusWhenVisible(Form.BuZiel);
    });
    AddItem(local, "phiDestUser", N_("Connect to network resource using different credentials"),
            [dest] { dest->btnAccountClick(); });
    AddItem(local, "phiVolName", N_("Use volume name instead of drive letter"), [dest] { dest->btnVolumeClick(); });
    AddItem(local, "phiDestPlaceholder", N_("Insert placeholder"), [dest] { dest->pmiPlaceholderClick(); });
    QMenu *ftp = SubMenu(destination, N_("FTP server"));
    AddItem(ftp, "phiFtpSelect", N_("Select"), [this] { Tick(Form.DestPage->rbFtp); });
    // Has no handler here, and ShowDestinationItems shows it only while the task uses FTP.
    AddItem(ftp, "phiFtpConn", N_("FTP connection"), nullptr);

    QMenu *dirs = SubMenu(pmHelper, N_("Directories to be backed up"));
    // The page comes to the front before the click, so the user sees where the directory is added.
    AddItem(dirs, "phiAddDirSel", N_("Select and add directory to task"), [this] {
        SubDirSelection();
        Form.btFolder->click();
    });
    AddItem(dirs, "phiAddFileSel", N_("Select and add files to task"), [this] {
        SubDirSelection();
        Form.btAddFile->click();
    });
    AddItem(dirs, "phiDirList", N_("List of directories to be backed up"), [this] {
        SubDirSelection();
        FocusWhenVisible(Form.SelectedDirBox);
    });
    AddItem(dirs, "phiRemove", N_("Remove selected directory from task"), [this] {
        SubDirSelection();
        Form.RemBtn->click();
    });

    QMenu *detailed = SubMenu(pmHelper, N_("Detailed selections"));
    QMenu *sub = SubMenu(detailed, N_("Subdirectories"));
    AddItem(sub, "phiSubDirSel", N_("Select"), [this] { SubDirSelection(); });
    // Goes to the page and then clicks the radio button, so the choice also takes effect in the
    // form, as if made by hand.
    AddItem(sub, "phiDirExclude", N_("All except tagged"), [this, subDirs] {
        SubDirSelection();
        Tick(subDirs->rbExcludeDirs);
    });
    AddItem(sub, "phiDirInclude", N_("Tagged only"), [this, subDirs] {
        SubDirSelection();
        Tick(subDirs->rbIncludeDirs);
    });
    QMenu *dirFilters = SubMenu(sub, N_("Directory filters"));
    // The rows differ in name, text and button alone. A structured binding cannot be captured by
    // its plain name before C++20, so "button = button" copies the pointer into the handler. The
    // rows must also share one tuple type, or the list does not compile.
    for (const auto &[name, text, button] :
         {std::tuple{"phiDirFiltEdit", N_("Edit"), subDirs->EditDirFilterBtn},
          std::tuple{"phiDirFiltApply", N_("Apply"), subDirs->ApplyDirFilterBtn},
          std::tuple{"phiDirFiltRemove", N_("Remove"), subDirs->RemDirFilterBtn}})
        AddItem(dirFilters, name, text, [this, button = button] {
            SubDirSelection();
            button->click();
        });
    AddItem(sub, "phiSubdirsUpdate", N_("Update view"), [this] {
        SubDirSelection();
        Form.btnUpdate->click();
    });

    QMenu *files = SubMenu(detailed, N_("Files"));
    AddItem(files, "phiFileSel", N_("Select"), [this] { FileSelection(); });
    AddItem(files, "phiFileFilter", N_("Edit filename filter"), [this] {
        FileSelection();
        Form.FilesPage->FilterBtn->click();
    });
    AddItem(files, "phiTimeSlot", N_("Time slot"), [this] {
        FileSelection();
        FocusWhenVisible(Form.FilesPage->cbTimeSlot);
    });
    // Clicks the same button as the update items for subdirectories and types; the difference is
    // the selection page brought to the front before it.
    AddItem(files, "phiFilesUpdate", N_("Update view"), [this] {
        FileSelection();
        Form.btnUpdate->click();
    });

    QMenu *typeMenu = SubMenu(detailed, N_("Types"));
    // Where the tab "Types" is hidden, the item leads to the directories page and leaves the focus
    // alone.
    AddItem(typeMenu, "phiTypeSel", N_("Select"), [this] {
        if (TypeSelection())
            FocusWhenVisible(Form.TypesPage->lvInclude);
    });
    // The click follows also where the tab "Types" is hidden.
    for (const auto &[name, text, button] :
         {std::tuple{"phiApplyTypFilter", N_("Apply a filter for file type selection"), types->ExtFilterBtn},
          std::tuple{"phiInclAllTypes", N_("Include all file types"), types->AlleAnBtn},
          std::tuple{"phiInclSelTypes", N_("Include selected file types"), types->AnBtn},
          std::tuple{"phiExclAllTypes", N_("Exclude all file types"), types->AlleAusBtn},
          std::tuple{"phiTypesUpdate", N_("Update view"), Form.btnUpdate}})
        AddItem(typeMenu, name, text, [this, button = button] {
            if (TypeSelection())
                FocusWhenVisible(Form.TypesPage->lvInclude);
            button->click();
        });

    QMenu *predefined = SubMenu(detailed, N_("Preconfigured file type lists"));
    AddItem(predefined, "phiPreTypesSel", N_("Select"), [this] { PredefinedLists(); });
    for (const auto &[name, text, button] : {std::tuple{"phiPreTypesNew", N_("New"), lists->NeuFilterBtn},
                                             std::tuple{"phiPreTypesUpdate", N_("Update"), lists->UpdateFilterBtn},
                                             std::tuple{"phiPreTypesApply", N_("Apply"), lists->UseFilterBtn},
                                             std::tuple{"phiPreTypesRem", N_("Remove"), lists->DelFilterBtn},
                                             std::tuple{"phiPreTypesLoad", N_("Load"), lists->LoadFilterBtn},
                                             std::tuple{"phiPreTypesSave", N_("Save"), lists->SaveFilterBtn}})
        AddItem(predefined, name, text, [this, button = button] {
            // Reports nothing back, so the click follows even where the tab "Types" is hidden.
            PredefinedLists();
            button->click();
        });

    QMenu *settings = SubMenu(pmHelper, N_("Task settings"));
    AddItem(settings, "phiTaskSetSel", N_("Select"), [this, method] {
        SettingsPage();
        FocusGroup(method->gbDestMode);
    });
    QMenu *methods = SubMenu(settings, N_("Backup method"));
    QMenu *single = SubMenu(methods, N_("Separate files"));
    QMenu *zip = SubMenu(methods, N_("Zip archive(s)"));
    // isZip selects the main method clicked before the variant: phiZipDir clicks rbZip and then
    // rbZipDir, phiRoot clicks rbSingle and then rbRoot. Two rows share the text "Separated by
    // root directory" and are told apart by name, button and submenu. The inner handler copies
    // button too, as TickMethod takes it as a function without arguments.
    for (const auto &[menu, name, text, button, isZip] :
         {std::tuple{single, "phiDrives", N_("Separate directories for drives"), method->rbDrives, false},
          std::tuple{single, "phiOrigin", N_("Full original directory structure"), method->rbOrigin, false},
          std::tuple{single, "phiRoot", N_("Separated by root directory"), method->rbRoot, false},
          std::tuple{single, "phiOneDir", N_("One directory without full path"), method->rbOneDir, false},
          std::tuple{zip, "phiOneZip", N_("All files into one zip archive"), method->rbOneZip, true},
          std::tuple{zip, "phiZipRoot", N_("Separated by root directory"), method->rbZipRoot, true},
          std::tuple{zip, "phiZipDir", N_("Separated by drive and subdirectory"), method->rbZipDir, true},
          std::tuple{zip, "phiZipOrg", N_("Separated by subdirectory"), method->rbZipOrg, true}})
        AddItem(menu, name, text,
                [this, button = button, isZip = isZip] { TickMethod(isZip, [button] { Tick(button); }); });
    // Shown without a handler, like the FTP connection item.
    AddItem(zip, "phiZipName", N_("Name of zip archive"), nullptr);
    // The casts give all rows the same tuple type, as the controls are of different classes.
    for (const auto &[name, text, control] :
         {std::tuple{"phiBuMode", N_("Backup mode"), static_cast<QWidget *>(method->BuModeCB)},
          std::tuple{"phiProcess", N_("File processing"), static_cast<QWidget *>(method->gbProcess)},
          std::tuple{"phiOther", N_("Miscellaneous"), static_cast<QWidget *>(method->gbOther)}})
        AddItem(settings, name, text, [this, control = control] {
            SettingsPage();
            // The type lost through the casts is recovered here: the two group boxes go to
            // FocusGroup, while BuModeCB is focused itself.
            if (qobject_cast<QGroupBox *>(control))
                FocusGroup(control);
            else
                FocusWhenVisible(control);
        });

    QMenu *other = SubMenu(pmHelper, N_("Other options"));
    // These four share the options page and differ in the group that gets the focus.
    for (const auto &[name, text, group] :
         {std::tuple{"phiSync", N_("Synchronize backup directory"), options->gbSync},
          std::tuple{"phiSecure", N_("Security backup of old file versions"), options->gbSecure},
          std::tuple{"phiMail", N_("Settings for automatic E-Mail delivery after backup"), options->gbMail},
          std::tuple{"phiExtProg", N_("Apply external programs before and after backup"), options->gbExtProg}})
        AddItem(other, name, text, [this, group = group] {
            OptionsPage();
            FocusGroup(group);
        });
    QMenu *misc = SubMenu(other, N_("Miscellaneous"));
    // i is captured by value, so each item keeps its own row number although the loop goes on. The
    // size comes from the table, so a new row gets its item without a change here.
    for (int i = 0; i < int(std::size(OptionItems)); ++i)
        AddItem(misc, OptionItems[i].Name, OptionItems[i].Text, [this, i] { Form.ShowOptionsPage(i); });
}
