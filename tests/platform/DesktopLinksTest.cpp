/*
 * Checks the desktop links from both ends: arguments are turned into an Exec line and parsed back,
 * and whole links are written to a temporary folder and read again. The same list of awkward
 * arguments goes through the Exec conversion and through a stored link, so a quoting error in
 * either path shows as a changed list. The failure cases check results and cleared outputs, and
 * the last test swaps the file storage for one in memory through the same free functions.
 */
#include "core/text/SystemErrors.h"
#include "core/sys/WinExecute.h"
#include "platform/DesktopLinks.h"

#include "tests/support/TestSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Program names and arguments that the Exec rules must carry unchanged.
const QStringList Awkward = {"with blank", "it's", "\"quoted\"", "100%", "%f", "$HOME", "`cmd`",
                             "back\\slash", "", "semi;colon", "tab\there", "new\nline", "~user", "a#b",
                             QString::fromUtf8("\xC3\xA4\xE2\x82\xAC")};

TEST(DesktopLinks, ExecRoundTrip)
{
    // The program path has a blank too, so the first word needs quoting just like the arguments.
    QStringList args = {"/opt/Vosk ara/Voskarex"};
    args += Awkward;
    QStringList back;
    ASSERT_TRUE(ExecToArgs(ArgsToExec(args), back));
    EXPECT_EQ(back, args);

    EXPECT_EQ(ArgsToExec({"/usr/bin/prog", "-force", "a b"}), "/usr/bin/prog -force \"a b\"");
    // Two layers of escaping add up: quoting turns \$ into \\\$, then the string escape doubles
    // each backslash, which gives six before the dollar sign.
    EXPECT_EQ(ArgsToExec({"/p", "\\$"}), "/p \"\\\\\\\\\\\\$\"");
    EXPECT_EQ(ArgsToExec({"/p", "50%"}), "/p 50%%");
}

TEST(DesktopLinks, ExecFromOtherWriters)
{
    // A field code yields no text: alone it leaves no argument, inside a word only the rest stays
    // (--file=%f becomes --file=). Four backslashes in quotes shrink to two and then to one.
    const struct { const char *Exec; QStringList Args; } cases[] = {
        {"prog %U", {"prog"}},
        {"prog --file=%f x", {"prog", "--file=", "x"}},
        {"prog \"%%\" 5%%", {"prog", "%", "5%"}},
        {"  prog   a  ", {"prog", "a"}},
        {"prog \"a\\\\\\\\b\"", {"prog", "a\\b"}},
    };
    for (const auto &c : cases) {
        QStringList args;
        EXPECT_TRUE(ExecToArgs(c.Exec, args)) << c.Exec;
        EXPECT_EQ(args, c.Args) << c.Exec;
    }
    // An unclosed quote and a line without a program are both refused.
    QStringList args;
    EXPECT_FALSE(ExecToArgs("prog \"open", args));
    EXPECT_FALSE(ExecToArgs("", args));
}

TEST(DesktopLinks, LinkNames)
{
    // The .lnk ending is replaced whatever its case, and a name already ending in .desktop stays
    // as it is.
    EXPECT_EQ(DesktopFileName("/d/Backup.lnk"), "/d/Backup.desktop");
    EXPECT_EQ(DesktopFileName("/d/Backup.LNK"), "/d/Backup.desktop");
    EXPECT_EQ(DesktopFileName("/d/Backup"), "/d/Backup.desktop");
    EXPECT_EQ(DesktopFileName("/d/Backup.desktop"), "/d/Backup.desktop");
}

TEST(DesktopLinks, WriteAndReadBack)
{
    QTemporaryDir dir;
    // The autostart folder does not exist yet, so writing the link has to create it.
    const QString link = dir.filePath("autostart/Daily backup.lnk");
    const QString args = JoinCommandLine(Awkward);
    ASSERT_EQ(CreateShellLink(link, "/opt/vx/Voskarex", "/opt/vx/icon.svg", args, "/work dir",
                              "Runs \"daily\"\nbackup", 2, false),
              S_OK);
    EXPECT_TRUE(QFileInfo(dir.filePath("autostart/Daily backup.desktop")).isExecutable());

    QString target, readArgs, workDir, description;
    // Starts as true, so the later false must come from the read.
    bool admin = true;
    ASSERT_EQ(ReadShellLink(link, target, readArgs, workDir, description, admin), S_OK);
    EXPECT_EQ(target, "/opt/vx/Voskarex");
    EXPECT_EQ(SplitCommandLine(readArgs), Awkward);
    EXPECT_EQ(workDir, "/work dir");
    EXPECT_EQ(description, "Runs \"daily\"\nbackup");
    EXPECT_FALSE(admin);

    // Overwrites the same link; the empty working folder read below shows that nothing of the
    // first one remains.
    ASSERT_EQ(CreateSimpleShellLink(link, "/opt/vx/Voskarex", "-force", QString(), QString(), true), S_OK);
    ASSERT_EQ(ReadShellLink(link, target, readArgs, workDir, description, admin), S_OK);
    EXPECT_TRUE(admin);
    EXPECT_EQ(target, "/opt/vx/Voskarex");
    EXPECT_EQ(readArgs, "-force");
    EXPECT_TRUE(workDir.isEmpty());
    const QByteArray text = vxtest::ReadFile(dir.filePath("autostart/Daily backup.desktop"));
    // The admin flag is kept as a pkexec prefix in Exec, which reading takes off again: target and
    // arguments above come back without it.
    EXPECT_TRUE(text.contains("\nExec=pkexec /opt/vx/Voskarex -force\n")) << text.constData();
    EXPECT_TRUE(text.contains("\nIcon=/opt/vx/Voskarex\n"));
}

TEST(DesktopLinks, MissingOrBrokenLinkIsAFailure)
{
    QTemporaryDir dir;
    // Filled beforehand, so the check below proves that a failed read clears every output.
    QString target = "x", args = "x", workDir = "x", description = "x";
    bool admin = true;
    EXPECT_EQ(ReadShellLink(dir.filePath("missing.lnk"), target, args, workDir, description, admin),
              HRESULT(HResultFromSystemError(ERROR_FILE_NOT_FOUND)));
    EXPECT_TRUE(target.isEmpty() && args.isEmpty() && workDir.isEmpty() && description.isEmpty() && !admin);
    EXPECT_FALSE(QueryShellLink(dir.filePath("missing.lnk"), target, args, workDir, description));

    // This entry has no Exec line, so there is no target to return.
    vxtest::WriteFile(dir.filePath("broken.desktop"), "[Desktop Entry]\nName=x\n");
    EXPECT_FALSE(QueryShellLink(dir.filePath("broken.desktop"), target, args, workDir, description));
    EXPECT_LT(CreateShellLink(dir.filePath("x.lnk"), QString(), QString(), QString(), QString(), QString(), 0, false), 0);
}

// Links can be kept elsewhere for tests.
class MemoryLinks : public TDesktopLinks
{
public:
    HRESULT Write(const QString &LinkName, const TShellLinkData &Data) override
    {
        Stored[LinkName] = Data;
        return S_OK;
    }
    HRESULT Read(const QString &LinkName, TShellLinkData &Data) override
    {
        // The same code that the file storage gives for a missing link.
        if (!Stored.contains(LinkName))
            return HRESULT(HResultFromSystemError(ERROR_FILE_NOT_FOUND));
        Data = Stored[LinkName];
        return S_OK;
    }
    QMap<QString, TShellLinkData> Stored;
};

TEST(DesktopLinks, ReplaceableBackend)
{
    auto memory = std::make_shared<MemoryLinks>();
    SetDesktopLinks(memory);
    EXPECT_EQ(CreateSimpleShellLink("L", "/t", "-a", "/w", "d", false), S_OK);
    // Taken out before the assertions, since a failing ASSERT leaves the test at once and would
    // keep this storage set for later tests.
    SetDesktopLinks(nullptr);
    ASSERT_TRUE(memory->Stored.contains("L"));
    // With no icon given, the simple form uses the target as icon.
    EXPECT_EQ(memory->Stored["L"].IconFile, "/t");
    EXPECT_EQ(memory->Stored["L"].Args, "-a");
}

} // namespace
