/*
 * Follows a backup task on its way to a monitor's list of pending files. CheckTaskFile says
 * whether the task can be used at all, and ReadTaskSettings turns it into destination, compression
 * and filter or logs why it can't. AcceptsFile applies that filter to a path relative to the
 * monitored folder, and ApplyFileChange uses it to keep the pending list in step with reported
 * changes. TMatchList, tested first, holds the lists that all of this works on.
 */
#include "watchdog/MonTask.h"

#include "core/settings/IniFileUtils.h"
#include "tests/watchdog/WatchdogFixture.h"

using namespace vxtest;

namespace {

// Add returns false for an entry that is already there and keeps the first spelling. By default
// case is ignored, for the comparison as well as for the order.
TEST(MatchList, SortedWithoutDuplicates)
{
    TMatchList ext;
    EXPECT_TRUE(ext.Add("txt"));
    EXPECT_TRUE(ext.Add("Doc"));
    EXPECT_FALSE(ext.Add("TXT"));
    EXPECT_EQ(ext.Items(), QStringList({"Doc", "txt"}));
    EXPECT_TRUE(ext.Contains("DOC"));

    // Pending files differ by case on this system: both are kept.
    TMatchList files(Qt::CaseSensitive);
    EXPECT_TRUE(files.Add("b.txt"));
    EXPECT_TRUE(files.Add("B.txt"));
    EXPECT_TRUE(files.Add("a.txt"));
    EXPECT_EQ(files.Count(), 3);
    // Removing must hit the exact spelling, or the pending b.txt would be lost along with B.txt.
    EXPECT_TRUE(files.Remove("B.txt"));
    EXPECT_TRUE(files.Contains("b.txt"));
    EXPECT_FALSE(files.Contains("B.txt"));
}

// Each row starts from a fresh filter and sets only the rule it is about, so a wrong answer points
// to that rule.
TEST(AcceptsFile, SelectionTable)
{
    struct Case
    {
        const char *What;
        std::function<void(TMonFilter &)> Set;
        const char *File;
        bool Accepted;
    };
    const auto exts = [](bool Include, const char *List) {
        // Captures by copy, because the returned function runs after the parameters of the outer
        // one are gone.
        return [=](TMonFilter &F) {
            F.IncludeExts = Include;
            F.ExtList.SetCommaText(List);
        };
    };
    const auto subs = [](bool Include, QStringList List) {
        return [=](TMonFilter &F) {
            // The flag turns the list's meaning round: true takes only files in the listed
            // folders, false takes everything but those.
            F.IncludeSubDirs = Include;
            for (const QString &s : List)
                F.SubDirList.Add(s);
        };
    };
    const auto dirFilter = [](bool Include, const char *Text) {
        return [=](TMonFilter &F) {
            F.IncludeSubDirs = Include;
            // The filter's own mode stays at fmInclude; whether a matching folder is taken or left
            // out is decided by IncludeSubDirs alone.
            F.SubDirFilter.SetMode(fmInclude);
            F.SubDirFilter.SetFilter(Text);
        };
    };
    const auto fileFilter = [](TFilterMode Mode, const char *Text) {
        return [=](TMonFilter &F) {
            F.FileFilter.SetMode(Mode);
            F.FileFilter.SetFilter(Text);
        };
    };
    // Folder entries match whole path parts: "cache" covers cache/deep/x.txt but not cached/x.txt.
    // The name filter looks at every folder on the way, so "tmp*" catches a/tmpx/b, and the file
    // mask sees the bare name, so "~*" catches d/~lock.txt.
    const Case cases[] = {
        {"no rules", [](TMonFilter &) {}, "a/b/c.txt", true},
        {"excluded type", exts(false, "tmp,bak"), "x.TMP", false},
        {"other type under exclusion", exts(false, "tmp"), "x.txt", true},
        {"included type", exts(true, "txt"), "sub/x.txt", true},
        {"type not included", exts(true, "txt"), "x.doc", false},
        {"empty include list takes nothing", exts(true, ""), "x.doc", false},
        {"excluded folder", subs(false, {"cache"}), "cache/x.txt", false},
        {"below an excluded folder", subs(false, {"cache"}), "cache/deep/x.txt", false},
        {"folder with the same beginning", subs(false, {"cache"}), "cached/x.txt", true},
        {"top file with excluded folders", subs(false, {"cache"}), "x.txt", true},
        {"included folder", subs(true, {"docs/a"}), "docs/a/x.txt", true},
        {"outside the included folders", subs(true, {"docs/a"}), "docs/x.txt", false},
        {"folder name filter, exclude", dirFilter(false, "tmp*"), "a/tmpx/b/x.txt", false},
        {"folder name filter, exclude, other", dirFilter(false, "tmp*"), "a/b/x.txt", true},
        {"folder name filter, include", dirFilter(true, "keep"), "keep/x.txt", true},
        {"folder name filter, include, top file", dirFilter(true, "keep"), "x.txt", false},
        {"file mask include", fileFilter(fmInclude, "*.txt|*.md"), "d/readme.md", true},
        {"file mask include miss", fileFilter(fmInclude, "*.txt"), "d/readme.md", false},
        {"file mask exclude", fileFilter(fmExclude, "~*"), "d/~lock.txt", false},
    };
    for (const Case &c : cases) {
        TMonFilter f;
        // Folder names are compared with case, while the type list stays without, which the x.TMP
        // row needs. This has to come before Set, since the assignment replaces the whole list.
        f.SubDirList = TMatchList(Qt::CaseSensitive);
        c.Set(f);
        EXPECT_EQ(AcceptsFile(f, c.File), c.Accepted) << c.What;
    }
}

class MonTaskFileTest : public WatchdogTest
{
protected:
    // The second value is the watchdog's own list of types not to compress, used when a task's
    // entry is empty.
    TWatchdogDefaults Defaults{"Drv?", "jpg,zip"};
    // Collects the reasons ReadTaskSettings gives, which several tests compare word for word.
    QStringList Log;
    std::function<void(const QString &)> Logger = [this](const QString &L) { Log << L; };

    void SetUp() override
    {
        WatchdogTest::SetUp();
        MkDir("src/sub");
        MkDir("other");
    }
};

TEST_F(MonTaskFileTest, UnusableTasksAndTheirReasons)
{
    struct Case
    {
        const char *What;
        std::function<void(TBuTask &)> Change;
        int Expected;
    };
    // Of the methods tried, 0 and 1 are usable, 2 and 7 are not. The other rows change one
    // property of a task that is otherwise usable.
    const Case cases[] = {
        {"plain method 1", {}, tcUsable},
        {"method 0", [](TBuTask &t) { t.DestMode = 0; }, tcUsable},
        {"FTP", [](TBuTask &t) { t.BuFtp = true; }, tcUnusable},
        {"encrypted", [](TBuTask &t) { t.SetEncryptMode(1); }, tcUnusable},
        {"zip method", [](TBuTask &t) { t.DestMode = 2; }, tcUnusable},
        {"method 7", [](TBuTask &t) { t.DestMode = 7; }, tcUnusable},
        {"placeholder", [](TBuTask &t) { t.BuZiel = "/backup/%date%"; }, tcUnusable},
    };
    for (const Case &c : cases) {
        const QString task = WriteTask("t.buj", {Path("src")}, Path("dest"), c.Change);
        QStringList sources;
        EXPECT_EQ(CheckTaskFile(task, &sources), c.Expected) << c.What;
        // The source list is compared only for usable tasks; for the others the test sets no rule.
        if (c.Expected == tcUsable) {
            EXPECT_EQ(sources, QStringList{Path("src")}) << c.What;
        }
    }
    EXPECT_EQ(CheckTaskFile(Path("missing.buj")), tcMissing);
    const QString text = GetInvalidTaskText("/t/x.buj");
    EXPECT_TRUE(text.startsWith("The backup task \"/t/x.buj\" has invalid settings!\r\n"));
    EXPECT_TRUE(text.endsWith("no FTP, no encryption, no placeholders"));
}

TEST_F(MonTaskFileTest, UnreadableTaskFile)
{
    // Root can read a file whatever its mode bits say, so the check below has a meaning only for
    // an ordinary user.
    if (RanAsUnprivilegedUser())
        return;
    const QString task = WriteTask("t.buj", {Path("src")}, Path("dest"));
    // The file exists but has no read permission, which must be told apart from a missing one.
    QFile::setPermissions(task, QFileDevice::WriteOwner);
    EXPECT_EQ(CheckTaskFile(task), tcUnreadable);
    TMonTask mon(task, Path("src"));
    EXPECT_EQ(ReadTaskSettings(mon, Defaults, Logger), 2);
    EXPECT_EQ(mon.MonStatus, mtInvalid);
}

// The monitored folder is the task's second source, so the settings must come from the entry that
// matches the folder and not from the first.
TEST_F(MonTaskFileTest, SettingsTakenFromTheTask)
{
    const QString task = WriteTask("t.buj", {Path("other"), Path("src")}, Path("dest"), [&](TBuTask &t) {
        t.DestMode = 0;
        t.DriveId = "";
        t.cbCompress = true;
        // Both flags together give Compress 2; cbCompress alone gives 1, as the next test shows.
        t.cbZipCompress = true;
        t.AktNoComp = {"mp3", "ogg"};
        TExtensionList &e = *t.DirList[1];
        e.InclMode = buExclude;
        e.Exclude.SetCommaText("TMP,BAK");
        e.IncludeDirs = false;
        // Stored with its full path in the task, it has to arrive as "sub", relative to the
        // monitored folder.
        e.SubDirList.Add(Path("src/sub"));
        // The masks are joined with "|" into one filter text, "cache*|old".
        e.DirMask = {"cache*", "old"};
        e.FFilter.SetMode(fmExclude);
        e.FFilter.SetFilter("~*|*.part");
    });
    TMonTask mon(task, Path("src"));
    ASSERT_EQ(ReadTaskSettings(mon, Defaults, Logger), 0) << Log.join("\n").toStdString();
    EXPECT_EQ(mon.DestDir, Path("dest/"));
    EXPECT_EQ(mon.DestMode, 0);
    EXPECT_EQ(mon.Compress, 2);
    EXPECT_EQ(mon.NoCompCommaText, "mp3,ogg");
    EXPECT_FALSE(mon.MonFilter.IncludeExts);
    EXPECT_EQ(mon.MonFilter.ExtList.Items(), QStringList({"BAK", "TMP"}));
    EXPECT_EQ(mon.MonFilter.SubDirList.Items(), QStringList{"sub"});
    EXPECT_EQ(mon.MonFilter.SubDirFilter.Filter(), "cache*|old");
    EXPECT_EQ(mon.MonFilter.FileFilter.Mode(), fmExclude);
    // One path for each rule: the listed subfolder, a folder mask, a file mask, and the type,
    // where .bak meets BAK. The last path, x/a.txt, meets none of them and is taken.
    EXPECT_FALSE(AcceptsFile(mon.MonFilter, "sub/a.txt"));
    EXPECT_FALSE(AcceptsFile(mon.MonFilter, "x/cache1/a.txt"));
    EXPECT_FALSE(AcceptsFile(mon.MonFilter, "a.part"));
    EXPECT_FALSE(AcceptsFile(mon.MonFilter, "a.bak"));
    EXPECT_TRUE(AcceptsFile(mon.MonFilter, "x/a.txt"));
}

TEST_F(MonTaskFileTest, NotCompressedTypes)
{
    // "#": everything is compressed; empty: the watchdog's list.
    const QString task = WriteTask("t.buj", {Path("src")}, Path("dest"), [](TBuTask &t) {
        t.cbCompress = true;
        t.AktNoComp.clear();
    });
    // An emptied list is stored as "#", which keeps "compress everything" apart from an entry with
    // no value.
    ASSERT_EQ(ReadIniString(task, "Global", "NoCompTypes", ""), "#");
    TMonTask mon(task, Path("src"));
    ASSERT_EQ(ReadTaskSettings(mon, Defaults, Logger), 0);
    EXPECT_EQ(mon.NoCompCommaText, "");
    EXPECT_EQ(mon.Compress, 1);

    // The empty value is written straight into the file, because clearing the list in the task
    // yields "#".
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(task, false);
    ini.WriteString("Global", "NoCompTypes", "");
    ini.UpdateFile();
    // The same monitor is read a second time, so the new settings have to replace the old ones.
    ASSERT_EQ(ReadTaskSettings(mon, Defaults, Logger), 0);
    EXPECT_EQ(mon.NoCompCommaText, "jpg,zip");
}

TEST_F(MonTaskFileTest, FolderNotInTheTaskOrGone)
{
    const QString task = WriteTask("t.buj", {Path("src")}, Path("dest"));
    TMonTask other(task, Path("other"));
    // The folder exists, so the reason must be that the task doesn't list it.
    EXPECT_EQ(ReadTaskSettings(other, Defaults, Logger), 2);
    EXPECT_EQ(other.MonStatus, mtInvalid);
    ASSERT_EQ(Log.size(), 1);
    EXPECT_EQ(Log[0], "Directory \"" + Path("other") + "\" not specified in " + task + "!");

    Log.clear();
    // Now the task lists the folder but it is gone from the disk, which gives a different message.
    ASSERT_TRUE(QDir(Path("src")).removeRecursively());
    TMonTask gone(task, Path("src"));
    EXPECT_EQ(ReadTaskSettings(gone, Defaults, Logger), 2);
    ASSERT_EQ(Log.size(), 1);
    EXPECT_EQ(Log[0], "Directory \"" + Path("src") + "\" not found!");
}

// Each copy would itself be a change in the monitored folder and so call for another copy. Both
// usable methods are tried, because they place the copies differently.
TEST_F(MonTaskFileTest, DestinationInsideTheMonitoredFolderIsRefused)
{
    for (int mode : {0, 1}) {
        Log.clear();
        const QString task = WriteTask("t.buj", {Path("src")}, Path("src/backup"), [mode](TBuTask &t) { t.DestMode = mode; });
        TMonTask mon(task, Path("src"));
        EXPECT_EQ(ReadTaskSettings(mon, Defaults, Logger), 2) << mode;
        ASSERT_EQ(Log.size(), 1);
        EXPECT_TRUE(Log[0].startsWith(task + ": Overlapping")) << Log[0].toStdString();
    }
}

// ApplyFileChange returns by how much the number of pending files changed: 1 for a new name, 0 for
// no change, -1 for one dropped.
TEST_F(MonTaskFileTest, PendingFilesFollowTheChanges)
{
    const QString task = WriteTask("t.buj", {Path("src")}, Path("dest"), [](TBuTask &t) {
        TExtensionList &e = *t.DirList[0];
        e.IncludeDirs = false;
        e.SubDirList.Add(t.DirList[0]->SPath + "/sub");
    });
    TMonTask mon(task, Path("src"));
    ASSERT_EQ(ReadTaskSettings(mon, Defaults, Logger), 0);

    // Created, then deleted: nothing left.
    EXPECT_EQ(ApplyFileChange(mon, waAdded, "a.txt"), 1);
    // a.txt is pending already, so the change adds nothing.
    EXPECT_EQ(ApplyFileChange(mon, waModified, "a.txt"), 0);
    EXPECT_EQ(ApplyFileChange(mon, waRemoved, "a.txt"), -1);
    EXPECT_TRUE(mon.FileList.IsEmpty());
    // A folder adds nothing, a file in it does.
    MkDir("src/new");
    // The folder exists on disk and is recognised there; the files named in these calls are never
    // created and still count.
    EXPECT_EQ(ApplyFileChange(mon, waAdded, "new"), 0);
    EXPECT_EQ(ApplyFileChange(mon, waAdded, "new/f.txt"), 1);
    // Excluded subfolder.
    EXPECT_EQ(ApplyFileChange(mon, waAdded, "sub/f.txt"), 0);
    // A rename drops the old name and takes the new one.
    EXPECT_EQ(ApplyFileChange(mon, waRenamedOld, "new/f.txt"), -1);
    EXPECT_EQ(ApplyFileChange(mon, waRenamedNew, "new/g.txt"), 1);
    // Odd names are names like any other.
    EXPECT_EQ(ApplyFileChange(mon, waAdded, "line\nbreak.txt"), 1);
    EXPECT_EQ(mon.FileList.Items(), QStringList({"line\nbreak.txt", "new/g.txt"}));
}

} // namespace
