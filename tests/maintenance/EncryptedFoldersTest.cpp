// Folders of a run that encrypts every file: told by the names of their
// files and one whole encrypted copy among them.
#include "core/transfer/AesLib.h"
#include "core/transfer/WinCopyThread.h"
#include "maintenance/EncryptedFolders.h"

#include "tests/core/WorkerTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using vxtest::RandomBytes;
using vxtest::WriteFile;

// Checks how a folder is recognised as one that holds encrypted copies. The first test passes bare
// lists of names to AllNamesOfEncryptedForms, which needs no files on disk. The second builds real
// folders in a temporary directory, mixes copies made by TWinCopyThread with random bytes under
// the same extensions, and asks TEncryptedFolders::Holds about each. Fitting names alone are not
// enough there, and one object keeps the answer it gave for a folder.
TEST(EncryptedFolders, NamesOfEncryptedForms)
{
    struct Case
    {
        const char *Label;
        QStringList Names;
        bool All;
    };
    // Program files are passed over, so a list needs at least one encrypted name: "$TimeStamp.vxu"
    // alone gives false, as an empty list does. The plain file stands first, between and last, so
    // a check that looks at one end only would fail.
    const Case cases[] = {
        {"encrypted copies", {"a.txt.enc", "b.bin.gze"}, true},
        {"other case", {"A.TXT.ENC", "b.GZE"}, true},
        {"program files aside", {"a.txt.enc", "$TimeStamp.vxu", "VssBackupDoc.xml", "dir.vxlink"}, true},
        {"a plain file among them", {"a.txt.enc", "b.txt"}, false},
        {"a plain file first", {"b.txt", "a.txt.enc", "c.gze"}, false},
        {"a plain file between", {"a.txt.enc", "b.txt", "$TimeStamp.vxu", "c.gze"}, false},
        {"a gzip copy among them", {"a.txt.enc", "b.txt.gz"}, false},
        {"a zip among them", {"a.txt.gze", "b.zip"}, false},
        {"only program files", {"$TimeStamp.vxu"}, false},
        {"nothing", {}, false},
        {"only an extension", {".enc"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Label);
        EXPECT_EQ(AllNamesOfEncryptedForms(c.Names), c.All);
    }
}

// Only a folder that also holds a whole encrypted copy counts; its
// subfolders are folders of their own.
TEST(EncryptedFolders, AFolderCountsWithAWholeEncryptedCopy)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString root = tmp.path() + '/';
    WriteFile(root + "a.txt", RandomBytes(3000, 1));
    const auto copy = [&](const QString &Dest, TCopyOptions Options) {
        TWinCopyThread w(root + "a.txt", root + Dest, std::make_shared<TEncryption>(QByteArray("pw"), 1, 0x8000),
                         Options, 0x8000);
        // An ASSERT in a lambda leaves only the lambda, so the test itself goes on after a failed
        // copy.
        ASSERT_EQ(vxtest::RunWorker(w), 0);
    };
    ASSERT_TRUE(QDir().mkpath(root + "enc/sub") && QDir().mkpath(root + "gze") && QDir().mkpath(root + "blobs")
                && QDir().mkpath(root + "mixed"));
    copy("enc/a.txt.enc", {coOverwrite});
    // Random bytes under a fitting name: the whole copy beside it must still be enough.
    WriteFile(root + "enc/lost.enc", RandomBytes(2000, 2));
    WriteFile(root + "enc/$TimeStamp.vxu", "12345678");
    WriteFile(root + "enc/sub/plain.txt", "plain"); // a subfolder is not looked at
    copy("gze/a.txt.gze", {coCompress, coOverwrite});
    WriteFile(root + "gze/lost.gze", RandomBytes(2000, 3));
    // Both names here pass the check of names, so only the content can give false.
    WriteFile(root + "blobs/one.enc", RandomBytes(2000, 4));
    WriteFile(root + "blobs/two.gze", RandomBytes(2000, 5));
    copy("mixed/a.txt.enc", {coOverwrite});
    WriteFile(root + "mixed/note.txt", "the user's");
    WriteFile(root + "mixed/blob.enc", RandomBytes(2000, 6));

    TEncryptedFolders folders;
    EXPECT_TRUE(folders.Holds(root + "enc/"));
    EXPECT_TRUE(folders.Holds(root + "gze/"));
    EXPECT_FALSE(folders.Holds(root + "blobs/")) << "no whole copy of the run";
    EXPECT_FALSE(folders.Holds(root + "mixed/")) << "a file of the user beside the copies";
    EXPECT_FALSE(folders.Holds(root + "enc/sub/"));
    EXPECT_FALSE(folders.Holds(root + "missing/"));
    // Known once per run.
    QFile::remove(root + "enc/a.txt.enc");
    EXPECT_TRUE(folders.Holds(root + "enc/"));
    // Only random bytes are left under an encrypted name, so a new object, which has to look at
    // the disk, answers false.
    EXPECT_FALSE(TEncryptedFolders().Holds(root + "enc/"));
}

} // namespace
