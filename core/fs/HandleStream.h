// Files on operating-system handles as Qt devices, for the file engine:
// unbuffered reads and writes straight through to the file, failures kept
// as system error codes, and the write exceptions of the file engine.
#pragma once

#include "core/text/Exceptions.h"

#include <QIODevice>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// A write to a file failed; Code() is the system error code (ERROR_DISK_FULL
// when the disk is full). The message is the FormatSystemError text of the code.
class EWriteFileStreamError : public Exception
{
public:
    explicit EWriteFileStreamError(std::uint32_t ECode);
    std::uint32_t FCode() const noexcept { return static_cast<std::uint32_t>(Code()); }
};

// A read from a device failed; Code() is the system error code, 0 when the
// device is not a file.
class EReadError : public Exception
{
public:
    explicit EReadError(std::uint32_t ECode);
};

// An open file descriptor as a random-access device. Reads and writes go
// straight to the descriptor (never buffered); a read returns fewer bytes
// only at the end of the file or on a failure, a write fewer bytes only on
// a failure. LastError() holds the system error code of the last failure.
class THandleStream : public QIODevice
{
public:
    // Takes AHandle over; it is closed with the stream.
    THandleStream(int AHandle, OpenMode AMode);
    ~THandleStream() override;

    // Opens the regular file FileName for reading, sequential access
    // expected (shared). Folders, devices and pipes are refused (access
    // denied), and a link unless FollowLink. nullptr with the system error
    // code on failure; else the size of the file opened in Size, if given.
    static std::unique_ptr<THandleStream> OpenRead(const QString &FileName, std::uint32_t &ErrorCode,
                                                   bool FollowLink = true, qint64 *Size = nullptr);
    // OpenRead of the entry Name in the open folder DirFd, by that bare
    // name; FileName (its full name) names it in errors and the stream.
    static std::unique_ptr<THandleStream> OpenReadAt(int DirFd, const QString &Name, const QString &FileName,
                                                     std::uint32_t &ErrorCode, bool FollowLink = true,
                                                     qint64 *Size = nullptr);
    // Creates a new file that no one else has: the name Prefix + a unique
    // part + Suffix (O_EXCL). nullptr with the system error code on failure.
    static std::unique_ptr<THandleStream> CreateUnique(const QString &Prefix, const QString &Suffix,
                                                       std::uint32_t &ErrorCode);

    int Handle() const { return FHandle; }
    QString FileName() const { return FFileName; }
    // The permission bits of a file opened by OpenRead or OpenReadAt, as
    // they were when it was opened; nothing for other streams.
    std::optional<std::uint32_t> OpenedMode() const { return FOpenedMode; }
    std::uint32_t LastError() const { return FLastError; }
    void SetLastError(std::uint32_t ACode) { FLastError = ACode; }

    // Data written so far reaches the device (fdatasync); with DropCache
    // the file's cached pages are released afterwards, so a following read
    // comes from the device. 0 or the system error code.
    std::uint32_t FlushToDisk(bool DropCache = false);

    // Closes the handle, reporting what the system says about data that
    // was still on its way (network file systems): 0 or the error code.
    std::uint32_t CloseChecked();

    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool seek(qint64 Pos) override;
    // The system moved the handle's offset to Pos (a copy in the kernel):
    // the stream's position follows without a call.
    void FollowHandleOffset(qint64 Pos) { QIODevice::seek(Pos); }
    void close() override;

protected:
    qint64 readData(char *Data, qint64 MaxSize) override;
    qint64 writeData(const char *Data, qint64 MaxSize) override;

    void SetFileName(const QString &AFileName) { FFileName = AFileName; }

private:
    int FHandle = -1;
    QString FFileName;
    std::uint32_t FLastError = 0;
    std::optional<std::uint32_t> FOpenedMode;
};

// 0 when Handle is a regular file, else the system error code; folders,
// devices and pipes give access denied. Size receives the file's size,
// Mode its permission bits. A regular file opened non-blocking needs no change: the flag has no
// effect on regular files.
std::uint32_t CheckRegularFile(int Handle, qint64 *Size = nullptr, std::uint32_t *Mode = nullptr);

// Writes all Count bytes of Buffer to AStream. A failure raises
// EWriteFileStreamError with the file's error code when AStream is a
// THandleStream (112 for a full disk), else EWriteError.
void WriteStreamBuffer(QIODevice *AStream, const void *Buffer, qint64 Count);

// Reads up to Count bytes from AStream; returns the count read (short only
// at its end). A failure raises EReadError.
qint64 ReadStreamBuffer(QIODevice *AStream, void *Buffer, qint64 Count);

// The system error code of a failed operation on AStream: LastError() of a
// THandleStream, 0 for other devices.
std::uint32_t StreamError(const QIODevice *AStream);
