#include "watchdog/BackupThread.h"

#include "core/fs/ArchiveMark.h"
#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/fs/StagingFiles.h"
#include "core/fs/XlFileUtils.h"
#include "core/settings/SecSuffix.h"
#include "core/settings/VxUtils.h"
#include "core/text/FileErrors.h"
#include "core/text/NameBytes.h"
#include "core/text/Translate.h"
#include "core/transfer/WinCopyThread.h"

#include <QDateTime>
#include <QLocale>

#include <ctime>

namespace {

constexpr int CopyBufferSize = 524288;
// Copies of a file that changes while it is read, before it waits for the
// next run.
constexpr int CopyAttempts = 3;
// The clock that stamps a file's change time runs in ticks of up to 10 ms:
// a stamp taken less than this after the last change could miss a write
// in the same tick.
constexpr std::int64_t StampTickNs = 20'000'000;
// "Could not rename temporary file".
constexpr int rsRenameTemp = esError | errRenameTemp;

QString Crlf()
{
    return QStringLiteral("\r\n");
}

std::int64_t NowNs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The stamp of Source once its last change is at least one clock tick old.
int SettledStamp(const QString &Source, TArchiveStamp &Stamp)
{
    if (int e = GetArchiveStamp(Source, Stamp))
        return e;
    const std::int64_t age = NowNs() - Stamp.CTimeNs;
    if (age >= 0 && age < StampTickNs) {
        QThread::usleep(static_cast<unsigned long>((StampTickNs - age) / 1000));
        return GetArchiveStamp(Source, Stamp);
    }
    return 0;
}

} // namespace

QString VersionFileName(const QString &DestFile, int K, const QString &Suffix)
{
    // Named by the one rule the backup run reads them back with.
    return WatchdogVersionName(DestFile, K) + Suffix;
}

QString CompressionSuffix(const QString &RelPath, int Compress, const TMatchList &NoComp)
{
    if (Compress == 2)
        return QStringLiteral(".zip");
    if (Compress == 1 && !NoComp.Contains(GetExtension(RelPath)))
        return QStringLiteral(".gz");
    return QString();
}

QString CopyDestFile(const QString &Dest, const QString &Drv, const QString &Base, const QString &RelPath)
{
    // Method 0 with a pattern adds the per-drive folder (empty here: no
    // drive letters), both then the full source path.
    const QString folder = MakeDestDirName(Drv.isEmpty() ? 1 : 0, Drv, Dest, Base);
    return folder + RelPath;
}

TBackupFileOps TBackupFileOps::System()
{
    TBackupFileOps ops;
    ops.Replace = [](const QString &From, const QString &To) { return XlReplaceFile(From, To); };
    ops.Move = [](const QString &From, const QString &To) { return XlMoveFile(From, To); };
    ops.Link = [](const QString &Existing, const QString &To) { return XlLinkFile(Existing, To); };
    ops.Delete = [](const QString &Name) { return XlDeleteFile(Name, true); };
    ops.Copied = [](const QString &) {};
    return ops;
}

TBackupThread::TBackupThread(int AId, const QString &ADestDir, const QString &ASourceDir, const QString &ADrvId,
                             const QString &ANoComp, const QStringList &AFileList, int ACompress, int ARetain,
                             QObject *Parent)
    : QThread(Parent), FFileList(AFileList), FId(AId), FCompress(ACompress),
      FRetain(std::clamp(ARetain, 0, WatchdogMaxVersions)), FDest(ADestDir), FBase(ASourceDir), FDrv(ADrvId)
{
    FNoCompList.SetCommaText(ANoComp);
}

TBackupThread::~TBackupThread()
{
    wait();
}

QString TBackupThread::CopyLine(int Id, const QString &Source, const QString &DestFolder, int Shifted, int Error,
                                const QString &ErrorText)
{
    QString line = QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat)
        + QStringLiteral(" - ") + QStringLiteral("%1").arg(Id, 2, 10, QLatin1Char('0')) + QStringLiteral(": ")
        + ShownText(Source) + QStringLiteral(" => ") + ShownText(DestFolder);
    if (Shifted > 0)
        line += QStringLiteral(" (+%1)").arg(Shifted);
    if (Error != 0)
        line += Crlf() + QStringLiteral("  *** ") + ShownText(ErrorText);
    return line;
}

QStringList TBackupThread::Remaining() const
{
    QMutexLocker lock(&FRetriedLock);
    return FRetried + FFileList.mid(FDone.load(std::memory_order_acquire));
}

void TBackupThread::run()
{
    for (const QString &rel : std::as_const(FFileList)) {
        if (FStop.load(std::memory_order_acquire))
            break;
        QString source, folder, errorText;
        int shifted = 0;
        bool retry = false;
        const int error = CopyOne(rel, source, folder, shifted, errorText, retry);
        // Still remaining while the hand-back is on its way: a save in
        // between keeps it.
        if (retry) {
            QMutexLocker lock(&FRetriedLock);
            FRetried.append(rel);
        }
        FDone.fetch_add(1, std::memory_order_acq_rel);
        if (retry)
            emit this->retry(FId, rel);
        emit message(CopyLine(FId, source, folder, shifted, error, errorText));
    }
    FEnded.store(true, std::memory_order_release);
}

void TBackupThread::RemoveLeftovers(const QString &DestFolder, const QString &RelPath)
{
    if (FCleaned.contains(DestFolder))
        return;
    FCleaned.append(DestFolder);
    // A source file may bear a staging-like name: its copy stays.
    const QString sourceFolder = GetParentDir(JoinPath(FBase, RelPath));
    RemoveOrphanedStagingFiles(DestFolder, [&sourceFolder](const QString &Path) {
        return XlFileExists(JoinPath(sourceFolder, Path.mid(Path.lastIndexOf(QLatin1Char('/')) + 1)), false);
    });
}

int TBackupThread::CopyStable(const QString &Source, const QString &Staging, TCopyOptions Options, QString &SysText,
                              bool &Changed)
{
    Changed = false;
    for (int attempt = 0; attempt < CopyAttempts; ++attempt) {
        TArchiveStamp before, after;
        const bool stamped = SettledStamp(Source, before) == 0;
        TWinCopyThread worker(Source, Staging, nullptr, Options, CopyBufferSize);
        worker.RunHere();
        const int error = worker.ErrorWord();
        if (error != 0) {
            SysText = worker.SysErrMsg();
            return error;
        }
        if (Ops.Copied)
            Ops.Copied(Source);
        // Size, times and inode as before: the copy holds one state (a
        // source gone since is the state copied last).
        if (!stamped || GetArchiveStamp(Source, after) != 0 || after == before)
            return 0;
        XlDeleteFileIfExists(Staging, true);
    }
    Changed = true;
    return esError | errRead;
}

int TBackupThread::CopyOne(const QString &RelPath, QString &Source, QString &DestFolder, int &Shifted,
                           QString &ErrorText, bool &Retry)
{
    Retry = false;
    Source = JoinPath(FBase, RelPath);
    const QString destFile = CopyDestFile(FDest, FDrv, FBase, RelPath);
    const QString suffix = CompressionSuffix(RelPath, FCompress, FNoCompList);
    const QString target = destFile + suffix;
    DestFolder = GetParentDir(target);
    // A source gone since its change (its folder renamed) makes no folder
    // for its copy; the copy below reports it.
    const bool sourceThere = XlFileExists(Source, false);
    if (sourceThere && !ForceDirectories(DestFolder)) {
        const int error = esError | errCreateDir;
        ErrorText = FormatFileError(error, DestFolder, FormatLastSystemError());
        return error;
    }
    if (sourceThere)
        RemoveLeftovers(DestFolder, RelPath);

    TCopyOptions options{coOverwrite, coAttributes, coTimeStamp};
    const bool compressible = !FNoCompList.Contains(GetExtension(RelPath));
    if (FCompress == 1 && compressible)
        options.Include(coCompress);
    if (FCompress == 2) {
        options.Include(coZipCompress);
        if (compressible)
            options.Include(coCompress);
    }
    // Written under a staging name, so a failed copy never leaves a partial
    // file under the copy's name, and an older copy stays as it was.
    const QString staging = CopyStagingName(target, NewStagingTag());
    QString sysText;
    bool changed = false;
    int error = CopyStable(Source, staging, options, sysText, changed);
    if (error != 0) {
        XlDeleteFileIfExists(staging, true);
        if (changed) {
            ErrorText = Tr("The file changed while it was copied; it is copied again at the next backup");
        } else {
            ErrorText = FormatCopyError(Source, target, error);
            if (!sysText.isEmpty())
                ErrorText += QStringLiteral(" (") + sysText + QLatin1Char(')');
        }
        Retry = changed || (error & emNumber) == errDiskFull;
        return error;
    }
    error = Replace(staging, target, suffix, Shifted);
    if (error != 0) {
        Ops.Delete(staging);
        ErrorText = FormatCopyError(Source, target, error);
    }
    return error;
}

int TBackupThread::Replace(const QString &Staging, const QString &Target, const QString &Suffix, int &Shifted)
{
    Shifted = 0;
    QString movedTo; // the current copy moved (not linked) to ".bak-1"
    if (FRetain > 0 && XlFileExists(Target, false)) {
        const QString base = Target.left(Target.size() - Suffix.size());
        for (int k = FRetain; k >= 2; --k) {
            const QString from = VersionFileName(base, k - 1, Suffix);
            const QString to = VersionFileName(base, k, Suffix);
            if (!XlFileExists(from, false))
                continue;
            if (XlFileExists(to, false) && Ops.Delete(to) != 0)
                continue;
            if (Ops.Move(from, to) == 0)
                ++Shifted;
        }
        const QString first = VersionFileName(base, 1, Suffix);
        if (!XlFileExists(first, false) || Ops.Delete(first) == 0) {
            if (Ops.Link(Target, first) == 0) {
                ++Shifted;
            } else if (Ops.Move(Target, first) == 0) {
                ++Shifted;
                movedTo = first;
            }
        }
    }
    if (Ops.Replace(Staging, Target) == 0)
        return 0;
    // The old copy goes back under its name: nothing is lost by a failed rename.
    if (!movedTo.isEmpty() && Ops.Move(movedTo, Target) == 0)
        --Shifted;
    return rsRenameTemp;
}
