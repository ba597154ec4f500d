/*
 * Writes autostart links with CreateShellLink, checks each resulting file with
 * desktop-file-validate and reads the link back with ReadShellLink. One list of awkward arguments
 * goes in through JoinCommandLine and comes out through SplitCommandLine, so the two must undo
 * each other exactly, down to the empty argument.
 */
#include "core/sys/WinExecute.h"
#include "platform/DesktopLinks.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The entries we write pass the freedesktop validator, and their Exec line
// carries awkward names unchanged.
TEST(DesktopLinksValidate, StartupEntryIsAValidDesktopFile)
{
    if (FindProgram("desktop-file-validate").isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed";
    QTemporaryDir dir;
    const QStringList args = {"-force", "with blank", "it's", "\"q\"", "100%", "%f", "$HOME", "back\\slash",
                              "`x`", "", "tab\there", "new\nline", "~", "a;b|c&d", "<>*?#"};
    const struct { QString Target; bool Admin; } cases[] = {
        {"/opt/Vosk ara/Voskarex", false},
        {"/opt/vx/Vosk$a%ra", true},
    };
    int n = 0;
    for (const auto &c : cases) {
        const QString link = dir.filePath(QString("autostart/Task %1.lnk").arg(++n));
        ASSERT_EQ(CreateShellLink(link, c.Target, "/opt/vx/icon.png", JoinCommandLine(args), "/tmp",
                                  "Backup \"x\"", 0, c.Admin),
                  S_OK);
        QStringList output;
        EXPECT_EQ(ExecuteConsoleProgram(JoinCommandLine({"desktop-file-validate", DesktopFileName(link)}),
                                        QString(), epCapture | epStdErr, 10000, true, &output),
                  0)
            << output.join('\n').toStdString();
        // The validator can print warnings or hints and still exit with 0, so any output fails the
        // case too.
        EXPECT_TRUE(output.isEmpty()) << output.join('\n').toStdString();

        QString target, readArgs, workDir, description;
        // Starts as the opposite of the expected value, so the check below passes only if
        // ReadShellLink really sets it.
        bool admin = !c.Admin;
        ASSERT_EQ(ReadShellLink(link, target, readArgs, workDir, description, admin), S_OK);
        EXPECT_EQ(target, c.Target);
        EXPECT_EQ(SplitCommandLine(readArgs), args);
        EXPECT_EQ(admin, c.Admin);
    }
}

} // namespace
