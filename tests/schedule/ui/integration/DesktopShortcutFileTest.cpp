// A desktop shortcut made from the task window through the shortcut dialog:
// the file passes desktop-file-validate and its Exec line gives back the
// program, the task and the options as separate words.
#include "core/settings/BuConsts.h"
#include "core/sys/WinExecute.h"
#include "core/sys/WinShell.h"
#include "editor/BackupForm.h"
#include "platform/DesktopLinks.h"
#include "schedule/ui/DesktopIconDlg.h"
#include "tests/controls/DialogDriver.h"
#include "tests/support/ScriptedMessages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using vxtest::WhenShown;

// Makes shortcuts inside a temporary home and checks them from two sides: the external
// desktop-file-validate judges the format, and the program's own parsers turn the stored command
// line back into words. SetUp redirects the environment, asks for the desktop folder and creates a
// task file with an awkward path; TearDown restores the environment. One test goes through the
// form's button and the dialog, the other calls CreateTaskShortcut with a callback in the dialog's
// place.
class DesktopShortcutFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        // The environment has to change before GetDesktopDir() is asked. The prefix check below
        // then stops the test before it could write to the real desktop.
        qputenv("HOME", QFile::encodeName(Dir.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(Dir.filePath(".config")));
        Desktop = GetDesktopDir();
        ASSERT_TRUE(Desktop.startsWith(Dir.path())) << Desktop.toStdString();
        QDir().mkpath(Desktop);
        // Blanks and double quotes in the path force quoting and escaping; both tests expect the
        // path back as one word.
        Task = Dir.filePath("My \"odd\" Jobs/Daily task.buj");
        QDir().mkpath(QFileInfo(Task).path());
        QFile f(Task);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    void TearDown() override
    {
        qputenv("HOME", SavedHome);
        qputenv("XDG_CONFIG_HOME", SavedConfig);
    }

    // desktop-file-validate's complaints, "" when none.
    static QString Validate(const QString &File)
    {
        QProcess p;
        // Puts stdout and stderr into one text, so the search for "error:" covers both.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("desktop-file-validate"), {File});
        // A program that could not be started also ends up here, so it yields a complaint and not
        // a pass.
        if (!p.waitForFinished(60000))
            return QStringLiteral("desktop-file-validate did not end");
        const QString out = QString::fromUtf8(p.readAll()).trimmed();
        // Output with exit code 0 and no "error:" in it, such as a hint or warning, counts as
        // valid.
        return p.exitCode() == 0 && !out.contains(QLatin1String("error:")) ? QString() : out + " (exit code)";
    }

    // Member initialisers run before SetUp, so these hold the values from outside the test.
    QByteArray SavedHome = qgetenv("HOME"), SavedConfig = qgetenv("XDG_CONFIG_HOME");
    QTemporaryDir Dir;
    QString Desktop, Task;
    vxtest::TScriptedMessagesGuard Messages;
};

TEST_F(DesktopShortcutFileTest, TheTaskWindowsShortcutStartsTheTaskAsChosen)
{
    if (QStandardPaths::findExecutable("desktop-file-validate").isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed";
    TBackupForm form;
    form.show();
    EXPECT_FALSE(form.bbShortcut->isVisible());
    EXPECT_FALSE(form.pmDesktop->menuAction()->isVisible());
    form.hide();
    form.Seams.EditDesktopShortcut = EditTaskShortcut;
    form.show();
    EXPECT_TRUE(form.bbShortcut->isVisible());
    EXPECT_TRUE(form.pmDesktop->menuAction()->isVisible());
    form.Task.ActTaskName = Task;

    // Both rounds write the same file name. If the second left the first file in place, its Exec
    // line would lack the leading pkexec and the comparison would fail.
    for (bool runAs : {false, true}) {
        SCOPED_TRACE(runAs);
        Messages.Handler.Answers = {mrYes}; // replace the first one
        // Registered before the click, because the dialog opens and closes within it: the file is
        // expected as soon as click() returns.
        WhenShown<TDesktopIconDialog>([runAs](TDesktopIconDialog *d) {
            d->ActionClick(d->rbShutdown);
            d->rbStatus[3]->click();
            d->cbRunAs->setChecked(runAs);
            d->OKBtn->click();
        });
        form.bbShortcut->click();
        const QString file = Desktop + "/Vx-Bu-Daily task.desktop";
        ASSERT_TRUE(QFileInfo::exists(file));
        EXPECT_EQ(Validate(file), "");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QString exec;
        for (const QString &line : QString::fromUtf8(f.readAll()).split('\n'))
            if (line.startsWith("Exec="))
                exec = line.mid(5);
        QStringList args;
        ASSERT_TRUE(ExecToArgs(exec, args)) << exec.toStdString();
        QStringList expected = {QCoreApplication::applicationFilePath(), Task, "-force", "-prompt:error", "-hide",
                                "-end:shutdown"};
        if (runAs)
            expected.prepend("pkexec");
        EXPECT_EQ(args, expected);
    }
}

TEST_F(DesktopShortcutFileTest, OddOptionsStayOneWordAndOddNamesNeverLeaveTheDesktop)
{
    if (QStandardPaths::findExecutable("desktop-file-validate").isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed";
    const TEditDesktopShortcut edit = [](TShortcutEdit &E) {
        // The quoted option holds a line break and a tab. A desktop file is read line by line, so
        // a raw line break would cut the entry in two.
        E.Options = " \"-note:two\nlines\tand tab\" -hide";
        return true;
    };
    ASSERT_TRUE(CreateTaskShortcut(Task, {}, edit, QPoint()));
    const QString file = Desktop + "/Vx-Bu-Daily task.desktop";
    EXPECT_EQ(Validate(file), "");
    TShellLinkData data;
    ASSERT_EQ(GetDesktopLinks()->Read(file, data), S_OK);
    EXPECT_EQ(SplitCommandLine(data.Args), QStringList({Task, "-force", "-note:two\nlines\tand tab", "-hide"}));

    for (const char *name : {"../outside", "a/b", "", " ", ".hidden", "bell\x07"}) {
        SCOPED_TRACE(name);
        // Returning true stands for a confirmed dialog, so the refusal has to come from
        // CreateTaskShortcut itself.
        const TEditDesktopShortcut named = [name](TShortcutEdit &E) {
            E.Name = QString::fromUtf8(name);
            return true;
        };
        // Emptied in each round, so the size of 1 below counts this name's message alone.
        Messages.Handler.Questions.clear();
        EXPECT_FALSE(CreateTaskShortcut(Task, {}, named, QPoint()));
        ASSERT_EQ(Messages.Handler.Questions.size(), 1);
        EXPECT_TRUE(Messages.Handler.Questions[0].startsWith("Invalid name of desktop shortcut: "));
    }
    // The Hidden filter matters: without it a file made from ".hidden" would go unnoticed.
    EXPECT_EQ(QDir(Desktop).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"Vx-Bu-Daily task.desktop"}));
    EXPECT_FALSE(QFileInfo::exists(Dir.filePath("outside.desktop")));
}

} // namespace
