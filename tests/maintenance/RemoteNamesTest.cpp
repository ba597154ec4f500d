// Which local entry a name listed by an FTP server stands for, with the
// remote forms of the backup (escaped characters, changed case).
#include "maintenance/RemoteNames.h"
#include "net/FtpNames.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

TEST(RemoteNames, ListedNamesMatchTheirLocalEntries)
{
    struct Case {
        QStringList Local;
        QString Listed, Repl;
        TTextChange Mode;
        QString Expected;
    };
    const QStringList docs{"Report.txt", "notes.md", "a:b.txt"};
    const Case cases[] = {
        {docs, "Report.txt", "", tcNone, "Report.txt"},
        {docs, "report.txt", "", tcNone, ""},
        {docs, "report.txt", "", tcLower, "Report.txt"},
        {docs, "REPORT.TXT", "", tcUpper, "Report.txt"},
        {docs, "NOTES.MD", "", tcLower, "notes.md"},
        // Escapes are undone by the listing; the case stays changed.
        {docs, "A:B.TXT", ":", tcUpper, "a:b.txt"},
        {docs, "a:b.txt", ":", tcNone, "a:b.txt"},
        {docs, "gone.txt", "", tcLower, ""},
        // The exact name wins over another of the same remote form.
        {{"Report.txt", "report.txt"}, "report.txt", "", tcLower, "report.txt"},
        {{"REPORT.txt", "Report.txt"}, "report.txt", "", tcLower, "REPORT.txt"},
        {{}, "report.txt", "", tcLower, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.Listed + " " + QString::number(c.Mode)).toStdString());
        EXPECT_EQ(MatchRemoteName(c.Local, c.Listed, c.Repl, c.Mode), c.Expected);
    }
}

// A stored name a case rule made stands for every local name the rule
// gives it, the name itself first: a cleanup keeps a copy while any of
// them holds the file.
TEST(RemoteNames, AStoredNameStandsForEveryNameOfItsForm)
{
    struct Case {
        QStringList Local;
        QString Listed;
        TTextChange Mode;
        QStringList Expected;
    };
    const QStringList docs{"Docs", "docs", "DOCS", "Other"};
    const Case cases[] = {
        {docs, "docs", tcLower, {"docs", "Docs", "DOCS"}},
        {docs, "DOCS", tcUpper, {"DOCS", "Docs", "docs"}},
        {{"Docs", "DOCS"}, "docs", tcLower, {"Docs", "DOCS"}},
        {docs, "docs", tcNone, {"docs"}},
        {{"Docs"}, "docs", tcNone, {}},
        {docs, "gone", tcLower, {}},
        {{u"Straße"_s, "STRASSE", "strasse"}, "STRASSE", tcUpper, {"STRASSE", u"Straße"_s, "strasse"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.Listed + " " + QString::number(c.Mode)).toStdString());
        EXPECT_EQ(MatchRemoteNames(c.Local, c.Listed, QString(), c.Mode), c.Expected);
    }
}

TEST(RemoteNames, AFolderTellsFoundMissingOrNothing)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString dir = tmp.path() + "/src/";
    vxtest::WriteFile(dir + "Report.txt", "r");
    QDir().mkpath(dir + "Docs");
    ASSERT_EQ(::symlink("Report.txt", QFile::encodeName(dir + "Link.txt").constData()), 0);

    TRemoteNameMap map(QString(), tcLower);
    QString local;
    EXPECT_EQ(map.Find(dir, "report.txt", false, local), TRemoteMatch::Found);
    EXPECT_EQ(local, "Report.txt");
    EXPECT_EQ(map.Find(dir, "docs", true, local), TRemoteMatch::Found);
    EXPECT_EQ(local, "Docs");
    EXPECT_EQ(map.Find(dir, "docs", false, local), TRemoteMatch::Missing);
    // A link is no file a backup made.
    EXPECT_EQ(map.Find(dir, "link.txt", false, local), TRemoteMatch::Missing);
    EXPECT_EQ(map.Find(tmp.path() + "/none/", "report.txt", false, local), TRemoteMatch::Missing);
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0), 0);
        EXPECT_EQ(map.Find(tmp.path() + "/src/./", "x.txt", false, local), TRemoteMatch::Unknown);
        ::chmod(QFile::encodeName(dir).constData(), 0755);
    }
}

// A name as the upload stored it under each name rule comes back: restore
// and verify ask the server for it as listed, and its local form (escapes
// undone, whatever case the rule gave their digits) finds the local file.
TEST(RemoteNames, StoredNamesOfEveryRuleMapBackToTheirFiles)
{
    struct Case {
        QString Local, Repl;
        TTextChange Mode;
        QString Stored;    // as the upload names it
        QString LocalForm; // the listed name's escapes undone
    };
    const Case cases[] = {
        {"a:b.txt", ":", tcLower, "a%003ab.txt", "a:b.txt"},
        {"A:B.txt", ":", tcLower, "a%003ab.txt", "a:b.txt"},
        {"a:b.txt", ":", tcUpper, "A%003AB.TXT", "A:B.TXT"},
        {"a:b.txt", ":", tcNone, "a%003Ab.txt", "a:b.txt"},
        {u"Ä?x*.Txt"_s, "?*", tcLower, u"ä%003fx%002a.txt"_s, u"ä?x*.txt"_s},
        {"50% off.txt", "%", tcUpper, "50%0025 OFF.TXT", "50% OFF.TXT"},
        {"plain.txt", ":", tcLower, "plain.txt", "plain.txt"},
        // A "%" that is no escape stays as it is.
        {"50%.txt", ":", tcLower, "50%.txt", "50%.txt"},
        // A user's "%" and four hex digits of a character not replaced.
        {"x%0041y.txt", ":", tcLower, "x%0041y.txt", "x%0041y.txt"},
        {"x%0041y:.txt", ":", tcUpper, "X%0041Y%003A.TXT", "X%0041Y:.TXT"},
        // "%" escaped after another character: the escapes made before it
        // come back too, and a user's escape-like text stays.
        {"a:b%c.txt", ":%", tcLower, "a%0025003ab%0025c.txt", "a:b%c.txt"},
        {"x%003ay.txt", "%:", tcLower, "x%0025003ay.txt", "x%003ay.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.Local + " " + QString::number(c.Mode)).toStdString());
        EXPECT_EQ(ModifyFtpName(c.Local, c.Repl, c.Mode), c.Stored);
        EXPECT_EQ(RetrieveFtpName(c.Stored, c.Repl), c.LocalForm);
        EXPECT_EQ(MatchRemoteName({"other.txt", c.Local}, c.LocalForm, c.Repl, c.Mode), c.Local);
    }
}

// A stored name of a local backup stands for its own name, else, under the
// case rule the task knows, for a name the rule makes it of, never for a
// name the backup holds as its own copy. A task that knows no rule maps
// nothing.
TEST(RemoteNames, StoredNamesOfALocalBackupFindTheNamesItsRuleMadeThemOf)
{
    struct Case {
        QStringList Names;
        QString Stored;
        TTextChange Rule;
        QStringList Held; // names the backup holds itself
        QString Expected;
    };
    const QStringList tree{"Solo.TXT", "Sub", "notes.md", u"Größe.txt"_s, u"ﬁle.txt"_s, u"İz.txt"_s, u"ı.txt"_s};
    const Case cases[] = {
        {tree, "Solo.TXT", tcLower, {}, "Solo.TXT"},
        {tree, "solo.txt", tcLower, {}, "Solo.TXT"},
        {tree, "SOLO.TXT", tcUpper, {}, "Solo.TXT"},
        {tree, "sub", tcLower, {}, "Sub"},
        {tree, u"größe.txt"_s, tcLower, {}, u"Größe.txt"_s},
        // Case forms that are not one-to-one.
        {tree, u"GRÖSSE.TXT"_s, tcUpper, {}, u"Größe.txt"_s},
        {tree, "FILE.TXT", tcUpper, {}, u"ﬁle.txt"_s},
        {tree, u"İZ.TXT"_s, tcUpper, {}, u"İz.txt"_s},
        {tree, u"i\u0307z.txt"_s, tcLower, {}, u"İz.txt"_s},
        {tree, "I.TXT", tcUpper, {}, u"ı.txt"_s},
        // Only the task's rule maps.
        {tree, "SOLO.TXT", tcLower, {}, ""},
        {tree, "solo.txt", tcUpper, {}, ""},
        // No rule known: a name stands for itself alone.
        {tree, "solo.txt", tcNone, {}, ""},
        {tree, "Solo.TXT", tcNone, {}, "Solo.TXT"},
        {{"Makefile"}, "makefile", tcNone, {}, ""},
        // No rule makes a name of mixed case.
        {tree, "solo.TXT", tcLower, {}, ""},
        {tree, "gone.txt", tcLower, {}, ""},
        {{}, "solo.txt", tcLower, {}, ""},
        // The name itself wins; of several the first by name.
        {{"Solo.txt", "solo.txt"}, "solo.txt", tcLower, {}, "solo.txt"},
        {{"SOLO.txt", "Solo.txt"}, "solo.txt", tcLower, {}, "SOLO.txt"},
        // One the backup holds itself is its own copy's.
        {{"SOLO.txt", "Solo.txt"}, "solo.txt", tcLower, {"SOLO.txt"}, "Solo.txt"},
        {tree, "solo.txt", tcLower, {"Solo.TXT"}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.Stored + " " + QString::number(c.Rule) + " in " + c.Names.join(',')).toStdString());
        const TCaseRuleIndex index(c.Names, c.Rule);
        EXPECT_EQ(index.Find(c.Stored, [&c](const QString &Name) { return c.Held.contains(Name); }), c.Expected);
    }
}

// Every entry a stored name may stand for, its own name first, then by
// name; one the backup holds itself is its own copy's.
TEST(RemoteNames, StoredNamesOfALocalBackupFindEveryNameItsRuleMayHaveMadeThemOf)
{
    struct Case {
        QStringList Names;
        QString Stored;
        TTextChange Rule;
        QStringList Held;
        QStringList Expected;
    };
    const Case cases[] = {
        {{"Solo.TXT", "SOLO.txt", "other"}, "solo.txt", tcLower, {}, {"SOLO.txt", "Solo.TXT"}},
        {{"Solo.TXT", "solo.txt"}, "solo.txt", tcLower, {}, {"solo.txt", "Solo.TXT"}},
        {{"Solo.TXT", "SOLO.txt"}, "solo.txt", tcLower, {"SOLO.txt"}, {"Solo.TXT"}},
        {{"Solo.TXT", "SOLO.txt"}, "solo.txt", tcNone, {}, {}},
        {{"Solo.TXT", "SOLO.txt"}, "SOLO.TXT", tcUpper, {}, {"SOLO.txt", "Solo.TXT"}},
        {{"solo.txt"}, "solo.txt", tcNone, {}, {"solo.txt"}},
        {{}, "solo.txt", tcLower, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.Stored + " " + QString::number(c.Rule) + " in " + c.Names.join(',')).toStdString());
        const TCaseRuleIndex index(c.Names, c.Rule);
        EXPECT_EQ(index.FindAll(c.Stored, [&c](const QString &Name) { return c.Held.contains(Name); }), c.Expected);
    }
}

// The entries of a folder, files and folders apart, links none of them; a
// copy of the name in the backup folder, plain or in a stored form, keeps
// its own target.
TEST(RemoteNames, ALocalFolderGivesTheEntryAStoredNameStandsFor)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString dir = tmp.path() + "/src/";
    const QString backup = tmp.path() + "/bak/";
    vxtest::WriteFile(dir + "Report.txt", "r");
    vxtest::WriteFile(dir + "Notes.txt", "n");
    QDir().mkpath(dir + "Docs");
    ASSERT_EQ(::symlink("Report.txt", QFile::encodeName(dir + "Link.txt").constData()), 0);
    vxtest::WriteFile(backup + "Notes.txt.gz", "a stored form");
    QDir().mkpath(backup + "Docs");
    const auto held = [&](bool IsDir) {
        return [&backup, IsDir](const QString &Name) { return HoldsOwnCopy(backup, Name, IsDir); };
    };
    TCaseRuleNames names;
    EXPECT_EQ(names.Find(dir, "report.txt", false, held(false)), "");
    names.SetRule(tcLower);
    EXPECT_EQ(names.Find(dir, "report.txt", false, held(false)), "Report.txt");
    EXPECT_EQ(names.Find(dir, "notes.txt", false, held(false)), "");
    EXPECT_EQ(names.Find(dir, "docs", true, held(false)), "Docs");
    EXPECT_EQ(names.Find(dir, "docs", true, held(true)), "");
    EXPECT_EQ(names.Find(dir, "docs", false, held(false)), "");
    EXPECT_EQ(names.Find(dir, "link.txt", false, held(false)), "");
    EXPECT_EQ(names.Find(tmp.path() + "/none/", "report.txt", false, held(false)), "");
}
