// A task made and saved in the task window runs with the built program.
#include "controls/ComboBox.h"
#include "controls/KqButtons.h"
#include "core/settings/IniFileUtils.h"
#include "core/settings/LogMode.h"
#include "editor/BackupForm.h"
#include "editor/DestinationPage.h"
#include "editor/MethodPage.h"
#include "editor/OptionsPage.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace {

// Runs Task with the built program as a batch start would (settings under
// Root/settings); its exit code.
int RunForced(const QString &Root, const QString &Task, QString &Output)
{
    QProcess p;
    vxtest::PrepareHeadlessStart(p, Root);
    p.start(QCoreApplication::applicationDirPath() + "/Voskarex",
            {"-ini:" + Root + "/settings/Voskarex.ini", "-force", Task});
    return vxtest::FinishStart(p, 120000, Output);
}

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

    QString output;
    EXPECT_EQ(RunForced(root, task, output), 0) << output.toStdString();

    QProcess diff;
    diff.start("diff", {"-r", root + "/src", root + "/dest" + root + "/src"});
    ASSERT_TRUE(diff.waitForFinished(60000));
    EXPECT_EQ(diff.exitCode(), 0) << diff.readAllStandardOutput().toStdString();
    EXPECT_EQ(TMemIniFile(task).ReadString("Global", "FutureKey", ""), "kept");
}

// Every setting through the pages of the window: the destination chosen
// with the folder button, synchronisation of all files, verification, the
// task's own log at level "Long"; the run copies names with blanks and
// bytes that are no UTF-8, and the synchronisation removes only what the
// source no longer has.
TEST(BackupFormRun, TaskSetUpThroughThePagesRunsAsSet)
{
    namespace fs = std::filesystem;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    const fs::path src = fs::path(root.toStdString()) / "src";
    const std::string odd = std::string("caf") + char(0xE9) + ".txt"; // Latin-1, not UTF-8
    fs::create_directories(src / "sub dir");
    for (const fs::path &f : {src / "a.txt", src / "sub dir" / "b c.txt", src / odd})
        std::ofstream(f) << f.filename().string();
    const fs::path dest = fs::path(root.toStdString()) / "dest";
    const fs::path copies = dest / fs::path(root.toStdString()).relative_path() / "src";
    fs::create_directories(copies);
    std::ofstream(copies / "stale.txt") << "gone from the source";
    QDir().mkpath(root + "/settings");
    const QString task = root + "/pages.buj";

    vxtest::TScriptedMessagesGuard messages;
    {
        TBackupForm form;
        form.Seams.SaveFileName = [&](const QString &, const QString &, const QString &) { return task; };
        form.Seams.ChooseFolder = [&](const QString &, const QString &) { return root + "/dest"; };
        form.show();
        ASSERT_EQ(form.AddDirectory(root + "/src", sdmNormal), 0);
        form.DestPage->btnDestDir->click();
        ASSERT_EQ(form.Task.BuZiel, root + "/dest");

        form.pcMain->setCurrentWidget(form.tsSettings);
        form.MethodPage->cbVerify->click();
        ASSERT_TRUE(form.Task.cbVerify);

        form.pcMain->setCurrentWidget(form.tsOptions);
        TOptionsPage *options = form.OptionsPage;
        messages.Handler.Answers = {mrYes}; // the synchronisation question
        options->cbSync->activated(SyncModeAll);
        ASSERT_EQ(form.Task.SyncMode, SyncModeAll);
        options->lbOptions->setCurrentRow(opLogFile);
        options->rbTaskLog->click();
        options->edLogname->setText(root + "/pages");
        options->btnApply->click();
        options->lbOptions->setCurrentRow(opLog);
        options->rbLogLevel[llLong]->click();
        options->btnApply->click();
        ASSERT_EQ(form.Task.TaskLogName, root + "/pages.log");
        ASSERT_EQ(GetLogLevel(form.Task.TaskProtMode), llLong);
        form.SaveTaskAs(true);
        ASSERT_EQ(form.Task.ActTaskName, task);
    }

    QString output;
    EXPECT_EQ(RunForced(root, task, output), 0) << output.toStdString();

    std::set<std::string> names;
    for (const auto &e : fs::recursive_directory_iterator(copies))
        names.insert(e.path().lexically_relative(copies).string());
    const std::set<std::string> expected = {"a.txt", "sub dir", "sub dir/b c.txt", odd};
    EXPECT_EQ(names, expected);
    for (const fs::path &f : {fs::path("a.txt"), fs::path("sub dir") / "b c.txt", fs::path(odd)}) {
        std::ifstream in(copies / f);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, f.filename().string());
        EXPECT_TRUE(fs::exists(src / f)) << "the source lost " << f;
    }
    EXPECT_TRUE(QFileInfo(root + "/pages.log").size() > 0);
}

} // namespace
