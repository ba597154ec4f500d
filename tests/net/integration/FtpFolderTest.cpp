// Remote folders, time stamps and listings, checked on the served disk.
#include "tests/net/integration/FtpServerFixture.h"
#include "tests/support/ZoneGuard.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>

namespace {

class FtpFolders : public FtpServerFixture
{
protected:
    std::unique_ptr<TExtFtp> Connected(const QStringList &Extra = {})
    {
        if (!StartServer(Extra))
            return nullptr;
        auto Ftp = MakeClient();
        if (!Ftp->DoConnect(1, true)) {
            ADD_FAILURE() << Ftp->IndyError().toStdString();
            return nullptr;
        }
        return Ftp;
    }
    bool IsDir(const QString &Rel) const { return QFileInfo(Served(Rel)).isDir(); }
    bool IsFile(const QString &Rel) const { return QFileInfo(Served(Rel)).isFile(); }
};

TDateTime Utc(int Y, int M, int D, int h, int m, int s)
{
    TDateTime V = 0;
    TryQDateTimeToDateTime(QDateTime(QDate(Y, M, D), QTime(h, m, s), Qt::UTC), V);
    return V;
}

} // namespace

TEST_F(FtpFolders, ForceDirCreatesEntersAndCountsLevels)
{
    auto Ftp = Connected();
    ASSERT_TRUE(Ftp);
    // Absolute and missing: made, entered, no way back counted.
    ASSERT_TRUE(Ftp->ForceDir("/a/b"));
    EXPECT_TRUE(IsDir("a/b"));
    EXPECT_EQ(Ftp->CurrentDir(), "/a/b");
    EXPECT_EQ(Ftp->GetCurrentDir(), "/a/b");
    EXPECT_EQ(Ftp->DCount(), 0);
    // Absolute and existing.
    ASSERT_TRUE(Ftp->ChangeToDir("/"));
    ASSERT_TRUE(Ftp->ForceDir("/a/b"));
    EXPECT_EQ(Ftp->CurrentDir(), "/a/b");
    EXPECT_EQ(Ftp->DCount(), 2);
    // Relative, missing and then existing: two levels, and back up.
    for (int Round = 0; Round < 2; ++Round) {
        ASSERT_TRUE(Ftp->ChangeToDir("/a"));
        ASSERT_TRUE(Ftp->ForceDir("x/y")) << Round;
        EXPECT_TRUE(IsDir("a/x/y"));
        EXPECT_EQ(Ftp->CurrentDir(), "/a/x/y");
        EXPECT_EQ(Ftp->DCount(), 2) << Round;
        ASSERT_TRUE(Ftp->ForceDirUp());
        EXPECT_EQ(Ftp->CurrentDir(), "/a");
        EXPECT_EQ(Ftp->GetCurrentDir(), "/a");
    }
    // A folder that cannot be made (a file has its name).
    vxtest::WriteFile(Served("a/file"), "x");
    EXPECT_FALSE(Ftp->ForceDir("file/sub"));
}

// The folder a task names under a case rule: entered as typed where it is
// there, else under the rule's name where only that is there (older runs
// made it so), else made as typed. The names made below it take the rule;
// it and the folders above keep theirs, also for a client made anew.
TEST_F(FtpFolders, TheTypedFolderKeepsItsNameAndTheRuleAppliesBelowIt)
{
    struct TCase
    {
        const char *Typed;
        QStringList Before; // folders there at the start
        TTextChange Rule;
        const char *Entered;
        const char *NotMade; // a folder no step may make
    };
    const TCase Cases[] = {
        {"/Typed-Sub", {}, tcLower, "/Typed-Sub", "typed-sub"},
        {"/Backups", {"Backups"}, tcLower, "/Backups", "backups"},
        {"/Older-Run", {"older-run"}, tcLower, "/older-run", "Older-Run"},
        {"/Both", {"Both", "both"}, tcLower, "/Both", "both/sub"},
        {"/Up/Typed", {"Up"}, tcUpper, "/Up/Typed", "UP"},
        {"Rel-Dir", {}, tcLower, "/Rel-Dir", "rel-dir"},
        {"/Plain", {}, tcNone, "/Plain", "plain"},
    };
    ASSERT_TRUE(StartServer());
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Typed);
        for (const QString &E : QDir(Root).entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot))
            QDir(Served(E)).removeRecursively();
        for (const QString &D : C.Before)
            ASSERT_TRUE(QDir().mkpath(Served(D)));
        auto Ftp = MakeClient();
        Ftp->SetCaseMode(C.Rule);
        ASSERT_TRUE(Ftp->DoConnect(1, true)) << Ftp->IndyError().toStdString();
        ASSERT_TRUE(Ftp->SetRemoteDir(C.Typed)) << Ftp->IndyError().toStdString();
        EXPECT_EQ(Ftp->CurrentDir(), C.Entered);
        const QString Entered = Ftp->CurrentDir();
        ASSERT_TRUE(Ftp->ForceDir(Entered + "/Sub/Deep"));
        const QString Made = C.Rule == tcUpper ? "/SUB/DEEP" : C.Rule == tcLower ? "/sub/deep" : "/Sub/Deep";
        EXPECT_TRUE(IsDir(Entered.mid(1) + Made)) << Entered.toStdString();
        EXPECT_EQ(Ftp->CurrentDir(), Entered + Made);
        // A new client of the same run stands in the same folder.
        auto Again = MakeClient();
        Again->SetCaseMode(C.Rule);
        ASSERT_TRUE(Again->DoConnect(1, true));
        Again->SetKeptDir(Ftp->KeptDir());
        EXPECT_TRUE(Again->ChangeToDir(Entered + "/Sub"));
        EXPECT_EQ(Again->CurrentDir(), Entered + Made.left(4));
        EXPECT_FALSE(QFileInfo::exists(Served(C.NotMade)));
        Again->Disconnect();
        Ftp->Disconnect();
    }
}

// The typed folder is there but cannot be entered: the folder of the
// mapped name beside it is not taken for it, whether the caller may make
// the folder or not, and nothing is made.
TEST_F(FtpFolders, ATypedFolderThatCannotBeEnteredIsNeverReplacedByTheMappedOne)
{
    ASSERT_TRUE(QDir().mkpath(Served("Typed-Sub")));
    ASSERT_TRUE(QDir().mkpath(Served("typed-sub")));
    ASSERT_TRUE(StartServer({"--refuse-cwd", "Typed-Sub"}));
    for (const bool Create : {false, true}) {
        SCOPED_TRACE(Create);
        auto Ftp = MakeClient();
        Ftp->SetCaseMode(tcLower);
        ASSERT_TRUE(Ftp->DoConnect(1, true)) << Ftp->IndyError().toStdString();
        EXPECT_FALSE(Ftp->EnterTypedDir("/Typed-Sub", Create));
        EXPECT_EQ(Ftp->CurrentDir(), "/");
        EXPECT_TRUE(Ftp->KeptDir().isEmpty());
        EXPECT_TRUE(Ftp->ChangeDirResponse().startsWith("550")) << Ftp->ChangeDirResponse().toStdString();
        Ftp->Disconnect();
    }
    QStringList Folders = QDir(Root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    Folders.sort();
    EXPECT_EQ(Folders.join('|').toStdString(), "Typed-Sub|typed-sub");
}

// A folder found missing: made with one MKD and entered where the folder
// above is there; made level by level where it is not; entered where it is
// there after all or a file has its name it fails. Made only when the
// server made that very folder.
TEST_F(FtpFolders, AMissingFolderIsMadeWithOneCommand)
{
    auto Ftp = Connected();
    ASSERT_TRUE(Ftp);
    ASSERT_TRUE(Ftp->ForceDir("/a"));
    vxtest::WriteFile(Served("a/file"), "x");
    struct TCase
    {
        QString Dir, Current;
        bool Ok, Made;
        QStringList Sent; // after the first
    };
    const TCase Cases[] = {
        {"/a/b", "/a/b", true, true, {"MKD /a/b", "CWD /a/b"}},
        {"/a/x/y", "/a/x/y", true, false, {}},
        {"/a/b", "/a/b", true, false, {}},
        {"/a/file", "", false, false, {}},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Dir.toStdString());
        ASSERT_TRUE(Ftp->ChangeToDir("/"));
        QFile::remove(Record);
        bool Made = !C.Made;
        EXPECT_EQ(Ftp->MakeMissingDir(C.Dir, Made), C.Ok);
        EXPECT_EQ(Made, C.Made);
        EXPECT_EQ(IsDir(C.Dir.mid(1)), C.Ok);
        if (C.Ok) {
            EXPECT_EQ(Ftp->CurrentDir(), C.Current);
        }
        if (!C.Sent.isEmpty()) {
            EXPECT_EQ(Received(), C.Sent);
        }
    }
}

TEST_F(FtpFolders, ChangeRenameAndDelete)
{
    auto Ftp = Connected();
    ASSERT_TRUE(Ftp);
    EXPECT_EQ(Ftp->ChangeToNewDir("new dir"), 1);
    EXPECT_TRUE(IsDir("new dir"));
    EXPECT_EQ(Ftp->CurrentDir(), "/new dir");
    ASSERT_TRUE(Ftp->ChangeOneDirUp());
    EXPECT_EQ(Ftp->CurrentDir(), "/");
    EXPECT_EQ(Ftp->ChangeToNewDir("new dir"), 0);
    EXPECT_FALSE(Ftp->ChangeToDir("/missing"));
    EXPECT_EQ(Ftp->CurrentDir(), "/new dir");
    EXPECT_THROW(Ftp->FtpChangeDir("/missing"), EFtpError);

    vxtest::WriteFile(Served("new dir/old.txt"), "content");
    EXPECT_TRUE(Ftp->RenameFile("old.txt", "renamed.txt", true));
    EXPECT_FALSE(IsFile("new dir/old.txt"));
    EXPECT_EQ(vxtest::ReadFile(Served("new dir/renamed.txt")), "content");
    EXPECT_FALSE(Ftp->RenameFile("old.txt", "again.txt", true));

    EXPECT_TRUE(Ftp->FtpFileExists("renamed.txt"));
    EXPECT_EQ(Ftp->DeleteExistingFile("renamed.txt"), 1);
    EXPECT_EQ(Ftp->DeleteExistingFile("renamed.txt"), 0);
    EXPECT_FALSE(IsFile("new dir/renamed.txt"));

    vxtest::WriteFile(Served("new dir/sub/f.txt"), "x");
    EXPECT_EQ(Ftp->DeleteSubDirFile("sub", "f.txt"), 1);
    EXPECT_EQ(Ftp->DeleteSubDirFile("sub", "f.txt"), 2);
    EXPECT_TRUE(Ftp->FtpDirExists("sub"));
    EXPECT_TRUE(Ftp->DeleteDir("sub"));
    EXPECT_FALSE(IsDir("new dir/sub"));
}

TEST_F(FtpFolders, TreesAreEmptiedAndPruned)
{
    for (const char *Name : {"d/f1", "d/s/f2", "d/s/t/f3", "keep.txt", "e/full/f.txt", "e/z/f.txt"})
        vxtest::WriteFile(Served(Name), "x");
    for (const char *Name : {"e/empty1", "e/empty2/sub", "e/full/empty3"})
        QDir().mkpath(Served(Name));
    auto Ftp = Connected();
    ASSERT_TRUE(Ftp);
    EXPECT_EQ(Ftp->DirFiles("d"), 3);
    EXPECT_EQ(Ftp->DirFiles(""), 6);

    int Files = 0;
    ASSERT_TRUE(Ftp->DeleteTree("d", false, Files));
    EXPECT_EQ(Files, 3);
    EXPECT_TRUE(IsDir("d"));
    EXPECT_TRUE(QDir(Served("d")).isEmpty());
    EXPECT_TRUE(IsFile("keep.txt"));

    Files = 0;
    ASSERT_TRUE(Ftp->DeleteTree("d", true, Files));
    EXPECT_FALSE(IsDir("d"));

    int Dirs = 0;
    ASSERT_TRUE(Ftp->DeleteEmptyDirs("e", false, Dirs, nullptr));
    EXPECT_EQ(Dirs, 4);
    EXPECT_TRUE(IsFile("e/full/f.txt"));
    EXPECT_TRUE(IsFile("e/z/f.txt"));
    EXPECT_FALSE(IsDir("e/empty1"));
    EXPECT_FALSE(IsDir("e/empty2"));
    EXPECT_FALSE(IsDir("e/full/empty3"));
    EXPECT_TRUE(IsDir("e"));

    // Cancelled: nothing more goes.
    QDir().mkpath(Served("c/empty"));
    Dirs = 0;
    EXPECT_FALSE(Ftp->DeleteEmptyDirs("c", true, Dirs, [] { return true; }));
    EXPECT_EQ(Dirs, 0);
    EXPECT_TRUE(IsDir("c"));
}

TEST_F(FtpFolders, TimeStampsAreSetAndCompared)
{
    vxtest::WriteFile(Served("t.txt"), "x");
    auto Ftp = Connected();
    ASSERT_TRUE(Ftp);
    const TDateTime T = Utc(2020, 1, 2, 3, 4, 5);
    ASSERT_TRUE(Ftp->SetTimeStamp("t.txt", T, true));
    struct stat St{};
    ASSERT_EQ(::stat(QFile::encodeName(Served("t.txt")).constData(), &St), 0);
    EXPECT_EQ(St.st_mtime, QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC).toSecsSinceEpoch());
    EXPECT_DOUBLE_EQ(Ftp->GetModTime("t.txt", true), T);

    ASSERT_TRUE(Ftp->GetFileList());
    const TDateTime Sec = 1.0 / SecsPerDay;
    struct Case { TDateTime Local; int Result; };
    // remote 1 s older, 3 s older, 3 s newer
    for (const Case c : {Case{T + Sec, 2}, Case{T + 3 * Sec, 1}, Case{T - 3 * Sec, 3}, Case{T + 2 * Sec, 2}}) {
        TDateTime Fdt = 0;
        EXPECT_EQ(Ftp->CheckTimeStamp("t.txt", c.Local, 2, Fdt, true), c.Result);
        EXPECT_NEAR(Fdt, T, Sec / 10);
    }
    EXPECT_EQ(Ftp->CheckTimeStamp("missing.txt", T, 2, true), 0);

    // From a local file, in local time.
    const QString Local = Tmp.filePath("l.txt");
    vxtest::WriteFile(Local, "y");
    {
        QFile F(Local);
        ASSERT_TRUE(F.open(QIODevice::ReadWrite));
        ASSERT_TRUE(F.setFileTime(QDateTime(QDate(2021, 6, 7), QTime(8, 9, 10), Qt::UTC), QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(Ftp->SetTimeStampFromFile(Local, "t.txt", true));
    ASSERT_EQ(::stat(QFile::encodeName(Served("t.txt")).constData(), &St), 0);
    EXPECT_EQ(St.st_mtime, QDateTime(QDate(2021, 6, 7), QTime(8, 9, 10), Qt::UTC).toSecsSinceEpoch());
}

// A server that lists without MLSD takes MFMT in UTC like any other: the
// time given in UTC, or in the local time of the zone the client runs in.
TEST_F(FtpFolders, AListOnlyServerIsStampedInUtcInEveryZone)
{
    vxtest::WriteFile(Served("t.txt"), "x");
    auto Ftp = Connected({"--shape", "list"});
    ASSERT_TRUE(Ftp);
    const TDateTime T = Utc(2024, 5, 5, 10, 11, 12);
    const qint64 Secs = QDateTime(QDate(2024, 5, 5), QTime(10, 11, 12), Qt::UTC).toSecsSinceEpoch();
    for (const char *Zone : {"America/New_York", "Europe/Berlin"}) {
        SCOPED_TRACE(Zone);
        const vxtest::TZoneGuard InZone(Zone);
        for (const bool Gmt : {true, false}) {
            SCOPED_TRACE(Gmt);
            struct stat St{};
            ASSERT_TRUE(Ftp->SetTimeStamp("t.txt", Gmt ? T : UtcToLocalDateTime(T), Gmt));
            ASSERT_EQ(::stat(QFile::encodeName(Served("t.txt")).constData(), &St), 0);
            EXPECT_EQ(St.st_mtime, Secs);
            ASSERT_TRUE(Ftp->SetTimeStamp("t.txt", T - 1, true)); // another time between the cases
        }
    }
}

// A server that cannot stamp one copy (its name, its bytes) still stamps
// the others: its upload name and final name refused are one copy; two
// copies refused in a row are the server's refusal.
TEST_F(FtpFolders, AStampRefusedForOneCopyLeavesTheOthersStamped)
{
    for (const char *Name : {"odd.txt", "odd.txt.vx1-0000abcd.tmp", "a.txt", "b.txt", "odder.txt"})
        vxtest::WriteFile(Served(Name), "x");
    auto Ftp = Connected({"--refuse", "MFMT", "--refuse-name", "odd"});
    ASSERT_TRUE(Ftp);
    const TDateTime T = Utc(2020, 1, 2, 3, 4, 5);
    const qint64 Secs = QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC).toSecsSinceEpoch();
    const auto stampedOnDisk = [&](const char *Name) {
        struct stat St{};
        return ::stat(QFile::encodeName(Served(Name)).constData(), &St) == 0 && St.st_mtime == Secs;
    };
    EXPECT_FALSE(Ftp->SetTimeStamp("odd.txt.vx1-0000abcd.tmp", T, true));
    EXPECT_FALSE(Ftp->SetTimeStamp("odd.txt", T, true));
    EXPECT_FALSE(Ftp->StampsRefused());
    EXPECT_TRUE(Ftp->SetTimeStamp("a.txt", T, true));
    EXPECT_TRUE(stampedOnDisk("a.txt"));

    // Two different copies refused in a row: not asked again.
    EXPECT_FALSE(Ftp->SetTimeStamp("odd.txt", T, true));
    EXPECT_FALSE(Ftp->SetTimeStamp("odder.txt", T, true));
    EXPECT_TRUE(Ftp->StampsRefused());
    EXPECT_FALSE(Ftp->SetTimeStamp("b.txt", T, true));
    EXPECT_FALSE(stampedOnDisk("b.txt"));
}

// Names a server lists never lead out of the listed folder.
TEST_F(FtpFolders, ForgedListingNamesAreLeftOut)
{
    const QString Mlsd = Tmp.filePath("mlsd.txt");
    vxtest::WriteFile(Mlsd, "type=file;size=1;modify=20200101000000; ../evil\r\n"
                            "type=file;size=1;modify=20200101000000; a/b\r\n"
                            "type=dir;modify=20200101000000; .\r\n"
                            "type=dir;modify=20200101000000; ..\r\n"
                            "type=file;size=1;modify=20200101000000; cr\rname\r\n"
                            "type=dir;modify=20200101000000; %002E%002E\r\n"
                            "type=file;size=1;modify=20200101000000; x%002Fy\r\n"
                            "type=file;size=1;modify=20200101000000; a\\b\r\n"
                            "type=file;size=1;modify=20200101000000; good.txt\r\n"
                            "type=dir;modify=20200101000000; gooddir\r\n"
                            "type=file;size=1;modify=20200101000000; " + QByteArray(256, 'L') + "\r\n"
                            "type=dir;modify=20200101000000; " + QByteArray(256, 'M') + "\r\n");
    const QString List = Tmp.filePath("list.txt");
    vxtest::WriteFile(List, "-rw-r--r--   1 u g        1 Jan 01  2020 ../evil\r\n"
                            "-rw-r--r--   1 u g        1 Jan 01  2020 a/b\r\n"
                            "drwxr-xr-x   2 u g     4096 Jan 01  2020 .\r\n"
                            "drwxr-xr-x   2 u g     4096 Jan 01  2020 ..\r\n"
                            "-rw-r--r--   1 u g        1 Jan 01  2020 cr\rname\r\n"
                            "drwxr-xr-x   2 u g     4096 Jan 01  2020 %002E%002E\r\n"
                            "-rw-r--r--   1 u g        1 Jan 01  2020 x%002Fy\r\n"
                            "-rw-r--r--   1 u g        1 Jan 01  2020 good.txt\r\n"
                            "drwxr-xr-x   2 u g     4096 Jan 01  2020 gooddir\r\n"
                            "-rw-r--r--   1 u g        1 Jan 01  2020 " + QByteArray(256, 'L') + "\r\n"
                            "drwxr-xr-x   2 u g     4096 Jan 01  2020 " + QByteArray(256, 'M') + "\r\n");
    struct Case { const char *Name; QStringList Args; };
    const Case Cases[] = {
        {"MLSD", {"--mlsd-file", Mlsd, "--canned-dir", "/inner"}},
        {"LIST", {"--no-mlst", "--list-file", List, "--canned-dir", "/inner"}},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Name);
        QDir(Root).removeRecursively();
        for (const char *Name : {"evil", "outside.txt", "inner/a/b", "inner/x/y", "inner/good.txt", "inner/gooddir/g.txt"})
            vxtest::WriteFile(Served(Name), "keep");
        auto Ftp = Connected(c.Args);
        ASSERT_TRUE(Ftp);
        // "%002E%002E", its escapes of "." undone, would lead out; "x%002Fy"
        // is a name of its own, as "/" is no character replaced.
        Ftp->SetReplaceChars(":.");
        ASSERT_TRUE(Ftp->ChangeToDir("/inner"));
        ASSERT_TRUE(Ftp->GetFileList());
        EXPECT_EQ(Ftp->FileList().Names(), (QStringList{"x%002Fy", "good.txt"}));
        TDirectoryList Dirs;
        ASSERT_TRUE(Ftp->GetDirList(&Dirs));
        EXPECT_EQ(Dirs.Names(), QStringList{"gooddir"});
        EXPECT_TRUE(LogText().contains("Listed name left out"));
        EXPECT_TRUE(LogText().contains("Listed entry left out")) << LogText().toStdString();

        int Files = 0;
        Ftp->DeleteTree("/inner", false, Files);
        EXPECT_TRUE(IsFile("evil"));
        EXPECT_TRUE(IsFile("outside.txt"));
        EXPECT_TRUE(IsFile("inner/a/b"));
        EXPECT_TRUE(IsFile("inner/x/y"));
        EXPECT_FALSE(IsFile("inner/good.txt"));
        EXPECT_FALSE(IsDir("inner/gooddir"));
        int Pruned = 0;
        Ftp->DeleteEmptyDirs("/inner", true, Pruned, nullptr);
        EXPECT_TRUE(IsFile("inner/a/b"));
        Ftp.reset();
        Server.reset();
    }
}

// A server that lists a link to a folder as a folder (MLSD follows links):
// deleting or pruning a tree never goes through it, and counting does not
// run in circles.
TEST_F(FtpFolders, TreeWalksNeverGoThroughLinks)
{
    vxtest::WriteFile(Served("keep/precious.txt"), "x");
    QDir().mkpath(Served("keepempty"));
    vxtest::WriteFile(Served("d/real/f.txt"), "x");
    ASSERT_TRUE(QFile::link("../keep", Served("d/link")));
    ASSERT_TRUE(QFile::link("../keepempty", Served("d/emptylink")));
    ASSERT_TRUE(QFile::link("..", Served("d/real/loop")));
    auto Ftp = Connected();
    ASSERT_TRUE(Ftp);
    EXPECT_EQ(Ftp->DirFiles("d"), 4); // links count as files

    int Dirs = 0;
    ASSERT_TRUE(Ftp->DeleteEmptyDirs("d", false, Dirs, nullptr));
    EXPECT_TRUE(IsDir("keepempty"));
    EXPECT_EQ(Dirs, 0);

    int Files = 0;
    EXPECT_TRUE(Ftp->DeleteTree("d", true, Files));
    EXPECT_EQ(vxtest::ReadFile(Served("keep/precious.txt")), "x");
    EXPECT_TRUE(IsDir("keepempty"));
    EXPECT_FALSE(QFileInfo::exists(Served("d")));
}

// A server that lists a new subfolder in every folder: the walks stop at
// their depth limit, delete nothing and say why.
TEST_F(FtpFolders, EndlessNestingEndsTheWalks)
{
    const QString List = Tmp.filePath("list.txt");
    vxtest::WriteFile(List, "drwxr-xr-x   2 u g     4096 Jan 01  2020 deeper\r\n");
    vxtest::WriteFile(Served("top/keep.txt"), "keep");
    auto Ftp = Connected({"--no-mlst", "--list-file", List, "--canned-dir", "*"});
    ASSERT_TRUE(Ftp);
    Ftp->SetMaxTreeDepth(5);
    EXPECT_EQ(Ftp->DirFiles("top"), 0);
    int Files = 0;
    EXPECT_FALSE(Ftp->DeleteTree("top", true, Files));
    EXPECT_TRUE(Ftp->IndyError().contains("nested deeper than 5 levels")) << Ftp->IndyError().toStdString();
    int Dirs = 0;
    EXPECT_FALSE(Ftp->DeleteEmptyDirs("top", true, Dirs, nullptr));
    EXPECT_EQ(Files + Dirs, 0);
    EXPECT_FALSE(ReceivedCommand("DELE"));
    EXPECT_FALSE(ReceivedCommand("RMD"));
    EXPECT_EQ(vxtest::ReadFile(Served("top/keep.txt")), "keep");
    // Each walk listed the levels down to the limit, and no further.
    EXPECT_EQ(Received().filter(QRegularExpression("^LIST")).size(), 3 * 6 + 1); // + the listing DeleteEmptyDirs reads at its end
}

// A change of folder whose connection broke and whose repeat after the
// reconnect fails is a failure: nothing may go on in the login folder.
TEST_F(FtpFolders, AChangeThatFailsAfterAReconnectIsAFailure)
{
    QDir().mkpath(Served("there"));
    auto Ftp = Connected({"--close-on-cwd", "gone"});
    ASSERT_TRUE(Ftp);
    EXPECT_FALSE(Ftp->ChangeToDir("/gone"));
    EXPECT_TRUE(LogText().contains("Trying to reconnect - ")) << LogText().toStdString();
    EXPECT_EQ(Received().filter(QRegularExpression("^CWD /gone")).size(), 2);
    // The client is connected again and works on.
    EXPECT_TRUE(Ftp->ChangeToDir("/there"));
    EXPECT_EQ(Ftp->CurrentDir(), "/there");
}

// A reconnect goes back into the folder the server named, as it stands (no
// name rules applied to it a second time), or fails: nothing may go on in
// the login folder.
TEST_F(FtpFolders, AReconnectReturnsToTheSameFolderOrFails)
{
    QDir().mkpath(Served("Mixed Case"));
    auto Ftp = Connected();
    ASSERT_TRUE(Ftp);
    ASSERT_TRUE(Ftp->ChangeToDir("/Mixed Case"));
    Ftp->SetCaseMode(tcLower);
    EXPECT_TRUE(Ftp->ReConnectRemote(Ftp->CurrentDir(), false, true));
    EXPECT_EQ(Ftp->CurrentDir(), "/Mixed Case");
    EXPECT_EQ(Received().filter(QRegularExpression("^CWD /Mixed Case$")).size(), 2);

    ASSERT_TRUE(QDir(Served("Mixed Case")).removeRecursively());
    EXPECT_FALSE(Ftp->ReConnectRemote("/Mixed Case", false, true));
}

// A command whose connection broke is repeated in the folder the client
// was in, and names after it still mean that folder: the reconnect does not
// leave the client in the login folder.
TEST_F(FtpFolders, AReconnectKeepsTheWorkingFolder)
{
    vxtest::WriteFile(Served("work/a.txt"), "old");
    vxtest::WriteFile(Served("work/a.txt.tmp"), "new");
    auto Ftp = Connected({"--close-on", "RNTO"});
    ASSERT_TRUE(Ftp);
    ASSERT_TRUE(Ftp->ChangeToDir("/work"));
    EXPECT_TRUE(Ftp->RenameFile("a.txt", "a.txt.~old", true)) << Ftp->IndyError().toStdString();
    EXPECT_TRUE(LogText().contains("Trying to reconnect - ")) << LogText().toStdString();
    EXPECT_EQ(Ftp->CurrentDir(), "/work");
    EXPECT_TRUE(Ftp->RenameFile("a.txt.tmp", "a.txt", true)) << Ftp->IndyError().toStdString();
    EXPECT_EQ(vxtest::ReadFile(Served("work/a.txt")), "new");
    EXPECT_EQ(vxtest::ReadFile(Served("work/a.txt.~old")), "old");
}

// A server without UTF-8 gets and lists names in Latin-1.
TEST_F(FtpFolders, NamesInLatin1WhereTheServerHasNoUtf8)
{
    auto Ftp = Connected({"--latin1"});
    ASSERT_TRUE(Ftp);
    const QString Name = QString::fromUtf8("Grüße ä.txt");
    const QString Local = Tmp.filePath("local.txt");
    vxtest::WriteFile(Local, "latin");
    ASSERT_EQ(Ftp->CopyFile(Local, Name), 0) << Ftp->IndyError().toStdString();
    // The server read the name as Latin-1: sent as UTF-8 it would be "GrÃ¼ÃŸe".
    EXPECT_EQ(vxtest::ReadFile(Served(Name)), "latin") << QDir(Root).entryList(QDir::Files).join(',').toStdString();
    ASSERT_TRUE(Ftp->GetFileList());
    EXPECT_EQ(Ftp->FileList().Names(), QStringList{Name});
    EXPECT_TRUE(Ftp->FtpFileExists(Name));
}
