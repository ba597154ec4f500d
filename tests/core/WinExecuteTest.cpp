/*
 * Checks how a command line is split into words and how words are quoted for it. The first test
 * fixes the splitting rules case by case; the second needs only that quoting and splitting are
 * inverse to each other. A change to either side therefore has to keep both tests passing.
 */
#include "core/WinExecute.h"

#include <gtest/gtest.h>

namespace {

TEST(WinExecute, SplitCommandLine)
{
    // Adjacent quoted parts join, so 'it''s' becomes its. Within double quotes a backslash escapes
    // a quote or a backslash but stays before an n. Variables and shell signs are plain text.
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

TEST(WinExecute, QuotedWordsSplitBackUnchanged)
{
    const QStringList words = {"plain", "", "with blank", "it's", "\"quoted\"", "back\\slash",
                               "$HOME", "%1 %%", "tab\there", "new\nline", "'", "''", "\\'", QString::fromUtf8("\xC3\xA4 \xE2\x82\xAC")};
    EXPECT_EQ(SplitCommandLine(JoinCommandLine(words)), words);
    for (const QString &w : words)
        EXPECT_EQ(SplitCommandLine(QuoteCommandArg(w)), QStringList{w}) << w.toStdString();
    // A word without special characters is not quoted.
    EXPECT_EQ(QuoteCommandArg("plain"), "plain");
}

} // namespace
