// System error codes: the suite's error vocabulary, and the map from errno.
#pragma once

#include <cstdint>

// Names and numbers are those of the Windows system error codes, so a new entry takes its Windows
// number.
constexpr std::uint32_t ERROR_SUCCESS = 0;
// These are not errno values, even where they agree: ENOENT is 2 as well, but EACCES is 13 on
// Linux and access denied is 5 here. Convert an errno before comparing it.
constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr std::uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
constexpr std::uint32_t ERROR_NOT_SUPPORTED = 50;
// Distinct from ERROR_ALREADY_EXISTS (183): a test for an existing target may need both.
constexpr std::uint32_t ERROR_FILE_EXISTS = 80;
constexpr std::uint32_t ERROR_DISK_FULL = 112;
constexpr std::uint32_t ERROR_CALL_NOT_IMPLEMENTED = 120;
constexpr std::uint32_t ERROR_ALREADY_EXISTS = 183;
constexpr std::uint32_t WAIT_TIMEOUT = 258;
// The list is not in numeric order from here on; search all of it before adding a code.
constexpr std::uint32_t ERROR_INVALID_HANDLE = 6;
constexpr std::uint32_t ERROR_NOT_SAME_DEVICE = 17;
// EXDEV is also 18 on Linux, so an unconverted errno for a move across devices would read as the
// end of a listing.
constexpr std::uint32_t ERROR_NO_MORE_FILES = 18;
constexpr std::uint32_t ERROR_WRITE_PROTECT = 19;
constexpr std::uint32_t ERROR_SHARING_VIOLATION = 32;
constexpr std::uint32_t ERROR_LOCK_VIOLATION = 33;
constexpr std::uint32_t ERROR_HANDLE_EOF = 38;
constexpr std::uint32_t ERROR_BAD_NETPATH = 53;
constexpr std::uint32_t ERROR_NETNAME_DELETED = 64;
constexpr std::uint32_t ERROR_ALREADY_ASSIGNED = 85;
constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr std::uint32_t ERROR_INVALID_NAME = 123;
constexpr std::uint32_t ERROR_DIR_NOT_EMPTY = 145;
constexpr std::uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
constexpr std::uint32_t ERROR_DEVICE_ALREADY_REMEMBERED = 1202;
constexpr std::uint32_t ERROR_SESSION_CREDENTIAL_CONFLICT = 1219;
constexpr std::uint32_t ERROR_CANCELLED = 1223;
constexpr std::uint32_t ERROR_LOGON_FAILURE = 1326;
constexpr std::uint32_t ERROR_CANT_RESOLVE_FILENAME = 1921;
constexpr std::uint32_t ERROR_NOT_CONNECTED = 2250;
