// The folder choices of the whole program (core/seams/FolderChoice.h) in the
// program's folder chooser. Calls from other threads are carried out on the
// GUI thread (the caller waits).
#pragma once

#include "core/seams/FolderChoice.h"

class TGuiFolderChooser : public TFolderChooser
{
public:
    bool ChooseFolder(const QString &Title, const QString &HomeDir, QString &Dir) override;
};
