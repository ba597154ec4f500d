// System error texts, error-code tests and separator conversions.
// (Format and SafeFormat live in SafeFormat.cpp.)

#include "core/text/ExtSysUtils.h"

#include "core/text/Translate.h"

#include <cstring>

namespace {

// One row of the lookup table. Text stays untranslated here; SystemMessageText passes it to Tr
// when it is used.
struct TErrorText
{
    // Compared over all 32 bits, so an HRESULT such as E_FAIL is entered whole and plain Windows
    // numbers stand with a zero high word.
    std::uint32_t Code;
    const char *Text;
};

// Our own short texts for the Windows numbers and HRESULTs the suite reports.
// An HRESULT of facility 7 is looked up by its low word.
constexpr TErrorText ErrorTexts[] = {
    {ERROR_SUCCESS, N_("No error")},
    {ERROR_INVALID_FUNCTION, N_("Function not supported for this object")},
    {ERROR_FILE_NOT_FOUND, N_("File not found")},
    {ERROR_PATH_NOT_FOUND, N_("Path not found")},
    {ERROR_TOO_MANY_OPEN_FILES, N_("Too many open files")},
    {ERROR_ACCESS_DENIED, N_("Access denied")},
    {ERROR_INVALID_HANDLE, N_("Invalid file handle")},
    {ERROR_NOT_ENOUGH_MEMORY, N_("Not enough memory")},
    {ERROR_BAD_FORMAT, N_("Invalid program format")},
    {ERROR_INVALID_DATA, N_("Invalid data")},
    {ERROR_OUTOFMEMORY, N_("Out of memory")},
    {ERROR_INVALID_DRIVE, N_("Drive not found")},
    {ERROR_NOT_SAME_DEVICE, N_("Cannot move the file to a different file system")},
    {ERROR_NO_MORE_FILES, N_("No more files")},
    {ERROR_WRITE_PROTECT, N_("The medium is write-protected")},
    {ERROR_BAD_UNIT, N_("Device not found")},
    {ERROR_NOT_READY, N_("Device not ready")},
    {ERROR_CRC, N_("Data error (checksum mismatch)")},
    {ERROR_SEEK, N_("Cannot seek to the requested position")},
    {ERROR_WRITE_FAULT, N_("Device write error")},
    {ERROR_READ_FAULT, N_("Device read error")},
    {ERROR_GEN_FAILURE, N_("General failure")},
    {ERROR_SHARING_VIOLATION, N_("The file is in use by another process")},
    {ERROR_LOCK_VIOLATION, N_("Part of the file is locked by another process")},
    {ERROR_HANDLE_EOF, N_("End of file reached")},
    {ERROR_HANDLE_DISK_FULL, N_("The disk is full")},
    {ERROR_NOT_SUPPORTED, N_("Request not supported")},
    {ERROR_BAD_NETPATH, N_("Network path not found")},
    {ERROR_DEV_NOT_EXIST, N_("Device or network resource no longer available")},
    {ERROR_UNEXP_NET_ERR, N_("Unexpected network error")},
    {ERROR_NETNAME_DELETED, N_("Network name no longer available")},
    {ERROR_NETWORK_ACCESS_DENIED, N_("Network access denied")},
    {ERROR_BAD_NET_NAME, N_("Network name not found")},
    {ERROR_FILE_EXISTS, N_("The file already exists")},
    {ERROR_INVALID_PASSWORD, N_("Wrong network password")},
    {ERROR_INVALID_PARAMETER, N_("Invalid parameter")},
    {ERROR_BROKEN_PIPE, N_("The pipe has been closed")},
    {ERROR_OPEN_FAILED, N_("Cannot open the device or file")},
    {ERROR_BUFFER_OVERFLOW, N_("File name too long")},
    {ERROR_DISK_FULL, N_("Not enough space on the disk")},
    {ERROR_CALL_NOT_IMPLEMENTED, N_("Function not available on this system")},
    {ERROR_SEM_TIMEOUT, N_("Time-out expired")},
    {ERROR_INSUFFICIENT_BUFFER, N_("Data area too small")},
    {ERROR_INVALID_NAME, N_("Invalid file, folder or volume name")},
    {ERROR_WAIT_NO_CHILDREN, N_("No child processes to wait for")},
    {ERROR_SEEK_ON_DEVICE, N_("Cannot set the file position on this device or file")},
    {ERROR_DIR_NOT_EMPTY, N_("The folder is not empty")},
    {ERROR_BAD_PATHNAME, N_("Invalid path")},
    {ERROR_BUSY, N_("The resource is in use")},
    {ERROR_ALREADY_EXISTS, N_("Cannot create the object: it already exists")},
    {ERROR_BAD_EXE_FORMAT, N_("Not a valid program")},
    {ERROR_ENVVAR_NOT_FOUND, N_("Environment variable not found")},
    {ERROR_FILENAME_EXCED_RANGE, N_("File name or path too long")},
    {ERROR_FILE_TOO_LARGE, N_("The file is too large")},
    {ERROR_NO_DATA, N_("The pipe is being closed")},
    {ERROR_MORE_DATA, N_("More data available")},
    {WAIT_TIMEOUT, N_("Wait time-out")},
    {ERROR_NO_MORE_ITEMS, N_("No more items")},
    {ERROR_DIRECTORY, N_("Invalid folder name")},
    {ERROR_PARTIAL_COPY, N_("Only part of the request was completed")},
    {ERROR_ELEVATION_REQUIRED, N_("Administrator rights required")},
    {ERROR_OPERATION_ABORTED, N_("Operation aborted")},
    {ERROR_NOACCESS, N_("Invalid memory access")},
    {ERROR_NO_UNICODE_TRANSLATION, N_("Characters not convertible to the target character set")},
    {ERROR_IO_DEVICE, N_("Input/output error on the device")},
    {ERROR_POSSIBLE_DEADLOCK, N_("Operation would cause a deadlock")},
    {ERROR_TOO_MANY_LINKS, N_("Too many links to the file")},
    {ERROR_NOT_FOUND, N_("Element not found")},
    {ERROR_SESSION_CREDENTIAL_CONFLICT, N_("Already connected to this server as another user")},
    {ERROR_CANCELLED, N_("Cancelled by the user")},
    {ERROR_CONNECTION_REFUSED, N_("Connection refused by the remote computer")},
    {ERROR_NETWORK_UNREACHABLE, N_("Network unreachable")},
    {ERROR_HOST_UNREACHABLE, N_("Host unreachable")},
    {ERROR_CONNECTION_ABORTED, N_("Connection aborted by the local system")},
    {ERROR_DISK_QUOTA_EXCEEDED, N_("Disk quota exceeded")},
    {ERROR_PRIVILEGE_NOT_HELD, N_("A required privilege is missing")},
    {ERROR_LOGON_FAILURE, N_("Logon failed: unknown user name or wrong password")},
    {ERROR_FILE_CORRUPT, N_("The file or folder is damaged")},
    {ERROR_TIMEOUT, N_("Operation timed out")},
    {ERROR_CANT_RESOLVE_FILENAME, N_("Cannot resolve the file name (too many links)")},
    {ERROR_NOT_CONNECTED, N_("Network connection does not exist")},
    {ERROR_NOT_A_REPARSE_POINT, N_("Not a link")},
    {WSAEINTR, N_("Call interrupted")},
    {WSAEINPROGRESS, N_("Operation in progress")},
    {WSAEALREADY, N_("Operation already in progress")},
    {WSAENOTSOCK, N_("Not a socket")},
    {WSAEDESTADDRREQ, N_("Destination address required")},
    {WSAEMSGSIZE, N_("Message too long")},
    {WSAEPROTOTYPE, N_("Wrong protocol type for socket")},
    {WSAENOPROTOOPT, N_("Protocol option not available")},
    {WSAEPROTONOSUPPORT, N_("Protocol not supported")},
    {WSAESOCKTNOSUPPORT, N_("Socket type not supported")},
    {WSAEPFNOSUPPORT, N_("Protocol family not supported")},
    {WSAEAFNOSUPPORT, N_("Address family not supported")},
    {WSAEADDRINUSE, N_("Address already in use")},
    {WSAEADDRNOTAVAIL, N_("Address not available")},
    {WSAENETDOWN, N_("Network is down")},
    {WSAENETRESET, N_("Connection dropped on network reset")},
    {WSAECONNRESET, N_("Connection reset by the remote computer")},
    {WSAENOBUFS, N_("No buffer space available")},
    {WSAEISCONN, N_("Socket already connected")},
    {WSAENOTCONN, N_("Socket not connected")},
    {WSAESHUTDOWN, N_("Cannot send after socket shutdown")},
    {WSAETIMEDOUT, N_("Connection timed out")},
    {WSAEHOSTDOWN, N_("Host is down")},
    {E_NOTIMPL, N_("Not implemented")},
    {E_ABORT, N_("Operation aborted")},
    {E_FAIL, N_("Unspecified error")},
    {E_UNEXPECTED, N_("Unexpected failure")},
};

// Searches the table from the top for exactly this code and returns the untranslated text, or
// nullptr when no row matches. Cutting an HRESULT down to its low word is left to the caller.
const char *TableText(std::uint32_t Code)
{
    for (const TErrorText &t : ErrorTexts)
        if (t.Code == Code)
            return t.Text;
    return nullptr;
}

// Text of the C library for an errno value, decoded from the locale's 8-bit encoding.
QString ErrnoText(int Errno)
{
    // Only scratch space: the text must be taken from the returned pointer, as buf may stay
    // unfilled. The QString holds its own copy, so nothing refers to buf after the return.
    char buf[256];
    // GNU strerror_r: may return a static text instead of filling buf.
    return QString::fromLocal8Bit(strerror_r(Errno, buf, sizeof buf));
}

// Trailing blanks, control characters and full stops are not part of a text.
QString TrimMessage(QString Text)
{
    // Walks back from the end and cuts once, so blanks and full stops inside the text stay: "Disk
    // full. Retry.\r\n" becomes "Disk full. Retry". A text of nothing but such characters becomes
    // empty, which GetSystemErrorText treats as no text.
    qsizetype n = Text.size();
    while (n > 0 && (Text.at(n - 1).unicode() <= 32 || Text.at(n - 1) == QLatin1Char('.')))
        --n;
    Text.truncate(n);
    return Text;
}

// Facility number that marks an HRESULT as wrapping a Windows error number in its low 16 bits.
constexpr std::uint32_t FacilityWin32 = 7;

} // namespace

// Tries three sources in turn: the C library's text for codes that map to an errno, the table row
// for the whole code, and the table row for the low word of a facility 7 HRESULT. The first one
// found wins.
QString SystemMessageText(std::uint32_t ErrorCode)
{
    // Zero means the code has no errno counterpart. For mapped codes the C library's wording
    // therefore comes before the table's, even where the table has a row.
    if (int e = SystemErrorToErrno(ErrorCode))
        return TrimMessage(ErrnoText(e));
    const char *text = TableText(ErrorCode);
    // The facility is the 11 bits from bit 16 up. For 0x80070005 the shift gives 0x8007 and the
    // mask leaves 7, so the low word 5 finds "Access denied". E_FAIL, 0x80004005, has facility 0;
    // it is found only through its own row and is never cut down.
    if (!text && ((ErrorCode >> 16) & 0x7FF) == FacilityWin32)
        text = TableText(ErrorCode & 0xFFFF);
    return text ? TrimMessage(Tr(text)) : QString();
}

// Unlike SystemMessageText, this never comes back without the code, so even an unknown error can
// be identified from the text.
QString GetSystemErrorText(std::uint32_t ErrorCode)
{
    QString text = SystemMessageText(ErrorCode);
    // The message is joined on outside the pattern, so a '%' in it is not read as a directive. The
    // precision pads the code to eight digits: 5 is shown as 0x00000005.
    if (text.isEmpty())
        return Tr("Error code") + SafeFormat(QStringLiteral(" = 0x%.8X"), {ErrorCode});
    return text + SafeFormat(QStringLiteral(" (0x%.8X)"), {ErrorCode});
}

// The high word is ignored, so 0x80070000 counts as no error just as 0 does.
bool IsNoError(std::uint32_t ErrorCode)
{
    return (ErrorCode & 0xFFFF) == 0;
}

// The low word is widened without a sign, giving 0 to 65535. 0x80070005 matches Code 5, but a Code
// that is negative or above 65535, such as a whole HRESULT, can never match.
bool IsErrorCode(std::uint32_t ErrorCode, int Code)
{
    return static_cast<int>(ErrorCode & 0xFFFF) == Code;
}

// Exact opposite of IsNoError, so it shares its view of the low word: a failure HRESULT whose low
// word is 0 is not reported as an error here.
bool IsError(std::uint32_t ErrorCode)
{
    return !IsNoError(ErrorCode);
}

// Works on a copy, because replace changes the string in place. Characters are swapped one for
// one: "a/b//c" becomes "a\b\\c", with doubled separators kept and the length unchanged.
QString SlashToBackslash(const QString &Path)
{
    QString s = Path;
    return s.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

// Undoes SlashToBackslash only for paths that held no backslash before. On Linux a backslash may
// be part of a file name, and here it turns into a separator.
QString BackslashToSlash(const QString &Path)
{
    QString s = Path;
    return s.replace(QLatin1Char('\\'), QLatin1Char('/'));
}
