/*
 * Lets the user pick a folder; the waiting call keeps the captured references valid.
 */
#include "controls/GuiFolderChooser.h"

#include "controls/GuiThread.h"
#include "controls/ShellDirDialog.h"

bool TGuiFolderChooser::ChooseFolder(const QString &Title, const QString &HomeDir, QString &Dir)
{
    return OnGuiThread([&] { return SelectShellDirectory(Title, false, false, HomeDir, Dir); });
}
