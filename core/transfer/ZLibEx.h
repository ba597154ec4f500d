// Deflate streams over Qt devices: TZCompressionStream compresses what is
// written to it into a destination, TZDecompressionStream decompresses from
// a source what is read from it.
//
// Window bits follow zlib: 15 zlib frame, -15 raw deflate (32 KiB window),
// 31 gzip frame. Other users may move the device between calls; each call
// puts it back where the stream left it.
#pragma once

#include "core/text/Exceptions.h"

#include <QIODevice>

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <vector>

enum TZCompressionLevel { zcNone, zcFastest, zcDefault, zcMax };
enum TCompressionLevel { clNone, clFastest, clDefault, clMax };

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class EZLibError : public Exception
{
public:
    using Exception::Exception;
};

class EZCompressionError : public EZLibError
{
public:
    using EZLibError::EZLibError;
};

class EZDecompressionError : public EZLibError
{
public:
    using EZLibError::EZLibError;
};

// The zlib level of a compression level: 0, 1, -1 (zlib's default, 6), 9.
int ZLibLevel(TZCompressionLevel Level);

class TCustomZStream
{
public:
    static constexpr int BufferSize = 65536;

    virtual ~TCustomZStream() = default;
    TCustomZStream(const TCustomZStream &) = delete;
    TCustomZStream &operator=(const TCustomZStream &) = delete;

    // Called after each exchange of a full buffer with the device.
    void SetOnProgress(std::function<void()> AOnProgress) { FOnProgress = std::move(AOnProgress); }

protected:
    explicit TCustomZStream(QIODevice *AStream);

    // Puts the device back where this stream last left it.
    void RestorePosition();
    void RecordPosition();
    void DoProgress();

    QIODevice *FStream; // not owned
    qint64 FStreamStartPos = 0;
    qint64 FStreamPos = 0;
    std::function<void()> FOnProgress;
    z_stream FZStream{};
    std::vector<Bytef> FBuffer;
};

class TZCompressionStream : public TCustomZStream
{
public:
    // Raises EZCompressionError when deflate cannot start.
    explicit TZCompressionStream(QIODevice *Dest, TZCompressionLevel CompressionLevel = zcDefault,
                                 int WindowBits = 15);
    TZCompressionStream(TCompressionLevel CompressionLevel, QIODevice *Dest);
    // Ends deflate. Without Finish the compressed data is incomplete.
    ~TZCompressionStream() override;

    // Compresses Count bytes; returns Count. Raises EZCompressionError, or
    // the write exceptions of WriteStreamBuffer for the device.
    qint64 Write(const void *Buffer, qint64 Count);
    // Always raises EZCompressionError "Invalid ZStream operation!".
    qint64 Read(void *Buffer, qint64 Count);
    // Only Seek(0, soCurrent): the uncompressed bytes taken in so far.
    qint64 Seek(qint64 Offset, TSeekOrigin Origin);

    // Writes the end of the compressed data. A failure (a full disk while
    // the last block is written) raises like Write. Once finished, further
    // calls do nothing.
    void Finish();
    bool Finished() const { return FFinished; }

    // (1 - compressed / uncompressed) * 100; 0 when nothing was written.
    float GetCompressionRate() const;
    qint64 TotalIn() const { return static_cast<qint64>(FZStream.total_in); }
    qint64 TotalOut() const { return static_cast<qint64>(FZStream.total_out); }

private:
    void WriteBuffer(const void *Buffer, qint64 Count);
    void FlushBuffer();

    bool FFinished = false;
};

class TZDecompressionStream : public TCustomZStream
{
public:
    // ALength > 0 limits the compressed bytes read from Source; otherwise
    // the limit is the whole size of Source. Raises EZDecompressionError
    // when inflate cannot start.
    explicit TZDecompressionStream(QIODevice *Source, qint64 ALength = 0, int WindowBits = 15);
    ~TZDecompressionStream() override;

    // Decompresses up to Count bytes; fewer at the end of the data (or when
    // the source ends early). Corrupt data raises EZDecompressionError, a
    // failed read of the source EReadError. At the end of the compressed
    // data the source stands right behind it.
    qint64 Read(void *Buffer, qint64 Count);
    // Always raises EZDecompressionError "Invalid ZStream operation!".
    qint64 Write(const void *Buffer, qint64 Count);
    // Seek(0, soBeginning) restarts (with the limit given at creation);
    // forward seeks from the current position, or from the beginning past
    // the bytes produced so far, skip by decompressing; Seek(0, soEnd)
    // decompresses everything. Others raise. Returns the uncompressed bytes
    // produced so far.
    qint64 Seek(qint64 Offset, TSeekOrigin Origin);

    qint64 TotalIn() const { return static_cast<qint64>(FZStream.total_in); }
    qint64 TotalOut() const { return static_cast<qint64>(FZStream.total_out); }
    // Compressed bytes that may still be read from the source.
    qint64 SLength = 0;

private:
    void Skip(qint64 Count);

    qint64 FLength = 0;
    int FLastResult = Z_OK;
};
