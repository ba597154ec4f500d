// A folder chooser for tests: chooses Folder in every folder selection (none
// when empty) and keeps the titles it was asked with.
#pragma once

#include "core/seams/FolderChoice.h"

#include <QString>
#include <QStringList>

namespace vxtest {

class TFixedFolderChooser : public TFolderChooser
{
public:
    QString Folder;
    QStringList Titles;
    bool ChooseFolder(const QString &Title, const QString &, QString &Dir) override
    {
        Titles << Title;
        if (Folder.isEmpty())
            return false;
        Dir = Folder;
        return true;
    }
};

} // namespace vxtest
