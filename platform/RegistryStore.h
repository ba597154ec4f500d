// The suite's registry: named values under keys such as "Software\Voskara6",
// shared by the five programs. Kept in
// $XDG_CONFIG_HOME/Voskara6/registry.ini (~/.config when unset).
#pragma once

#include <QString>

#include <memory>

// The key of the suite's values.
inline const QString VoskaraRegKey = QStringLiteral("Software\\Voskara6");

class TRegistryStore
{
public:
    virtual ~TRegistryStore() = default;
    // True and Value when the value exists.
    virtual bool ReadString(const QString &Key, const QString &Name, QString &Value) = 0;
    // True when the value was stored for good.
    virtual bool WriteString(const QString &Key, const QString &Name, const QString &Value) = 0;
    // True when the value is gone (also when it never existed).
    virtual bool DeleteValue(const QString &Key, const QString &Name) = 0;
    // True when the key holds at least one value.
    virtual bool KeyExists(const QString &Key) = 0;
};

// The store in an INI file. Every call reads or writes the file itself, so
// several programs and objects can share it.
class TIniRegistryStore : public TRegistryStore
{
public:
    explicit TIniRegistryStore(const QString &FileName);

    bool ReadString(const QString &Key, const QString &Name, QString &Value) override;
    bool WriteString(const QString &Key, const QString &Name, const QString &Value) override;
    bool DeleteValue(const QString &Key, const QString &Name) override;
    bool KeyExists(const QString &Key) override;

    const QString &FileName() const { return FFileName; }

private:
    QString FFileName;
};

// $XDG_CONFIG_HOME/Voskara6/registry.ini, read from the environment now.
QString DefaultRegistryFileName();

// The store in use: the one set last, else a TIniRegistryStore on
// DefaultRegistryFileName() (made at the first call after each reset).
std::shared_ptr<TRegistryStore> GetRegistryStore();
// Replaces the store (tests); nullptr returns to the default.
void SetRegistryStore(std::shared_ptr<TRegistryStore> Store);

// The settings folder stored as the value "IniPath" under VoskaraRegKey;
// Default when the value is missing or empty.
QString ReadIniPathFromRegistry(const QString &Default);
