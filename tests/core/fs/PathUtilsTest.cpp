/*
 * Pins down the results of the path helpers, mostly as plain text work on tables of inputs and
 * expected answers. In paths '/' is the one delimiter, upper and lower case differ, and a
 * backslash or colon is an ordinary character; masks and the file name checks follow rules of
 * their own. Two tests go beyond text: one makes folders in a temporary directory, the other
 * changes HOME and XDG_CONFIG_HOME for the whole process and puts them back at its end.
 */
#include "core/fs/PathUtils.h"
#include "core/text/NameBytes.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One row for a function that returns text. Tables for functions with a single argument leave B
// empty and do not read it.
struct Case2
{
    const char *A;
    const char *B;
    const char *Expected;
};

struct BoolCase
{
    const char *A;
    const char *B;
    bool Expected;
};

// The tables hold UTF-8 text, so rows can use letters beyond ASCII. Reading stops at the first
// NUL.
QString S(const char *Text)
{
    return QString::fromUtf8(Text);
}

// Gives a type that compares with the tables' const char * and that gtest prints as readable text.
std::string Str(const QString &Text)
{
    return Text.toStdString();
}

TEST(PathUtilsTest, DelimiterJoinAndCompare)
{
    // Empty stays empty: a delimiter added to it would turn "no path" into the root folder.
    EXPECT_EQ(Str(IncludeTrailingDelimiter("")), "");
    EXPECT_EQ(Str(IncludeTrailingDelimiter("/a")), "/a/");
    EXPECT_EQ(Str(IncludeTrailingDelimiter("/a/")), "/a/");
    EXPECT_EQ(Str(IncludeTrailingDelimiter("a\\")), "a\\/"); // a backslash is an ordinary character

    // Exactly one delimiter ends up between the parts, whether or not A brings its own, and an
    // empty part adds none.
    const Case2 joins[] = {
        {"", "x", "x"}, {"/d", "", "/d"}, {"/d", "x", "/d/x"}, {"/d/", "x", "/d/x"}, {"/", "x", "/x"},
    };
    for (const Case2 &c : joins)
        EXPECT_EQ(Str(JoinPath(S(c.A), S(c.B))), c.Expected) << c.A << " + " << c.B;

    // One trailing delimiter makes no difference, but case does, and so does a trailing backslash,
    // which belongs to the name.
    const BoolCase same[] = {
        {"", "", true}, {"/a/b", "/a/b/", true}, {"/a/B", "/a/b", false}, {"/a/b", "/a/bc", false},
        {"/a\\", "/a", false},
    };
    for (const BoolCase &c : same)
        EXPECT_EQ(SamePath(S(c.A), S(c.B)), c.Expected) << c.A << " vs " << c.B;
    // SamePath takes two empty paths as equal; here they are not, so two paths that were left
    // empty do not count as the same place.
    EXPECT_FALSE(SameNonEmptyPath("", ""));
    EXPECT_TRUE(SameNonEmptyPath("/a", "/a/"));
}

TEST(PathUtilsTest, Extensions)
{
    // The extension follows the last dot of the last name. The dot in /dir.x/file belongs to the
    // folder, so that file has none, while .profile is all extension and RemoveExtension leaves
    // nothing of it.
    const Case2 get[] = {
        {"/dir.x/file", "", ""}, {"a.b.c", "", "c"}, {".profile", "", "profile"}, {"a.", "", ""},
        {"/d/a.TXT", "", "TXT"}, {"a.b\\c", "", "b\\c"},
    };
    for (const Case2 &c : get)
        EXPECT_EQ(Str(GetExtension(S(c.A))), c.Expected) << c.A;
    EXPECT_EQ(Str(RemoveExtension("a.b.c")), "a.b");
    EXPECT_EQ(Str(RemoveExtension("/dir.x/file")), "/dir.x/file");
    EXPECT_EQ(Str(RemoveExtension(".profile")), "");

    // The new extension may come with or without its dot, and an empty one removes the old. An
    // empty name stays empty instead of becoming ".log".
    const Case2 change[] = {
        {"a.txt", ".log", "a.log"}, {"a.txt", "log", "a.log"}, {"a.txt", "", "a"}, {"", "log", ""},
        {"/d.x/a", "log", "/d.x/a.log"},
    };
    for (const Case2 &c : change)
        EXPECT_EQ(Str(ChangeExtension(S(c.A), S(c.B))), c.Expected) << c.A << " " << c.B;

    struct AddCase
    {
        const char *Name;
        const char *Ext;
        // 0 appends Ext unless the name already has it in upper or lower case: a.log becomes
        // a.log.txt, a.TXT stays. 1 replaces: a.log becomes a.txt. 2 appends even a repeated one:
        // a.txt.txt. An empty name or an empty Ext changes nothing.
        int Mode;
        const char *Expected;
    };
    const AddCase add[] = {
        {"a.", "txt", 0, "a.txt"},       {"a.TXT", "txt", 0, "a.TXT"},   {"a.txt", "txt", 1, "a.txt"},
        {"backup", ".zip", 0, "backup.zip"}, {"backup.ZIP", ".zip", 0, "backup.ZIP"},
        {"a.log", "txt", 0, "a.log.txt"}, {"a.log", "txt", 1, "a.txt"}, {"a.txt", "txt", 2, "a.txt.txt"},
        {"", "txt", 0, ""},              {"a", "", 2, "a"},
    };
    for (const AddCase &c : add)
        EXPECT_EQ(Str(AddExtension(S(c.Name), S(c.Ext), c.Mode)), c.Expected) << c.Name << " " << c.Ext << " " << c.Mode;

    EXPECT_EQ(Str(InsertSuffix("a.txt", "_1")), "a_1.txt");
    EXPECT_EQ(Str(InsertSuffix("a", "_1")), "a_1");
    // The suffix joins the name before its extension is exchanged, so a.txt becomes a-old.bak;
    // with an empty extension no dot is left behind.
    EXPECT_EQ(Str(ChangeExtensionWithSuffix("/d/a.txt", "-old", "bak")), "/d/a-old.bak");
    EXPECT_EQ(Str(ChangeExtensionWithSuffix("/d/a.txt", "-old", ".bak")), "/d/a-old.bak");
    EXPECT_EQ(Str(ChangeExtensionWithSuffix("/d/a.txt", "-old", "")), "/d/a-old");
}

TEST(PathUtilsTest, CompleteFileName)
{
    struct Case
    {
        // DefExt is added to a name without an extension, so x.y stays as it is. An absolute Name
        // drops Dir but still gets DefExt.
        const char *Dir, *Name, *DefExt, *Expected;
    };
    const Case cases[] = {
        {"/d", "name", "buj", "/d/name.buj"},
        {"/d/", "x.y", "buj", "/d/x.y"},
        {"/d", "name", ".buj", "/d/name.buj"},
        {"/d", "/e/name", "buj", "/e/name.buj"}, // absolute names stay where they are
        {"", "name", "buj", "name.buj"},
        {"/d", "name", "", "/d/name"},
        {"/d", "c:name", "buj", "/d/c:name.buj"}, // a colon is an ordinary character
    };
    for (const Case &c : cases)
        EXPECT_EQ(Str(CompleteFileName(S(c.Dir), S(c.Name), S(c.DefExt))), c.Expected) << c.Dir << " " << c.Name;
}

TEST(PathUtilsTest, MatchesFileMask)
{
    // A is the mask and B the name, which must match to its end: *.txt refuses a.txt.bak. Case is
    // ignored, beyond ASCII too. A bracket that is not closed stands for itself, and ? takes a
    // whole character even where UTF-16 needs two units for it.
    const BoolCase cases[] = {
        {"", "a", false},          {"*", "", true},           {"*", "anything", true},
        {"*.txt", "a.TXT", true},  {"*.txt", "a.txt.bak", false}, {"a?c", "abc", true},
        {"a?c", "ac", false},      {"[a-c]x", "Bx", true},    {"[a-c]x", "dx", false},
        {"[!a-c]x", "dx", true},   {"[!a-c]x", "ax", false},  {"[xyz]", "y", true},
        {"[ab", "[ab", true},      {"[]x", "x", false},       {"*a*b*c", "xxaxxbxxc", true},
        {"*a*b*c", "xxaxxcxxb", false}, {"**.?", "x.y", true}, {"a*", "\u00C4b", false},
        {"\u00E4*", "\u00C4b", true}, {"?", "\U0001F600", true}, {"a.b", "aXb", false},
        {"*\\*", "a\\b", true},
    };
    for (const BoolCase &c : cases)
        EXPECT_EQ(MatchesFileMask(S(c.A), S(c.B)), c.Expected) << c.A << " on " << c.B;

    // Many stars against a long near miss stays fast (no backtracking blow-up).
    EXPECT_FALSE(MatchesFileMask(QString("*a").repeated(50) + "b", QString(5000, QLatin1Char('a'))));
}

TEST(PathUtilsTest, ShortenPath)
{
    struct Case
    {
        const char *Path;
        int MaxLen;
        const char *Expected;
    };
    // Folders in the middle give way to the dots first, so the last name survives. If /.../name is
    // still too long, just the tail is kept: a limit of 10 leaves three dots and seven characters.
    // A limit of 3 has room for the dots alone, and the path comes back whole.
    const Case cases[] = {
        {"/aaa/bbb/file.txt", 16, "/.../file.txt"},
        {"/aaa/bbb/file.txt", 17, "/aaa/.../file.txt"}, // exactly MaxLen is still processed
        {"/aaa/bbb/file.txt", 18, "/aaa/bbb/file.txt"},
        {"/aaa/bbb/ccc/file.txt", 19, "/aaa/.../file.txt"},
        {"/aaa/bbb/dir/", 10, "/.../dir/"},
        {"abcdefghij", 8, "...fghij"},   // no delimiter: the tail
        {"/aaa/bbb/longfilename.txt", 10, "...ame.txt"},
        {"/aaa/bbb", 3, "/aaa/bbb"},
        {"", 5, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Str(ShortenPath(S(c.Path), c.MaxLen)), c.Expected) << c.Path << " " << c.MaxLen;
    // The tail never starts with half a surrogate pair.
    EXPECT_EQ(ShortenPath(S("abcdef\U0001F600x"), 5), S("...x"));
}

TEST(PathUtilsTest, ParentsAndComponents)
{
    // The root, a single relative name and the empty path are their own parents, so a loop that
    // walks up must stop once the result equals its input.
    const Case2 parents[] = {
        {"/a/b", "", "/a"}, {"/a/b/", "", "/a"}, {"/a", "", "/"}, {"/", "", "/"},
        {"a", "", "a"},     {"a/b", "", "a"},    {"", "", ""},
    };
    for (const Case2 &c : parents)
        EXPECT_EQ(Str(GetParentDir(S(c.A))), c.Expected) << c.A;

    EXPECT_EQ(Str(ExtractLastDir("/a/b/")), "b");
    EXPECT_EQ(Str(ExtractLastDir("/a/b")), "b");
    EXPECT_EQ(Str(ExtractLastDir("b")), "b");
    EXPECT_EQ(Str(ExtractLastDir("/")), "");

    // Whole names are compared, so /a is not above /ab. A path also counts as above itself, as /a/
    // over /a shows, and an empty A is above nothing.
    const BoolCase parent[] = {
        {"/a", "/ab", false}, {"/a", "/a/b", true}, {"/a", "/A/b", false}, {"/a/", "/a", true},
        {"", "/a", false},    {"/", "/a", true},
    };
    for (const BoolCase &c : parent)
        EXPECT_EQ(IsParentPath(S(c.A), S(c.B)), c.Expected) << c.A << " over " << c.B;

    // The empty path counts as a root too, so a true answer does not mean that the path is "/".
    const BoolCase roots[] = {{"/", "", true}, {"", "", true}, {"/a", "", false}, {"a", "", false}};
    for (const BoolCase &c : roots)
        EXPECT_EQ(IsDriveRoot(S(c.A)), c.Expected) << c.A;
    EXPECT_TRUE(IsAbsolutePath("/x"));
    EXPECT_FALSE(IsAbsolutePath("C:/x"));
    EXPECT_FALSE(IsAbsolutePath("\\x"));
    EXPECT_FALSE(IsAbsolutePath(""));
}

TEST(PathUtilsTest, RelativeAndAbsolute)
{
    // A path that is not below the folder comes back unchanged, so the result can still be
    // absolute. The folder itself gives an empty text, and a trailing delimiter on the path is
    // kept.
    const Case2 relative[] = {
        {"/a", "/a/", ""},     {"/a", "/a/b/c", "b/c"}, {"/a/", "/a/b/", "b/"}, {"/a", "/x/y", "/x/y"},
        {"/a", "/ab", "/ab"},  {"/a", "/A/b", "/A/b"},  {"", "", ""},           {"", "x", "x"},
    };
    for (const Case2 &c : relative)
        EXPECT_EQ(Str(MakeRelativePath(S(c.A), S(c.B))), c.Expected) << c.A << " " << c.B;

    // This one only joins and leaves ".." standing; ExpandRelativePath below resolves it.
    EXPECT_EQ(Str(MakeAbsolutePath("/a", "b/../c")), "/a/b/../c");
    EXPECT_EQ(Str(MakeAbsolutePath("/a", "/c")), "/c");
    EXPECT_EQ(Str(MakeAbsolutePath("", "c")), "c");

    // Going up stops at the root: /a with ../../../x gives /x. An absolute second path is returned
    // as it is, even with ".." inside.
    const Case2 expand[] = {
        {"/a/b", "../c", "/a/c"},    {"/a/b/", "./c/./d", "/a/b/c/d"}, {"/a", "../../../x", "/x"},
        {"/a", "/abs/../x", "/abs/../x"}, {"", "x", "/x"},             {"/a", "c/", "/a/c/"},
        {"/a", "..", "/"},
    };
    for (const Case2 &c : expand)
        EXPECT_EQ(Str(ExpandRelativePath(S(c.A), S(c.B))), c.Expected) << c.A << " " << c.B;

    // The common part is cut at a delimiter: /ab and /ac share the letters "/a", but no folder
    // except the root.
    const Case2 common[] = {
        {"/a/b", "/a/c", "/a/"}, {"/a/b", "/a/b/c", "/a/b/"}, {"/a/b", "/A/b", "/"}, {"/x", "/y", "/"},
        {"x/y", "x/z", "x/"},    {"x", "y", ""},              {"", "/a", ""},        {"/ab", "/ac", "/"},
    };
    for (const Case2 &c : common)
        EXPECT_EQ(Str(ExtractCommonPath(S(c.A), S(c.B))), c.Expected) << c.A << " " << c.B;

    EXPECT_EQ(Str(RemoveDrive("/a/b")), "a/b");
    EXPECT_EQ(Str(RemoveDrive("/")), "");
    EXPECT_EQ(Str(RemoveDrive("a/b")), "a/b");
    EXPECT_EQ(Str(ReplaceDriveLetter("/a", "D")), "/a");
}

TEST(PathUtilsTest, GetExistingDirWalksUpToExistingFolder)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString root = tmp.path();
    ASSERT_TRUE(QDir(root).mkpath("a/b"));

    // The path itself exists here and is returned as given, trailing delimiter included. Further
    // down, a/x/y/z loses names from its end until a is found.
    EXPECT_EQ(GetExistingDir(root + "/a/b", "dflt"), root + "/a/b");
    EXPECT_EQ(GetExistingDir(root + "/a/b/", "dflt"), root + "/a/b/");
    EXPECT_EQ(GetExistingDir(root + "/a/x/y/z", "dflt"), root + "/a");
    // An absolute path reaches the root at the latest, so the default is left for relative and
    // empty paths.
    EXPECT_EQ(Str(GetExistingDir("/no-such-voskara-dir/x", "dflt")), "/");
    EXPECT_EQ(Str(GetExistingDir("a/b", "dflt")), "dflt");
    EXPECT_EQ(Str(GetExistingDir("", "dflt")), "dflt");
}

TEST(PathUtilsTest, FileNameValidity)
{
    // Stricter than a Linux file system, which would accept a colon, a backslash or a tab. An
    // empty name passes, so a caller that needs a name must check for that itself.
    const BoolCase valid[] = {
        {"", "", true},       {"a:b", "", false}, {"a\\b", "", false}, {"a/b", "", false},
        {"a\tb", "", false},  {"a|b", "", false}, {"\u00E9t\u00E9 \u4E2D.txt", "", true},
        {"a b.c", "", true},
    };
    for (const BoolCase &c : valid)
        EXPECT_EQ(IsValidFileName(S(c.A)), c.Expected) << c.A;
    EXPECT_EQ(Str(ReplaceInvalidFileNameChars("a?b*c", '_')), "a_b_c");
    // Asks just whether the text names one entry in a folder: a:b? passes here though
    // IsValidFileName refuses the colon, while empty, dot names and everything with a slash fail.
    const BoolCase plain[] = {
        {"backup.zip", "", true}, {"..zip", "", true},  {"a:b?", "", true},   {"", "", false},
        {".", "", false},         {"..", "", false},    {"../x.zip", "", false}, {"x/.zip", "", false},
        {"/x.zip", "", false},    {"a\\b", "", true},
    };
    for (const BoolCase &c : plain)
        EXPECT_EQ(IsPlainFileName(S(c.A)), c.Expected) << c.A;
    // Put together from QChar, because S() would stop at the NUL and test a plain "a".
    EXPECT_FALSE(IsPlainFileName(QStringLiteral("a") + QChar(0) + QStringLiteral("b")));
    EXPECT_EQ(Str(ReplaceInvalidFileNameChars("<x>\"y\"\x01", '-')), "-x--y--");

    EXPECT_FALSE(IsRealDirName(".."));
    EXPECT_FALSE(IsRealDirName("."));
    // The second argument lists characters that a name may not start with; a dot further in, as in
    // a.b, does no harm.
    EXPECT_FALSE(IsRealDirName(".git", "."));
    EXPECT_FALSE(IsRealDirName("$RECYCLE", "$."));
    EXPECT_TRUE(IsRealDirName(".git"));
    EXPECT_TRUE(IsRealDirName("a.b", "."));
}

} // namespace

// The user's folders come from the environment by their bytes: a home named
// in Latin-1 is that folder, never one named with U+FFFD.
TEST(PathUtilsTest, UserFoldersByTheirBytes)
{
    // Both values are saved before the loop overwrites them. The extra flag is needed because
    // qgetenv gives an empty array for an unset variable as well as for an empty one.
    const QByteArray savedHome = qgetenv("HOME"), savedConfig = qgetenv("XDG_CONFIG_HOME");
    const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const struct
    {
        // Config is used only when it is absolute; an empty or relative one falls back to .config
        // below Home. Home may end in a slash, which must not be doubled in the result.
        QByteArray Home, Config, Want;
    } cases[] = {
        {"/home/h\xe9me", "", "/home/h\xe9me/.config"},
        {"/home/h\xe9me/", "", "/home/h\xe9me/.config"},
        {"/home/h\xe9me", "relative/config", "/home/h\xe9me/.config"},
        {"/home/plain", "/srv/caf\xe9/config", "/srv/caf\xe9/config"},
    };
    for (const auto &c : cases) {
        qputenv("HOME", c.Home);
        qputenv("XDG_CONFIG_HOME", c.Config);
        EXPECT_EQ(NameToBytes(GetXdgDir("XDG_CONFIG_HOME", ".config")), c.Want) << c.Home.constData();
        EXPECT_FALSE(GetHomeDir().endsWith(QLatin1Char('/')));
    }
    // What Qt built from its home folder lands on the home folder by bytes.
    qputenv("HOME", "/home/h\xe9me");
    EXPECT_EQ(NameToBytes(ByteTrueHomePath(QDir::homePath() + QStringLiteral("/Documents"))),
              QByteArray("/home/h\xe9me/Documents"));
    // A path outside the home folder passes through unchanged.
    EXPECT_EQ(ByteTrueHomePath(QStringLiteral("/srv/other")), QStringLiteral("/srv/other"));
    qputenv("HOME", savedHome);
    // A variable that was unset is removed again, since an empty one would still count as set.
    if (hadConfig)
        qputenv("XDG_CONFIG_HOME", savedConfig);
    else
        qunsetenv("XDG_CONFIG_HOME");
}
