// Raw deflate of a large input on several threads. The input is cut into
// blocks; each is compressed with the last 32 KiB of the block before it as
// dictionary and ends on a byte boundary (a sync flush), the last one with
// the final block, so the pieces joined in order are one raw deflate stream
// that any inflater reads. The price is a few bytes per block.
#pragma once

#include "core/transfer/ZLibEx.h"

#include <QByteArray>
#include <QIODevice>

#include <deque>
#include <future>

class TParallelDeflate
{
public:
    static constexpr qint64 DefaultBlockSize = 512 * 1024;

    // Level: a zlib level. At most Threads blocks are compressed at once.
    TParallelDeflate(QIODevice *Dest, TZCompressionLevel Level, int Threads, qint64 BlockSize = DefaultBlockSize);
    // Waits for the blocks still being compressed; without Finish the
    // written data is incomplete.
    ~TParallelDeflate();
    TParallelDeflate(const TParallelDeflate &) = delete;
    TParallelDeflate &operator=(const TParallelDeflate &) = delete;

    // As TZCompressionStream: raises EZCompressionError, or the write
    // exceptions of WriteStreamBuffer for the device. Other users may move
    // the device between calls; each call puts it back where this one left it.
    qint64 Write(const void *Buffer, qint64 Count);
    void Finish();

    qint64 TotalIn() const { return FTotalIn; }
    qint64 TotalOut() const { return FTotalOut; }

    // Threads worth using on this machine.
    static int DefaultThreads();

private:
    void Submit(bool Last);
    void WriteOldest();

    QIODevice *FDest;
    const int FLevel;
    const int FThreads;
    const qint64 FBlockSize;
    QByteArray FBlock;
    QByteArray FDictionary;
    std::deque<std::future<QByteArray>> FPieces;
    qint64 FDestPos = 0;
    qint64 FTotalIn = 0;
    qint64 FTotalOut = 0;
    bool FFinished = false;
};
