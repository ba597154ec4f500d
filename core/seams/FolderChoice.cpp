/*
 * Routes a folder question to the installed chooser or, with none installed, to a headless one
 * that logs it and declines.
 */
#include "core/seams/FolderChoice.h"

#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"

#include <atomic>

namespace {

std::atomic<TFolderChooser *> InstalledChooser{nullptr};

THeadlessFolderChooser &DefaultChooser()
{
    static THeadlessFolderChooser chooser;
    return chooser;
}

} // namespace

bool THeadlessFolderChooser::ChooseFolder(const QString &Title, const QString &, QString &Dir)
{
    Add({Title, Dir}, SafeFormat(Tr("Folder asked, none chosen: %s"), {Title.simplified()}), true);
    return false;
}

void SetFolderChooser(TFolderChooser *Chooser)
{
    InstalledChooser.store(Chooser);
}

TFolderChooser *GetFolderChooser()
{
    TFolderChooser *chooser = InstalledChooser.load();
    return chooser ? chooser : &DefaultChooser();
}

bool ChooseFolder(const QString &Title, const QString &HomeDir, QString &Dir)
{
    QString chosen = Dir;
    // True with an empty path also counts as nothing chosen. The chooser writes into the copy, so
    // Dir keeps its old value then.
    if (!GetFolderChooser()->ChooseFolder(Title, HomeDir, chosen) || chosen.isEmpty())
        return false;
    Dir = chosen;
    return true;
}
