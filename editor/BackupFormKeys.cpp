// The task window's hot keys. The window sees them before its focused
// control, so that a line edit's own Ctrl+D or a list's F2 never hides them.
#include "editor/BackupForm.h"

#include "controls/KqButtons.h"
#include "controls/WinUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/text/Translate.h"
#include "editor/DestinationPage.h"
#include "editor/FilesPage.h"
#include "editor/MethodPage.h"
#include "editor/OptionsPage.h"
#include "editor/SubDirsPage.h"
#include "editor/TypesPage.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTreeView>

namespace {

// A button the key stands for does what a click does, and only when a
// click could.
void ClickIfEnabled(QAbstractButton *Button)
{
    if (Button->isEnabled())
        Button->click();
}

} // namespace

// The order of the steps matters: Enter in the folder edit is taken first, then the tree target is
// dropped, and only then is the key offered to HotKey. True swallows the event before the control
// sees it; the rest goes to the base class. The middle step only clears FTreeTarget, so the click
// or key still reaches the tree.
bool TBackupForm::eventFilter(QObject *Object, QEvent *Event)
{
    // Enter in the folder edit is the edit's own: it never reaches the
    // window's default button.
    if (Event->type() == QEvent::KeyPress && Object == edFolder) {
        const int key = static_cast<QKeyEvent *>(Event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            GoToTypedFolder();
            return true;
        }
    }
    // The user works with the shell tree: it no longer follows a typed
    // folder.
    if (!FTreeTarget.isEmpty()
        && (((Event->type() == QEvent::MouseButtonPress || Event->type() == QEvent::Wheel)
             && (Object == ShellTreeView->viewport() || Object == ShellTreeView->verticalScrollBar()))
            || (Event->type() == QEvent::KeyPress && Object == ShellTreeView)))
        FTreeTarget.clear();
    // Only widgets whose top-level window is this one count: a dialog opened above it is a window
    // of its own, and its keys must not switch pages here. isWidgetType() has to come before the
    // cast, as a filter can also be given objects that are not widgets.
    if (Event->type() == QEvent::KeyPress && Object->isWidgetType()
        && static_cast<QWidget *>(Object)->window() == this && HotKey(*static_cast<QKeyEvent *>(Event)))
        return true;
    return TVxForm::eventFilter(Object, Event);
}

// Serves keys that arrive at the window itself, for instance those a focused control ignored and
// Qt passed up to its parents. A key HotKey refused in the filter can be offered to it here again.
void TBackupForm::keyPressEvent(QKeyEvent *e)
{
    if (!HotKey(*e))
        TVxForm::keyPressEvent(e);
}

// True means the key is used up, even where its button was disabled and nothing happened; false
// lets it go on to the control or the base class.
bool TBackupForm::HotKey(const QKeyEvent &Key)
{
    // Only Ctrl and Shift count; Alt is not looked at.
    const bool ctrl = (Key.modifiers() & Qt::ControlModifier) != 0;
    const bool shift = (Key.modifiers() & Qt::ShiftModifier) != 0;
    // A Selection of -1 shows the directories page and leaves its inner tab as it is.
    const auto dirsPage = [this](int Selection) {
        pcMain->setCurrentIndex(pgDirs);
        if (Selection >= 0)
            pnSelections->setCurrentIndex(Selection);
    };
    // The types of a folder of single files are not offered.
    const bool types = pnSelections->isTabVisible(spTypes);
    if (ctrl && !shift) {
        switch (Key.key()) {
        case Qt::Key_B:
            dirsPage(spSubDirs);
            SelectedDirBox->setFocus(Qt::ShortcutFocusReason);
            return true;
        case Qt::Key_D:
            SelectToolPage(tpDirectories);
            dirsPage(spSubDirs);
            btFolder->click();
            return true;
        case Qt::Key_F:
            dirsPage(spFiles);
            FilesPage->ShowFileFilters(ExtList);
            return true;
        case Qt::Key_O:
            pcMain->setCurrentIndex(pgOptions);
            FocusGroup(OptionsPage->gbSync);
            return true;
        case Qt::Key_S:
            pcMain->setCurrentIndex(pgSettings);
            FocusGroup(MethodPage->gbDestMode);
            return true;
        case Qt::Key_T:
            SelectToolPage(tpDirectories);
            dirsPage(-1);
            btnDestDir->click();
            return true;
        case Qt::Key_U:
            dirsPage(spSubDirs);
            FocusWhenVisible(SubDirsPage->rbExcludeDirs);
            return true;
        // With the types tab hidden, Ctrl+Y still shows the directories page, whereas Ctrl+Shift+Y
        // below is used up without changing anything.
        case Qt::Key_Y:
            dirsPage(types ? spTypes : -1);
            if (types)
                SelectToolPage(tpFileTypes);
            return true;
        default: break;
        }
    }
    if (ctrl && shift) {
        switch (Key.key()) {
        case Qt::Key_A:
            dirsPage(spSubDirs);
            ClickIfEnabled(SubDirsPage->ApplyDirFilterBtn);
            return true;
        case Qt::Key_B:
            dirsPage(spSubDirs);
            pmiBackupPreviewClick();
            return true;
        case Qt::Key_D:
            dirsPage(spSubDirs);
            ClickIfEnabled(SubDirsPage->EditDirFilterBtn);
            return true;
        case Qt::Key_F:
            dirsPage(spFiles);
            ClickIfEnabled(FilesPage->FilterBtn);
            return true;
        case Qt::Key_Y:
            if (!types)
                return true;
            dirsPage(spTypes);
            ClickIfEnabled(TypesPage->ExtFilterBtn);
            // With ExDirChanged set, the types are shown anew for the selected folder before the
            // tool page and the focus move to them.
            if (SubDirsPage->ExDirChanged)
                ShowDirTypes(SelectedDirIndex(), true, true, false, true);
            SelectToolPage(tpFileTypes);
            FocusWhenVisible(TypesPage->IncludeRB);
            return true;
        default: break;
        }
    }
    // Modifiers are not tested here, and a Ctrl combination without a case above falls through to
    // this switch: Ctrl+F5 and Shift+F5 both act as F5.
    switch (Key.key()) {
    case Qt::Key_F1: itmHelpBackupClick(); return true;
    case Qt::Key_F2: itmHelpOverview->trigger(); return true;
    case Qt::Key_F5:
        pcMain->setCurrentIndex(pgDirs);
        CheckDirsAvailable();
        return true;
    case Qt::Key_F10: pmMain->popup(GetScreenBottomRight(sbMenu)); return true;
    // F11 only reports the Selected state of the folder and does not change it. The index is
    // tested before DirList is read, since without a selected folder it is negative.
    case Qt::Key_F11:
        if (focusWidget() == SelectedDirBox && SelectedDirIndex() >= 0) {
            ShowMsgDialog(QPoint(-1, 0),
                          Task.DirList[SelectedDirIndex()]->Selected ? Tr("Backup of directory enabled")
                                                                     : Tr("Backup of directory disabled"),
                          0, mdtCustom, mbOK, dmActiveForm);
            return true;
        }
        return false;
    // Both Enter keys are kept only for paDriveId; otherwise false leaves them to the focused
    // control and the window's default button.
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (focusWidget() == DestPage->paDriveId) {
            DestPage->paDriveIdClick();
            return true;
        }
        return false;
    default: return false;
    }
}
