#include "app/SettingsDlg.h"

#include "core/settings/BuConsts.h"
#include "core/sys/InitProg.h"
#include "core/fs/PathUtils.h"
#include "core/text/Translate.h"
#include "core/settings/VxUtils.h"
#include "platform/DesktopLinks.h"
#include "platform/RegistryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

const QString IniPathValue = QStringLiteral("IniPath");

QString DataHome()
{
    const QString Home = qEnvironmentVariable("XDG_DATA_HOME");
    return Home.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : Home;
}

} // namespace

QString UserFolderMenuFileName()
{
    return JoinPath(JoinPath(DataHome(), QStringLiteral("applications")), FolderMenuFile);
}

bool MachineFolderMenuExists()
{
    QString Dirs = qEnvironmentVariable("XDG_DATA_DIRS");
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

void RegisterFolderMenu(bool Remove)
{
    const QString FileName = UserFolderMenuFileName();
    if (Remove) {
        QFile::remove(FileName);
        return;
    }
    if (!QDir().mkpath(GetParentDir(FileName)))
        return;
    // The folder is one word of its own however many blanks it holds: the
    // file manager quotes what it puts in for %f.
    const QString Exec = ArgsToExec({ProgramDir + ProgramName, QStringLiteral("-hide")}) + QStringLiteral(" -dir:%f");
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
        File.write(Text.toUtf8());
        File.commit();
    }
}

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
    IniName = IniDir + ProgramName + QStringLiteral(".ini");
}
