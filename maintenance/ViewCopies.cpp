/*
 * Turns one entry of a transfer list into a file that a viewer or a comparison program can open.
 * Make hands out the stored file itself when it is plain; otherwise it picks a name in the folder,
 * creates an empty private file there and lets Extract read an archive into it or Unpack run a
 * worker over it. The paths of the copies collect in FFiles, which Clear and the destructor use to
 * delete them. Unpack keeps its last TEncryption together with the password, so that entries with
 * the same password share it.
 */
#include "maintenance/ViewCopies.h"

#include "core/fs/PathUtils.h"
#include "core/settings/VxUtils.h"
#include "core/sys/WinExecute.h"
#include "core/text/AnsiStrings.h"
#include "core/text/FileErrors.h"
#include "core/text/NameBytes.h"
#include "core/text/SystemErrors.h"
#include "core/transfer/AesLib.h"
#include "core/transfer/DecryptThread.h"
#include "core/transfer/GZipThread.h"
#include "core/transfer/ZipRead.h"
#include "core/transfer/ZipThreads.h"

#include <QCoreApplication>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int ViewBufferSize = 1048576;
constexpr int WaitStepMs = 10;
constexpr mode_t PrivateFileMode = S_IRUSR | S_IWUSR;
const QString WinMergeOptions = QStringLiteral("/e /x /s /u /wl /wr");

// A fresh private file of that name (an older copy goes first): 0 or the
// error word.
int CreatePrivate(const QString &Path, QString &ErrMsg)
{
    const QByteArray name = NameToBytes(Path);
    ::unlink(name.constData());
    // O_EXCL makes the open fail if the name exists again after the unlink, so the mode given here
    // applies to a file that is really new.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, PrivateFileMode);
    if (fd < 0) {
        ErrMsg = FormatLastSystemError();
        return rsCreate;
    }
    ::close(fd);
    return 0;
}

} // namespace

QString ViewCopyName(const QString &Name, bool StripExtension)
{
    QString last = Name.mid(Name.lastIndexOf(QLatin1Char('/')) + 1);
    if (StripExtension) {
        const int dot = last.lastIndexOf(QLatin1Char('.'));
        // A dot in first place is part of the name, not the start of an extension: "notes.txt.gz"
        // becomes "notes.txt", but ".profile" stays as it is.
        if (dot > 0)
            last.truncate(dot);
    }
    // Checked after the extension is gone, since that can produce such a name: "..." is cut to
    // "..".
    if (last.isEmpty() || last == QLatin1String(".") || last == QLatin1String(".."))
        return QString();
    return last;
}

QString ZipArchiveOf(const TFileTransferList &List, int Index)
{
    // Searched backwards, so with several archives in the list each entry gets the nearest one
    // above it.
    for (int i = Index - 1; i >= 0; --i)
        if (List.GetFileType(i) == ftZipName)
            return List.GetFileTransferInfo(i).FSource();
    return QString();
}

bool ViewNeedsCopy(const TFileTransferInfo &Info)
{
    return Info.FromZip || Info.Compressed || Info.Encrypted;
}

QString CompareOptionsFor(const QString &Program)
{
    return Program.contains(QLatin1String("winmerge"), Qt::CaseInsensitive) ? WinMergeOptions : QString();
}

QStringList CompareArguments(const QString &Current, const QString &Copy, const QString &Options)
{
    return QStringList{Current, Copy} + SplitCommandLine(Options);
}

TViewCopies::TViewCopies(const QString &Folder) : FFolder(IncludeTrailingDelimiter(Folder)) {}

TViewCopies::~TViewCopies()
{
    Clear();
}

void TViewCopies::Clear()
{
    for (const QString &f : std::as_const(FFiles))
        ::unlink(NameToBytes(f).constData());
    FFiles.clear();
}

int TViewCopies::Make(const TFileTransferList &List, int Index, const QByteArray &Pwd, int KeyMode, QString &Path,
                      QString &ErrMsg)
{
    ErrMsg.clear();
    const TFileTransferInfo &info = List.GetFileTransferInfo(Index);
    // A file shown directly never enters FFiles, so Clear cannot delete the backup itself.
    if (!ViewNeedsCopy(info)) {
        Path = info.FSource();
        return 0;
    }
    QString archive;
    if (info.FromZip) {
        archive = ZipArchiveOf(List, Index);
        if (archive.isEmpty()) {
            ErrMsg = info.FSource();
            return rsNotFound;
        }
    }
    // An entry in an archive carries its own name; a single packed file has an extension added to
    // it, which is dropped here.
    const QString name = ViewCopyName(info.FSource(), !info.FromZip);
    if (name.isEmpty()) {
        ErrMsg = info.FSource();
        return esError | errExtract;
    }
    Path = FFolder + name;
    if (const int rc = CreatePrivate(Path, ErrMsg); rc != 0)
        return rc;
    // Listed before it is filled, so Clear still finds the file if an exception leaves the next
    // step.
    FFiles.append(Path);
    const int rc = info.FromZip ? Extract(archive, info, Pwd, KeyMode, Path, ErrMsg) : Unpack(info, Pwd, Path, ErrMsg);
    // A warning keeps the copy and counts as success for the caller, though ErrMsg may still hold
    // its text.
    if (rc != 0 && (rc & emSeverity) != esWarning) {
        ::unlink(NameToBytes(Path).constData());
        FFiles.removeAll(Path);
        return rc;
    }
    // Whatever mode the backup had, the copy stays the user's alone.
    ::chmod(NameToBytes(Path).constData(), PrivateFileMode);
    return 0;
}

int TViewCopies::Extract(const QString &Archive, const TFileTransferInfo &Info, const QByteArray &Pwd, int KeyMode,
                         const QString &Path, QString &ErrMsg)
{
    try {
        TZipRead zip(Archive, Info.Encrypted ? Pwd : QByteArray(), KeyMode, ViewBufferSize);
        zip.ReadDirectory();
        // The archive changed since the scan: never another entry in its place.
        if (zip.Filename(Info.DirIndex) != Info.FSource()) {
            ErrMsg = Archive;
            return rsNotFound;
        }
        zip.ExtractToFile(Info.DirIndex, Path, false);
    } catch (const EZipError &e) {
        ErrMsg = e.SysErrorMsg();
        return e.ZipError();
    }
    return 0;
}

int TViewCopies::Unpack(const TFileTransferInfo &Info, const QByteArray &Pwd, const QString &Path, QString &ErrMsg)
{
    if (Info.Encrypted && (!FDecryption || FDecryptionPwd != Pwd)) {
        // The key mode comes from the password here; the KeyMode given to Make is used for
        // archives alone.
        FDecryption = std::make_shared<TEncryption>(Pwd, GetKeyModeFromPassword(AnsiToString(Pwd)), ViewBufferSize);
        FDecryptionPwd = Pwd;
    }
    const std::shared_ptr<TEncryption> decryption = Info.Encrypted ? FDecryption : nullptr;
    std::unique_ptr<TCopyThread> worker;
    // Make sends only compressed or encrypted files here, so the last branch is left with those
    // that are encrypted and not compressed.
    if (Info.Compressed && Info.ZipCompressed)
        worker = std::make_unique<TUnZipThread>(Info.FSource(), Path, decryption, ViewBufferSize);
    else if (Info.Compressed)
        worker = std::make_unique<TGUnZipThread>(Info.FSource(), Path, decryption, ViewBufferSize);
    else
        worker = std::make_unique<TDecryptThread>(Info.FSource(), Path, decryption, ViewBufferSize);
    worker->FOverwrite = true; // the private file made above
    worker->FCheckTime = false;
    worker->Start();
    // Events are served between the short waits, so handlers of the program can run while Make has
    // not yet returned.
    while (!worker->WaitUntilDone(WaitStepMs))
        QCoreApplication::processEvents();
    ErrMsg = worker->ErrorWord() != 0 ? worker->SysErrMsg() : QString();
    return worker->ErrorWord();
}
