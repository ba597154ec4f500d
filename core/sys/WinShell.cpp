/*
 * Maps Windows-style shell calls onto a Linux desktop: user and program folders, file copies and
 * deletes, and the kind of an executable. Folder queries funnel into GetSpecialFolder and the XDG
 * helpers. The copy and delete calls come in two families over the same helpers, which return
 * system error codes: the Shell functions turn the code into an HRESULT, the ShFileOp functions
 * return it as an int. The one piece of shared state is a per-thread error slot that a tree
 * removal uses to collect its first failure.
 */
#include "core/sys/WinShell.h"

#include "core/text/NameBytes.h"
#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/text/SystemErrors.h"
#include "core/fs/Trash.h"
#include "core/sys/WinApiUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <ftw.h>
#include <unistd.h>

#include <cerrno>

namespace {

QString XdgDir(const char *Variable, const char *Default)
{
    return GetXdgDir(Variable, Default);
}

// A user folder of Qt's, on the home folder by its bytes.
QString UserLocation(QStandardPaths::StandardLocation Location)
{
    return ByteTrueHomePath(QStandardPaths::writableLocation(Location));
}

HRESULT ToHResult(std::uint32_t Error)
{
    return HRESULT(HResultFromSystemError(Error));
}

// The errno of a failed call, never 0.
std::uint32_t FailureCode(const QString &Path)
{
    // errno is read before anything else can change it. A Qt call may fail without setting it, and
    // a plain 0 would then look like success, hence the general failure code.
    const int err = errno;
    return err ? ErrnoToSystemError(err, Path) : ERROR_GEN_FAILURE;
}

std::uint32_t CopyFileReplacing(const QString &Source, const QString &Dest)
{
    const QFileInfo src(Source);
    // A missing Source is told apart by its parent: if the folder exists the file is not found,
    // otherwise the path is not found.
    if (!src.exists())
        return src.dir().exists() ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    if (!src.isFile())
        return ERROR_ACCESS_DENIED;
    const QString dir = QFileInfo(Dest).absolutePath();
    if (!QDir().mkpath(dir))
        return FailureCode(dir);
    // Into a new file first, so that a failed copy leaves Dest as it was.
    QTemporaryFile tmp(dir + QStringLiteral("/.vxcopy-XXXXXX"));
    if (!tmp.open())
        return FailureCode(dir);
    const QString tmpName = tmp.fileName();
    tmp.close();
    // The temporary file only served to find a free name. It has to go again because QFile::copy
    // refuses to write over an existing file.
    QFile::remove(tmpName);
    // Cleared so that a copy that fails without setting errno is not reported with a stale code
    // from an earlier call.
    errno = 0;
    if (!QFile::copy(Source, tmpName))
        return FailureCode(Dest);
    // The temporary file lies in the folder of Dest, so the rename stays within one directory and
    // replaces an existing Dest in a single step.
    if (::rename(NameToBytes(tmpName).constData(), NameToBytes(Dest).constData()) != 0) {
        // The code is taken before the remove, which may overwrite errno.
        const std::uint32_t err = FailureCode(Dest);
        QFile::remove(tmpName);
        return err;
    }
    // The name now belongs to nobody, so the destructor must not delete whatever may appear under
    // it. On the earlier returns auto-removal stays on and clears a partial copy.
    tmp.setAutoRemove(false);
    return ERROR_SUCCESS;
}

// nftw passes no user data to its callback, so the first error travels through this variable.
// Being per thread, it keeps parallel removals apart; RemoveTree resets it before each walk.
thread_local int TreeError = 0;

int RemoveEntry(const char *Path, const struct stat *, int Flag, struct FTW *)
{
    // FTW_DP marks a folder whose contents have already been visited, so rmdir can find it empty.
    // Other entries, links included, are unlinked.
    const int rc = Flag == FTW_DP ? ::rmdir(Path) : ::unlink(Path);
    if (rc != 0 && TreeError == 0)
        TreeError = errno;
    return 0; // go on: remove as much as can go
}

// Removes a tree without following links.
std::uint32_t RemoveTree(const QString &Dir)
{
    const QByteArray path = NameToBytes(Dir);
    struct stat st{};
    if (::lstat(path.constData(), &st) != 0)
        return ErrnoToSystemError(errno, Dir);
    TreeError = 0;
    // FTW_DEPTH visits children before their folder, and FTW_PHYS reports links instead of
    // following them. At most 32 folders are held open at once. RemoveEntry returns 0 throughout,
    // so a nonzero result is a failure of the walk itself.
    if (::nftw(path.constData(), RemoveEntry, 32, FTW_DEPTH | FTW_PHYS) != 0 && TreeError == 0)
        TreeError = errno;
    return TreeError ? ErrnoToSystemError(TreeError, Dir) : ERROR_SUCCESS;
}

std::uint32_t DeleteFileCode(const QString &FileName, bool Recycle)
{
    if (Recycle)
        return MoveToTrash(FileName);
    if (::unlink(NameToBytes(FileName).constData()) != 0)
        return ErrnoToSystemError(errno, FileName);
    return ERROR_SUCCESS;
}

std::uint32_t DeleteDirCode(const QString &Dir, bool Recycle)
{
    QString dir = Dir;
    // With a trailing slash, a link to a folder would resolve to its target instead of the link
    // itself. "/a/b//" becomes "/a/b", while "/" stays as it is.
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return Recycle ? MoveToTrash(dir) : RemoveTree(dir);
}

} // namespace

// ---- Folders ----------------------------------------------------------------

QString GetSpecialFolder(int CSIDL)
{
    switch (CSIDL) {
    case CSIDL_DESKTOP:
        return UserLocation(QStandardPaths::DesktopLocation);
    case CSIDL_PERSONAL:
        return UserLocation(QStandardPaths::DocumentsLocation);
    case CSIDL_APPDATA:
        return XdgDir("XDG_CONFIG_HOME", ".config");
    case CSIDL_LOCAL_APPDATA:
        return XdgDir("XDG_DATA_HOME", ".local/share");
    case CSIDL_PROGRAM_FILES:
        return QStringLiteral("/opt");
    case CSIDL_PROGRAM_FILES_COMMON:
        return QStringLiteral("/usr/lib");
    default:
        return {};
    }
}

QString GetKnownFolder(const QUuid &FolderId)
{
    if (FolderId == FOLDERID_Desktop)
        return GetSpecialFolder(CSIDL_DESKTOP);
    if (FolderId == FOLDERID_Startup)
        return XdgDir("XDG_CONFIG_HOME", ".config") + QStringLiteral("/autostart");
    return {};
}

QString GetUserDocumentsDir()
{
    return GetSpecialFolder(CSIDL_PERSONAL);
}

QString GetDesktopDir()
{
    return GetKnownFolder(FOLDERID_Desktop);
}

QString GetStartupDir()
{
    return GetKnownFolder(FOLDERID_Startup);
}

QString GetProgramFilesDirEx(std::uint8_t Kind)
{
    // Drops the top bit, so 0x82 is handled as kind 2.
    Kind &= 0x7F;
    static const char *const variables[] = {"ProgramFiles(x86)", "CommonProgramFiles(x86)", "ProgramW6432",
                                            "CommonProgramW6432"};
    if (Kind >= 2 && Kind <= 5) {
        // Kind 3 reads variables[1], "CommonProgramFiles(x86)". If that is unset or empty, the odd
        // number leads to the common folder below, /usr/lib. Kinds above 5 end at /opt, odd or
        // even.
        const QString value = qEnvironmentVariable(variables[Kind - 2]);
        if (!value.isEmpty())
            return value;
    }
    return GetSpecialFolder(Kind % 2 == 1 && Kind <= 5 ? CSIDL_PROGRAM_FILES_COMMON : CSIDL_PROGRAM_FILES);
}

void NotifyShellChanged() {}

bool GetLibraryFolders(const QString &LibraryName, QStringList &List)
{
    const struct { const char *Name; QStandardPaths::StandardLocation Location; } libraries[] = {
        {"Documents", QStandardPaths::DocumentsLocation}, {"Music", QStandardPaths::MusicLocation},
        {"Pictures", QStandardPaths::PicturesLocation},   {"Videos", QStandardPaths::MoviesLocation},
        {"Downloads", QStandardPaths::DownloadLocation},
    };
    for (const auto &l : libraries) {
        if (LibraryName.compare(QLatin1String(l.Name), Qt::CaseInsensitive) != 0)
            continue;
        const QString dir = UserLocation(l.Location);
        // The first matching name decides: if its folder is missing, the result is false and List
        // stays unchanged.
        if (dir.isEmpty() || !DirectoryExists(dir))
            return false;
        List.append(dir);
        return true;
    }
    return false;
}

// ---- File operations ----------------------------------------------------------

HRESULT ShellCopyFile(std::uintptr_t, const QString &Source, const QString &Dest, bool)
{
    return ToHResult(CopyFileReplacing(Source, Dest));
}

HRESULT ShellDeleteFile(std::uintptr_t, const QString &FileName, bool Recycle, bool)
{
    return ToHResult(DeleteFileCode(FileName, Recycle));
}

HRESULT ShellDeleteDir(std::uintptr_t, const QString &Dir, bool Recycle, bool)
{
    return ToHResult(DeleteDirCode(Dir, Recycle));
}

int ShFileOpCopy(std::uintptr_t, const QString &Source, const QString &Dest, const QString &, bool)
{
    return int(CopyFileReplacing(Source, Dest));
}

int ShFileOpDeleteFiles(std::uintptr_t, const QString &FileName, const QString &, bool Recycle, bool)
{
    const QFileInfo fi(FileName);
    QString mask = fi.fileName();
    // Without a wildcard the name is deleted directly, so a missing file is an error here, unlike
    // a mask that matches nothing.
    if (!mask.contains(QLatin1Char('*')) && !mask.contains(QLatin1Char('?')))
        return int(DeleteFileCode(FileName, Recycle));
    if (mask == QLatin1String("*.*"))
        mask = QStringLiteral("*"); // the old "every file" mask
    const QDir dir = fi.dir();
    if (!dir.exists())
        return int(ERROR_PATH_NOT_FOUND);
    // The names are collected before the first delete, so removals do not disturb the listing.
    // Hidden and System also bring in dot files and special entries such as broken links.
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (!MatchesFileMask(mask, name))
            continue;
        // Stops at the first failure, and files deleted before it stay deleted. RemoveTree, by
        // contrast, carries on past errors.
        if (std::uint32_t err = DeleteFileCode(dir.filePath(name), Recycle))
            return int(err);
    }
    return int(ERROR_SUCCESS);
}

int ShFileOpDeleteDir(std::uintptr_t, const QString &Dir, const QString &, bool Recycle, bool)
{
    return int(DeleteDirCode(Dir, Recycle));
}

int GetExeType(const QString &FileName)
{
    QFile f(FileName);
    const QFileInfo fi(FileName);
    if (!fi.isFile() || !f.open(QIODevice::ReadOnly))
        return etNone;
    const QByteArray head = f.read(4096);
    // Tested before the execute permission, because a desktop entry counts as a link without it.
    // The group header must lie within the first 4096 bytes.
    if (FileName.endsWith(QLatin1String(".desktop")) && head.contains("[Desktop Entry]"))
        return etShellLink;
    if (!fi.isExecutable())
        return etNone;
    if (head.startsWith("#!"))
        return etConsole;
    // The literal is split because "\x7FE" would be read as one longer hex escape, E being a hex
    // digit.
    if (!head.startsWith("\x7F" "ELF"))
        return etNone;
    // The dynamic string table holds the names of the libraries a program links to. A substring
    // search suffices, so "libgtk-" finds "libgtk-3.so.0" as well as other versions.
    const QByteArray names = ReadElfSection(FileName, ".dynstr");
    for (const char *lib : {"libQt6Gui.so", "libQt5Gui.so", "libgtk-", "libX11.so", "libwayland-client.so",
                            "libSDL2", "libxcb.so"}) {
        if (names.contains(lib))
            return etGuiProgram;
    }
    return etConsole;
}

bool IsConsoleApp(const QString &FileName)
{
    // Scripts with execute permission count too; a missing or unreadable file gives etNone and
    // therefore false.
    return GetExeType(FileName) == etConsole;
}
