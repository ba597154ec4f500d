/*
 * Checks how the icon style is chosen and what it does to image lists. A style on the command line
 * is used first, then the one in the cfg file, then 0. Style 0 keeps the built-in SVG texts, while
 * style 1 replaces them, group by group, from zip archives. The cfg file name, the style and the
 * loaded archives are shared by the whole process, so the tests set what they need and reset what
 * would disturb the next one.
 */
#include "controls/ImageLoader.h"
#include "core/settings/IniFileUtils.h"
#include "core/sys/InitProg.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(ImageLoaderTest, StyleFromTheCommandLine)
{
    struct Case { QStringList Args; std::uint8_t Style, Source; };
    // Switch and value may both be shortened, as in "-st:pl", but a longer word such as "plainer"
    // does not match. An unknown value gives style 0 and still counts as coming from the command
    // line.
    const Case cases[] = {
        {{"-style:p"}, 1, issCommandLine},
        {{"-style:N"}, 0, issCommandLine},
        {{"-style:x"}, 0, issCommandLine},
        {{"-style:plain", "--style:none"}, 0, issCommandLine}, // the last one counts
        {{"-st:pl"}, 1, issCommandLine},
        {{"-style:plainer"}, 0, issCommandLine},
    };
    ConfigFileName.clear();
    for (const Case &c : cases) {
        EXPECT_EQ(ReadIconStyle(c.Args), c.Style) << c.Args.join(' ').toStdString();
        // The source is a by-product of the last ReadIconStyle, so it has to be asked for after
        // that call.
        EXPECT_EQ(GetIconStyleSource(), c.Source) << c.Args.join(' ').toStdString();
    }
    // "-style:" without a value counts as absent.
    EXPECT_EQ(ReadIconStyle({"-style:"}), 0);
    EXPECT_EQ(GetIconStyleSource(), issCfgOrDefault);
}

TEST(ImageLoaderTest, StyleFromTheCfgFile)
{
    QTemporaryDir dir;
    ConfigFileName = dir.filePath("Voskarex.cfg");
    EXPECT_EQ(ReadIconStyle({}), 0);
    EXPECT_EQ(GetIconStyleSource(), issCfgOrDefault); // no cfg file
    // An unrelated value brings the file into being, which separates "file without a style" from
    // "no file". Both give style 0, and only the source tells them apart.
    WriteIniString(ConfigFileName, "Language", "LangID", "de");
    EXPECT_EQ(ReadIconStyle({}), 0);
    EXPECT_EQ(GetIconStyleSource(), issCfgNoValue);
    WriteIniInteger(ConfigFileName, "Config", "ImageStyle", 1);
    EXPECT_EQ(ReadIconStyle({}), 1);
    EXPECT_EQ(GetIconStyleSource(), issCfgOrDefault);
    ConfigFileName.clear();
}

TEST(ImageLoaderTest, ArchiveNamesAndStyleNone)
{
    InitIconImages("images", {"dialogs"});
    // Set after InitIconImages, which chooses a style itself and would overwrite this one.
    SetIconStyle(1);
    EXPECT_EQ(IconArchiveName("dialogs"), "images/dialogs-plain.zip");
    SetIconStyle(0);
    EXPECT_EQ(IconArchiveName("status"), "images/status-none.zip");
    // A stored style beyond the names builds no archive name.
    SetIconStyle(7);
    EXPECT_EQ(IconArchiveName("status"), "");

    // Style 0 keeps the built-in icons.
    SetIconStyle(0);
    // An unknown name keeps its place with an empty text, so the indexes of the other icons do not
    // shift.
    TSVGIconImageList list({"warning", "nosuchicon"}, 32);
    QByteArray builtin = list.Items()[0].SvgText;
    ASSERT_FALSE(builtin.isEmpty());
    EXPECT_TRUE(list.Items()[1].SvgText.isEmpty());
    LoadGroupSvgIcons("dialogs", {&list});
    EXPECT_EQ(list.Items()[0].SvgText, builtin);
    EXPECT_FALSE(list.Pixmap(0).isNull());
    EXPECT_TRUE(list.Pixmap(1).isNull());
}

TEST(ImageLoaderTest, PlainStyleTakesIconsFromTheArchives)
{
    const QString built = QCoreApplication::applicationDirPath() + "/images/dialogs-plain.zip";
    ASSERT_TRUE(QFile::exists(built)) << built.toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(built, dir.filePath("dialogs-plain.zip")));
    {
        QFile damaged(dir.filePath("status-plain.zip"));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        // The first four bytes are the signature of a zip entry, so the file looks like an archive
        // at its start and fails only when read further. The block closes it before it is loaded.
        damaged.write("PK\x03\x04 this is not an archive");
    }
    ConfigFileName = dir.filePath("Voskarex.cfg");
    WriteIniInteger(ConfigFileName, "Config", "ImageStyle", 1);
    // The cfg name must be set before this call, which reads the style from it. Afterwards the
    // name can be cleared, as the style is kept.
    InitIconImages(dir.path(), {"dialogs", "status"}); // the damaged one is skipped
    ConfigFileName.clear();
    ASSERT_EQ(GetIconStyle(), 1);

    TSVGIconImageList list({"warning", "nosuchicon"}, 32);
    const QByteArray builtin = list.Items()[0].SvgText;
    LoadGroupSvgIcons("dialogs", {&list});
    EXPECT_NE(list.Items()[0].SvgText, builtin);
    EXPECT_TRUE(list.Items()[0].SvgText.contains("<svg"));
    EXPECT_FALSE(list.Pixmap(0).isNull());
    EXPECT_TRUE(list.Items()[1].SvgText.isEmpty()); // no entry: unchanged

    TSVGIconImageList status({"warning"}, 32);
    // The damaged archive brought no icons for this group, so the built-in text stays, while
    // "dialogs" got its own from the intact one.
    LoadGroupSvgIcons("status", {&status});
    EXPECT_EQ(status.Items()[0].SvgText, builtin);
    // Later tests expect the built-in icons, and the archives came from a folder that is deleted
    // when this test ends.
    SetIconStyle(0);
    ClearIconImages();
}

} // namespace
