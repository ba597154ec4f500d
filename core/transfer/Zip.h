// What the zip archive writer and reader share: the archive stream, the
// entry list, the encryption of the archive and of entry names, volumes of
// split archives, the wait for a zip thread, and the exception they raise.
//
// The archive classes run in the owner's thread; every entry's data is
// moved by one worker thread while the owner waits and keeps its events
// running.
#pragma once

#include "core/text/Exceptions.h"
#include "core/seams/ProgressSink.h"
#include "core/transfer/ZipEntryList.h"
#include "core/transfer/ZipRecords.h"

#include <QByteArray>
#include <QString>
#include <QThread>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QIODevice;
class TEncryption;
class TWorkerThread;
class TZipStream;

// Polled while waiting for a thread; true ends the wait.
using TTimeOutEvent = std::function<bool()>;
// Asked when the disk of the next volume has no room; true stops.
using TConfirmEvent = std::function<bool()>;
// Called with the index and the name of every entry read.
using TGetNumStrProc = std::function<void(int Value, const QString &s)>;
using TDirStat = TGetNumStrProc;

// Failure of an archive operation. ZipError() is the error word with the
// zip operation bits; SysErrorMsg() the system text of the failing call.
class EZipError : public EInOutError
{
public:
    EZipError(const QString &ErrString, int ErrCode, const QString &ASysErrMsg = QString());
    int ZipError() const { return FZipError; }
    int SysError() const { return FSysError; }
    const QString &SysErrorMsg() const { return FSysErrorMsg; }

private:
    int FZipError;
    int FSysError = 0;
    QString FSysErrorMsg;
};

// One entry of an archive as its central record describes it.
class TPkHeader
{
public:
    TPkHeader() = default;
    TPkHeader(const QByteArray &Fn, const QByteArray &Eb, std::uint32_t Ec, std::uint16_t Al, std::uint32_t Ts,
              std::uint32_t Chk, std::uint16_t AA, std::uint16_t AV, std::uint16_t AF, std::uint16_t AM,
              std::uint16_t EV, std::uint16_t ED, std::uint16_t EM, std::uint16_t SM, std::int64_t Ofs,
              std::int64_t CSz, std::int64_t USz);
    // A copy at another offset.
    void Assign(const TPkHeader &APkHeader, std::int64_t Ofs);

    QByteArray FName;   // stored name bytes
    QByteArray EBuffer; // encrypted-name block
    std::uint32_t ErrCode = 0;
    std::uint32_t TimeStamp = 0; // DOS date-time
    std::uint32_t CRC = 0;
    std::uint16_t PkVersion = 0;
    std::uint16_t GpFlag = 0;
    std::uint16_t Attr = 0;
    std::uint16_t CompMethod = 0;
    std::uint16_t Tag = 0;
    std::uint16_t DirLength = 0; // length of its central record
    std::uint16_t Segment = 0;   // volume of its local header (0-based)
    std::uint16_t EncMode = 0;   // key strength, 0 = none
    std::uint16_t EncVers = 0;   // AE version
    std::uint16_t EncMeth = 0;   // real method
    std::int64_t Offset = 0;
    std::int64_t CSize = 0;
    std::int64_t USize = 0;
    // The permission bits stored for a file by a Unix host; nothing when not.
    std::optional<std::uint32_t> UnixMode;
    bool IsDir = false;  // a folder: its name ends with "/" or its attributes say so
    bool Zip64 = false;  // offset or a size at or above 4 GiB
    // Writer: the extra fields that carry the time in UTC. Reader: that
    // time when they carry it (else the local DOS time stands).
    QByteArray TimeExtra;
    bool HasUnixTime = false;
    std::int64_t UnixTime = 0;
    // The last write of the entry's file in Unix seconds (UTC).
    std::int64_t ModTime() const;

private:
    void Derive();
};

// Entries up to this size are moved in the calling thread.
constexpr qint64 ZipInlineLimit = 0x100000;

// Base of the archive writer and reader.
class TZip
{
public:
    // Number of bytes for the transfer buffer when ABufSize is not positive.
    static constexpr int DefaultBufferSize = 0x80000;

    // Sets up the encryption (none for an empty Password); the writer and
    // the reader open the archive ZipName themselves.
    TZip(const QString &ZipName, const QByteArray &Password, int AKeyMode, int ABufSize);
    virtual ~TZip();
    TZip(const TZip &) = delete;
    TZip &operator=(const TZip &) = delete;

    // Replaces the encryption; an empty password switches it off.
    void InitEncryption(const QByteArray &Password, int AKeyMode);

    void SetOnProgress(TFileProgressEvent AOnProgress);
    void SetOnTimeout(TTimeOutEvent AOnTimeout) { FOnTimeout = std::move(AOnTimeout); }
    void SetPriority(QThread::Priority APriority) { FPriority = APriority; }
    // Folder for staging files (of this archive and of its entry threads);
    // the run's temporary folder (GetRunTempDir) when ADir does not exist.
    void SetTempDir(const QString &ADir);
    // The archive is a temporary file (its threads are not speed-limited).
    void SetIsTemp(bool AIsTemp) { FIsTemp = AIsTemp; }

    bool IsEmpty() const { return FileList.IsEmpty(); }
    int Count() const { return FileList.Count(); }
    // Number of the last volume (0 for an archive in one piece).
    int NumSeg() const { return FNumSeg; }
    // The last failure was a write failure or a full disk (reader: or a
    // failed comparison).
    bool ErrorFlag() const { return FErrorFlag; }
    const QString &ZipName() const { return ZName; }

    qint64 FilePosition() const;
    void SetFilePosition(qint64 APosition);

    // Copies SLength bytes from the current position of this archive into
    // AZip's stream. Raises EZipError on failure.
    void CopyToZip(TZip &AZip, qint64 SLength);

protected:
    void DoZipProgress(TFileAction AAction, qint64 ACount, bool ASpeedLimit);
    // The encrypted-name block of Name (stored bytes); false when the
    // encryption failed.
    bool EncryptName(const QByteArray &Name, QByteArray &Buffer);
    bool DecryptName(const QByteArray &Buffer, QByteArray &Name);

    // Reading volumes of a split archive: OpenSegment opens volume Index
    // (the last one is the archive stream itself); NextSegment the one after
    // the current. 0 or errNextSegment.
    int OpenSegment(int Index);
    int NextSegment();
    void CloseSegment();
    // Number of the volume being read.
    int ReadSegment() const;
    // The stream of the volume being read.
    QIODevice *SegmentStream() const;

    // Runs a stream copy thread: 0 or the number (low 8 bits of its word).
    int CopyStreamThreaded(QIODevice *ASource, QIODevice *ADest, qint64 ALength, bool ASpeedLimit,
                           QString &ASysErrMsg);
    // Waits for AThread, keeping events running; asks OnTimeout. A time-out
    // cancels the thread and waits for its end: false.
    bool WaitForThread(TWorkerThread &AThread);
    // Runs a zip thread to its end: in the calling thread when ASize (the
    // bytes it moves) is small, else as a thread waited for. False on a
    // time-out.
    template <class T>
    bool RunZipThread(T &AThread, qint64 ASize);
    // Lets the events of the calling thread run now and then during work
    // done in it.
    void KeepEventsRunning();

    // A staging stream for Size bytes: memory up to Limit, else a file of
    // a per-process name in the staging folder. 0 or 1 with ASysErrMsg.
    int CreateStage(qint64 Size, qint64 Limit, std::unique_ptr<QIODevice> &AStage, QString &ASysErrMsg);

    // Gathers ACSize bytes of entry data that begin at the position of
    // SegmentStream() and run on into the following volumes into a staging
    // stream (a file when AUSize is over 50 MiB), rewound. 0 or the number.
    int GatherSegments(qint64 ACSize, qint64 AUSize, std::unique_ptr<QIODevice> &AStage, QString &ASysErrMsg);
    // Positions SegmentStream() at the data of the entry AHeader (its
    // local header read into AInfo); the data may run on into later volumes.
    // 0 or the number.
    int SeekEntryData(const TPkHeader &AHeader, TZipFileInfo &AInfo, QString &ASysErrMsg);

    int FBufferSize;
    bool FIsTemp = false;
    bool FEncrypt = false;
    bool FEncNames = false;
    bool FErrorFlag = false;
    std::shared_ptr<TEncryption> FEncryption;
    QByteArray FPassword; // for encryption objects of other threads
    TPKExtraEncField PkExtraCrypt;
    TFileProgressEvent FOnProgress;
    TTimeOutEvent FOnTimeout;
    std::unique_ptr<QIODevice> FStream; // a TZipStream, or memory for the reader
    QThread::Priority FPriority = QThread::NormalPriority;
    QString fZipTmpDir;
    QString FBaseDir;
    QString ZName;
    int FNumSeg = 0; // number of the last volume
    int FCurSeg = 0; // volume being written or read
    TZipEntryList FileList;

private:
    std::unique_ptr<QIODevice> FSegStream; // an earlier volume being read
    qint64 FLastEvents = 0; // when events last ran during work in this thread
    int FSegIndex = -1;
};

template <class T>
bool TZip::RunZipThread(T &AThread, qint64 ASize)
{
    if (ASize > ZipInlineLimit) {
        AThread.Start();
        return WaitForThread(AThread);
    }
    AThread.RunInCaller();
    KeepEventsRunning();
    return true;
}
