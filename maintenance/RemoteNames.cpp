#include "maintenance/RemoteNames.h"

#include "core/fs/FileUtils.h"
#include "core/text/SystemErrors.h"
#include "net/FtpNames.h"

#include <algorithm>
#include <iterator>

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

namespace {

// The extensions of a file's stored forms besides its plain copy.
const char *const StoredFormExts[] = {".gz", ".gze", ".zip", ".enc"};

// The files and folders of Dir; true when it could be read whole (a
// folder that is not there holds nothing).
bool ReadFolderEntries(const QString &Dir, QStringList &Files, QStringList &Dirs)
{
    bool unreadable = false;
    TSearchRec f;
    int rc = FindFirstAll(Dir + QLatin1Char('*'), faFullScan, f);
    // A folder that is not there holds nothing; one that cannot be read
    // tells nothing.
    if (rc != 0 && rc != int(ERROR_FILE_NOT_FOUND) && rc != int(ERROR_PATH_NOT_FOUND))
        unreadable = true;
    for (; rc == 0; rc = FindNext(f)) {
        if (f.Name == QLatin1String(".") || f.Name == QLatin1String(".."))
            continue;
        if (f.Error != 0) {
            unreadable = true;
            continue;
        }
        if ((f.Attr & int(faReparsePoint)) != 0 || (f.Attr & int(faDevice)) != 0)
            continue;
        ((f.Attr & int(faDirectory)) != 0 ? Dirs : Files).append(f.Name);
    }
    if (rc != 0 && rc != int(ERROR_NO_MORE_FILES) && rc != int(ERROR_FILE_NOT_FOUND) && rc != int(ERROR_PATH_NOT_FOUND))
        unreadable = true;
    FindClose(f);
    // Of two names with one remote form the first by name stands for it.
    Files.sort();
    Dirs.sort();
    return !unreadable;
}

} // namespace

void TRemoteNameMap::Read(const QString &Dir)
{
    FDir = Dir;
    FRead = true;
    FFiles.clear();
    FDirs.clear();
    FUnreadable = !ReadFolderEntries(Dir, FFiles, FDirs);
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

bool HoldsOwnCopy(const QString &BackupDir, const QString &Name, bool IsDir)
{
    if (IsDir)
        return DirectoryExists(BackupDir + Name, false);
    const QString path = BackupDir + Name;
    return FileExists(path, false)
        || std::any_of(std::begin(StoredFormExts), std::end(StoredFormExts),
                       [&path](const char *Ext) { return FileExists(path + QLatin1String(Ext), false); });
}

TCaseRuleIndex::TCaseRuleIndex(const QStringList &Names)
{
    QStringList sorted = Names;
    sorted.sort();
    for (const QString &name : std::as_const(sorted)) {
        FNames.insert(name);
        const QString lower = ChangeCase(name, tcLower);
        const QString upper = ChangeCase(name, tcUpper);
        FByForm[lower].append(name);
        if (upper != lower)
            FByForm[upper].append(name);
    }
}

QString TCaseRuleIndex::Find(const QString &StoredName, const THeldAsStored &HeldAsStored) const
{
    if (FNames.contains(StoredName))
        return StoredName;
    const auto it = FByForm.constFind(StoredName);
    if (it == FByForm.constEnd())
        return QString();
    for (const QString &name : *it)
        if (!HeldAsStored || !HeldAsStored(name))
            return name;
    return QString();
}

QString TCaseRuleNames::Find(const QString &Dir, const QString &StoredName, bool Dirs,
                             const THeldAsStored &HeldAsStored)
{
    if (!FRead || Dir != FDir) {
        FDir = Dir;
        FRead = true;
        QStringList files, dirs;
        ReadFolderEntries(Dir, files, dirs);
        FFiles = TCaseRuleIndex(files);
        FDirs = TCaseRuleIndex(dirs);
    }
    return (Dirs ? FDirs : FFiles).Find(StoredName, HeldAsStored);
}
