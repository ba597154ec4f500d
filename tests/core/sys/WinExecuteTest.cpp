/*
 * Checks how a command line is cut into words, joined again and turned into one that runs with
 * raised rights. SplitCommandLine undoes shell-like quoting but expands nothing, and
 * QuoteCommandArg and JoinCommandLine must write what it reads back unchanged. FindProgram turns a
 * name into the full path of an executable, and ElevatedCommand builds its argument list from such
 * paths.
 */
#include "core/sys/WinExecute.h"

#include "core/text/NameBytes.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(WinExecute, SplitCommandLine)
{
    // Quotes do not end a word: x'y z'w is the one word xy zw, and an empty pair is an empty word.
    // In double quotes a backslash is dropped before a quote or another backslash, but \n stays
    // two characters. An open quote runs to the end.
    const struct { const char *CmdLine; QStringList Words; } cases[] = {
        {"", {}},
        {"   ", {}},
        {"a b\tc", {"a", "b", "c"}},
        {"  a   b  ", {"a", "b"}},
        {"sh -c 'echo hi; exit 3'", {"sh", "-c", "echo hi; exit 3"}},
        {"'it''s'", {"its"}},
        {"\"a b\" c", {"a b", "c"}},
        {R"("say \"hi\" \\ \n")", {R"(say "hi" \ \n)"}},
        {R"(a\ b c\'d)", {"a b", "c'd"}},
        {"'' \"\"", {"", ""}},
        {"x'y z'w", {"xy zw"}},
        {"$HOME %TEMP% * ; | &", {"$HOME", "%TEMP%", "*", ";", "|", "&"}},
        {"'unterminated rest", {"unterminated rest"}},
        {"trailing\\", {"trailing\\"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SplitCommandLine(QString::fromUtf8(c.CmdLine)), c.Words) << c.CmdLine;
}

TEST(WinExecute, SplitCommandLineTellsAnOpenQuote)
{
    // In "a \" the escaped quote does not close the word, so it stays open; in "a\\" the backslash
    // escapes its twin and the last quote closes. A quote of the other kind is plain text.
    const struct { const char *CmdLine; bool Open; } cases[] = {
        {"a \"b c\" d", false}, {"'a' \"\"", false}, {"a\\\"b", false}, {"\"a \\\"", true},
        {"\"a b", true},        {"'a b", true},        {"a 'b\" c", true}, {"a \"b' c", true},
        {"\"a\\\\\"", false},
    };
    for (const auto &c : cases) {
        // Starts as the opposite of the expected value, so a call that does not write it fails.
        bool open = !c.Open;
        SplitCommandLine(QString::fromUtf8(c.CmdLine), &open);
        EXPECT_EQ(open, c.Open) << c.CmdLine;
    }
}

TEST(WinExecute, QuotedWordsSplitBackUnchanged)
{
    const QStringList words = {"plain", "", "with blank", "it's", "\"quoted\"", "back\\slash",
                               "$HOME", "%1 %%", "tab\there", "new\nline", "'", "''", "\\'", QString::fromUtf8("\xC3\xA4 \xE2\x82\xAC")};
    EXPECT_EQ(SplitCommandLine(JoinCommandLine(words)), words);
    // Alone, the empty word must come back as a list of one empty word, not as an empty list.
    for (const QString &w : words)
        EXPECT_EQ(SplitCommandLine(QuoteCommandArg(w)), QStringList{w}) << w.toStdString();
    // The round trip would also pass with needless quotes, so this checks that a plain word gets
    // none.
    EXPECT_EQ(QuoteCommandArg("plain"), "plain");
}

} // namespace

namespace {

TEST(WinExecute, ElevatedCommandKeepsTheDisplay)
{
    const char *names[] = {"DISPLAY", "XAUTHORITY", "LANG", "LANGUAGE", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"};
    QList<QPair<QByteArray, bool>> saved;
    for (const char *n : names)
        saved.append({qgetenv(n), qEnvironmentVariableIsSet(n)});
    // All are cleared first, so that just the variables set below can turn up in the command.
    for (const char *n : names)
        qunsetenv(n);
    qputenv("DISPLAY", ":1");
    qputenv("WAYLAND_DISPLAY", "wayland-0");
    qputenv("XDG_RUNTIME_DIR", "/run/user/1000");

    const QString sh = FindProgram("sh");
    ASSERT_FALSE(sh.isEmpty());
    const QStringList cmd = ElevatedCommand("sh", {"-c", "a b"}, "/work dir");
    // pkexec starts programs with a minimal environment, so the variables travel as arguments to
    // env. The Wayland socket name is relative to XDG_RUNTIME_DIR, which is not passed on, so it
    // is joined to the full path.
    EXPECT_EQ(cmd, (QStringList{"pkexec", FindProgram("env"), "--chdir=/work dir", "DISPLAY=:1",
                                "WAYLAND_DISPLAY=/run/user/1000/wayland-0", sh, "-c", "a b"}));
    EXPECT_TRUE(ElevatedCommand("vx-no-such-program-here", {}, QString()).isEmpty());
    // A runtime folder named by bytes that are no UTF-8 keeps them.
    qputenv("XDG_RUNTIME_DIR", "/run/user/h\351me");
    // An empty folder drops the --chdir entry, which moves WAYLAND_DISPLAY up to index 3, after
    // pkexec, env and DISPLAY.
    EXPECT_EQ(ElevatedCommand("sh", {}, QString()).value(3),
              "WAYLAND_DISPLAY=" + BytesToName("/run/user/h\351me/wayland-0"));

    // The bound is the length of names, in whose order saved was filled; another name needs a
    // higher bound.
    for (int i = 0; i < 6; ++i) {
        if (saved[i].second)
            qputenv(names[i], saved[i].first);
        else
            qunsetenv(names[i]);
    }
}

TEST(WinExecute, FindProgram)
{
    const QString sh = FindProgram("sh");
    EXPECT_TRUE(sh.endsWith("/sh"));
    EXPECT_TRUE(sh.startsWith("/"));
    EXPECT_EQ(FindProgram(sh), sh);
    EXPECT_EQ(FindProgram("vx-no-such-program-here"), "");
    EXPECT_EQ(FindProgram(""), "");
    QTemporaryDir dir;
    QFile plain(dir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_EQ(FindProgram(dir.filePath("plain")), ""); // not executable
    // Folders usually carry execute permission as well, so that permission alone must not make a
    // program.
    EXPECT_EQ(FindProgram("/usr/bin"), "");      // a folder
}

} // namespace
