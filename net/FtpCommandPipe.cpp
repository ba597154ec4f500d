/*
 * Drives a socket with a poll loop and makes sense of what comes back. ExchangeFtpCommands writes
 * the joined commands as the socket takes them and feeds received bytes to a TFtpReplyReader,
 * which cuts them into lines and the lines into replies. JudgeFtpRenameReplies needs no socket: it
 * matches replies to commands purely by position, so a single surplus or missing reply would shift
 * all after it, which is why both functions check for that.
 */
#include "net/FtpCommandPipe.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include <poll.h>
#include <sys/socket.h>

namespace {

// The casts matter: isdigit is undefined for a negative char, which a byte above 127 can be.
bool StartsWithCode(const QByteArray &Line)
{
    return Line.size() >= 3 && std::isdigit(uchar(Line[0])) && std::isdigit(uchar(Line[1]))
        && std::isdigit(uchar(Line[2]));
}

} // namespace

// Lines may be split anywhere between calls: "250 O" followed by "K\r\n" gives the one line "250
// OK", as FLine keeps the unfinished part. Once garbled, the reader refuses all further input.
bool TFtpReplyReader::Add(const char *Data, qsizetype Size)
{
    if (FGarbled)
        return false;
    const char *End = Data + Size;
    while (Data < End) {
        const char *Nl = std::find(Data, End, '\n');
        FLine.append(Data, Nl - Data);
        if (FLine.size() > LineMost) {
            FGarbled = true;
            return false;
        }
        if (Nl == End)
            break;
        Data = Nl + 1;
        QByteArray Line;
        Line.swap(FLine);
        if (Line.endsWith('\r'))
            Line.chop(1);
        AddLine(std::move(Line));
    }
    return true;
}

// Collects lines until a final one closes the reply. "250-a", "226 b", "250 c" make one reply of
// three lines with code 250, as the 226 differs from the first line's code.
void TFtpReplyReader::AddLine(QByteArray Line)
{
    // As the client's reader of libcurl's replies judges a final line.
    const bool Final = StartsWithCode(Line) && (Line.size() == 3 || Line[3] == ' ')
        && (FLines.isEmpty() || Line.left(3) == FLines.first().left(3));
    FLines.append(std::move(Line));
    if (!Final)
        return;
    TFtpRawReply Reply;
    Reply.Code = FLines.last().left(3).toInt();
    Reply.Lines.swap(FLines);
    FDone.push_back(std::move(Reply));
}

// Call only when HasReply() is true; taking from an empty queue is undefined.
TFtpRawReply TFtpReplyReader::TakeReply()
{
    TFtpRawReply Reply = std::move(FDone.front());
    FDone.pop_front();
    return Reply;
}

// With Pairs 2, the codes 350, 250, 550, 503, 200 give a done step, then one refused with the 550
// line, and InStep stays true.
TFtpRenameJudgement JudgeFtpRenameReplies(const QList<TFtpRawReply> &Replies, qsizetype Pairs)
{
    constexpr int Pending = 350;
    // Only 250 tells a rename done: a NOOP's 200 in the place of a reply
    // still due is never taken for it.
    constexpr int Renamed = 250;
    constexpr int RefusedFrom = 400;
    constexpr int NoopDone = 200;
    const auto done = [](int Code) { return Code == Renamed; };
    TFtpRenameJudgement J;
    // A pair with only its first reply is not judged, so Steps can be shorter than Pairs while
    // InStep is still true.
    for (qsizetype I = 0; I < Pairs && 2 * I + 1 < Replies.size(); ++I) {
        const TFtpRawReply &From = Replies.at(2 * I);
        const TFtpRawReply &To = Replies.at(2 * I + 1);
        const bool FromRefused = From.Code >= RefusedFrom;
        // After a refused RNFR the RNTO can only be refused too.
        const bool InPlace = (From.Code == Pending || FromRefused)
            && (To.Code >= RefusedFrom || (done(To.Code) && !FromRefused));
        if (!InPlace) {
            J.InStep = false;
            return J;
        }
        TFtpRenameJudgement::TStep Step;
        Step.Done = From.Code == Pending && done(To.Code);
        // When RNFR was refused its line tells the cause; the RNTO's refusal only follows from it.
        if (!Step.Done)
            Step.Reply = (FromRefused ? From : To).Lines.value(0);
        J.Steps.append(Step);
    }
    if (Replies.size() > 2 * Pairs)
        J.InStep = Replies.size() == 2 * Pairs + 1 && Replies.last().Code == NoopDone;
    return J;
}

// Replies should come in empty, since its size is what is counted against Lines.
TFtpPipeEnd ExchangeFtpCommands(int Fd, const QList<QByteArray> &Lines, const TFtpPipeWait &Wait,
                                QList<TFtpRawReply> &Replies)
{
    constexpr int WakeMs = 100; // the owner's work and the cancel, at least this often
    QByteArray Out;
    for (const QByteArray &Line : Lines)
        Out += Line + "\r\n";
    qsizetype Sent = 0;
    TFtpReplyReader Reader;
    QElapsedTimer SinceByte;
    SinceByte.start();
    char Buffer[4096];
    bool WatchWake = Wait.WakeFd >= 0;
    while (Replies.size() < Lines.size()) {
        if (Wait.Canceled && Wait.Canceled())
            return TFtpPipeEnd::Canceled;
        // The clock restarts with bytes sent or received, so this bounds silence, not the whole
        // exchange.
        if (Wait.TimeoutMs > 0 && SinceByte.elapsed() >= Wait.TimeoutMs)
            return TFtpPipeEnd::TimedOut;
        // POLLOUT is asked for only while something is unsent; a writable socket would otherwise
        // end each poll at once and keep the loop spinning.
        pollfd Fds[2] = {{Fd, short(POLLIN | (Sent < Out.size() ? POLLOUT : 0)), 0}, {Wait.WakeFd, POLLIN, 0}};
        const int Ready = ::poll(Fds, WatchWake ? 2 : 1, WakeMs);
        if (Wait.OnWake)
            Wait.OnWake();
        if (Ready < 0 && errno != EINTR)
            return TFtpPipeEnd::Lost;
        if (Ready <= 0)
            continue;
        // Woken for another run's cancel: looked at every WakeMs from now on.
        if (WatchWake && (Fds[1].revents & POLLIN) && !(Wait.Canceled && Wait.Canceled()))
            WatchWake = false;
        if (Fds[0].revents & POLLOUT) {
            // MSG_NOSIGNAL turns a closed peer into an error here instead of a SIGPIPE. The socket
            // may take only part, so Sent marks where the next round goes on.
            const ssize_t N = ::send(Fd, Out.constData() + Sent, size_t(Out.size() - Sent), MSG_NOSIGNAL);
            if (N < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return TFtpPipeEnd::Lost;
            if (N > 0) {
                Sent += N;
                SinceByte.restart();
            }
        }
        // A hang-up or error is read too: replies may still be waiting, and recv then tells how
        // the connection ended.
        if (Fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t N = ::recv(Fd, Buffer, sizeof Buffer, 0);
            if (N == 0)
                return TFtpPipeEnd::Lost;
            if (N < 0) {
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    return TFtpPipeEnd::Lost;
                continue;
            }
            SinceByte.restart();
            if (!Reader.Add(Buffer, N))
                return TFtpPipeEnd::Garbled;
            // Stops at one reply per command; a surplus one stays in the reader, where Idle()
            // shows it.
            while (Reader.HasReply() && Replies.size() < Lines.size())
                Replies.append(Reader.TakeReply());
            // More than was asked: the replies are out of step.
            if (Replies.size() == Lines.size() && !Reader.Idle())
                return TFtpPipeEnd::Garbled;
        }
    }
    // Nothing may wait behind the last reply either.
    char Behind = 0;
    // Idle() covers bytes already read, this those still in the socket. The peek neither waits nor
    // removes anything.
    if (::recv(Fd, &Behind, 1, MSG_PEEK | MSG_DONTWAIT) > 0)
        return TFtpPipeEnd::Garbled;
    return TFtpPipeEnd::Answered;
}
