// The pages of the task window that live in units of their own, and what
// the window tells them.
#include "editor/BackupForm.h"

#include "controls/ComboBox.h"
#include "controls/KqButtons.h"
#include "core/fs/Trash.h"
#include "core/settings/Placeholders.h"
#include "core/settings/VxUtils.h"
#include "core/text/Translate.h"
#include "core/text/StringUtils.h"
#include "editor/DestinationPage.h"
#include "editor/MethodPage.h"
#include "editor/PageControls.h"
#include <QGroupBox>
#include "editor/OptionsPage.h"
#include "engine/run/TaskChecks.h"
#include "platform/ShadowCopy.h"

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>

// DestPage must exist before this runs, as its seams are set here too. Each new page is also kept
// under its tab name, so that comparing currentWidget() with tsOptions or tsSettings works.
void TBackupForm::BuildPages()
{
    OptionsPage = new TOptionsPage(Task, imlGlyphs, pcMain);
    OptionsPage->setObjectName(QStringLiteral("tsOptions"));
    tsOptions = OptionsPage;
    MethodPage = new TMethodPage(Task, imlGlyphs, pcMain);
    MethodPage->setObjectName(QStringLiteral("tsSettings"));
    tsSettings = MethodPage;
    MethodPage->Seams.Facts = [this] { return OptionFacts(); };
    MethodPage->Seams.CheckMethod = [this] { return CheckSourceForMethod(QString(), QString(), -1); };
    MethodPage->Seams.Changed = [this] { Changed(); };
    MethodPage->Seams.StatesShown = [this](const TTaskOptionStates &States) { ShowOptionStates(States); };
    OptionsPage->Seams.Facts = [this] { return OptionFacts(); };
    // The options can affect which methods are possible, so the method controls are updated after
    // each change.
    OptionsPage->Seams.Changed = [this] {
        Changed();
        MethodPage->UpdateMethodControls();
    };
    OptionsPage->Seams.CaptionChanged = [this] { UpdateTaskCaption(); };
    OptionsPage->Seams.DirsChanged = [this] { CheckDirsAvailable(); };
    OptionsPage->Seams.PageShown = [this] { return isVisible() && pcMain->currentWidget() == tsOptions; };
    // The destination decides what can be kept there.
    DestPage->Seams.Changed = [this] { Changed(); };
    DestPage->Seams.DestChanged = [this] {
        if (MethodPage)
            MethodPage->UpdateMethodControls();
    };
    // Seams.ChooseFolder is looked up at the time of the call, so it may be set after the pages
    // are built. Unset, it gives an empty path.
    DestPage->Seams.ChooseFolder = [this](const QString &Title, const QString &Start) {
        return Seams.ChooseFolder ? Seams.ChooseFolder(Title, Start) : QString();
    };
    DestPage->Seams.Sources = [this] { return MethodSourcesOf(Task); };
    DestPage->Seams.ShowDirsPage = [this] { pcMain->setCurrentWidget(tsDirs); };
    DestPage->Seams.DriveIdChanged = [this] { ShowDriveIdHints(); };
}

// The hint is built from the group's own tooltip, which is not written here, so repeated calls
// replace the old identifier instead of piling up lines.
void TBackupForm::ShowDriveIdHints()
{
    const QString hint = MethodPage->gbDestMode->toolTip() + QStringLiteral("\n")
        + SafeFormat(Tr("Drive identifier = %s"), {Task.DriveId});
    for (QRadioButton *rb : {MethodPage->rbDrives, MethodPage->rbZipDir})
        rb->setToolTip(hint);
}

// Gathers the facts anew on each call, from the task and the drives as they are now.
TTaskOptionFacts TBackupForm::OptionFacts()
{
    TTaskOptionFacts f;
    f.DirCount = int(Task.DirList.size());
    // For FTP or an empty destination, TargetType and TrashAvailable keep their initial values.
    if (!Task.BuFtp && !Task.BuZiel.isEmpty()) {
        const QString dest = ExpandPathPlaceholders(GetVolumePath(Task.BuZiel, false));
        f.TargetType = GetFileSystemType(dest);
        // The trash is asked about only when the destination's file system is available.
        f.TrashAvailable = f.TargetType != fsNotAvail && CanMoveToTrash(dest);
    }
    const TMethodSources sources = MethodSourcesOf(Task);
    // One differing drive makes the flag false for good: with sources on C, C and D the third
    // clears it. With no sources the loop does not run, so first() is never called on an empty
    // list.
    for (const TMethodSource &s : sources)
        f.SourcesOnOneVolume = f.SourcesOnOneVolume && s.Drive == sources.first().Drive;
    if (!sources.isEmpty())
        f.SourceType = GetFileSystemType(sources.first().Path);
    // IsAvailable needs somewhere to put its reason, which is not used here.
    QString reason;
    f.SnapshotsAvailable = GetShadowCopyBackend()->IsAvailable(reason);
    return f;
}

void TBackupForm::ShowOptionStates(const TTaskOptionStates &States)
{
    OptionsPage->ShowStates(States);
    ShowOptionState(DestPage->paDriveId, States.paDriveId);
    // The list type is spelled out because the three pointers are of different widget classes.
    for (QWidget *w : std::initializer_list<QWidget *>{lbZipName, ZipNameEdit, PhZipBtn})
        w->setVisible(States.ZipNameEdit.Visible);
    ZipNameEdit->setEnabled(States.ZipNameEdit.Enabled);
    // While the name is hidden, the exchange of names below does not take place.
    if (!States.ZipNameEdit.Visible)
        return;
    // One archive per root folder is named by the folder: the user's own
    // name waits until another zip method is chosen.
    const QString name = ZipNameEdit->text();
    // A leading < marks the placeholder text. Testing it keeps a second call from saving the
    // placeholder as the user's name: "abc" goes to UserZipName once and comes back when the
    // method changes.
    const bool rootForm = name.startsWith(QLatin1Char('<'));
    if (Task.DestMode == DestModeZipByRootDir && !rootForm) {
        Task.UserZipName = name;
        Task.ZipNameEdit = Tr("<root directory>");
    } else if (Task.DestMode != DestModeZipByRootDir && rootForm) {
        Task.ZipNameEdit = Task.UserZipName;
    }
    // Setting an equal text would still move the cursor and clear the undo history while the user
    // types.
    if (ZipNameEdit->text() != Task.ZipNameEdit)
        ZipNameEdit->setText(Task.ZipNameEdit);
}
