#include "core/fs/MountTable.h"

#include "tests/core/ListedMountTable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(MountTableSnapshot, AnswersAsTheSystemTable)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/real/sub"));
    ASSERT_TRUE(QFile::link(dir.path() + "/real", dir.path() + "/link"));

    // Other tests mount and unmount file systems meanwhile: the two tables
    // are compared while the system's stands still.
    std::optional<TSystemMountTable> held;
    std::optional<TSystemMountSnapshot> heldSnapshot;
    for (int attempt = 0; attempt < 20; ++attempt) {
        const TMountChangeWatch watch;
        held.emplace();
        heldSnapshot.emplace();
        const std::size_t a = std::size_t(held->Volumes().size()), b = std::size_t(heldSnapshot->Volumes().size());
        if (!watch.Changed()) {
            ASSERT_EQ(b, a);
            break;
        }
        held.reset();
    }
    if (!held)
        GTEST_SKIP() << "the mount table never stood still";
    const TSystemMountTable &system = *held;
    const TSystemMountSnapshot &snapshot = *heldSnapshot;
    // Existing, missing and linked paths; asked twice, the second answer
    // from what was kept. (Pseudo file systems such as /proc are not in the
    // volume list: their paths fall to the volume below.)
    for (int round = 0; round < 2; ++round) {
        for (const QString &path : {QStringLiteral("/"), dir.path(), dir.path() + "/real/sub",
                                    dir.path() + "/link/sub/not/there"}) {
            SCOPED_TRACE(path.toStdString());
            TMountEntry want, got;
            ASSERT_TRUE(system.VolumeOf(path, want));
            ASSERT_TRUE(snapshot.VolumeOf(path, got));
            EXPECT_EQ(got.MountPoint, want.MountPoint);
            EXPECT_EQ(got.Device, want.Device);
            EXPECT_EQ(got.FileSystem, want.FileSystem);
        }
    }
    // A volume's drive type is read from sysfs once while the mounts stand
    // (a change of them drops what the snapshot kept).
    static int reads;
    const auto read = [](const TMountEntry &) { return ++reads, 3; };
    bool checked = false;
    for (int attempt = 0; attempt < 20 && !checked; ++attempt) {
        const TMountChangeWatch watch;
        const TSystemMountSnapshot fresh;
        reads = 0;
        TMountEntry root;
        ASSERT_TRUE(fresh.VolumeOf("/", root));
        const int first = fresh.DriveType(root, +read), second = fresh.DriveType(root, +read);
        const int snapshotReads = reads;
        const int direct = system.DriveType(root, +read);
        if (watch.Changed())
            continue;
        EXPECT_EQ(first, 3);
        EXPECT_EQ(second, 3);
        EXPECT_EQ(snapshotReads, 1);
        EXPECT_EQ(direct, 3);
        EXPECT_EQ(reads, 2);
        checked = true;
    }
    if (!checked)
        GTEST_SKIP() << "the mount table never stood still";
}

TEST(MountTableSnapshot, ScopeCoversTheSystemTableOnly)
{
    {
        const TMountTableScope scope;
        TMountTable *snapshot = GetMountTable();
        EXPECT_NE(dynamic_cast<TSystemMountSnapshot *>(snapshot), nullptr);
        {
            const TMountTableScope inner;
            EXPECT_EQ(GetMountTable(), snapshot);
        }
        EXPECT_EQ(GetMountTable(), snapshot); // the outer scope still holds it
    }
    EXPECT_EQ(dynamic_cast<TSystemMountSnapshot *>(GetMountTable()), nullptr);

    vxtest::TListedMountTable table;
    SetMountTable(&table);
    {
        const TMountTableScope scope;
        EXPECT_EQ(GetMountTable(), &table);
    }
    EXPECT_EQ(GetMountTable(), &table);
    SetMountTable(nullptr);
}

} // namespace
