/*
 * Checks how the system's name and version are read and put into one line of text. ReadOsRelease
 * fills a TSysVersionInfo from files written here, so quoting and missing keys are tried whatever
 * machine runs the test. FormatSysVersionText gets a record filled by hand, and GetSysVersionInfo
 * is held against what uname says about the running kernel.
 */
#include "core/sys/SystemInfo.h"

#include "tests/support/TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/utsname.h>

namespace {

TEST(SystemInfo, ReadOsRelease)
{
    QTemporaryDir dir;
    // PRETTY_NAME wins over NAME, and with neither the name is Linux. Quotes and backslashes are
    // undone as a shell would, so \$x in double quotes gives $x.
    const struct { const char *Content; const char *Name; const char *Version; } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm)", "12"},
        {"NAME=Arch\\ Linux\nPRETTY_NAME='Arch Linux'\n# comment\nBUILD_ID=rolling\n", "Arch Linux", ""},
        {"NAME=Fedora\nVERSION_ID=39\n", "Fedora", "39"},
        {"PRETTY_NAME=\"Say \\\"hi\\\" \\$x\"\n", "Say \"hi\" $x", ""},
        {"", "Linux", ""},
    };
    int n = 0;
    for (const auto &c : cases) {
        const QString file = dir.filePath(QString::number(++n));
        vxtest::WriteFile(file, c.Content);
        TSysVersionInfo info;
        // A file without VERSION_ID must clear this old value, not leave it standing.
        info.SubVersion = "stale";
        // The empty file counts as read too: the result does not tell whether a name was found.
        EXPECT_TRUE(ReadOsRelease(file, info));
        EXPECT_EQ(info.SystemName, c.Name);
        EXPECT_EQ(info.SubVersion, c.Version);
    }
    TSysVersionInfo info;
    EXPECT_FALSE(ReadOsRelease(dir.filePath("missing"), info));
    // The name is filled in even on failure, so there is still something to show.
    EXPECT_EQ(info.SystemName, "Linux");
}

TEST(SystemInfo, VersionLine)
{
    TSysVersionInfo info;
    info.SystemName = "Debian GNU/Linux 12 (bookworm)";
    info.SubVersion = "12";
    info.KernelRelease = "6.1.0-18-amd64";
    info.Machine = "x86_64";
    info.IsX64 = true;
    EXPECT_EQ(FormatSysVersionText(info),
              "Debian GNU/Linux 12 (bookworm) (Version 12, Kernel 6.1.0-18-amd64, x86_64, 64-bit Edition)");
    // An empty SubVersion takes its whole entry with it, comma included, and the line starts with
    // the kernel.
    info.SystemName = "Arch Linux";
    info.SubVersion.clear();
    info.Machine = "i686";
    info.IsX64 = false;
    EXPECT_EQ(FormatSysVersionText(info), "Arch Linux (Kernel 6.1.0-18-amd64, i686, 32-bit Edition)");
}

TEST(SystemInfo, ThisSystem)
{
    TSysVersionInfo info;
    ASSERT_TRUE(GetSysVersionInfo(info));
    utsname u{};
    ASSERT_EQ(uname(&u), 0);
    EXPECT_EQ(info.KernelRelease, QString::fromLocal8Bit(u.release));
    // The major version is the kernel's, not the distribution's: release 6.1.0-18-amd64 gives 6.
    EXPECT_EQ(QString::number(info.MajorVersion), QString::fromLocal8Bit(u.release).section('.', 0, 0));
    EXPECT_FALSE(info.SystemName.isEmpty());
    EXPECT_TRUE(GetWindowsVersionText().contains(info.KernelRelease));
}

TEST(SystemInfo, EditionNames)
{
    // Names begin with a blank so that they can follow other text directly; numbers such as 0, 36
    // and 101 give empty text and add nothing.
    const struct { std::uint32_t Number; const char *Name; } cases[] = {
        {1, " Ultimate Edition"}, {28, " Ultimate Edition"}, {48, " Professional"}, {103, " Professional with Media Center"},
        {0xABCDABCD, " Unlicensed product"}, {0, ""}, {101, ""}, {36, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetEditionName(c.Number), c.Name) << c.Number;
}

} // namespace
