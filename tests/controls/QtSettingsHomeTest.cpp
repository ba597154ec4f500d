// Qt's own settings in a home whose name is bytes that are no UTF-8: they
// are written into that home's configuration folder, and nothing is made
// beside it under a name with U+FFFD.
#include "controls/QtSettingsHome.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

TEST(QtSettingsHomeTest, QtSettingsGoIntoAHomeNamedByBytes)
{
    QTemporaryDir Root;
    ASSERT_TRUE(Root.isValid());
    const QByteArray Home = QFile::encodeName(Root.path()) + "/h\351me";
    ASSERT_EQ(::mkdir(Home.constData(), S_IRWXU), 0);
    const QByteArray SavedHome = qgetenv("HOME"), SavedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", Home);
    qunsetenv("XDG_CONFIG_HOME");
    KeepQtSettingsInHome();
    {
        QSettings Qt(QSettings::UserScope, QStringLiteral("QtProject"));
        Qt.setValue(QStringLiteral("FileDialog/lastVisited"), QStringLiteral("file:///tmp"));
        Qt.sync();
        EXPECT_EQ(Qt.status(), QSettings::NoError);
    }
    qputenv("HOME", SavedHome);
    qputenv("XDG_CONFIG_HOME", SavedConfig);
    if (SavedConfig.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    for (const QSettings::Format Format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(Format, QSettings::UserScope,
                           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));

    struct stat St;
    EXPECT_EQ(::stat((Home + "/.config/QtProject.conf").constData(), &St), 0) << "not in the home's own folder";
    // Nothing beside the home: the root holds the home alone (listed by its
    // bytes: Qt cannot name it).
    const std::filesystem::path RootPath(QFile::encodeName(Root.path()).toStdString());
    std::vector<std::string> Entries;
    for (const auto &E : std::filesystem::directory_iterator(RootPath))
        Entries.push_back(E.path().filename().string());
    EXPECT_EQ(Entries, std::vector<std::string>{"h\351me"});
    std::filesystem::remove_all(RootPath / "h\351me");
}

} // namespace
