// Removing a source folder with its backup while another process runs the
// same task: the backup folder stays, and the run ends with a whole backup.
#include "controls/ComboBox.h"
#include "controls/KqButtons.h"
#include "editor/BackupForm.h"
#include "engine/task/ExternalProg.h"
#include "tests/editor/NamesBelow.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// The form in this process and the built program share one task file. The order matters: the form
// saves the task, the program starts it and stops in its pre-command, the form removes the folder
// while the run is held there, and only then is the run let go.
TEST(RemoveDirRunLock, ABackupRunningInAnotherProcessKeepsItsFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    // Guards and locals go in reverse order of declaration: the script is released first, then the
    // process object goes, then the runtime variable is restored, and the tree is removed near the
    // end.
    const auto removeAll = qScopeGuard([&] {
        std::error_code ignored;
        fs::remove_all(root.toStdString(), ignored);
    });
    vxtest::WriteFile(root + "/src/a.txt", "new");
    vxtest::WriteFile(root + "/src/sub dir/b.txt", "second");
    // root starts with a slash, so it can be appended as it is. With root /tmp/x the backup of
    // /tmp/x/src is /tmp/x/dest/tmp/x/src.
    const QString backup = root + "/dest" + root + "/src";
    vxtest::WriteFile(backup + "/a.txt", "old"); // of an earlier run
    {
        QFile old(backup + "/a.txt");
        ASSERT_TRUE(old.open(QIODevice::ReadWrite));
        // The old copy is a day older than the source file, so the two differ in time as well as
        // in content.
        ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
    }
    QDir().mkpath(root + "/settings");
    // The program before the backup holds the run until it is released.
    vxtest::WriteFile(root + "/wait.sh", "touch '" + root.toUtf8() + "/started'\nwhile [ ! -e '" + root.toUtf8()
                                             + "/release' ]; do sleep 0.1; done\n");
    // The run lock lives in the runtime folder the other process is given.
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const auto restoreRuntime = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", savedRuntime); });
    QProcess run;
    vxtest::PrepareHeadlessStart(run, root);
    // Both processes must look for the lock in the same folder, otherwise the form would not see
    // the other run.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + "/runtime"));
    const QString task = root + "/locked.buj";

    vxtest::TScriptedMessagesGuard messages;
    TBackupForm form;
    form.Seams.SaveFileName = [&](const QString &, const QString &, const QString &) { return task; };
    form.Seams.ConfirmDeleteDir = [](QPoint, const QString &, const QString &) { return mrYes; };
    form.show();
    ASSERT_EQ(form.AddDirectory(root + "/src", sdmNormal), 0);
    form.BuZiel->setEditText(root + "/dest");
    form.Task.TaskLogName = root + "/locked.log";
    form.Task.BuPreCmd.Command = root + "/wait.sh";
    // With waiting enabled the run stays in wait.sh and copies nothing yet. It has to be set
    // before SaveTaskAs, because the other process knows the task only from the saved file.
    form.Task.BuPreCmd.Wait = ExtProgEnabled;
    form.SaveTaskAs(true);
    ASSERT_EQ(form.Task.ActTaskName, task);

    run.start(QCoreApplication::applicationDirPath() + "/Voskarex",
              {"-ini:" + root + "/settings/Voskarex.ini", "-force", task});
    // A failed ASSERT leaves the test early, and the script would then loop forever. Writing the
    // file a second time after the normal release does no harm.
    const auto release = qScopeGuard([&] { vxtest::WriteFile(root + "/release", ""); });
    QDeadlineTimer deadline(120000);
    // The loop ends when the script has started, after 120 seconds, or at once when the program
    // has already ended. The ASSERT below tells these apart and prints the program's output.
    while (!QFile::exists(root + "/started") && !deadline.hasExpired() && run.state() != QProcess::NotRunning)
        QThread::msleep(50);
    ASSERT_TRUE(QFile::exists(root + "/started")) << run.readAll().toStdString();

    form.SelectedDirBox->setCurrentRow(0);
    form.RemBtn->click();
    ASSERT_FALSE(messages.Handler.Questions.isEmpty());
    EXPECT_TRUE(messages.Handler.Questions.last().contains("is already running in another process"))
        << messages.Handler.Questions.last().toStdString();
    EXPECT_EQ(vxtest::ReadFile(backup + "/a.txt"), "old");
    // The entry leaves the list although its backup was kept.
    EXPECT_TRUE(form.Task.DirList.empty());

    vxtest::WriteFile(root + "/release", "");
    QString output;
    EXPECT_EQ(vxtest::FinishStart(run, 120000, output), 0) << output.toStdString();
    // The backup held only a.txt before, so equal names also show that "sub dir/b.txt" was copied
    // after the release.
    EXPECT_EQ(vxtest::NamesBelow(backup.toStdString()), vxtest::NamesBelow((root + "/src").toStdString()));
    EXPECT_EQ(vxtest::ReadFile(backup + "/a.txt"), "new");
}

} // namespace
