/*
 * Checks the messages built from packed file error codes. The low byte is the error number, the
 * next four bits the severity and the four above them the operation: 0x1105 is number 5 with
 * severity 1 during operation 1, which reads "Error - Could not write to file" and ends in "(->
 * Copy)". The upload and copy variants use the code to choose which names to show as well. System
 * errors have a format of their own, with the text followed by the number in hex.
 */
#include "core/text/FileErrors.h"
#include "core/text/SystemErrors.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(FileErrorsTest, FormatFileError)
{
    // Severity 0 gives no prefix, 1 "Error", 2 "Warning" and 3 "Error(2)". A number without a text
    // is shown as the whole code in eight hex digits, so 0x1128 appears as $00001128 and still
    // names its operation.
    const struct {
        int Code;
        const char *FileName;
        const char *Info;
        const char *Expected;
    } cases[] = {
        // no file name: the info is dropped
        {0x4120, "", "ignored", "Error - Illegal zip signature (-> Zip)"},
        {0x0080, "", "", "Terminated by user"},
        {0x2080, "", "", "Terminated by user (-> gzip)"},
        {0x0108, "a.gz", "", "Error - Illegal file header: \"a.gz\""},
        {0x1105, "f.txt", "disk gone", "Error - Could not write to file: \"f.txt\" (disk gone) (-> Copy)"},
        {0x3102, "f.gz", "no access", "Error - Could not open file: \"f.gz\" (no access) (-> gunzip)"},
        {0x6105, "f", "", "Error - Could not write to file: \"f\" (-> Decrypt)"},
        {0x0027, "", "", "Error renaming file"},
        {0x1128, "", "", "Error - Unknown error code ($00001128) (-> Copy)"},
        {0x0206, "f", "", "Warning - Attributes could not be set: \"f\""},
        {0x0304, "f", "", "Error(2) - Could not read from file: \"f\""},
        // severity 4 and operation 8: no prefix, no operation
        {0x0405, "f", "", "Could not write to file: \"f\""},
        {0x8105, "f", "", "Error - Could not write to file: \"f\""},
        // number 0: the success text alone, the prefix dropped
        {0x1100, "f", "", "No error: \"f\" (-> Copy)"},
        // a name or info with directives stays as it is
        {0x0101, "%s%d.txt", "50%", "Error - Could not create file: \"%s%d.txt\" (50%)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatFileError(c.Code, QString::fromUtf8(c.FileName), QString::fromUtf8(c.Info)).toStdString(),
                  c.Expected)
            << std::hex << c.Code;
}

TEST(FileErrorsTest, FormatUploadErrorNamesTheUsersFile)
{
    // The user's own file is named in every row. The temporary upload name is added for failures
    // on the server side, numbers 0x23 and 0x19, but not for 0x0E and 0x04, and not when it is
    // empty.
    const struct {
        int Code;
        const char *Upload;
        const char *Expected;
    } cases[] = {
        {0x0123, "f4338dd7750619d0.vx1-0035969e.tmp",
         "Error - Could not rename temporary file: \"sub/a.txt\" (uploaded as \"f4338dd7750619d0.vx1-0035969e.tmp\")"},
        {0x0119, "a.txt.vx1-0035969e.tmp", "Error - Could not write to FTP: \"sub/a.txt\" (uploaded as \"a.txt.vx1-0035969e.tmp\")"},
        {0x0123, "", "Error - Could not rename temporary file: \"sub/a.txt\""},
        {0x010E, "a.txt.vx1-0035969e.tmp", "Error - File not found: \"sub/a.txt\""},
        {0x1104, "a.txt.vx1-0035969e.tmp", "Error - Could not read from file: \"sub/a.txt\" (-> Copy)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatUploadError(QStringLiteral("sub/a.txt"), QString::fromLatin1(c.Upload), c.Code).toStdString(),
                  c.Expected)
            << std::hex << c.Code;
}

TEST(FileErrorsTest, FormatCopyErrorNamesTheSideAtFault)
{
    // Writing, creating, renaming and setting the time concern the destination; reading, a missing
    // file and the low disk space of the gzip row name the source.
    const struct {
        int Code;
        const char *Expected;
    } cases[] = {
        {0x1105, "Error - Could not write to file: \"dst\" (-> Copy)"},
        {0x1104, "Error - Could not read from file: \"src\" (-> Copy)"},
        {0x2107, "Error - Low disk space: \"src\" (-> gzip)"},
        {0x0101, "Error - Could not create file: \"dst\""},
        {0x0123, "Error - Could not rename temporary file: \"dst\""},
        {0x120F, "Warning - Timestamp could not be set: \"dst\" (-> Copy)"},
        {0x010E, "Error - File not found: \"src\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatCopyError(QStringLiteral("src"), QStringLiteral("dst"), c.Code).toStdString(), c.Expected)
            << std::hex << c.Code;
}

TEST(FileErrorsTest, FormatSystemError)
{
    EXPECT_EQ(FormatSystemError(ERROR_ACCESS_DENIED).toStdString(), "System error: Access denied (0x00000005)");
    EXPECT_EQ(FormatSystemError(HResultFromSystemError(ERROR_ACCESS_DENIED)).toStdString(),
              "System error: Access denied (0x80070005)");
    // never "Error code": a code without text shows only the number
    EXPECT_EQ(FormatSystemError(0x20000001).toStdString(), "System error:  (0x20000001)");

    // FormatLastSystemError takes no argument and works from errno, so errno is set right before
    // the call. ENOENT becomes Windows number 2.
    errno = ENOENT;
    EXPECT_EQ(FormatLastSystemError().toStdString(), "System error: File not found (0x00000002)");
}

} // namespace
