// The map from errno to the suite's Windows error numbers.

#include "core/text/SystemErrors.h"

#include "core/text/NameBytes.h"

#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

namespace {

struct TErrnoMap
{
    int Errno;
    std::uint32_t ErrorCode;
};

// Errno values with a Windows number of the same meaning. Everything else
// keeps its own text through the customer range (ErrnoCodeBase).
constexpr TErrnoMap ErrnoMap[] = {
    {EPERM, ERROR_ACCESS_DENIED},
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {EINTR, WSAEINTR},
    {EIO, ERROR_IO_DEVICE},
    {ENXIO, ERROR_DEV_NOT_EXIST},
    {ENOEXEC, ERROR_BAD_EXE_FORMAT},
    {EBADF, ERROR_INVALID_HANDLE},
    {ECHILD, ERROR_WAIT_NO_CHILDREN},
    // Where EAGAIN reaches an error text here it comes from a lock that is
    // held by someone else (flock with LOCK_NB, fcntl F_SETLK).
    {EAGAIN, ERROR_LOCK_VIOLATION},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EACCES, ERROR_ACCESS_DENIED},
    {EFAULT, ERROR_NOACCESS},
    {EBUSY, ERROR_SHARING_VIOLATION},
    {EEXIST, ERROR_FILE_EXISTS},
    {EXDEV, ERROR_NOT_SAME_DEVICE},
    {ENODEV, ERROR_BAD_UNIT},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    // Opening, writing or deleting a folder as a file is refused as access.
    {EISDIR, ERROR_ACCESS_DENIED},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENOTTY, ERROR_INVALID_FUNCTION},
    {ETXTBSY, ERROR_SHARING_VIOLATION},
    {EFBIG, ERROR_FILE_TOO_LARGE},
    {ENOSPC, ERROR_DISK_FULL},
    {ESPIPE, ERROR_SEEK_ON_DEVICE},
    {EROFS, ERROR_WRITE_PROTECT},
    {EMLINK, ERROR_TOO_MANY_LINKS},
    {EPIPE, ERROR_BROKEN_PIPE},
    {EDEADLK, ERROR_POSSIBLE_DEADLOCK},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {ENOSYS, ERROR_CALL_NOT_IMPLEMENTED},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {ELOOP, ERROR_CANT_RESOLVE_FILENAME},
    {EILSEQ, ERROR_NO_UNICODE_TRANSLATION},
    {ENOTSOCK, WSAENOTSOCK},
    {EDESTADDRREQ, WSAEDESTADDRREQ},
    {EMSGSIZE, WSAEMSGSIZE},
    {EPROTOTYPE, WSAEPROTOTYPE},
    {ENOPROTOOPT, WSAENOPROTOOPT},
    {EPROTONOSUPPORT, WSAEPROTONOSUPPORT},
    {ESOCKTNOSUPPORT, WSAESOCKTNOSUPPORT},
    {EOPNOTSUPP, ERROR_NOT_SUPPORTED},
    {EPFNOSUPPORT, WSAEPFNOSUPPORT},
    {EAFNOSUPPORT, WSAEAFNOSUPPORT},
    {EADDRINUSE, WSAEADDRINUSE},
    {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
    {ENETDOWN, WSAENETDOWN},
    {ENETUNREACH, ERROR_NETWORK_UNREACHABLE},
    {ENETRESET, WSAENETRESET},
    {ECONNABORTED, ERROR_CONNECTION_ABORTED},
    {ECONNRESET, WSAECONNRESET},
    {ENOBUFS, WSAENOBUFS},
    {EISCONN, WSAEISCONN},
    {ENOTCONN, WSAENOTCONN},
    {ESHUTDOWN, WSAESHUTDOWN},
    {ETIMEDOUT, ERROR_TIMEOUT},
    {ECONNREFUSED, ERROR_CONNECTION_REFUSED},
    {EHOSTDOWN, WSAEHOSTDOWN},
    {EHOSTUNREACH, ERROR_HOST_UNREACHABLE},
    {EALREADY, WSAEALREADY},
    {EINPROGRESS, WSAEINPROGRESS},
    {EUCLEAN, ERROR_FILE_CORRUPT},
    // A full quota is a full disk to the user: the copy treats both alike.
    {EDQUOT, ERROR_DISK_FULL},
    {ENOMEDIUM, ERROR_NOT_READY},
    {ECANCELED, ERROR_OPERATION_ABORTED},
};

// ENOENT names the missing piece only by the path: the name alone (2), or the
// folder above it as well (3).
bool ParentFolderMissing(const QString &Path)
{
    if (Path.isEmpty())
        return false;
    struct stat st;
    return ::stat(NameToBytes(QFileInfo(Path).absolutePath()).constData(), &st) != 0 || !S_ISDIR(st.st_mode);
}

} // namespace

std::uint32_t ErrnoToSystemError(int Errno, const QString &Path)
{
    if (Errno == 0)
        return ERROR_SUCCESS;
    if (Errno < 0 || Errno > MaxMappedErrno)
        return ERROR_GEN_FAILURE;
    if (Errno == ENOENT && ParentFolderMissing(Path))
        return ERROR_PATH_NOT_FOUND;
    for (const TErrnoMap &m : ErrnoMap)
        if (m.Errno == Errno)
            return m.ErrorCode;
    return ErrnoCodeBase + static_cast<std::uint32_t>(Errno);
}

std::uint32_t ErrnoToObjectError(int Errno, const QString &Path)
{
    if (Errno == EEXIST)
        return ERROR_ALREADY_EXISTS;
    return ErrnoToSystemError(Errno, Path);
}

std::uint32_t GetLastSystemError()
{
    const int saved = errno;
    std::uint32_t code = ErrnoToSystemError(saved);
    errno = saved;
    return code;
}

int SystemErrorToErrno(std::uint32_t ErrorCode)
{
    if (ErrorCode <= ErrnoCodeBase || ErrorCode > ErrnoCodeBase + MaxMappedErrno)
        return 0;
    return static_cast<int>(ErrorCode - ErrnoCodeBase);
}
