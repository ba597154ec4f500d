// Keeps what decides the temporary folders (TMPDIR, TempDir, DefTempDir)
// for a test and puts it back afterwards.
#pragma once

#include "core/settings/BuConsts.h"
#include "core/sys/RunFolders.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace vxtest {

class TTempFolderGuard
{
public:
    TTempFolderGuard()
        : FHadTmpDir(qEnvironmentVariableIsSet("TMPDIR")),
          FTmpDir(qgetenv("TMPDIR")),
          FTempDir(TempDir),
          FDefTempDir(DefTempDir)
    {
    }
    ~TTempFolderGuard()
    {
        if (FHadTmpDir)
            qputenv("TMPDIR", FTmpDir);
        else
            qunsetenv("TMPDIR");
        TempDir = FTempDir;
        DefTempDir = FDefTempDir;
    }
    TTempFolderGuard(const TTempFolderGuard &) = delete;
    TTempFolderGuard &operator=(const TTempFolderGuard &) = delete;

private:
    bool FHadTmpDir;
    QByteArray FTmpDir;
    QString FTempDir, FDefTempDir;
};

} // namespace vxtest
