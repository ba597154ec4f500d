// Removing a source folder with its backup folder on the loopback FTP
// server (tests/net/integration/ftp_server.py): only that folder goes, the
// neighbour's backup and odd names survive, and a server that refuses,
// drops the connection or is never logged in to is reported.
#include "editor/BackupForm.h"

#include "controls/ComboBox.h"
#include "controls/KqButtons.h"
#include "core/seams/StatusSink.h"
#include "core/settings/BuConsts.h"
#include "core/settings/VxUtils.h"
#include "tests/net/support/NetTestSupport.h"
#include "tests/editor/NamesBelow.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestSupport.h"

#include <QListWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace {

namespace fs = std::filesystem;
using vxtest::NamesBelow;

constexpr const char *User = "tester";
constexpr const char *Password = "s3cret-pw";

// The order of the members matters at destruction: Form is declared after the sink, the prompt and
// the messages, so it goes before them.
class RemoveDirFtpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Root = fs::path(Dir.path().toStdString());
        Served = Root / "served";
        SavedLogDir = ProgSettings.Directories.LogDir;
        ProgSettings.Directories.LogDir = QString::fromStdString((Root / "logs").string()) + '/';
        fs::create_directories(Root / "logs");
        // Both backups hold the same odd names; the neighbour also a name
        // with a line break, which no listing can pass on.
        for (const char *d : {"Data", "Data2"}) {
            fs::create_directories(Root / "src" / d);
            const fs::path top = Backup(d);
            fs::create_directories(top / "sub dir" / "deeper");
            // Four files per backup, which is where the "4 files deleted" of the success test
            // comes from.
            for (const fs::path &f : {top / " lead blank", top / Odd, top / "sub dir" / "x", top / "sub dir" / "deeper" / "y"})
                std::ofstream(f) << f.filename().string();
        }
        std::ofstream(Backup("Data2") / "new\nline.txt") << "x";
        std::ofstream(Served / "backup" / "outside.txt") << "x";
        ServedBefore = NamesBelow(Served);
        // Taken after the name with the line break was added, so the later comparison covers that
        // file too.
        Data2Names = NamesBelow(Backup("Data2"));

        SetStatusSink(&Sink);
        SetSecretPrompt(&Prompt);
        Form = std::make_unique<TBackupForm>();
        // Replaces the confirmation: the answer is yes, and the pair of paths is kept in Asked for
        // the tests to check.
        Form->Seams.ConfirmDeleteDir = [this](QPoint, const QString &Source, const QString &Backup) {
            Asked.append(Source + " -> " + Backup);
            return mrYes;
        };
        Form->show();
        for (const char *d : {"Data", "Data2"})
            ASSERT_GE(Form->AddDirectory(QString::fromStdString((Root / "src" / d).string()), sdmNormal), 0);
        ASSERT_EQ(Form->Task.DirList.size(), 2u);
        Form->Task.DestMode = DestModeFullPath;
        Form->Task.BuFtp = true;
        TFtpParams &par = Form->Task.FtpPar;
        // No password is set, so the form has to ask the scripted prompt for it.
        par.Host = "127.0.0.1";
        par.Username = User;
        par.Directory = "/backup";
        par.Passive = true;
        par.ConnAttempts = 1;
        par.ConnTimeout = 60000;
        par.ResponseTimeOut = 60000;
        // Row 0 is "Data", added first, and is the entry that RemBtn removes.
        Form->SelectedDirBox->setCurrentRow(0);
    }
    void TearDown() override
    {
        // The form goes first, while the prompt and the sink it may use are still installed.
        Form.reset();
        SetSecretPrompt(nullptr);
        SetStatusSink(nullptr);
        ProgSettings.Directories.LogDir = SavedLogDir;
        if (Server && HasFailure())
            std::cerr << Server->Errors().toStdString() << std::endl;
        // The server is stopped before the tree it serves is deleted.
        Server.reset();
        std::error_code ignored;
        fs::remove_all(Root, ignored); // names that are no UTF-8
    }
    // Needs the form from SetUp, since the port is written into its task, and returns false if the
    // server did not start. Extra is appended to the common arguments and carries the faults a
    // case wants.
    bool StartServer(const QStringList &Extra = {})
    {
        Server = std::make_unique<vxtest::TTestServer>(
            "ftp_server.py", QStringList{"--root", QString::fromStdString(Served.string()), "--user", User, "--password",
                                         Password, "--raw-names", "--record",
                                         QString::fromStdString((Root / "record.txt").string())}
                                 + Extra);
        if (!Server->Start())
            return false;
        Form->Task.FtpPar.Port = Server->Port();
        return true;
    }
    // Mirrors the full source path below /backup: with Root at /tmp/abc, "Data" gives
    // served/backup/tmp/abc/src/Data. relative_path drops the leading slash; joining an absolute
    // path would discard everything to its left.
    fs::path Backup(const char *Name) const { return Served / "backup" / Root.relative_path() / "src" / Name; }
    // Filters the server's record by the first word of each line, so "DELE" picks the deletion
    // commands whatever names follow them.
    QStringList Received(const QString &Verb) const
    {
        QStringList lines;
        for (const QString &l : QString::fromUtf8(vxtest::ReadFile(QString::fromStdString((Root / "record.txt").string())))
                                    .split('\n', Qt::SkipEmptyParts))
            if (l.section(' ', 0, 0) == Verb)
                lines << l;
        return lines;
    }
    // SetUp does not empty the message list, so after several cases only the last entry belongs to
    // the current one.
    QString LastMessage() const
    {
        return Messages.Handler.Questions.isEmpty() ? QString() : Messages.Handler.Questions.last();
    }

    QTemporaryDir Dir;
    fs::path Root, Served;
    QString SavedLogDir;
    // The single byte 0xE9 is not valid UTF-8, so the name is kept as std::string and would not
    // survive a trip through QString.
    const std::string Odd = std::string("caf") + char(0xE9) + ".txt";
    std::set<std::string> ServedBefore, Data2Names;
    THeadlessStatusSink Sink;
    vxtest::TScriptedMessagesGuard Messages;
    vxtest::TScriptedPrompt Prompt;
    std::unique_ptr<vxtest::TTestServer> Server;
    std::unique_ptr<TBackupForm> Form;
    QStringList Asked;
};

TEST_F(RemoveDirFtpTest, DeletesOnlyTheFoldersOwnBackupOnTheServer)
{
    ASSERT_TRUE(StartServer());
    Prompt.Answer = Password;
    Form->RemBtn->click();
    ASSERT_EQ(Asked.size(), 1);
    EXPECT_TRUE(Asked.first().endsWith("/src/Data/")) << Asked.first().toStdString();
    // The password was asked once and is kept for the task in memory.
    ASSERT_EQ(Prompt.Asked.size(), 1);
    EXPECT_TRUE(Prompt.Asked.first().contains("for user: tester")) << Prompt.Asked.first().toStdString();
    // SetUp left this field unset, so the value can only have come from the prompt.
    EXPECT_EQ(Form->Task.FtpPar.Password, QByteArray(Password));

    EXPECT_FALSE(fs::exists(Backup("Data")));
    EXPECT_EQ(NamesBelow(Backup("Data2")), Data2Names);
    EXPECT_TRUE(fs::exists(Served / "backup" / "outside.txt"));
    EXPECT_TRUE(LastMessage().startsWith("Directory was deleted: \"/backup/")) << LastMessage().toStdString();
    EXPECT_TRUE(LastMessage().endsWith("/src/Data\"\r\n4 files deleted")) << LastMessage().toStdString();
    // The entry leaves the task together with its backup, and "Data2" moves up to index 0.
    ASSERT_EQ(Form->Task.DirList.size(), 1u);
    EXPECT_TRUE(Form->Task.DirList[0]->SPath.endsWith("/src/Data2"));
}

TEST_F(RemoveDirFtpTest, FailuresAreReportedAndTheEntryStillGoes)
{
    struct TCase
    {
        const char *Name;
        QStringList ServerArgs;
        QString Password;  // "" cancels the question
        QString Directory;
        QString Message;   // the start of the error box
        // With 0 the check of the deleted-files count in the message is skipped, as no deletion
        // was begun.
        int DeleCommands;  // received by the server
        // Serves twice: its size gives the number expected in the message, and its names are taken
        // out of the listing made before the click.
        std::set<std::string> Gone; // below the Data backup
    } cases[] = {
        {"cancelled password question", {}, "", "/backup", "Connection to FTP server failed", 0, {}},
        {"wrong password", {}, "wrong", "/backup", "Connection to FTP server failed", 0, {}},
        {"missing destination folder", {}, Password, "/nothere", "Could not change to directory: \"/nothere\"", 0, {}},
        {"refused deletion of one file",
         {"--refuse", "DELE", "--refuse-name", "deeper"},
         Password,
         "/backup",
         "Error deleting directory: \"/backup/",
         4,
         {" lead blank", Odd, "sub dir/x"}},
        // The connection ends unanswered at the first deletion: nothing
        // more is deleted over a new connection.
        {"dropped connection", {"--close-on", "DELE"}, Password, "/backup", "Error deleting directory: \"/backup/", 1, {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        Form.reset();
        // The fixture is run again by hand so that each case starts with a full tree, a new form
        // and an empty server record. The first pass discards what the framework's own SetUp
        // built.
        TearDown();
        SetUp();
        ASSERT_TRUE(StartServer(c.ServerArgs));
        Prompt.Answer = c.Password;
        Form->Task.FtpPar.Directory = c.Directory;
        const std::set<std::string> before = NamesBelow(Backup("Data"));
        Form->RemBtn->click();
        EXPECT_TRUE(LastMessage().startsWith(c.Message)) << LastMessage().toStdString();
        if (c.DeleCommands > 0) {
            EXPECT_TRUE(LastMessage().endsWith(c.Gone.empty() ? "No files deleted"
                                                              : QString("%1 files deleted").arg(c.Gone.size())))
                << LastMessage().toStdString();
        }
        EXPECT_EQ(Received("DELE").size(), c.DeleCommands);
        // A removal must not create folders on the server, not even when the destination
        // "/nothere" is missing.
        EXPECT_TRUE(Received("MKD").isEmpty());
        std::set<std::string> expected;
        for (const std::string &n : before)
            if (!c.Gone.count(n))
                expected.insert(n);
        EXPECT_EQ(NamesBelow(Backup("Data")), expected);
        EXPECT_EQ(NamesBelow(Backup("Data2")), Data2Names);
        EXPECT_TRUE(fs::exists(Served / "backup" / "outside.txt"));
        // The entry is dropped from the task even though the server side failed.
        EXPECT_EQ(Form->Task.DirList.size(), 1u);
    }
}

} // namespace
