// The main menu of the control panel offscreen: export and import of the
// settings and tasks between two settings folders, their questions and
// reports.
#include "app/BuMainWindow.h"
#include "app/ExportImport.h"

#include "core/seams/FolderChoice.h"
#include "core/settings/IniFileUtils.h"
#include "core/sys/InitProg.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>

namespace {

// Chooses the folder it was given.
class TFixedFolder : public TFolderChooser
{
public:
    QString Folder;
    QStringList Titles;
    bool ChooseFolder(const QString &Title, const QString &, QString &Dir) override
    {
        Titles << Title;
        if (Folder.isEmpty())
            return false;
        Dir = Folder;
        return true;
    }
};

// Every key of every section as "[section]key=value" lines.
QStringList IniKeys(const QString &FileName)
{
    const TMemIniFile Ini(FileName);
    QStringList Lines;
    for (const QString &S : Ini.ReadSections())
        for (const QString &V : Ini.ReadSectionValues(S))
            Lines << "[" + S + "]" + V;
    return Lines;
}

class MainMenuTest : public ::testing::Test
{
protected:
    QTemporaryDir Dir;
    QString OldTaskDir, OldIniName;
    vxtest::TScriptedMessagesGuard Messages;
    TFixedFolder Chooser;
    std::unique_ptr<TBuMainForm> Form;
    std::unique_ptr<TBuMainWindow> W;
    QStringList Lists; // the reports' lists

    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        OldTaskDir = TaskDir;
        OldIniName = IniName;
        SetFolderChooser(&Chooser);
    }

    void TearDown() override
    {
        W.reset();
        Form.reset();
        SetFolderChooser(nullptr);
        TaskDir = OldTaskDir;
        IniName = OldIniName;
    }

    // A control panel on the settings folder Name/settings and the task
    // folder Name/tasks.
    void Open(const QString &Name)
    {
        W.reset();
        Form = std::make_unique<TBuMainForm>();
        QDir().mkpath(Dir.filePath(Name + "/settings"));
        QDir().mkpath(Dir.filePath(Name + "/tasks"));
        IniName = Dir.filePath(Name + "/settings/Voskarex.ini");
        Form->DefTaskDir = Dir.filePath(Name + "/tasks/");
        Form->Seams.FirstStartQuestion = [](const QString &, const QString &) { return 0; };
        Form->InitProgram();
        W = std::make_unique<TBuMainWindow>(*Form);
        W->Seams.ShowStringList = [this](QPoint, const QString &, const QString &Desc, const QString &Status,
                                         const QStringList &List) { Lists << Desc << List << Status; };
        W->ShowControlPanel();
    }

    QString Task(const QString &Name)
    {
        const QString Path = TaskDir + Name;
        vxtest::WriteFile(Path, "[Global]\r\nDestination=/tmp\r\nDestMode=1\r\nDirCount=1\r\n"
                                "[Dir000]\r\nEnabled=1\r\nSource=/data\r\n");
        return Path;
    }

    void Trigger(const char *Name)
    {
        QAction *A = W->pmMain->findChild<QAction *>(Name);
        ASSERT_TRUE(A) << Name;
        A->trigger();
    }
};

TEST_F(MainMenuTest, ExportAndImportMoveSettingsAndTasksToAnotherFolder)
{
    Open("one");
    Task("a.buj");
    Task("b c.buj");
    Task("r.rsj");
    W->SetTasks({{"a.buj", false}, {"note", true}, {"b c.buj", false}});
    W->SetCurrentTask(TaskDir + "b c.buj");
    const QString Out = Dir.filePath("usb/");
    QDir().mkpath(Out);
    Chooser.Folder = Out;
    Messages.Handler.Answers = {0, mrOk};
    Trigger("pmiExportSettings");
    const QString Zip = Out + "VxSave.zip";
    ASSERT_TRUE(QFileInfo::exists(Zip));
    EXPECT_EQ(Messages.Handler.Questions.last(), QString("3 tasks successfully exported to \"%1\"").arg(Zip));
    W->close();
    const QString FirstIni = IniName;
    const QString FirstTasks = TaskDir;
    const QStringList FirstKeys = IniKeys(FirstIni);

    Open("two");
    W->Seams.SelectImportArchive = [&](const QString &, const QString &) { return Zip; };
    // "Continue" with "Import program preferences" ticked.
    Messages.Handler.Questions.clear();
    Messages.Handler.Answers = {SelectOptionTicked, mrOk};
    Trigger("pmiImportSettings");
    EXPECT_EQ(TaskDir, Dir.filePath("two/tasks/"));
    EXPECT_EQ(Messages.Handler.Questions.last(),
              QString("3 tasks successfully imported from \"%1\" to \"%2\"").arg(Zip, TaskDir));
    // The imported lists are shown and written back by the close.
    EXPECT_EQ(W->Tasks().size(), 3);
    W->close();
    // Only the current task, stored as an absolute path, names a file of
    // the other folder; it falls back to a task of this one.
    QStringList Keys = IniKeys(IniName), Expected = FirstKeys;
    EXPECT_EQ(Keys.filter("[Backup]LastFile=").join("").toStdString(),
              "[Backup]LastFile=" + (TaskDir + "a.buj").toStdString());
    Keys.removeIf([](const QString &K) { return K.startsWith("[Backup]LastFile="); });
    Expected.removeIf([](const QString &K) { return K.startsWith("[Backup]LastFile="); });
    EXPECT_EQ(Keys.join('\n').toStdString(), Expected.join('\n').toStdString());
    for (const char *Name : {"a.buj", "b c.buj", "r.rsj"})
        EXPECT_EQ(vxtest::ReadFile(TaskDir + Name), vxtest::ReadFile(FirstTasks + Name)) << Name;
}

TEST_F(MainMenuTest, ExportQuestionsAndReports)
{
    Open("one");
    const QString Out = Dir.filePath("usb/");
    QDir().mkpath(Out);
    const QString Zip = Out + "VxSave.zip";
    vxtest::WriteFile(Zip, "older");
    Chooser.Folder = Out;
    // Declining the replacement leaves the older archive as it was.
    Messages.Handler.Answers = {0, mrNo};
    Trigger("pmiExportSettings");
    EXPECT_EQ(vxtest::ReadFile(Zip), "older");
    EXPECT_EQ(Messages.Handler.Questions.last(),
              QString("Archive \"%1\" already exists.\r\nDo you want to replace it?").arg(Zip));
    EXPECT_EQ(Form->Main.LastExpDir, Out);

    // Cancel in the first question asks nothing more.
    Messages.Handler.Questions.clear();
    Chooser.Titles.clear();
    Messages.Handler.Answers = {SelectCancelled};
    Trigger("pmiExportSettings");
    EXPECT_EQ(Messages.Handler.Questions.size(), 1);
    EXPECT_TRUE(Chooser.Titles.isEmpty());

    // An empty task folder: the settings alone, and the designed error.
    Messages.Handler.Answers = {0, mrYes, mrOk};
    Trigger("pmiExportSettings");
    EXPECT_EQ(Messages.Handler.Questions.last(), QString("No tasks found in \"%1\"!").arg(TaskDir));
    EXPECT_EQ(vxtest::RunTool("unzip", {"-t", Zip}).ExitCode, 0);

    // A task that cannot be read is listed; the others are exported.
    Task("good.buj");
    ASSERT_TRUE(QFile::link(Dir.filePath("gone"), TaskDir + "bad.buj"));
    Messages.Handler.Answers = {0, mrYes};
    Trigger("pmiExportSettings");
    ASSERT_EQ(Lists.size(), 3);
    EXPECT_EQ(Lists[0], "These tasks could not be exported:");
    EXPECT_TRUE(Lists[1].startsWith("bad.buj: "));
    EXPECT_EQ(Lists[2], QString("1 tasks successfully exported to \"%1\"").arg(Zip));
}

TEST_F(MainMenuTest, ImportReports)
{
    Open("one");
    const QString Zip = Dir.filePath("only-settings.zip");
    {
        QTemporaryDir Src;
        vxtest::WriteFile(Src.filePath("Voskarex.ini"), "[Config]\r\nLastExport=/media/usb/\r\n");
        ASSERT_TRUE(ExportToArchive(Zip, Src.filePath("Voskarex.ini"), Src.filePath("none")).ZipError.isEmpty());
    }
    W->Seams.SelectImportArchive = [&](const QString &, const QString &) { return Zip; };
    Messages.Handler.Answers = {SelectOptionTicked, mrOk};
    Trigger("pmiImportSettings");
    EXPECT_EQ(Messages.Handler.Questions.last(), QString("No tasks imported from \"%1\"!").arg(Zip));
    EXPECT_EQ(Form->Main.LastExpDir, "/media/usb/");

    // Without preferences, a settings file that is the only entry is not
    // read; cancelling the file choice does nothing.
    const QByteArray Before = vxtest::ReadFile(IniName);
    W->Seams.SelectImportArchive = [](const QString &, const QString &) { return QString(); };
    Messages.Handler.Questions.clear();
    Messages.Handler.Answers = {0};
    Trigger("pmiImportSettings");
    EXPECT_EQ(Messages.Handler.Questions.size(), 1);
    EXPECT_EQ(vxtest::ReadFile(IniName), Before);

    // A damaged archive: the reader's error and no task.
    const QString Bad = Dir.filePath("bad.zip");
    vxtest::WriteFile(Bad, QByteArray(100, 'x'));
    W->Seams.SelectImportArchive = [&](const QString &, const QString &) { return Bad; };
    Messages.Handler.Questions.clear();
    Messages.Handler.Answers = {0, mrOk, mrOk};
    Trigger("pmiImportSettings");
    ASSERT_EQ(Messages.Handler.Questions.size(), 3);
    EXPECT_TRUE(Messages.Handler.Questions[1].startsWith("Error reading from zip archive: "));
    EXPECT_EQ(Messages.Handler.Questions[2], QString("No tasks imported from \"%1\"!").arg(Bad));
}

} // namespace
