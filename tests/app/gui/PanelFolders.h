// The task folder and settings file of a control panel under test: a fresh
// folder for both, the program's own put back at the end.
#pragma once

#include "core/sys/InitProg.h"

#include <QDir>
#include <QTemporaryDir>

namespace vxtest {

class TPanelFolders
{
public:
    TPanelFolders() : FOldTaskDir(TaskDir), FOldIniName(IniName)
    {
        TaskDir = Dir.path() + "/";
        IniName = Dir.filePath("settings/Voskarex.ini");
        QDir().mkpath(Dir.filePath("settings"));
    }
    ~TPanelFolders()
    {
        TaskDir = FOldTaskDir;
        IniName = FOldIniName;
    }
    TPanelFolders(const TPanelFolders &) = delete;
    TPanelFolders &operator=(const TPanelFolders &) = delete;

    QTemporaryDir Dir;

private:
    QString FOldTaskDir, FOldIniName;
};

} // namespace vxtest
