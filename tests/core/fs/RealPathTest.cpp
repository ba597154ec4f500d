// The quick path resolution (one walk that refuses links) and the kept
// volume answers of the mount snapshot against the long way: realpath(3)
// and the system table, also when the tree or the mounts change between
// two questions.
#include "core/fs/FileUtils.h"
#include "core/fs/MountTable.h"
#include "core/fs/PathMoment.h"
#include "core/text/NameBytes.h"

#include "tests/core/FileTestTree.h"

#include <QStringList>

#include <climits>
#include <thread>
#include <sys/stat.h>
#include <cstdlib>
#include <unistd.h>

namespace {

using vxtest::FileTree;

// What realpath(3) says for Path.
QString SlowRealPath(const QString &Path)
{
    char buffer[PATH_MAX];
    return ::realpath(NameToBytes(Path).constData(), buffer) ? BytesToName(QByteArrayView(buffer)) : QString();
}

// The nearest existing entry of Path (absolute) that realpath(3) gives as
// it is named, else the nearest existing folder (by stat(2)) resolved.
QString SlowLookupPath(const QString &Path)
{
    if (!Path.startsWith(QLatin1Char('/')))
        return QString();
    QString candidate = QDir::cleanPath(Path);
    for (;;) {
        struct stat st {};
        if (SlowRealPath(candidate) == candidate)
            return candidate;
        if (::stat(NameToBytes(candidate).constData(), &st) == 0 && S_ISDIR(st.st_mode))
            return SlowRealPath(candidate);
        if (candidate == QLatin1String("/"))
            return QString();
        candidate = candidate.left(qMax<qsizetype>(candidate.lastIndexOf(QLatin1Char('/')), 1));
    }
}

class RealPath : public FileTree
{
protected:
    // Path answered three ways: GetRealPath and, where it answers,
    // GetLinkFreePath as realpath does; the snapshot's volume as the
    // system table's (not for pseudo file systems such as /proc: they are
    // not in the snapshot's volume list).
    void ExpectAsTheLongWay(const QString &Path, bool Volume = true)
    {
        SCOPED_TRACE(ShownText(Path).toStdString());
        const QString slow = SlowRealPath(Path);
        EXPECT_EQ(GetRealPath(Path), slow);
        QString quick;
        if (GetLinkFreePath(Path, quick)) {
            EXPECT_EQ(quick, slow);
        }
        if (!Volume)
            return;
        TMountEntry want, got;
        const bool known = System.VolumeOf(Path, want);
        EXPECT_EQ(Snapshot.VolumeOf(Path, got), known);
        EXPECT_EQ(got.MountPoint, want.MountPoint);
        EXPECT_EQ(System.LookupPath(Path), SlowLookupPath(Path));
    }
    void MkRawDir(const QString &Rel) { ASSERT_EQ(::mkdir(NameToBytes(Path(Rel)).constData(), 0700), 0); }

    const TSystemMountTable System;
    const TSystemMountSnapshot Snapshot;
};

TEST_F(RealPath, AnswersAsRealpath)
{
    MkDir("a/b");
    Write("a/file");
    Link(Path("a"), "toA");
    Link("b", "a/rel");
    Link(Path("none"), "dangling");
    Link(Path("loop2"), "loop1");
    Link(Path("loop1"), "loop2");
    const QString odd = BytesToName("odd \xff\nname");
    MkRawDir(odd);
    // A name read back from its bytes as another: a NUL ends the bytes, and
    // half a pair is written as the replacement character.
    const QString halfPair = QStringLiteral("half") + QChar(0xD800);
    MkRawDir(BytesToName(NameToBytes(halfPair)));
    const QStringList below = {"",         "a",          "a/",           "a//b",         "a/./b",     "a/b/..",
                               "a/b/../..", "a/b/../../a", "a/file",       "a/file/",      "a/file/x",  "a/file/..",
                               "a/missing", "a/missing/..", "a/missing/x", "toA",          "toA/b",     "toA/b/..",
                               "toA/../a",  "a/rel",        "a/rel/..",    "a/rel/../b",   "dangling",  "dangling/x",
                               "loop1",     "loop1/x",      odd,           odd + "/..",   odd + "/x", "a/b/.",
                               QStringLiteral("a/b") + QChar(0) + "c", halfPair};
    for (int round = 0; round < 2; ++round) {
        for (const QString &rel : below)
            ExpectAsTheLongWay(Path(rel));
        for (const QString &path : {QStringLiteral("/"), QStringLiteral("//"), QStringLiteral("/.."),
                                    "/.." + Path("a"), "//" + Path("a/b"), QStringLiteral("a"), QString()})
            ExpectAsTheLongWay(path);
        for (const QString &path : {QStringLiteral("/proc/self"), QStringLiteral("/proc/self/fd/0")})
            ExpectAsTheLongWay(path, false);
    }
    // The quick answer only for an entry reached without a link.
    for (const auto &[rel, quick] : {std::pair{QStringLiteral("a/b"), true}, {QStringLiteral("a//b/../b/"), true},
                                     {odd, true}, {QStringLiteral("a/file"), true}, {QStringLiteral("toA"), false},
                                     {QStringLiteral("toA/b"), false}, {QStringLiteral("a/missing"), false}}) {
        QString real;
        EXPECT_EQ(GetLinkFreePath(Path(rel), real), quick) << ShownText(rel).toStdString();
    }
    ASSERT_EQ(::rmdir(NameToBytes(Path(odd)).constData()), 0);
}

TEST_F(RealPath, AChangedTreeIsResolvedAnew)
{
    MkDir("a/b");
    MkDir("c/d");
    // Asked before each change and after it, as a run asks before it makes
    // a folder or a link and again after.
    const QStringList asked = {"a/new", "a/new/deeper", "c", "c/d", "c/d/x", "e", "e/x"};
    const auto askAll = [&] {
        for (const QString &rel : asked)
            ExpectAsTheLongWay(Path(rel));
    };
    askAll();
    MkDir("a/new/deeper"); // folders made meanwhile
    askAll();
    ASSERT_TRUE(QDir(Path("c")).removeRecursively()); // a folder replaced by a link
    Link(Path("a"), "c");
    askAll();
    ASSERT_EQ(::unlink(Native("c").constData()), 0); // and the link by a folder again
    MkDir("c/d");
    Link(Path("c"), "e"); // a new link
    askAll();
    // A volume mounted meanwhile below a folder asked before.
    if (MountSmallTmpfs("a/new/deeper", "64k")) {
        askAll();
        TMountEntry got;
        ASSERT_TRUE(Snapshot.VolumeOf(Path("a/new/deeper/x"), got));
        EXPECT_EQ(QDir::cleanPath(got.MountPoint), Path("a/new/deeper"));
    }
}

TEST_F(RealPath, FstabIsReadAgainWhenItChanged)
{
    const TFstabFile fstab(Path("fstab"));
    EXPECT_TRUE(fstab.MountPoints().isEmpty()); // not there
    struct Step
    {
        const char *Text;
        bool InPlace; // written into the same file, else renamed over it
        QStringList Points;
    };
    const Step steps[] = {
        {"/dev/a /media/a ext4 defaults 0 0\n", true, {"/media/a"}},
        {"/dev/b /media/b ext4 defaults 0 0\n", true, {"/media/b"}}, // same size
        {"/dev/c /media/c ext4 defaults 0 0\n", false, {"/media/c"}},
        {"/dev/c /media/c ext4 defaults 0 0\n/dev/d /mnt/d\\040x ext4 defaults 0 0\n", true, {"/media/c", "/mnt/d x"}},
    };
    time_t stamp = 1000000000;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.Text);
        if (s.InPlace) {
            Write("fstab", s.Text);
        } else {
            Write("fstab.new", s.Text);
            ASSERT_EQ(::rename(Native("fstab.new").constData(), Native("fstab").constData()), 0);
        }
        // Every step at another time, as an edit a while later.
        SetMTime("fstab", stamp += 60);
        EXPECT_EQ(fstab.MountPoints(), s.Points);
        EXPECT_EQ(fstab.MountPoints(), ReadFstabMountPoints(Path("fstab")));
    }
    ASSERT_EQ(::unlink(Native("fstab").constData()), 0);
    EXPECT_TRUE(fstab.MountPoints().isEmpty());
}

TEST_F(RealPath, AMomentAnswersEachPathOnce)
{
    MkDir("a/b");
    MkDir("c/d");
    Write("a/file");
    Link(Path("a"), "toA");
    // Inside a moment every answer is the long way's, whichever question
    // about a path comes first.
    const QStringList below = {"a", "a/b", "a/file", "a/file/", "a/missing", "toA", "toA/b", "c/d/"};
    for (int order = 0; order < 2; ++order) {
        const TPathMoment moment;
        for (int round = 0; round < 2; ++round)
            for (qsizetype i = 0; i < below.size(); ++i)
                ExpectAsTheLongWay(Path(below[order == 0 ? i : below.size() - 1 - i]));
    }

    // A folder replaced by a link while a moment lives: the moment keeps
    // what it saw, an inner moment's end changes nothing, another thread
    // and a renewed moment look again.
    const QString c = Path("c/d");
    TMountEntry before;
    {
        const TPathMoment moment;
        EXPECT_EQ(GetRealPath(c), c);
        ASSERT_TRUE(Snapshot.VolumeOf(c, before));
        {
            const TPathMoment inner;
            QString real;
            EXPECT_TRUE(GetLinkFreePath(c, real));
        }
        ASSERT_TRUE(QDir(Path("c")).removeRecursively());
        Link(Path("a"), "c");
        ASSERT_TRUE(QDir().mkpath(Path("a/d")));
        EXPECT_EQ(GetRealPath(c), c);
        QString real;
        EXPECT_TRUE(GetLinkFreePath(c, real));
        QString otherThread;
        std::thread([&] { otherThread = GetRealPath(c); }).join();
        EXPECT_EQ(otherThread, Path("a/d"));
        TPathMoment::Renew();
        EXPECT_EQ(GetRealPath(c), Path("a/d"));
        EXPECT_FALSE(GetLinkFreePath(c, real));
    }
    EXPECT_EQ(GetRealPath(c), Path("a/d"));

    // A volume mounted and the file-system table changed within a moment:
    // seen after Renew.
    const TFstabFile fstab(Path("fstab"));
    Write("fstab", "/dev/a /media/a ext4 defaults 0 0\n");
    SetMTime("fstab", 1000000000);
    const TPathMoment moment;
    EXPECT_EQ(fstab.MountPoints(), QStringList{"/media/a"});
    TMountEntry got;
    ASSERT_TRUE(Snapshot.VolumeOf(Path("a/b/x"), got));
    const QString mountPoint = got.MountPoint;
    Write("fstab", "/dev/b /media/b ext4 defaults 0 0\n");
    SetMTime("fstab", 1000000060);
    EXPECT_EQ(fstab.MountPoints(), QStringList{"/media/a"});
    const bool mounted = MountSmallTmpfs("a/b", "64k");
    if (mounted) {
        ASSERT_TRUE(Snapshot.VolumeOf(Path("a/b/x"), got));
        EXPECT_EQ(got.MountPoint, mountPoint);
    }
    TPathMoment::Renew();
    EXPECT_EQ(fstab.MountPoints(), QStringList{"/media/b"});
    if (mounted) {
        ASSERT_TRUE(Snapshot.VolumeOf(Path("a/b/x"), got));
        EXPECT_EQ(QDir::cleanPath(got.MountPoint), Path("a/b"));
    }
}

TEST_F(RealPath, AMountWatchSaysEachChangeOnce)
{
    const TMountChangeWatch watch;
    if (!MountSmallTmpfs("m", "64k"))
        GTEST_SKIP() << "mounting is not allowed here";
    EXPECT_TRUE(watch.Changed());
    // Other tests mount and unmount meanwhile: quiet once nobody does.
    bool quiet = false;
    for (int attempt = 0; attempt < 50 && !quiet; ++attempt)
        quiet = !watch.Changed();
    if (!quiet)
        GTEST_SKIP() << "the mount table never stood still";
    ASSERT_EQ(::umount2(Native("m").constData(), MNT_DETACH), 0);
    Mounted.clear();
    EXPECT_TRUE(watch.Changed());
}

} // namespace
