#include "platform/RegistryStore.h"

#include "platform/ServiceSlot.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

TServiceSlot<TRegistryStore> Slot([] { return std::make_shared<TIniRegistryStore>(DefaultRegistryFileName()); });

// QSettings separates groups with "/" (and takes "\" for it as well).
QString SettingsKey(const QString &Key, const QString &Name)
{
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

} // namespace

TIniRegistryStore::TIniRegistryStore(const QString &FileName) : FFileName(FileName) {}

bool TIniRegistryStore::ReadString(const QString &Key, const QString &Name, QString &Value)
{
    if (Name.isEmpty())
        return false;
    QSettings s(FFileName, QSettings::IniFormat);
    const QVariant v = s.value(SettingsKey(Key, Name));
    if (!v.isValid())
        return false;
    Value = v.toString();
    return true;
}

bool TIniRegistryStore::WriteString(const QString &Key, const QString &Name, const QString &Value)
{
    if (Name.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(FFileName).absolutePath());
    QSettings s(FFileName, QSettings::IniFormat);
    s.setValue(SettingsKey(Key, Name), Value);
    s.sync();
    return s.status() == QSettings::NoError;
}

bool TIniRegistryStore::DeleteValue(const QString &Key, const QString &Name)
{
    if (Name.isEmpty())
        return false;
    QSettings s(FFileName, QSettings::IniFormat);
    if (!s.contains(SettingsKey(Key, Name)))
        return true;
    s.remove(SettingsKey(Key, Name));
    s.sync();
    return s.status() == QSettings::NoError;
}

bool TIniRegistryStore::KeyExists(const QString &Key)
{
    QSettings s(FFileName, QSettings::IniFormat);
    s.beginGroup(SettingsGroup(Key));
    return !s.childKeys().isEmpty();
}

QString DefaultRegistryFileName()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/Voskara6/registry.ini");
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
