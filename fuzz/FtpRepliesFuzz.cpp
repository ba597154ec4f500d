// The replies of a control connection to commands sent together: any
// bytes. However the bytes arrive (whole or in pieces of sizes the input
// chooses), the same replies come out; each ends with a line of its own
// code; no line is longer than the bound, and past it the stream is
// garbled and nothing more is read.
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
    return 0;
}
