// A task made only through the wizard's steps runs with the built program.
#include "controls/KqButtons.h"
#include "editor/BackupForm.h"
#include "editor/WizardDialog.h"
#include "tests/controls/DialogDriver.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QCheckBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Sorted because QDirIterator promises no order, so the result can be compared with a fixed list.
// Hidden files are not listed.
QStringList FilesBelow(const QString &Dir)
{
    QStringList files;
    for (QDirIterator it(Dir, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        files.append(QDir(Dir).relativeFilePath(it.next()));
    files.sort();
    return files;
}

// Makes Root/<Name>.buj with the wizard alone: destination Root/<Name>-dest
// typed, the folders Root/src and Root/"a, b c" picked at once, Method with
// Setup on the method step.
QString MakeWithWizard(const QString &Root, const QString &Name, int Method,
                       const std::function<void(TWizardDialog *)> &Setup)
{
    const QString task = Root + "/" + Name + ".buj";
    const QString dest = Root + "/" + Name + "-dest";
    // The folder dialog makes the folder it offers.
    QDir().mkpath(dest);
    TBackupForm form;
    // Gives the wizard's task its file name without a dialog; the same path is returned to the
    // caller for the run.
    form.Seams.SaveFileName = [task](const QString &, const QString &, const QString &) { return task; };
    form.Seams.ChooseFolder = [dest](const QString &, const QString &) { return dest; };
    // Has to be set up before NewTaskWithWizard below, which shows the dialog. The lambda then
    // goes through the steps in order, each Next button leading to the page whose controls are
    // used after it.
    vxtest::WhenShown<TWizardDialog>([&](TWizardDialog *w) {
        // The empty destination opens the folder dialog at once.
        w->btnWizard->click();
        EXPECT_EQ(w->edTargetDir->text(), dest);
        w->btnNext2->click();
        // This seam belongs to the wizard, not to the form, so it can only be set once the dialog
        // exists. The second folder has a comma and spaces in its name, which would break if the
        // list were split at such characters.
        w->Seams.ChooseFolders = [Root](const QString &, const QString &) {
            return QStringList({Root + "/src", Root + "/a, b c"});
        };
        w->btFolder->click();
        w->btnNext3->click();
        // The method comes before Setup, so that Setup changes the options of the chosen method
        // and is not overruled by the choice.
        w->SetTargetMode(Method);
        if (Setup)
            Setup(w);
        w->btnNext4->click();
        w->btnFinish->click();
    });
    EXPECT_EQ(form.NewTaskWithWizard(QString(), false, TFtpParams()), mrYes);
    return task;
}

// Each test gets its own source tree and settings folder. ProgSettings is shared by the whole test
// program, so the wizard switch is saved here and put back in TearDown.
class WizardRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Root = Dir.path();
        vxtest::WriteFile(Root + "/src/a.txt", "first");
        vxtest::WriteFile(Root + "/src/sub dir/b.txt", "second");
        vxtest::WriteFile(Root + "/a, b c/c.txt", "third");
        QDir().mkpath(Root + "/settings");
        Wizard = ProgSettings.OtherSettings.UseWizard;
        ProgSettings.OtherSettings.UseWizard = true;
    }
    void TearDown() override { ProgSettings.OtherSettings.UseWizard = Wizard; }
    QTemporaryDir Dir;
    QString Root;
    bool Wizard = false;
    vxtest::TScriptedMessagesGuard Messages;
};

TEST_F(WizardRun, PlainCopiesOfTheChosenFolders)
{
    const QString task = MakeWithWizard(Root, "plain", DestModeFullPath, [](TWizardDialog *w) {
        w->rbNoCompress->click();
        w->cbVerify->setChecked(true);
    });
    QString output;
    // An ASSERT, since the comparisons below mean nothing after a failed run.
    ASSERT_EQ(vxtest::RunForced(Root, task, output), 0) << output.toStdString();
    // The full path of each folder below the destination, every file as it is.
    const QString copies = Root + "/plain-dest" + Root;
    // Exactly these three files: a folder name split at its comma, a missed subfolder or a stray
    // extra file would each change the list.
    EXPECT_EQ(FilesBelow(copies), QStringList({"a, b c/c.txt", "src/a.txt", "src/sub dir/b.txt"}));
    EXPECT_EQ(vxtest::ReadFile(copies + "/src/sub dir/b.txt"), "second");
    EXPECT_EQ(vxtest::ReadFile(copies + "/a, b c/c.txt"), "third");
    EXPECT_EQ(vxtest::ReadFile(Root + "/src/a.txt"), "first");
}

// Makes and runs one task per method, mixing compression and encryption over the cases instead of
// trying every combination.
TEST_F(WizardRun, EveryMethodRunsIntoAFreshDestination)
{
    const struct
    {
        int Method;
        const char *Zip;
        // A pointer to the radio button member to click; nullptr leaves the compression choice
        // alone.
        QRadioButton *TWizardDialog::*Compression;
        bool Encrypt;
    } cases[] = {
        {DestModeByDrive, "", &TWizardDialog::rbGzCompress, false},
        {DestModeOneDir, "", &TWizardDialog::rbZipCompress, true},
        {DestModeByRootDir, "", &TWizardDialog::rbNoCompress, true},
        {DestModeZipAll, "all", nullptr, true},
        {DestModeZipByRootDir, "", nullptr, false},
        {DestModeZipByDriveAndSubdir, "drives", nullptr, false},
        {DestModeZipBySubdir, "subs", nullptr, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Method);
        // The method number goes into the name, so each case has its own task file and destination
        // and finds nothing left by the one before.
        const QString name = QStringLiteral("m%1").arg(c.Method);
        const QString task = MakeWithWizard(Root, name, c.Method, [&](TWizardDialog *w) {
            if (c.Compression)
                (w->*c.Compression)->click();
            // Tests the first character: an empty name leaves the field as the wizard filled it.
            if (*c.Zip)
                w->edZipName->setText(c.Zip);
            // Set in both directions, so a case without encryption does not depend on the default.
            w->cbEncrypt->setChecked(c.Encrypt);
            // Answers the password question without a dialog; true means it was confirmed.
            w->Seams.NewPassword = [](QPoint, QByteArray &Pwd) {
                Pwd = "Winter-Garden-7";
                return true;
            };
        });
        QString output;
        EXPECT_EQ(vxtest::RunForced(Root, task, output), 0) << output.toStdString();
        // The layout and file types differ by method, so this only asks that something was
        // written.
        EXPECT_FALSE(FilesBelow(Root + "/" + name + "-dest").isEmpty());
    }
    // Covers all cases at once: no message came up in this process while the tasks were made. The
    // texts are printed if one did.
    EXPECT_TRUE(Messages.Handler.Questions.isEmpty()) << Messages.Handler.Questions.join('\n').toStdString();
}

} // namespace
