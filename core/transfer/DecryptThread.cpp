// Single encrypted files: the unit functions and the thread's writer,
// verifier and reader.

#include "core/transfer/DecryptThread.h"

#include "core/transfer/AesLib.h"
#include "core/text/FileErrors.h"
#include "core/fs/XlFileUtils.h"

#include <QtEndian>

namespace {


constexpr int EncHeaderSize = 10;
constexpr int EncTrailerSize = 10;

// Key modes 1, 2 and 3 give 8, 12 and 16 bytes.
int SaltSize(int KeyMode)
{
    return 4 * KeyMode + 4;
}

} // namespace

// The flags byte holds the key mode in bits 3 and 4, and its set bit 0 announces the time and
// attributes. Mode 3 gives 0x43 + 24 = 0x5B, from which ReadEncHeader gets 3 back.
QByteArray MakeEncHeader(int KeyMode, std::uint32_t UnixTime, std::uint16_t Attr)
{
    uchar h[EncHeaderSize] = {'K', 'Q', 'E', static_cast<uchar>(0x43 + 8 * KeyMode)};
    qToLittleEndian<std::uint32_t>(UnixTime, h + 4);
    qToLittleEndian<std::uint16_t>(Attr, h + 8);
    return QByteArray(reinterpret_cast<const char *>(h), EncHeaderSize);
}

// False means that reading or seeking failed. Data without the signature is no error: the result
// is true with KeyMode 0, and the stream is back where it was.
bool ReadEncHeader(QIODevice *Stream, std::uint8_t &KeyMode, TEncHeader &Header)
{
    Header.UnixTime = 0;
    // 0xFFFF stands for "no attributes stored"; DecryptFile then takes those of the source file.
    Header.Attr = 0xFFFF;
    const qint64 start = Stream->pos();
    uchar h[EncHeaderSize];
    if (Stream->read(reinterpret_cast<char *>(h), 4) != 4)
        return false;
    Header.Signature = qFromLittleEndian<std::uint32_t>(h);
    KeyMode = (h[3] >> 3) & 3;
    if ((Header.Signature & EncSignatureMask) != EncSignature) {
        KeyMode = 0;
        Header.Signature = 0;
        return Stream->seek(start);
    }
    // Only with bit 0 set are there ten bytes, reread here from the start. Otherwise the stream
    // stays behind the first four, where the salt follows.
    if (h[3] & 1) {
        if (!Stream->seek(start) || Stream->read(reinterpret_cast<char *>(h), EncHeaderSize) != EncHeaderSize)
            return false;
        Header.UnixTime = qFromLittleEndian<std::uint32_t>(h + 4);
        Header.Attr = qFromLittleEndian<std::uint16_t>(h + 8);
    }
    return true;
}

// Works out the size of the content without a password. Info is left untouched when the file
// cannot be opened or read, or has no key mode.
bool GetEncFileInfo(const QString &FileName, TGzFileInfo &Info)
{
    std::uint32_t code = 0;
    auto stream = THandleStream::OpenRead(MakeLongPath(FileName), code);
    if (!stream)
        return false;
    std::uint8_t keyMode = 0;
    TEncHeader header;
    if (!ReadEncHeader(stream.get(), keyMode, header) || keyMode == 0)
        return false;
    Info.UnixTime = header.UnixTime;
    Info.Attr = header.Attr;
    // The stream starts behind the header as read (4 bytes without the
    // extended part).
    Info.USize = stream->size() - stream->pos() - SaltSize(keyMode) - 2 - EncTrailerSize;
    return true;
}

// --- TCopyThread: the writer, verifier and reader of encrypted files ---------------

int TCopyThread::ReadEncHeader(QIODevice *AStream, TEncHeader &Header)
{
    std::uint8_t keyMode = 0;
    // The "::" is needed: inside the class the plain name finds only the member functions.
    if (!::ReadEncHeader(AStream, keyMode, Header))
        return errRead;
    // The file decides the key mode, so this must happen before decryption starts. Without a
    // signature the mode already set stays.
    if (keyMode != 0 && FCrypting)
        FCrypting->SetKeyMode(keyMode);
    return 0;
}

int TCopyThread::SkipEncHeader(QIODevice *AStream)
{
    TEncHeader header;
    return ReadEncHeader(AStream, header);
}

// Writes the clear header, then the start of the encrypted stream, the data and the trailer; the
// readers depend on this order. Each step runs only while result is 0, and a failure ends in
// ReleaseStreams instead of FinishDestFile.
int TCopyThread::EncryptFile()
{
    int result = OpenStreams();
    if (!result) {
        DoProgress(acEncrypt, -SourceFileData.FileSize, false);
        const QByteArray header =
            MakeEncHeader(FCrypting->KeyMode(), FileTimeToGzTime(SourceFileData.TimeStamps.LastWriteTime),
                          static_cast<std::uint16_t>(SourceFileData.FileAttr & 0xFFFF));
        try {
            WriteStreamBuffer(sDest.get(), header.constData(), header.size());
        } catch (const std::exception &e) {
            result = WriteFailure(e, rsWrite);
        }
    }
    if (!result && !FCrypting->WriteHeader(sDest.get()))
        result = CryptResult(orError, rsEncrypt);
    if (!result) {
        qint64 n;
        do {
            WaitWhilePaused();
            n = sSource->read(FBuffer.get(), FBufSize);
            if (n < 0) {
                SetStreamError(sSource.get());
                result = rsRead;
                break;
            }
            UTotal += n;
            DoProgress(acEncrypt, UTotal, true);
            // Encrypts in place, so the buffer holds what is to be written and no longer the
            // source data.
            FCrypting->EncryptBlock(FBuffer.get(), n);
            try {
                WriteStreamBuffer(sDest.get(), FBuffer.get(), n);
            } catch (const std::exception &e) {
                result = WriteFailure(e, rsEncrypt);
                break;
            }
            if (IsCanceled()) {
                result = errUserBreak;
                break;
            }
        } while (n == FBufSize);
    }
    if (!result && !FCrypting->WriteTrailer(sDest.get()))
        result = CryptResult(orError, rsEncrypt);
    // A file that grew or shrank while it was read is reported as a read error, not kept as a good
    // copy.
    if (!result && SourceFileData.FileSize != UTotal)
        result = rsRead;
    if (!result)
        result = FinishDestFile(FCopyStorage, FCopyAltStreams, FCopyAcl);
    else
        ReleaseStreams();
    return result;
}

// Decrypts the written file with no output stream, so only the success of the decryption counts. A
// header that cannot be read is reported as rsVerify as well.
int TCopyThread::VerifyEncryptedFile()
{
    int result = OpenForVerify(DestNameXL);
    if (result)
        return result;
    DoProgress(acVerify, -UTotal, false);
    result = SkipEncHeader(sDest.get()) ? rsVerify : 0;
    if (!result) {
        const TOpResult r = FCrypting->DecryptStreamEx(sDest.get(), nullptr, sDest->size() - sDest->pos(), true,
                                                       [this] { return IsCanceled(); });
        result = CryptResult(r, rsVerify);
    }
    sDest.reset();
    return result;
}

// The header is read first because it sets the key mode and moves the source to where the
// encrypted stream begins; the length passed on is what remains from there.
int TCopyThread::DecryptFile()
{
    int result = OpenStreams();
    TEncHeader header;
    if (!result) {
        DoProgress(acDecrypt, -SourceFileData.FileSize, true);
        result = ReadEncHeader(sSource.get(), header);
    }
    if (!result) {
        const TOpResult r = FCrypting->DecryptStreamEx(sSource.get(), sDest.get(),
                                                       SourceFileData.FileSize - sSource->pos(), true,
                                                       [this] { return IsCanceled(); });
        // A full disk is no decryption failure; everything else is.
        result = CryptResult(r, rsDecrypt);
    }
    if (result) {
        ReleaseStreams();
        return result;
    }
    // Only the write time is worked out anew from the header; the other times remain those of the
    // source file.
    TFileTimestamps times = SourceFileData.TimeStamps;
    times.LastWriteTime = RestoredWriteTime(times.LastWriteTime, header.UnixTime);
    const std::uint32_t attr = header.Attr == 0xFFFF ? SourceFileData.FileAttr : header.Attr;
    return FinishDestFileEx(false, FCopyAltStreams, FCopyAcl, attr, times);
}

// --- TDecryptThread -----------------------------------------------------------------

TDecryptThread::TDecryptThread(const QString &ASourceName, const QString &ADestName,
                               std::shared_ptr<TEncryption> AEncryption, int ABufSize, Priority APriority)
    : TCopyThread(ASourceName, ADestName, ABufSize, APriority)
{
    // Must be tested before the move below, which leaves AEncryption empty.
    if (AEncryption)
        FErrFlag = eoDecrypt;
    SetEncryption(std::move(AEncryption));
}

void TDecryptThread::Execute()
{
    // Without an encryption object the file is copied as it is.
    Finish(FCrypting ? DecryptFile() : CopyPlainFile());
}
