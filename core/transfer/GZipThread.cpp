/*
 * Packs one file into a gzip container and restores it, with the deflate data either plain or
 * encrypted. Both worker classes share the free functions that build and parse the header. Packing
 * writes a header with zero sizes, compresses, encrypts from a stage stream if an encryption
 * object is set, and goes back to fill in the sizes once they are known. Unpacking parses the
 * header first, because the key mode found there decides between inflating directly and decrypting
 * into a stage. UTotal, CTotal and FCrc carry the results from one step to the next.
 */
#include "core/transfer/GZipThread.h"

#include "core/transfer/AesLib.h"
#include "core/text/FileErrors.h"
#include "core/text/NameBytes.h"
#include "core/fs/PathUtils.h"
#include "core/fs/XlFileUtils.h"

#include <QDateTime>
#include <QtEndian>

#include <limits>

namespace {


constexpr std::uint8_t FlgExtra = 0x04;
constexpr std::uint8_t FlgName = 0x08;
constexpr std::uint8_t FlgComment = 0x10;
constexpr std::uint8_t FlgHeaderCrc = 0x02;
// This bit is reserved in the gzip format, so a conforming gzip reader refuses an encrypted file
// instead of inflating ciphertext.
constexpr std::uint8_t FlgEncrypted = 0x20;
constexpr std::uint16_t SubFieldSizes = 0x0001;
// The value is 0x514B; stored low byte first it appears in the file as the letters K, Q.
constexpr std::uint16_t SubFieldKeyMode = 'K' | ('Q' << 8);
// A stored name longer than this is taken as a damaged header.
constexpr int MaxStoredName = 0x10000;

// Reading that raises on a short read; ReadGzHeader turns that into 4.
struct TShortRead
{
};

// Turns a short count into TShortRead, so callers can parse field after field without testing each
// read. TShortRead does not derive from std::exception and needs its own catch clause.
void ReadExact(QIODevice *Stream, void *Buffer, qint64 Count)
{
    if (ReadStreamBuffer(Stream, Buffer, Count) != Count)
        throw TShortRead();
}

template <class T>
T ReadLE(QIODevice *Stream)
{
    uchar b[sizeof(T)];
    ReadExact(Stream, b, sizeof(T));
    return qFromLittleEndian<T>(b);
}

// A count of zero or less moves nothing, so callers may pass whatever remains without testing it
// first.
void Skip(QIODevice *Stream, qint64 Count)
{
    if (Count > 0 && !Stream->seek(Stream->pos() + Count))
        throw TShortRead();
}

// Bytes up to a terminating zero (not included).
QByteArray ReadZeroTerminated(QIODevice *Stream)
{
    QByteArray text;
    for (;;) {
        char c;
        ReadExact(Stream, &c, 1);
        if (c == 0)
            return text;
        // Tested after the zero check and before appending, so a name of exactly 65536 bytes still
        // passes and the next non-zero byte raises. This bounds the memory a file without a
        // terminator can claim.
        if (text.size() >= MaxStoredName)
            throw TShortRead();
        text.append(c);
    }
}

template <class T>
void AppendLE(QByteArray &Data, T Value)
{
    uchar b[sizeof(T)];
    qToLittleEndian<T>(Value, b);
    Data.append(reinterpret_cast<const char *>(b), sizeof(T));
}

// The OS byte of the header: how the stored name is encoded.
constexpr std::uint8_t GzOsFat = 0;   // Latin-1
constexpr std::uint8_t GzOsUnix = 3;  // bytes (core/text/NameBytes.h)
constexpr std::uint8_t GzOsUtf8 = 11; // UTF-8

// An empty text counts as Latin-1, so a file without a name gets OS byte 0.
bool IsLatin1(const QString &Text)
{
    for (QChar c : Text)
        if (c.unicode() > 0xFF)
            return false;
    return true;
}

} // namespace

std::uint32_t FileTimeToGzTime(const FILETIME &FileTime)
{
    // 0 stands for no time: a time before 1970-01-01 00:00:01 or past 32
    // bits has none.
    const std::int64_t t = FileTimeToUnixTime(FileTime);
    return t > 0 && t <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(t) : 0;
}

// The layout is fixed up to the sizes: 10 header bytes, 2 for XLEN and 4 for the sub-field's id
// and length put them at offset 16. WriteGzTrailer seeks to that offset, so nothing may be
// inserted before them.
QByteArray MakeGzHeader(const QString &AName, int AKeyMode, std::uint32_t AUnixTime)
{
    // gzip readers take a name in Latin-1; anything else goes as UTF-8,
    // marked by OS 11; a name with bytes that are no UTF-8 goes as its
    // bytes, marked by OS 3 (Unix).
    const bool raw = HasRawNameBytes(AName);
    const bool latin1 = !raw && IsLatin1(AName);
    const QByteArray name = raw ? NameToBytes(AName) : latin1 ? AName.toLatin1() : AName.toUtf8();
    std::uint8_t flg = FlgExtra;
    if (!name.isEmpty())
        flg |= FlgName;
    if (AKeyMode != -1)
        flg |= FlgEncrypted;
    QByteArray h;
    h.append(char(0x1F)).append(char(0x8B)).append(char(8)).append(char(flg));
    AppendLE<std::uint32_t>(h, AUnixTime);
    h.append(char(0)).append(char(raw ? GzOsUnix : latin1 ? GzOsFat : GzOsUtf8));
    // Each sub-field costs 4 bytes plus its data: 4 + 16 = 20 for the sizes, and 4 + 2 = 6 more
    // for the key mode.
    AppendLE<std::uint16_t>(h, AKeyMode != -1 ? 26 : 20);
    AppendLE<std::uint16_t>(h, SubFieldSizes);
    AppendLE<std::uint16_t>(h, 16);
    // Zeros hold the place of two 64-bit sizes. Should they stay zero, ReadGzHeader derives the
    // sizes from the file length and the trailer instead.
    h.append(16, char(0));
    if (AKeyMode != -1) {
        AppendLE<std::uint16_t>(h, SubFieldKeyMode);
        AppendLE<std::uint16_t>(h, 2);
        AppendLE<std::uint16_t>(h, static_cast<std::uint16_t>(AKeyMode));
    }
    if (!name.isEmpty())
        h.append(name).append(char(0));
    return h;
}

int ReadGzHeader(QIODevice *Stream, QString &Name, std::uint32_t &UnixTime, int &KeyMode, qint64 &CSize,
                 qint64 &USize)
{
    try {
        uchar h[10];
        const qint64 n = ReadStreamBuffer(Stream, h, 10);
        // The magic is judged as soon as two bytes are there, so a 5-byte text file is reported as
        // no gzip file, while a file cut off inside a genuine header is a read error.
        if (n >= 2 && (h[0] != 0x1F || h[1] != 0x8B))
            return errHeader;
        if (n < 10)
            return errRead;
        const std::uint8_t flg = h[3];
        const std::uint8_t os = h[9];
        UnixTime = qFromLittleEndian<std::uint32_t>(h + 4);
        CSize = USize = 0;
        std::uint16_t storedKeyMode = 0;
        if (flg & FlgExtra) {
            int xlen = ReadLE<std::uint16_t>(Stream);
            // xlen counts the bytes of the extra field still unread. With XLEN 26 the sizes take
            // it to 24, 22 and then 6, and the key mode takes it to 4, 2 and 0.
            while (xlen > 2) {
                const std::uint16_t id = ReadLE<std::uint16_t>(Stream);
                xlen -= 2;
                if (xlen < 2)
                    break;
                const int len = ReadLE<std::uint16_t>(Stream);
                xlen -= 2;
                int used = 0;
                if (id == SubFieldSizes && len >= 16 && xlen >= 16) {
                    CSize = ReadLE<qint64>(Stream);
                    USize = ReadLE<qint64>(Stream);
                    used = 16;
                } else if (id == SubFieldKeyMode && len >= 2 && xlen >= 2) {
                    storedKeyMode = ReadLE<std::uint16_t>(Stream);
                    used = 2;
                }
                // Passes over unknown sub-fields and the surplus of longer known ones. Taking the
                // smaller of len and xlen keeps a sub-field with an excessive length from running
                // past the extra field into the name.
                const int rest = std::min(len, xlen) - used;
                Skip(Stream, rest);
                xlen -= used + rest;
            }
            // One or two bytes too few for another sub-field may be left; the name starts only
            // behind them.
            Skip(Stream, xlen);
        }
        QByteArray name;
        if (flg & FlgName)
            name = ReadZeroTerminated(Stream);
        if (flg & FlgComment)
            ReadZeroTerminated(Stream);
        if (flg & FlgHeaderCrc)
            Skip(Stream, 2);
        // Stored 64-bit sizes above the signed range fit no file.
        if (CSize < 0 || USize < 0)
            return errHeader;
        // The flag alone decides whether the file counts as encrypted. A key mode sub-field
        // without the flag is ignored, and the flag without the sub-field gives key mode 0.
        KeyMode = (flg & FlgEncrypted) ? storedKeyMode : -1;
        // Any OS byte other than 0 and 3 is read as UTF-8, not just the 11 that MakeGzHeader
        // writes.
        Name = os == GzOsUnix ? BytesToName(name) : os != GzOsFat ? QString::fromUtf8(name) : QString::fromLatin1(name);
        const qint64 pos = Stream->pos();
        // What lies between header and the 8-byte trailer is the data: a 100-byte file with a
        // 20-byte header has 72 bytes of it.
        if (CSize == 0)
            CSize = Stream->size() - pos - 8;
        // The last 4 bytes of the file hold the size modulo 2^32. The stream must return to pos
        // afterwards, since callers go on reading the data from there.
        if (USize == 0) {
            Skip(Stream, Stream->size() - 4 - pos);
            USize = ReadLE<std::uint32_t>(Stream);
            Stream->seek(pos);
        }
        return 0;
    } catch (...) {
        return errRead;
    }
}

bool GetGzFileInfo(const QString &FileName, TGzFileInfo &Info)
{
    std::uint32_t code = 0;
    auto stream = THandleStream::OpenRead(MakeLongPath(FileName), code);
    if (!stream)
        return false;
    // Info is written from here on, so a false result after the file has been opened can leave it
    // partly changed.
    Info.Count = 1;
    Info.Attr = 0xFFFF;
    Info.UnixTime = static_cast<std::uint32_t>(QDateTime::currentSecsSinceEpoch());
    if (ReadGzHeader(stream.get(), Info.Filename, Info.UnixTime, Info.EncMode, Info.CSize, Info.USize) != 0)
        return false;
    Info.Encrypted = Info.EncMode >= 0;
    Info.Attr = static_cast<std::uint16_t>(XlFileGetAttr(MakeLongPath(FileName)));
    return true;
}

// --- TGZipThread -------------------------------------------------------------------

TGZipThread::TGZipThread(const QString &ASourceName, const QString &ADestName,
                         std::shared_ptr<TEncryption> AEncryption, int ABufSize, Priority APriority)
    : TCopyThread(ASourceName, ADestName, ABufSize, APriority), FName(ExtractLastDir(ASourceName))
{
    FCompress = true;
    SetEncryption(std::move(AEncryption));
    FErrFlag = eoGZip;
}

TGZipThread::TGZipThread(const TFileData &ASource, const QString &ADestName,
                         std::shared_ptr<TEncryption> AEncryption, Priority APriority)
    : TCopyThread(ASource, ADestName, APriority), FName(ASource.FileName)
{
    FCompress = true;
    SetEncryption(std::move(AEncryption));
    FErrFlag = eoGZip;
}

// Sets the same fields as the file constructor again after ResetCopy, so a reused worker starts
// like a new one.
void TGZipThread::ResetGZip(const QString &ASourceName, const QString &ADestName,
                            std::shared_ptr<TEncryption> AEncryption, int ABufSize)
{
    ResetCopy(ASourceName, ADestName, ABufSize);
    FName.clear(); // GZipFile takes it from SourceName
    FCompress = true;
    SetEncryption(std::move(AEncryption));
    FErrFlag = eoGZip;
}

void TGZipThread::Execute()
{
    Finish(GZipFile());
}

int TGZipThread::WriteGzHeader(QIODevice *AStream, const QString &AName, int AKeyMode, std::uint32_t AUnixTime)
{
    const QByteArray header = MakeGzHeader(AName, AKeyMode, AUnixTime);
    try {
        WriteStreamBuffer(AStream, header.constData(), header.size());
    } catch (const std::exception &e) {
        return WriteFailure(e, rsWrite);
    }
    return 0;
}

// Expects AStream to stand right behind the data and CTotal and UTotal to be final. The stream
// must be seekable, because the sizes go back into the header.
int TGZipThread::WriteGzTrailer(QIODevice *AStream, std::uint32_t ACrc)
{
    QByteArray trailer;
    AppendLE<std::uint32_t>(trailer, ACrc);
    // The cast keeps the low 32 bits, as the format asks: 5368709120 bytes are stored as
    // 1073741824. The exact value goes into the sizes field.
    AppendLE<std::uint32_t>(trailer, static_cast<std::uint32_t>(UTotal));
    QByteArray sizes;
    AppendLE<qint64>(sizes, CTotal);
    AppendLE<qint64>(sizes, UTotal);
    try {
        WriteStreamBuffer(AStream, trailer.constData(), trailer.size());
        const qint64 end = AStream->pos();
        if (!AStream->seek(16))
            throw EWriteFileStreamError(StreamError(AStream));
        WriteStreamBuffer(AStream, sizes.constData(), sizes.size());
        // Returns to the end of the file, so the position no longer points into the header.
        AStream->seek(end);
    } catch (const std::exception &e) {
        return WriteFailure(e, rsWrite);
    }
    return 0;
}

int TGZipThread::GZipFile()
{
    int result = OpenStreams();
    if (result) {
        ReleaseStreams();
        return result;
    }
    const int keyMode = FCrypting ? FCrypting->KeyMode() : -1;
    // A renewed worker names its source here, not for every plain copy.
    if (FName.isEmpty() && !FIStreamSource)
        FName = ExtractLastDir(SourceName);
    result = WriteGzHeader(sDest.get(), FName, keyMode, FileTimeToGzTime(SourceFileData.TimeStamps.LastWriteTime));
    // Taken before any data is written; CTotal is later measured from here and so leaves out the
    // header.
    const qint64 headerEnd = sDest->pos();
    std::unique_ptr<QIODevice> stage;
    // Encryption needs the whole compressed stream first, so it is collected in a stage. Without
    // encryption the compressor writes straight to the destination.
    if (!result && FCrypting)
        result = CreateStage(QStringLiteral("encrypt"), SourceFileData.FileSize, StageLimitWrite, stage);
    if (!result) {
        DoProgress(acCompress, -SourceFileData.FileSize, false);
        result = CompressData(sSource.get(), FCrypting ? stage.get() : sDest.get(), !FCrypting);
    }
    // Catches a source that delivered more or fewer bytes than its size recorded on opening, for
    // instance because it changed meanwhile. It is reported as a read error.
    if (!result && SourceFileData.FileSize != UTotal) {
        SetStreamError(sSource.get());
        result = rsRead;
    }
    if (!result && FCrypting) {
        DoProgress(acEncrypt, -stage->size(), false);
        // Compression left the stage at its end; encryption has to start from its first byte.
        stage->seek(0);
        result = CryptResult(
            FCrypting->EncryptStreamEx(stage.get(), sDest.get(), true, [this] { return IsCanceled(); }), rsEncrypt);
    }
    if (!result) {
        // For an encrypted file this is the length of the encrypted stream, including whatever the
        // encryption adds, and not that of the deflate data.
        CTotal = sDest->pos() - headerEnd;
        result = WriteGzTrailer(sDest.get(), FCrypting ? 0 : FCrc);
    }
    FreeStage(stage);
    if (result)
        ReleaseStreams();
    else
        result = FinishDestFile(FCopyStorage, FCopyAltStreams, FCopyAcl);
    return result;
}

// Compares against the totals left by GZipFile, so it has to run before they are reset. The
// destination is reopened for reading and closed again at the end.
int TGZipThread::VerifyGzFile()
{
    int result = OpenForVerify(DestNameXL);
    if (result)
        return result;
    // What the writer counted; the reading below counts anew.
    const std::uint32_t crc = FCrc;
    const qint64 uTotal = UTotal;
    const qint64 cTotal = CTotal;
    QString name;
    std::uint32_t unixTime = 0;
    int keyMode = -1;
    qint64 cSize = 0, uSize = 0;
    if (ReadGzHeader(sDest.get(), name, unixTime, keyMode, cSize, uSize) != 0) {
        result = rsVerify;
    } else if (keyMode < 0) {
        FCrc = 0;
        UTotal = 0;
        DoProgress(acVerify, -uSize, false);
        result = InflateGzData(sDest.get(), nullptr, true);
        // A user break is passed on as it is; any other failure or a difference in CRC or length
        // becomes rsVerify.
        if (result != errUserBreak && (result || FCrc != crc || UTotal != uTotal))
            result = rsVerify;
    } else if (FCrypting) {
        DoProgress(acVerify, -cSize, false);
        // The authentication code covers the data; it is not inflated.
        const TOpResult r =
            FCrypting->DecryptStreamEx(sDest.get(), nullptr, cSize, true, [this] { return IsCanceled(); });
        result = CryptResult(r, rsVerify);
    } else {
        // The file says it is encrypted but there is no encryption object to check it with.
        result = rsVerify;
    }
    // Puts the writer's totals back on success and failure alike, so that the check leaves no
    // trace in them.
    FCrc = crc;
    UTotal = uTotal;
    CTotal = cTotal;
    sDest.reset();
    return result;
}

// --- TGUnZipThread ------------------------------------------------------------------

TGUnZipThread::TGUnZipThread(const QString &ASourceName, const QString &ADestName,
                             std::shared_ptr<TEncryption> AEncryption, int ABufSize, Priority APriority)
    : TCopyThread(ASourceName, ADestName, ABufSize, APriority)
{
    SetEncryption(std::move(AEncryption));
    FErrFlag = eoGUnzip;
}

void TGUnZipThread::Execute()
{
    Finish(GUnZipFile());
}

int TGUnZipThread::ReadGzSizes(QIODevice *AStream, int &AKeyMode, qint64 &ACSize, qint64 &AUSize)
{
    QString name;
    std::uint32_t unixTime;
    return ReadGzHeader(AStream, name, unixTime, AKeyMode, ACSize, AUSize);
}

// AStream must stand directly behind the deflate data, and UTotal and FCrc must come from
// inflating it.
int TGUnZipThread::CheckGzTrailer(QIODevice *AStream, qint64 AUSize)
{
    uchar t[8];
    try {
        ReadExact(AStream, t, 8);
    } catch (const std::exception &e) {
        FSysErrMsg = QString::fromUtf8(e.what());
        return rsRead;
    } catch (const TShortRead &) {
        return rsRead;
    }
    const std::uint32_t crc = qFromLittleEndian<std::uint32_t>(t);
    const std::uint32_t isize = qFromLittleEndian<std::uint32_t>(t + 4);
    // A file without the sizes field knows the size only modulo 2^32.
    const bool sizeOk = UTotal == AUSize ||
                        (AUSize <= std::numeric_limits<std::uint32_t>::max() &&
                         static_cast<std::uint32_t>(UTotal) == static_cast<std::uint32_t>(AUSize));
    if (crc != FCrc || isize != static_cast<std::uint32_t>(AUSize) || !sizeOk)
        return rsTrailer;
    return 0;
}

int TGUnZipThread::GUnZipFile()
{
    int result = OpenSource();
    if (result)
        return result;
    QString name;
    std::uint32_t unixTime = 0;
    int keyMode = -1;
    qint64 cSize = 0, uSize = 0;
    result = ReadGzHeader(sSource.get(), name, unixTime, keyMode, cSize, uSize);
    // The destination is created only after the header has been accepted, so a source that is no
    // gzip file does not touch it.
    if (!result)
        result = CreateDest();
    if (!result && keyMode != -1 && !FCrypting)
        result = rsDecrypt;
    if (!result && keyMode == -1) {
        DoProgress(acUnCompress, -cSize, false);
        result = InflateGzData(sSource.get(), sDest.get(), true);
        if (!result)
            result = CheckGzTrailer(sSource.get(), uSize);
    } else if (!result) {
        DoProgress(acDecrypt, -SourceFileData.FileSize, false);
        // The key mode comes from the file and must be set before decryption starts.
        FCrypting->SetKeyMode(keyMode);
        std::unique_ptr<QIODevice> stage;
        result = CreateStage(QStringLiteral("encrypt"), SourceFileData.FileSize, StageLimitRead, stage);
        // The stream stands behind the header here, so this leaves the encrypted data without the
        // 8-byte trailer.
        const qint64 length = SourceFileData.FileSize - sSource->pos() - 8;
        if (!result) {
            // The data is authenticated before anything of it is inflated.
            const TOpResult r = FCrypting->DecryptStreamEx(sSource.get(), stage.get(), length, true,
                                                           [this] { return IsCanceled(); });
            result = CryptResult(r, rsDecrypt);
        }
        if (!result) {
            DoProgress(acUnCompress, -length, false);
            stage->seek(0);
            // No CRC here: the size the header declares is all that may come
            // out (more is never written), and exactly that.
            result = InflateData(stage.get(), sDest.get(), stage->size(), false, uSize);
            if (!result && UTotal != uSize)
                result = rsTrailer;
        }
        FreeStage(stage);
    }
    if (result) {
        ReleaseStreams();
        return result;
    }
    // Only the last write time takes the header's time into account; the other times are those of
    // the packed file.
    TFileTimestamps times = SourceFileData.TimeStamps;
    times.LastWriteTime = RestoredWriteTime(times.LastWriteTime, unixTime);
    return FinishDestFileEx(false, false, FCopyAcl, SourceFileData.FileAttr, times);
}
