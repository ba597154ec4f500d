// Numbers and dates speak the language the user chose in Voskarex.cfg,
// whatever LANG and LANGUAGE say (a restart of the program sets LANGUAGE
// for the message catalogues), with the region of LANG where it speaks
// that language; a switch at run time changes them at once. Checked through
// the start-up every program calls (vx_language_probe).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct TCase
{
    const char *Lang, *Language, *Chosen;
    const char *Expected; // the probe's line
};

// Formats as the probe writes them: decimal point | 1.5 with %.2f | Monday.
const char *const German = ",|1,50|Montag";
const char *const English = ".|1.50|Monday";

const TCase Cases[] = {
    // The restart of a German program under an English LANG.
    {"en_US.UTF-8", "de", "de", German},
    {"en_US.UTF-8", "", "de", German},
    {"de_DE.UTF-8", "", "en", English},
    {"de_DE.UTF-8", "de", "en", English},
    {"C", "", "de", German},
    // The region of LANG stays when it speaks the chosen language: Swiss
    // numbers have a point.
    {"de_CH.UTF-8", "", "de", ".|1.50|Montag"},
    {"fr_FR.UTF-8", "", "en", English},
};

class LanguageStartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Home.isValid());
        ASSERT_TRUE(QDir(Home.path()).mkpath(QStringLiteral("config/Voskarex6")));
    }

    // The probe's lines with Chosen in Voskarex.cfg, switching to SwitchTo.
    QStringList Probe(const TCase &Case, const QString &SwitchTo = QString())
    {
        QFile cfg(QDir(Home.path()).filePath(QStringLiteral("config/Voskarex6/Voskarex.cfg")));
        EXPECT_TRUE(cfg.open(QIODevice::WriteOnly | QIODevice::Truncate));
        cfg.write(QByteArray("[Language]\r\nLangID=") + Case.Chosen + "\r\n[Config]\r\nImageStyle=0\r\n");
        cfg.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LC_ALL", "LC_NUMERIC", "LC_TIME",
                                 "LC_MESSAGES", "LANGUAGE", "DBUS_SESSION_BUS_ADDRESS"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("HOME"), Home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Home.path());
        env.insert(QStringLiteral("LANG"), QString::fromLatin1(Case.Lang));
        if (*Case.Language)
            env.insert(QStringLiteral("LANGUAGE"), QString::fromLatin1(Case.Language));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/vx_language_probe"),
                SwitchTo.isEmpty() ? QStringList{} : QStringList{SwitchTo});
        EXPECT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QTemporaryDir Home;
};

TEST_F(LanguageStartTest, FormatsFollowTheChosenLanguage)
{
    for (const TCase &c : Cases) {
        SCOPED_TRACE(std::string("LANG=") + c.Lang + " LANGUAGE=" + c.Language + " chosen " + c.Chosen);
        EXPECT_EQ(Probe(c).value(0).toStdString(), c.Expected);
    }
}

TEST_F(LanguageStartTest, ASwitchAtRunTimeChangesTheFormatsAtOnce)
{
    struct TSwitch
    {
        TCase Start;
        const char *To, *Expected;
    };
    const TSwitch switches[] = {
        {{"en_US.UTF-8", "", "en", English}, "de", German},
        {{"de_DE.UTF-8", "", "de", German}, "en", English},
    };
    for (const TSwitch &s : switches) {
        SCOPED_TRACE(std::string("LANG=") + s.Start.Lang + " from " + s.Start.Chosen + " to " + s.To);
        const QStringList lines = Probe(s.Start, QString::fromLatin1(s.To));
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[0].toStdString(), s.Start.Expected);
        EXPECT_EQ(lines[1].toStdString(), s.Expected);
    }
}

} // namespace
