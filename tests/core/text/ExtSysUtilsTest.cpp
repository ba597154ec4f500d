/*
 * Checks how errno values become Windows error numbers and how those become text. An errno with a
 * Windows counterpart gets that number; another one is kept as 0x20004000 plus the errno, from
 * which it can be recovered and shown with the text of strerror. Codes of the form 0x8007xxxx
 * carry a Windows number in their low word, and the error tests look at that word.
 */
#include "core/text/ExtSysUtils.h"
#include "core/text/SystemErrors.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Takes the expected text from strerror at run time, since its wording depends on the C library
// and the locale.
QString ErrnoString(int Errno)
{
    return QString::fromLocal8Bit(std::strerror(Errno));
}

TEST(ExtSysUtilsTest, GetSystemErrorText)
{
    // The number in brackets is the code as it was passed in, while the text comes from the low
    // word: 0x80070002 reads as error 2 but is shown in full.
    const struct {
        std::uint32_t Code;
        const char *Expected;
    } cases[] = {
        {0, "No error (0x00000000)"},
        {ERROR_ACCESS_DENIED, "Access denied (0x00000005)"},
        {HResultFromSystemError(ERROR_FILE_NOT_FOUND), "File not found (0x80070002)"},
        {E_FAIL, "Unspecified error (0x80004005)"},
        {0x0000FFFF, "Error code = 0x0000FFFF"},
        // customer bit, outside the errno range
        {0x20000001, "Error code = 0x20000001"},
        // facility 4: only facility 7 is read by its low word
        {0x80040005, "Error code = 0x80040005"},
        {0x8007ABCD, "Error code = 0x8007ABCD"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetSystemErrorText(c.Code).toStdString(), c.Expected) << std::hex << c.Code;
}

TEST(ExtSysUtilsTest, ErrnoWithoutWindowsNumberKeepsItsOwnText)
{
    // ENOLCK is 37 on Linux, which gives 0x20004025. A code that has a Windows number is not
    // turned back: SystemErrorToErrno gives 0 for it.
    const std::uint32_t code = ErrnoToSystemError(ENOLCK);
    EXPECT_EQ(code, 0x20004000u + ENOLCK);
    EXPECT_EQ(SystemMessageText(code), ErrnoString(ENOLCK));
    EXPECT_EQ(GetSystemErrorText(code), ErrnoString(ENOLCK) + QStringLiteral(" (0x%1)").arg(code, 8, 16, QLatin1Char('0')));
    EXPECT_EQ(SystemErrorToErrno(code), ENOLCK);
    EXPECT_EQ(SystemErrorToErrno(ERROR_ACCESS_DENIED), 0);
}

// A mapped errno must never end up as a bare "Error code = ...": every
// Windows number of the map has a text, and the rest keep strerror.
TEST(ExtSysUtilsTest, EveryErrnoHasAText)
{
    // The range includes gaps in the Linux numbering and goes past its highest errno, 133, so
    // unassigned values need a text as well.
    for (int e = 1; e < 140; ++e) {
        std::uint32_t code = ErrnoToSystemError(e);
        EXPECT_FALSE(SystemMessageText(code).isEmpty()) << "errno " << e << " -> " << code;
        EXPECT_TRUE(IsError(code)) << "errno " << e;
    }
}

TEST(ExtSysUtilsTest, ErrnoMap)
{
    // Negative values and 0xC000 fall back to ERROR_GEN_FAILURE. 0x4000 + 0xC000 is 0x10000, which
    // no longer fits into the low word of a kept errno.
    const struct {
        int Errno;
        std::uint32_t Code;
    } cases[] = {
        {0, ERROR_SUCCESS},
        {ENOENT, ERROR_FILE_NOT_FOUND},
        {ENOTDIR, ERROR_PATH_NOT_FOUND},
        {EACCES, ERROR_ACCESS_DENIED},
        {EPERM, ERROR_ACCESS_DENIED},
        {EISDIR, ERROR_ACCESS_DENIED},
        {EEXIST, ERROR_FILE_EXISTS},
        {ENOSPC, ERROR_DISK_FULL},
        {EDQUOT, ERROR_DISK_FULL},
        {EBUSY, ERROR_SHARING_VIOLATION},
        {EWOULDBLOCK, ERROR_LOCK_VIOLATION},
        {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
        {EXDEV, ERROR_NOT_SAME_DEVICE},
        {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
        {EROFS, ERROR_WRITE_PROTECT},
        {EIO, ERROR_IO_DEVICE},
        {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
        {EBADF, ERROR_INVALID_HANDLE},
        {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
        {EINVAL, ERROR_INVALID_PARAMETER},
        {ENOTSUP, ERROR_NOT_SUPPORTED},
        {ETIMEDOUT, ERROR_TIMEOUT},
        {ECONNREFUSED, ERROR_CONNECTION_REFUSED},
        {EHOSTUNREACH, ERROR_HOST_UNREACHABLE},
        {ENETUNREACH, ERROR_NETWORK_UNREACHABLE},
        {ECONNRESET, WSAECONNRESET},
        {EPIPE, ERROR_BROKEN_PIPE},
        {ENOLCK, 0x20004000u + ENOLCK},
        {-EACCES, ERROR_GEN_FAILURE},
        {0xC000, ERROR_GEN_FAILURE},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ErrnoToSystemError(c.Errno), c.Code) << "errno " << c.Errno;
}

TEST(ExtSysUtilsTest, ErrnoMapReadsThePath)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // open() reports ENOENT both for a missing file and for a missing folder on the way to it. The
    // path is passed along so that the two can be told apart.
    auto openError = [](const QString &Path) {
        errno = 0;
        int fd = ::open(QFile::encodeName(Path).constData(), O_RDONLY);
        EXPECT_EQ(fd, -1);
        return ErrnoToSystemError(errno, Path);
    };
    EXPECT_EQ(openError(dir.filePath(QStringLiteral("missing.txt"))), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(openError(dir.filePath(QStringLiteral("nodir/missing.txt"))), ERROR_PATH_NOT_FOUND);

    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    errno = 0;
    EXPECT_NE(::mkdir(QFile::encodeName(dir.filePath(QStringLiteral("sub"))).constData(), 0700), 0);
    // The same EEXIST is ERROR_FILE_EXISTS in ErrnoToSystemError; the object variant gives
    // ERROR_ALREADY_EXISTS instead, while EACCES comes out the same from both.
    EXPECT_EQ(ErrnoToObjectError(errno), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(ErrnoToObjectError(EACCES), ERROR_ACCESS_DENIED);
}

TEST(ExtSysUtilsTest, GetLastSystemErrorLeavesErrno)
{
    errno = EROFS;
    EXPECT_EQ(GetLastSystemError(), ERROR_WRITE_PROTECT);
    EXPECT_EQ(errno, EROFS);
}

TEST(ExtSysUtilsTest, ErrorTestsReadTheLowWord)
{
    // A zero low word means no error even when the upper bits are set, as in 0x80070000.
    const struct {
        std::uint32_t Code;
        bool NoError;
    } cases[] = {
        {0, true},
        {0x00070000, true},
        {0x80070000, true},
        {ERROR_PATH_NOT_FOUND, false},
        {HResultFromSystemError(ERROR_PATH_NOT_FOUND), false},
        {0x20004002, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(IsNoError(c.Code), c.NoError) << std::hex << c.Code;
        EXPECT_EQ(IsError(c.Code), !c.NoError) << std::hex << c.Code;
    }
    EXPECT_TRUE(IsErrorCode(HResultFromSystemError(ERROR_PATH_NOT_FOUND), 3));
    EXPECT_TRUE(IsErrorCode(3, 3));
    EXPECT_FALSE(IsErrorCode(HResultFromSystemError(ERROR_PATH_NOT_FOUND), 2));
    // The low word here is 0x4002, not 2, so a kept errno is not mistaken for the Windows number
    // with the same last digits.
    EXPECT_FALSE(IsErrorCode(0x20004002, 2));
}

TEST(ExtSysUtilsTest, Separators)
{
    EXPECT_EQ(BackslashToSlash(QStringLiteral("a\\b\\c")), QStringLiteral("a/b/c"));
    EXPECT_EQ(SlashToBackslash(QStringLiteral("/a/b/c")), QStringLiteral("\\a\\b\\c"));
    EXPECT_EQ(BackslashToSlash(QStringLiteral("abc")), QStringLiteral("abc"));
}

} // namespace
