/*
 * Checks a registry-like store that keeps keys and values in an ini file. The fixture points
 * XDG_CONFIG_HOME at a temporary folder, so the shared store from GetRegistryStore writes there
 * and not into the user's settings. Other tests open TIniRegistryStore on a path of their own to
 * look at round trips, deletion and failure.
 */
#include "platform/RegistryStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class RegistryStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        SavedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", Dir.path().toUtf8());
        // The reset follows the change of the variable, so that the next GetRegistryStore chooses
        // its file in the new folder.
        SetRegistryStore(nullptr);
    }
    void TearDown() override
    {
        // Dir deletes its folder when the fixture is destroyed, so the shared store must let go of
        // that file first.
        SetRegistryStore(nullptr);
        qputenv("XDG_CONFIG_HOME", SavedConfig);
    }
    QTemporaryDir Dir;
    QByteArray SavedConfig;
};

TEST_F(RegistryStoreTest, DefaultFileFollowsXdgConfigHome)
{
    EXPECT_EQ(DefaultRegistryFileName(), Dir.path() + "/Voskara6/registry.ini");
    // The temporary folder starts empty, so the write also has to create "Voskara6".
    ASSERT_TRUE(GetRegistryStore()->WriteString(VoskaraRegKey, "IniPath", "/home/u/settings"));
    EXPECT_TRUE(QFile::exists(Dir.path() + "/Voskara6/registry.ini"));
}

TEST_F(RegistryStoreTest, ValuesSurviveANewStoreOnTheSameFile)
{
    const QString file = Dir.filePath("Voskara6/registry.ini");
    // Texts that an ini file could mangle: commas may read back as a list, a leading "@" marks
    // typed values in QSettings, and quotes, backslashes, outer spaces and line breaks need
    // escaping.
    const QStringList values = {"/plain/path", "", "with, comma", "\"quoted\"", "back\\slash", "@Variant(x)",
                                " leading and trailing ", "semi;colon", "=equals=", "line\nbreak",
                                QString::fromUtf8("\xC3\xA4\xE2\x82\xAC")};
    {
        // This store is destroyed before the next one opens, so the values read later come from
        // the file.
        TIniRegistryStore store(file);
        for (int i = 0; i < values.size(); ++i)
            ASSERT_TRUE(store.WriteString(VoskaraRegKey, "V" + QString::number(i), values[i]));
        // The value name is reused under another key to show that keys keep their values apart.
        ASSERT_TRUE(store.WriteString("Software\\Other", "IniPath", "other"));
    }
    TIniRegistryStore again(file);
    for (int i = 0; i < values.size(); ++i) {
        QString v = "unchanged";
        ASSERT_TRUE(again.ReadString(VoskaraRegKey, "V" + QString::number(i), v)) << i;
        EXPECT_EQ(v, values[i]) << i;
    }
    QString other;
    ASSERT_TRUE(again.ReadString("Software\\Other", "IniPath", other));
    EXPECT_EQ(other, "other");
    EXPECT_TRUE(again.KeyExists(VoskaraRegKey));
    EXPECT_FALSE(again.KeyExists("Software\\Missing"));
}

TEST_F(RegistryStoreTest, MissingAndDeletedValues)
{
    TIniRegistryStore store(Dir.filePath("Voskara6/registry.ini"));
    QString v = "unchanged";
    EXPECT_FALSE(store.ReadString(VoskaraRegKey, "IniPath", v));
    // A failed read leaves the caller's variable as it was, so a default can be put there
    // beforehand.
    EXPECT_EQ(v, "unchanged");
    ASSERT_TRUE(store.WriteString(VoskaraRegKey, "IniPath", "x"));
    EXPECT_TRUE(store.DeleteValue(VoskaraRegKey, "IniPath"));
    EXPECT_FALSE(store.ReadString(VoskaraRegKey, "IniPath", v));
    // Deleting a value that is already gone counts as success, but an empty value name is refused
    // on writing.
    EXPECT_TRUE(store.DeleteValue(VoskaraRegKey, "IniPath"));
    EXPECT_FALSE(store.WriteString(VoskaraRegKey, "", "x"));
}

TEST_F(RegistryStoreTest, WriteFailureIsReported)
{
    // A folder where the file should be cannot be written.
    ASSERT_TRUE(QDir().mkpath(Dir.filePath("blocked/registry.ini")));
    TIniRegistryStore store(Dir.filePath("blocked/registry.ini"));
    EXPECT_FALSE(store.WriteString(VoskaraRegKey, "IniPath", "x"));
}

TEST_F(RegistryStoreTest, SettingsFolderValue)
{
    EXPECT_EQ(ReadIniPathFromRegistry("Voskarex6/"), "Voskarex6/");
    ASSERT_TRUE(GetRegistryStore()->WriteString(VoskaraRegKey, "IniPath", ""));
    // An empty stored path counts as not set and gives the fallback, just like a missing value.
    EXPECT_EQ(ReadIniPathFromRegistry("Voskarex6/"), "Voskarex6/");
    ASSERT_TRUE(GetRegistryStore()->WriteString(VoskaraRegKey, "IniPath", "/srv/vx settings/"));
    EXPECT_EQ(ReadIniPathFromRegistry(QString()), "/srv/vx settings/");
}

} // namespace
