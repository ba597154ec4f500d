// A written settings file checked with the system's iconv.
#include "core/settings/IniFileUtils.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(IniFileIconvTest, WrittenFileDecodesAsUtf16LE)
{
    QTemporaryDir dir;
    const QString f = dir.filePath("Voskarex.ini");
    auto w = TUnicodeIniFile::CreateForWrite(f, true);
    w.WriteProgramInfo("Program", "Voskara");
    // The third letter is U+00FC, which must come out of iconv as the two bytes C3 BC; plain ASCII
    // would show less.
    w.WriteString("Global", "Destination", QString::fromUtf8("/media/B\u00fccher"));
    w.UpdateFile();

    QProcess iconv;
    // Naming the byte order makes iconv keep the mark as a character, and input that is not valid
    // UTF-16 gives a non-zero exit code.
    iconv.start("iconv", {"-f", "UTF-16LE", "-t", "UTF-8", f});
    ASSERT_TRUE(iconv.waitForFinished(30000));
    ASSERT_EQ(iconv.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(iconv.exitCode(), 0) << iconv.readAllStandardError().toStdString();
    // The byte-order mark comes through as U+FEFF.
    EXPECT_EQ(iconv.readAllStandardOutput(),
              QByteArray("\xEF\xBB\xBF[Unicode]\r\nEncoding=UTF-16LE\r\nProgram=Voskara\r\n\r\n"
                         "[Global]\r\nDestination=/media/B\xC3\xBC" "cher\r\n\r\n"));
}

} // namespace
