// Each reply is taken for the command it answers: a server that answers an
// over-long command twice, a command it leaves unanswered, a logout it does
// not answer.
#include "tests/net/integration/FtpServerFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <functional>

namespace {

class FtpReplies : public FtpServerFixture
{
protected:
    std::unique_ptr<TExtFtp> Connected(const QStringList &Extra = {})
    {
        if (!StartServer(Extra))
            return nullptr;
        auto Ftp = MakeClient();
        if (!Ftp->DoConnect(1, true)) {
            ADD_FAILURE() << Ftp->IndyError().toStdString();
            return nullptr;
        }
        return Ftp;
    }
    int Count(const QString &Line) const { return int(Received().count(Line)); }
};

// A name as long as a local folder takes (250 bytes).
QString Long(char C)
{
    return QString(250, QLatin1Char(C));
}

} // namespace

// Lines over 600 bytes get two replies from the server. Every command after
// such a line is judged by its own reply: what the client says it did is
// what the server did. Once refused as too long, a line as long is refused
// before it is sent.
TEST_F(FtpReplies, EveryCommandAfterAnOverLongOneGetsItsOwnReply)
{
    const QString deep = Long('d') + "/" + Long('e');
    const QString over = "/" + deep + "/" + Long('f');
    for (const char *Name : {"a.txt", "b.txt", "c.txt", "refused.txt", "there/x.txt"})
        vxtest::WriteFile(Served(Name), "keep");
    ASSERT_TRUE(QDir().mkpath(Served(deep)));
    vxtest::WriteFile(Served(over.mid(1)), "over");
    auto Ftp = Connected({"--line-limit", "600", "--refuse", "DELE", "--refuse-name", "refused"});
    ASSERT_TRUE(Ftp);

    struct Step
    {
        const char *What;
        std::function<bool()> Do;
        bool Want;
    };
    TExtFtp &F = *Ftp;
    const Step Steps[] = {
        {"over-long DELE", [&] { return F.DeleteRemoteFile(over); }, false},
        {"DELE of a file there", [&] { return F.DeleteRemoteFile("/a.txt"); }, true},
        {"DELE the server refuses", [&] { return F.DeleteRemoteFile("/refused.txt"); }, false},
        {"DELE after a refused one", [&] { return F.DeleteRemoteFile("/b.txt"); }, true},
        {"CWD to a folder there", [&] { return F.ChangeToRemoteDir("/there"); }, true},
        {"MKD", [&] { return F.MakeRemoteDir("/made"); }, true},
        {"the over-long DELE again", [&] { return F.DeleteRemoteFile(over); }, false},
        {"DELE after it", [&] { return F.DeleteRemoteFile("/c.txt"); }, true},
    };
    for (const Step &S : Steps)
        EXPECT_EQ(S.Do(), S.Want) << S.What;

    EXPECT_FALSE(QFileInfo::exists(Served("a.txt")));
    EXPECT_FALSE(QFileInfo::exists(Served("b.txt")));
    EXPECT_FALSE(QFileInfo::exists(Served("c.txt")));
    EXPECT_TRUE(QFileInfo::exists(Served("refused.txt")));
    EXPECT_TRUE(QFileInfo::exists(Served(over.mid(1))));
    EXPECT_TRUE(QFileInfo(Served("made")).isDir());
    EXPECT_EQ(Ftp->CurrentDir(), "/there");
    // The second over-long line never reached the server.
    EXPECT_EQ(Count("TOO-LONG"), 1);
    EXPECT_GT(Ftp->LineLimit(), 600);
    EXPECT_TRUE(LogText().contains("longer than the server takes")) << LogText().toStdString();
}

// A CWD the server never answers fails with its own reason, never with the
// reply of the command before it (the PWD of the login: 257).
TEST_F(FtpReplies, ACommandWithoutAReplyShowsNoOtherCommandsReply)
{
    ASSERT_TRUE(QDir().mkpath(Served("slow")));
    auto Ftp = Connected({"--hold", "CWD", "--hold-name", "slow", "--hold-every", "--held", Tmp.filePath("held")});
    ASSERT_TRUE(Ftp);
    Ftp->SetReadTimeout(2000);
    EXPECT_FALSE(Ftp->ChangeToRemoteDir("/slow"));
    const QString Response = Ftp->ChangeDirResponse();
    EXPECT_FALSE(Response.startsWith("257")) << Response.toStdString();
    EXPECT_TRUE(Response.contains("timeout", Qt::CaseInsensitive)) << Response.toStdString();
    // Still of use for the next command.
    EXPECT_TRUE(Ftp->MakeRemoteDir("/after"));
    EXPECT_TRUE(QFileInfo(Served("after")).isDir());
}

// A server that does not answer QUIT holds the logout a few seconds, not
// the reply time-out (60 s here).
TEST_F(FtpReplies, ALogoutWaitsOnlyAFewSecondsForQuit)
{
    const QString held = Tmp.filePath("held");
    auto Ftp = Connected({"--hold", "QUIT", "--held", held});
    ASSERT_TRUE(Ftp);
    ASSERT_TRUE(Ftp->ChangeToRemoteDir("/"));
    QElapsedTimer took;
    took.start();
    Ftp->Disconnect();
    EXPECT_TRUE(QFileInfo::exists(held)) << "QUIT was not sent";
    // Generous: the wait is QuitWaitSecs; a busy machine adds little to it.
    EXPECT_LT(took.elapsed(), 30000);
}
