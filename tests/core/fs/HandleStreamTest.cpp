/*
 * Exercises a stream over a system file handle with real files, mostly in a temporary folder:
 * opening by full name or by bare name inside an open folder, reading, seeking, creating unique
 * files and writing. A failed open gives an empty result and leaves the reason in the caller's
 * code variable, where 0 means success. The free functions for buffer reads and writes work on the
 * same streams, and a failed write is raised as an exception instead of returned.
 */
#include "core/fs/HandleStream.h"
#include "core/text/SystemErrors.h"

#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(HandleStreamTest, ReadsSeeksAndReportsSize)
{
    QTemporaryDir tmp;
    const QString name = tmp.filePath("f.bin");
    vxtest::WriteFile(name, QByteArray("0123456789"));
    // Starts at a value no success gives, so the check for 0 below shows that OpenRead stores the
    // code itself.
    std::uint32_t code = 99;
    auto s = THandleStream::OpenRead(name, code);
    ASSERT_TRUE(s);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(s->size(), 10);
    char b[16];
    EXPECT_EQ(ReadStreamBuffer(s.get(), b, 4), 4);
    EXPECT_EQ(QByteArray(b, 4), QByteArray("0123"));
    ASSERT_TRUE(s->seek(8));
    // From offset 8 of 10 only 2 bytes are left, so asking for 16 gives a short count. The next
    // call gives 0: the end is not an error.
    EXPECT_EQ(ReadStreamBuffer(s.get(), b, 16), 2);
    EXPECT_EQ(ReadStreamBuffer(s.get(), b, 16), 0);
    ASSERT_TRUE(s->seek(1));
    EXPECT_EQ(s->pos(), 1);
    EXPECT_EQ(s->read(3), QByteArray("123"));
}

TEST(HandleStreamTest, OpenFailuresGiveSystemCodes)
{
    QTemporaryDir tmp;
    // A missing file and a missing folder both fail with ENOENT in the system, yet the codes must
    // differ. A folder can be opened read-only by the system, so it has to be refused explicitly.
    const struct {
        QString Name;
        std::uint32_t Code;
    } cases[] = {
        {tmp.filePath("missing"), ERROR_FILE_NOT_FOUND},
        {tmp.filePath("nodir/missing"), ERROR_PATH_NOT_FOUND},
        {tmp.path(), ERROR_ACCESS_DENIED},
    };
    for (const auto &c : cases) {
        std::uint32_t code = 0;
        EXPECT_FALSE(THandleStream::OpenRead(c.Name, code));
        EXPECT_EQ(code, c.Code) << c.Name.toStdString();
    }
}

TEST(HandleStreamTest, OpensALinkOnlyWhenToldToFollowIt)
{
    QTemporaryDir tmp;
    const QString name = tmp.filePath("f.bin");
    const QString link = tmp.filePath("link");
    vxtest::WriteFile(name, QByteArray("0123456789"));
    ASSERT_TRUE(QFile::link(name, link));
    std::uint32_t code = 0;
    qint64 size = -1;
    auto s = THandleStream::OpenRead(link, code, true, &size);
    ASSERT_TRUE(s);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(s->read(4), QByteArray("0123"));
    EXPECT_FALSE(THandleStream::OpenRead(link, code, false));
    // Only a non-zero code is required for the refused link; which one is left open.
    EXPECT_NE(code, 0u);
    EXPECT_TRUE(THandleStream::OpenRead(name, code, false, &size));
    EXPECT_EQ(size, 10);
    // A pipe in the file's place is refused, not waited on.
    const QString fifo = tmp.filePath("fifo");
    // Nobody opens this pipe for writing, and a plain blocking open for reading would wait for a
    // writer, so a regression here hangs the test instead of failing a check.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(THandleStream::OpenRead(fifo, code, false));
    EXPECT_EQ(code, ERROR_ACCESS_DENIED);
}

TEST(HandleStreamTest, OpensByBareNameInAnOpenFolderAsByFullName)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(QDir(tmp.path()).mkdir("d"));
    const QString dir = tmp.filePath("d");
    vxtest::WriteFile(dir + "/f.bin", QByteArray("0123456789"));
    ASSERT_TRUE(QFile::link(dir + "/f.bin", dir + "/link"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir + "/fifo").constData(), 0600), 0);
    // O_PATH gives a handle that can't be read itself but serves as the starting point for names.
    // It is used for all the cases and closed once after the loop, so OpenReadAt must leave it
    // open.
    const int fd = ::open(QFile::encodeName(dir).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    constexpr std::uint32_t AsByName = ~0u; // the code whatever it is, as by full name
    const struct {
        const char *Name;
        bool Follow;
        std::uint32_t Code;
    } cases[] = {
        {"f.bin", false, 0},
        {"link", true, 0},
        {"link", false, AsByName},
        {"fifo", false, ERROR_ACCESS_DENIED},
        {"missing", false, ERROR_FILE_NOT_FOUND},
    };
    for (const auto &c : cases) {
        std::uint32_t code = 99;
        qint64 size = -1;
        const QString full = dir + "/" + c.Name;
        auto s = THandleStream::OpenReadAt(fd, c.Name, full, code, c.Follow, &size);
        std::uint32_t byName = 99;
        const bool opensByName = bool(THandleStream::OpenRead(full, byName, c.Follow));
        // Opening by full name is the yardstick in every case; the fixed code below is an extra
        // check, skipped for the refused link.
        EXPECT_EQ(code, byName) << c.Name;
        EXPECT_EQ(bool(s), opensByName) << c.Name;
        if (c.Code != AsByName) {
            EXPECT_EQ(code, c.Code) << c.Name;
        }
        if (s) {
            EXPECT_EQ(size, 10);
            EXPECT_EQ(s->read(4), QByteArray("0123"));
        }
    }
    ::close(fd);
}

TEST(HandleStreamTest, UniqueFilesNeverCollide)
{
    QTemporaryDir tmp;
    std::uint32_t code = 0;
    auto a = THandleStream::CreateUnique(tmp.filePath("encrypt-"), ".tmp", code);
    // Same prefix and suffix while the first file still exists, so the part between them has to
    // differ.
    auto b = THandleStream::CreateUnique(tmp.filePath("encrypt-"), ".tmp", code);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->FileName(), b->FileName());
    EXPECT_TRUE(a->FileName().endsWith(".tmp"));
    WriteStreamBuffer(a.get(), "abc", 3);
    // Writing left the position at 3; without going back, readAll would find nothing.
    a->seek(0);
    EXPECT_EQ(a->readAll(), QByteArray("abc"));
    EXPECT_EQ(a->FlushToDisk(true), 0u);
    EXPECT_FALSE(THandleStream::CreateUnique(tmp.filePath("no/such/x"), ".tmp", code));
    EXPECT_EQ(code, ERROR_PATH_NOT_FOUND);
}

TEST(HandleStreamTest, WriteFailuresRaiseByDeviceKind)
{
    // This Linux device opens normally but fails every write with ENOSPC, which must arrive as
    // ERROR_DISK_FULL, 112 or 0x70, the number ending the message. Where it can't be opened, this
    // half is skipped.
    int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        THandleStream full(fd, QIODevice::WriteOnly);
        try {
            WriteStreamBuffer(&full, "x", 1);
            FAIL() << "no exception";
        } catch (const EWriteFileStreamError &e) {
            EXPECT_EQ(e.FCode(), ERROR_DISK_FULL);
            EXPECT_TRUE(e.Message().startsWith("System error: ")) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().endsWith("(0x00000070)")) << e.Message().toStdString();
        }
    }
    QByteArray data;
    // A buffer opened read-only refuses the write with no system error behind it, so only the
    // exception type is checked.
    QBuffer ro(&data);
    ro.open(QIODevice::ReadOnly);
    EXPECT_THROW(WriteStreamBuffer(&ro, "x", 1), EWriteError);
}

} // namespace
