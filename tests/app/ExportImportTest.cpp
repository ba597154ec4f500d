// Export and import of the settings and task files: the entry-name rule, the
// archive as other tools see it, archives crafted by hand (python's zipfile
// writes any name), and what survives a failure.
#include "app/ExportImport.h"

#include "core/settings/IniFileUtils.h"
#include "core/transfer/ZipRead.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using vxtest::ReadFile;
using vxtest::WriteFile;

// A settings file as the program writes it: UTF-16LE with a byte-order mark.
QByteArray Utf16File(const QString &Text)
{
    // The units are copied as they stand in memory, so they match the mark FF FE on a
    // little-endian machine. Each UTF-16 unit takes two bytes: "[Config]\r\n" has 10 units, so the
    // file is 2 + 20 = 22 bytes long.
    return QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(Text.utf16()), Text.size() * 2);
}

const QByteArray SettingsText = Utf16File("[Config]\r\n");

QStringList EntryNames(const QString &ZipName)
{
    TZipRead Zip(ZipName, QByteArray(), 0, 0);
    Zip.ReadDirectory();
    QStringList Names;
    for (int i = 0; i < Zip.Count(); ++i)
        Names << Zip.Filename(i);
    return Names;
}

// An archive with the entries (name, content) in this order, written by
// python's zipfile, which keeps every name as given.
void CraftArchive(const QString &ZipName, const QList<QPair<QByteArray, QByteArray>> &Entries)
{
    // Names and contents travel as hex digits, so a line break, a backslash or a zero byte needs
    // no quoting inside the Python source: the content "1" is written as 31. A name has to be
    // valid UTF-8, because the script decodes it; a content may hold any bytes.
    QString Script = QStringLiteral("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n");
    for (const auto &E : Entries)
        Script += QStringLiteral("z.writestr(zipfile.ZipInfo(bytes.fromhex('%1').decode('utf-8')), bytes.fromhex('%2'))\n")
                      .arg(QString::fromLatin1(E.first.toHex()), QString::fromLatin1(E.second.toHex()));
    Script += QStringLiteral("z.close()\n");
    const vxtest::TToolRun Run = vxtest::RunTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), Script, ZipName});
    // A name given twice makes zipfile print a warning, but the exit code stays 0, so archives
    // with duplicates can be built too. ASSERT_EQ needs a function that returns void, and on
    // failure it leaves this helper, not the calling test.
    ASSERT_EQ(Run.ExitCode, 0) << Run.Errors.constData();
}

class ExportImportTest : public ::testing::Test
{
protected:
    QTemporaryDir Dir;
    QString Settings, Tasks;

    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Settings = Dir.filePath("settings/Voskarex.ini");
        Tasks = Dir.filePath("tasks/");
        QDir().mkpath(Dir.filePath("settings"));
        QDir().mkpath(Tasks);
        WriteFile(Settings, SettingsText);
    }
};

// The table shows where Refused ends and NoTask begins. A name that begins with the five letters,
// with a capital T or not, is meant for the task folder and is Refused if its last part does not
// qualify: x.BUJ fails on its capitals although "tasks/" passes. Other names are NoTask; "My
// Tasks/a.buj" has the word, but not at its start.
TEST(ImportEntryNames, OnlyPlainTaskFileNamesLandInTheTaskFolder)
{
    const struct
    {
        const char *Entry;
        TImportEntryKind Kind;
        const char *FileName;
    } Cases[] = {
        {"Tasks/daily.buj", TImportEntryKind::Task, "daily.buj"},
        {"tasks/restore.rsj", TImportEntryKind::Task, "restore.rsj"},
        {"Tasks\\verify.vfj", TImportEntryKind::Task, "verify.vfj"},
        {"Tasks/sub/clean.cuj", TImportEntryKind::Task, "clean.cuj"},
        {"Tasks/phone.mxj", TImportEntryKind::Task, "phone.mxj"},
        {"Tasks/with blank.buj", TImportEntryKind::Task, "with blank.buj"},
        // Only the name after the last separator counts.
        {"Tasks/../../evil.buj", TImportEntryKind::Task, "evil.buj"},
        {"Tasks\\..\\y.buj", TImportEntryKind::Task, "y.buj"},
        // A top-level name that begins with the five letters (designed).
        {"TasksFoo.buj", TImportEntryKind::Task, "TasksFoo.buj"},
        {"Tasks/storage.key", TImportEntryKind::Refused, ""},
        {"Tasks/.profile", TImportEntryKind::Refused, ""},
        {"Tasks/.hidden.buj", TImportEntryKind::Refused, ""},
        {"Tasks/x.BUJ", TImportEntryKind::Refused, ""},
        {"Tasks/", TImportEntryKind::Refused, ""},
        {"Tasks/..", TImportEntryKind::Refused, ""},
        {"Tasks", TImportEntryKind::Refused, ""},
        {"Tasks/a\nb.buj", TImportEntryKind::Refused, ""},
        {"TasksX/a.txt", TImportEntryKind::Refused, ""},
        {"Tasks/x.buj.sh", TImportEntryKind::Refused, ""},
        {"/etc/x.buj", TImportEntryKind::NoTask, ""},
        {"Voskarex.ini", TImportEntryKind::NoTask, ""},
        {"My Tasks/a.buj", TImportEntryKind::NoTask, ""},
    };
    for (const auto &C : Cases)
        EXPECT_EQ(ClassifyImportEntry(QString::fromUtf8(C.Entry)), (TImportEntry{C.Kind, QString::fromUtf8(C.FileName)}))
            << C.Entry;
}

// Three of the six files under the task folder qualify: a.buj, "b c.rsj" and d.vfj. The key and
// the notes have other extensions, and e.buj lies in a subfolder, which the export does not enter.
TEST_F(ExportImportTest, ExportWritesTheSettingsFirstAndEveryTaskFileAsOtherToolsExpect)
{
    WriteFile(Tasks + "a.buj", "backup");
    WriteFile(Tasks + "b c.rsj", "restore");
    WriteFile(Tasks + "d.vfj", "verify");
    WriteFile(Tasks + "storage.key", "key");
    WriteFile(Tasks + "notes.txt", "notes");
    QDir().mkpath(Tasks + "sub");
    WriteFile(Tasks + "sub/e.buj", "below");
    const QString Zip = Dir.filePath("out/VxSave.zip");
    QDir().mkpath(Dir.filePath("out"));

    const TExportResult R = ExportToArchive(Zip, Settings, Tasks);
    EXPECT_EQ(R.Count, 3);
    EXPECT_TRUE(R.Failed.isEmpty());
    EXPECT_TRUE(R.ZipError.isEmpty());
    QStringList Names = EntryNames(Zip);
    // takeFirst must not be called on an empty list, hence the fatal check. The first name is
    // taken off before sorting, because the place of the settings matters while the order of the
    // tasks does not.
    ASSERT_FALSE(Names.isEmpty());
    EXPECT_EQ(Names.takeFirst(), "Voskarex.ini");
    Names.sort();
    EXPECT_EQ(Names, QStringList({"Tasks/a.buj", "Tasks/b c.rsj", "Tasks/d.vfj"}));
    // No staging file is left beside it.
    EXPECT_EQ(QDir(Dir.filePath("out")).entryList(QDir::Files | QDir::Hidden), QStringList{"VxSave.zip"});

    const vxtest::TToolRun Unzip = vxtest::RunTool("unzip", {"-t", Zip});
    EXPECT_EQ(Unzip.ExitCode, 0) << Unzip.Output.constData();
    const vxtest::TToolRun SevenZip = vxtest::RunTool("7z", {"t", Zip});
    EXPECT_EQ(SevenZip.ExitCode, 0) << SevenZip.Output.constData();
    const vxtest::TToolRun List = vxtest::RunTool("unzip", {"-l", Zip});
    EXPECT_TRUE(List.Output.contains("Tasks/a.buj"));
}

TEST_F(ExportImportTest, ExportOfAnEmptyTaskFolderHoldsTheSettingsOnly)
{
    const QString Zip = Dir.filePath("VxSave.zip");
    const TExportResult R = ExportToArchive(Zip, Settings, Tasks);
    EXPECT_EQ(R.Count, 0);
    EXPECT_TRUE(R.ZipError.isEmpty());
    EXPECT_EQ(EntryNames(Zip), QStringList{"Voskarex.ini"});
}

TEST_F(ExportImportTest, AnUnreadableTaskIsListedAndTheOthersAreExported)
{
    WriteFile(Tasks + "good.buj", "good");
    // A link to nothing cannot be read, also by root.
    ASSERT_TRUE(QFile::link(Dir.filePath("gone"), Tasks + "bad.buj"));
    const QString Zip = Dir.filePath("VxSave.zip");
    const TExportResult R = ExportToArchive(Zip, Settings, Tasks);
    // The bad task costs nothing but itself: it is left out of Count and of the archive, and
    // Failed lists its file name, followed by a colon and a text.
    EXPECT_EQ(R.Count, 1);
    ASSERT_EQ(R.Failed.size(), 1);
    EXPECT_TRUE(R.Failed[0].startsWith("bad.buj: ")) << R.Failed[0].toStdString();
    EXPECT_EQ(EntryNames(Zip), QStringList({"Voskarex.ini", "Tasks/good.buj"}));
}

TEST_F(ExportImportTest, AFailedExportNeverReplacesTheOlderArchive)
{
    const QString Zip = Dir.filePath("VxSave.zip");
    WriteFile(Zip, "older archive");
    // The settings file is gone: the writer fails on its first entry.
    const TExportResult R = ExportToArchive(Zip, Dir.filePath("missing.ini"), Tasks);
    EXPECT_FALSE(R.ZipError.isEmpty());
    EXPECT_EQ(ReadFile(Zip), "older archive");
    // The listing takes in hidden files, so a staging file left behind by the failed run would
    // show up. The folders settings and tasks are not files and do not appear.
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"VxSave.zip"});

    // A folder that cannot hold files (a file stands in its place).
    WriteFile(Dir.filePath("plain"), "x");
    const TExportResult R2 = ExportToArchive(Dir.filePath("plain/VxSave.zip"), Settings, Tasks);
    EXPECT_FALSE(R2.ZipError.isEmpty());
}

TEST_F(ExportImportTest, RoundTripWithPreferences)
{
    WriteFile(Tasks + "a.buj", "backup a");
    WriteFile(Tasks + "b.cuj", "cleanup b");
    const QString Zip = Dir.filePath("VxSave.zip");
    ASSERT_EQ(ExportToArchive(Zip, Settings, Tasks).Count, 2);

    QTemporaryDir Other;
    const QString OtherSettings = Other.filePath("Voskarex.ini");
    WriteFile(OtherSettings, Utf16File("[Config]\r\nx=1\r\n"));
    // The test does not create this folder. The import has to make it, and the two files read back
    // below prove that it did.
    const QString OtherTasks = Other.filePath("moved tasks/");
    int Reloads = 0;
    // The old task folder is handed in, but the imported settings may name another one. So the
    // settings are replaced first, the callback then returns the folder now in force, and the
    // tasks go there. The check inside the callback holds that order.
    const TImportResult R = ImportFromArchive(Zip, true, OtherSettings, Other.filePath("old/"), [&] {
        ++Reloads;
        EXPECT_EQ(ReadFile(OtherSettings), SettingsText);
        return OtherTasks;
    });
    EXPECT_TRUE(R.ZipError.isEmpty());
    EXPECT_FALSE(R.NoSettings);
    EXPECT_EQ(R.Count, 2);
    EXPECT_EQ(R.TaskFolder, OtherTasks);
    // Once for the task folder, once for the lists after the tasks.
    EXPECT_EQ(Reloads, 2);
    EXPECT_EQ(ReadFile(OtherTasks + "a.buj"), "backup a");
    EXPECT_EQ(ReadFile(OtherTasks + "b.cuj"), "cleanup b");
    EXPECT_FALSE(QDir(Other.filePath("old")).exists() && !QDir(Other.filePath("old")).isEmpty());
}

TEST_F(ExportImportTest, CraftedNamesNeverLeaveTheTaskFolder)
{
    const QString Zip = Dir.filePath("crafted.zip");
    // The first entry stands in the settings place and is passed over here, as preferences are
    // off. Of the other ten, five are taken: evil.buj, y.buj, TasksFoo.buj and twice.buj two
    // times. Four are refused, and /etc/x.buj counts as no task, so it shows up neither in Count
    // nor in Skipped.
    CraftArchive(Zip, {{"Voskarex.ini", "ignored"},
                       {"Tasks/../../evil.buj", "evil"},
                       {"Tasks/storage.key", "key"},
                       {"Tasks/.profile", "profile"},
                       {"Tasks\\..\\y.buj", "y"},
                       {"/etc/x.buj", "etc"},
                       {"TasksX/a.txt", "a"},
                       {"TasksFoo.buj", "foo"},
                       {"Tasks/line\nbreak.buj", "nl"},
                       {"Tasks/twice.buj", "first"},
                       {"Tasks/twice.buj", "second"}});
    // The file is there before the import, so the test sees both an existing file and an earlier
    // entry replaced by a later one: "old", "first", "second". Count rises for both entries while
    // one file results, hence 5 against 4.
    WriteFile(Tasks + "twice.buj", "old");
    const TImportResult R = ImportFromArchive(Zip, false, Settings, Tasks, nullptr);
    EXPECT_TRUE(R.ZipError.isEmpty());
    EXPECT_EQ(R.Count, 5);
    QStringList Files = QDir(Tasks).entryList(QDir::Files | QDir::Hidden);
    Files.sort();
    EXPECT_EQ(Files, QStringList({"TasksFoo.buj", "evil.buj", "twice.buj", "y.buj"}));
    EXPECT_EQ(ReadFile(Tasks + "twice.buj"), "second");
    EXPECT_EQ(vxtest::TreeListing(Dir.path(), false).filter("evil").size(), 1);
    EXPECT_EQ(R.Skipped.size(), 4);
    for (const char *Name : {"storage.key", ".profile", "TasksX/a.txt", "line\nbreak"})
        EXPECT_EQ(R.Skipped.filter(QString::fromUtf8(Name)).size(), 1) << Name;
    // The settings file is untouched without preferences.
    EXPECT_EQ(ReadFile(Settings), SettingsText);
}

TEST_F(ExportImportTest, FirstEntryRules)
{
    // A first entry that is a task: skipped without preferences, refused
    // with them.
    const QString Zip = Dir.filePath("first-task.zip");
    CraftArchive(Zip, {{"Tasks/first.buj", "1"}, {"Tasks/second.buj", "2"}});
    TImportResult R = ImportFromArchive(Zip, false, Settings, Tasks, nullptr);
    // Just second.buj is counted: the first entry is taken for the settings whatever its name, so
    // first.buj is passed over.
    EXPECT_EQ(R.Count, 1);
    EXPECT_FALSE(QFileInfo::exists(Tasks + "first.buj"));
    EXPECT_TRUE(QFileInfo::exists(Tasks + "second.buj"));
    R = ImportFromArchive(Zip, true, Settings, Tasks, nullptr);
    EXPECT_TRUE(R.NoSettings);
    // second.buj still lies there from the import above, so Count, not the file, shows that the
    // refused import wrote no task.
    EXPECT_EQ(R.Count, 0);

    // A first entry named ".ini" that no settings reader can use leaves the
    // settings byte for byte.
    const QString Bad = Dir.filePath("bad-ini.zip");
    // The length is given because the content begins with a zero byte: read as a C string it would
    // be empty. 1 + 1 + 7 + 1 bytes make 10.
    CraftArchive(Bad, {{"Voskarex.ini", QByteArray("\x00\x01garbage\xFF", 10)}, {"Tasks/t.buj", "t"}});
    bool Reloaded = false;
    R = ImportFromArchive(Bad, true, Settings, Tasks, [&] {
        Reloaded = true;
        return Tasks;
    });
    EXPECT_TRUE(R.NoSettings);
    // Unusable settings end the import before the callback and before the tasks, so t.buj does not
    // arrive either.
    EXPECT_FALSE(Reloaded);
    EXPECT_EQ(ReadFile(Settings), SettingsText);
    EXPECT_FALSE(QFileInfo::exists(Tasks + "t.buj"));
    EXPECT_EQ(QDir(Dir.filePath("settings")).entryList(QDir::Files | QDir::Hidden), QStringList{"Voskarex.ini"});

    // Only the settings file, with preferences: replaced, no tasks.
    const QString Only = Dir.filePath("only.zip");
    // Plain 8-bit text without a byte-order mark, unlike SettingsText. It is accepted and stored
    // as it came, not converted; the capitals in Voskarex.INI do not matter either.
    const QByteArray NewSettings = "[Config]\r\nLastExport=/x\r\n";
    CraftArchive(Only, {{"Voskarex.INI", NewSettings}});
    R = ImportFromArchive(Only, true, Settings, Tasks, [&] { return Tasks; });
    EXPECT_FALSE(R.NoSettings);
    EXPECT_EQ(R.Count, 0);
    EXPECT_EQ(ReadFile(Settings), NewSettings);
}

TEST_F(ExportImportTest, DamagedAndEncryptedArchives)
{
    const QString Damaged = Dir.filePath("damaged.zip");
    WriteFile(Damaged, QByteArray(300, 'x'));
    TImportResult R = ImportFromArchive(Damaged, false, Settings, Tasks, nullptr);
    EXPECT_FALSE(R.ZipError.isEmpty());
    EXPECT_EQ(R.Count, 0);

    R = ImportFromArchive(Dir.filePath("missing.zip"), true, Settings, Tasks, nullptr);
    EXPECT_FALSE(R.ZipError.isEmpty());
    EXPECT_EQ(ReadFile(Settings), SettingsText);

    // An encrypted entry is skipped with its error; the next one follows.
    QDir().mkpath(Dir.filePath("src/Tasks"));
    WriteFile(Dir.filePath("src/Voskarex.ini"), "[Config]\r\n");
    WriteFile(Dir.filePath("src/Tasks/locked.buj"), "locked");
    WriteFile(Dir.filePath("src/Tasks/open.buj"), "open");
    const QString Enc = Dir.filePath("enc.zip");
    // -P encrypts what is added in that run, so three runs on one archive give a mix of plain and
    // locked entries. Their order fixes the order of the entries, settings first. Started inside
    // src, zip stores the names relative to it.
    QProcess Zip;
    Zip.setWorkingDirectory(Dir.filePath("src"));
    Zip.start("zip", {"-q", Enc, "Voskarex.ini"});
    ASSERT_TRUE(Zip.waitForFinished());
    Zip.start("zip", {"-q", "-P", "secret", Enc, "Tasks/locked.buj"});
    ASSERT_TRUE(Zip.waitForFinished());
    Zip.start("zip", {"-q", Enc, "Tasks/open.buj"});
    ASSERT_TRUE(Zip.waitForFinished());
    R = ImportFromArchive(Enc, false, Settings, Tasks, nullptr);
    EXPECT_TRUE(R.ZipError.isEmpty());
    EXPECT_EQ(R.Count, 1);
    ASSERT_EQ(R.Skipped.size(), 1);
    EXPECT_TRUE(R.Skipped[0].startsWith("Tasks/locked.buj: "));
    EXPECT_FALSE(QFileInfo::exists(Tasks + "locked.buj"));
    EXPECT_EQ(QDir(Tasks).entryList(QDir::Files | QDir::Hidden), QStringList{"open.buj"});
}

} // namespace
