/*
 * Runs the language code against a cfg file in a temporary folder and the catalogues under
 * ProgramDir, then checks what comes out as translated texts, stored settings and menus.
 * SetTranslationLanguage switches only the texts that Tr looks up, while ChangeLanguage is also
 * expected to retranslate open windows, set the locale and store the choice. GetLanguageCode reads
 * the command line first, and its result decides whether a later SaveLanguageCode reaches the cfg
 * file. ConfigFileName, CurrentLangCode and the current language are global, so the order of calls
 * inside a test matters.
 */
#include "controls/LangUtils.h"
#include "controls/StatusWindow.h"
#include "core/settings/BuConsts.h"
#include "core/settings/IniFileUtils.h"
#include "core/sys/InitProg.h"
#include "core/text/Translate.h"

#include "tests/support/TestSupport.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QMenu>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// A cfg file in a temporary folder for the time of a test.
class LangUtilsTest : public ::testing::Test
{
protected:
    // Only the name of the cfg file is set here. The file itself does not exist until a test or
    // the code under test writes to it.
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        ConfigFileName = Dir.filePath("Voskarex.cfg");
        InitTranslation(ProgramDir + "locale", {});
    }
    // Language and file name are global and would outlast the fixture, while the folder is deleted
    // along with Dir.
    void TearDown() override
    {
        SetTranslationLanguage("");
        ConfigFileName.clear();
    }

    QTemporaryDir Dir;
};

TEST_F(LangUtilsTest, GermanCataloguesTranslateBothDomains)
{
    ASSERT_TRUE(QFile::exists(ProgramDir + "locale/de/LC_MESSAGES/default.mo")) << "catalogues not built";
    // Texts looked up before a change of language, on this thread and on
    // another, are not kept across it.
    SetTranslationLanguage("en");
    EXPECT_EQ(Tr("&Yes"), "&Yes");
    QString otherBefore, otherAfter;
    // Handshake between the threads: 1 means the other thread has done its first lookup, 2 that
    // the language has changed. The second lookup therefore runs on a thread that already knew the
    // English text. The two strings are read only after join().
    std::atomic<int> step{0};
    std::thread other([&] {
        otherBefore = Tr("File not found");
        step = 1;
        while (step.load() != 2)
            std::this_thread::yield();
        otherAfter = Tr("File not found");
    });
    while (step.load() != 1)
        std::this_thread::yield();
    SetTranslationLanguage("de");
    step = 2;
    other.join();
    EXPECT_EQ(otherBefore, "File not found");
    EXPECT_EQ(otherAfter, "Datei nicht gefunden");
    EXPECT_EQ(Tr("&Yes"), "&Ja");
    EXPECT_EQ(Tr("File not found"), "Datei nicht gefunden");
    EXPECT_EQ(TrDomain(DialogsTextDomain, "Cancel"), "Abbrechen");
    // A message made at run time is looked up by its text.
    const QByteArray made = QByteArray("File not ") + "found";
    // This pointer leads to a new buffer, not to the literal used above, so a lookup that knew
    // texts only by their address would miss it.
    EXPECT_EQ(Tr(made.constData()), "Datei nicht gefunden");
    SetTranslationLanguage("en");
    EXPECT_EQ(Tr("&Yes"), "&Yes");
}

TEST_F(LangUtilsTest, ChangingTheLanguageRetranslatesOpenForms)
{
    SetTranslationLanguage("en");
    TStatusWindow window;
    window.show();
    EXPECT_EQ(window.btnCancel->text(), "Cancel");
    // The window was built in English and stays open, so its caption can only change by being
    // retranslated in place.
    ChangeLanguage("de");
    EXPECT_EQ(window.btnCancel->text(), "Abbrechen");
    EXPECT_EQ(CurrentLangCode, "de");
    // Chosen in the program: kept in the cfg file.
    EXPECT_EQ(ReadIniString(ConfigFileName, "Language", "LangID", ""), "de");
    ChangeLanguage("en");
    EXPECT_EQ(window.btnCancel->text(), "Cancel");
}

// The language chosen in the program also speaks through Qt's own texts
// (standard buttons, edit menus) and the locale's day names and numbers,
// whatever the system's locale.
TEST_F(LangUtilsTest, ChosenLanguageSetsQtsTextsAndTheLocale)
{
    // ChangeLanguage replaces the default locale of the whole process and TearDown does not put it
    // back, so the test keeps a copy and restores it at the end.
    const QLocale before;
    ChangeLanguage("de");
    EXPECT_EQ(QLocale().language(), QLocale::German);
    EXPECT_EQ(GetLongDayName(1), "Montag");
    // This text goes through Qt's own translators, not through the catalogues that Tr uses.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Abbrechen")
        << "Qt's translations (qt6-translations-l10n) not installed?";
    ChangeLanguage("en");
    EXPECT_EQ(QLocale().language(), QLocale::English);
    EXPECT_EQ(GetLongDayName(1), "Monday");
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancel");
    QLocale::setDefault(before);
}

TEST_F(LangUtilsTest, CommandLineLanguageHoldsForTheRunOnly)
{
    WriteIniString(ConfigFileName, "Language", "LangID", "fr");
    EXPECT_EQ(GetLanguageCode({}), "fr");
    EXPECT_EQ(GetLanguageCode({"-lang:de"}), "de");
    EXPECT_EQ(GetLanguageCode({"-l:deutsch", "--lang:it"}), "it"); // the last one counts
    // The last GetLanguageCode call found a language option, so this choice changes
    // CurrentLangCode but leaves "fr" in the file.
    SaveLanguageCode("es");
    EXPECT_EQ(CurrentLangCode, "es");
    EXPECT_EQ(ReadIniString(ConfigFileName, "Language", "LangID", ""), "fr");
    // Without the option, a choice is written back.
    EXPECT_EQ(GetLanguageCode({"/some/task.buj"}), "fr");
    // The call just before had no language option, which ends the hold on the file. Without that
    // call "fr" would still be there afterwards.
    SaveLanguageCode("es");
    EXPECT_EQ(ReadIniString(ConfigFileName, "Language", "LangID", ""), "es");
}

TEST_F(LangUtilsTest, IniAndPortableOptionsMoveTheCfgFile)
{
    // Taken before the loop, because every case moves ConfigFileName.
    const QString name = QFileInfo(ConfigFileName).fileName();
    struct Case { QStringList Args; QString Want; };
    // An ini path ending in a slash names the folder, and a path to an ini file lends only its
    // folder. Together with -portable the ini file also lends its base name, so my.ini leads to
    // my.cfg. Relative paths start at the current directory.
    const Case cases[] = {
        {{"-ini:/etc/vx/"}, "/etc/vx/" + name},
        {{"-ini:/opt/x/my.ini"}, "/opt/x/" + name},
        {{"-portable"}, ProgramDir + name},
        {{"-ini:/opt/x/my.ini", "-portable"}, "/opt/x/my.cfg"},
        {{"-ini:rel/my.ini"}, QDir::current().absoluteFilePath("rel/" + name)},
    };
    for (const Case &c : cases) {
        // Each case must start from the same path, not from where the one before moved it.
        ConfigFileName = Dir.filePath(name);
        GetLanguageCode(c.Args);
        EXPECT_EQ(QDir::cleanPath(ConfigFileName), QDir::cleanPath(c.Want)) << c.Args.join(' ').toStdString();
    }
}

TEST(LangUtilsSystemTest, LanguageVariableSelectsGerman)
{
    // Read before anything looked at the environment.
    qputenv("LANGUAGE", "de:en");
    EXPECT_EQ(GetSystemLangCode(), "de");
    // With no cfg file to read a language from, GetLanguageCode falls back to the system's
    // language, set to German above.
    ConfigFileName.clear();
    InitTranslation(ProgramDir + "locale", {});
    SetTranslationLanguage(GetLanguageCode({}));
    EXPECT_EQ(Tr("Warning"), "Warnung");
}

TEST(LangUtilsSystemTest, LanguageNumbersMapToCodes)
{
    EXPECT_EQ(LangIdToCode(7), "de");
    // 0x0407 is 0x0400 + 7. The low ten bits hold the language, so it gives the same code as 7.
    EXPECT_EQ(LangIdToCode(0x0407), "de");
    EXPECT_EQ(LangIdToCode(13), "en");
    EXPECT_EQ(LangIdToCode(146), "ku");
    EXPECT_EQ(UnpackLangCode(PackLangCode("de")), "de");
    EXPECT_EQ(PackLangCode("d"), 0u);
    EXPECT_TRUE(IsFullPath("/a"));
    EXPECT_FALSE(IsFullPath("a/b"));
}

TEST_F(LangUtilsTest, LanguageListFromFileAndMenu)
{
    // Only "de" and "fr" survive: comments and blank lines are skipped, and so are a code without
    // a name and a name without a code. With the system default that makes three entries. The
    // literal is split after \xa7 because the "a" that follows would otherwise be read as part of
    // the hex escape.
    vxtest::WriteFile(Dir.filePath("Language.cfg"),
                      "# languages\n\nde=Deutsch # German\nfr=Fran\xc3\xa7" "ais\nxx=\n=Nothing\n");
    vxtest::WriteFile(Dir.filePath("locale/de/LC_MESSAGES/Language.cfg"), "fr=Franz\xc3\xb6sisch\nzz=Unknown\n");
    TLanguageList list(Dir.path(), "Language.cfg");
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Name(0), "&System default");
    EXPECT_EQ(list.GetLangCode(0), "");
    EXPECT_EQ(list.Name(1), "Deutsch");
    EXPECT_EQ(list.GetLangCode(2), "fr");

    QMenu menu;
    menu.addAction("Options");
    list.SetMenu(&menu);
    // The actions are "Options", a separator, then the system default, "de" and "fr" at 2, 3 and
    // 4.
    ASSERT_EQ(menu.actions().size(), 1 + 1 + 3);
    EXPECT_TRUE(menu.actions()[1]->isSeparator());

    TLangCodeString clicked;
    list.OnLanguageItemClick = [&](QMenu *, const TLangCodeString &Code) { clicked = Code; };
    menu.actions()[3]->trigger();
    EXPECT_EQ(clicked, "de");

    list.SetSelectedLanguageCode("xx"); // not listed: nothing changes
    EXPECT_EQ(list.CurrentLanguage(), "");
    EXPECT_FALSE(list.LoadLanguageNames(""));
    // Loading the names also selects the language. The file has no line for "de", so "Deutsch"
    // stays from the base list, and its unlisted "zz" adds no entry.
    EXPECT_TRUE(list.LoadLanguageNames("de"));
    EXPECT_EQ(list.CurrentLanguage(), "Deutsch");
    EXPECT_EQ(list.Name(list.IndexOfCode("fr")), "Französisch");
    // The menu was rebuilt with the new names, the selection checked.
    QStringList texts;
    for (QAction *a : menu.actions())
        if (a->isChecked())
            texts << a->text();
    EXPECT_EQ(texts, QStringList{"Deutsch"});
    // Still five: the rebuild replaces the old language entries instead of appending to them.
    EXPECT_EQ(menu.actions().size(), 5);

    // Without the file there is not even the system default entry.
    TLanguageList missing(Dir.filePath("nowhere"), "Language.cfg");
    EXPECT_EQ(missing.Count(), 0);
}

} // namespace
