#include "watchdog/BackupThread.h"

#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/fs/StagingFiles.h"
#include "core/fs/XlFileUtils.h"
#include "core/settings/VxUtils.h"
#include "core/text/FileErrors.h"
#include "core/text/NameBytes.h"
#include "core/transfer/WinCopyThread.h"

#include <QDateTime>
#include <QLocale>

namespace {

constexpr int CopyBufferSize = 524288;
// "Could not rename temporary file".
constexpr int rsRenameTemp = esError | errRenameTemp;

QString Crlf()
{
    return QStringLiteral("\r\n");
}

} // namespace

QString VersionFileName(const QString &DestFile, int K, const QString &Suffix)
{
    return InsertSuffix(DestFile, QStringLiteral(".bak-%1").arg(K)) + Suffix;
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
    return ops;
}

TBackupThread::TBackupThread(int AId, const QString &ADestDir, const QString &ASourceDir, const QString &ADrvId,
                             const QString &ANoComp, const QStringList &AFileList, int ACompress, int ARetain,
                             QObject *Parent)
    : QThread(Parent), FFileList(AFileList), FId(AId), FCompress(ACompress), FRetain(std::clamp(ARetain, 0, 3)),
      FDest(ADestDir), FBase(ASourceDir), FDrv(ADrvId)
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
    QString line = QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat)
        + QStringLiteral(" - ") + QStringLiteral("%1").arg(Id, 2, 10, QLatin1Char('0')) + QStringLiteral(": ")
        + ShownText(Source) + QStringLiteral(" => ") + ShownText(DestFolder);
    if (Shifted > 0)
        line += QStringLiteral(" (+%1)").arg(Shifted);
    if (Error != 0)
        line += Crlf() + QStringLiteral("  *** ") + ShownText(ErrorText);
    return line;
}

void TBackupThread::run()
{
    for (const QString &rel : std::as_const(FFileList)) {
        QString source, folder, errorText;
        int shifted = 0;
        const int error = CopyOne(rel, source, folder, shifted, errorText);
        emit message(CopyLine(FId, source, folder, shifted, error, errorText));
    }
    FEnded.store(true, std::memory_order_release);
}

int TBackupThread::CopyOne(const QString &RelPath, QString &Source, QString &DestFolder, int &Shifted,
                           QString &ErrorText)
{
    Source = JoinPath(FBase, RelPath);
    const QString destFile = CopyDestFile(FDest, FDrv, FBase, RelPath);
    const QString suffix = CompressionSuffix(RelPath, FCompress, FNoCompList);
    const QString target = destFile + suffix;
    DestFolder = GetParentDir(target);
    if (!ForceDirectories(DestFolder)) {
        const int error = esError | errCreateDir;
        ErrorText = FormatFileError(error, DestFolder, FormatLastSystemError());
        return error;
    }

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
    TWinCopyThread worker(Source, staging, nullptr, options, CopyBufferSize);
    worker.RunHere();
    int error = worker.ErrorWord();
    if (error != 0) {
        XlDeleteFileIfExists(staging, true);
        ErrorText = FormatCopyError(Source, target, error);
        if (!worker.SysErrMsg().isEmpty())
            ErrorText += QStringLiteral(" (") + worker.SysErrMsg() + QLatin1Char(')');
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
