/*
 * Turns each write into a comparison: writeData reads as many bytes from the reference, and the
 * first mismatch sets a verdict that fails all later writes.
 */
#include "core/transfer/CompareWriteDevice.h"

#include "core/fs/HandleStream.h"

#include <algorithm>
#include <cstring>

// A block size below 1 becomes 1, or the loop in writeData would never advance.
TCompareWriteDevice::TCompareWriteDevice(QIODevice *Ref, qint64 RefSize, char *Buffer, qint64 BufSize)
    : FRef(Ref), FRefSize(RefSize), FBuffer(Buffer), FBufSize(std::max<qint64>(BufSize, 1))
{
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 TCompareWriteDevice::readData(char *, qint64)
{
    return -1;
}

qint64 TCompareWriteDevice::writeData(const char *Data, qint64 Size)
{
    if (FVerdict != cvEqual)
        return -1;
    // What the reference cannot hold is a difference before anything of it
    // is read.
    if (Size > FRefSize - FWritten) {
        FVerdict = cvSize;
        return -1;
    }
    for (qint64 at = 0; at < Size;) {
        const qint64 want = std::min(FBufSize, Size - at);
        const qint64 n = FRef->read(FBuffer, want);
        // The size check promised these bytes, so a short read counts as failure too.
        if (n != want) {
            FRefError = StreamError(FRef);
            FVerdict = cvRefRead;
            return -1;
        }
        if (std::memcmp(FBuffer, Data + at, size_t(n)) != 0) {
            FVerdict = cvContent;
            return -1;
        }
        at += n;
        // Counts matched blocks only: with 4-byte blocks and a difference at offset 6, it stops at
        // 4.
        FWritten += n;
    }
    return Size;
}
