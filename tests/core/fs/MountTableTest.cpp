#include "core/fs/MountTable.h"

#include "tests/core/ListedMountTable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(MountTableSnapshot, AnswersAsTheSystemTable)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/real/sub"));
    ASSERT_TRUE(QFile::link(dir.path() + "/real", dir.path() + "/link"));

    const TSystemMountTable system;
    const TSystemMountSnapshot snapshot;
    ASSERT_EQ(snapshot.Volumes().size(), system.Volumes().size());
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
    // A volume's drive type is read from sysfs once.
    static int reads = 0;
    const auto read = [](const TMountEntry &) { return ++reads, 3; };
    TMountEntry root;
    ASSERT_TRUE(snapshot.VolumeOf("/", root));
    EXPECT_EQ(snapshot.DriveType(root, +read), 3);
    EXPECT_EQ(snapshot.DriveType(root, +read), 3);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(system.DriveType(root, +read), 3);
    EXPECT_EQ(reads, 2);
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
