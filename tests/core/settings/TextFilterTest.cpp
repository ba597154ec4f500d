/*
 * Checks how TTextFilter rewrites a rule when it is set and how it then judges names. A rule goes
 * in through SetFilter, which stores a normalised form or raises EFilterError; MatchesFilter
 * applies that form under the current mode. The rule is read as a mask list or as a regular
 * expression depending on a flag that has to be set beforehand. Later tests change a filter after
 * its rule is stored, by a new separator, Assign or Reset, and check which properties survive.
 */
#include "core/settings/TextFilter.h"
#include "core/text/NameBytes.h"

#include <gtest/gtest.h>

namespace {

// SetRegular has to come before SetFilter, because SetFilter checks and stores the rule in the
// syntax chosen at that moment: "^ABC" set first would be taken as a file mask. The mode does not
// affect what is stored, so it can follow.
TTextFilter MakeFilter(bool FileFilter, TFilterMode Mode, const QString &Rule, bool Regular = false,
                       bool IgnoreCase = true)
{
    TTextFilter f(FileFilter, IgnoreCase);
    f.SetRegular(Regular);
    f.SetFilter(Rule);
    f.SetMode(Mode);
    return f;
}

TEST(TextFilterTest, FileFilterStoresExtensions)
{
    // An item without a dot gets ".*" appended in a file filter. Only the last path part counts,
    // so the dot in "sub.d/name" does not prevent it. A dot at the end, as in "Makefile.", marks a
    // name without extension and is kept. When no item is left, the rule becomes "*".
    const struct {
        const char *Value, *Stored;
    } cases[] = {
        {"*.txt|readme", "*.txt|readme.*"},
        {"a|", "a.*"},          // a separator at the end is dropped
        {"Makefile.", "Makefile."},
        {"!tmp|*.bak", "!tmp.*|*.bak"},
        {"", "*"},
        {"sub.d/name", "sub.d/name.*"},
        // empty items are dropped, never turned into ".*"
        {"|*.tmp", "*.tmp"},
        {"*.tmp||*.bak", "*.tmp|*.bak"},
        {"*.tmp|", "*.tmp"},
        {"|", "*"},
        {"||", "*"},
    };
    for (const auto &c : cases) {
        TTextFilter f(true, true);
        f.SetFilter(c.Value);
        EXPECT_EQ(f.Filter(), c.Stored) << c.Value;
    }
    // A filter that is not for files keeps its items as typed, since folder names need no
    // extension.
    TTextFilter folders(false, true);
    folders.SetFilter("temp|cache");
    EXPECT_EQ(folders.Filter(), "temp|cache");
}

// An empty item in an exclude list of files must not drop every hidden file;
// a list of nothing but separators selects as an empty list does.
TEST(TextFilterTest, EmptyFileItemsKeepHiddenFiles)
{
    // Were the empty item in "|*.tmp" stored as ".*", it would match ".bashrc" and an exclude list
    // would drop that file. "||" is stored as "*", which is why the exclude mode then rejects
    // everything.
    const struct {
        TFilterMode Mode;
        const char *Rule, *Name;
        bool Passes;
    } cases[] = {
        {fmExclude, "|*.tmp", ".bashrc", true},
        {fmExclude, "|*.tmp", ".cache.tmp", false},
        {fmExclude, "*.tmp||*.bak", ".profile", true},
        {fmExclude, "*.tmp||*.bak", "a.bak", false},
        {fmInclude, "|*.tmp", ".bashrc", false},
        {fmInclude, "|*.tmp", "a.tmp", true},
        {fmInclude, "||", ".bashrc", true},
        {fmExclude, "||", ".bashrc", false},
        {fmExclude, "", ".bashrc", false},
    };
    for (const auto &c : cases) {
        TTextFilter f = MakeFilter(true, c.Mode, c.Rule);
        EXPECT_EQ(f.MatchesFilter(c.Name), c.Passes) << c.Rule << " / " << c.Name;
    }
}

TEST(TextFilterTest, MaskLists)
{
    // A leading "+" demands that all items match: "cab" has both an a and a b, while "car" lacks
    // the b and "bob" the a. A leading "!" negates the mask. Case is ignored in sets too, so the
    // "B" of "FILE1.Bak" falls within [a-c].
    const struct {
        bool FileFilter;
        TFilterMode Mode;
        const char *Rule, *Name;
        bool Passes;
    } cases[] = {
        {true, fmInclude, "*.doc|*.xls", "a.DOC", true},
        {true, fmInclude, "*.doc|*.xls", "b.xls", true},
        {true, fmInclude, "*.doc|*.xls", "a.pdf", false},
        {true, fmExclude, "*.doc|*.xls", "a.DOC", false},
        {true, fmExclude, "*.doc|*.xls", "a.pdf", true},
        {false, fmInclude, "+*a*|*b*", "cab", true},
        {false, fmInclude, "+*a*|*b*", "car", false},
        {false, fmInclude, "+*a*|*b*", "bob", false},
        {false, fmInclude, "!*.tmp", "x.tmp", false},
        {false, fmInclude, "!*.tmp", "x.tmpl", true},
        {false, fmInclude, "!*.tmp", "x", true},
        {true, fmInclude, "Makefile.", "Makefile", true},
        {true, fmInclude, "Makefile.", "makefile", true},
        {true, fmInclude, "Makefile.", "Makefile.txt", false},
        {true, fmInclude, "readme", "README.md", true},
        {true, fmInclude, "readme", "readme", false}, // stored as readme.*
        {false, fmInclude, "|*.doc", "x.pdf", true},  // an empty first item passes all
        {false, fmInclude, "file?.[a-c]*", "FILE1.Bak", true},
        {false, fmInclude, "file?.[a-c]*", "file1.dat", false},
        {false, fmOff, "*.doc", "x.pdf", true},
    };
    for (const auto &c : cases) {
        TTextFilter f = MakeFilter(c.FileFilter, c.Mode, c.Rule);
        EXPECT_EQ(f.MatchesFilter(c.Name), c.Passes) << c.Rule << " / " << c.Name;
    }
}

TEST(TextFilterTest, RegularExpressions)
{
    // Searched anywhere in the name, with the case option of the filter.
    EXPECT_TRUE(MakeFilter(true, fmInclude, "b\\.t", true).MatchesFilter("ab.txt"));
    EXPECT_TRUE(MakeFilter(true, fmInclude, "^ABC", true, true).MatchesFilter("abc.txt"));
    EXPECT_FALSE(MakeFilter(true, fmInclude, "^ABC", true, false).MatchesFilter("abc.txt"));
    EXPECT_FALSE(MakeFilter(true, fmExclude, "\\.bak$", true).MatchesFilter("x.BAK"));
    // A name holding bytes that are no UTF-8 is matched as well.
    EXPECT_TRUE(MakeFilter(true, fmInclude, "\\.txt$", true).MatchesFilter(BytesToName("caf\xE9.txt")));
    // The single byte E9 must count as one character for the dot. If the expression failed on such
    // a name, the exclude mode would let it pass.
    EXPECT_FALSE(MakeFilter(true, fmExclude, "^caf.\\.txt$", true).MatchesFilter(BytesToName("caf\xE9.txt")));

    // An empty expression is replaced by ".", the counterpart of "*" in mask lists.
    TTextFilter f(true, true);
    f.SetRegular(true);
    f.SetFilter("");
    EXPECT_EQ(f.Filter(), ".");
    EXPECT_EQ(f.MatchAll(), ".");
}

TEST(TextFilterTest, BadRulesRaiseAndLeaveMatchAll)
{
    TTextFilter re(true, true);
    re.SetRegular(true);
    re.SetMode(fmInclude);
    try {
        re.SetFilter("(");
        // Reached only if SetFilter did not raise. The failure is not fatal, so the state of the
        // filter is still checked below.
        ADD_FAILURE() << "no error";
    } catch (const EFilterError &e) {
        EXPECT_EQ(e.Message(), "Illegal regular expression!");
    }
    EXPECT_EQ(re.Filter(), ".");
    EXPECT_TRUE(re.MatchesFilter("anything"));
    // "." needs at least one character, so even the match-all expression rejects an empty name.
    EXPECT_FALSE(re.MatchesFilter(""));

    TTextFilter mask(false, true);
    mask.SetMode(fmInclude);
    try {
        // One bad item discards the whole list, the valid "*.txt" included. The filter falls back
        // to "*", and therefore "x" passes below.
        mask.SetFilter("*.txt|[abc");
        ADD_FAILURE() << "no error";
    } catch (const EFilterError &e) {
        EXPECT_EQ(e.Message(), "Illegal mask!");
    }
    EXPECT_EQ(mask.Filter(), "*");
    EXPECT_TRUE(mask.MatchesFilter("x"));

    // Off passes every name whatever the rule.
    re.SetMode(fmOff);
    EXPECT_TRUE(re.MatchesFilter(""));
}

TEST(TextFilterTest, InvalidItemNeverMatches)
{
    // With the default separator "![a;b]" is one valid item, which "q" would pass. Changing the
    // separator splits the stored rule into "![a" and "b]" without raising an error, so the broken
    // item shows up only when matching.
    TTextFilter g(false, true);
    g.SetFilter("![a;b]");
    g.SetMode(fmInclude);
    g.SetSeparator(QLatin1Char(';')); // "![a" cannot be used now: False, even negated
    EXPECT_FALSE(g.MatchesFilter("q"));
}

TEST(TextFilterTest, AssignAndReset)
{
    // Source and target differ in both constructor options. Assign takes over syntax, mode and
    // rule, but the target keeps its own case option and its file setting.
    TTextFilter src = MakeFilter(false, fmExclude, "^tmp", true, false);
    TTextFilter dst(true, true);
    dst.Assign(src);
    EXPECT_TRUE(dst.Regular());
    EXPECT_EQ(dst.Mode(), fmExclude);
    EXPECT_EQ(dst.Filter(), "^tmp");
    EXPECT_FALSE(dst.MatchesFilter("TMP1")); // the target ignores case
    EXPECT_TRUE(dst.MatchesFilter("x"));
    EXPECT_TRUE(dst.IsFileFilter());

    // Set to something other than the default to show that Reset leaves the separator alone. As
    // Reset also returns to masks, the rule becomes "*" and not ".".
    dst.SetSeparator(QLatin1Char(';'));
    dst.Reset();
    EXPECT_FALSE(dst.Regular());
    EXPECT_EQ(dst.Mode(), fmOff);
    EXPECT_EQ(dst.Filter(), "*");
    EXPECT_EQ(dst.Separator(), QLatin1Char(';'));
}

TEST(TextFilterTest, FilterToStr)
{
    EXPECT_EQ(FilterToStr(MakeFilter(false, fmInclude, "*.doc")), "only *.doc");
    EXPECT_EQ(FilterToStr(MakeFilter(false, fmExclude, "^x", true)), "RE: all except ^x");
    // With the filter off, the text ignores the stored rule.
    EXPECT_EQ(FilterToStr(MakeFilter(false, fmOff, "*.doc")), "All files");
}

} // namespace
