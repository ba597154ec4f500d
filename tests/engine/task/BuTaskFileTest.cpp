/*
 * Checks how a TBuTask is read from and written to its ini-style task file: settings, folders,
 * masks, stored passwords and run counters. Free helpers build a task with settings off their
 * defaults and flatten a task into name and text pairs, so that two tasks compare as lists. The
 * TaskFileTest fixture gives each test a temporary folder tree, default program settings and
 * recording handlers, and turns fixture texts or a few lines into UTF-16 files. A typical test
 * loads such a file, looks at the members, saves the task under another name and reads the result
 * back through TMemIniFile. Program settings, date format, handlers, mount table and umask are
 * process-wide, so a test that changes one has to put it back.
 */
#include "engine/task/BuTask.h"

#include "core/transfer/Crypt.h"
#include "core/sys/InitProg.h"
#include "core/settings/IniSecrets.h"
#include "core/settings/LogMode.h"
#include "core/seams/MsgDialogs.h"
#include "core/seams/StatusSink.h"
#include "core/fs/FileUtils.h"
#include "core/settings/StoredDates.h"
#include "core/text/Translate.h"
#include "core/settings/VxUtils.h"
#include "core/fs/XlFileUtils.h"
#include "core/text/SystemErrors.h"
#include "tests/core/ListedMountTable.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <limits>

namespace {

// The wall-clock fields go in as UTC, so the time zone of the machine cannot move them or hit a
// daylight-saving gap. They come out unchanged in the stored form: Day(2024, 6, 1, QTime(12, 0))
// as a start time is written as "2024-06-01 12:00:00".
TDateTime Day(int Y, int M, int D, QTime Time = QTime(0, 0))
{
    TDateTime v = 0;
    TryQDateTimeToDateTime(QDateTime(QDate(Y, M, D), Time, Qt::UTC), v);
    return v;
}

// Group 1 is the plain password. The dot does not match a line end but the match is greedy, so a
// line may hold one token: with two, group 1 would run on to the closing braces of the last.
const QRegularExpression PasswordToken(QStringLiteral("\\{\\{pwd:(.*)\\}\\}"));

using TMemberList = QList<std::pair<QString, QString>>;

// What the reader of [Global] fills, member by member as text.
TMemberList GlobalMembers(const TBuTask &t)
{
    // Flags become "0" or "1" and numbers become digits, so that one pair type serves each member
    // and a failed comparison prints readable text.
    const auto b = [](bool v) { return QString::number(int(v)); };
    const auto n = [](auto v) { return QString::number(v); };
    // Yields name, folder mode, folder prefix, folder suffix, file suffix, then highest count,
    // lowest count and age in weeks, as in "bak 0|bp|bs-#3/2/1|bs-# 3/1/2". The three texts go in
    // with a single arg() call, so a marker inside one is not filled by the next. The numbers
    // follow in later calls, so the texts must not contain a percent sign followed by a digit.
    const auto s = [](const TSecSettings &v, const char *Name) {
        return QStringLiteral("%1 %2|%3|%4|%5 %6/%7/%8")
            .arg(Name)
            .arg(Ord(v.DirMode))
            .arg(v.DirPrefix, v.DirSuffix, v.FileSuffix)
            .arg(v.MaxHist)
            .arg(v.MinHist)
            .arg(v.AgeInWeeks);
    };
    // The wait comes before the error level here, which is the reverse of the order in which
    // SetEveryGlobalKey lists them in its braces.
    const auto prog = [](const TExternalProg &v) {
        return QStringLiteral("%1|%2|%3").arg(v.Command).arg(v.Wait).arg(v.ErrorLevel);
    };
    // The position of an entry counts: ExpectSameMembers pairs two lists by index, and the list of
    // defaults in AFileWithoutKeysGivesTheDefaults repeats this order by hand. A setting added
    // here also needs a value off its default in SetEveryGlobalKey, or EveryGlobalKeyRoundTrips
    // fails for it, and an entry at the same place in that list of defaults.
    return {
        {"BuFtp", b(t.BuFtp)}, {"BuZiel", t.BuZiel}, {"TaskNote", t.TaskNote},
        {"TaskPwd", QString::fromLatin1(t.TaskPwd)}, {"DriveId", t.DriveId},
        {"FtpPar.Host", t.FtpPar.Host}, {"MaxRate", n(t.MaxRate)}, {"FullSpeed", b(t.FullSpeed)},
        {"TaskPriority", n(t.TaskPriority)}, {"MailMode", n(Ord(t.MailMode))}, {"MailData.SMTP", t.MailData.SMTP},
        {"MailData.Recipients", t.MailData.Recipients}, {"cbSourceDelete", b(t.cbSourceDelete)},
        {"DelSourceDelDir", n(t.DelSourceDelDir)}, {"cbVerify", b(t.cbVerify)}, {"UseVss", b(t.UseVss)},
        {"cbCompress", b(t.cbCompress)}, {"cbZipCompress", b(t.cbZipCompress)}, {"AktNoComp", t.AktNoComp.join('|')},
        {"LastCrypt", n(t.LastCrypt)}, {"EncryptMode", n(t.GetEncryptMode())}, {"cbEncNames", b(t.cbEncNames)},
        {"EncChg", b(t.EncChg)}, {"cbFixPwd", b(t.cbFixPwd)}, {"CryptPwd", QString::fromLatin1(t.CryptPwd)},
        {"FnMode", n(Ord(t.FnMode))}, {"TaskBufferSize", n(t.TaskBufferSize)}, {"CopyTimeout", n(t.CopyTimeout)},
        {"TimeOutMax", n(t.TimeOutMax)}, {"TaskProtMode", n(t.TaskProtMode)}, {"ShowErrors", b(t.ShowErrors)},
        {"TaskLogName", t.TaskLogName}, {"DeltaTime", n(t.DeltaTime)}, {"DstIgnore", n(t.DstIgnore)},
        {"CompareMode", n(t.CompareMode)}, {"IgnoreJunctions", b(t.IgnoreJunctions)},
        {"UseJunctions", b(t.UseJunctions)}, {"FollowJunctions", b(t.FollowJunctions)}, {"ScanDirs", b(t.ScanDirs)},
        {"NoWriteCache", b(t.NoWriteCache)}, {"WriteTsFile", b(t.WriteTsFile)}, {"SkipDir", b(t.SkipDir)},
        {"DisplayOff", b(t.DisplayOff)}, {"NoVolCheck", b(t.NoVolCheck)}, {"ReplMode", n(Ord(t.ReplMode))},
        {"ReplChar", QString(t.ReplChar)}, {"UserAccount", t.UserAccount}, {"UserPwd", t.UserPwd},
        {"DestMode", n(t.DestMode)}, {"UserZipName", t.UserZipName}, {"ZipNameEdit", t.ZipNameEdit},
        {"MaxZipSize", n(t.MaxZipSize)}, {"SyncMode", n(t.SyncMode)}, {"SyncBefore", b(t.SyncBefore)},
        {"cbSyncRecycle", b(t.cbSyncRecycle)}, {"KeepBakCB", b(t.KeepBakCB)}, {"BakSec", s(t.BakSec, "bak")},
        {"KeepSyncCB", b(t.KeepSyncCB)}, {"SyncSec", s(t.SyncSec, "sync")}, {"cbCopySummary", b(t.cbCopySummary)},
        {"cbAltStreams", b(t.cbAltStreams)}, {"cbCopyPerms", b(t.cbCopyPerms)},
        {"cbCreationTime", b(t.cbCreationTime)}, {"cbNoAttributes", b(t.cbNoAttributes)}, {"cbDelDir", b(t.cbDelDir)},
        {"CmdEnc", n(t.CmdEnc)}, {"BuPreCmd", prog(t.BuPreCmd)}, {"BuPostCmd", prog(t.BuPostCmd)},
        {"ClearDest", b(t.ClearDest)}, {"ResArchivCB", b(t.ResArchivCB)}, {"UseArchivCB", b(t.UseArchivCB)},
        {"cbArchFile", b(t.cbArchFile)}, {"BackupCount", n(t.BackupCount)},
        {"LastBackupTime", FormatStoredDateTime(t.LastBackupTime)}, {"MaskExprs", t.MaskExprs.join('|')},
    };
}

// The fatal checks return from this helper alone; the calling test goes on. What names the case in
// the failure text, since the same members are compared for several files.
void ExpectSameMembers(const TMemberList &Actual, const TMemberList &Expected, const QString &What)
{
    ASSERT_EQ(Actual.size(), Expected.size()) << What.toStdString();
    for (qsizetype i = 0; i < Actual.size(); ++i) {
        // A wrong name means that the two lists are shifted against each other, so the comparison
        // stops there. A wrong value does not stop it, and one run reports all values that differ.
        ASSERT_EQ(Actual[i].first, Expected[i].first);
        EXPECT_EQ(Actual[i].second.toStdString(), Expected[i].second.toStdString())
            << What.toStdString() << ": " << Actual[i].first.toStdString();
    }
}

// A task with one folder whose every [Global] setting differs from what a
// file without the key gives. Some keys exclude each other on reading, so
// two kinds: Zip, a zip method with encrypted names and a sync mode; else a
// folder method that empties the destination first (no sync mode then) and
// keeps its commands encrypted.
void SetEveryGlobalKey(TBuTask &t, bool Zip)
{
    // Starting from the new-task defaults gives the members not set below a known value, so that
    // two tasks built here are alike. The two fixture files read by
    // FilesOfTheEarlierWriterReadAndWriteTheSame must hold the same values: a value changed here
    // has to be changed there too.
    t.SetTaskDefaults();
    t.BuFtp = Zip;
    t.BuZiel = "/backup/%username%";
    // The quotes belong to the text, which also starts and ends with one. The note therefore
    // covers quote handling in both directions; the file holds "#" in place of a quote, as the
    // legacy test shows with "Old #task#".
    t.TaskNote = "\"Daily documents\",\"say \"\"hi\"\"\"";
    t.TaskPwd = "protect me";
    t.DriveId = "Disk?";
    t.FtpPar.Host = "ftp.example.org";
    t.MaxRate = 250;
    t.FullSpeed = false;
    t.TaskPriority = 5;
    t.MailMode = Zip ? mmError : mmAlways;
    t.MailData.SMTP = "smtp.example.org";
    t.MailData.Recipients = "a@example.org";
    t.cbSourceDelete = true;
    t.DelSourceDelDir = 2;
    t.cbVerify = true;
    t.UseVss = true;
    // Reading switches zip compression off when compression is off, so the two flags move
    // together. Zip compression without compression would come back as false and fail the round
    // trip.
    t.cbCompress = Zip;
    t.cbZipCompress = Zip;
    // The empty list is a case of its own: it is stored as "#", because an empty value in the file
    // stands for the list of the program settings.
    t.AktNoComp = Zip ? QStringList({"jpg", "png"}) : QStringList();
    t.SetEncryptMode(Zip ? EncryptAes256 : EncryptAuto);
    // Has to follow SetEncryptMode, since it copies the mode that was just chosen.
    t.LastCrypt = t.GetEncryptMode();
    t.cbEncNames = Zip;
    t.EncChg = true;
    // Holds only together with the password set on the next line: the reader drops the flag when
    // no fixed password is stored.
    t.cbFixPwd = true;
    t.CryptPwd = "fixed secret";
    t.FnMode = Zip ? tcUpper : tcLower;
    t.TaskBufferSize = 1048576;
    t.CopyTimeout = 90;
    t.TimeOutMax = 7;
    t.TaskProtMode = 0x86;
    // Stored in the same number as TaskProtMode. In ReadRules the value 1029 reads as mode 5 with
    // this flag set, the flag being the remaining 1024.
    t.ShowErrors = true;
    t.TaskLogName = "%taskname%-own.log";
    t.DeltaTime = 3;
    t.DstIgnore = 1;
    t.CompareMode = Zip ? CompareOtherSize : CompareOtherTime;
    // Has to be off for the next line to last: with junctions ignored, the reader clears both
    // UseJunctions and FollowJunctions.
    t.IgnoreJunctions = false;
    t.UseJunctions = t.FollowJunctions = t.ScanDirs = t.NoWriteCache = t.WriteTsFile = true;
    t.SkipDir = t.DisplayOff = t.NoVolCheck = true;
    t.ReplMode = cpSimple;
    t.ReplChar = QLatin1Char('_');
    t.UserAccount = "share-user";
    t.UserPwd = "share pass";
    t.DestMode = Zip ? DestModeZipByRootDir : DestModeFullPath;
    t.UserZipName = "Backup-%date%";
    // For one archive per root folder the name shown begins with a translated placeholder, and the
    // file takes what follows it, here "-Docs". The folder method has no placeholder, so its name
    // is stored as it stands.
    t.ZipNameEdit = Zip ? Tr("<root directory>") + "-Docs" : QStringLiteral("Docs-%date%");
    // This is 2 to the power of 32, the first size that no longer fits 32 bits. Cut to 32 bits on
    // the way it would come back as 0.
    t.MaxZipSize = 4294967296LL;
    // Goes with ClearDest below: the task that empties the destination has no sync mode, the other
    // one has a sync mode and does not empty. Each of the two members is thus off its default in
    // one of the tasks.
    t.SyncMode = Zip ? SyncModeSelectedDelete : SyncModeOff;
    t.SyncBefore = t.cbSyncRecycle = t.KeepBakCB = t.KeepSyncCB = true;
    t.BakSec.DirMode = sdSepDir;
    t.BakSec.DirPrefix = "~old";
    t.BakSec.FileSuffix = "bak-#";
    // The three numbers are separate members but travel with the suffix: in
    // AFileWithoutKeysGivesTheDefaults a program suffix of "bs-#3/2/1" is taken apart into the
    // file suffix "bs-#", at most 3, 2 weeks and at least 1.
    t.BakSec.MaxHist = 5;
    t.BakSec.MinHist = 2;
    t.BakSec.AgeInWeeks = 4;
    t.SyncSec.DirMode = Zip ? sdRootDrive : sdNone;
    t.SyncSec.DirPrefix = "_gone";
    t.SyncSec.DirSuffix = "%bdate%";
    // Must not be empty for the folder kind: when the copies stay in place, the reader puts "sync"
    // where no suffix is given.
    t.SyncSec.FileSuffix = "+sync";
    t.cbCopySummary = t.cbAltStreams = t.cbCopyPerms = t.cbNoAttributes = t.cbDelDir = true;
    // Set to false because a file without the key gives true.
    t.cbCreationTime = false;
    t.CmdEnc = Zip ? 0 : 1;
    // The braces take command, error level and wait, in that order: 3 is the error level here and
    // ExtProgEnabled | 40 the wait. For the command after the run the middle value is a set of
    // conditions in place of a level.
    t.BuPreCmd = {"\"/usr/local/bin/pre tool\" --mode fast", 3, ExtProgEnabled | 40};
    t.BuPostCmd = {"/usr/bin/logger done", PostCondCanceled | PostCondError | PostCondIdle, 0xB01E};
    t.ClearDest = !Zip;
    // Reading clears cbArchFile when neither UseArchivCB nor ClearDest is set. The zip task has
    // the first and the folder task the second, so the flag survives in both.
    t.ResArchivCB = t.cbArchFile = true;
    t.UseArchivCB = Zip;
    t.BackupCount = 12;
    t.LastBackupTime = Day(2024, 3, 5, QTime(21, 7, 9));
    t.MaskExprs = {"cache", "#^build( tmp)?$"};
    // A folder is required: a task without one is saved with nine keys in [Global], and most of
    // the settings above would be lost. The path does not exist on purpose, as this folder serves
    // the settings and is not to be scanned.
    auto dir = std::make_unique<TExtensionList>(TTimePeriod{}, sdmNormal);
    dir->VPath = dir->SPath = "/nonexistent/voskara/src";
    t.DirList.push_back(std::move(dir));
}

// Gives each test its own folder tree and the program's default settings, and records messages and
// status texts in members in place of showing them. The folder names matter to the mask tests:
// "cache" occurs at two depths, and "build tmp" and "My Docs" contain blanks.
class TaskFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both globals are saved before the first fatal check. GoogleTest calls TearDown even
        // after SetUp has failed, and it would otherwise overwrite the real settings with empty
        // ones.
        SavedSettings = ProgSettings;
        DefaultSettings(ProgSettings, QStringLiteral("/tmp/tasks"), QStringLiteral("Drv?"));
        SavedDateFormat = DateFormat;
        ASSERT_TRUE(Dir.isValid());
        Root = Dir.path();
        for (const char *sub : {"src/My Docs", "src/work", "src/sub/cache", "src/cache", "src/work/build tmp"})
            ASSERT_TRUE(QDir().mkpath(Root + QLatin1Char('/') + QLatin1String(sub)));
        // The handlers are members of the fixture and the globals now point to them, which is why
        // TearDown has to detach them before the object goes.
        SetMessageHandler(&Messages);
        SetStatusSink(&Status);
    }
    void TearDown() override
    {
        // Detached first, so that nothing is sent to Messages and Status once their fixture is
        // destroyed.
        SetMessageHandler(nullptr);
        SetStatusSink(nullptr);
        DateFormat = SavedDateFormat;
        ProgSettings = SavedSettings;
    }

    // A fixture with its tokens replaced; passwords encoded, or left as
    // tokens for the comparison. Comment lines are dropped.
    QString Fixture(const QString &Name, bool EncodePasswords) const
    {
        // The file is split at line feeds and trimmed, which also removes a carriage return, and
        // joined again with CR LF. Fixtures thus give the same text whichever line ends they were
        // checked out with. Blanks at the ends of a line are lost.
        const QByteArray raw = vxtest::ReadFile(vxtest::SourceDir() + "/tests/engine/fixtures/" + Name);
        QStringList lines;
        for (const QString &l : QString::fromUtf8(raw).split('\n')) {
            if (!l.startsWith(';'))
                lines << l.trimmed();
        }
        QString text = lines.join("\r\n");
        text.replace("{{root}}", Root);
        // Falls back to the build's own number when no program version has been set, so that the
        // expected Version line follows the running build and needs no update in the fixture.
        text.replace("{{version}}", ProgramInfo.Version.isEmpty() ? GetBuildVersion() : ProgramInfo.Version);
        if (EncodePasswords) {
            QRegularExpressionMatch m;
            // Searches from the start after each replacement, since the encoded text differs in
            // length from the token and older offsets would no longer fit. The loop ends because
            // each round removes one token.
            while ((m = PasswordToken.match(text)).hasMatch()) {
                const QByteArray code = EncryptPassword(GetStorageKey(false), m.captured(1).toLatin1(), 64, false);
                text.replace(m.capturedStart(), m.capturedLength(), QString::fromLatin1(code));
            }
        }
        return text;
    }

    // Text as a task file: UTF-16LE with a byte-order mark.
    QString WriteTask(const QString &Name, const QString &Text) const
    {
        // An existing file of that name is replaced. The text goes out as its UTF-16 code units,
        // two bytes each and without a terminator; utf16() gives them in the byte order of the
        // machine, so the mark fits on little-endian ones.
        const QString path = Root + QLatin1Char('/') + Name;
        QByteArray data("\xFF\xFE", 2);
        data.append(reinterpret_cast<const char *>(Text.utf16()), Text.size() * 2);
        vxtest::WriteFile(path, data);
        return path;
    }

    QString FixtureTask(const QString &Name) { return WriteTask(Name, Fixture(Name, true)); }

    // A small task: [Global] lines and folders on the test's src folder.
    QString SmallTask(const QStringList &GlobalLines, int Folders = 1)
    {
        // The caller's lines come before DirCount within [Global], so they must not open a section
        // of their own: DirCount would then land in that section.
        QString text = "[Global]\r\n" + GlobalLines.join("\r\n") + "\r\n";
        text += QStringLiteral("DirCount=%1\r\n").arg(Folders);
        // The number is padded to three digits at least, not cut to three: folder 5 gives "Dir005"
        // and folder 1001 gives "Dir1001". All folders share one source, which exists, so each of
        // them is available.
        for (int i = 0; i < Folders; ++i)
            text += QStringLiteral("[Dir%1]\r\nSource=%2/src\r\n").arg(i, 3, 10, QLatin1Char('0')).arg(Root);
        // The name is fixed, so a second call in a test overwrites the first file. Load one small
        // task before making the next.
        return WriteTask(QStringLiteral("small.buj"), text);
    }

    // Compares the lines of a saved task with the expected fixture lines;
    // password values are compared by what they decode to.
    void ExpectSameTask(const QString &SavedFile, const QString &ExpectedText) const
    {
        // Both sides are read through TMemIniFile, so the encodings may differ: the expected text
        // is written as UTF-8 with its mark, the saved task is UTF-16. Lines are compared by
        // position, which makes the order of sections and keys part of the check.
        const QStringList saved = TMemIniFile(SavedFile).GetLines();
        const QString expectedFile = Root + "/expected.ini";
        vxtest::WriteFile(expectedFile, "\xEF\xBB\xBF" + ExpectedText.toUtf8());
        const QStringList expected = TMemIniFile(expectedFile).GetLines();
        ASSERT_EQ(saved.size(), expected.size()) << saved.join('\n').toStdString();
        for (qsizetype i = 0; i < saved.size(); ++i) {
            // An encoded password is different after each save, so such a line is split: the key
            // has to be equal, the plain password must not occur in the stored text, and decoding
            // with the storage key has to give it back.
            const QRegularExpressionMatch m = PasswordToken.match(expected[i]);
            if (m.hasMatch()) {
                const QString key = expected[i].section('=', 0, 0);
                // Takes everything after the first equals sign, so that a further one inside the
                // encoded text is not cut off.
                const QString code = saved[i].section('=', 1);
                EXPECT_EQ(saved[i].section('=', 0, 0).toStdString(), key.toStdString());
                EXPECT_FALSE(code.contains(m.captured(1))) << key.toStdString();
                EXPECT_EQ(DecryptPassword(GetStorageKey(false), code.toLatin1(), false), m.captured(1).toLatin1())
                    << key.toStdString();
            } else {
                EXPECT_EQ(saved[i].toStdString(), expected[i].toStdString()) << "line " << i;
            }
        }
    }

    QTemporaryDir Dir;
    QString Root;
    THeadlessMessageHandler Messages;
    THeadlessStatusSink Status;
    TVxSettings SavedSettings;
    QString SavedDateFormat;
};

} // namespace

// The widest of the tests: reads the full fixture, checks what a run would use, saves, and
// compares the saved lines with the same fixture. It then saves once more to show that nothing but
// the stored passwords varies.
TEST_F(TaskFileTest, FullTaskLoadsAndSavesEveryKey)
{
    TBuTask t;
    QList<TEditStatus> states;
    t.Seams.EditStatusChanged = [&](TEditStatus s) { states << s; };
    // The second argument tells a load from an import. With true the file's settings are taken
    // along with its folders; with false the folders are appended and the settings stay, as
    // GivingUpOnAMissingVolumeEndsTheLoad shows.
    ASSERT_TRUE(t.LoadTaskFile(FixtureTask("full.buj"), true, iaQuiet));
    EXPECT_EQ(t.EditStatus, TEditStatus::esSaved);
    EXPECT_FALSE(t.UpdateBusy);

    // What the run reads, without any window.
    EXPECT_EQ(t.BuZiel, "/backup/%username%");
    EXPECT_EQ(t.TaskNote, "\"Daily documents\",\"say \"\"hi\"\"\"");
    EXPECT_EQ(t.TaskPwd, "protect me");
    EXPECT_EQ(t.MaxRate, 250);
    EXPECT_FALSE(t.FullSpeed);
    EXPECT_EQ(t.MailMode, mmError);
    EXPECT_EQ(t.MailData.Password, "mail pass");
    EXPECT_EQ(t.MailData.CryptKey, "zip key");
    EXPECT_EQ(t.MailData.ZipMode, zmEncrypt);
    EXPECT_EQ(t.FtpPar.Password, "ftp pass");
    EXPECT_EQ(t.FtpPar.InvalidChars, " :");
    EXPECT_EQ(t.FtpPar.Proxy.Password, "proxy pass");
    EXPECT_EQ(t.UserAccount, "share-user");
    EXPECT_EQ(t.UserPwd, "share pass");
    EXPECT_TRUE(t.cbCompress && t.cbZipCompress);
    EXPECT_EQ(t.AktNoComp, QStringList({"jpg", "png", "zip"}));
    EXPECT_EQ(t.GetEncryptMode(), EncryptAes256);
    EXPECT_TRUE(t.rbEnc256);
    EXPECT_TRUE(t.cbEncNames && t.cbFixPwd);
    EXPECT_EQ(t.CryptPwd, "fixed secret");
    EXPECT_EQ(t.TaskProtMode, 0x86);
    EXPECT_TRUE(t.ShowErrors);
    EXPECT_EQ(t.LastLogFile, GetLogDir() + "full.log");
    EXPECT_EQ(t.CompareMode, 2);
    EXPECT_TRUE(t.UseJunctions && t.FollowJunctions);
    EXPECT_EQ(t.ReplChar, QChar('_'));
    EXPECT_EQ(t.DestMode, 4);
    EXPECT_EQ(t.ZipNameEdit, "Docs-%date%");
    EXPECT_EQ(t.MaxZipSize, 4294967296LL);
    EXPECT_EQ(t.BakSec.DirMode, sdSepDir);
    EXPECT_EQ(t.BakSec.FileSuffix, "bak-#");
    EXPECT_EQ(t.BakSec.MaxHist, 5);
    EXPECT_EQ(t.BakSec.MinHist, 2);
    EXPECT_EQ(t.BakSec.AgeInWeeks, 4);
    EXPECT_EQ(t.SyncSec.DirSuffix, "%bdate%");
    EXPECT_EQ(t.SyncSec.FileSuffix, "+sync");
    EXPECT_EQ(t.BuPreCmd.Command, "\"/usr/local/bin/pre tool\" --mode fast");
    EXPECT_EQ(t.BuPreCmd.Wait, ExtProgEnabled | 40);
    EXPECT_EQ(t.BuPostCmd.Wait, 0xB01E);
    EXPECT_EQ(t.BuPostCmd.ErrorLevel, PostCondCanceled | PostCondError | PostCondIdle);
    EXPECT_TRUE(t.ResArchivCB && t.UseArchivCB && t.cbArchFile);
    EXPECT_EQ(t.BackupCount, 12);
    EXPECT_EQ(FormatStoredDateTime(t.LastBackupTime), "2024-03-05 21:07:09");
    EXPECT_EQ(t.MaskExprs, QStringList({"cache", "#^build( tmp)?$", "*.tmp|temp"}));

    // Fatal, because the references below would otherwise point past the end of the list.
    ASSERT_EQ(t.DirList.size(), 2u);
    const TExtensionList &a = *t.DirList[0];
    EXPECT_TRUE(a.IsAvailable);
    EXPECT_EQ(a.SPath, Root + "/src");
    EXPECT_EQ(a.Attributes.Archive, amExclude);
    // Stored in two halves: 8589934591 is 1 times 4294967296 plus 4294967295. The low half has all
    // 32 bits set, so reading it as a signed number would give a wrong total.
    EXPECT_EQ(a.IBytes, 8589934591LL);
    EXPECT_EQ(a.ICount, 120);
    EXPECT_FALSE(a.DoUpdate);
    EXPECT_EQ(a.TmPeriod.Mode, tmSpan);
    EXPECT_EQ(a.TmPeriod.TmRef, trBoth);
    EXPECT_EQ(FormatStoredTime(a.TmPeriod.DayTime), "08:30");
    EXPECT_EQ(a.Include.Names(), QStringList({"doc", "txt", "my ext"}));
    // Chosen by hand, and added by the mask "cache" (not descended below a
    // match; "src/cache" matches too).
    EXPECT_EQ(a.SubDirList.Paths(),
              QStringList({Root + "/src/My Docs/", Root + "/src/cache/", Root + "/src/sub/cache/", Root + "/src/work/"}));
    // Masked entries come from a mask and are left out when the task is saved. Work was chosen by
    // hand, and that difference decides what the saved file lists.
    EXPECT_TRUE(a.SubDirList.IsMasked(Root + "/src/sub/cache/"));
    EXPECT_FALSE(a.SubDirList.IsMasked(Root + "/src/work/"));
    const TExtensionList &b = *t.DirList[1];
    EXPECT_FALSE(b.IsAvailable);
    EXPECT_FALSE(b.Selected);
    EXPECT_EQ(b.VName, "USBSTICK"); // kept: the folder's volume is missing
    EXPECT_EQ(b.SubDirMode, sdmFiles);
    EXPECT_TRUE(b.FFilter.Regular());
    EXPECT_TRUE(b.DoUpdate); // counters unknown
    // The status window showed the folder whose masks were applied.
    bool shown = false;
    for (const TStatusSinkRecord &r : Status.Records())
        shown = shown || r.Text == Root + "/src";
    EXPECT_TRUE(shown);

    // Saved again: every key in the writer's order, the missing
    // folder with its chosen subfolder, the mask entries left out.
    const QString saved = Root + "/saved.buj";
    // A load leaves the status at esSaved, so it is moved away first. Otherwise the check after
    // the save would hold even if saving did not touch it.
    t.SetEditStatus(TEditStatus::esChanged);
    ASSERT_TRUE(t.SaveTaskFile(saved));
    EXPECT_EQ(t.EditStatus, TEditStatus::esSaved);
    EXPECT_EQ(t.LoadedTaskName, saved);
    // The expected text keeps its password tokens, which lets ExpectSameTask compare those lines
    // by their decoded value.
    ExpectSameTask(saved, Fixture("full.buj", false));
    EXPECT_EQ(vxtest::ReadFile(saved).left(2), QByteArray("\xFF\xFE", 2));

    // Two saves differ in the stored password texts only.
    const QString again = Root + "/again.buj";
    ASSERT_TRUE(t.SaveTaskFile(again));
    // Only the position ties the lines of the two files together, so the sizes are checked before
    // the loop.
    const QStringList first = TMemIniFile(saved).GetLines();
    const QStringList second = TMemIniFile(again).GetLines();
    ASSERT_EQ(first.size(), second.size());
    int differing = 0;
    for (qsizetype i = 0; i < first.size(); ++i) {
        if (first[i] == second[i])
            continue;
        ++differing;
        EXPECT_TRUE(first[i].startsWith("Password=") || first[i].startsWith("TaskPwd=")
                    || first[i].startsWith("Encrypt="))
            << first[i].toStdString();
    }
    // One line for each password checked after loading: task, mail, mail zip key, FTP, FTP proxy,
    // account and fixed encryption password. A lower number would mean that two saves gave the
    // same stored text, or that a password was not written.
    EXPECT_EQ(differing, 7);
}

// Saves and reloads both kinds of task from SetEveryGlobalKey. A setting that is not written, or
// not read, comes back with its default and differs. That works only for values off their default,
// which is what the set of changed names proves at the end.
TEST_F(TaskFileTest, EveryGlobalKeyRoundTrips)
{
    TBuTask bare;
    // The defaults are taken from loading an empty [Global], not from SetTaskDefaults, because the
    // two differ: a new task keeps its TimeOutMax, while the reader sets 5 when the key is absent.
    ASSERT_TRUE(bare.LoadTaskFile(WriteTask("bare.buj", "[Global]\r\n"), true, iaQuiet));
    const TMemberList defaults = GlobalMembers(bare);
    QSet<QString> changed;
    for (const bool zip : {true, false}) {
        const QString what = zip ? "zip method" : "folder method";
        TBuTask t;
        SetEveryGlobalKey(t, zip);
        const QString file = Root + "/every.buj";
        ASSERT_TRUE(t.SaveTaskFile(file));
        TBuTask u;
        ASSERT_TRUE(u.LoadTaskFile(file, true, iaQuiet));
        ExpectSameMembers(GlobalMembers(u), GlobalMembers(t), what);
        const TMemberList members = GlobalMembers(t);
        // It is enough that a member moves in one of the two tasks. ClearDest, for example, stays
        // at 0 in the zip task and becomes 1 in the folder task, while SyncMode does the opposite.
        for (qsizetype i = 0; i < members.size(); ++i) {
            if (members[i].second != defaults[i].second)
                changed.insert(members[i].first);
        }
    }
    // Between them the two tasks move every member off its default.
    for (const auto &[name, value] : defaults)
        EXPECT_TRUE(changed.contains(name)) << name.toStdString();
}

TEST_F(TaskFileTest, FilesOfTheEarlierWriterReadAndWriteTheSame)
{
    // Written by the writer before its keys became one table.
    for (const bool zip : {true, false}) {
        const QString name = zip ? "global-zip.buj" : "global-folders.buj";
        const QString file = Root + QLatin1Char('/') + name;
        // Works on a copy, so the fixture itself is not touched. QFile::copy refuses an existing
        // target, but each round has its own name in a fresh folder.
        ASSERT_TRUE(QFile::copy(vxtest::SourceDir() + "/tests/engine/fixtures/" + name, file));
        TBuTask expected;
        SetEveryGlobalKey(expected, zip);
        TBuTask t;
        ASSERT_TRUE(t.LoadTaskFile(file, true, iaQuiet)) << name.toStdString();
        ExpectSameMembers(GlobalMembers(t), GlobalMembers(expected), name);

        // Saved again: the same lines in the same order up to the folders;
        // stored secrets get a new salt with every save, so they are
        // compared by what they read.
        const QString saved = Root + "/saved.buj";
        ASSERT_TRUE(t.SaveTaskFile(saved));
        // Returns the lines in front of the first folder section. Should "[Dir000]" not be found,
        // indexOf gives -1 and mid then returns the whole file.
        const auto settingLines = [](const QString &File) {
            const QStringList lines = TMemIniFile(File).GetLines();
            return lines.mid(0, lines.indexOf("[Dir000]"));
        };
        const QStringList before = settingLines(file);
        const QStringList after = settingLines(saved);
        ASSERT_EQ(after.size(), before.size()) << name.toStdString();
        // The keys whose lines may differ after the save. Version follows the running program, the
        // passwords get a new salt, and the two commands are encrypted in the folder kind. A
        // difference in another key fails the test.
        const QStringList secrets = {"Version", "TaskPwd", "Password", "PreCommand", "PostCommand"};
        for (qsizetype i = 0; i < before.size(); ++i) {
            const QString key = before[i].section('=', 0, 0);
            if (after[i] != before[i]) {
                EXPECT_EQ(after[i].section('=', 0, 0), key);
                EXPECT_TRUE(secrets.contains(key)) << after[i].toStdString();
            }
        }
        TBuTask u;
        ASSERT_TRUE(u.LoadTaskFile(saved, true, iaQuiet));
        ExpectSameMembers(GlobalMembers(u), GlobalMembers(expected), "saved " + name);
    }
}

TEST_F(TaskFileTest, KeysOfALaterVersionSurviveASave)
{
    // CompareExact stands for a key the reader knows from older files and turns into CompareMode,
    // whereas FutureKey is unknown to it. The save has to drop the first and carry the second
    // along.
    const QString file = SmallTask({"FutureKey=kept value", "CompareExact=1", "Compress=1"});
    {
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(file, false);
        ini.WriteString("Future", "Setting", "x");
        ini.WriteString("Dir000", "FutureFolderKey", "y"); // a folder's section is the folder's own
        ini.UpdateFile();
    }
    TBuTask t;
    ASSERT_TRUE(t.LoadTaskFile(file, true, iaQuiet));
    const QString saved = Root + "/saved.buj";
    ASSERT_TRUE(t.SaveTaskFile(saved));
    const TMemIniFile ini(saved);
    EXPECT_EQ(ini.ReadString("Global", "FutureKey", {}), "kept value");
    EXPECT_EQ(ini.ReadString("Future", "Setting", {}), "x");
    EXPECT_FALSE(ini.ValueExists("Global", "CompareExact")); // an older key this version replaced
    EXPECT_EQ(ini.ReadString("Global", "Compress", {}), "1");
    EXPECT_FALSE(ini.ValueExists("Dir000", "FutureFolderKey"));
    // A new task keeps nothing of the one before.
    t.SetTaskDefaults();
    ASSERT_TRUE(t.SaveTaskFile(saved));
    EXPECT_FALSE(TMemIniFile(saved).ValueExists("Global", "FutureKey"));
}

// Folder sections from the thousandth on are folders' too: a folder removed
// before a save leaves nothing of its section behind.
TEST_F(TaskFileTest, FolderSectionsBeyondTheThousandthAreNotKeptAsUnknown)
{
    // 1002 folders are numbered Dir000 to Dir1001, so the last two have four digits.
    const QString file = SmallTask({}, 1002);
    {
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(file, false);
        ini.WriteString("Dir1001", "FutureFolderKey", "y");
        ini.UpdateFile();
    }
    TBuTask t;
    ASSERT_TRUE(t.LoadTaskFile(file, true, iaQuiet));
    ASSERT_EQ(t.DirList.size(), 1002u);
    // The unknown key in [Dir1001] must not be collected, because that section belongs to a
    // folder. If it were, the save below would write the section again although its folder is
    // gone.
    EXPECT_TRUE(t.KeptKeys.isEmpty());
    t.DirList.pop_back();
    const QString saved = Root + "/saved.buj";
    ASSERT_TRUE(t.SaveTaskFile(saved));
    const TMemIniFile ini(saved);
    EXPECT_EQ(ini.ReadInteger("Global", "DirCount", 0), 1001);
    // After the last folder is removed 1001 remain, numbered 0 to 1000. Dir1000 is therefore the
    // last section that may appear.
    EXPECT_TRUE(ini.SectionExists("Dir1000"));
    EXPECT_FALSE(ini.SectionExists("Dir1001"));
}

TEST_F(TaskFileTest, AFileWithoutKeysGivesTheDefaults)
{
    // Program settings off their own defaults, to tell which defaults they give.
    ProgSettings.OtherSettings.DefDriveId = "Prog?";
    ProgSettings.CopySettings.CompMode = 2;
    ProgSettings.CopySettings.NoCompress = "gz,7z";
    ProgSettings.CopySettings.BufferSize = 65536;
    // The task takes 70, which is 0x46, from 0x4C6: the bits 0x80 and 0x400 are not passed on.
    // ShowErrors is expected to be 0 although 0x400 is the bit that sets it in a task file.
    ProgSettings.LogSettings.LogMode = 0x4C6;
    ProgSettings.SecCopySettings.BakPrefix = "bp";
    // Ends up in two members: the folder suffix takes the text whole, while the file suffix takes
    // "bs-#" and leaves 3/2/1 to the highest count, the age in weeks and the lowest count. The
    // expected text shows them as 3/1/2, since the helper prints the lowest count before the age.
    ProgSettings.SecCopySettings.BakSuffix = "bs-#3/2/1";
    ProgSettings.SecCopySettings.SyncPrefix = "sp";
    ProgSettings.SecCopySettings.SyncSuffix = "ss";
    // Same names and order as in GlobalMembers. The date 1899-12-30 is what a time value of 0
    // prints as and means that there was no backup yet; TaskProtMode is shown in decimal.
    const TMemberList expected = {
        {"BuFtp", "0"}, {"BuZiel", ""}, {"TaskNote", ""}, {"TaskPwd", ""},
        {"DriveId", "Prog?"}, {"FtpPar.Host", ""}, {"MaxRate", "0"}, {"FullSpeed", "1"}, {"TaskPriority", "3"},
        {"MailMode", "0"}, {"MailData.SMTP", ""}, {"MailData.Recipients", ""}, {"cbSourceDelete", "0"},
        {"DelSourceDelDir", "0"}, {"cbVerify", "0"}, {"UseVss", "0"}, {"cbCompress", "1"}, {"cbZipCompress", "0"},
        {"AktNoComp", "gz|7z"}, {"LastCrypt", "0"}, {"EncryptMode", "0"}, {"cbEncNames", "0"}, {"EncChg", "0"},
        {"cbFixPwd", "0"}, {"CryptPwd", ""}, {"FnMode", "0"}, {"TaskBufferSize", "65536"}, {"CopyTimeout", "60"},
        {"TimeOutMax", "5"}, {"TaskProtMode", "70"}, {"ShowErrors", "0"}, {"TaskLogName", ""}, {"DeltaTime", "2"},
        {"DstIgnore", "2"}, {"CompareMode", "0"}, {"IgnoreJunctions", "1"}, {"UseJunctions", "0"},
        {"FollowJunctions", "0"}, {"ScanDirs", "0"}, {"NoWriteCache", "0"}, {"WriteTsFile", "0"}, {"SkipDir", "0"},
        {"DisplayOff", "0"}, {"NoVolCheck", "0"}, {"ReplMode", "0"}, {"ReplChar", "~"}, {"UserAccount", ""},
        {"UserPwd", ""}, {"DestMode", "0"}, {"UserZipName", "VX-Zip-%date%"}, {"ZipNameEdit", "VX-Zip-%date%"},
        {"MaxZipSize", "0"},
        {"SyncMode", "0"}, {"SyncBefore", "0"}, {"cbSyncRecycle", "0"}, {"KeepBakCB", "0"},
        {"BakSec", "bak 0|bp|bs-#3/2/1|bs-# 3/1/2"}, {"KeepSyncCB", "0"}, {"SyncSec", "sync 0|sp|sp|ss 1/1/0"},
        {"cbCopySummary", "0"}, {"cbAltStreams", "0"}, {"cbCopyPerms", "0"}, {"cbCreationTime", "1"},
        {"cbNoAttributes", "0"}, {"cbDelDir", "0"}, {"CmdEnc", "0"}, {"BuPreCmd", "|0|1"}, {"BuPostCmd", "|0|1"},
        {"ClearDest", "0"}, {"ResArchivCB", "0"}, {"UseArchivCB", "0"}, {"cbArchFile", "0"}, {"BackupCount", "1"},
        {"LastBackupTime", "1899-12-30 00:00:00"}, {"MaskExprs", ""},
    };
    TBuTask t;
    t.TimeOutMax = 9; // a new task keeps it; the reader's default is 5
    ASSERT_TRUE(t.LoadTaskFile(WriteTask("bare.buj", "[Global]\r\n"), true, iaQuiet));
    ExpectSameMembers(GlobalMembers(t), expected, "no keys");
    EXPECT_EQ(t.LastLogFile, DefLogName);
    EXPECT_TRUE(t.DirList.empty());
}

TEST_F(TaskFileTest, OlderFileWithLegacyKeysAndLocaleDates)
{
    // Set before the load, because this older file holds its dates in the form of the locale and
    // they are parsed by this format.
    DateFormat = QStringLiteral("dd.MM.yyyy");
    TBuTask t;
    ASSERT_TRUE(t.LoadTaskFile(FixtureTask("legacy.buj"), true, iaQuiet));
    EXPECT_EQ(t.TaskNote, "Old \"task\"");
    EXPECT_EQ(t.LastLogFile, DefLogName); // no log of its own
    EXPECT_EQ(t.MaxRate, 50);             // from [Ftp] Speed
    EXPECT_EQ(t.MailMode, mmNone);        // no recipients
    EXPECT_EQ(t.MailData.LogMode, mmAlways); // SendLog
    EXPECT_TRUE(t.AktNoComp.isEmpty());   // "#"
    EXPECT_EQ(t.CompareMode, 2);          // CompareExact and CompareSize
    EXPECT_TRUE(t.cbEncNames);            // the misspelt key wins
    EXPECT_FALSE(t.cbFixPwd);             // no password to fix
    EXPECT_TRUE(t.cbEncrypt && t.rbEnc128);
    EXPECT_FALSE(t.ClearDest);            // not with zip methods
    EXPECT_EQ(t.ZipNameEdit, Tr("<root directory>") + "-Backup");
    EXPECT_EQ(FormatStoredDateTime(t.LastBackupTime), "2023-12-31 10:15:00");
    ASSERT_EQ(t.DirList.size(), 2u);      // [Dir001] is missing
    EXPECT_EQ(FormatStoredDate(t.DirList[0]->TmPeriod.Dat1), "2024-02-01");
    EXPECT_EQ(FormatStoredTime(t.DirList[0]->TmPeriod.DayTime), "07:45");
    EXPECT_EQ(t.DirList[0]->TmPeriod.Mode, tmSpan);
    EXPECT_EQ(t.DirList[1]->FFilter.Mode(), fmOff); // "*.*"
    EXPECT_EQ(t.DirList[1]->TmPeriod.Mode, tmAll);  // TimeMode=9
    EXPECT_TRUE(t.DirList[1]->DoUpdate);            // counters unknown

    // Saved under another locale: the fixed forms, the current keys.
    DateFormat = QStringLiteral("MM/dd/yyyy");
    // DateFormat has just been changed, so a writer that still used the locale would give month,
    // day and year here. The values read back below show the fixed year-first form.
    const QString saved = Root + "/saved.buj";
    ASSERT_TRUE(t.SaveTaskFile(saved));
    const TMemIniFile ini(saved);
    EXPECT_EQ(ini.ReadString("Global", "LastBackup", {}), "2023-12-31 10:15:00");
    EXPECT_EQ(ini.ReadString("Dir000", "DateFrom", {}), "2024-02-01");
    EXPECT_EQ(ini.ReadString("Dir000", "DayTime", {}), "07:45");
    EXPECT_EQ(ini.ReadString("Global", "CompareMode", {}), "2");
    EXPECT_FALSE(ini.ValueExists("Global", "CompareExact"));
    EXPECT_EQ(ini.ReadString("Global", "EncryptFilenames", {}), "1");
    EXPECT_FALSE(ini.ValueExists("Global", "EncrypFilenames"));
    EXPECT_EQ(ini.ReadString("Global", "NoCompTypes", {}), "#");
    EXPECT_EQ(ini.ReadString("Global", "Speed", {}), "50");
    EXPECT_EQ(ini.ReadString("Global", "ClearDest", {}), "0");
    // The translated placeholder at the front of the name shown is cut off, which keeps the file
    // independent of the language of the program.
    EXPECT_EQ(ini.ReadString("Global", "ZipName", {}), "-Backup");
    EXPECT_EQ(ini.ReadString("Global", "Note", {}), "Old #task#");
    EXPECT_EQ(ini.ReadString("Mail", "AttachLog", {}), "1");
    EXPECT_FALSE(ini.ValueExists("Mail", "SendLog"));
    EXPECT_FALSE(ini.ValueExists("Global", "Program"));
    EXPECT_EQ(ini.ReadString("Unicode", "Program", {}), "Voskara");
    EXPECT_EQ(ini.ReadString("Global", "DirCount", {}), "2");

    // And it reads back the same under that locale.
    TBuTask u;
    ASSERT_TRUE(u.LoadTaskFile(saved, true, iaQuiet));
    EXPECT_EQ(u.LastBackupTime, t.LastBackupTime);
    EXPECT_EQ(u.DirList[0]->TmPeriod.Dat1, t.DirList[0]->TmPeriod.Dat1);
}

// Each case loads a small file with a few [Global] lines and tests one rule about how keys limit
// or replace one another. Add further rules as rows of the table; What is printed when one fails.
TEST_F(TaskFileTest, ReadRules)
{
    struct Case
    {
        QStringList Global;
        int Folders;
        // Gets the loaded task and returns whether the rule holds, so that one row can test
        // several members together.
        std::function<bool(const TBuTask &)> Holds;
        const char *What;
    };
    // Two rows need arithmetic. LogFile=1029 is 1024 plus 5, the error list bit and the mode. The
    // two archive bit rows differ in DestMode alone: with 1 both flags are cleared, with 6 the
    // reset of the bit is kept.
    const Case cases[] = {
        {{"DestMode=2", "ClearDest=1"}, 2, [](const TBuTask &t) { return !t.ClearDest; },
         "one folder without path: no emptying with two folders"},
        {{"DestMode=2", "ClearDest=1"}, 1, [](const TBuTask &t) { return t.ClearDest; },
         "one folder without path, one folder: emptying stays"},
        {{"Encrypt=2", "FixPassword=1"}, 1, [](const TBuTask &t) { return t.cbEncrypt && !t.cbFixPwd; },
         "encryption on, fixed password off without a password"},
        {{"Encrypt=7"}, 1, [](const TBuTask &t) { return t.GetEncryptMode() == EncryptAuto; },
         "other values above 0 are automatic"},
        {{"EncryptFilenames=1", "Encrypt=1", "DestMode=3"}, 1, [](const TBuTask &t) { return !t.cbEncNames; },
         "names are encrypted in zip archives only"},
        {{"Compress=0", "CompressAsZip=1"}, 1, [](const TBuTask &t) { return !t.cbZipCompress; },
         "zip compression only with compression"},
        {{"Compress=1"}, 1, [](const TBuTask &t) { return t.cbZipCompress; },
         "without the key the default stays (CompMode 1)"},
        {{"Compress=0"}, 1, [](const TBuTask &t) { return !t.cbZipCompress; },
         "without the key and without compression: no zip either"},
        {{"NoCompTypes="}, 1, [](const TBuTask &t) { return t.AktNoComp.contains("zipx"); },
         "an empty list means the program setting"},
        {{"IgnoreJunctions=1", "AllowJunctions=1", "FollowJunctions=1"}, 1,
         [](const TBuTask &t) { return !t.UseJunctions && !t.FollowJunctions; }, "skipped junctions"},
        {{"UseArch=0", "ClearDest=0", "OnlyArch=1", "ArchBit=1", "DestMode=1"}, 1,
         [](const TBuTask &t) { return !t.cbArchFile && !t.ResArchivCB; }, "archive bit without its modes"},
        {{"UseArch=0", "ClearDest=0", "OnlyArch=1", "ArchBit=1", "DestMode=6"}, 1,
         [](const TBuTask &t) { return !t.cbArchFile && t.ResArchivCB; }, "zip methods keep the reset"},
        {{"ZipDefault=Mine", "ZipName="}, 1, [](const TBuTask &t) { return t.ZipNameEdit == "Mine"; },
         "an empty zip name is the default name"},
        {{"SyncSecMode=0", "SyncSuffix="}, 1, [](const TBuTask &t) { return t.SyncSec.FileSuffix == "sync"; },
         "copies in place need a suffix"},
        {{"SendMail=1"}, 1, [](const TBuTask &t) { return t.MailMode == mmNone; }, "no mail without a server"},
        {{"LastBackup=yesterday"}, 1, [](const TBuTask &t) { return t.LastBackupTime == 0; },
         "an unreadable last backup is 0"},
        {{"FtpBackup=1"}, 1, [](const TBuTask &t) { return t.TaskBufferSize == 262144; },
         "an FTP task takes the FTP buffer size"},
        {{"Priority=9", "DestMode=8", "CompareMode=4"}, 1,
         [](const TBuTask &t) { return t.TaskPriority == 3 && t.DestMode == 0 && t.CompareMode == 0; },
         "values out of range are the defaults"},
        {{"BakSecMode=5", "SyncSecMode=6", "ChangeNames=2", "ReplMode=2"}, 1,
         [](const TBuTask &t) {
             // Mode 5 is accepted for the backup copies, while 6 for the sync copies lies past the
             // end and falls back to sdNone. ChangeNames and ReplMode accept 2, so a range check
             // that excludes its upper end would fail here.
             return t.BakSec.DirMode == sdRootDrive && t.SyncSec.DirMode == sdNone && t.FnMode == tcUpper
                    && t.ReplMode == cpNot;
         },
         "the last value of an enumeration, and one past it"},
        {{"LogFile=1029"}, 1, [](const TBuTask &t) { return t.TaskProtMode == 5 && t.ShowErrors; },
         "the error list bit"},
    };
    for (const Case &c : cases) {
        // A fresh task for each case, so that no value of the row before can make a rule appear to
        // hold.
        TBuTask t;
        ASSERT_TRUE(t.LoadTaskFile(SmallTask(c.Global, c.Folders), true, iaQuiet)) << c.What;
        EXPECT_TRUE(c.Holds(t)) << c.What;
    }

    // Commands stored encrypted, and the plain form with "#" for quotes.
    TBuTask t;
    ASSERT_TRUE(t.LoadTaskFile(SmallTask({"EncryptCommands=1",
                                          "PreCommand=" + EncryptCommandLine("\"/opt/my tool\" -x"),
                                          "PostCommand=" + EncryptCommandLine("/bin/true")}),
                               true, iaQuiet));
    EXPECT_EQ(t.BuPreCmd.Command, "\"/opt/my tool\" -x");
    EXPECT_EQ(t.BuPostCmd.Command, "/bin/true");
    // The file gives no error level, and the default is 1.
    EXPECT_EQ(t.BuPreCmd.ErrorLevel, 1);
    const QString saved = Root + "/commands.buj";
    ASSERT_TRUE(t.SaveTaskFile(saved));
    // Checks the text in the file itself, as a round trip would also succeed with the command
    // stored in the open.
    EXPECT_FALSE(TMemIniFile(saved).ReadString("Global", "PreCommand", {}).contains("tool"));
    // The same task saved without command encryption: the text is now readable, with "#" written
    // for each quote.
    t.CmdEnc = 0;
    ASSERT_TRUE(t.SaveTaskFile(saved));
    EXPECT_EQ(TMemIniFile(saved).ReadString("Global", "PreCommand", {}), "#/opt/my tool# -x");
}

// The legacy fixture has no [Dir001], so the second folder in the list came from [Dir002]. Writing
// the counters by list position would create a section Dir001 and leave Dir002 as it was.
TEST_F(TaskFileTest, CountersGoBackToTheSectionsTheFoldersCameFrom)
{
    DateFormat = QStringLiteral("dd.MM.yyyy");
    const QString file = FixtureTask("legacy.buj");
    TBuTask t;
    ASSERT_TRUE(t.LoadTaskFile(file, true, iaQuiet));
    ASSERT_EQ(t.DirList.size(), 2u);
    // Takes the snapshot that RestoreDirCounters brings back further down, so it has to come
    // before the counters are changed.
    t.SaveDirCounters();
    t.DirList[0]->ICount = 11;
    // Chosen so that the two halves differ: 0x100000002 is 1 in the high half and 2 in the low
    // half, which shows a swap at once.
    t.DirList[0]->IBytes = 0x100000002LL;
    t.DirList[1]->ICount = 22;
    t.DirList[1]->SyncCount = 2;
    // The start of the run, not the time of writing, becomes LastBackup in the file.
    t.StartTime = Day(2024, 6, 1, QTime(12, 0));
    // A read-only task file is updated all the same and stays read-only.
    ASSERT_EQ(XlChangeFileAttr(file, faReadOnly, false, true), 0);
    ASSERT_TRUE(t.UpdateTaskCounters(file));
    EXPECT_NE(XlFileGetAttr(file) & int(faReadOnly), 0);

    const TMemIniFile ini(file);
    EXPECT_EQ(ini.ReadString("Dir000", "FileCount", {}), "11");
    EXPECT_EQ(ini.ReadString("Dir000", "ByteCountH", {}), "1");
    EXPECT_EQ(ini.ReadString("Dir000", "ByteCountL", {}), "2");
    EXPECT_EQ(ini.ReadString("Dir002", "FileCount", {}), "22");
    EXPECT_EQ(ini.ReadString("Dir002", "SyncCount", {}), "2");
    EXPECT_FALSE(ini.SectionExists("Dir001"));
    EXPECT_EQ(ini.ReadString("Global", "BackupCount", {}), "4");
    EXPECT_EQ(ini.ReadString("Global", "LastBackup", {}), "2024-06-01 12:00:00");
    // The write-back leaves no encryption change pending, neither in the file nor, as checked
    // below, in the task.
    EXPECT_EQ(ini.ReadString("Global", "ChangedEnc", {}), "0");
    EXPECT_EQ(ini.ReadString("Global", "Destination", {}), "/backup/old"); // the rest untouched
    // A counter update moves the program name from [Global] to [Unicode] just as a full save does,
    // while settings such as Destination keep their old lines.
    EXPECT_FALSE(ini.ValueExists("Global", "Program"));
    EXPECT_FALSE(ini.ValueExists("Global", "Version"));
    EXPECT_EQ(ini.ReadString("Unicode", "Program", {}), "Voskara");
    EXPECT_FALSE(t.EncChg);
    EXPECT_EQ(t.LastCrypt, 1);

    // The run's own counters can be put back.
    t.RestoreDirCounters();
    EXPECT_EQ(t.DirList[0]->ICount, 5);
    EXPECT_EQ(t.DirList[1]->SyncCount, 0u);

    // A missing file goes to the task log.
    QStringList log;
    t.Seams.WriteLog = [&](const QString &l) { log << l; };
    // A run may have nobody to answer a message, so the failure is returned and written as one
    // line through the WriteLog seam.
    EXPECT_FALSE(t.UpdateTaskCounters(Root + "/gone.buj"));
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith("  *** Could not update task file: \"")) << log[0].toStdString();
}

TEST_F(TaskFileTest, FailedSaveIsReportedAndTheTaskStaysChanged)
{
    TBuTask t;
    ASSERT_TRUE(t.LoadTaskFile(SmallTask({"Destination=/x"}), true, iaQuiet));
    t.SetEditStatus(TEditStatus::esChanged);
    const QString target = Root + "/no such folder/task.buj";
    EXPECT_FALSE(t.SaveTaskFile(target));
    EXPECT_EQ(t.EditStatus, TEditStatus::esChanged);
    // The task takes over the new name although nothing was written. Do not read LoadedTaskName as
    // proof that a file exists; the unchanged EditStatus tells that the save did not happen.
    EXPECT_EQ(t.LoadedTaskName, target);
    ASSERT_FALSE(Messages.Records().isEmpty());
    EXPECT_EQ(Messages.Records().last().Kind, mdtError);
    EXPECT_TRUE(Messages.Records().last().Text.startsWith("Error saving task \"" + target + "\"!"));

    // An old file is never left half written: it stays as it was.
    const QString existing = SmallTask({"Destination=/old"});
    const QByteArray before = vxtest::ReadFile(existing);
    // Without write permission on the folder no new file can be created in it, although the task
    // file itself stays writable.
    ASSERT_TRUE(QFile::setPermissions(Root, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // The result is kept and checked later, because the permissions have to be restored first: a
    // fatal check here would leave a folder that the temporary directory cannot clear.
    const bool saved = t.SaveTaskFile(existing);
    QFile::setPermissions(Root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!saved) { // root may write anyway
        EXPECT_EQ(vxtest::ReadFile(existing), before);
    }
}

TEST_F(TaskFileTest, UnreadableOrMissingFiles)
{
    TBuTask t;
    // A file that does not exist gives false without a message, even in a prompting load. The
    // folder below exists but cannot be read as a file, and that is reported.
    EXPECT_FALSE(t.LoadTaskFile(Root + "/missing.buj", true, iaPrompt));
    EXPECT_TRUE(Messages.Records().isEmpty());
    // A folder in place of the file cannot be read: reported.
    ASSERT_TRUE(QDir().mkpath(Root + "/folder.buj"));
    EXPECT_FALSE(t.LoadTaskFile(Root + "/folder.buj", true, iaPrompt));
    EXPECT_FALSE(Messages.Records().isEmpty());
    EXPECT_FALSE(t.UpdateBusy);
}

TEST_F(TaskFileTest, ReplacementFolderAndCommandLineAccount)
{
    const QString file = FixtureTask("full.buj");
    TBuTask t;
    // Replaces the folder list of the file: the fixture has two folders, but the task ends up with
    // this one. It gets no volume name and is marked for an update, since no stored counters
    // belong to it.
    t.ReplSourceDir = Root + "/src/work";
    // An account from the command line takes the place of the [User] section, both on loading and
    // on saving, so it does not get into the saved file.
    t.CmdAltUser = {"cmd-user", "cmd pass"};
    TExtensionList *scanned = nullptr;
    t.Seams.ScanDirectory = [&](TExtensionList &l) { scanned = &l; };
    ASSERT_TRUE(t.LoadTaskFile(file, true, iaQuiet));
    ASSERT_EQ(t.DirList.size(), 1u);
    EXPECT_EQ(t.DirList[0]->VPath, Root + "/src/work");
    EXPECT_TRUE(t.DirList[0]->VName.isEmpty());
    EXPECT_TRUE(t.DirList[0]->DoUpdate);
    // Compares addresses: the object handed to the scan has to be the very one that stays in
    // DirList, not a copy whose results would be lost.
    EXPECT_EQ(scanned, t.DirList[0].get());
    EXPECT_EQ(t.UserAccount, "cmd-user"); // [User] of the file is not read
    EXPECT_EQ(t.UserPwd, "cmd pass");

    const QString saved = Root + "/saved.buj";
    ASSERT_TRUE(t.SaveTaskFile(saved));
    EXPECT_FALSE(TMemIniFile(saved).SectionExists("User"));
}

TEST_F(TaskFileTest, GivingUpOnAMissingVolumeEndsTheLoad)
{
    TBuTask t;
    QList<bool> prompts;
    // Takes the place of the real volume check. It has to fill Resolved itself, and it gives up at
    // the second folder of the fixture, whose path ends in "missing".
    t.Seams.CheckSourceVolume = [&](const QString &Path, const QString &, QString &, QString &, QString &Resolved,
                                    bool Prompt) {
        prompts << Prompt;
        Resolved = Path;
        return Path.endsWith("missing") ? VolumeCheckCanceled : 0;
    };
    EXPECT_FALSE(t.LoadTaskFile(FixtureTask("full.buj"), true, iaPrompt));
    ASSERT_EQ(t.DirList.size(), 1u); // the folders read so far stay
    // SkipUnavailDir=1 in the file: no prompt even in a prompting run.
    EXPECT_EQ(prompts, QList<bool>({false, false}));
    EXPECT_FALSE(t.UpdateBusy);

    // Import appends the file's folders and leaves the settings.
    TBuTask u;
    u.SetTaskDefaults();
    u.BuZiel = "/mine";
    // Here false asks for an import. The first call adds two folders and the second one more,
    // which makes three, while the destination stays "/mine". SmallTask reuses its file, so each
    // load has to finish before the next call.
    ASSERT_TRUE(u.LoadTaskFile(SmallTask({"Destination=/theirs"}, 2), false, iaQuiet));
    ASSERT_TRUE(u.LoadTaskFile(SmallTask({"Destination=/theirs"}, 1), false, iaQuiet));
    EXPECT_EQ(u.DirList.size(), 3u);
    EXPECT_EQ(u.BuZiel, "/mine");
}

TEST_F(TaskFileTest, NewTaskDefaultsAndATaskWithoutFolders)
{
    // 0x2C7 becomes 0x47 in the new task: the bits 0x80 and 0x200 stay with the program settings.
    ProgSettings.LogSettings.LogMode = 0x2C7;
    // Value 2 gives compression without the zip form, which the two checks on cbCompress and
    // cbZipCompress below rely on.
    ProgSettings.CopySettings.CompMode = 2;
    TBuTask t;
    t.TimeOutMax = 9;
    // The zip name and the timeout limit are set before SetTaskDefaults because they are kept from
    // the task before, unlike the other settings checked here.
    t.UserZipName = "Mine-%date%";
    t.CmdAltUser = {"cmd-user", "pw"};
    t.SetTaskDefaults();
    EXPECT_EQ(t.EditStatus, TEditStatus::esNew);
    EXPECT_EQ(t.TaskProtMode, 0x47);
    EXPECT_EQ(t.TaskLogName, "%taskname%.log");
    EXPECT_TRUE(t.cbCompress);
    EXPECT_FALSE(t.cbZipCompress);
    EXPECT_EQ(t.TimeOutMax, 9);
    EXPECT_EQ(t.ZipNameEdit, "Mine-%date%");
    EXPECT_EQ(t.UserAccount, "cmd-user");
    EXPECT_EQ(t.DriveId, "Drv?");
    EXPECT_EQ(t.FtpPar.Port, 21);
    EXPECT_EQ(t.MailData.Port, 25);
    EXPECT_EQ(t.BakSec.FileSuffix, "bak");
    EXPECT_EQ(t.SyncSec.FileSuffix, "sync");
    EXPECT_EQ(t.BuPreCmd.ErrorLevel, 1);
    EXPECT_EQ(t.BuPostCmd.ErrorLevel, 1);
    EXPECT_TRUE(t.cbCreationTime && t.IgnoreJunctions && t.FullSpeed);
    EXPECT_EQ(t.DstIgnore, 2);
    EXPECT_EQ(t.ReplChar, QChar('~'));
    EXPECT_EQ(t.TaskBufferSize, 4194304);

    // Without folders only a few keys are written.
    t.AktNoComp.clear();
    const QString file = Root + "/empty.buj";
    ASSERT_TRUE(t.SaveTaskFile(file));
    const TMemIniFile ini(file);
    // The full list in the order of writing, so a key that is newly written without folders, or
    // moved, fails here.
    EXPECT_EQ(ini.ReadSection("Global"), QStringList({"Destination", "Compress", "CompressAsZip", "NoCompTypes",
                                                      "DestMode", "ZipDefault", "ZipName", "LastBackup",
                                                      "DirCount"}));
    EXPECT_EQ(ini.ReadString("Global", "NoCompTypes", {}), "#");
    EXPECT_EQ(ini.ReadSections(), QStringList({"Unicode", "Global"}));
}

TEST_F(TaskFileTest, ExportWritesTheChosenFolders)
{
    TBuTask t;
    ASSERT_TRUE(t.LoadTaskFile(FixtureTask("full.buj"), true, iaQuiet));
    t.SetEditStatus(TEditStatus::esChanged);
    const QString file = Root + "/export.buj";
    // The list holds positions in DirList. Position 1 is the second folder, and the exported file
    // numbers it anew as Dir000 with a DirCount of 1.
    ASSERT_TRUE(t.SaveTaskFile(file, QList<int>({1})));
    const TMemIniFile ini(file);
    EXPECT_EQ(ini.ReadString("Global", "DirCount", {}), "1");
    EXPECT_EQ(ini.ReadString("Dir000", "Source", {}), Root + "/missing");
    EXPECT_FALSE(ini.SectionExists("Dir001"));
    // An export is not a save of the task: the changes are still pending, and the folder keeps the
    // section number of its own file, which the counter update needs.
    EXPECT_EQ(t.EditStatus, TEditStatus::esChanged);
    EXPECT_EQ(t.DirList[1]->SectionIndex, 1);
}

TEST_F(TaskFileTest, MasksWithBarsAndQuotesSurviveASave)
{
    TBuTask t;
    ASSERT_TRUE(t.LoadTaskFile(FixtureTask("full.buj"), true, iaQuiet));
    // The bar is the risky character, because an older entry "caption|mask" is read as its second
    // part. If "a|b|c" were written without distinction, it would come back without its "a".
    t.MaskExprs = {"a|b|c", "x|", "\"quoted\"", "with blank"};
    const QString file = Root + "/masks.buj";
    ASSERT_TRUE(t.SaveTaskFile(file));
    TBuTask u;
    ASSERT_TRUE(u.LoadTaskFile(file, true, iaQuiet));
    EXPECT_EQ(u.MaskExprs, t.MaskExprs);
    // An older "caption|mask" entry gives the mask.
    TMemIniFile old(file);
    old.WriteString("DirFilter", "Mask000", "Temp folders|*.tmp");
    old.UpdateFile();
    ASSERT_TRUE(u.LoadTaskFile(file, true, iaQuiet));
    EXPECT_EQ(u.MaskExprs.first(), "*.tmp");
}

// One archive per root folder, with and without a name part after the
// folder's name: what is shown comes back after every save and load.
TEST_F(TaskFileTest, ZipNamePerRootFolderStaysTheSameOverSaves)
{
    const QString root = Tr("<root directory>");
    const struct
    {
        QString Shown;
        const char *Stored;
    } cases[] = {{root, ""}, {root + "-%date%", "-%date%"}};
    // Three rounds of saving and loading show a drift that one would hide, such as the placeholder
    // being added again each time or a part of the name being cut off.
    for (const auto &c : cases) {
        TBuTask t;
        ASSERT_TRUE(t.LoadTaskFile(FixtureTask("full.buj"), true, iaQuiet));
        t.DestMode = DestModeZipByRootDir;
        t.ZipNameEdit = c.Shown;
        const QString file = Root + "/perroot.buj";
        for (int round = 0; round < 3; ++round) {
            ASSERT_TRUE(t.SaveTaskFile(file));
            // The default "?" tells an empty value from an absent key. With per-root archives an
            // empty name means the placeholder alone and does not fall back to the default name.
            EXPECT_EQ(TMemIniFile(file).ReadString("Global", "ZipName", "?"), c.Stored);
            ASSERT_TRUE(t.LoadTaskFile(file, true, iaQuiet));
            EXPECT_EQ(t.ZipNameEdit, c.Shown) << round;
        }
    }
}

TEST_F(TaskFileTest, DirectoryMasks)
{
    TBuTask t;
    TExtensionList d(TTimePeriod{}, sdmNormal);
    d.SPath = Root + "/src";
    d.SubDirList.Add(Root + "/src/work/");
    d.DirMask = {"#^c.che$", "*/sub/*", "##x", "#(", ""};
    int rebuilt = 0;
    t.Seams.DirTreeChanged = [&](TExtensionList &) { ++rebuilt; };
    // The second argument applies the masks, and false takes their marks away again. The third is
    // true in this call alone, and the tree seam is raised once. Unlike a load, this walk goes on
    // below a match: both "sub" and the "cache" inside it are marked.
    t.ApplyDirFilters(d, true, true);
    EXPECT_EQ(rebuilt, 1);
    EXPECT_EQ(d.SubDirList.Paths(), QStringList({Root + "/src/cache/", Root + "/src/sub/", Root + "/src/sub/cache/",
                                                 Root + "/src/work/"}));
    EXPECT_TRUE(d.SubDirList.IsMasked(Root + "/src/sub/"));
    // Undone again: the mask entries go, hand tags stay.
    t.ApplyDirFilters(d, false, false);
    EXPECT_EQ(d.SubDirList.Paths(), QStringList({Root + "/src/work/"}));
    EXPECT_EQ(rebuilt, 1);

    // Links are not followed below the source.
    ASSERT_TRUE(QFile::link(Root + "/src", Root + "/src/work/loop"));
    // The link leads back to the source, so a walk that followed links would go round in circles.
    // No folder matches this mask, and the one remaining entry is the folder tagged by hand.
    d.DirMask = {"nothing-matches"};
    t.ApplyDirFilters(d, true, false);
    EXPECT_EQ(d.SubDirList.Count(), 1);
}

TEST_F(TaskFileTest, LoadingMarksOnlyTheTopmostMatchesOfSelectedFolders)
{
    // Matches below a match, behind a link or in a folder that takes no part
    // are never walked to; the load keeps the matches, not the tree.
    for (const char *sub : {"src/work/cache/deeper/cache", "src/work/a/b/c/cache", "src/work/a/b/plain",
                            "off/cache", "outside/cache"})
        ASSERT_TRUE(QDir().mkpath(Root + QLatin1Char('/') + QLatin1String(sub)));
    ASSERT_TRUE(QFile::link(Root + "/outside", Root + "/src/work/link"));
    // The first folder takes part and the second is switched off with Enabled=0. Both name the
    // same mask, so the missing marks in the second come from that switch.
    const QString file = WriteTask("masked.buj", "[Global]\r\nDestination=" + Root + "/dest\r\nDirCount=2\r\n"
                                   "[DirFilter]\r\nCount=1\r\nMask000=*cache*\r\n"
                                   "[Dir000]\r\nSource=" + Root + "/src\r\nDirFilter=*cache*\r\n"
                                   "[Dir001]\r\nSource=" + Root + "/off\r\nEnabled=0\r\nDirFilter=*cache*\r\n");
    TBuTask t;
    ASSERT_TRUE(t.LoadTaskFile(file, true, iaQuiet));
    ASSERT_EQ(t.DirList.size(), 2u);
    const TSubDirList &marked = t.DirList[0]->SubDirList;
    // The "cache" below "src/work/cache/deeper" is absent because the walk ends at a match, while
    // the one under "a/b/c" is found at its depth. Nothing under "src/work/link" appears, although
    // the link leads to a folder with a "cache" in it.
    EXPECT_EQ(marked.Paths(), QStringList({Root + "/src/cache/", Root + "/src/sub/cache/", Root + "/src/work/a/b/c/cache/",
                                          Root + "/src/work/cache/"}));
    for (const QString &path : marked.Paths())
        EXPECT_TRUE(marked.IsMasked(path)) << path.toStdString();
    EXPECT_TRUE(t.DirList[1]->SubDirList.IsEmpty());

    // The marks are the masks' work, not a choice: a save does not keep them.
    const QString saved = Root + "/saved.buj";
    ASSERT_TRUE(t.SaveTaskFile(saved));
    const TMemIniFile ini(saved);
    // Holds for a count of 0 and for an absent key alike; what matters is that no marked folder is
    // listed as a choice. The mask itself is kept, so the next load marks the folders again.
    EXPECT_EQ(ini.ReadString("Dir000", "SubCount", "0"), "0");
    EXPECT_EQ(ini.ReadString("Dir000", "DirFilter", {}), "*cache*");
}

TEST_F(TaskFileTest, VolumeLabelPaths)
{
    vxtest::TListedMountTable table;
    table.Entries = {{"/", "/dev/sda1", "ext4", "", ""}, {Root + "/mnt", "/dev/sdb1", "vfat", "DATA", "AB12"}};
    table.Sysfs = Root + "/sys";
    // The global now points to a local object, so it has to be reset before the test can end.
    SetMountTable(&table);
    ASSERT_TRUE(QDir().mkpath(Root + "/mnt/docs"));
    const QString file = WriteTask("labels.buj", "[Global]\r\nDestination=:DATA:/backup\r\nDirCount=2\r\n"
                                                 "[Dir000]\r\nSource=:DATA:/docs\r\n"
                                                 "[Dir001]\r\nSource=:GONE:/x\r\nVolume=GONE\r\n");
    TBuTask t;
    // The result is kept and checked after the table has been detached, since a failed ASSERT
    // would return and leave the global pointing to a destroyed object.
    const bool loaded = t.LoadTaskFile(file, true, iaQuiet);
    SetMountTable(nullptr);
    ASSERT_TRUE(loaded);
    // Follows from the destination: ":DATA:" leads to the mount with the label DATA, which the
    // table lists as vfat.
    EXPECT_EQ(t.TargetType, fsFat);
    ASSERT_EQ(t.DirList.size(), 2u);
    EXPECT_EQ(t.DirList[0]->VPath, ":DATA:/docs");
    EXPECT_EQ(t.DirList[0]->SPath, Root + "/mnt/docs");
    EXPECT_TRUE(t.DirList[0]->IsAvailable);
    EXPECT_FALSE(t.DirList[1]->IsAvailable);
    EXPECT_EQ(t.DirList[1]->VName, "GONE");

    QString rel, base, resolved;
    SetMountTable(&table);
    EXPECT_EQ(t.CheckSourceVolume(":DATA:/docs/a", {}, rel, base, resolved, false), 0);
    // Uses the same output variables as the call before. The values checked below are those of the
    // first call, so a failed lookup has to leave them untouched.
    EXPECT_EQ(t.CheckSourceVolume(":GONE:/x", {}, rel, base, resolved, false), int(ERROR_INVALID_DRIVE));
    SetMountTable(nullptr);
    EXPECT_EQ(resolved, Root + "/mnt/docs/a");
    EXPECT_EQ(base, Root + "/mnt/");
    EXPECT_EQ(rel, "docs/a");

    const QString saved = Root + "/saved.buj";
    ASSERT_TRUE(t.SaveTaskFile(saved));
    // The file keeps the label and not the mount point it stood for, so the task still finds its
    // folder when the volume is mounted elsewhere.
    EXPECT_EQ(TMemIniFile(saved).ReadString("Dir000", "Source", {}), ":DATA:/docs");
}

// A loop up to the stored count would try two thousand million sections. The reader has to go by
// the sections and keys that exist, with the count as an upper limit.
TEST_F(TaskFileTest, CountsInTheFileNeverOutrunItsSections)
{
    // Counts far beyond what the file holds; numbers with gaps, one section
    // written in other case and one beyond the count.
    const QString file = WriteTask("counts.buj",
                                   "[Global]\r\nDestination=/backup\r\nDirCount=2000000000\r\n"
                                   "[DirFilter]\r\nCount=2000000000\r\nMask000=*cache*\r\nMask007=tmp*\r\n"
                                   "[Dir000]\r\nSource=" + Root + "/src\r\nSubCount=2000000000\r\n"
                                   "SubDir000=work\r\nSubDir003=\"My Docs\"\r\n"
                                   "[dir005]\r\nSource=" + Root + "/src/work\r\n"
                                   "[Dir1000]\r\nSource=" + Root + "/src/cache\r\n");
    TBuTask t;
    ASSERT_TRUE(t.LoadTaskFile(file, true, iaQuiet));
    ASSERT_EQ(t.DirList.size(), 3u);
    EXPECT_EQ(t.DirList[0]->SectionIndex, 0);
    // Written as "[dir005]" in the file, so section names are matched without regard to case. The
    // number from the name is kept, not the position in the list.
    EXPECT_EQ(t.DirList[1]->SectionIndex, 5);
    EXPECT_EQ(t.DirList[2]->SectionIndex, 1000);
    // The gap between SubDir000 and SubDir003 does not end the reading, and the quotes around "My
    // Docs" are not part of the name.
    EXPECT_EQ(t.DirList[0]->SubDirList.Paths(), QStringList({Root + "/src/My Docs/", Root + "/src/work/"}));
    EXPECT_EQ(t.MaskExprs, QStringList({"*cache*", "tmp*"}));

    // The count still limits what is read.
    TBuTask two;
    ASSERT_TRUE(two.LoadTaskFile(WriteTask("two.buj", "[Global]\r\nDirCount=2\r\n[Dir000]\r\nSource=" + Root
                                                          + "/src\r\n[Dir001]\r\nSource=" + Root
                                                          + "/src/work\r\n[Dir002]\r\nSource=" + Root + "/src\r\n"),
                                 true, iaQuiet));
    EXPECT_EQ(two.DirList.size(), 2u);

    // The run count read from the file stops at the largest number.
    const QString full = WriteTask("full.buj", "[Global]\r\nBackupCount=2147483647\r\nDirCount=1\r\n[Dir000]\r\nSource="
                                                   + Root + "/src\r\n");
    TBuTask f;
    ASSERT_TRUE(f.LoadTaskFile(full, true, iaQuiet));
    ASSERT_TRUE(f.UpdateTaskCounters(full));
    // One more run on top of 2147483647 would overflow the int, so the count stays where it is,
    // both in the task and in the file.
    EXPECT_EQ(f.BackupCount, std::numeric_limits<int>::max());
    EXPECT_EQ(TMemIniFile(full).ReadString("Global", "BackupCount", {}), "2147483647");
}

// Every secret of a task file makes the file its owner's alone: when the
// task is saved (also as a new file under a lax umask) and when a run writes
// its counters back into a file an older writer left readable.
TEST_F(TaskFileTest, AFileWithAStoredPasswordIsTheOwnersAlone)
{
    // Takes write permission from group and others, so that a new file normally gets mode 0644.
    // The old mask is set again at the end, as it holds for the whole process.
    const mode_t oldMask = ::umask(S_IWGRP | S_IWOTH);
    const auto modeOf = [](const QString &Path) {
        // Cleared first, so that a failed stat gives mode 0, which equals none of the modes
        // expected below.
        struct stat st{};
        EXPECT_EQ(::stat(QFile::encodeName(Path).constData(), &st), 0);
        return st.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO);
    };
    const mode_t privateMode = S_IRUSR | S_IWUSR;
    const mode_t openMode = privateMode | S_IRGRP | S_IROTH;
    // One entry for each password a task file can hold in this test, matching the seven lines that
    // differ between two saves in FullTaskLoadsAndSavesEveryKey. A new stored password belongs in
    // both places.
    const std::pair<const char *, std::function<void(TBuTask &)>> secrets[] = {
        {"task password", [](TBuTask &t) { t.TaskPwd = "open sesame"; }},
        {"fixed encryption password", [](TBuTask &t) { t.cbFixPwd = true; t.CryptPwd = "zip secret"; }},
        {"account password", [](TBuTask &t) { t.UserAccount = "backup"; t.UserPwd = "su secret"; }},
        {"FTP password", [](TBuTask &t) { t.FtpPar.Password = "ftp secret"; }},
        {"FTP proxy password", [](TBuTask &t) { t.FtpPar.Proxy.Password = "proxy secret"; }},
        {"mail password", [](TBuTask &t) { t.MailData.Password = "smtp secret"; }},
        {"mail zip password", [](TBuTask &t) { t.MailData.CryptKey = "log secret"; }},
    };
    const QString source = WriteTask("source.buj", "[Global]\r\nDirCount=1\r\n[Dir000]\r\nSource=" + Root + "/src\r\n");
    for (const auto &[name, set] : secrets) {
        SCOPED_TRACE(name);
        TBuTask t;
        // Loaded anew for each secret, so that the task holds exactly one of them and the narrow
        // file mode is due to that one.
        ASSERT_TRUE(t.LoadTaskFile(source, true, iaQuiet));
        set(t);
        const QString saved = Root + "/new " + name + ".buj";
        ASSERT_TRUE(t.SaveTaskFile(saved));
        EXPECT_EQ(modeOf(saved), privateMode);

        // A run's counter write-back tightens a file left readable.
        ASSERT_EQ(::chmod(QFile::encodeName(saved).constData(), openMode), 0);
        TBuTask run;
        // The run has to load the file itself: it learns from the stored password that the file
        // needs the narrow mode.
        ASSERT_TRUE(run.LoadTaskFile(saved, true, iaQuiet));
        ASSERT_TRUE(run.UpdateTaskCounters(saved));
        EXPECT_EQ(modeOf(saved), privateMode);
        // Never loosened: a file kept from its owner's writes too stays so.
        ASSERT_EQ(::chmod(QFile::encodeName(saved).constData(), S_IRUSR), 0);
        // The update succeeds although the owner has no write permission, and the mode 0400 is
        // kept rather than widened to 0600.
        ASSERT_TRUE(run.UpdateTaskCounters(saved));
        EXPECT_EQ(modeOf(saved), mode_t(S_IRUSR));
    }
    // Without a secret the file keeps the mode the user's umask gives.
    TBuTask plain;
    ASSERT_TRUE(plain.LoadTaskFile(source, true, iaQuiet));
    ASSERT_TRUE(plain.SaveTaskFile(Root + "/plain.buj"));
    // The counterpart to the cases above: the mode is 0644 here because no password is stored. A
    // writer that made each file private would pass the loop and fail this check.
    EXPECT_EQ(modeOf(Root + "/plain.buj"), openMode);
    ASSERT_TRUE(plain.UpdateTaskCounters(Root + "/plain.buj"));
    EXPECT_EQ(modeOf(Root + "/plain.buj"), openMode);
    ::umask(oldMask);
}
