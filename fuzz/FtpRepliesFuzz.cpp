// The replies of a control connection to commands sent together: any
// bytes. However the bytes arrive (whole or in pieces of sizes the input
// chooses), the same replies come out; each ends with a line of its own
// code; no line is longer than the bound, and past it the stream is
// garbled and nothing more is read. Judged as the replies of a stream of
// renames, no pair is judged on replies that did not come.
//
// Input: a byte of piece size, then the stream.
#include "fuzz/FuzzSupport.h"

#include "net/FtpCommandPipe.h"

#include <cstdlib>

namespace {

QList<TFtpRawReply> Read(const QByteArray &Stream, qsizetype Piece, bool &Garbled)
{
    TFtpReplyReader R;
    QList<TFtpRawReply> Out;
    for (qsizetype At = 0; At < Stream.size(); At += Piece) {
        const bool Taken = R.Add(Stream.constData() + At, std::min(Piece, Stream.size() - At));
        while (R.HasReply())
            Out.append(R.TakeReply());
        if (!Taken)
            break;
    }
    Garbled = R.Garbled();
    return Out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    vxfuzz::TInput in(Data, Size);
    const qsizetype Piece = in.Byte() % 64 + 1;
    const QByteArray Stream = in.Rest();
    bool WholeGarbled = false;
    bool PiecesGarbled = false;
    const QList<TFtpRawReply> Whole = Read(Stream, std::max<qsizetype>(Stream.size(), 1), WholeGarbled);
    const QList<TFtpRawReply> Pieces = Read(Stream, Piece, PiecesGarbled);
    if (WholeGarbled != PiecesGarbled || Whole.size() != Pieces.size())
        std::abort();
    for (qsizetype I = 0; I < Whole.size(); ++I) {
        const TFtpRawReply &A = Whole.at(I);
        if (A.Code != Pieces.at(I).Code || A.Lines != Pieces.at(I).Lines || A.Lines.isEmpty())
            std::abort();
        const QByteArray &Last = A.Lines.last();
        if (Last.left(3).toInt() != A.Code || Last.left(3) != A.Lines.first().left(3))
            std::abort();
        for (const QByteArray &Line : A.Lines)
            if (Line.size() > TFtpReplyReader::LineMost)
                std::abort();
    }
    // Judged as the replies of a stream of renames: never a pair more than
    // came replies for, a pair done only on 350 and 250, else with a refusal.
    const qsizetype Pairs = Piece;
    const TFtpRenameJudgement J = JudgeFtpRenameReplies(Whole, Pairs);
    if (J.Steps.size() > Pairs || 2 * J.Steps.size() > Whole.size())
        std::abort();
    for (qsizetype I = 0; I < J.Steps.size(); ++I) {
        const bool Done = Whole.at(2 * I).Code == 350 && Whole.at(2 * I + 1).Code == 250;
        if (J.Steps.at(I).Done != Done || J.Steps.at(I).Reply.isEmpty() != Done)
            std::abort();
    }
    return 0;
}
