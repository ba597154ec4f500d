/*
 * Both streams move data between the caller's memory and a device through the 64 KiB FBuffer, with
 * zlib's z_stream holding the state between calls. Compression fills FBuffer and writes it out
 * when full, so Finish is needed to push out the rest; decompression refills FBuffer from the
 * source when its input runs dry. Since the device may be moved by others, FStreamPos is recorded
 * after each exchange and restored at the start of the next call. zlib failures become exceptions
 * through Check.
 */
#include "core/transfer/ZLibEx.h"

#include "core/fs/HandleStream.h"

#include <algorithm>
#include <climits>

namespace {

const char InvalidOperation[] = "Invalid ZStream operation!";

// E selects the exception class of the calling stream. Non-negative codes and Z_BUF_ERROR are
// returned, so callers must still tell Z_OK, Z_STREAM_END and Z_NEED_DICT apart where it matters.
template <class E>
int Check(int Result)
{
    // Z_BUF_ERROR only says that no progress was possible this time.
    if (Result < 0 && Result != Z_BUF_ERROR)
        throw E(QString::fromLatin1(zError(Result)), Result);
    return Result;
}

} // namespace

int ZLibLevel(TZCompressionLevel Level)
{
    switch (Level) {
    case zcNone: return 0;
    case zcFastest: return 1;
    case zcMax: return 9;
    default: return Z_DEFAULT_COMPRESSION;
    }
}

TCustomZStream::TCustomZStream(QIODevice *AStream) : FStream(AStream), FBuffer(BufferSize)
{
    // The device need not stand at 0; a restart of decompression returns to this position.
    FStreamStartPos = FStream->pos();
    FStreamPos = FStreamStartPos;
}

void TCustomZStream::RestorePosition()
{
    // Sequential devices cannot seek, so they are used from wherever they stand.
    if (!FStream->isSequential() && FStream->pos() != FStreamPos)
        FStream->seek(FStreamPos);
}

void TCustomZStream::RecordPosition()
{
    FStreamPos = FStream->pos();
}

void TCustomZStream::DoProgress()
{
    if (FOnProgress)
        FOnProgress();
}

// --- Compression -------------------------------------------------------------

TZCompressionStream::TZCompressionStream(QIODevice *Dest, TZCompressionLevel CompressionLevel, int WindowBits)
    : TCustomZStream(Dest)
{
    FZStream.next_out = FBuffer.data();
    FZStream.avail_out = BufferSize;
    Check<EZCompressionError>(
        deflateInit2(&FZStream, ZLibLevel(CompressionLevel), Z_DEFLATED, WindowBits, 8, Z_DEFAULT_STRATEGY));
}

// The cast relies on both enums listing their levels in the same order, for example clMax and
// zcMax both being 3.
TZCompressionStream::TZCompressionStream(TCompressionLevel CompressionLevel, QIODevice *Dest)
    : TZCompressionStream(Dest, static_cast<TZCompressionLevel>(CompressionLevel), 15)
{
}

TZCompressionStream::~TZCompressionStream()
{
    deflateEnd(&FZStream);
}

void TZCompressionStream::WriteBuffer(const void *Buffer, qint64 Count)
{
    WriteStreamBuffer(FStream, Buffer, Count);
}

void TZCompressionStream::FlushBuffer()
{
    // Only the filled part is written: with avail_out at 1000, that is 64536 bytes.
    WriteBuffer(FBuffer.data(), BufferSize - FZStream.avail_out);
    FZStream.next_out = FBuffer.data();
    FZStream.avail_out = BufferSize;
    RecordPosition();
}

qint64 TZCompressionStream::Write(const void *Buffer, qint64 Count)
{
    if (FFinished)
        throw EZCompressionError(QString::fromLatin1(InvalidOperation));
    RestorePosition();
    const Bytef *data = static_cast<const Bytef *>(Buffer);
    qint64 left = Count;
    while (left > 0) {
        // zlib counts input in a uInt, so a larger Count is fed in parts: 5 GiB goes in as
        // 4294967295 and then 1073741825 bytes.
        const uInt part = static_cast<uInt>(std::min<qint64>(left, UINT_MAX));
        FZStream.next_in = const_cast<Bytef *>(data);
        FZStream.avail_in = part;
        while (FZStream.avail_in > 0) {
            Check<EZCompressionError>(deflate(&FZStream, Z_NO_FLUSH));
            // Output short of a full buffer stays in FBuffer for a later call, so small writes may
            // not touch the device at all.
            if (FZStream.avail_out == 0) {
                FlushBuffer();
                DoProgress();
            }
        }
        data += part;
        left -= part;
    }
    FZStream.next_in = nullptr;
    return Count;
}

void TZCompressionStream::Finish()
{
    if (FFinished)
        return;
    RestorePosition();
    FZStream.next_in = nullptr;
    FZStream.avail_in = 0;
    for (;;) {
        int r = Check<EZCompressionError>(deflate(&FZStream, Z_FINISH));
        if (r == Z_STREAM_END)
            break;
        if (FZStream.avail_out != 0) // no progress with room left: cannot happen with a sound stream
            throw EZCompressionError(QString::fromLatin1(zError(Z_STREAM_ERROR)), Z_STREAM_ERROR);
        // deflate filled the buffer before reaching the end, so it is emptied and Z_FINISH is
        // asked for again.
        FlushBuffer();
    }
    FlushBuffer();
    // Set only after the last write succeeded; an exception above leaves the stream unfinished.
    FFinished = true;
}

qint64 TZCompressionStream::Read(void *, qint64)
{
    throw EZCompressionError(QString::fromLatin1(InvalidOperation));
}

qint64 TZCompressionStream::Seek(qint64 Offset, TSeekOrigin Origin)
{
    if (Offset == 0 && Origin == soCurrent)
        return TotalIn();
    throw EZCompressionError(QString::fromLatin1(InvalidOperation));
}

float TZCompressionStream::GetCompressionRate() const
{
    // Avoids dividing by zero. 1000 bytes in and 250 out give 75; output larger than the input
    // gives a negative rate.
    if (FZStream.total_in == 0)
        return 0;
    return static_cast<float>((1.0 - double(FZStream.total_out) / double(FZStream.total_in)) * 100.0);
}

// --- Decompression -----------------------------------------------------------

TZDecompressionStream::TZDecompressionStream(QIODevice *Source, qint64 ALength, int WindowBits)
    : TCustomZStream(Source)
{
    FLength = ALength > 0 ? ALength : Source->size();
    // SLength counts down as input is read, while FLength keeps the limit for a restart.
    SLength = FLength;
    FZStream.next_in = FBuffer.data();
    FZStream.avail_in = 0;
    Check<EZDecompressionError>(inflateInit2(&FZStream, WindowBits));
}

TZDecompressionStream::~TZDecompressionStream()
{
    inflateEnd(&FZStream);
}

qint64 TZDecompressionStream::Read(void *Buffer, qint64 Count)
{
    RestorePosition();
    qint64 done = 0;
    Bytef *out = static_cast<Bytef *>(Buffer);
    // Once the end of the data was seen, further reads return 0 without calling inflate.
    while (done < Count && FLastResult != Z_STREAM_END) {
        if (FZStream.avail_in == 0) {
            const qint64 n = std::min<qint64>(BufferSize, SLength);
            const qint64 got = n > 0 ? ReadStreamBuffer(FStream, FBuffer.data(), n) : 0;
            // Without more input inflate may still hold output (the rest of
            // a long match): it is asked once more before the read ends.
            if (got > 0) {
                SLength -= got;
                FZStream.next_in = FBuffer.data();
                FZStream.avail_in = static_cast<uInt>(got);
                RecordPosition();
                DoProgress();
            }
        }
        const uInt part = static_cast<uInt>(std::min<qint64>(Count - done, UINT_MAX));
        FZStream.next_out = out + done;
        FZStream.avail_out = part;
        int r = Check<EZDecompressionError>(inflate(&FZStream, Z_NO_FLUSH));
        // Z_NEED_DICT is positive and passes Check, but no dictionary can be supplied here, so it
        // counts as bad data.
        if (r == Z_NEED_DICT)
            throw EZDecompressionError(QString::fromLatin1(zError(Z_DATA_ERROR)), Z_DATA_ERROR);
        FLastResult = r;
        done += part - FZStream.avail_out;
        if (r == Z_BUF_ERROR)
            break; // no input left and nothing held back
    }
    // Input is read ahead in whole buffers: if 100 bytes remain unused after the end, the source
    // goes back by 100 and SLength gets them back.
    if (FLastResult == Z_STREAM_END && FZStream.avail_in > 0) {
        // Leave the source right behind the compressed data.
        FStream->seek(FStream->pos() - FZStream.avail_in);
        SLength += FZStream.avail_in;
        FZStream.avail_in = 0;
        RecordPosition();
    }
    FZStream.next_out = nullptr;
    FZStream.avail_out = 0;
    return done;
}

qint64 TZDecompressionStream::Write(const void *, qint64)
{
    throw EZDecompressionError(QString::fromLatin1(InvalidOperation));
}

void TZDecompressionStream::Skip(qint64 Count)
{
    std::vector<char> scratch(8192);
    while (Count > 0) {
        qint64 want = std::min<qint64>(Count, static_cast<qint64>(scratch.size()));
        qint64 n = Read(scratch.data(), want);
        Count -= n;
        // A short read means the data has ended, which also ends a skip of LLONG_MAX.
        if (n < want)
            break;
    }
}

qint64 TZDecompressionStream::Seek(qint64 Offset, TSeekOrigin Origin)
{
    if (Offset == 0 && Origin == soBeginning) {
        // Resetting also zeroes zlib's totals, so TotalOut below returns 0; the buffered input is
        // dropped because the source is read again from its start.
        Check<EZDecompressionError>(inflateReset(&FZStream));
        FStream->seek(FStreamStartPos);
        FStreamPos = FStreamStartPos;
        FZStream.next_in = FBuffer.data();
        FZStream.avail_in = 0;
        SLength = FLength;
        FLastResult = Z_OK;
    } else if (Origin == soCurrent && Offset >= 0) {
        Skip(Offset);
    } else if (Origin == soBeginning && Offset >= TotalOut()) {
        // The offset is absolute: with 400 bytes produced, a seek to 1000 skips 600.
        Skip(Offset - TotalOut());
    } else if (Origin == soEnd && Offset == 0) {
        Skip(LLONG_MAX);
    } else {
        throw EZDecompressionError(QString::fromLatin1(InvalidOperation));
    }
    return TotalOut();
}
