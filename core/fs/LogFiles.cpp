/*
 * Opens a log by checking the descriptor it got rather than the name beforehand, so nothing can be
 * swapped in between. Each failure after the open closes the descriptor.
 */
#include "core/fs/LogFiles.h"

#include "core/fs/PrivateFolder.h"
#include "core/text/NameBytes.h"
#include "core/text/SystemErrors.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int OpenLogNoLink(const QString &FileName, bool Create, std::uint32_t &Error)
{
    Error = 0;
    const int fd = ::open(NameToBytes(FileName).constData(),
                          O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (Create ? O_CREAT : 0),
                          NewFileModeIn(FileName));
    if (fd < 0) {
        Error = ErrnoToSystemError(errno, FileName);
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        Error = ERROR_ACCESS_DENIED;
        return -1;
    }
    // Non-blocking mode served only the open; clearing that one flag keeps O_APPEND, and later
    // writes wait as usual.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        Error = ErrnoToSystemError(errno, FileName);
        ::close(fd);
        return -1;
    }
    return fd;
}
