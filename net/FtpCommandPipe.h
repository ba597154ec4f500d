#pragma once

// Commands sent together on a plain control connection, each reply read
// and taken for its command in order: the round trips of a run of commands
// overlap instead of following one another.

#include <QByteArray>
#include <QList>

#include <deque>
#include <functional>

// One reply of the server: its code and its lines as sent (no line ends).
struct TFtpRawReply
{
    int Code = 0;
    QList<QByteArray> Lines;
};

// Splits the bytes of a control connection into replies: a "ddd-" line
// opens one that ends at the line "ddd " (or "ddd") of the same code.
class TFtpReplyReader
{
public:
    // A reply line far longer than any server sends: the stream is garbled.
    static constexpr qsizetype LineMost = 16 * 1024;

    // False once the stream is garbled (a line past the bound).
    bool Add(const char *Data, qsizetype Size);
    bool Garbled() const { return FGarbled; }
    bool HasReply() const { return !FDone.empty(); }
    // No byte is held: no reply and no part of one.
    bool Idle() const { return FDone.empty() && FLines.isEmpty() && FLine.isEmpty(); }
    TFtpRawReply TakeReply();

private:
    void AddLine(QByteArray Line);

    QByteArray FLine;
    QList<QByteArray> FLines;
    std::deque<TFtpRawReply> FDone;
    bool FGarbled = false;
};

// How the wait for replies looks outside.
struct TFtpPipeWait
{
    int TimeoutMs = 0;                // without a byte either way; 0: none
    int WakeFd = -1;                  // readable: look at Canceled now
    std::function<bool()> Canceled;   // looked at every wake
    std::function<void()> OnWake;     // the owner's work at every wake
};

enum class TFtpPipeEnd { Answered, Canceled, TimedOut, Lost, Garbled };

// The replies to Pairs RNFR/RNTO pairs sent together and the NOOP after
// them, judged pair by pair: each reply must be one its command can get
// (RNFR 350 or a refusal, RNTO 250 or a refusal) and, once all came, the
// NOOP's 200 the last. A reply out of its place leaves the stream out of
// step (InStep false) and no pair after it judged; Steps holds the pairs
// judged, with the refusal's first line for each not done.
struct TFtpRenameJudgement
{
    struct TStep
    {
        bool Done = false;
        QByteArray Reply; // the refusal, "" when done
    };
    QList<TStep> Steps;
    bool InStep = true;
};
TFtpRenameJudgement JudgeFtpRenameReplies(const QList<TFtpRawReply> &Replies, qsizetype Pairs);

// Sends Lines (without line ends) on the connected socket Fd and reads one
// reply for each into Replies, in order. Ends early on a cancel, a time-out,
// a lost connection or a garbled stream; Replies then holds those read. A
// byte after the last reply (a reply too many, part of a line) garbles the
// stream too: the replies are out of step with the commands.
TFtpPipeEnd ExchangeFtpCommands(int Fd, const QList<QByteArray> &Lines, const TFtpPipeWait &Wait,
                                QList<TFtpRawReply> &Replies);
