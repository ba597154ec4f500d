// A task made and saved in the task window runs with the built program.
#include "controls/ComboBox.h"
#include "core/settings/IniFileUtils.h"
#include "editor/BackupForm.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(BackupFormRun, TaskMadeInTheWindowRunsWithForce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    vxtest::WriteFile(root + "/src/a.txt", "first");
    vxtest::WriteFile(root + "/src/sub dir/b.txt", "second");
    QDir().mkpath(root + "/dest");
    QDir().mkpath(root + "/settings");
    const QString task = root + "/made.buj";

    vxtest::TScriptedMessagesGuard messages;
    {
        TBackupForm form;
        form.Seams.SaveFileName = [&](const QString &, const QString &, const QString &) { return task; };
        form.show();
        ASSERT_EQ(form.AddDirectory(root + "/src", sdmNormal), 0);
        form.BuZiel->setEditText(root + "/dest");
        form.Task.TaskLogName = root + "/made.log";
        form.SaveTaskAs(true);
        ASSERT_EQ(form.Task.ActTaskName, task);
    }
    // A key of a later version in the file stays through the run.
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(task, false);
    ini.WriteString("Global", "FutureKey", "kept");
    ini.UpdateFile();

    QProcess p;
    vxtest::PrepareHeadlessStart(p, root);
    p.start(QCoreApplication::applicationDirPath() + "/Voskarex",
            {"-ini:" + root + "/settings/Voskarex.ini", "-force", task});
    QString output;
    EXPECT_EQ(vxtest::FinishStart(p, 120000, output), 0) << output.toStdString();

    QProcess diff;
    diff.start("diff", {"-r", root + "/src", root + "/dest" + root + "/src"});
    ASSERT_TRUE(diff.waitForFinished(60000));
    EXPECT_EQ(diff.exitCode(), 0) << diff.readAllStandardOutput().toStdString();
    EXPECT_EQ(TMemIniFile(task).ReadString("Global", "FutureKey", ""), "kept");
}

} // namespace
