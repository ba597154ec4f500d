// A task made and saved in the task window runs with the built program.
#include "controls/ComboBox.h"
#include "controls/KqButtons.h"
#include "core/settings/IniFileUtils.h"
#include "core/settings/LogMode.h"
#include "core/transfer/AesLib.h"
#include "core/transfer/GZipThread.h"
#include "editor/AddProgramsDlg.h"
#include "editor/BackupForm.h"
#include "editor/FilesPage.h"
#include "editor/TypesPage.h"
#include "editor/DirTreeModel.h"
#include "editor/SubDirsPage.h"
#include "core/text/NameBytes.h"
#include "editor/DestinationPage.h"
#include "editor/MethodPage.h"
#include "editor/NewPwdDlg.h"
#include "editor/OptionsPage.h"
#include "editor/SuffixDlg.h"
#include "editor/SyncSuffixDlg.h"
#include "tests/controls/DialogDriver.h"
#include "tests/core/WorkerTestSupport.h"
#include "tests/editor/TaskWindowSupport.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTreeView>
#include <QTreeWidget>
#include <QTest>
#include <QSpinBox>
#include <QDirIterator>
#include <QFileInfo>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

namespace {

using vxtest::RunForced;

// The new task of Form gets Root/src as its source and, by the folder
// button, Root/dest as its destination; it will be saved as Task.
void ChooseSourceAndDestination(TBackupForm &Form, const QString &Root, const QString &Task)
{
    // Both seams hold copies, since Form keeps them after this function has returned. A failed
    // ASSERT in here leaves just this function, which is why the callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    Form.Seams.SaveFileName = [Task](const QString &, const QString &, const QString &) { return Task; };
    Form.Seams.ChooseFolder = [Root](const QString &, const QString &) { return Root + "/dest"; };
    Form.show();
    ASSERT_EQ(Form.AddDirectory(Root + "/src", sdmNormal), 0);
    // The button asks the ChooseFolder seam, so the destination takes the path a user's choice
    // would take; the check after it shows that it reached the task.
    Form.DestPage->btnDestDir->click();
    ASSERT_EQ(Form.Task.BuZiel, Root + "/dest");
}

// Runs Task with the built program as an unprivileged user when the tests
// run as root (root reads every folder, so nothing would be unreadable);
// its exit code, or -2 when that cannot be done.
int RunForcedUnprivileged(const QString &Root, const QString &Task, QString &Output)
{
    // An ordinary user is already refused by a folder without permissions, so the plain start will
    // do.
    if (::geteuid() != 0)
        return RunForced(Root, Task, Output);
    // The tool is probed before anything is changed. Then the whole tree goes to the user the
    // program will run as, who must read the task and the source and write the settings, the log
    // and the destination. The owner is not changed back; root can still check and remove the
    // files.
    if (vxtest::RunTool("/usr/bin/setpriv", {"--version"}).ExitCode != 0
        || vxtest::RunTool("/bin/chown", {"-R", "65534:65534", Root}).ExitCode != 0)
        return -2;
    QProcess p;
    vxtest::PrepareHeadlessStart(p, Root);
    // --clear-groups drops the groups inherited from root, which could otherwise still open a
    // folder. The settings file lies below Root, so the run does not depend on the settings of the
    // account that runs the tests.
    p.start("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups",
                                 vxtest::ReachableProgram(QCoreApplication::applicationDirPath() + "/Voskarex"),
                                 "-ini:" + Root + "/settings/Voskarex.ini", "-force", Task});
    // The limit is in milliseconds: two minutes.
    return vxtest::FinishStart(p, 120000, Output);
}

// Removes Root by its bytes at the end: the temporary folder's own clean-up
// cannot remove names that are no UTF-8.
struct TRemoveByBytes
{
    QString Root;
    ~TRemoveByBytes()
    {
        // The overload with an error code does not throw, which matters in a destructor: an
        // exception there would end the whole test program. A folder that is already gone is no
        // error either.
        std::error_code ignored;
        std::filesystem::remove_all(Root.toStdString(), ignored);
    }
};

// The names below Dir, relative to it (folders too unless FilesOnly).
std::set<std::string> NamesBelow(const std::filesystem::path &Dir, bool FilesOnly = false)
{
    // A set is sorted and compares as a whole, so the order in which the file system lists the
    // names does not matter. The names stay raw bytes and can hold ones that are no UTF-8.
    std::set<std::string> names;
    // The iterator would throw on a missing folder; this way a run that copied nothing shows up as
    // an empty set in the comparison.
    if (std::filesystem::exists(Dir))
        for (const auto &e : std::filesystem::recursive_directory_iterator(Dir))
            if (!FilesOnly || e.is_regular_file())
                names.insert(e.path().lexically_relative(Dir).string());
    return names;
}

// Each test in a folder of its own, removed by its bytes at the end.
class BackupFormRun : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(Dir.isValid()); }

    QTemporaryDir Dir;
    const QString Root = Dir.path();
    // Declared last and therefore destroyed first: the tree is removed by its bytes before the
    // destructor of Dir tries its own clean-up. Moving it above Dir would turn that round.
    const TRemoveByBytes Cleanup{Root};
};

TEST_F(BackupFormRun, TaskMadeInTheWindowRunsWithForce)
{
    vxtest::WriteFile(Root + "/src/a.txt", "first");
    vxtest::WriteFile(Root + "/src/sub dir/b.txt", "second");
    QDir().mkpath(Root + "/dest");
    QDir().mkpath(Root + "/settings");
    const QString task = Root + "/made.buj";

    vxtest::TScriptedMessagesGuard messages;
    {
        // The window is gone at the end of this block, before the program starts, so the run can
        // depend only on what was saved in the file.
        TBackupForm form;
        form.Seams.SaveFileName = [&](const QString &, const QString &, const QString &) { return task; };
        form.show();
        ASSERT_EQ(form.AddDirectory(Root + "/src", sdmNormal), 0);
        form.BuZiel->setEditText(Root + "/dest");
        form.Task.TaskLogName = Root + "/made.log";
        form.SaveTaskAs(true);
        ASSERT_EQ(form.Task.ActTaskName, task);
    }
    // A key of a later version in the file stays through the run.
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(task, false);
    // Written after the window has saved, so it is the run, not the editor, that has to leave the
    // unknown key alone.
    ini.WriteString("Global", "FutureKey", "kept");
    ini.UpdateFile();

    QString output;
    EXPECT_EQ(RunForced(Root, task, output), 0) << output.toStdString();

    QProcess diff;
    // The copies lie below the destination under the full source path: for a Root of /tmp/x the
    // folder /tmp/x/src ends up in /tmp/x/dest/tmp/x/src. diff -r exits with 0 only if both trees
    // hold the same names and contents.
    diff.start("diff", {"-r", Root + "/src", Root + "/dest" + Root + "/src"});
    ASSERT_TRUE(diff.waitForFinished(60000));
    EXPECT_EQ(diff.exitCode(), 0) << diff.readAllStandardOutput().toStdString();
    EXPECT_EQ(TMemIniFile(task).ReadString("Global", "FutureKey", ""), "kept");
}

// Every setting through the pages of the window: the destination chosen
// with the folder button, synchronisation of all files, verification, the
// task's own log at level "Long"; the run copies names with blanks and
// bytes that are no UTF-8, and the synchronisation removes only what the
// source no longer has.
TEST_F(BackupFormRun, TaskSetUpThroughThePagesRunsAsSet)
{
    namespace fs = std::filesystem;
    const fs::path src = fs::path(Root.toStdString()) / "src";
    const std::string odd = std::string("caf") + char(0xE9) + ".txt"; // Latin-1, not UTF-8
    fs::create_directories(src / "sub dir");
    // Each file holds its own name as text, so a copy stored under the wrong name is noticed when
    // the contents are compared.
    for (const fs::path &f : {src / "a.txt", src / "sub dir" / "b c.txt", src / odd})
        std::ofstream(f) << f.filename().string();
    const fs::path dest = fs::path(Root.toStdString()) / "dest";
    // relative_path drops the leading slash. Without that, joining an absolute path with "/" would
    // discard dest and point back at the source.
    const fs::path copies = dest / fs::path(Root.toStdString()).relative_path() / "src";
    fs::create_directories(copies);
    // Exists in the destination alone and is missing from the expected names below: the
    // synchronisation has to remove it.
    std::ofstream(copies / "stale.txt") << "gone from the source";
    QDir().mkpath(Root + "/settings");
    const QString task = Root + "/pages.buj";

    vxtest::TScriptedMessagesGuard messages;
    {
        TBackupForm form;
        ASSERT_NO_FATAL_FAILURE(ChooseSourceAndDestination(form, Root, task));

        form.pcMain->setCurrentWidget(form.tsSettings);
        form.MethodPage->cbVerify->click();
        // Checked on the task, not on the box: the click has to travel from the page into the data
        // that is saved.
        ASSERT_TRUE(form.Task.cbVerify);

        form.pcMain->setCurrentWidget(form.tsOptions);
        TOptionsPage *options = form.OptionsPage;
        // The answer is queued first, because the question comes up while the signal below is
        // being handled.
        messages.Handler.Answers = {mrYes}; // the synchronisation question
        // Emitted by hand because QComboBox sends activated for a user's choice but not when a
        // program sets the index.
        options->cbSync->activated(SyncModeAll);
        ASSERT_EQ(form.Task.SyncMode, SyncModeAll);
        // An option is picked in the list, set and applied before the next one is picked; the log
        // file and the log level each need their own click on btnApply.
        options->lbOptions->setCurrentRow(opLogFile);
        options->rbTaskLog->click();
        // Entered without an extension; the task has to end up with pages.log, as checked below.
        options->edLogname->setText(Root + "/pages");
        options->btnApply->click();
        options->lbOptions->setCurrentRow(opLog);
        options->rbLogLevel[llLong]->click();
        options->btnApply->click();
        ASSERT_EQ(form.Task.TaskLogName, Root + "/pages.log");
        ASSERT_EQ(GetLogLevel(form.Task.TaskProtMode), llLong);
        form.SaveTaskAs(true);
        ASSERT_EQ(form.Task.ActTaskName, task);
    }

    QString output;
    EXPECT_EQ(RunForced(Root, task, output), 0) << output.toStdString();

    const std::set<std::string> expected = {"a.txt", "sub dir", "sub dir/b c.txt", odd};
    // An exact set: a missing copy fails, and so does a stale.txt that was not removed.
    EXPECT_EQ(NamesBelow(copies), expected);
    for (const fs::path &f : {fs::path("a.txt"), fs::path("sub dir") / "b c.txt", fs::path(odd)}) {
        // Opened through the path's bytes, since a QString could not name the Latin-1 file.
        std::ifstream in(copies / f);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, f.filename().string());
        // Synchronising deletes files, so it is also checked that nothing was deleted on the
        // source side.
        EXPECT_TRUE(fs::exists(src / f)) << "the source lost " << f;
    }
    // The size of a missing file is 0, so this covers both that the log exists and that something
    // was written to it.
    EXPECT_TRUE(QFileInfo(Root + "/pages.log").size() > 0);
}

// Compression alone, ticked on the settings page: one gzip file per source
// file that gzip itself accepts and unpacks to the source bytes.
TEST_F(BackupFormRun, CompressedTaskGivesFilesThatGzipAccepts)
{
    namespace fs = std::filesystem;
    const fs::path src = fs::path(Root.toStdString()) / "src";
    const std::string odd = std::string("caf") + char(0xE9) + " x.txt"; // Latin-1, not UTF-8
    fs::create_directories(src / "sub dir");
    std::string large;
    // Above the size that is deflated in parallel blocks.
    for (long long i = 0; i < 800000; ++i)
        large += std::to_string(i * 7919 % 100003) + (i % 13 ? ' ' : '\n');
    // Keeps the test honest if the loop is changed: at 4194304 bytes or fewer the parallel path
    // might no longer be taken.
    ASSERT_GT(large.size(), 4u << 20);
    std::ofstream(src / "a.txt") << "a";
    std::ofstream(src / "sub dir" / "large.txt") << large;
    std::ofstream(src / odd) << "odd name";
    // Opening the stream creates the file without a byte in it; even an empty source has to give a
    // gzip file that unpacks.
    std::ofstream(src / "empty.txt").flush();
    QDir().mkpath(Root + "/settings");
    const QString task = Root + "/gzip.buj";

    vxtest::TScriptedMessagesGuard messages;
    {
        TBackupForm form;
        ASSERT_NO_FATAL_FAILURE(ChooseSourceAndDestination(form, Root, task));
        form.pcMain->setCurrentWidget(form.tsSettings);
        TMethodPage *method = form.MethodPage;
        method->cbCompress->click();
        // Ticking cbCompress ticks cbZipCompress along with it, so this click unticks it again and
        // leaves gzip as the format. The check that follows would fail if that coupling changed.
        method->cbZipCompress->click();
        ASSERT_TRUE(form.Task.cbCompress && !form.Task.cbEncrypt && !form.Task.cbZipCompress);
        form.SaveTaskAs(true);
        ASSERT_EQ(form.Task.ActTaskName, task);
    }

    QString output;
    EXPECT_EQ(RunForced(Root, task, output), 0) << output.toStdString();

    const fs::path copies = fs::path(Root.toStdString()) / "dest" / fs::path(Root.toStdString()).relative_path() / "src";
    const std::set<std::string> expected = {"a.txt.gz", "empty.txt.gz", "sub dir", "sub dir/large.txt.gz",
                                            odd + ".gz"};
    EXPECT_EQ(NamesBelow(copies), expected);
    for (const fs::path &f : {fs::path("a.txt"), fs::path("empty.txt"), fs::path("sub dir") / "large.txt", fs::path(odd)}) {
        // gzip gets a plain copy: a QString cannot carry the bytes of a name
        // that is not UTF-8.
        const QString packed = Root + "/probe.gz";
        // The probe file is used again for each name, hence overwrite_existing; without it the
        // second copy would throw.
        fs::copy_file((copies / f).string() + ".gz", packed.toStdString(), fs::copy_options::overwrite_existing);
        // gzip -t checks the packed data against its stored checksum and length; the unpacking
        // below then compares with the source itself.
        EXPECT_EQ(vxtest::RunTool("gzip", {"-t", packed}).ExitCode, 0) << f;
        const QString out = Root + "/unpacked";
        ASSERT_EQ(vxtest::RunTool("gzip", {"-dc", packed}, out).ExitCode, 0) << f;
        std::ifstream a(src / f, std::ios::binary), b(out.toStdString(), std::ios::binary);
        const std::string want((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
        const std::string got((std::istreambuf_iterator<char>(b)), std::istreambuf_iterator<char>());
        // Compared inside EXPECT_TRUE, so that a difference does not print several megabytes of
        // text.
        EXPECT_TRUE(want == got) << f << ": gzip unpacks other bytes";
    }
}

// A task for a mail profile made through the menu: the profile's mail,
// settings and calendar are copied into zip files; caches, locks, crash
// reports, the live journals and the calendar's own backups are not.
TEST_F(BackupFormRun, MailProfileTaskLeavesOutCachesAndLocks)
{
    namespace fs = std::filesystem;
    const fs::path profile = fs::path(Root.toStdString()) / "profile x.default";
    const std::string odd = std::string("Inbox caf") + char(0xE9); // Latin-1, not UTF-8
    // The two lists are chosen as close neighbours: places.sqlite stays while places.sqlite-wal
    // goes, and calendar-data/local.sqlite stays while calendar-data/backup goes. A rule that is
    // too wide or too narrow fails on one of them.
    const std::vector<fs::path> kept = {"prefs.js", "places.sqlite", "photo.jpg", fs::path("Mail") / "Local Folders" / "Inbox",
                                        fs::path("Mail") / "Local Folders" / odd,
                                        fs::path("calendar-data") / "local.sqlite"};
    const std::vector<fs::path> left = {"parent.lock", "global-messages-db.sqlite", "places.sqlite-wal",
                                        "cookies.sqlite-shm", fs::path("cache2") / "entries" / "x",
                                        fs::path("crashes") / "y", fs::path("datareporting") / "z",
                                        fs::path("calendar-data") / "backup" / "old.sqlite"};
    for (const auto *list : {&kept, &left})
        for (const fs::path &f : *list) {
            fs::create_directories((profile / f).parent_path());
            std::ofstream(profile / f) << "content of " << f.filename().string();
        }
    QDir().mkpath(Root + "/settings");
    const QString task = Root + "/mail.buj";

    vxtest::TScriptedMessagesGuard messages;
    {
        TBackupForm form;
        QStringList titles;
        // One seam answers two questions in turn. The title is appended first, so the size is 1 on
        // the first call, which gets the profile, and larger afterwards, which gets the
        // destination.
        form.Seams.ChooseFolder = [&](const QString &Title, const QString &) {
            titles.append(Title);
            return titles.size() == 1 ? QString::fromStdString(profile.string()) : Root + "/dest";
        };
        form.Seams.SaveFileName = [task](const QString &, const QString &, const QString &) { return task; };
        form.show();
        // The menu item does the whole job within this call: it asks for both folders, fills the
        // task and saves it. No SaveTaskAs follows, yet the task has its name straight after.
        form.itmTbTask->trigger();
        EXPECT_EQ(titles, (QStringList{"Select Thunderbird profile folder to be backed up",
                                       "Select destination directory"}));
        ASSERT_EQ(form.Task.ActTaskName, task);
        ASSERT_EQ(form.Task.DirList.size(), 2u);
        EXPECT_EQ(form.Task.BuZiel, Root + "/dest");
    }

    QString output;
    EXPECT_EQ(RunForced(Root, task, output), 0) << output.toStdString();

    const fs::path copies = fs::path(Root.toStdString()) / "dest" / profile.relative_path();
    std::set<std::string> expected;
    // The extension is added to the full name, so photo.jpg is expected as photo.jpg.zip, although
    // its format is already compressed.
    for (const fs::path &f : kept)
        expected.insert(f.string() + ".zip");
    // Files alone are compared, so the test leaves open whether empty folders are made for the
    // things left out.
    EXPECT_EQ(NamesBelow(copies, true), expected);
    // Left out must mean not copied, not removed from the profile.
    for (const fs::path &f : left)
        EXPECT_TRUE(fs::exists(profile / f)) << "the profile lost " << f;
}

// The fuller set-up through the pages and their dialogs: every file
// compressed and encrypted with a fixed password of 16 characters (AES-256
// by the automatic key length), synchronisation of all files with security
// copies of overwritten and of removed files, and a program after the
// backup. A second run after one file changed and one went keeps both old
// copies under the names the dialogs set.
TEST_F(BackupFormRun, EncryptedSynchronisedTaskWithSecurityCopiesRuns)
{
    namespace fs = std::filesystem;
    const fs::path src = fs::path(Root.toStdString()) / "src";
    const std::string odd = std::string("caf") + char(0xE9) + " x.txt"; // Latin-1, not UTF-8
    const fs::path changed = fs::path("sub dir") / "b c.txt";
    fs::create_directories(src / "sub dir");
    // Opening the stream truncates the file, so the same call creates a file here and replaces its
    // contents before the second run.
    const auto write = [&](const fs::path &Rel, const std::string &Text) { std::ofstream(src / Rel) << Text; };
    write("a.txt", std::string(5000, 'a'));
    write(changed, "first version of b c");
    write(odd, "odd name");
    const fs::path dest = fs::path(Root.toStdString()) / "dest";
    const fs::path copies = dest / fs::path(Root.toStdString()).relative_path() / "src";
    fs::create_directories(dest);
    QDir().mkpath(Root + "/settings");
    const QString task = Root + "/secure.buj";
    // The blank in the name is intended; it makes the command line below depend on its quotes.
    const QString marker = Root + "/after ran";
    const QByteArray password = "gz+AES 16 chars.";
    ASSERT_EQ(password.size(), 16);

    vxtest::TScriptedMessagesGuard messages;
    {
        TBackupForm form;
        ASSERT_NO_FATAL_FAILURE(ChooseSourceAndDestination(form, Root, task));

        form.pcMain->setCurrentWidget(form.tsSettings);
        TMethodPage *method = form.MethodPage;
        method->cbCompress->click();
        ASSERT_TRUE(method->cbZipCompress->isChecked()); // ticked with it: gzip is "as zip" unticked
        method->cbZipCompress->click();
        method->cbEncrypt->click();
        ASSERT_TRUE(form.Task.cbCompress && form.Task.cbEncrypt && !form.Task.cbZipCompress);
        ASSERT_TRUE(method->cbFixPwd->isEnabled());
        // Registered before the click, because the click on cbFixPwd opens the dialog and goes on
        // only once it is closed. The password has to be entered the same in both fields.
        vxtest::WhenShown<TNewPwdDialog>([&](TNewPwdDialog *d) {
            d->edtPwd->setText(QString::fromLatin1(password));
            d->edtRepPwd->setText(QString::fromLatin1(password));
            d->OKBtn->click();
        });
        method->cbFixPwd->click();
        // The task holds the password as bytes, equal to the ones the decryption further down is
        // given.
        ASSERT_EQ(form.Task.CryptPwd, password);
        ASSERT_TRUE(form.Task.cbFixPwd);

        form.pcMain->setCurrentWidget(form.tsOptions);
        TOptionsPage *options = form.OptionsPage;
        messages.Handler.Answers = {mrYes}; // the synchronisation question
        options->cbSync->activated(SyncModeAll);
        ASSERT_EQ(form.Task.SyncMode, SyncModeAll);
        options->KeepBakCB->click();
        vxtest::WhenShown<TSuffixDialog>([](TSuffixDialog *d) {
            d->edtSuffix->setText("old");
            d->OKBtn->click();
        });
        options->BakNameBtn->click();
        ASSERT_TRUE(options->KeepSyncCB->isEnabled());
        options->KeepSyncCB->click();
        vxtest::WhenShown<TSyncSuffixDialog>([](TSyncSuffixDialog *d) {
            d->edtSuffix->setText("gone");
            d->OKBtn->click();
        });
        options->SyncNameBtn->click();
        ASSERT_TRUE(form.Task.KeepBakCB && form.Task.KeepSyncCB);
        // The two suffixes differ so that the names after the second run tell an overwritten file
        // ("old") from a removed one ("gone").
        ASSERT_EQ(form.Task.BakSec.FileSuffix, "old");
        ASSERT_EQ(form.Task.SyncSec.FileSuffix, "gone");

        vxtest::WhenShown<TAddProgramsDialog>([&](TAddProgramsDialog *d) {
            d->Post.gbProg->SetChecked(true);
            // The path has to be quoted: without the quotes touch would get two arguments, create
            // two other files, and the marker would never appear.
            d->Post.edCmdList->setEditText("/usr/bin/touch \"" + marker + "\"");
            d->OKBtn->click();
        });
        options->ExtBtn->click();
        ASSERT_TRUE(options->cbPostC->isChecked());
        // Wait is tested as a set of bits, of which ExtProgEnabled is one, so it is not compared
        // for equality.
        ASSERT_TRUE(form.Task.BuPostCmd.Wait & ExtProgEnabled);
        // Queued before saving, since saving a task with a fixed password asks what to do with it.
        messages.Handler.Answers = {0}; // "Retain" the fixed password
        form.SaveTaskAs(true);
        ASSERT_EQ(form.Task.ActTaskName, task) << messages.Handler.Questions.join("|").toStdString();
    }

    // Reads the folder anew on each call, so the same lambda serves after the first and after the
    // second run.
    const auto stored = [&] { return NamesBelow(copies); };
    // The plain bytes of a stored copy, through the engine's decryption (a
    // copy under a plain name: the test's paths are bytes, the engine's not).
    const auto restored = [&](const fs::path &Copy) {
        const fs::path probe = fs::path(Root.toStdString()) / "probe";
        fs::copy_file(copies / Copy, probe, fs::copy_options::overwrite_existing);
        TGzFileInfo info;
        EXPECT_TRUE(GetGzFileInfo(Root + "/probe", info)) << Copy;
        EXPECT_EQ(info.EncMode, 3) << Copy << ": AES-256 expected";
        const QString out = Root + "/restored";
        // Without this, an unpacking that fails could be taken for a success, because the output
        // of the call before would still be there.
        QFile::remove(out);
        TGUnZipThread t(Root + "/probe", out, std::make_shared<TEncryption>(password, 0, 65536), 65536);
        EXPECT_EQ(vxtest::RunWorker(t), 0) << Copy;
        return vxtest::ReadFile(out).toStdString();
    };
    const auto source = [&](const fs::path &Rel) {
        std::ifstream in(src / Rel);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // The test does not count on the program after the backup having finished when the run
    // returns, so it looks for the file every 20 milliseconds, for at most a minute. The last look
    // decides, even if the time has run out.
    const auto waitForMarker = [&] {
        QDeadlineTimer deadline(60000);
        while (!QFileInfo::exists(marker) && !deadline.hasExpired())
            QThread::msleep(20);
        return QFileInfo::exists(marker);
    };

    QString output;
    ASSERT_EQ(RunForced(Root, task, output), 0) << output.toStdString();
    EXPECT_TRUE(waitForMarker()) << "the program after the backup did not run";
    // No security copies yet: nothing was overwritten or removed in the first run. The ending .gze
    // follows the whole name, so a.txt becomes a.txt.gze.
    const std::set<std::string> first = {"a.txt.gze", "sub dir", "sub dir/b c.txt.gze", odd + ".gze"};
    EXPECT_EQ(stored(), first);
    for (const fs::path &f : {fs::path("a.txt"), changed, fs::path(odd)})
        EXPECT_EQ(restored(f.string() + ".gze"), source(f)) << f;

    // One file changed (newer), one gone from the source.
    const std::string before = source(changed);
    write(changed, "second, longer version of b c");
    // Two writes shortly after one another may get nearly the same time. An hour on top makes the
    // file clearly newer than its stored copy, whatever the resolution of the file system.
    fs::last_write_time(src / changed, fs::last_write_time(src / changed) + std::chrono::hours(1));
    fs::remove(src / odd);
    // Otherwise the marker of the first run would satisfy the second wait at once.
    QFile::remove(marker);

    ASSERT_EQ(RunForced(Root, task, output), 0) << output.toStdString();
    EXPECT_TRUE(waitForMarker()) << "the program after the backup did not run";
    // Takes off the four characters of ".txt", because the suffix goes in front of the extension:
    // a name ending in " x.txt" is kept as " x.gone.txt.gze".
    const std::string oddStem = odd.substr(0, odd.size() - 4);
    const std::set<std::string> second = {"a.txt.gze", "sub dir", "sub dir/b c.txt.gze", "sub dir/b c.old.txt.gze",
                                          oddStem + ".gone.txt.gze"};
    // The changed file is there twice, new and as "old", while the removed one is left only under
    // its "gone" name.
    EXPECT_EQ(stored(), second);
    EXPECT_EQ(restored(changed.string() + ".gze"), source(changed));
    // The comparison above has already reported a missing copy; the condition keeps copy_file in
    // restored from throwing on top of it and cutting the test short.
    if (stored().contains("sub dir/b c.old.txt.gze")) {
        EXPECT_EQ(restored("sub dir/b c.old.txt.gze"), before);
    }
    if (stored().contains(oddStem + ".gone.txt.gze")) {
        EXPECT_EQ(restored(oddStem + ".gone.txt.gze"), "odd name");
    }
    EXPECT_TRUE(fs::exists(src / "a.txt") && fs::exists(src / changed));
}

// Every file in Dir and below, relative to Dir, sorted.
QStringList FilesBelow(const QString &Dir)
{
    QStringList files;
    // Hidden and system entries are included, so that a file the run should have left out is seen
    // here too.
    QDirIterator it(Dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    // Cuts the folder and the slash after it: with /t/src as Dir, /t/src/sub/in.txt becomes
    // sub/in.txt.
    while (it.hasNext())
        files.append(it.next().mid(Dir.size() + 1));
    files.sort();
    return files;
}

// Each file that must be missing is caught by one setting: skip.log by its type, .hidden.txt by
// its attribute, old.txt by the time slot, a.bak by the name filter, and the two below left by the
// subfolder. The preview is compared with a fixed list, and the files the program really writes
// are compared with the preview.
TEST_F(BackupFormRun, ThePreviewListsWhatTheRunWrites)
{
    const QString src = Root + "/src";
    for (const char *file : {"keep.txt", "skip.log", ".hidden.txt", "old.txt", "a.bak", "noext", "sub/in.txt",
                             "sub/deep/in.doc", "left/out.txt", "left/below/out2.txt"})
        vxtest::WriteFile(src + "/" + file, "data");
    QFile old(src + "/old.txt");
    ASSERT_TRUE(old.open(QIODevice::ReadWrite));
    // The file has to be open for its time to be set. Thirty days ago is well outside the slot of
    // ten days chosen below.
    ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addDays(-30), QFileDevice::FileModificationTime));
    old.close();
    QDir().mkpath(Root + "/dest");
    QDir().mkpath(Root + "/settings");
    const QString task = Root + "/preview.buj";

    vxtest::TScriptedMessagesGuard messages;
    QStringList previewed;
    {
        TBackupForm form;
        form.Seams.SaveFileName = [&](const QString &, const QString &, const QString &) { return task; };
        form.show();
        ASSERT_EQ(form.AddDirectory(src, sdmNormal), 0);
        // The loop below walks the list of types, so the folder has to be selected and its types
        // read first; the wait ends after 30 seconds.
        ASSERT_TRUE(vxtest::SelectFolder(form, 0, 30000));
        TExtensionList &entry = *form.Task.DirList[0];
        // Types: "*.log" is left out.
        QTreeWidget *include = form.TypesPage->lvInclude;
        // Sets the selection of every item, to false for the others, so that a selection left by
        // the window does not move further types out along with LOG.
        for (int i = 0; i < include->topLevelItemCount(); ++i)
            include->topLevelItem(i)->setSelected(include->topLevelItem(i)->text(0) == "LOG");
        form.TypesPage->AusBtnClick();
        // Attributes, time slot and name filter on the page "Files".
        form.FilesPage->cbHidExclude->click();
        form.FilesPage->reDays->setValue(10);
        form.FilesPage->cbTimeSlotCloseUp(tmLastDays);
        // Replaces the filter dialog, and has to be set before FilterBtnClick asks for it.
        // Returning true confirms the changed filter.
        form.FilesPage->Seams.EditNameFilter = [](TTextFilter &F) {
            F.SetMode(fmExclude);
            F.SetRegular(false);
            F.SetFilter("*.bak");
            return true;
        };
        form.FilesPage->FilterBtnClick();
        // A subfolder left out ("All except tagged").
        entry.SubDirList.Add(src + "/left/");
        // The list was changed without the page taking part, so the types are determined again;
        // the check of ICount below rests on this.
        form.ShowDirTypes(0, false, true, false, true);

        std::int64_t size = 0;
        int count = 0;
        QString folder;
        for (const TPreviewLine &line : form.DirPreview(entry, false, false, true, size, count)) {
            if (line.Text.startsWith('*'))
                folder = line.Text.mid(1);
            else if (line.Text.startsWith(' '))
                previewed.append((folder + line.Text.mid(1).section('|', 0, 0)).mid(src.size() + 1));
        }
        previewed.sort();
        // DirPreview reports its count apart from its lines; the two have to agree.
        EXPECT_EQ(count, previewed.size());
        EXPECT_EQ(entry.ICount, previewed.size()) << "the type page counts what the preview lists";
        form.BuZiel->setEditText(Root + "/dest");
        form.Task.TaskLogName = Root + "/preview.log";
        form.SaveTaskAs(true);
        ASSERT_EQ(form.Task.ActTaskName, task);
    }
    EXPECT_EQ(previewed, QStringList({"keep.txt", "noext", "sub/deep/in.doc", "sub/in.txt"}));

    QProcess p;
    vxtest::PrepareHeadlessStart(p, Root);
    p.start(QCoreApplication::applicationDirPath() + "/Voskarex",
            {"-ini:" + Root + "/settings/Voskarex.ini", "-force", task});
    QString output;
    EXPECT_EQ(vxtest::FinishStart(p, 120000, output), 0) << output.toStdString();
    // src begins with a slash, so joining it to the destination gives the folder that holds the
    // copies. Both lists are sorted, which makes the comparison independent of the order of
    // writing.
    EXPECT_EQ(FilesBelow(Root + "/dest" + src), previewed);
}

} // namespace

namespace {

// Subfolders left out through the page "Subdirectories" (by the keyboard
// and by a click on a node's image) are what the run then leaves out:
// names with a blank and bytes that are no UTF-8, a folder nobody may
// read, and one that vanished after the task was saved. A folder whose
// name holds a line break cannot be tagged and is backed up.
TEST_F(BackupFormRun, SubfoldersLeftOutOnThePageAreNotBackedUp)
{
    namespace fs = std::filesystem;
    const QString root = Root;
    const fs::path src = fs::path(root.toStdString()) / "src";
    const std::string odd = std::string("caf") + char(0xE9);
    // Data and Data2 belong together: the first is left out and the second must be copied, which
    // fails if paths are compared by their beginning alone.
    for (const fs::path &d : {src / "keep" / "inner", src / "skip dir", src / odd, src / "new\nline", src / "locked",
                              src / "gone", src / "Data", src / "Data2"})
        fs::create_directories(d);
    for (const fs::path &f : {src / "a.txt", src / "keep" / "k.txt", src / "keep" / "inner" / "i.txt",
                              src / "skip dir" / "s.txt", src / odd / "c.txt", src / "new\nline" / "n.txt",
                              src / "locked" / "l.txt", src / "Data" / "d.txt", src / "Data2" / "d2.txt"})
        std::ofstream(f) << f.filename().string();
    const fs::path copies = fs::path(root.toStdString()) / "dest" / fs::path(root.toStdString()).relative_path() / "src";
    fs::create_directories(fs::path(root.toStdString()) / "dest");
    QDir().mkpath(root + "/settings");
    const QString task = root + "/subdirs.buj";
    // Goes from the bytes on disk to the form in which the model holds names, as the Latin-1
    // folder could not be found otherwise. The index is invalid as long as the tree has not read
    // that folder.
    const auto node = [&](TSubDirsPage *Page, const std::string &Name) {
        return Page->Model->IndexOfPath(root + "/src/" + BytesToName(QByteArray::fromStdString(Name)));
    };

    vxtest::TScriptedMessagesGuard messages;
    {
        TBackupForm form;
        ASSERT_NO_FATAL_FAILURE(ChooseSourceAndDestination(form, root, task));
        // Row 0 may be current already, and selecting it again would send no signal; going through
        // -1 makes the selection a real change.
        form.SelectedDirBox->setCurrentRow(-1);
        form.SelectedDirBox->setCurrentRow(0);
        TSubDirsPage *page = form.SubDirsPage;
        // The tree fills while events are processed, so the test waits for a known folder, up to
        // ten seconds, before it uses the nodes.
        ASSERT_TRUE(QTest::qWaitFor([&] { return node(page, "keep").isValid(); }, 10000));
        ASSERT_TRUE(page->rbExcludeDirs->isChecked());
        QTreeView *view = page->DirTreeView;
        view->setFocus();
        // The name with the line break comes last, so its refusal is the latest question when the
        // check below reads it.
        for (const std::string &name : {std::string("skip dir"), odd, std::string("locked"), std::string("gone"),
                                        std::string("new\nline")}) {
            view->setCurrentIndex(node(page, name));
            QTest::keyClick(view, Qt::Key_Space);
        }
        const QRect data = view->visualRect(node(page, "Data"));
        // visualRect is given in the coordinates of the viewport, so the click goes there and not
        // to the view. Eight pixels from the left edge lies on the node's image.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(data.left() + 8, data.center().y()));
        // Four of the five names sent by keyboard and Data by the mouse; the name with the line
        // break was refused.
        ASSERT_EQ(form.Task.DirList[0]->SubDirList.Count(), 5);
        EXPECT_TRUE(messages.Handler.Questions.last().contains("line break"));
        form.SaveTaskAs(true);
        ASSERT_EQ(form.Task.ActTaskName, task);
    }
    // The saved task still names this folder. Neither that nor the locked one may turn the result
    // of the run into an error.
    fs::remove_all(src / "gone");
    fs::permissions(src / "locked", fs::perms::none);

    QString output;
    const int rc = RunForcedUnprivileged(root, task, output);
    // Given back before a check or the skip can leave the test: without the permissions the file
    // inside could not be looked up at the end, and the clean-up could fail for an ordinary user.
    fs::permissions(src / "locked", fs::perms::owner_all);
    if (rc == -2)
        GTEST_SKIP() << "no unprivileged user to run as";
    EXPECT_EQ(rc, 0) << output.toStdString();

    const std::set<std::string> names = NamesBelow(copies);
    const std::set<std::string> expected = {"a.txt", "keep", "keep/k.txt", "keep/inner", "keep/inner/i.txt",
                                            "new\nline", "new\nline/n.txt", "Data2", "Data2/d2.txt"};
    // Compared with folders included, so even an empty folder made for something left out would
    // fail.
    EXPECT_EQ(names, expected);
    for (const fs::path &d : {src / "skip dir" / "s.txt", src / odd / "c.txt", src / "locked" / "l.txt"})
        EXPECT_TRUE(fs::exists(d)) << "the source lost " << d;
}

} // namespace
