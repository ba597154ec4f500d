// Removing a source folder whose backup lies on a desktop network share that
// is not mounted: the share is mounted with the task's account, only this
// folder's backup is deleted, and the share is released again.
#include "controls/ComboBox.h"
#include "controls/KqButtons.h"
#include "core/fs/MountTable.h"
#include "core/seams/SecretPrompt.h"
#include "core/sys/WinNet.h"
#include "editor/BackupForm.h"
#include "tests/core/ListedMountTable.h"
#include "tests/editor/NamesBelow.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Mounting moves the server's tree into the share folder (given the right
// logon on standard input), unmounting moves it back.
const char FakeGio[] = R"(#!/bin/sh
echo "$*" >> "$FAKE_GIO_LOG"
share="$FAKE_GVFS/smb-share:server=nas,share=backup"
if [ "$1" = mount ] && [ "$2" = -u ]; then
    mv "$share" "$FAKE_SERVER"; exit 0
fi
printf 'User [root]: '; read u || exit 2
printf 'Domain [WORKGROUP]: '; read d || exit 2
printf 'Password: '; read p || exit 2
if [ "$u" = alice ] && [ "$d" = HOME ] && [ "$p" = 's3cret pw' ]; then mv "$FAKE_SERVER" "$share"; exit 0; fi
echo "gio: $2: Failed to mount Windows share: Permission denied" >&2; exit 2
)";

// Plays the server with a plain folder and the mount with a rename: the tree lies below Server
// while unmounted and below Share while mounted. A test can therefore tell the mount state by
// which of the two paths exists.
class RemoveDirShareTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Root = Dir.path();
        Server = Root + "/server";
        Share = Root + "/gvfs/smb-share:server=nas,share=backup";
        const fs::path server(Server.toStdString());
        // One name is the beginning of the other, so a deletion that compared paths by prefix only
        // would also hit Data2.
        for (const char *d : {"Data", "Data2"}) {
            QDir().mkpath(Root + "/src/" + d);
            // relative_path() takes off the leading slash, because appending an absolute path with
            // "/" would replace everything before it. With Root /tmp/x the backup of Data is
            // server/folder/tmp/x/src/Data.
            const fs::path top = server / "folder" / fs::path(Root.toStdString()).relative_path() / "src" / d;
            fs::create_directories(top / "sub dir");
            // The names hold a space, a byte that is no UTF-8 and a line break. They are made
            // through std::filesystem, since a QString would not keep the odd byte.
            for (const fs::path &f : {top / "a b.txt", top / Odd, top / "new\nline.txt", top / "sub dir" / "x"})
                std::ofstream(f) << f.filename().string();
        }
        // The parent of the share exists but the share itself does not, which is the unmounted
        // state. The script's mv also needs this folder as its target.
        QDir().mkpath(Root + "/gvfs");
        vxtest::WriteFile(Root + "/fake-gio", FakeGio);
        QFile::setPermissions(Root + "/fake-gio", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The script gets its paths through the environment it inherits, so the variables must be
        // set before the first mount.
        qputenv("FAKE_GVFS", QFile::encodeName(Root + "/gvfs"));
        qputenv("FAKE_SERVER", QFile::encodeName(Server));
        qputenv("FAKE_GIO_LOG", QFile::encodeName(Root + "/gio.log"));
        SetNetMountProgram(Root + "/fake-gio");
        // The desktop's share folder is a network volume; the rest a disk.
        Table.Entries = {{"/", "/dev/vda", "ext4", {}, {}},
                         {Root + "/gvfs", "gvfsd-fuse", "fuse.gvfsd-fuse", {}, {}}};
        // The table and the prompt are members of the fixture and are handed over as pointers, so
        // TearDown takes them back before the fixture goes.
        SetMountTable(&Table);
        SetSecretPrompt(&Prompt);
        // The names below the second backup before anything runs; both tests compare against them
        // afterwards.
        Data2 = vxtest::NamesBelow(BackupOnServer("Data2"));
    }
    void TearDown() override
    {
        // The connection is dropped first, while the fake program, its variables and the mount
        // table are still in place.
        DisconnectNetPath();
        SetSecretPrompt(nullptr);
        SetMountTable(nullptr);
        SetNetMountProgram(QString());
        for (const char *Name : {"FAKE_GVFS", "FAKE_SERVER", "FAKE_GIO_LOG"})
            qunsetenv(Name);
        std::error_code ignored;
        fs::remove_all(Root.toStdString(), ignored); // names that are no UTF-8
    }
    fs::path BackupOnServer(const char *Name) const
    {
        return fs::path(Server.toStdString()) / "folder" / fs::path(Root.toStdString()).relative_path() / "src"
               / Name;
    }
    // Removes the first of two source folders with its backup.
    void RemoveFirst(TBackupForm &Form)
    {
        Form.Seams.ConfirmDeleteDir = [](QPoint, const QString &, const QString &) { return mrYes; };
        Form.show();
        Form.Task.DestMode = DestModeFullPath;
        // The script reads user and domain as two separate answers, so this account has to arrive
        // there as "alice" and "HOME".
        Form.Task.UserAccount = "HOME\\alice";
        // The destination names the share path, which does not exist yet. With the full path
        // method the backup of Data lies at Share/folder, then Root, then /src/Data.
        Form.BuZiel->setEditText(Share + "/folder");
        for (const char *d : {"Data", "Data2"})
            ASSERT_GE(Form.AddDirectory(Root + "/src/" + d, sdmNormal), 0);
        Form.SelectedDirBox->setCurrentRow(0);
        Form.RemBtn->click();
        EXPECT_EQ(Form.Task.DirList.size(), 1u);
    }
    QString Log() const { return QString::fromUtf8(vxtest::ReadFile(Root + "/gio.log")); }

    QTemporaryDir Dir;
    QString Root, Server, Share;
    // 0xE9 followed by a dot is no valid UTF-8 sequence.
    const std::string Odd = std::string("caf") + char(0xE9) + ".txt";
    std::set<std::string> Data2;
    vxtest::TListedMountTable Table;
    vxtest::TScriptedPrompt Prompt;
    vxtest::TScriptedMessagesGuard Messages;
};

TEST_F(RemoveDirShareTest, TheShareIsMountedWithTheTasksAccountAndReleased)
{
    Prompt.Answer = "s3cret pw";
    TBackupForm Form;
    RemoveFirst(Form);
    // An ASSERT, because the next line reads the first element.
    ASSERT_EQ(Prompt.Asked.size(), 1);
    EXPECT_TRUE(Prompt.Asked[0].contains("for user \"HOME\\alice\" requires a password!"));
    EXPECT_FALSE(fs::exists(BackupOnServer("Data")));
    // The check above would also hold if the tree were still in the share folder. Finding Data2
    // complete on the server shows that it was moved back and that only Data is gone.
    EXPECT_EQ(vxtest::NamesBelow(BackupOnServer("Data2")), Data2);
    EXPECT_FALSE(QFileInfo::exists(Share)) << "released";
    EXPECT_TRUE(Log().contains("mount -u smb://nas/backup/"));
    // The script logs its arguments, so the password must have come by standard input and not on
    // the command line.
    EXPECT_FALSE(Log().contains("s3cret"));
    EXPECT_EQ(Form.Task.UserPwd, "s3cret pw") << "kept in memory like the FTP password";
}

TEST_F(RemoveDirShareTest, ACancelledOrRefusedLogonDeletesNothing)
{
    // The null answer plays the cancelled prompt; "wrong" gets as far as the script, which refuses
    // it with exit code 2 and leaves the tree on the server.
    for (const QString &Answer : {QString(), QString("wrong")}) {
        SCOPED_TRACE(Answer.toStdString());
        Prompt.Answer = Answer;
        // The handler lives for the whole test, so without this the second round could pass on the
        // message of the first.
        Messages.Handler.Questions.clear();
        const std::set<std::string> Data = vxtest::NamesBelow(BackupOnServer("Data"));
        TBackupForm Form;
        RemoveFirst(Form);
        EXPECT_EQ(vxtest::NamesBelow(BackupOnServer("Data")), Data);
        EXPECT_EQ(vxtest::NamesBelow(BackupOnServer("Data2")), Data2);
        EXPECT_FALSE(QFileInfo::exists(Share));
        ASSERT_FALSE(Messages.Handler.Questions.isEmpty());
        EXPECT_EQ(Messages.Handler.Questions.last(), "Directory \"" + Share + "/folder\" not found!");
    }
}

} // namespace
