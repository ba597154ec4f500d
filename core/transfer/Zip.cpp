/*
 * Moves bytes between archive streams, encrypts entry names and walks the volumes of a split
 * archive. FStream is the archive file and at the same time the last volume; FSegStream holds an
 * earlier volume while one is open, and SegmentStream() picks between the two. SeekEntryData
 * leaves that stream at an entry's data, from where GatherSegments can collect data that crosses
 * volume ends. Copies run in a worker thread, and CopyStreamThreaded returns only when that thread
 * has ended. Failures travel as small numbers with a system text, which CopyToZip turns into an
 * EZipError.
 */
#include "core/sys/RunFolders.h"
#include "core/transfer/Zip.h"

#include "core/transfer/AesLib.h"
#include "core/transfer/Crypt.h"
#include "core/transfer/ExtFileTools.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/FileErrors.h"
#include "core/fs/PathUtils.h"
#include "core/text/Translate.h"
#include "core/sys/WinApiUtils.h"
#include "core/fs/XlFileUtils.h"
#include "core/transfer/ZipFiles.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QtEndian>

#include <algorithm>

#include <unistd.h>

namespace {

// Names shorter than this are padded, so a block does not tell their length.
constexpr int EncNamePadTo = 32;

// Names are not part of the file progress: the encryption object reports
// nothing while it lives.
class TNoProgress
{
public:
    explicit TNoProgress(TEncryption &AEncryption) : FEncryption(AEncryption), FSaved(AEncryption.OnProgress())
    {
        FEncryption.SetOnProgress(nullptr);
    }
    // Runs on every way out of the scope, an exception included, so the callback is back before
    // the encryption object is used for data again.
    ~TNoProgress() { FEncryption.SetOnProgress(FSaved); }
    TNoProgress(const TNoProgress &) = delete;
    TNoProgress &operator=(const TNoProgress &) = delete;

private:
    TEncryption &FEncryption;
    TFileProgressEvent FSaved;
};

} // namespace

// --- EZipError -------------------------------------------------------------------

EZipError::EZipError(const QString &ErrString, int ErrCode, const QString &ASysErrMsg)
    : EInOutError(ErrString, ErrCode | eoZip), FZipError(ErrCode | eoZip), FSysErrorMsg(ASysErrMsg)
{
}

// --- TPkHeader -------------------------------------------------------------------

TPkHeader::TPkHeader(const QByteArray &Fn, const QByteArray &Eb, std::uint32_t Ec, std::uint16_t Al,
                     std::uint32_t Ts, std::uint32_t Chk, std::uint16_t AA, std::uint16_t AV, std::uint16_t AF,
                     std::uint16_t AM, std::uint16_t EV, std::uint16_t ED, std::uint16_t EM, std::uint16_t SM,
                     std::int64_t Ofs, std::int64_t CSz, std::int64_t USz)
    : FName(Fn), EBuffer(Eb), ErrCode(Ec), TimeStamp(Ts), CRC(Chk), PkVersion(AV), GpFlag(AF), Attr(AA),
      CompMethod(AM), DirLength(Al), Segment(SM), EncMode(ED), EncVers(EV), EncMeth(EM), Offset(Ofs), CSize(CSz),
      USize(USz)
{
    // A folder by its name or its attributes; an empty file is a file.
    IsDir = (Attr & faDirectory) != 0 || FName.endsWith('/');
    Derive();
}

// Zip64 has to be worked out anew: the same entry can need it at the new offset and not at the old
// one, or the reverse.
void TPkHeader::Assign(const TPkHeader &APkHeader, std::int64_t Ofs)
{
    *this = APkHeader;
    Offset = Ofs;
    Derive();
}

std::int64_t TPkHeader::ModTime() const
{
    return HasUnixTime ? UnixTime : FileDateToUnixTime(static_cast<int>(TimeStamp));
}

// A value equal to PkMax32 already counts as too large. The fields read here are public, and a
// direct write to them leaves Zip64 as it was.
void TPkHeader::Derive()
{
    Zip64 = Offset >= PkMax32 || CSize >= PkMax32 || USize >= PkMax32;
}

// --- TZip ------------------------------------------------------------------------

TZip::TZip(const QString &ZipName, const QByteArray &Password, int AKeyMode, int ABufSize)
    : FBufferSize(ABufSize > 0 ? ABufSize : DefaultBufferSize), fZipTmpDir(GetRunTempDir()),
      ZName(ZipName)
{
    // Uses FBufferSize, so it must follow the initialiser list. No progress callback is set yet;
    // SetOnProgress hands a later one on to the encryption object.
    InitEncryption(Password, AKeyMode);
}

TZip::~TZip()
{
    CloseSegment();
    try {
        FStream.reset();
    } catch (...) {
    }
}

void TZip::InitEncryption(const QByteArray &Password, int AKeyMode)
{
    FEncryption.reset();
    FPassword = Password;
    FEncrypt = !Password.isEmpty();
    if (!FEncrypt) {
        // Names cannot be encrypted without a key, so the option falls with the password.
        FEncNames = false;
        return;
    }
    FEncryption = std::make_shared<TEncryption>(Password, AKeyMode, FBufferSize);
    FEncryption->SetOnProgress(FOnProgress);
    // Taken from the object and not from AKeyMode, so the extra field states the mode the object
    // reports.
    PkExtraCrypt.Mode = static_cast<std::uint8_t>(FEncryption->KeyMode());
}

void TZip::SetOnProgress(TFileProgressEvent AOnProgress)
{
    FOnProgress = std::move(AOnProgress);
    if (FEncryption)
        FEncryption->SetOnProgress(FOnProgress);
}

void TZip::SetTempDir(const QString &ADir)
{
    // The test for an empty string is needed because QDir takes an empty path as the current
    // folder, which exists.
    fZipTmpDir = !ADir.isEmpty() && QDir(ADir).exists() ? IncludeTrailingDelimiter(ADir) : GetRunTempDir();
}

qint64 TZip::FilePosition() const
{
    return FStream ? FStream->pos() : 0;
}

void TZip::SetFilePosition(qint64 APosition)
{
    if (FStream)
        FStream->seek(APosition);
}

// Starts at the current positions of both streams, so the caller sets them first. A time-out
// raises the exception like a failed write, with an empty system text.
void TZip::CopyToZip(TZip &AZip, qint64 SLength)
{
    QString sysErr;
    if (int n = CopyStreamThreaded(FStream.get(), AZip.FStream.get(), SLength, !FIsTemp, sysErr))
        throw EZipError(SafeFormat(Tr("Error writing to \"%s\""), {AZip.ZName}), esError | n, sysErr);
}

void TZip::DoZipProgress(TFileAction AAction, qint64 ACount, bool ASpeedLimit)
{
    if (FOnProgress)
        FOnProgress(AAction, ACount, ASpeedLimit);
    // Handlers of pending events run inside this call, so they can reach the owner in the middle
    // of an operation.
    QCoreApplication::processEvents();
}

// Encrypts a 16-bit little-endian length, the name and, for a short name, random filler. A name of
// 5 bytes gets 32 - 1 - 5 = 26 bytes of filler, one of 31 gets none, and both make 33 bytes of
// plain text. Also false without encryption or for a name over 65535 bytes, whose length would not
// fit the prefix. Buffer is empty whenever the result is false.
bool TZip::EncryptName(const QByteArray &Name, QByteArray &Buffer)
{
    Buffer.clear();
    if (!FEncryption || Name.size() > 0xFFFF)
        return false;
    try {
        QByteArray plain(2, '\0');
        qToLittleEndian<quint16>(static_cast<quint16>(Name.size()), plain.data());
        plain += Name;
        if (Name.size() < EncNamePadTo)
            plain += RandomFiller(EncNamePadTo - 1 - Name.size());
        QBuffer src(&plain);
        src.open(QIODevice::ReadOnly);
        QBuffer dst(&Buffer);
        dst.open(QIODevice::WriteOnly);
        TNoProgress quiet(*FEncryption);
        const TOpResult r = FEncryption->EncryptStreamEx(&src, &dst, false, nullptr);
        if (r != orOk)
            Buffer.clear();
        return r == orOk;
    } catch (...) {
        Buffer.clear();
        return false;
    }
}

// Undoes EncryptName: the length prefix tells where the name ends and the filler begins. Name
// stays empty when the result is false.
bool TZip::DecryptName(const QByteArray &Buffer, QByteArray &Name)
{
    Name.clear();
    if (!FEncryption)
        return false;
    QByteArray plain;
    QByteArray block = Buffer;
    QBuffer src(&block);
    src.open(QIODevice::ReadOnly);
    QBuffer dst(&plain);
    dst.open(QIODevice::WriteOnly);
    TNoProgress quiet(*FEncryption);
    const TOpResult r = FEncryption->DecryptStreamEx(&src, &dst, block.size(), false, nullptr);
    if (r != orOk || plain.size() < 2)
        return false;
    // The prefix must fit what was decrypted: with 33 bytes of plain text a length of 31 passes
    // and 32 is refused.
    const int len = qFromLittleEndian<quint16>(plain.constData());
    if (len > plain.size() - 2)
        return false;
    Name = plain.mid(2, len);
    return true;
}

// With FNumSeg = 2, volumes 0 and 1 are files of their own and 2 is FStream. The position is not
// reset for a volume already open nor for FStream, so callers seek before they read. After a
// failure no earlier volume is open, and SegmentStream() is FStream again.
int TZip::OpenSegment(int Index)
{
    if (Index == FSegIndex && FSegStream)
        return 0;
    CloseSegment();
    if (Index >= FNumSeg)
        return 0; // the last volume is the archive file itself
    try {
        FSegStream = std::make_unique<TZipStream>(GetZipSegmentName(ZName, Index), TZipStream::zmOpenRead);
    } catch (...) {
        return errNextSegment;
    }
    FSegIndex = Index;
    return 0;
}

int TZip::NextSegment()
{
    return OpenSegment(ReadSegment() + 1);
}

int TZip::ReadSegment() const
{
    return FSegStream ? FSegIndex : FNumSeg;
}

void TZip::CloseSegment()
{
    FSegStream.reset();
    FSegIndex = -1;
}

QIODevice *TZip::SegmentStream() const
{
    return FSegStream ? FSegStream.get() : static_cast<QIODevice *>(FStream.get());
}

// On a time-out ASysErrMsg is left alone. Otherwise the operation bits are masked off, so callers
// can add their own, as CopyToZip does with esError.
int TZip::CopyStreamThreaded(QIODevice *ASource, QIODevice *ADest, qint64 ALength, bool ASpeedLimit,
                             QString &ASysErrMsg)
{
    TCopyStreamThread thread(ASource, ADest, ALength, ASpeedLimit, FBufferSize, FPriority);
    thread.SetOnProgress(FOnProgress);
    thread.Start();
    if (!WaitForThread(thread))
        return errTimeout;
    ASysErrMsg = thread.SysErrMsg();
    return thread.ErrorWord() & emNumber;
}

bool TZip::WaitForThread(TWorkerThread &AThread)
{
    if (!FOnTimeout) {
        AThread.WaitUntilDone();
        return true;
    }
    // Waits in short slices so that FOnTimeout is asked between them; Done() is looked at first,
    // so a thread that has just finished is not reported as timed out.
    while (!AThread.WaitUntilDone(10)) {
        if (AThread.Done())
            break;
        if (FOnTimeout()) {
            // The thread works on our streams: it must end before we go on.
            AThread.SetPaused(false);
            AThread.CancelThread();
            AThread.WaitUntilDone();
            return false;
        }
    }
    return true;
}

void TZip::KeepEventsRunning()
{
    // Every 20 ms at most: a call per tiny entry would cost more than the entry.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // FLastEvents starts at 0, so the first call lets events run at once.
    if (now - FLastEvents >= 20) {
        FLastEvents = now;
        QCoreApplication::processEvents();
    }
}

int TZip::CreateStage(qint64 Size, qint64 Limit, std::unique_ptr<QIODevice> &AStage, QString &ASysErrMsg)
{
    return CreateStageStream(fZipTmpDir, QStringLiteral("zip"), Size, Limit, AStage, ASysErrMsg) & emNumber;
}

// Copies what is left in each volume and goes on at the start of the next. For 1000 bytes with 600
// left in the current volume, it copies 600 there and 400 from the next. A failure frees the
// stage, so the caller gets a stream only together with 0.
int TZip::GatherSegments(qint64 ACSize, qint64 AUSize, std::unique_ptr<QIODevice> &AStage, QString &ASysErrMsg)
{
    int number = CreateStage(AUSize, StageLimitWrite, AStage, ASysErrMsg);
    qint64 missing = ACSize;
    while (!number && missing > 0) {
        QIODevice *volume = SegmentStream();
        const qint64 n = std::min(missing, volume->size() - volume->pos());
        if (n > 0)
            number = CopyStreamThreaded(volume, AStage.get(), n, false, ASysErrMsg);
        missing -= std::max<qint64>(n, 0);
        if (!number && missing > 0) {
            // This test must come before NextSegment: past the last volume OpenSegment returns 0
            // and stays on FStream, and the loop would read the last volume again from its start.
            if (ReadSegment() >= FNumSeg)
                number = errNextSegment; // the data runs past the last volume
            else if ((number = NextSegment()) == 0)
                SegmentStream()->seek(0);
        }
    }
    if (number)
        FreeStageStream(AStage);
    else
        AStage->seek(0);
    return number;
}

// The offset counts from the start of the entry's own volume, so that volume must be open before
// the seek. A volume that cannot be opened gives errNextSegment without a system text.
int TZip::SeekEntryData(const TPkHeader &AHeader, TZipFileInfo &AInfo, QString &ASysErrMsg)
{
    if (int n = OpenSegment(AHeader.Segment))
        return n;
    QIODevice *volume = SegmentStream();
    if (!volume->seek(AHeader.Offset) || !ReadZipLocalHeader(volume, AInfo)) {
        ASysErrMsg = FormatSystemError(StreamError(volume));
        return errRead;
    }
    return 0;
}
