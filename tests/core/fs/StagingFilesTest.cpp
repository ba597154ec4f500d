#include "core/fs/StagingFiles.h"
#include "core/fs/PathUtils.h"
#include "core/fs/WholeFile.h"
#include "core/text/NameBytes.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(StagingFiles, NamesCarryTheTagAndAreRecognisedByTheirOwner)
{
    const QString tag = QStringLiteral("vx4242-0a1b2c3d");
    EXPECT_EQ(CopyStagingName("/b/dir/a.txt", tag), "/b/dir/.a.txt.vx4242-0a1b2c3d.tmp");
    EXPECT_EQ(CopyStagingName("/b/.hidden", tag), "/b/..hidden.vx4242-0a1b2c3d.tmp");
    EXPECT_EQ(ArchiveStagingName("/b/Backup.zip", tag), "/b/Backup.vx4242-0a1b2c3d.tmp.zip");

    struct TCase {
        const char *Name;
        qint64 Owner;
    } cases[] = {
        {".a.txt.vx4242-0a1b2c3d.tmp", 4242},
        {"Backup.vx4242-0a1b2c3d.tmp.zip", 4242},
        {"Backup.vx17-ffffffff.tmp.z03", 17},        // a volume of a split archive
        {"noext.vx9-00000000.tmp", 9},
        {".vx31-aB3xY9.tmp", 31},                    // a copy of the file layer
        {".vx31-aB3xY.tmp", 0},
        {"a.txt.tmp", 0},                            // a file that merely ends in .tmp
        {"a.vx12-0a1b2c3.tmp", 0},                   // random part too short
        {"a.vx12-0A1B2C3D.tmp", 0},                  // never written in capitals
        {"a.vx0-0a1b2c3d.tmp", 0},                   // no process has id 0
        {"a.vx12-0a1b2c3d.tmp.zip.txt", 0},
        {"a.vx12-0a1b2c3d.tmpx", 0},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(StagingFileOwner(QString::fromUtf8(c.Name)), c.Owner) << c.Name;

    // Every name made is recognised as this process's.
    const QString mine = NewStagingTag();
    EXPECT_NE(mine, NewStagingTag()) << "a random part per run";
    EXPECT_EQ(StagingFileOwner(CopyStagingName("/d/x", mine).mid(3)), qint64(::getpid()));
    EXPECT_EQ(StagingFileOwner(ArchiveStagingName("/d/Backup.zip", mine).mid(3)), qint64(::getpid()));
}

TEST(StagingFiles, LongNamesAreShortenedToFitOneComponent)
{
    const QString tag = QStringLiteral("vx4242-0a1b2c3d");
    // Multi-byte characters are never cut in the middle.
    for (const QString &name : {QString(250, QChar('a')), QString(200, QChar(0x00E9)), QStringLiteral("\U0001F600").repeated(100)}) {
        const QString staged = CopyStagingName("/d/" + name, tag);
        const QString file = staged.mid(3);
        EXPECT_LE(QFile::encodeName(file).size(), 255) << name.size();
        EXPECT_TRUE(file.startsWith(QLatin1Char('.')));
        EXPECT_FALSE(file.contains(QChar::ReplacementCharacter));
        EXPECT_EQ(QString::fromUtf8(QFile::encodeName(file)), file) << "whole characters only";
        EXPECT_EQ(StagingFileOwner(file), 4242);
    }
}

TEST(StagingFiles, NamesThatFitAreKeptWholeAndOthersCutToFit)
{
    const QString tag = QStringLiteral("vx4242-0a1b2c3d");
    const qsizetype room = 255 - 1 - (1 + tag.size() + 4); // the dot before, ".tag.tmp" after
    // Around the length where a name stops fitting: one, two, three and
    // four bytes a character, and bytes that are no UTF-8.
    const QString units[] = {QStringLiteral("a"), QString(QChar(0x00E9)), QString(QChar(0x4E2D)),
                             QStringLiteral("\U0001F600"), BytesToName(QByteArray("\xff"))};
    for (const QString &unit : units) {
        const qsizetype unitBytes = NameToBytes(unit).size();
        for (qsizetype n = room / unitBytes / 3 - 2; n <= room / unitBytes + 2; ++n) {
            const QString name = QStringLiteral("x y\n") + unit.repeated(n);
            const QString staged = CopyStagingName("/d/sub dir/" + name, tag);
            ASSERT_TRUE(staged.startsWith("/d/sub dir/.")) << staged.toStdString();
            const QString file = staged.mid(11);
            EXPECT_LE(NameToBytes(file).size(), 255) << n;
            if (NameToBytes(name).size() <= room)
                EXPECT_EQ(file, QLatin1Char('.') + name + QLatin1Char('.') + tag + ".tmp") << n;
            else
                EXPECT_TRUE(name.startsWith(file.mid(1).chopped(tag.size() + 5))) << n;
            EXPECT_EQ(StagingFileOwner(file), 4242) << n << " " << unitBytes;
        }
    }
}

TEST(StagingFiles, OnlyLeftoversOfGoneProcessesAreDeleted)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A process id that no process has (beyond the kernel's limit).
    const QString gone = QStringLiteral("vx4194305-0a1b2c3d");
    const QString live = NewStagingTag();
    const QStringList deleted = {CopyStagingName(dir.filePath("a.txt"), gone),
                                 ArchiveStagingName(dir.filePath("Backup.zip"), gone),
                                 dir.filePath("Backup." + gone + ".tmp.z01")};
    const QStringList kept = {CopyStagingName(dir.filePath("a.txt"), live), dir.filePath("a.txt"),
                              dir.filePath("a.txt.tmp")};
    for (const QString &f : deleted + kept)
        vxtest::WriteFile(f, "x");
    // Neither a link nor a folder of that form is touched.
    const QString link = CopyStagingName(dir.filePath("l"), gone);
    ASSERT_EQ(::symlink("a.txt", QFile::encodeName(link).constData()), 0);
    const QString folder = CopyStagingName(dir.filePath("f"), gone);
    ASSERT_TRUE(QDir().mkpath(folder));

    QStringList got = RemoveOrphanedStagingFiles(dir.path());
    got.sort();
    QStringList want = deleted;
    want.sort();
    EXPECT_EQ(got, want);
    for (const QString &f : deleted)
        EXPECT_FALSE(QFile::exists(f)) << f.toStdString();
    for (const QString &f : kept)
        EXPECT_TRUE(QFile::exists(f)) << f.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

// A file replaced whole (a task, a settings file) removes first what a
// killed writer of this machine left beside it; what a process of another
// machine sharing the folder writes, a live writer's file, another file's
// leftover, a link and a folder stay.
TEST(StagingFiles, AFileReplacedWholeRemovesOnlyTheLeftoversOfGoneWritersOfThisMachine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath("Nacht.buj");
    vxtest::WriteFile(target, "[Global]\r\n");
    // This machine's mark: the four hex digits behind the process part.
    const QString mine = NewMachineStagingTag();
    const QString mark = mine.mid(StagingProcessPrefix().size(), 4);
    ASSERT_EQ(mark, NewMachineStagingTag().mid(StagingProcessPrefix().size(), 4)) << "one mark per machine";
    const QString other = QStringLiteral("%1").arg((mark.toUInt(nullptr, 16) + 1) & 0xFFFF, 4, 16, QLatin1Char('0'));
    // A process id that no process has (beyond the kernel's limit).
    const QString gone = QStringLiteral("vx4194305-");
    struct Case
    {
        const char *What;
        QString Path;
        bool Removed;
    };
    const Case cases[] = {
        {"a gone writer of this machine", CopyStagingName(target, gone + mark + "0a1b"), true},
        {"another gone writer of this machine", CopyStagingName(target, gone + mark + "ffff"), true},
        {"a writer of another machine", CopyStagingName(target, gone + other + "0a1b"), false},
        {"a live writer of this machine", CopyStagingName(target, StagingProcessPrefix() + mark + "0a1b"), false},
        {"another file's leftover", CopyStagingName(dir.filePath("Woche.buj"), gone + mark + "0a1b"), false},
        {"a name that merely begins alike", dir.filePath(".Nacht.buj.vx4194305-" + mark + "0a1b.tmp.old"), false},
    };
    for (const Case &c : cases)
        vxtest::WriteFile(c.Path, QByteArray(1 << 20, 'x'));
    const QString link = CopyStagingName(target, gone + mark + "1111");
    ASSERT_EQ(::symlink("Nacht.buj", QFile::encodeName(link).constData()), 0);
    const QString folder = CopyStagingName(target, gone + mark + "2222");
    ASSERT_TRUE(QDir().mkpath(folder));

    ASSERT_EQ(ReplaceFileWhole(target, QByteArray("[Global]\r\nBackupCount=2\r\n")), 0);
    EXPECT_EQ(vxtest::ReadFile(target), "[Global]\r\nBackupCount=2\r\n");
    for (const Case &c : cases)
        EXPECT_EQ(QFileInfo::exists(c.Path), !c.Removed) << c.What;
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // Nothing of the replacement itself is left.
    QStringList names = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    EXPECT_EQ(names.size(), 1 + 4 + 2) << names.join(' ').toStdString();
}

TEST(StagingFiles, FinalNameOfACopyStagingName)
{
    const QString tag = NewStagingTag();
    const struct
    {
        QString Name, Final;
    } cases[] = {
        {ExtractLastDir(CopyStagingName("/d/a.txt", tag)), "a.txt"},
        {ExtractLastDir(CopyStagingName("/d/.hidden", tag)), ".hidden"},
        {ExtractLastDir(CopyStagingName("/d/new\nline.vx1-00000000.tmp", tag)), "new\nline.vx1-00000000.tmp"},
        {".a.txt.vx12-0a1b2c3d.tmp", "a.txt"},
        {"a.txt.vx12-0a1b2c3d.tmp", ""},          // not hidden
        {".vx12-abcDEF.tmp", ""},                 // a copy of the file layer
        {"Backup.vx12-0a1b2c3d.tmp.zip", ""},     // an archive
        {".a.txt.vx0-0a1b2c3d.tmp", ""},
        {".a.txt", ""},
        {BytesToName(".r\xFF.txt.vx12-0a1b2c3d.tmp"), BytesToName("r\xFF.txt")}, // bytes that are no UTF-8
    };
    for (const auto &c : cases)
        EXPECT_EQ(CopyStagingFinalName(c.Name), c.Final) << c.Name.toStdString();
}

} // namespace
