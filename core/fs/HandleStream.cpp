/*
 * Gives file descriptors the QIODevice interface and keeps failures as system error codes. A
 * factory opens the descriptor, then hands it to a stream that owns it until close. Qt's read and
 * write end in readData and writeData, which loop over the kernel calls and leave the code in
 * FLastError; the free functions at the end turn it into exceptions. The loops work at the
 * kernel's offset, so that offset and the QIODevice position must move together.
 */
#include "core/fs/HandleStream.h"

#include "core/text/FileErrors.h"
#include "core/text/NameBytes.h"
#include "core/text/SystemErrors.h"
#include "core/text/Translate.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

EWriteFileStreamError::EWriteFileStreamError(std::uint32_t ECode)
    : Exception(FormatSystemError(ECode), static_cast<int>(ECode))
{
}


EReadError::EReadError(std::uint32_t ECode)
    : Exception(ECode ? FormatSystemError(ECode) : Tr("Stream read error"), static_cast<int>(ECode))
{
}

namespace {

// Below the kernel's default read-ahead a sequential hint changes nothing.
constexpr qint64 SequentialHintSize = 128 * 1024;

} // namespace

std::uint32_t CheckRegularFile(int Handle, qint64 *Size, std::uint32_t *Mode)
{
    struct stat st;
    if (::fstat(Handle, &st) != 0)
        return ErrnoToSystemError(errno);
    if (!S_ISREG(st.st_mode))
        return ERROR_ACCESS_DENIED;
    if (Size)
        *Size = st.st_size;
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644
    // becomes 0644.
    if (Mode)
        *Mode = st.st_mode & 07777;
    return 0;
}

THandleStream::THandleStream(int AHandle, OpenMode AMode) : FHandle(AHandle)
{
    // Unbuffered keeps QIODevice from reading ahead, which would move the descriptor's offset past
    // the position the stream reports.
    QIODevice::open(AMode | QIODevice::Unbuffered);
}

THandleStream::~THandleStream()
{
    // The base destructor knows nothing of FHandle, so the descriptor has to be closed here.
    THandleStream::close();
}

std::unique_ptr<THandleStream> THandleStream::OpenRead(const QString &FileName, std::uint32_t &ErrorCode,
                                                       bool FollowLink, qint64 *Size)
{
    return OpenReadAt(AT_FDCWD, FileName, FileName, ErrorCode, FollowLink, Size);
}

std::unique_ptr<THandleStream> THandleStream::OpenReadAt(int DirFd, const QString &Name, const QString &FileName,
                                                         std::uint32_t &ErrorCode, bool FollowLink, qint64 *Size)
{
    const QByteArray name = NameToBytes(Name);
    // Non-blocking open: a pipe must not hold the thread before it is refused.
    int fd = ::openat(DirFd, name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (FollowLink ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        ErrorCode = ErrnoToSystemError(errno, FileName);
        return nullptr;
    }
    qint64 size = 0;
    std::uint32_t mode = 0;
    // No stream owns the descriptor yet, so a refusal must close it by hand.
    if ((ErrorCode = CheckRegularFile(fd, &size, &mode)) != 0) {
        ::close(fd);
        return nullptr;
    }
    if (size > SequentialHintSize)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (Size)
        *Size = size;
    ErrorCode = 0;
    auto stream = std::make_unique<THandleStream>(fd, QIODevice::ReadOnly);
    stream->SetFileName(FileName);
    stream->FOpenedMode = mode;
    return stream;
}

std::unique_ptr<THandleStream> THandleStream::CreateUnique(const QString &Prefix, const QString &Suffix,
                                                           std::uint32_t &ErrorCode)
{
    const QByteArray suffix = NameToBytes(Suffix);
    // mkostemps overwrites the six X in this buffer, so it must be writable, and it holds the real
    // name afterwards. The suffix length is counted in bytes of the converted name, not in QString
    // characters.
    QByteArray name = NameToBytes(Prefix) + "XXXXXX" + suffix;
    int fd = ::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0) {
        ErrorCode = ErrnoToSystemError(errno, Prefix);
        return nullptr;
    }
    ErrorCode = 0;
    auto stream = std::make_unique<THandleStream>(fd, QIODevice::ReadWrite);
    stream->SetFileName(BytesToName(name));
    return stream;
}

std::uint32_t THandleStream::FlushToDisk(bool DropCache)
{
    if (FHandle < 0)
        return ERROR_INVALID_HANDLE;
    if (::fdatasync(FHandle) != 0) {
        // Devices and pipes cannot be synchronised; nothing is lost there.
        if (errno != EINVAL && errno != EROFS) {
            FLastError = ErrnoToSystemError(errno);
            return FLastError;
        }
    }
    // Comes after the sync because the kernel does not drop pages that are still dirty.
    if (DropCache)
        ::posix_fadvise(FHandle, 0, 0, POSIX_FADV_DONTNEED);
    return 0;
}

qint64 THandleStream::size() const
{
    struct stat st;
    if (FHandle < 0 || ::fstat(FHandle, &st) != 0)
        return 0;
    return st.st_size;
}

bool THandleStream::seek(qint64 Pos)
{
    if (FHandle < 0 || Pos < 0)
        return false;
    // The kernel offset moves first; if that fails, the QIODevice position stays where it was and
    // the two still agree.
    if (::lseek(FHandle, Pos, SEEK_SET) < 0) {
        FLastError = ErrnoToSystemError(errno);
        return false;
    }
    return QIODevice::seek(Pos);
}

std::uint32_t THandleStream::CloseChecked()
{
    std::uint32_t result = 0;
    if (FHandle >= 0) {
        // On Linux the descriptor is gone even when close reports EINTR. A second close could hit
        // a descriptor another thread has just been given, so there is no retry and FHandle is
        // cleared after a failure too.
        if (::close(FHandle) != 0 && errno != EINTR)
            result = FLastError = ErrnoToSystemError(errno);
        FHandle = -1;
    }
    if (isOpen())
        QIODevice::close();
    return result;
}

// Drops the result of the system's close. After CloseChecked FHandle is -1, so nothing is closed
// twice.
void THandleStream::close()
{
    if (FHandle >= 0) {
        ::close(FHandle);
        FHandle = -1;
    }
    if (isOpen())
        QIODevice::close();
}

qint64 THandleStream::readData(char *Data, qint64 MaxSize)
{
    qint64 done = 0;
    while (done < MaxSize) {
        // One call asks for at most 0x7FFF0000 bytes, a multiple of 64 KiB. A 3 GiB request
        // (3221225472) thus starts with 2147418112 bytes and goes on with 1073807360.
        const size_t part = static_cast<size_t>(std::min<qint64>(MaxSize - done, INT_MAX & ~0xFFFF));
        ssize_t n = ::read(FHandle, Data + done, part);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            FLastError = ErrnoToSystemError(errno);
            // Bytes already read are returned as a short count, with the error code left in
            // FLastError; -1 is given only when nothing was read.
            return done > 0 ? done : -1;
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

qint64 THandleStream::writeData(const char *Data, qint64 MaxSize)
{
    qint64 done = 0;
    while (done < MaxSize) {
        const size_t part = static_cast<size_t>(std::min<qint64>(MaxSize - done, INT_MAX & ~0xFFFF));
        ssize_t n = ::write(FHandle, Data + done, part);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            FLastError = ErrnoToSystemError(errno);
            return done > 0 ? done : -1;
        }
        // Without this exit a write that accepts nothing would repeat forever. No errno belongs to
        // it, so a code is set here.
        if (n == 0) {
            FLastError = ERROR_WRITE_FAULT;
            break;
        }
        done += n;
    }
    return done;
}

void WriteStreamBuffer(QIODevice *AStream, const void *Buffer, qint64 Count)
{
    if (Count <= 0)
        return;
    auto *file = dynamic_cast<THandleStream *>(AStream);
    // Clears the code of an earlier failure, so that the exception below carries only what this
    // write left.
    if (file)
        file->SetLastError(0);
    if (AStream->write(static_cast<const char *>(Buffer), Count) == Count)
        return;
    // The code is still 0 when QIODevice refuses the write before writeData runs, for example on a
    // read-only stream; the general write fault stands in.
    if (file)
        throw EWriteFileStreamError(file->LastError() ? file->LastError() : ERROR_WRITE_FAULT);
    throw EWriteError();
}

qint64 ReadStreamBuffer(QIODevice *AStream, void *Buffer, qint64 Count)
{
    if (Count <= 0)
        return 0;
    qint64 n = AStream->read(static_cast<char *>(Buffer), Count);
    if (n < 0)
        throw EReadError(StreamError(AStream));
    return n;
}

std::uint32_t StreamError(const QIODevice *AStream)
{
    auto *file = dynamic_cast<const THandleStream *>(AStream);
    return file ? file->LastError() : 0;
}
