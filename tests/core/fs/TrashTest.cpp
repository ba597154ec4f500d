// The freedesktop trash: any name goes there as it is, with the record of
// where it was.
#include "core/text/NameBytes.h"
#include "core/text/SystemErrors.h"
#include "core/fs/Trash.h"

#include "tests/support/TestSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each test points XDG_DATA_HOME into a temporary folder of its own, so MoveToTrash fills a trash
// below Dir and the account's real one stays untouched.
class TrashTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        // qgetenv gives an empty array both for an unset and for an empty variable, so the flag is
        // kept beside the value; TearDown needs it to choose between restoring and unsetting.
        SavedData = qgetenv("XDG_DATA_HOME");
        HadData = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        // No data folder yet, as on a fresh account.
        qputenv("XDG_DATA_HOME", Bytes("home/.local/share"));
        ASSERT_EQ(::mkdir(Bytes("work").constData(), 0755), 0);
    }
    void TearDown() override
    {
        if (HadData)
            qputenv("XDG_DATA_HOME", SavedData);
        else
            qunsetenv("XDG_DATA_HOME");
        // std::filesystem takes the bytes as they are, so the name with 0xFF goes too. The
        // error_code overload reports a failure without throwing, and a home that was never made
        // is no error.
        std::error_code ec;
        std::filesystem::remove_all(Bytes("home").toStdString(), ec);
    }
    QByteArray Bytes(const QByteArray &Rel) const { return NameToBytes(Dir.path()) + '/' + Rel; }
    // lstat does not follow links, so a dangling link would still count as present.
    static bool Exists(const QByteArray &Path)
    {
        struct stat st;
        return ::lstat(Path.constData(), &st) == 0;
    }
    // A file that cannot be opened gives an empty array, which then fails the caller's startsWith
    // check.
    static QByteArray ReadRaw(const QByteArray &Path)
    {
        QByteArray data;
        const int fd = ::open(Path.constData(), O_RDONLY | O_CLOEXEC);
        char buf[4096];
        for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;)
            data.append(buf, n);
        if (fd >= 0)
            ::close(fd);
        return data;
    }

    QTemporaryDir Dir;
    QByteArray SavedData;
    bool HadData = false;
};

TEST_F(TrashTest, AnyNameGoesToTheTrashWithItsRecord)
{
    const QByteArray name = "bad \xFF.txt";
    const QByteArray file = Bytes("work/") + name;
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ASSERT_EQ(MoveToTrash(BytesToName(file)), 0u);

    const QByteArray trash = Bytes("home/.local/share/Trash");
    EXPECT_FALSE(Exists(file));
    EXPECT_TRUE(Exists(trash + "/files/" + name));
    const QByteArray info = ReadRaw(trash + "/info/" + name + ".trashinfo");
    // Slashes are exempt from the encoding; the blank becomes %20 and the byte 0xFF becomes %FF.
    EXPECT_TRUE(info.startsWith("[Trash Info]\nPath=" + file.toPercentEncoding("/") + "\nDeletionDate="))
        << info.constData();
    EXPECT_TRUE(info.contains("%FF.txt"));
}

TEST_F(TrashTest, SecondEntryOfTheSameNameGetsAFreeName)
{
    // The first round moves the whole folder away, so the second makes it anew; the contents 0 and
    // 1 tell which one kept the plain name.
    for (int i = 0; i < 2; ++i) {
        vxtest::WriteFile(Dir.filePath("work/twice/x.txt"), QByteArray::number(i));
        ASSERT_EQ(MoveToTrash(Dir.filePath("work/twice")), 0u);
    }
    const QString files = Dir.filePath("home/.local/share/Trash/files/");
    EXPECT_EQ(vxtest::ReadFile(files + "twice/x.txt"), "0");
    EXPECT_EQ(vxtest::ReadFile(files + "twice.2/x.txt"), "1");
    EXPECT_TRUE(Exists(Bytes("home/.local/share/Trash/info/twice.2.trashinfo")));
}

TEST_F(TrashTest, MissingEntryIsNotFound)
{
    EXPECT_EQ(MoveToTrash(Dir.filePath("work/none")), std::uint32_t(ERROR_FILE_NOT_FOUND));
    // Here the parent folder is missing as well, which has an error code of its own.
    EXPECT_EQ(MoveToTrash(Dir.filePath("nodir/none")), std::uint32_t(ERROR_PATH_NOT_FOUND));
}

TEST_F(TrashTest, WhereTheTrashCanTakeFiles)
{
    // The user's trash is on this file system: also a folder not made yet.
    EXPECT_TRUE(CanMoveToTrash(BytesToName(Bytes("work"))));
    EXPECT_TRUE(CanMoveToTrash(BytesToName(Bytes("work/not/yet"))));
    // Nothing was made to find that out.
    EXPECT_FALSE(QFileInfo::exists(BytesToName(Bytes("home/.local/share/Trash"))));
    if (::getuid() != 0) {
        // A file system of its own whose top nobody may write.
        EXPECT_FALSE(CanMoveToTrash(QStringLiteral("/proc/self")));
    }
}

} // namespace
