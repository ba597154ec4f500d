/*
 * Checks how the source files of one folder share the names in their destination folder, where x
 * stored compressed and a file really called x.gz can claim the same name. The first tests fill
 * TFolderStoredNames by hand with source name, stored name and whether the file is taken, then ask
 * which stored forms may be removed and which source owns a name. The later ones run whole
 * backups: sources go to src/pair, the task runs, and the stored files, the log and the return
 * value are compared. They change a source and run again, because only then is there an older copy
 * that could be lost.
 */
#include "core/transfer/GZipThread.h"
#include "engine/run/StoredForms.h"
#include "tests/engine/RunTaskFixture.h"

#include <QDateTime>

#include <algorithm>
#include <functional>

namespace {

using namespace vxtest;

// ---- The names of one folder ----

TEST(FolderStoredNames, RemovableFormsAreNoSourceFilesOwnName)
{
    struct Case
    {
        const char *Name;
        QList<std::tuple<QString, QString, bool>> Files; // source, stored, taken
        // False makes the test call MarkIncomplete, after which no form may be removed: a file the
        // listing missed could own any of them.
        bool Complete;
        QStringList Forms;
        QStringList Removable;
    };
    const QStringList forms = {"/d/x.zip", "/d/x.gz", "/d/x.gze", "/d/x.enc"};
    // A form stays out of Removable when its file name is claimed as a stored name in the folder.
    // Beside its archive, x.gz is stored as x.gz, so /d/x.gz drops out and three forms remain.
    // Stored under another name, the same source becomes x.gz.gz, which leaves the name x.gz free
    // and all four forms removable. In the plain form row x itself is stored as x.gz, so that copy
    // must survive the clean-up for the source x.gz.
    const Case cases[] = {
        {"alone", {{"x", "x", true}}, true, forms, forms},
        {"beside its archive", {{"x", "x", true}, {"x.gz", "x.gz", true}}, true, forms,
         {"/d/x.zip", "/d/x.gze", "/d/x.enc"}},
        {"an unselected file keeps its copy", {{"x", "x", true}, {"x.zip", "x.zip", false}}, true, forms,
         {"/d/x.gz", "/d/x.gze", "/d/x.enc"}},
        {"stored under another name", {{"x", "x", true}, {"x.gz", "x.gz.gz", true}}, true, forms, forms},
        {"case-blind", {{"x", "x", true}, {"X.GZ", "X.GZ", true}}, true, forms,
         {"/d/x.zip", "/d/x.gze", "/d/x.enc"}},
        {"plain form of a compressed file", {{"x", "x.gz", true}, {"x.gz", "x.gz.gz", true}}, true,
         {"/d/x.gz", "/d/x.gz.zip"}, {"/d/x.gz.zip"}},
        {"listing incomplete", {{"x", "x", true}}, false, forms, {}},
    };
    for (const Case &c : cases) {
        TFolderStoredNames names;
        for (const auto &[source, stored, taken] : c.Files)
            names.Add(source, stored, taken);
        if (!c.Complete)
            names.MarkIncomplete();
        // The forms carry a folder and the added names do not, so the match is on the last part of
        // the path. The lists are compared in order, so the answer has to keep the order of the
        // question.
        EXPECT_EQ(names.Removable(c.Forms), c.Removable) << c.Name;
    }
}

TEST(FolderStoredNames, NamesAddedAfterAQuestionAreClaimedToo)
{
    TFolderStoredNames names;
    names.Add("x", "x", true);
    EXPECT_EQ(names.Removable({"/d/x.gz", "/d/x.ZIP"}), (QStringList{"/d/x.gz", "/d/x.ZIP"}));
    // These names arrive after a first question, so an answer prepared then and kept would be out
    // of date. X.GZ must now block /d/x.gz despite its case, and x.zip must block /d/x.ZIP
    // although that file is not taken.
    names.Add("X.GZ", "X.GZ", true);
    names.Add("x.zip", "x.zip", false);
    EXPECT_EQ(names.Removable({"/d/x.gz", "/d/x.ZIP", "/d/x.enc"}), QStringList{"/d/x.enc"});
    // Completeness can be withdrawn late as well: /d/x.enc was removable one question ago and no
    // longer is.
    names.MarkIncomplete();
    EXPECT_EQ(names.Removable({"/d/x.enc"}), QStringList());
}

TEST(FolderStoredNames, TheFirstTakenFileByNameOwnsAStoredName)
{
    // The sources x and x.gz both get the stored name x.gz. By name x sorts before x.gz, so it
    // owns the stored name whichever was added first; y shares its name with nobody.
    const QStringList orders[] = {{"x", "x.gz", "y"}, {"y", "x.gz", "x"}};
    for (const QStringList &order : orders) {
        TFolderStoredNames names;
        for (const QString &source : order)
            names.Add(source, source == QLatin1String("y") ? "y" : "x.gz", true);
        EXPECT_EQ(names.Owner("x.gz"), "x") << order.join(',').toStdString();
        EXPECT_EQ(names.Owner("y"), "y");
    }
    TFolderStoredNames names;
    // By name a would come before b, so it would own the stored name b if files that are not taken
    // were counted.
    names.Add("a", "b", false);
    names.Add("b", "b", true);
    EXPECT_EQ(names.Owner("b"), "b") << "an unselected file competes for no name";
    // A stored name that no file claimed has an empty owner.
    EXPECT_EQ(names.Owner("c"), QString());
}

// OtherOwner answers as Owner does, in every order, also where it asks no
// table because every file so far is stored under its own name.
TEST(FolderStoredNames, AFileKeepsItsNameUnlessAnotherOwnsIt)
{
    struct File
    {
        QString Source;
        QString Stored;
        bool Taken;
    };
    const struct
    {
        const char *Name;
        QList<File> Files;
        bool Meeting; // a server that lowers names
    } cases[] = {
        {"own names only", {{"a", "a", true}, {"b", "b", true}, {"c", "c", false}}, false},
        {"own name met by a compressed file", {{"x.gz", "x.gz", true}, {"x", "x.gz", true}, {"y", "y", true}}, false},
        {"compressed file met by an own name", {{"x", "x.gz", true}, {"x.gz", "x.gz", true}}, false},
        {"an unselected file meets none", {{"x", "x.gz", false}, {"x.gz", "x.gz", true}}, false},
        {"names met by the server's form", {{"Note", "Note", true}, {"note", "note", true}}, true},
    };
    for (const auto &c : cases) {
        // Both orders are tried because a shared name may come to light with the first file added
        // or only with a later one.
        for (int reversed = 0; reversed < 2; ++reversed) {
            SCOPED_TRACE(std::string(c.Name) + (reversed ? ", reversed" : ""));
            TFolderStoredNames names;
            // The function gives the form in which names are compared, so Note and note meet here
            // although they differ as source and stored names.
            if (c.Meeting)
                names = TFolderStoredNames([](const QString &Name) { return Name.toLower(); });
            QList<File> files = c.Files;
            if (reversed)
                std::reverse(files.begin(), files.end());
            for (const File &f : files)
                names.Add(f.Source, f.Stored, f.Taken);
            for (const File &f : files) {
                // A file that is not taken can own no stored name, so there is no question to ask
                // for it.
                if (!f.Taken)
                    continue;
                const QString owner = names.Owner(f.Stored);
                // Owner serves as the yardstick. OtherOwner must be empty for the file that owns
                // the name and must name the owner for a file that lost it.
                EXPECT_EQ(names.OtherOwner(f.Source, f.Stored), owner == f.Source ? QString() : owner)
                    << f.Source.toStdString();
            }
        }
    }
    // Here x.gz is added first and under its own name, so the meeting shows only once x arrives
    // with the same stored name. The earlier file then has to lose the name.
    TFolderStoredNames names;
    names.Add("x.gz", "x.gz", true);
    names.Add("x", "x.gz", true);
    EXPECT_EQ(names.OtherOwner("x.gz", "x.gz"), "x") << "the first by name keeps it";
    EXPECT_EQ(names.OtherOwner("x", "x.gz"), QString());
}

TEST(FolderStoredNames, NamesMeetInTheFormTheDestinationGivesThem)
{
    // A server that escapes ":" and lowers names.
    TFolderStoredNames names([](const QString &Name) { return QString(Name).replace(':', "%003A").toLower(); });
    // Both names lower to note.txt. Upper case N sorts before lower case n, so Note.txt owns the
    // name although it was added second.
    names.Add("note.txt", "note.txt", true);
    names.Add("Note.txt", "Note.txt", true);
    names.Add("a:b.gz", "a:b.gz", true);
    names.Add("a%003Ab.zip", "a%003Ab.zip", true);
    EXPECT_EQ(names.Owner("note.txt"), "Note.txt");
    // The name asked for goes through the same function as the added ones, so its spelling does
    // not matter.
    EXPECT_EQ(names.Owner("NOTE.TXT"), "Note.txt");
    EXPECT_EQ(names.Owner("a%003ab.gz"), "a:b.gz");
    // The first form turns into a%003ab.zip, which a%003Ab.zip has claimed, and the last into
    // a%003ab.gz, which a:b.gz has claimed. That leaves the .enc form alone.
    EXPECT_EQ(names.Removable({"/d/a:b.zip", "/d/a:b.enc", "/d/a%003Ab.gz"}), QStringList{"/d/a:b.enc"});
}

// ---- Whole runs ----

class StoredFormsRun : public RunBackupTest
{
protected:
    void SetUp() override
    {
        RunBackupTest::SetUp();
        MkDir("src/pair");
        Setup.DestMode = 2; // no source path below the destination: its case stays
    }
    // Writes src/pair/Name an hour in the past (later writes count as newer).
    void Old(const QString &Name, const QByteArray &Data)
    {
        Write("src/pair/" + Name, Data);
        // Must follow the write, which stamps the file with the current time. The gap of 3600
        // seconds lets a later write count as newer even where file times are coarse.
        SetMTime("src/pair/" + Name, time_t(QDateTime::currentSecsSinceEpoch()) - 3600);
    }
    QString Stored(const QString &Name) { return Path("dest/pair/" + Name); }
};

// One set of parameters for two runs. Settings adjusts the task before the first; between the runs
// Changed is rewritten, and the stored files in Kept must come out with the same bytes.
struct TNeighbourCase
{
    const char *Name;
    std::function<void(TBuTask &)> Settings;
    QStringList Sources; // in src/pair
    QString Changed;     // copied again in the second run
    QStringList Kept;    // stored files of the other sources
};

class FileBesideItsStoredForms : public StoredFormsRun, public ::testing::WithParamInterface<TNeighbourCase>
{
};

TEST_P(FileBesideItsStoredForms, TheCopyOfOneLeavesTheCopiesOfTheOthers)
{
    const TNeighbourCase c = GetParam();
    c.Settings(Setup);
    for (const QString &source : c.Sources)
        Old(source, "content of " + source.toUtf8());
    ASSERT_EQ(RunTask(), 0);
    QMap<QString, QByteArray> before;
    // An empty result ends the test here, since comparing nothing with nothing after the second
    // run would prove nothing.
    for (const QString &kept : c.Kept) {
        before.insert(kept, ReadFile(Stored(kept)));
        ASSERT_FALSE(before.value(kept).isEmpty()) << kept.toStdString();
    }

    Write("src/pair/" + c.Changed, "changed " + c.Changed.toUtf8());
    EXPECT_EQ(RunTask(), 0);
    // The run counts two files beyond those of the case, so the five sources of Plain give "1 of 7
    // files copied". Exactly one copy also shows that the neighbours were not copied again to
    // replace a lost one.
    EXPECT_TRUE(LogHas(QStringLiteral("1 of %1 files copied").arg(c.Sources.size() + 2)));
    for (const QString &kept : c.Kept)
        EXPECT_EQ(ReadFile(Stored(kept)), before.value(kept)) << kept.toStdString();
}

// In Plain, x is copied again beside sources that are named like its other stored forms, which
// must not be taken for leftovers of x. In the other cases x is itself stored under the name of
// the second source, for example as x.gz. There the second source changes, and Kept holds the copy
// of x.
INSTANTIATE_TEST_SUITE_P(
    Forms, FileBesideItsStoredForms,
    ::testing::Values(TNeighbourCase{"Plain", [](TBuTask &) {}, {"x", "x.gz", "x.zip", "x.gze", "x.enc"}, "x",
                                     {"x.gz", "x.zip", "x.gze", "x.enc"}},
                      TNeighbourCase{"Compressed", [](TBuTask &t) { t.cbCompress = true; }, {"x", "x.gz"}, "x.gz",
                                     {"x.gz"}},
                      TNeighbourCase{"SingleFileZips",
                                     [](TBuTask &t) {
                                         t.cbCompress = true;
                                         t.cbZipCompress = true;
                                     },
                                     {"x", "x.zip"}, "x.zip", {"x.zip"}},
                      TNeighbourCase{"Encrypted",
                                     [](TBuTask &t) {
                                         t.cbEncrypt = true;
                                         t.cbFixPwd = true;
                                         t.CryptPwd = "secret password";
                                     },
                                     {"x", "x.enc"}, "x.enc", {"x.enc"}}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// Settings makes both source names end up as the one StoredName, and the test expects First to win
// it.
struct TCollisionCase
{
    const char *Name;
    std::function<void(TBuTask &)> Settings;
    QString First;  // first by name: keeps the stored name
    QString Second; // an error naming both
    QString StoredName;
    bool Compressed; // the first is stored compressed
};

class OneDestinationName : public StoredFormsRun, public ::testing::WithParamInterface<TCollisionCase>
{
protected:
    // The stored file holds the first source file with Data.
    void ExpectFirst(const QByteArray &Data)
    {
        const TCollisionCase c = GetParam();
        const QString stored = Stored(c.StoredName);
        if (!c.Compressed) {
            EXPECT_EQ(ReadFile(stored), Data);
            return;
        }
        // A compressed copy is judged by its gzip information instead of its bytes. The recorded
        // name tells which source it came from, and the size tells which version: "the first file"
        // has 14 bytes, the changed text 23.
        TGzFileInfo info;
        // A failed assertion leaves this helper only; the calling test carries on.
        ASSERT_TRUE(GetGzFileInfo(stored, info));
        EXPECT_EQ(info.Filename, c.First);
        EXPECT_EQ(info.USize, Data.size());
    }
};

TEST_P(OneDestinationName, TheFirstKeepsItsCopyAndTheSecondIsAnError)
{
    const TCollisionCase c = GetParam();
    c.Settings(Setup);
    // The second is newer: whichever is written last would stay.
    Old(c.First, "the first file");
    Write("src/pair/" + c.Second, "the second, newer file");

    // The clash makes the run return 4 instead of 0, but the first file must still have been
    // copied.
    EXPECT_EQ(RunTask(), 4);
    const QString error = QStringLiteral("Not copied: \"pair/%1\" has the same destination name \"%2\" as \"pair/%3\"")
                              .arg(c.Second, c.StoredName, c.First);
    EXPECT_TRUE(LogHas(error)) << Log().join('\n').toStdString();
    // The folder holds a single file, so the second source was not stored under some other name
    // either.
    EXPECT_EQ(Names("dest/pair"), QStringList{c.StoredName});
    ExpectFirst("the first file");
    // Raw bytes are kept so that a compressed copy, too, can be compared exactly after the next
    // run.
    const QByteArray stored = ReadFile(Stored(c.StoredName));

    // Both newer than the copy: it is neither lost nor swapped.
    Write("src/pair/" + c.Second, "the second file, changed");
    EXPECT_EQ(RunTask(), 4);
    EXPECT_EQ(ReadFile(Stored(c.StoredName)), stored);
    // Losing the name is an error for the second file alone: the first must still get its update
    // in a run that again returns 4.
    Write("src/pair/" + c.First, "the first file, changed");
    EXPECT_EQ(RunTask(), 4);
    ExpectFirst("the first file, changed");
    EXPECT_TRUE(LogHas(error));
}

// Three ways to one name. Compression turns x into x.gz while the listed type gz leaves x.gz as it
// is; lower case turns A.txt into a.txt; replacement turns a:b into a~b. In each pair the first
// sorts before the second by character code, as with A before a and the colon before the tilde.
INSTANTIATE_TEST_SUITE_P(Names, OneDestinationName,
                         ::testing::Values(TCollisionCase{"CompressedBesideANeverCompressedArchive",
                                                          [](TBuTask &t) {
                                                              t.cbCompress = true;
                                                              t.AktNoComp = {"gz"};
                                                          },
                                                          "x", "x.gz", "x.gz", true},
                                           TCollisionCase{"LowerCase", [](TBuTask &t) { t.FnMode = tcLower; },
                                                          "A.txt", "a.txt", "a.txt", false},
                                           TCollisionCase{"ReplacedCharacters",
                                                          [](TBuTask &t) {
                                                              t.ReplMode = cpSimple;
                                                              t.ReplChar = QLatin1Char('~');
                                                          },
                                                          "a:b", "a~b", "a~b", false}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

} // namespace
