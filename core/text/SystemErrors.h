// System error codes: the suite's error vocabulary, and the map from errno.
//
// Functions report Windows error numbers (0 = success) and HRESULTs, as the
// whole suite speaks them; errno values are turned into them here, once.
#pragma once

#include <QString>

#include <cstdint>

constexpr std::uint32_t ERROR_SUCCESS = 0;
constexpr std::uint32_t ERROR_INVALID_FUNCTION = 1;
constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr std::uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr std::uint32_t ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
constexpr std::uint32_t ERROR_INVALID_HANDLE = 6;
constexpr std::uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr std::uint32_t ERROR_BAD_FORMAT = 11;
constexpr std::uint32_t ERROR_INVALID_DATA = 13;
constexpr std::uint32_t ERROR_OUTOFMEMORY = 14;
constexpr std::uint32_t ERROR_INVALID_DRIVE = 15;
constexpr std::uint32_t ERROR_NOT_SAME_DEVICE = 17;
constexpr std::uint32_t ERROR_NO_MORE_FILES = 18;
constexpr std::uint32_t ERROR_WRITE_PROTECT = 19;
constexpr std::uint32_t ERROR_BAD_UNIT = 20;
constexpr std::uint32_t ERROR_NOT_READY = 21;
constexpr std::uint32_t ERROR_CRC = 23;
constexpr std::uint32_t ERROR_SEEK = 25;
constexpr std::uint32_t ERROR_WRITE_FAULT = 29;
constexpr std::uint32_t ERROR_READ_FAULT = 30;
constexpr std::uint32_t ERROR_GEN_FAILURE = 31;
constexpr std::uint32_t ERROR_SHARING_VIOLATION = 32;
constexpr std::uint32_t ERROR_LOCK_VIOLATION = 33;
constexpr std::uint32_t ERROR_HANDLE_EOF = 38;
constexpr std::uint32_t ERROR_HANDLE_DISK_FULL = 39;
constexpr std::uint32_t ERROR_NOT_SUPPORTED = 50;
constexpr std::uint32_t ERROR_BAD_NETPATH = 53;
constexpr std::uint32_t ERROR_DEV_NOT_EXIST = 55;
constexpr std::uint32_t ERROR_UNEXP_NET_ERR = 59;
constexpr std::uint32_t ERROR_NETNAME_DELETED = 64;
constexpr std::uint32_t ERROR_NETWORK_ACCESS_DENIED = 65;
constexpr std::uint32_t ERROR_BAD_NET_NAME = 67;
constexpr std::uint32_t ERROR_FILE_EXISTS = 80;
constexpr std::uint32_t ERROR_INVALID_PASSWORD = 86;
constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr std::uint32_t ERROR_BROKEN_PIPE = 109;
constexpr std::uint32_t ERROR_OPEN_FAILED = 110;
constexpr std::uint32_t ERROR_BUFFER_OVERFLOW = 111;
constexpr std::uint32_t ERROR_DISK_FULL = 112;
constexpr std::uint32_t ERROR_CALL_NOT_IMPLEMENTED = 120;
constexpr std::uint32_t ERROR_SEM_TIMEOUT = 121;
constexpr std::uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
constexpr std::uint32_t ERROR_INVALID_NAME = 123;
constexpr std::uint32_t ERROR_WAIT_NO_CHILDREN = 128;
constexpr std::uint32_t ERROR_SEEK_ON_DEVICE = 132;
constexpr std::uint32_t ERROR_DIR_NOT_EMPTY = 145;
constexpr std::uint32_t ERROR_BAD_PATHNAME = 161;
constexpr std::uint32_t ERROR_BUSY = 170;
constexpr std::uint32_t ERROR_ALREADY_EXISTS = 183;
constexpr std::uint32_t ERROR_BAD_EXE_FORMAT = 193;
constexpr std::uint32_t ERROR_ENVVAR_NOT_FOUND = 203;
constexpr std::uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
constexpr std::uint32_t ERROR_FILE_TOO_LARGE = 223;
constexpr std::uint32_t ERROR_NO_DATA = 232;
constexpr std::uint32_t ERROR_MORE_DATA = 234;
constexpr std::uint32_t WAIT_TIMEOUT = 258;
constexpr std::uint32_t ERROR_NO_MORE_ITEMS = 259;
constexpr std::uint32_t ERROR_DIRECTORY = 267;
constexpr std::uint32_t ERROR_PARTIAL_COPY = 299;
constexpr std::uint32_t ERROR_ELEVATION_REQUIRED = 740;
constexpr std::uint32_t ERROR_OPERATION_ABORTED = 995;
constexpr std::uint32_t ERROR_NOACCESS = 998;
constexpr std::uint32_t ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr std::uint32_t ERROR_IO_DEVICE = 1117;
constexpr std::uint32_t ERROR_POSSIBLE_DEADLOCK = 1131;
constexpr std::uint32_t ERROR_TOO_MANY_LINKS = 1142;
constexpr std::uint32_t ERROR_NOT_FOUND = 1168;
constexpr std::uint32_t ERROR_SESSION_CREDENTIAL_CONFLICT = 1219;
constexpr std::uint32_t ERROR_CANCELLED = 1223;
constexpr std::uint32_t ERROR_CONNECTION_REFUSED = 1225;
constexpr std::uint32_t ERROR_NETWORK_UNREACHABLE = 1231;
constexpr std::uint32_t ERROR_HOST_UNREACHABLE = 1232;
constexpr std::uint32_t ERROR_CONNECTION_ABORTED = 1236;
constexpr std::uint32_t ERROR_DISK_QUOTA_EXCEEDED = 1295;
constexpr std::uint32_t ERROR_PRIVILEGE_NOT_HELD = 1314;
constexpr std::uint32_t ERROR_LOGON_FAILURE = 1326;
constexpr std::uint32_t ERROR_FILE_CORRUPT = 1392;
constexpr std::uint32_t ERROR_TIMEOUT = 1460;
constexpr std::uint32_t ERROR_CANT_RESOLVE_FILENAME = 1921;
constexpr std::uint32_t ERROR_NOT_CONNECTED = 2250;
constexpr std::uint32_t ERROR_NOT_A_REPARSE_POINT = 4390;

// Socket errors (the numbers of the Windows socket layer).
constexpr std::uint32_t WSAEINTR = 10004;
constexpr std::uint32_t WSAEINPROGRESS = 10036;
constexpr std::uint32_t WSAEALREADY = 10037;
constexpr std::uint32_t WSAENOTSOCK = 10038;
constexpr std::uint32_t WSAEDESTADDRREQ = 10039;
constexpr std::uint32_t WSAEMSGSIZE = 10040;
constexpr std::uint32_t WSAEPROTOTYPE = 10041;
constexpr std::uint32_t WSAENOPROTOOPT = 10042;
constexpr std::uint32_t WSAEPROTONOSUPPORT = 10043;
constexpr std::uint32_t WSAESOCKTNOSUPPORT = 10044;
constexpr std::uint32_t WSAEPFNOSUPPORT = 10046;
constexpr std::uint32_t WSAEAFNOSUPPORT = 10047;
constexpr std::uint32_t WSAEADDRINUSE = 10048;
constexpr std::uint32_t WSAEADDRNOTAVAIL = 10049;
constexpr std::uint32_t WSAENETDOWN = 10050;
constexpr std::uint32_t WSAENETRESET = 10052;
constexpr std::uint32_t WSAECONNRESET = 10054;
constexpr std::uint32_t WSAENOBUFS = 10055;
constexpr std::uint32_t WSAEISCONN = 10056;
constexpr std::uint32_t WSAENOTCONN = 10057;
constexpr std::uint32_t WSAESHUTDOWN = 10058;
constexpr std::uint32_t WSAETIMEDOUT = 10060;
constexpr std::uint32_t WSAEHOSTDOWN = 10064;

// HRESULTs of the shell-like layers that do not come from a Windows number.
constexpr std::uint32_t E_NOTIMPL = 0x80004001;
constexpr std::uint32_t E_ABORT = 0x80004004;
constexpr std::uint32_t E_FAIL = 0x80004005;
constexpr std::uint32_t E_UNEXPECTED = 0x8000FFFF;

// The HRESULT of a Windows error number (facility 7, severity bit set).
constexpr std::uint32_t HResultFromSystemError(std::uint32_t ErrorCode)
{
    return ErrorCode == 0 ? 0 : (ErrorCode & 0xFFFF) | 0x80070000;
}

// True for the codes of a full disk or an exhausted quota (ENOSPC and
// EDQUOT both map to ERROR_DISK_FULL), bare or as their HRESULT.
constexpr bool IsDiskFullError(std::uint32_t Code)
{
    const std::uint32_t number = (Code & 0xFFFF0000) == 0x80070000 ? Code & 0xFFFF : Code;
    return number == ERROR_DISK_FULL || number == ERROR_HANDLE_DISK_FULL;
}

// An errno without a Windows equivalent becomes a code with the customer bit
// set whose low word (0x4000 + errno) cannot be taken for a Windows number.
constexpr std::uint32_t ErrnoCodeBase = 0x20004000;
constexpr int MaxMappedErrno = 0xBFFF;

// The Windows error number for errno Errno (0 for 0). Errno values outside
// 1..MaxMappedErrno give ERROR_GEN_FAILURE.
// With Path, the name the failed call was given: ENOENT gives
// ERROR_PATH_NOT_FOUND when the folder that should hold Path is missing too,
// ERROR_FILE_NOT_FOUND when only Path itself is.
std::uint32_t ErrnoToSystemError(int Errno, const QString &Path = QString());

// As ErrnoToSystemError, for calls that make a new object under a name (a
// folder, a link, a rename onto a new name): EEXIST gives ERROR_ALREADY_EXISTS
// (183) there instead of ERROR_FILE_EXISTS (80).
std::uint32_t ErrnoToObjectError(int Errno, const QString &Path = QString());

// The errno of the calling thread, mapped; errno itself is left unchanged.
std::uint32_t GetLastSystemError();

// The errno behind a code made by ErrnoToSystemError for an errno without a
// Windows equivalent; 0 for every other code.
int SystemErrorToErrno(std::uint32_t ErrorCode);
