// The five programs started as a user starts them, on the test's X server:
// their own command line and settings files in a fresh home folder. Each
// must take its language from "Voskarex.cfg" (the window title is German
// under an English LANG) and its style from "-dark", or from the cfg
// file's DarkMode with a dark desktop (GTK_THEME, or the settings portal
// on a bus of its own). The picture of the window tells the style: the
// colour most of its pixels have is the window palette's.
#include "tests/support/PrivateBus.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>

#include <unistd.h>

namespace {

// The ids of the visible windows of the process Pid.
QStringList VisibleWindows(qint64 Pid)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(Pid)});
    if (!p.waitForFinished(60000))
        return {};
    return QString::fromLatin1(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString WindowName(const QString &Id)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), Id});
    if (!p.waitForFinished(60000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The colour most pixels of the picture have; black, as an unpainted window
// on the X server is, counts as none.
std::optional<QColor> BackgroundColor(const QImage &Picture)
{
    QHash<QRgb, int> counts;
    const QImage image = Picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            ++counts[line[x] & RGB_MASK];
    }
    QRgb most = 0;
    int count = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > count) {
            most = it.key();
            count = it.value();
        }
    if (count == 0 || most == 0)
        return std::nullopt;
    return QColor(most);
}

struct TProgram
{
    const char *Name;
    const char *GermanTitle; // part of its main window's title in German
};

const TProgram Programs[] = {
    {"Voskarex", "Steuerzentrale"},
    {"VxStarter", "Voskara unter anderem Benutzerkonto starten"},
    {"VxPlaner", "Sicherungszeitpläne einrichten"},
    {"VxWatchdog", "Überwachung von Dateiänderungen mit direkter Sicherung"},
    {"Moblorix", "Dateien von einem mobilen Gerät sichern"},
};

enum class TScheme { None, GtkTheme, Portal };

struct TStyleCase
{
    const char *What;
    bool DarkOption;  // "-dark" on the command line
    bool DarkMode;    // [Config] DarkMode of Voskarex.cfg
    TScheme Scheme;   // how the desktop says it is dark
    bool Dark;        // expected
};

const TStyleCase StyleCases[] = {
    {"-dark, though the cfg file does not allow dark mode", true, false, TScheme::None, true},
    {"DarkMode with a dark GTK theme", false, true, TScheme::GtkTheme, true},
    {"DarkMode with the portal's dark colour scheme", false, true, TScheme::Portal, true},
    {"a dark GTK theme without DarkMode", false, false, TScheme::GtkTheme, false},
};

class ProgramStartupTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(Home.isValid()); }

    void WriteSettings(bool DarkMode)
    {
        const QDir home(Home.path());
        ASSERT_TRUE(home.mkpath(QStringLiteral("config/Voskarex6")));
        ASSERT_TRUE(home.mkpath(QStringLiteral("runtime")));
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile cfg(home.filePath(QStringLiteral("config/Voskarex6/Voskarex.cfg")));
        ASSERT_TRUE(cfg.open(QIODevice::WriteOnly | QIODevice::Truncate));
        cfg.write(QStringLiteral("[Language]\r\nLangID=de\r\n[Config]\r\nImageStyle=0\r\nDarkMode=%1\r\n"
                                 "[Updates]\r\nAutoUpdate=0\r\n")
                      .arg(DarkMode ? 1 : 0)
                      .toLatin1());
        // Settings files that exist: no first-start question or message.
        for (const char *name : {"Voskarex.ini", "VxPlaner.ini"}) {
            QFile ini(home.filePath(QStringLiteral("config/Voskarex6/") + QString::fromLatin1(name)));
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
            const QString text = QStringLiteral("[Config]\r\n");
            ini.write("\xFF\xFE");
            ini.write(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        }
    }

    QProcessEnvironment Environment(const TStyleCase &Case, const QString &BusAddress) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "SESSION_MANAGER", "DBUS_SESSION_BUS_ADDRESS",
                                 "GTK_THEME", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "XDG_CURRENT_DESKTOP",
                                 "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE"})
            env.remove(QString::fromLatin1(name));
        const QDir home(Home.path());
        env.insert(QStringLiteral("HOME"), Home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
        if (Case.Scheme == TScheme::GtkTheme)
            env.insert(QStringLiteral("GTK_THEME"), QStringLiteral("Adwaita:dark"));
        if (!BusAddress.isEmpty())
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), BusAddress);
        return env;
    }

    // The picture of the program's window titled with Title, once it has
    // been painted the same twice at the same size; a null image when none
    // came.
    static QImage WaitForWindow(QProcess &P, const QString &Title, QString &Seen)
    {
        QDeadlineTimer deadline(120000);
        std::optional<QColor> last;
        QSize lastSize;
        QImage picture;
        while (!deadline.hasExpired() && P.state() == QProcess::Running) {
            QThread::msleep(300);
            for (const QString &id : VisibleWindows(P.processId())) {
                const QString name = WindowName(id);
                Seen = name;
                if (!name.contains(Title))
                    continue;
                picture = QGuiApplication::primaryScreen()->grabWindow(id.toULongLong()).toImage();
                const std::optional<QColor> now = BackgroundColor(picture);
                if (now && last && *now == *last && picture.size() == lastSize && picture.width() > 100)
                    return picture;
                last = now;
                lastSize = picture.size();
            }
        }
        return {};
    }

    // Starts Program with Args as a user does, takes the picture of its
    // window titled with Title (its main window's when empty) and ends it;
    // a null image (failure told) when none came. Unprivileged drops what
    // lets root read every file, so that file modes apply.
    QImage PictureOf(const TProgram &Program, const QStringList &Args, const TStyleCase &Case,
                     const QString &BusAddress, const QString &Title = QString(), bool Unprivileged = false)
    {
        QProcess p;
        p.setProcessEnvironment(Environment(Case, BusAddress));
        p.setWorkingDirectory(Home.path());
        p.setProcessChannelMode(QProcess::MergedChannels);
        const QString path =
            QCoreApplication::applicationDirPath() + QLatin1Char('/') + QString::fromLatin1(Program.Name);
        if (Unprivileged && ::geteuid() == 0)
            p.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--inh-caps=-all"),
                                                           QStringLiteral("--bounding-set=-dac_override,"
                                                                          "-dac_read_search,-fowner"),
                                                           path} + Args);
        else
            p.start(path, Args);
        if (!p.waitForStarted(30000)) {
            ADD_FAILURE() << "not started";
            return {};
        }
        QString seen;
        const QImage picture =
            WaitForWindow(p, Title.isEmpty() ? QString::fromUtf8(Program.GermanTitle) : Title, seen);
        p.terminate();
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished(30000);
        }
        if (picture.isNull())
            ADD_FAILURE() << "last title seen: " << seen.toStdString() << "\n" << p.readAll().toStdString();
        return picture;
    }

    QTemporaryDir Home;
};

TEST_F(ProgramStartupTest, EveryProgramTakesLanguageAndStyleFromTheSharedSettings)
{
    const QString shots = qEnvironmentVariable("VX_SHOT_DIR");
    for (const TStyleCase &c : StyleCases) {
        vxtest::PrivateBus portal;
        if (c.Scheme == TScheme::Portal) {
            ASSERT_TRUE(portal.Start(QStringLiteral("vx_fake_portal"), {QStringLiteral("1")}));
        }
        for (const TProgram &program : Programs) {
            SCOPED_TRACE(std::string(program.Name) + ": " + c.What);
            WriteSettings(c.DarkMode);
            const QImage picture = PictureOf(
                program, c.DarkOption ? QStringList{QStringLiteral("-dark")} : QStringList{}, c, portal.Address());
            ASSERT_FALSE(picture.isNull());
            if (!shots.isEmpty())
                picture.save(QStringLiteral("%1/%2-%3.png").arg(shots, QString::fromLatin1(program.Name))
                                 .arg(&c - StyleCases));
            const int lightness = BackgroundColor(picture)->lightness();
            if (c.Dark)
                EXPECT_LT(lightness, 128);
            else
                EXPECT_GE(lightness, 128);
        }
    }
}

// A "Voskarex.cfg" the user may not read stops every program before it has
// read its options and settings; its message window still takes the style
// of the start: "-dark", else the desktop's (the file's default lets it
// decide).
TEST_F(ProgramStartupTest, TheMessageOfUnreadableSettingsTakesTheStyleOfTheStart)
{
    const TStyleCase Cases[] = {
        {"-dark", true, true, TScheme::None, true},
        {"a dark GTK theme", false, true, TScheme::GtkTheme, true},
        {"neither", false, true, TScheme::None, false},
    };
    const QString cfg = QDir(Home.path()).filePath(QStringLiteral("config/Voskarex6/Voskarex.cfg"));
    for (const TStyleCase &c : Cases) {
        for (const TProgram &program : Programs) {
            SCOPED_TRACE(std::string(program.Name) + ": " + c.What);
            WriteSettings(c.DarkMode);
            ASSERT_TRUE(QFile::setPermissions(cfg, {}));
            // The language of LANG: the file that names another is not read.
            const QImage picture =
                PictureOf(program, c.DarkOption ? QStringList{QStringLiteral("-dark")} : QStringList{}, c, QString(),
                          QStringLiteral("Error"), true);
            QFile::setPermissions(cfg, QFile::ReadOwner | QFile::WriteOwner);
            ASSERT_FALSE(picture.isNull());
            const int lightness = BackgroundColor(picture)->lightness();
            if (c.Dark)
                EXPECT_LT(lightness, 128);
            else
                EXPECT_GE(lightness, 128);
        }
    }
}

// The icon style reaches the companions: "-style:plain" (the user's icon
// style as it reaches them) changes the pixels of their icons against the
// built-in set, compared on the same icons (a region of buttons at a corner
// of the window); and the window comes up at the same size with either set
// (VxStarter came up at Qt's default 640x480 with the plain set, its
// controls squeezed).
TEST_F(ProgramStartupTest, ThePlainIconStyleReachesStarterAndWatchdog)
{
    struct TIconRegion
    {
        const TProgram &Program;
        bool FromRight; // Region's x counts from the window's right edge
        QRect Region;
    };
    const TIconRegion Regions[] = {
        {Programs[1], true, QRect(50, 75, 40, 80)},    // add and remove a task
        {Programs[3], false, QRect(10, 112, 180, 32)}, // add directory
    };
    const TStyleCase light{"light", false, false, TScheme::None, false};
    for (const TIconRegion &r : Regions) {
        SCOPED_TRACE(r.Program.Name);
        QImage icons[2];
        QSize sizes[2];
        for (const bool plain : {false, true}) {
            WriteSettings(false);
            const QImage picture = PictureOf(
                r.Program, plain ? QStringList{QStringLiteral("-style:plain")} : QStringList{}, light, QString());
            ASSERT_FALSE(picture.isNull());
            QRect region = r.Region;
            if (r.FromRight)
                region.moveLeft(picture.width() - r.Region.x());
            ASSERT_TRUE(picture.rect().contains(region)) << picture.width() << "x" << picture.height();
            icons[plain] = picture.copy(region).convertToFormat(QImage::Format_RGB32);
            sizes[plain] = picture.size();
        }
        EXPECT_NE(icons[0], icons[1]) << "the plain icons look as the built-in ones";
        EXPECT_EQ(sizes[0], sizes[1]);
    }
}

} // namespace
