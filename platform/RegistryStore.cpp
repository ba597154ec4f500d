/*
 * Keeps named string values in an INI file, with a new QSettings object for each call. A call
 * turns the key into a QSettings path, has TQtFileName supply a file name Qt can open, and then
 * reads, changes or lists values. The free functions at the end share one store through Slot,
 * which ReadIniPathFromRegistry also uses.
 */
#include "platform/RegistryStore.h"

#include "platform/ServiceSlot.h"

#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/text/NameBytes.h"

#include <QSettings>

#include <fcntl.h>
#include <unistd.h>

namespace {

TServiceSlot<TRegistryStore> Slot([] { return std::make_shared<TIniRegistryStore>(DefaultRegistryFileName()); });

// QSettings separates groups with "/" (and takes "\" for it as well).
QString SettingsKey(const QString &Key, const QString &Name)
{
    // "Software\Voskara6" with the name "IniPath" gives "Software/Voskara6/IniPath".
    QString group = Key;
    group.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return group + QLatin1Char('/') + Name;
}

QString SettingsGroup(const QString &Key)
{
    QString group = Key;
    group.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return group;
}

// The store's file as QSettings can open it. Qt cannot name a path whose
// bytes are no UTF-8 (a home folder in Latin-1): such a file is reached
// through its open folder instead, so it is the file of that home and never
// one beside it named with U+FFFD.
class TQtFileName
{
public:
    explicit TQtFileName(const QString &FileName)
    {
        if (!HasRawNameBytes(FileName)) {
            FPath = FileName;
            return;
        }
        // O_PATH yields a descriptor that only serves to resolve names below it, so the folder
        // need not be readable. With descriptor 7 the path starts with "/proc/self/fd/7/", free of
        // the folder's raw bytes. A failed open leaves the path empty, which the store's methods
        // report as false.
        FDir = ::open(NameToBytes(GetParentDir(FileName)).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        FPath = FDir < 0 ? QString() : QStringLiteral("/proc/self/fd/%1/").arg(FDir) + ExtractLastDir(FileName);
    }
    ~TQtFileName()
    {
        if (FDir >= 0)
            ::close(FDir);
    }
    TQtFileName(const TQtFileName &) = delete;
    TQtFileName &operator=(const TQtFileName &) = delete;

    // "" when the file's folder cannot be reached.
    const QString &Path() const { return FPath; }

private:
    int FDir = -1;
    QString FPath;
};

} // namespace

TIniRegistryStore::TIniRegistryStore(const QString &FileName) : FFileName(FileName) {}

bool TIniRegistryStore::ReadString(const QString &Key, const QString &Name, QString &Value)
{
    if (Name.isEmpty())
        return false;
    // Declared before the QSettings object and so destroyed after it: a path through /proc/self/fd
    // works only while the descriptor is open.
    const TQtFileName file(FFileName);
    if (file.Path().isEmpty())
        return false;
    QSettings s(file.Path(), QSettings::IniFormat);
    const QVariant v = s.value(SettingsKey(Key, Name));
    // Value stays untouched when nothing is stored; a stored empty string still counts as found.
    if (!v.isValid())
        return false;
    Value = v.toString();
    return true;
}

bool TIniRegistryStore::WriteString(const QString &Key, const QString &Name, const QString &Value)
{
    if (Name.isEmpty())
        return false;
    // Must come before TQtFileName, which may have to open this folder and would get no path if it
    // were missing.
    ForceDirectories(GetParentDir(FFileName));
    const TQtFileName file(FFileName);
    if (file.Path().isEmpty())
        return false;
    QSettings s(file.Path(), QSettings::IniFormat);
    s.setValue(SettingsKey(Key, Name), Value);
    // setValue only changes memory; without sync a write error would arise after the status was
    // read.
    s.sync();
    return s.status() == QSettings::NoError;
}

bool TIniRegistryStore::DeleteValue(const QString &Key, const QString &Name)
{
    if (Name.isEmpty())
        return false;
    const TQtFileName file(FFileName);
    if (file.Path().isEmpty())
        return false;
    QSettings s(file.Path(), QSettings::IniFormat);
    // A missing value counts as deleted, and the file is not written.
    if (!s.contains(SettingsKey(Key, Name)))
        return true;
    s.remove(SettingsKey(Key, Name));
    s.sync();
    return s.status() == QSettings::NoError;
}

bool TIniRegistryStore::KeyExists(const QString &Key)
{
    const TQtFileName file(FFileName);
    if (file.Path().isEmpty())
        return false;
    QSettings s(file.Path(), QSettings::IniFormat);
    s.beginGroup(SettingsGroup(Key));
    // childKeys lists direct values only, so a key holding nothing but subkeys gives false.
    return !s.childKeys().isEmpty();
}

QString DefaultRegistryFileName()
{
    return GetXdgDir("XDG_CONFIG_HOME", ".config") + QStringLiteral("/Voskara6/registry.ini");
}

std::shared_ptr<TRegistryStore> GetRegistryStore()
{
    return Slot.Get();
}

void SetRegistryStore(std::shared_ptr<TRegistryStore> NewStore)
{
    Slot.Set(std::move(NewStore));
}

QString ReadIniPathFromRegistry(const QString &Default)
{
    QString path;
    if (GetRegistryStore()->ReadString(VoskaraRegKey, QStringLiteral("IniPath"), path) && !path.isEmpty())
        return path;
    return Default;
}
