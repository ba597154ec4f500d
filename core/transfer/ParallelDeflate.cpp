/*
 * Write gathers input in FBlock, and Submit hands each full block to its own std::async task
 * together with the tail of the block before it. FPieces keeps the futures in input order and
 * WriteOldest takes them from the front, so the output order does not depend on which task ends
 * first. Only the calling thread touches the destination. Finish has to be called to submit the
 * final block and drain the queue.
 */
#include "core/transfer/ParallelDeflate.h"

#include "core/fs/HandleStream.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <thread>

namespace {

constexpr int RawDeflateBits = -15;
constexpr qsizetype WindowSize = 32 * 1024;
constexpr int MaxThreads = 8;

[[noreturn]] void Raise(int Result)
{
    throw EZCompressionError(QString::fromLatin1(zError(Result)), Result);
}

// One piece of the stream: Block deflated after Dictionary, ended on a byte
// boundary, or with the final block when Last.
QByteArray DeflateBlock(const QByteArray &Block, const QByteArray &Dictionary, int Level, bool Last)
{
    z_stream z{};
    if (int r = deflateInit2(&z, Level, Z_DEFLATED, RawDeflateBits, 8, Z_DEFAULT_STRATEGY); r != Z_OK)
        Raise(r);
    // The guard frees zlib's state on the normal return and when Raise throws.
    struct TEnd
    {
        z_stream *Z;
        ~TEnd() { deflateEnd(Z); }
    } end{&z};
    if (!Dictionary.isEmpty()) {
        const int r = deflateSetDictionary(&z, reinterpret_cast<const Bytef *>(Dictionary.constData()),
                                           uInt(Dictionary.size()));
        if (r != Z_OK)
            Raise(r);
    }
    // The extra 64 bytes leave room for the end of a sync flush; if the buffer still fills up, the
    // loop doubles it.
    QByteArray out(qsizetype(deflateBound(&z, uLong(Block.size())) + 64), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Block.constData()));
    z.avail_in = uInt(Block.size());
    const int flush = Last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        // total_out marks where to go on; the pointer is computed anew each round because resize
        // may have moved the buffer.
        z.next_out = reinterpret_cast<Bytef *>(out.data()) + z.total_out;
        z.avail_out = uInt(out.size() - qsizetype(z.total_out));
        const int r = deflate(&z, flush);
        if (r < 0 && r != Z_BUF_ERROR)
            Raise(r);
        // Done once all is in and the output did not fill the buffer (a
        // full buffer may hold back the rest of the flush).
        if (r == Z_STREAM_END || (!Last && z.avail_in == 0 && z.avail_out > 0))
            break;
        out.resize(out.size() * 2);
    }
    out.truncate(qsizetype(z.total_out));
    return out;
}

} // namespace

// The lower limit makes every full block long enough to supply a whole 32 KiB dictionary; the
// upper one keeps block sizes within zlib's uInt counters.
TParallelDeflate::TParallelDeflate(QIODevice *Dest, TZCompressionLevel Level, int Threads, qint64 BlockSize)
    : FDest(Dest),
      FLevel(ZLibLevel(Level)),
      FThreads(std::max(1, Threads)),
      FBlockSize(std::clamp<qint64>(BlockSize, WindowSize, INT_MAX / 2))
{
    FDestPos = FDest->pos();
    FBlock.reserve(FBlockSize);
}

TParallelDeflate::~TParallelDeflate()
{
    // A future of std::async waits in its destructor; nothing is written.
    FPieces.clear();
}

int TParallelDeflate::DefaultThreads()
{
    return std::clamp(int(std::thread::hardware_concurrency()), 1, MaxThreads);
}

qint64 TParallelDeflate::Write(const void *Buffer, qint64 Count)
{
    if (FFinished)
        throw EZCompressionError(QStringLiteral("Invalid ZStream operation!"));
    const char *p = static_cast<const char *>(Buffer);
    qint64 left = Count;
    while (left > 0) {
        const qint64 n = std::min(left, FBlockSize - FBlock.size());
        FBlock.append(p, qsizetype(n));
        p += n;
        left -= n;
        if (FBlock.size() == FBlockSize)
            Submit(false);
    }
    FTotalIn += Count;
    return Count;
}

void TParallelDeflate::Finish()
{
    if (FFinished)
        return;
    // The last block may be empty: 1 MiB in blocks of 512 KiB gives two full pieces and an empty
    // third that carries the final deflate block.
    Submit(true);
    while (!FPieces.empty())
        WriteOldest();
    FFinished = true;
}

void TParallelDeflate::Submit(bool Last)
{
    // This bounds both threads and memory: with FThreads at 4, the fifth block waits until the
    // first piece is compressed and written.
    if (qsizetype(FPieces.size()) >= FThreads)
        WriteOldest();
    QByteArray block = std::move(FBlock);
    FBlock = QByteArray();
    FBlock.reserve(FBlockSize);
    FPieces.push_back(std::async(std::launch::async, DeflateBlock, block, FDictionary, FLevel, Last));
    FDictionary = block.right(WindowSize);
}

void TParallelDeflate::WriteOldest()
{
    // An exception thrown in DeflateBlock is raised again here, on the caller's thread.
    const QByteArray piece = FPieces.front().get();
    FPieces.pop_front();
    if (!FDest->isSequential() && FDest->pos() != FDestPos)
        FDest->seek(FDestPos);
    WriteStreamBuffer(FDest, piece.constData(), piece.size());
    FDestPos = FDest->pos();
    FTotalOut += piece.size();
}
