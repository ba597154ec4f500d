#include "maintenance/RemoteNames.h"

#include "core/fs/FileUtils.h"
#include "core/text/SystemErrors.h"
#include "net/FtpNames.h"

QString MatchRemoteName(const QStringList &LocalNames, const QString &ListedName, const QString &ReplaceChars,
                        TTextChange CaseMode)
{
    if (LocalNames.contains(ListedName))
        return ListedName;
    if (CaseMode == tcNone && ReplaceChars.isEmpty())
        return QString();
    const QString remote = ModifyFtpName(ListedName, ReplaceChars, CaseMode);
    for (const QString &name : LocalNames)
        if (ModifyFtpName(name, ReplaceChars, CaseMode) == remote)
            return name;
    return QString();
}

TRemoteNameMap::TRemoteNameMap(const QString &ReplaceChars, TTextChange CaseMode)
    : FReplaceChars(ReplaceChars), FCaseMode(CaseMode)
{
}

void TRemoteNameMap::Read(const QString &Dir)
{
    FDir = Dir;
    FRead = true;
    FUnreadable = false;
    FFiles.clear();
    FDirs.clear();
    TSearchRec f;
    int rc = FindFirstAll(Dir + QLatin1Char('*'), faFullScan, f);
    // A folder that is not there holds nothing; one that cannot be read
    // tells nothing.
    if (rc != 0 && rc != int(ERROR_FILE_NOT_FOUND) && rc != int(ERROR_PATH_NOT_FOUND))
        FUnreadable = true;
    for (; rc == 0; rc = FindNext(f)) {
        if (f.Name == QLatin1String(".") || f.Name == QLatin1String(".."))
            continue;
        if (f.Error != 0) {
            FUnreadable = true;
            continue;
        }
        if ((f.Attr & int(faReparsePoint)) != 0 || (f.Attr & int(faDevice)) != 0)
            continue;
        ((f.Attr & int(faDirectory)) != 0 ? FDirs : FFiles).append(f.Name);
    }
    if (rc != 0 && rc != int(ERROR_NO_MORE_FILES) && rc != int(ERROR_FILE_NOT_FOUND) && rc != int(ERROR_PATH_NOT_FOUND))
        FUnreadable = true;
    FindClose(f);
    // Of two names with one remote form the first by name stands for it.
    FFiles.sort();
    FDirs.sort();
}

TRemoteMatch TRemoteNameMap::Find(const QString &Dir, const QString &ListedName, bool Dirs, QString &Local)
{
    if (!FRead || Dir != FDir)
        Read(Dir);
    Local = MatchRemoteName(Dirs ? FDirs : FFiles, ListedName, FReplaceChars, FCaseMode);
    if (!Local.isEmpty())
        return TRemoteMatch::Found;
    return FUnreadable ? TRemoteMatch::Unknown : TRemoteMatch::Missing;
}
