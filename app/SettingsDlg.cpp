/*
 * Installs a desktop entry that offers the backup in a folder's menu, reads and changes which
 * folder holds the ini file, and carries the key file for stored passwords to another settings
 * folder. The chosen folder lives as one value in the registry store; SetUserIniPath changes it
 * and derives the globals IniDir and IniName in the same call, while GetUserIniPath leaves them
 * alone. CarryStorageKey touches neither the value nor the globals, so it needs both folders
 * passed in.
 */
#include "app/SettingsDlg.h"

#include "core/settings/BuConsts.h"
#include "core/sys/InitProg.h"
#include "core/fs/PathUtils.h"
#include "core/transfer/Crypt.h"
#include "core/text/Exceptions.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"
#include "core/settings/VxUtils.h"
#include "platform/DesktopLinks.h"
#include "platform/RegistryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString IniPathValue = QStringLiteral("IniPath");

QString DataHome()
{
    return GetXdgDir("XDG_DATA_HOME", ".local/share");
}

} // namespace

QString UserFolderMenuFileName()
{
    return JoinPath(JoinPath(DataHome(), QStringLiteral("applications")), FolderMenuFile);
}

bool MachineFolderMenuExists()
{
    QString Dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    // Unset and empty variables both arrive here as an empty string and get the default list of
    // the XDG standard.
    if (Dirs.isEmpty())
        Dirs = QStringLiteral("/usr/local/share:/usr/share");
    const QStringList List = Dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &Dir : List)
        if (QFileInfo::exists(JoinPath(JoinPath(Dir, QStringLiteral("applications")), FolderMenuFile)))
            return true;
    return false;
}

bool UserFolderMenuExists()
{
    return QFileInfo::exists(UserFolderMenuFileName());
}

// Failures are not reported. UserFolderMenuExists afterwards tells only that an entry is there,
// which may be an older one.
void RegisterFolderMenu(bool Remove)
{
    const QString FileName = UserFolderMenuFileName();
    if (Remove) {
        QFile::remove(FileName);
        return;
    }
    if (!ForceDirectories(GetParentDir(FileName)))
        return;
    // The folder is one word of its own however many blanks it holds: the
    // file manager quotes what it puts in for %f.
    const QString Exec = ArgsToExec({ProgramDir + ProgramName, QStringLiteral("-hide")}) + QStringLiteral(" -dir:%f");
    // The two-argument arg() fills %1 and %2 in one pass, so a "%1" inside the program path stays
    // as it is. The "%f" is no place marker for it and reaches the file unchanged.
    const QString Text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=%1\n"
                                        "Icon=document-save\n"
                                        "Exec=%2\n"
                                        "MimeType=inode/directory;\n"
                                        "NoDisplay=true\n")
                             .arg(Tr("Backup this folder using Voskara .."), Exec);
    QSaveFile File(FileName);
    if (File.open(QIODevice::WriteOnly)) {
        // Only a whole entry replaces the old one.
        if (File.write(Text.toUtf8()) < 0 || !File.flush())
            File.cancelWriting();
        else
            File.commit();
    }
}

// An empty Path means that no folder is stored; clearing it first keeps a caller's old value from
// passing as the stored one.
void GetUserIniPath(QString &Path)
{
    Path.clear();
    QString Value;
    if (GetRegistryStore()->ReadString(VoskaraRegKey, IniPathValue, Value))
        Path = Value;
}

void SetUserIniPath(const QString &Path)
{
    if (!Path.isEmpty()) {
        GetRegistryStore()->WriteString(VoskaraRegKey, IniPathValue, Path);
        IniDir = IncludeTrailingDelimiter(Path);
    } else {
        // The store shares its key with the values of the other programs:
        // only the settings folder goes.
        GetRegistryStore()->DeleteValue(VoskaraRegKey, IniPathValue);
        QString Settings, Documents, ProgramFiles;
        GetUserDirs(Settings, Documents, ProgramFiles);
        IniDir = Settings;
    }
    // Plain concatenation, so IniDir must already end with a delimiter: "/home/u/cfg" is stored as
    // given but becomes "/home/u/cfg/" in IniDir.
    IniName = IniDir + ProgramName + QStringLiteral(".ini");
}

namespace {

// Writes Key into the new file FileName with mode 0600 (never over an
// existing one); the partial file goes on failure.
bool WritePrivateFile(const QString &FileName, const QByteArray &Key, QString &Error)
{
    const QByteArray Native = QFile::encodeName(FileName);
    // O_EXCL makes the existence check and the creation one step, and the mode applies from
    // creation on, so the key is at no moment readable for other users.
    const int Fd = ::open(Native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (Fd < 0) {
        Error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    qint64 Done = 0;
    int Errno = 0;
    // A write may take only part: if 20 of 32 bytes go out, the next round starts at offset 20
    // with 12 left.
    while (Done < Key.size()) {
        const ssize_t N = ::write(Fd, Key.constData() + Done, size_t(Key.size() - Done));
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0) {
            // A write of 0 bytes sets no errno, so it is reported as a full disk and ends the
            // loop.
            Errno = N < 0 ? errno : ENOSPC;
            break;
        }
        Done += N;
    }
    // The error number is kept in Errno because close and unlink may overwrite errno before the
    // message is built.
    if (Errno == 0 && ::fsync(Fd) != 0)
        Errno = errno;
    ::close(Fd);
    if (Errno != 0) {
        Error = QString::fromLocal8Bit(std::strerror(Errno));
        ::unlink(Native.constData());
    }
    return Errno == 0;
}

} // namespace

// True means that NewDir yields the same key as OldDir; the old file stays in place. On false,
// nothing existing in NewDir was overwritten.
bool CarryStorageKey(const QString &OldDir, const QString &NewDir, QString &Error)
{
    Error.clear();
    const QString OldName = JoinPath(OldDir, StorageKeyFileName);
    const QString NewName = JoinPath(NewDir, StorageKeyFileName);
    try {
        if (QFileInfo::exists(NewName)) {
            // Another key there would leave the stored passwords unreadable.
            if (GetStorageKeyOf(NewDir) == GetStorageKeyOf(OldDir))
                return true;
            Error = SafeFormat(Tr("The folder \"%s\" holds another key file for stored passwords"), {NewDir});
            return false;
        }
        if (!QFileInfo::exists(OldName))
            return true; // both use the built-in key
        QFile Old(OldName);
        if (!Old.open(QIODevice::ReadOnly))
            throw Exception(Old.errorString());
        QString Why;
        if (!ForceDirectories(NewDir) || !WritePrivateFile(NewName, Old.readAll(), Why)) {
            Error = SafeFormat(Tr("The key file cannot be copied to \"%s\": %s"), {NewDir, Why});
            return false;
        }
        return true;
    } catch (const Exception &E) {
        Error = E.Message();
        return false;
    }
}
