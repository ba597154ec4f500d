// A cleanup on an FTP server: the scan of the remote folder by exact
// remote paths, and the deletion on a connection of its own.
#include "maintenance/CleanupRun.h"

#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/fs/StagingFiles.h"
#include "core/seams/ProgressSink.h"
#include "core/seams/StatusSink.h"
#include "core/settings/VxUtils.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "core/transfer/CopyForms.h"
#include "net/FtpConnection.h"
#include "net/FtpNames.h"
#include "net/FtpUtils.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

const QString FileIndent = QStringLiteral("      ");

// The size check keeps a file named just ".gz" out: with nothing before the extension it is no
// form of another file.
bool HasExt(const QString &Name, const QString &Ext)
{
    return Name.endsWith(Ext, Qt::CaseInsensitive) && Name.size() > Ext.size();
}

// A listed time: UTC when the server gave it, else its local time.
std::int64_t ListedTime(const TFtpListItem &Item)
{
    // A GMT value below 0.1 counts as not given.
    return DateTimeToUnixTime(Item.ModifiedGMT >= 0.1 ? Item.ModifiedGMT : Item.Modified);
}

// "/a/b" gives "/a"; "/a" has its slash at 0 and gives "/", as does a path with no slash at all.
QString ParentOf(const QString &AbsPath)
{
    const int slash = int(AbsPath.lastIndexOf(QLatin1Char('/')));
    return slash <= 0 ? QStringLiteral("/") : AbsPath.left(slash);
}

// Once in the task's folder, no name is changed by the task's rules: none
// is asked for that the server does not list.
void AskAsListed(TExtFtp &Ftp)
{
    // These settings belong to the connection object, so CleanFtp makes this call again for the
    // connection it deletes on.
    Ftp.SetCaseMode(tcNone);
    Ftp.SetReplaceChars(QString());
}

// Path below Root ("" for Root itself).
QString RelativeTo(const QString &Root, const QString &AbsPath)
{
    if (AbsPath == Root)
        return QString();
    // Expects AbsPath below Root and does not check it. With Root "/a", "/a/b/c.txt" loses the
    // three characters of "/a/" and gives "b/c.txt"; the root "/" gets no second slash.
    return AbsPath.mid(IncludeTrailingSlash(Root).size());
}

} // namespace

// Counts and logs in one step, so errors met while deleting reach both the counters and the log.
// Errors of the scan go into the list instead.
void TCleanupRun::LogFtpError(const QString &Message, const QString &Detail)
{
    ++Counters.Errors;
    Log.WriteErrorToLog(llShort, QStringLiteral("C"), Message, Detail, QString());
}

// Runs the whole cleanup: scan on the connection handed in, disconnect, confirmation, then
// deletion on a newly opened one. The members set here (FFtp, FFtpStamps, FCompares,
// FConnectionLost) are what the scan and delete methods work with, so they must be set before the
// first of them is called.
TBuResult TCleanupRun::CleanFtp(std::shared_ptr<TExtFtp> Ftp, bool Prompt, bool Quiet, int WaitTime)
{
    FFailure.clear();
    Counters = {};
    FArchivesKept = 0;
    FFtp = std::move(Ftp);
    AskAsListed(*FFtp);
    FConnectionLost = false;
    // No amount to free and no trash on a server.
    Task.FreeSpace = false;
    Task.UseRecycler = false;
    // Whole root folders are never compared with a source, nor are security copies that are chosen
    // by the date in their name. AddFtpFile and ScanFtpDir rely on this flag alone.
    FCompares = Task.SyncMode != csOff && Task.Subject != cuRootDirs
             && !(Task.Subject == cuSecCopies && Task.SecOption);
    QString syncRoot;
    if (FCompares && Task.SyncMode == csFolder && !CheckComparisonFolder(QString(), syncRoot)) {
        FFtp->Disconnect();
        return brError;
    }
    OpenSourceNames(Task.FtpPar.CaseMode, Task.FtpPar.InvalidChars);
    // Must stand before the scan: with an age filter, ScanFtpDir and FtpFileTime use the record
    // without testing for it.
    FFtpStamps.emplace(TFtpStampRecord::Of(IniDir, Task.FtpPar));
    PrepareSelection(true);
    // Quiet wins over Prompt, and WaitTime counts only when neither is set.
    const int wait = Quiet ? WaitNoWindow : Prompt ? WaitUntilClosed : WaitTime;
    // Read now because the answer is logged by tlsLines, which runs after this connection has been
    // closed.
    const bool tls = FFtp->TlsInUse();

    TStatusSink *status = GetStatusSink();
    status->SetStopped(false);
    if (!Quiet)
        status->ShowStatus(QPoint(-1, -1), Tr("Scanning directories"), QString(), true, 10);
    // The folder as the server itself names it. Every path in the list is built from it, and the
    // deletion later compares its own folder with it.
    const QString root = FFtp->CurrentDir();
    TFileTransferList list;
    // Drops to 0 only when a comparison with the original places finds no backup of the root, so
    // nothing was scanned.
    int sources = 1;
    try {
        if (Task.Subject == cuRootDirs) {
            ScanFtpRootDirs(root, list);
        } else if (FCompares && Task.SyncMode == csOrigin) {
            // A backup of the root keeps the full source path below the
            // folder: its source is "/" when every first-level folder is
            // one of the root's.
            QList<TFtpListItem> items;
            QList<TFolderEntry> entries;
            // Entries are filled only after a successful listing, and with local names, since they
            // are checked against folders of this machine.
            if (FFtp->ListRemoteFolder(root, items))
                for (const TFtpListItem &item : std::as_const(items))
                    entries.append({LocalFtpName(item.Name), item.IsDir});
            if (!items.isEmpty() && IsRootBackup(entries, [](const QString &Dir) { return DirectoryExists(Dir); })) {
                list.AddItem(QStringLiteral("/ <=>"), ftTarget, QString(), QString(), 0, 0);
                // The list with one empty string means one source folder to start from, the source
                // root itself. An empty list would mean no source folder at all.
                ScanFtpDir(root, QStringLiteral("/"), {QString()}, list, fkNormal, QString());
            } else {
                sources = 0;
            }
        } else {
            ScanFtpDir(root, syncRoot, {QString()}, list, fkNormal, QString());
        }
    } catch (...) {
        // An exception leaves neither the status window nor the connection open; the caller still
        // gets it.
        if (!Quiet)
            status->Close();
        FFtp->Disconnect();
        throw;
    }
    // The scan is complete and the list holds absolute paths, so no connection has to stay open
    // while the confirmation waits for the user.
    FFtp->Disconnect();
    if (!ScanGoesOn(Quiet, sources))
        return brError;

    const QString url = MakeFtpUrl(Task.FtpPar, Task.FtpPar.Directory);
    // Logs nothing when the task asks for no secure connection. A refused one is a short-level log
    // line and also goes into the mail.
    const auto tlsLines = [&] {
        if (Task.FtpPar.SecureMode <= 0)
            return;
        if (tls) {
            Log.WriteToLog(llLong, QStringLiteral("      => ") + Tr("Using secure connection (TLS)"));
            return;
        }
        // The first %s is the gap before "on connection": a space keeps the log entry on one line,
        // a line break splits the mail text.
        const QString text = Tr("Requested secure connection is not available%son connection with \"%s\"!");
        Log.WriteToLog(llShort, LogErrorPrefix + SafeFormat(text, {QStringLiteral(" "), Task.FtpPar.Host}));
        MailLine(Task.MailMode, LogErrorPrefix + SafeFormat(text, {QStringLiteral("\r\n"), Task.FtpPar.Host}));
    };
    // The last argument is the deletion itself, passed as a callback. It returns false when no
    // connection could be made, and true once the deletion has run, even if single entries failed.
    const TBuResult result = ConfirmAndDelete(Prompt, wait, list, url, tlsLines, [&] {
        // The deletion connects anew, with the task's certificate check,
        // and must stand where the scan stood.
        QString reason;
        // A folder other than the scanned one counts as a failed connection: if the scan stood in
        // "/backup" and the server now reports "/", nothing is deleted. In that case reason may be
        // empty, hence the test before it is logged.
        if (!OpenFtpConnection(Task.FtpPar, FFtp, reason, TMissingFtpDir::Refuse) || FFtp->CurrentDir() != root) {
            FFailure = Tr("Connection to FTP server failed");
            Log.WriteToLog(llShort, LogErrorPrefix + FFailure + QStringLiteral(": ") + url);
            if (!reason.isEmpty())
                Log.WriteToLog(llShort, QStringLiteral("      -> ") + reason);
            if (FFtp)
                FFtp->Disconnect();
            return false;
        }
        // FFtp is a new connection here, without the settings made for the scan.
        AskAsListed(*FFtp);
        if (Task.Subject == cuRootDirs)
            DeleteFtpDirs(root, list);
        else
            DeleteFtpFiles(root, list);
        FFtp->Disconnect();
        return true;
    });
    // The connection, the time record and the source names serve one run only.
    FFtp.reset();
    FFtpStamps.reset();
    CloseSourceNames();
    return result;
}

// Lists one level only. What lies inside a folder plays no part in the choice; a selected folder
// is later deleted as a whole tree by DeleteFtpDirs.
void TCleanupRun::ScanFtpRootDirs(const QString &Root, TFileTransferList &List)
{
    QList<TFtpListItem> items;
    if (!FFtp->ListRemoteFolder(Root, items)) {
        List.AddError(SafeFormat(Tr("Cannot read \"%s\""), {Root}) + QStringLiteral(" (") + FFtp->IndyError()
                      + QLatin1Char(')'));
        return;
    }
    TStatusSink *status = GetStatusSink();
    for (const TFtpListItem &item : std::as_const(items)) {
        if (status->Stopped() || Stopped())
            break;
        // A link to a folder is never taken for the folder.
        if (!item.IsDir || item.IsLink)
            continue;
        const QString name = LocalFtpName(item.Name);
        // The folder's own listed time is tested, and the name filter sees the name without its
        // extension: "photos.old" is tested as "photos".
        if (MatchesAge(FAge.Kind, ListedTime(item), FAge.Limit) && Task.DFilter.MatchesFilter(RemoveExtension(name))) {
            ++Counters.Found;
            // The local name is for display, while the path keeps the name exactly as listed,
            // because the deletion must send the server that one.
            List.AddAndSelectItem(name, ftDir, ChildFtpPath(Root, item.Name), QString(), item.ModifiedGMT, faDirectory);
        }
        // Lets the status window handle a click, so that the stop test at the top of the loop can
        // turn true.
        QCoreApplication::processEvents();
    }
}

// Adds the folder, then its files, and only then goes down into subfolders. DeleteFtpFiles depends
// on this order: it takes each file to belong to the folder entry before it. Dir is the exact
// remote path, FtpSub the same below the root, and SrcSubs holds the source folders Dir may stand
// for.
void TCleanupRun::ScanFtpDir(const QString &Dir, const QString &SrcRoot, const QStringList &SrcSubs,
                             TFileTransferList &List, int Kind, const QString &FtpSub, int Depth)
{
    TStatusSink *status = GetStatusSink();
    if (status->Stopped() || Stopped())
        return;
    // Only the top folder has an empty FtpSub, so the list gets a single ftRoot entry, followed by
    // "./".
    if (FtpSub.isEmpty()) {
        List.AddItem(ShortenPath(Dir, 50), ftRoot, Dir, QString(), 0, 0);
        List.AddAndSelectItem(QStringLiteral("./"), ftDir, Dir, QString(), 0, 0);
    } else {
        List.AddAndSelectItem(QStringLiteral("./") + LocalFtpName(FtpSub), ftDir, Dir, QString(), 0, 0);
    }
    // Kept because entries added later move the end of the list, while the type of this folder may
    // still have to change.
    const int dirIndex = List.Count() - 1;
    status->SetStatus(LocalFtpName(FtpSub));
    QList<TFtpListItem> items;
    // The depth is tested first, so a folder too deep is not even listed. It is reported as
    // unreadable, like one the server refuses.
    if (Depth > TExtFtp::DefaultMaxTreeDepth || !FFtp->ListRemoteFolder(Dir, items)) {
        // Not listed: nothing of it is selected.
        List.SetFileType(dirIndex, ftEmpty);
        List.AddError(SafeFormat(Tr("Cannot read \"%s\""), {Dir}) + QStringLiteral(" (") + FFtp->IndyError()
                      + QLatin1Char(')'));
        return;
    }
    // A name listed twice tells no entry for sure: neither is taken.
    QHash<QString, int> seen;
    // Names are counted with their exact case: "A.txt" and "a.txt" are two names with a count of 1
    // each, and both are taken.
    for (const TFtpListItem &item : std::as_const(items))
        ++seen[item.Name];
    // The recorded times of this folder must be read before its files are tested by age. Without
    // an age filter FtpFileTime never asks for them.
    if (FAge.Kind != akAll)
        FFtpStamps->Read(Dir, [&items] {
            QSet<QString> names;
            for (const TFtpListItem &item : std::as_const(items))
                if (!item.IsDir)
                    names.insert(item.Name);
            return names;
        });
    // Files come in a pass of their own before any subfolder, to keep them directly behind their
    // folder's entry.
    for (const TFtpListItem &item : std::as_const(items)) {
        if (item.IsDir || item.IsLink)
            continue;
        if (seen.value(item.Name) == 1)
            AddFtpFile(Dir, item.Name, item, SrcRoot, SrcSubs, Kind, List);
        QCoreApplication::processEvents();
    }
    // Nothing was added behind the folder entry, so no file of it was taken. This has to be asked
    // before the descent, since subfolders add entries too. DeleteFtpFiles then does not enter the
    // folder.
    if (dirIndex == List.Count() - 1)
        List.SetFileType(dirIndex, ftEmpty);
    status->SetInfo(Tr("Found: ") + FormatCount(Tr("No files"), Tr("1 file"), Tr("%u files"), Counters.Found, true));

    const bool expiredOption = Task.Subject == cuSecCopies && Task.SecOption;
    for (const TFtpListItem &item : std::as_const(items)) {
        if (status->Stopped() || Stopped())
            return;
        // Links are not followed, so the scan cannot leave the tree or run in a circle through
        // them.
        if (!item.IsDir || item.IsLink || seen.value(item.Name) != 1)
            continue;
        const QString name = LocalFtpName(item.Name);
        const int kind = SubFolderKind(Kind, name, FBakDirMask, FSyncDirMask, expiredOption, FSecLimit);
        // When ordinary files are the subject, folders of security copies are left out with
        // everything below them.
        if (Task.Subject == cuFiles && kind != fkNormal)
            continue;
        // A case-mapped folder name stands for every source folder it may
        // have come from.
        const QStringList srcSubs = FCompares ? SourceSubFolders(SrcRoot, SrcSubs, name) : QStringList();
        // The path to ask for is built from the listed name, while the kind and the source folders
        // were found with the local one.
        ScanFtpDir(ChildFtpPath(Dir, item.Name), SrcRoot, srcSubs, List, kind,
                   JoinFtpPath(FtpSub, item.Name), Depth + 1);
    }
}

// For display, filters and comparison only. Requests to the server use the listed name, since the
// local form may differ from it.
QString TCleanupRun::LocalFtpName(const QString &Listed) const
{
    return RetrieveFtpName(Listed, Task.FtpPar.InvalidChars);
}

// Asks for Name with both values of the third argument, and every answer but Missing, even an
// undecided one, ends with false and keeps the copy. With an empty SrcDirs nothing objects and the
// result is true, so callers must pass at least one folder.
bool TCleanupRun::FtpSourceMissing(const QStringList &SrcDirs, const QString &Name)
{
    QStringList locals;
    // Only a name that is certainly in none of them counts as missing.
    for (const QString &dir : SrcDirs)
        if (FindSources(dir, Name, false, locals) != TRemoteMatch::Missing
            || FindSources(dir, Name, true, locals) != TRemoteMatch::Missing)
            return false;
    return true;
}

// Puts one file through the task's tests, and each early return leaves it on the server. Tests
// that need only the name and the listing come first; reading bytes from the server comes last.
void TCleanupRun::AddFtpFile(const QString &Dir, const QString &RemoteName, const TFtpListItem &Item,
                             const QString &SrcRoot, const QStringList &SrcSubs, int Kind, TFileTransferList &List)
{
    const QString listed = LocalFtpName(RemoteName);
    // A run of this machine that still uploads there would lose its file.
    if (IsLiveStagingFile(listed))
        return;
    QString name = listed;
    bool compressed = false;
    // From here name is the file the copy stands for: "notes.txt.gz" is tested as "notes.txt". The
    // stored name stays in listed.
    if (Task.Compressed && (HasExt(listed, QStringLiteral(".gz")) || HasExt(listed, QStringLiteral(".gze"))
                            || HasExt(listed, QStringLiteral(".zip")))) {
        name = RemoveExtension(listed);
        compressed = true;
    } else if (Task.IgnoreEnc && HasExt(listed, QStringLiteral(".enc"))) {
        name = listed.left(listed.size() - 4);
    }
    // The date of an expired folder decides for all it holds, so its files skip every test below.
    // Only the check for live staging files applies to them.
    if (Kind != fkExpired) {
        if (!PassesSecCopyTest(Kind, Task.Subject == cuFiles, FBakFilter, FSyncFilter, name))
            return;
        if (!MatchesAge(FAge.Kind, FtpFileTime(Dir, RemoteName, Item), FAge.Limit))
            return;
        // The two sides differ when a listed type is met without tmOnlyTypes, or an unlisted one
        // with it. The extension is put in upper case, so FTypeList must hold upper case as well.
        if (Task.TypeMode != tmAllTypes
            && FTypeList.contains(GetExtension(name).toUpper()) != (Task.TypeMode == tmOnlyTypes))
            return;
        if (!Task.DFilter.MatchesFilter(name))
            return;
        // Here the date in the name decides and no source is looked up. A name without a readable
        // date stays.
        if (Task.Subject == cuSecCopies && Task.SecOption) {
            if (!SecCopyDateExpired(name, Task.BakSec, Task.SyncSec, FSecLimit))
                return;
        } else if (FCompares) {
            QStringList srcDirs;
            // Joined without a slash between, so SrcRoot must end in one, as "/" does.
            for (const QString &sub : SrcSubs)
                srcDirs.append(SrcRoot + sub);
            // The source may hold the listed file itself ("notes.gz").
            if (!SyncTakesCopy(listed, QString(), Task.Compressed, Task.IgnoreEnc,
                               [&](const QString &Source) { return FtpSourceMissing(srcDirs, Source); }))
                return;
            // The entry goes into the list under its stored name: "a.zip" appears as "a.zip" and
            // not as a compressed "a".
            if (HasExt(listed, QStringLiteral(".zip")) && compressed) {
                compressed = false;
                name = listed;
            }
            // The name test goes first because IsFtpArchive may read two parts of the file from
            // the server.
            if (MayBeZipArchive(listed) && IsFtpArchive(ChildFtpPath(Dir, RemoteName), listed, Item.Size)) {
                ++FArchivesKept;
                return;
            }
        }
    }
    ++Counters.Found;
    // The path keeps the remote name unchanged, as DeleteFtpFiles hands it straight to the server.
    List.AddItem(name, ftFile, ChildFtpPath(Dir, RemoteName), QString(), Item.ModifiedGMT, 0, 0, Item.Size, Item.Size,
                 compressed, false, false, true);
}

// Gives the time for the age test: the listed time, adjusted by what the stamp record holds for
// this file. A listed time of 0 is passed on as it is, with nothing looked up.
std::int64_t TCleanupRun::FtpFileTime(const QString &Dir, const QString &RemoteName, const TFtpListItem &Item)
{
    const std::int64_t listed = ListedTime(Item);
    if (listed == 0 || FAge.Kind == akAll)
        return listed;
    const TFtpCopyFacts facts =
        FtpCopyFacts(UnixTimeToDateTime(listed), std::nullopt, FFtpStamps->Meant(Dir, RemoteName, listed));
    return DateTimeToUnixTime(facts.Time);
}

// Decides from the name and, for a zip, from the first and last bytes. If a read fails or the size
// is negative, form keeps its initial value and IsZipArchive sees a file that was not read.
bool TCleanupRun::IsFtpArchive(const QString &Path, const QString &Listed, qint64 Size)
{
    // Only a name of a zip needs its start and end; a segment is told by
    // its name, and what cannot be read is kept.
    TCopyForm form;
    if (HasExt(Listed, QStringLiteral(".zip")) && Size >= 0) {
        QByteArray head, tail;
        // Both parts are cut to the file's size, so the tail offset never falls below 0. In a
        // short file head and tail may overlap.
        const qint64 headSize = std::min(Size, CopyFormHeadSize);
        const qint64 tailSize = std::min(Size, CopyFormTailSize);
        // An empty file has nothing to fetch and is judged with empty head and tail. For others
        // both reads must return 0, or the form stays unread.
        if (Size == 0
            || (FFtp->ReadPart(Path, 0, headSize, head) == 0
                && FFtp->ReadPart(Path, Size - tailSize, tailSize, tail) == 0))
            form = CopyFormOf(Listed, Size, head, tail, ZipFormRules);
    }
    return IsZipArchive(Listed, form);
}

// Asked before each deletion. The first failure sets FConnectionLost, which ends the delete loops
// and answers later calls at once, so the loss is logged a single time.
bool TCleanupRun::KeepFtpConnection(const QString &Dir)
{
    if (FConnectionLost)
        return false;
    if (FFtp->ReConnectRemote(Dir, true, false) && FFtp->Connected())
        return true;
    // Not restored: nothing more is deleted.
    FConnectionLost = true;
    LogFtpError(Tr("FTP connection lost!"), FFtp->IndyError());
    return false;
}

// Walks the list in the order of the scan. A folder entry sets folder and entered, and the files
// behind it are deleted only while both fit.
void TCleanupRun::DeleteFtpFiles(const QString &Root, TFileTransferList &List)
{
    Log.WriteToLog(llVerbose, QStringLiteral("   => ") + SafeFormat(Tr("FTP root directory: \"%s\""), {IncludeTrailingSlash(Root)}));
    const int total = List.Count();
    QString folder;
    bool entered = false;
    for (int i = 0; i < total && !FConnectionLost; ++i) {
        const TFileTransferInfo &e = List.GetFileTransferInfo(i);
        if (e.FType == ftDir) {
            folder = e.FSource();
            // Every change is checked: the files of a folder that cannot be
            // entered stay.
            entered = FFtp->ChangeToRemoteDir(folder) && FFtp->CurrentDir() == folder;
            // A failed change has two causes: if the connection still holds, the folder is at
            // fault and is logged here; if not, KeepFtpConnection has logged the loss and the loop
            // ends.
            if (entered)
                Log.WriteToLog(llVerbose, QStringLiteral("   => ")
                                              + SafeFormat(Tr("Current FTP directory: \"%s\""), {folder}));
            else if (KeepFtpConnection(folder))
                LogFtpError(SafeFormat(Tr("Cannot read \"%s\""), {folder}), FFtp->IndyError());
            continue;
        }
        if (e.FType != ftFile || !e.IsSelected)
            continue;
        // A stop also skips the removal of empty folders below. Files deleted so far stay deleted.
        if (Stopped()) {
            FCanceled = true;
            return;
        }
        const QString path = e.FSource();
        // The file must lie directly in the folder just entered, compared by exact path.
        if (!entered || ParentOf(path) != folder)
            continue;
        // "/data/a.txt" in "/data" is cut after 6 characters, "/a.txt" in "/" after 1, as that
        // folder already ends in the slash.
        const QString remote = path.mid(folder.size() + (folder.endsWith(QLatin1Char('/')) ? 0 : 1));
        const QString rel = RelativeTo(Root, path);
        Sink()->UpdatePrompt(ssFile, Tr("is being deleted"), LocalFtpName(rel), 0);
        QCoreApplication::processEvents();
        if (!KeepFtpConnection(folder))
            break;
        // The verbose log has named the folder already, so the bare file name is enough there.
        // Other levels show the path below the root.
        const QString shown = LocalFtpName((Task.ProtMode == llVerbose) ? remote : rel);
        if (FFtp->DeleteRemoteFile(path)) {
            ++Counters.Deleted;
            Log.WriteToLog(llLong, FileIndent + SafeFormat(Tr("File was deleted: \"%s\""), {shown}));
        } else {
            // One file that cannot be deleted does not end the run; the next one is tried.
            LogFtpError(SafeFormat(Tr("Error deleting file: \"%s\""), {shown}), FFtp->IndyError());
        }
        ShowProgressOf(i, total, SafeFormat(Tr("%u files deleted"), {Counters.Deleted}));
    }
    if (FConnectionLost || !Task.EmptyDirs)
        return;
    Log.WriteToLog(llLong, QStringLiteral("   => ") + Tr("Delete empty directories"));
    int dirs = 0;
    // The call gets no path, so the server must first confirm that it stands in Root. Otherwise
    // nothing is removed and dirs stays 0.
    if (FFtp->ChangeToRemoteDir(Root) && FFtp->CurrentDir() == Root)
        FFtp->DeleteEmptyDirs(QString(), false, dirs, [this] { return Stopped(); });
    Log.WriteToLog(llVerbose, FileIndent + FormatCount(Tr("No directory deleted"), Tr("1 directory deleted"),
                                                       Tr("%u directories deleted"), dirs, true));
}

// Deletes each selected folder with its whole content, working from Root. There is no check per
// file, as ScanFtpRootDirs chose by folder only.
void TCleanupRun::DeleteFtpDirs(const QString &Root, TFileTransferList &List)
{
    const int total = List.Count();
    for (int i = 0; i < total && !FConnectionLost; ++i) {
        const TFileTransferInfo &e = List.GetFileTransferInfo(i);
        if (e.FType != ftDir || !e.IsSelected)
            continue;
        if (Stopped()) {
            FCanceled = true;
            return;
        }
        const QString path = e.FSource();
        const QString rel = LocalFtpName(RelativeTo(Root, path));
        Sink()->UpdatePrompt(ssDir, Tr("is being deleted"), rel, 0);
        QCoreApplication::processEvents();
        // Asked after the events were handled and right before the deletion, so a lost connection
        // ends the loop before the folder is counted.
        if (!KeepFtpConnection(Root))
            break;
        Log.WriteToLog(llVerbose, QStringLiteral("   => Subdirectory: ") + rel);
        ++Counters.Dirs;
        int files = 0;
        // Only a direct subfolder of the folder to clean, by its exact name.
        const bool ok = ParentOf(path) == Root && FFtp->DeleteRemoteTree(path, Task.EmptyRoot, files);
        // Added whatever the outcome: a tree deletion that breaks off may have removed files
        // before it failed.
        Counters.Deleted += files;
        if (ok) {
            Log.WriteToLog(llLong, FileIndent + SafeFormat(Tr("Directory was deleted: \"%s\""), {rel})
                                       + QStringLiteral(" (")
                                       + FormatCount(Tr("No files"), Tr("1 file"), Tr("%u files"), files, true)
                                       + QLatin1Char(')'));
        } else {
            LogFtpError(SafeFormat(Tr("Error deleting directory: \"%s\""), {rel}), FFtp->IndyError());
            TaskErrorStatus = ecErrors;
        }
        ShowProgressOf(i, total, SafeFormat(Tr("%u directories deleted"), {Counters.Dirs}));
    }
}
