/*
 * Matches names found in a backup with the entries of a local folder. TRemoteNameMap compares
 * remote forms made by ModifyFtpName, while TCaseRuleNames looks names up in TCaseRuleIndex tables
 * keyed by ChangeCase. Both take their entries from ReadFolderEntries and keep them, so a change
 * in a folder goes unseen until it is read again. Only TRemoteNameMap reports a folder that could
 * not be read.
 */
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
    // On an empty list value(0) gives the empty string that means no match.
    return MatchRemoteNames(LocalNames, ListedName, ReplaceChars, CaseMode).value(0);
}

QStringList MatchRemoteNames(const QStringList &LocalNames, const QString &ListedName, const QString &ReplaceChars,
                             TTextChange CaseMode)
{
    QStringList names;
    if (LocalNames.contains(ListedName))
        names.append(ListedName);
    if (CaseMode == tcNone && ReplaceChars.isEmpty())
        return names;
    // Both sides are compared in remote form, as a changed case cannot be undone: under a rule
    // that lowers case, a listed "a.txt" matches the local "A.txt" and "a.TXT".
    const QString remote = ModifyFtpName(ListedName, ReplaceChars, CaseMode);
    for (const QString &name : LocalNames)
        if (name != ListedName && ModifyFtpName(name, ReplaceChars, CaseMode) == remote)
            names.append(name);
    return names;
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
        // The entry is left out and the rest still read, but the folder no longer counts as read
        // whole.
        if (f.Error != 0) {
            unreadable = true;
            continue;
        }
        // Links and devices go in neither list, so a name that only one of them bears finds no
        // match.
        if ((f.Attr & int(faReparsePoint)) != 0 || (f.Attr & int(faDevice)) != 0)
            continue;
        ((f.Attr & int(faDirectory)) != 0 ? Dirs : Files).append(f.Name);
    }
    // rc now tells why the loop ended: a code other than these means the listing broke off and the
    // lists may be short.
    if (rc != 0 && rc != int(ERROR_NO_MORE_FILES) && rc != int(ERROR_FILE_NOT_FOUND) && rc != int(ERROR_PATH_NOT_FOUND))
        unreadable = true;
    FindClose(f);
    // Of two names with one remote form the first by name stands for it.
    Files.sort();
    Dirs.sort();
    return !unreadable;
}

} // namespace

const TRemoteNameMap::TFolder &TRemoteNameMap::Read(const QString &Dir)
{
    // A few folders at a time: a walk leaves each behind for good.
    constexpr qsizetype KeptFolders = 8;
    if (const auto it = FFolders.constFind(Dir); it != FFolders.constEnd())
        return *it;
    // A ninth folder empties the whole cache, so a reference from an earlier Read must not be used
    // after the next one.
    if (FFolders.size() >= KeptFolders)
        FFolders.clear();
    TFolder folder;
    // A folder that could not be read is kept too, and not tried again while it stays in the
    // cache.
    folder.Unreadable = !ReadFolderEntries(Dir, folder.Files, folder.Dirs);
    return *FFolders.insert(Dir, folder);
}

TRemoteMatch TRemoteNameMap::Find(const QString &Dir, const QString &ListedName, bool Dirs, QString &Local)
{
    const TFolder &folder = Read(Dir);
    Local = MatchRemoteName(Dirs ? folder.Dirs : folder.Files, ListedName, FReplaceChars, FCaseMode);
    if (!Local.isEmpty())
        return TRemoteMatch::Found;
    // A match counts even in a folder read in part; only the lack of one is in doubt there.
    return folder.Unreadable ? TRemoteMatch::Unknown : TRemoteMatch::Missing;
}

TRemoteMatch TRemoteNameMap::FindAll(const QString &Dir, const QString &ListedName, bool Dirs, QStringList &Locals)
{
    const TFolder &folder = Read(Dir);
    Locals = MatchRemoteNames(Dirs ? folder.Dirs : folder.Files, ListedName, FReplaceChars, FCaseMode);
    if (!Locals.isEmpty())
        return TRemoteMatch::Found;
    return folder.Unreadable ? TRemoteMatch::Unknown : TRemoteMatch::Missing;
}

bool HoldsOwnCopy(const QString &BackupDir, const QString &Name, bool IsDir)
{
    if (IsDir)
        return DirectoryExists(BackupDir + Name, false);
    // Extensions are added to the full name: "a.txt" is looked for as "a.txt.gz", not "a.gz".
    const QString path = BackupDir + Name;
    return FileExists(path, false)
        || std::any_of(std::begin(StoredFormExts), std::end(StoredFormExts),
                       [&path](const char *Ext) { return FileExists(path + QLatin1String(Ext), false); });
}

TCaseRuleIndex::TCaseRuleIndex(const QStringList &Names, TTextChange Rule)
{
    // Sorted first, so that each list in FByForm is in name order and Find can take the first that
    // fits.
    QStringList sorted = Names;
    sorted.sort();
    for (const QString &name : std::as_const(sorted)) {
        FNames.insert(name);
        // A name already in the rule's form is listed under itself, which is why FindAll leaves
        // StoredName out of its loop.
        if (Rule != tcNone)
            FByForm[ChangeCase(name, Rule)].append(name);
    }
}

QString TCaseRuleIndex::Find(const QString &StoredName, const THeldAsStored &HeldAsStored) const
{
    if (FNames.contains(StoredName))
        return StoredName;
    const auto it = FByForm.constFind(StoredName);
    if (it == FByForm.constEnd())
        return QString();
    // "A.txt" and "a.TXT" may share the form "a.txt": if the backup holds "A.txt" itself, the
    // result is "a.TXT". Without a HeldAsStored function none is passed over.
    for (const QString &name : *it)
        if (!HeldAsStored || !HeldAsStored(name))
            return name;
    return QString();
}

QStringList TCaseRuleIndex::FindAll(const QString &StoredName, const THeldAsStored &HeldAsStored) const
{
    QStringList names;
    if (FNames.contains(StoredName))
        names.append(StoredName);
    const auto it = FByForm.constFind(StoredName);
    if (it != FByForm.constEnd())
        for (const QString &name : *it)
            if (name != StoredName && (!HeldAsStored || !HeldAsStored(name)))
                names.append(name);
    return names;
}

void TCaseRuleNames::SetRule(TTextChange Rule)
{
    // The tables are keyed by the old rule's forms; setting the same rule again keeps them.
    if (Rule != FRule)
        FRead = false;
    FRule = Rule;
}

const TCaseRuleIndex &TCaseRuleNames::Read(const QString &Dir, bool Dirs)
{
    // One read fills both tables, so asking for files and then folders of one Dir lists it once.
    // Going back to an earlier folder reads it again.
    if (!FRead || Dir != FDir) {
        FDir = Dir;
        FRead = true;
        QStringList files, dirs;
        ReadFolderEntries(Dir, files, dirs);
        FFiles = TCaseRuleIndex(files, FRule);
        FDirs = TCaseRuleIndex(dirs, FRule);
    }
    return Dirs ? FDirs : FFiles;
}

QString TCaseRuleNames::Find(const QString &Dir, const QString &StoredName, bool Dirs,
                             const THeldAsStored &HeldAsStored)
{
    return Read(Dir, Dirs).Find(StoredName, HeldAsStored);
}

QStringList TCaseRuleNames::FindAll(const QString &Dir, const QString &StoredName, bool Dirs,
                                    const THeldAsStored &HeldAsStored)
{
    return Read(Dir, Dirs).FindAll(StoredName, HeldAsStored);
}
