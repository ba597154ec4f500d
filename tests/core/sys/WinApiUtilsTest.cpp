/*
 * Checks Windows-style system calls that are answered with Linux facts: folders from the
 * environment, names from the account database, file streams from extended attributes and a SID
 * from the user id. The version block defined ahead of the tests is built into this program, and
 * ReadFileVersionInfo finds it again in the executable file. Where an answer depends on the
 * machine, the expected value is asked of the system itself.
 */
#include "core/text/SystemErrors.h"
#include "core/sys/WinApiUtils.h"
#include "core/text/NameBytes.h"

#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <sys/xattr.h>
#include <unistd.h>

// The version block that the suite's programs carry; this test program has
// one of its own. No "Comments" line: that field stays empty.
VX_DEFINE_VERSION_BLOCK(
    "CompanyName=Voskara Test\n"
    "FileDescription=Core tests\n"
    "FileVersion=6.2.1.57\n"
    "InternalName=core_tests\n"
    "LegalCopyright=(c) nobody   \n");

namespace {

// Puts a variable back at the end of the scope, also when a failed ASSERT leaves the test early.
class EnvGuard
{
public:
    explicit EnvGuard(const char *Name) : FName(Name), FSet(qEnvironmentVariableIsSet(Name)), FValue(qgetenv(Name)) {}
    ~EnvGuard()
    {
        // Writing back an unset variable would leave it set but empty, so being set is remembered
        // apart from the value.
        if (FSet)
            qputenv(FName, FValue);
        else
            qunsetenv(FName);
    }

private:
    // The pointer is kept, not the text, so the name must outlive the guard, as a string literal
    // does.
    const char *FName;
    bool FSet;
    QByteArray FValue;
};

TEST(WinApiUtils, Folders)
{
    EnvGuard tmp("TMPDIR");
    qputenv("TMPDIR", "/var/tmp/x");
    // The result ends in one slash whether or not the variable does, so a file name can be
    // appended directly.
    EXPECT_EQ(GetTempDir(), "/var/tmp/x/");
    qputenv("TMPDIR", "/var/tmp/y/");
    EXPECT_EQ(GetTempDir(), "/var/tmp/y/");
    // An empty variable counts as an unset one; otherwise the result would be the root folder or
    // no folder at all.
    qputenv("TMPDIR", "");
    EXPECT_EQ(GetTempDir(), "/tmp/");
    qunsetenv("TMPDIR");
    EXPECT_EQ(GetTempDir(), "/tmp/");

    EXPECT_EQ(GetWindowsDir(), "/");
    EXPECT_EQ(GetSystemDir(), "/usr/bin");

    EnvGuard home("HOME");
    qputenv("HOME", "/home/somebody");
    EXPECT_EQ(GetUserProfileDir(), "/home/somebody");
    // A home whose name is Latin-1 bytes is that folder, byte for byte.
    qputenv("HOME", "/home/h\351me");
    // The lone byte \351 is not valid UTF-8, so a plain decoding would lose it and name another
    // folder. NameToBytes turns the name back into its bytes for the comparison.
    EXPECT_EQ(NameToBytes(GetUserProfileDir()), QByteArray("/home/h\351me"));
    qunsetenv("HOME");
    EXPECT_FALSE(GetUserProfileDir().isEmpty()); // from the account database
}

TEST(WinApiUtils, Names)
{
    const passwd *pw = getpwuid(geteuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(GetCurrentUserName(), QString::fromLocal8Bit(pw->pw_name));
    EXPECT_EQ(GetLocalComputerName(), QSysInfo::machineHostName());
    EXPECT_EQ(GetDomainUserName(), GetLocalComputerName() + "\\" + GetCurrentUserName());
    QString name = "unchanged";
    // A refused request leaves the caller's string as it was.
    EXPECT_FALSE(GetUserNameEx(1, name));
    EXPECT_EQ(name, "unchanged");
}

TEST(WinApiUtils, VersionBlock)
{
    TFileVersionInfo info;
    ASSERT_TRUE(ReadFileVersionInfo(QCoreApplication::applicationFilePath(), info));
    EXPECT_EQ(info.Company, "Voskara Test");
    EXPECT_EQ(info.Description, "Core tests");
    EXPECT_EQ(info.Version, "6.2.1.57");
    EXPECT_EQ(info.InternalName, "core_tests");
    // The blanks at the end of the block's line are trimmed off.
    EXPECT_EQ(info.Copyright, "(c) nobody");
    EXPECT_TRUE(info.Comments.isEmpty());
    EXPECT_EQ(GetShortFileVersion(QCoreApplication::applicationFilePath(), "x"), "6.2.1");

    // A program without a block, a text file, a missing file.
    QTemporaryDir dir;
    vxtest::WriteFile(dir.filePath("text"), "FileVersion=1.2.3\n");
    // The text file holds a FileVersion line, but outside a real block it must not count.
    for (const QString &file : {QString("/bin/sh"), dir.filePath("text"), dir.filePath("missing")}) {
        // An old value must be cleared by the failing call, so that one file's version is not
        // shown for another.
        info.Version = "stale";
        EXPECT_FALSE(ReadFileVersionInfo(file, info)) << file.toStdString();
        EXPECT_TRUE(info.Version.isEmpty());
        EXPECT_EQ(GetShortFileVersion(file, "6.0"), "6.0");
    }
}

TEST(WinApiUtils, FileStreamsAreUserAttributes)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("f");
    vxtest::WriteFile(file, "12345");
    const QByteArray path = QFile::encodeName(file);
    // 14 is the length of [ZoneTransfer] without the closing zero, and the size expected for the
    // stream below.
    if (setxattr(path.constData(), "user.Zone.Identifier", "[ZoneTransfer]", 14, 0) != 0)
        GTEST_SKIP() << "no user extended attributes here";
    // This attribute must stay out of the listing: the search below ends right after
    // Zone.Identifier.
    ASSERT_EQ(setxattr(path.constData(), "user.voskara.archived", "x", 1, 0), 0);

    TWin32FindStream s;
    ASSERT_EQ(FindFirstFileStream(file, s), 0u);
    EXPECT_NE(s.FindHandle, -1);
    // The file's own content comes first, as a stream without a name and with the file's size of
    // 5.
    EXPECT_EQ(s.Name, "::$DATA");
    EXPECT_EQ(s.Size, 5);
    ASSERT_EQ(FindNextFileStream(s), 0u);
    // The user. prefix is replaced by a colon and the type is appended: user.Zone.Identifier
    // becomes :Zone.Identifier:$DATA.
    EXPECT_EQ(s.Name, ":Zone.Identifier:$DATA");
    EXPECT_EQ(s.Size, 14);
    EXPECT_EQ(FindNextFileStream(s), ERROR_HANDLE_EOF);
    FindClose(s);
    EXPECT_EQ(s.FindHandle, -1);

    EXPECT_EQ(FindFirstFileStream(dir.filePath("missing"), s), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(s.FindHandle, -1);
}

TEST(WinApiUtils, Security)
{
    EXPECT_EQ(IsProcessElevated(), geteuid() == 0);
    // Checked one way only: a user other than root may be an administrator as well, so nothing is
    // expected then.
    if (geteuid() == 0) {
        EXPECT_TRUE(IsUserAdmin());
    }
    EXPECT_TRUE(IsBuiltinGroupMember(545));
    EXPECT_FALSE(IsBuiltinGroupMember(546));
    EXPECT_EQ(GetUserSidString(), "S-1-22-1-" + QString::number(geteuid()));
    EXPECT_TRUE(SetPrivilege("SeShutdownPrivilege", true));
    EXPECT_FALSE(SetPrivilege("NoSuchPrivilege", true));
}

TEST(WinApiUtils, SystemTests)
{
    utsname u{};
    ASSERT_EQ(uname(&u), 0);
    if (QByteArray(u.machine) == "x86_64" || QByteArray(u.machine) == "aarch64") {
        EXPECT_TRUE(Is64BitWindows());
    }
    // Both halves are needed: a 32-bit program on a 64-bit system has 4-byte pointers and gives
    // false.
    EXPECT_EQ(IsNative64BitProcess(), Is64BitWindows() && sizeof(void *) == 8);
    EXPECT_TRUE(IsWindowsVistaOrLater());

    void *lib = LoadLibraryQuiet("libz.so.1", 0x8000);
    EXPECT_NE(lib, nullptr);
    if (lib)
        dlclose(lib);
    EXPECT_EQ(LoadLibraryQuiet("libvx-no-such-library.so", 0x8000), nullptr);
}

} // namespace
