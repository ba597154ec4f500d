#include "net/FtpCommandPipe.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace {

struct TReplies
{
    const char *What;
    QByteArray Stream;
    QList<int> Codes; // the replies' codes, in order
    QList<int> Lines; // each reply's number of lines
};

// Replies split into lines at "\n" (with or without "\r"), a "ddd-" line
// opening one that only its own "ddd " line ends, fed whole and a byte at
// a time.
TEST(FtpReplyReader, SplitsAStreamIntoReplies)
{
    const TReplies Cases[] = {
        {"one line", "350 Ready\r\n", {350}, {1}},
        {"bare code", "250\r\n", {250}, {1}},
        {"without CR", "350 Ready\n250 Done\n", {350, 250}, {1, 1}},
        {"several lines", "250-first\r\n250-second\r\n250 end\r\n", {250}, {3}},
        {"other codes inside", "211-Features\r\n 350 not an end\r\n500 nor this\r\n211 End\r\n", {211}, {4}},
        // No reply ends after a first line without code: the wait's
        // time-out decides, never a reply taken for the wrong command.
        {"a first line without code", "hello\r\n220 Ready\r\n", {}, {}},
        {"a line not yet ended", "350 Ready\r\n250 Don", {350}, {1}},
    };
    for (const TReplies &C : Cases) {
        for (const bool ByteWise : {false, true}) {
            SCOPED_TRACE(std::string(C.What) + (ByteWise ? ", a byte at a time" : ""));
            TFtpReplyReader R;
            if (ByteWise) {
                for (const char B : C.Stream)
                    ASSERT_TRUE(R.Add(&B, 1));
            } else {
                ASSERT_TRUE(R.Add(C.Stream.constData(), C.Stream.size()));
            }
            QList<int> Codes, Lines;
            while (R.HasReply()) {
                const TFtpRawReply Reply = R.TakeReply();
                Codes << Reply.Code;
                Lines << int(Reply.Lines.size());
            }
            EXPECT_EQ(Codes, C.Codes);
            EXPECT_EQ(Lines, C.Lines);
        }
    }
}

TEST(FtpReplyReader, ALineWithoutEndIsGarbledNotHeld)
{
    TFtpReplyReader R;
    const QByteArray Piece(4096, 'x');
    bool Taken = true;
    for (int I = 0; I < 8 && Taken; ++I)
        Taken = R.Add(Piece.constData(), Piece.size());
    EXPECT_FALSE(Taken);
    EXPECT_TRUE(R.Garbled());
    EXPECT_FALSE(R.Add("250 ok\r\n", 8)) << "nothing is read once garbled";
}

// The far end of a socket pair plays the server: its replies are written
// before the exchange, as a server that answers at once would.
class FtpCommandExchange : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, Fds), 0); }
    void TearDown() override
    {
        for (const int Fd : Fds)
            if (Fd >= 0)
                ::close(Fd);
    }
    void Answer(const QByteArray &Replies) { ASSERT_EQ(::write(Fds[1], Replies.constData(), size_t(Replies.size())), Replies.size()); }
    QByteArray Sent()
    {
        char Buffer[4096];
        const ssize_t N = ::recv(Fds[1], Buffer, sizeof Buffer, MSG_DONTWAIT);
        return N > 0 ? QByteArray(Buffer, N) : QByteArray();
    }
    TFtpPipeEnd Exchange(const QList<QByteArray> &Lines, QList<TFtpRawReply> &Replies, int TimeoutMs = 60000,
                         std::function<bool()> Canceled = {})
    {
        TFtpPipeWait Wait;
        Wait.TimeoutMs = TimeoutMs;
        Wait.Canceled = std::move(Canceled);
        return ExchangeFtpCommands(Fds[0], Lines, Wait, Replies);
    }
    int Fds[2] = {-1, -1};
};

TEST_F(FtpCommandExchange, EveryCommandGetsTheReplyInItsPlace)
{
    Answer("350 Ready\r\n250-Renamed\r\n250 ok\r\n550 No such file\r\n503 Bad sequence\r\n");
    QList<TFtpRawReply> Replies;
    EXPECT_EQ(Exchange({"RNFR a", "RNTO b", "RNFR c", "RNTO d"}, Replies), TFtpPipeEnd::Answered);
    QList<int> Codes;
    for (const TFtpRawReply &R : Replies)
        Codes << R.Code;
    EXPECT_EQ(Codes, (QList<int>{350, 250, 550, 503}));
    EXPECT_EQ(Sent(), "RNFR a\r\nRNTO b\r\nRNFR c\r\nRNTO d\r\n");
}

// Whatever goes wrong, the exchange ends and tells what: never a wait
// without end, never a reply taken for a command it does not answer.
TEST_F(FtpCommandExchange, EndsOnWhatStopsTheReplies)
{
    {
        SCOPED_TRACE("a reply more than commands");
        QList<TFtpRawReply> Replies;
        Answer("350 Ready\r\n250 ok\r\n250 ok\r\n");
        EXPECT_EQ(Exchange({"RNFR a", "RNTO b"}, Replies), TFtpPipeEnd::Garbled);
    }
    {
        SCOPED_TRACE("a reply missing, the server silent");
        QList<TFtpRawReply> Replies;
        Answer("350 Ready\r\n");
        EXPECT_EQ(Exchange({"RNFR a", "RNTO b"}, Replies, 200), TFtpPipeEnd::TimedOut);
        EXPECT_EQ(Replies.size(), 1);
    }
    {
        SCOPED_TRACE("cancelled");
        QList<TFtpRawReply> Replies;
        EXPECT_EQ(Exchange({"RNFR a", "RNTO b"}, Replies, 60000, [] { return true; }), TFtpPipeEnd::Canceled);
    }
    {
        SCOPED_TRACE("the connection closed");
        QList<TFtpRawReply> Replies;
        Answer("350 Ready\r\n");
        ::shutdown(Fds[1], SHUT_WR);
        EXPECT_EQ(Exchange({"RNFR a", "RNTO b"}, Replies), TFtpPipeEnd::Lost);
        EXPECT_EQ(Replies.size(), 1);
    }
}

// Something behind the last reply, a reply too many or the start of one:
// the replies are not those of the commands.
TEST_F(FtpCommandExchange, NothingMayFollowTheLastReply)
{
    QList<TFtpRawReply> Replies;
    Answer("350 Ready\r\n250 ok\r\n25");
    EXPECT_EQ(Exchange({"RNFR a", "RNTO b"}, Replies), TFtpPipeEnd::Garbled);
}

// The replies of a stream of renames and its NOOP, judged pair by pair:
// each in the place of a command it can answer, the NOOP's 200 the last;
// anything else is a stream out of step, whose later pairs are not judged.
TEST(FtpRenameReplies, EachPairIsJudgedOnlyWhileTheStreamIsInStep)
{
    struct TCase
    {
        const char *What;
        QList<int> Codes;
        qsizetype Pairs;
        QList<bool> Done; // of the pairs judged
        bool InStep;
    };
    const TCase Cases[] = {
        {"all taken", {350, 250, 350, 250, 200}, 2, {true, true}, true},
        {"RNTO refused", {350, 550, 350, 250, 200}, 2, {false, true}, true},
        {"RNFR refused", {550, 503, 350, 250, 200}, 2, {false, true}, true},
        {"a 250 too many after the first pair", {350, 250, 250, 350, 250, 200}, 2, {true}, false},
        {"a 350 too many after the first pair", {350, 250, 350, 350, 250, 200}, 2, {true}, false},
        {"a reply left before the stream", {226, 350, 250, 350, 250}, 2, {}, false},
        {"the NOOP not answered 200", {350, 250, 350, 250, 500}, 2, {true, true}, false},
        {"a reply after the NOOP's", {350, 250, 200, 200}, 1, {true}, false},
        {"RNTO taken after a refused RNFR", {550, 250, 200}, 1, {}, false},
        // The RNTO held, the NOOP after it answered: its 200 is no rename.
        {"the NOOP's reply in the place of the RNTO's", {350, 200}, 1, {}, false},
        {"an RNTO answered with another code of success", {350, 200, 200}, 1, {}, false},
        {"replies still due (a time-out)", {350, 250, 350}, 2, {true}, true},
        {"none", {}, 2, {}, true},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.What);
        QList<TFtpRawReply> Replies;
        for (const int Code : C.Codes)
            Replies.append({Code, {QByteArray::number(Code) + " text"}});
        const TFtpRenameJudgement J = JudgeFtpRenameReplies(Replies, C.Pairs);
        EXPECT_EQ(J.InStep, C.InStep);
        QList<bool> Done;
        for (const TFtpRenameJudgement::TStep &Step : J.Steps) {
            Done << Step.Done;
            // A pair not done carries the refusal of its own command.
            EXPECT_EQ(Step.Reply.isEmpty(), Step.Done);
            if (!Step.Done) {
                EXPECT_GE(Step.Reply.left(3).toInt(), 500) << Step.Reply.toStdString();
            }
        }
        EXPECT_EQ(Done, C.Done);
    }
}

} // namespace
