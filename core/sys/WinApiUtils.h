// Operating-system services the suite needs beyond Qt: folders and names,
// system tests, version information of program files, administrator and
// elevation tests, file streams (user extended attributes) and the quiet
// loading of a library. Nothing here raises for ordinary input; failures come
// back as False, "", 0, -1 or a system error code.
//
// The event log, logon sessions, suspend and shutdown block reasons need a
// service of the platform layer: see platform/EventLog.h and
// platform/PowerActions.h.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>

// Version information of a program file.
struct TFileVersionInfo
{
    QString Company;
    QString Description;
    QString Version;
    QString InternalName;
    QString Copyright;
    QString Comments;
};

// Kind of a logon session (the numbering of the system's logon types).
enum class SECURITY_LOGON_TYPE
{
    seltError,
    seltFiller1,
    Interactive,
    Network,
    Batch,
    Service,
    Proxy,
    Unlock,
    NetworkCleartext,
    NewCredentials,
    RemoteInteractive,
    CachedInteractive,
    CachedRemoteInteractive
};

// One logon session. UserLuid is the numeric session identifier (a hash of
// SessionId when that is not a number); SessionId is the login manager's own
// name of the session.
struct TSessionData
{
    std::uint64_t UserLuid = 0;
    QString UserName;
    QString Domain;
    SECURITY_LOGON_TYPE LogonType = SECURITY_LOGON_TYPE::seltError;
    QDateTime LogonTime; // local time
    QString SessionId;
};

using TSessionList = QList<TSessionData>;
using TLuidArray = QList<std::uint64_t>;

// A search over the data streams of a file: the main stream ("::$DATA") and
// one named stream per user extended attribute (":name:$DATA"). The search
// state lives in the record itself; FindHandle is -1 when no search is open.
struct TWin32FindStream
{
    std::intptr_t FindHandle = -1;
    std::int64_t Size = 0;
    QString Name;
    // search state
    QString FileName;
    QList<QString> Pending;
};

// ---- Folders and names ----------------------------------------------------

// The root of the system: "/".
QString GetWindowsDir();
// Where the system's programs live: "/usr/bin".
QString GetSystemDir();
// TMPDIR (or /tmp when unset or empty), with a trailing "/".
QString GetTempDir();
// The user's home folder; the Windows folder when none is known.
QString GetUserProfileDir();
// The folder shared by all users for program data: "/var/lib".
QString GetAllUsersProfileDir();
// The folder shared by all users for files: PUBLIC when set, else "".
QString GetPublicDir();
// The logon name of the effective user.
QString GetCurrentUserName();
// Format 2 (SAM compatible) gives "HOST\user"; format 3 (display name) the
// full name of the account. False for other formats or when unknown.
bool GetUserNameEx(int Format, QString &Name);
// "HOST\user", or the plain user name when that cannot be built.
QString GetDomainUserName();
// The host name of this computer.
QString GetLocalComputerName();

// ---- Versions, files --------------------------------------------------------

// The platform always offers what these tests ask for.
bool IsWindowsNT4OrLater();
bool IsWindows2000OrLater();
bool IsWindowsVistaOrLater();
// True when the machine's native architecture is a 64-bit one.
bool Is64BitWindows();
// True when this process is itself a 64-bit process on a 64-bit machine.
bool IsNative64BitProcess();

// Puts the version block into a program file; once per program, in any of
// its source files:
//   VX_DEFINE_VERSION_BLOCK("CompanyName=...\nFileVersion=6.0.0.1\n");
#define VX_DEFINE_VERSION_BLOCK(Text) \
    __attribute__((section(".vxversion"), used)) static const char VxVersionBlock[] = Text

// Reads the version block that the suite's programs carry in their ELF
// section ".vxversion" (lines "Name=Value": CompanyName, FileDescription,
// FileVersion, InternalName, LegalCopyright, Comments). All fields are
// cleared first; False when the file has no such block.
bool ReadFileVersionInfo(const QString &FileName, TFileVersionInfo &Info);
// The file version without its last dot-separated part (6.2.1.57 gives
// 6.2.1); Default when the file has no version block.
QString GetShortFileVersion(const QString &FileName, const QString &Default);

// The content of the section Section of an ELF file of this machine's byte
// order; empty when the file is no such file or has no such section.
QByteArray ReadElfSection(const QString &FileName, const char *Section);

// Starts a search over the data streams of FileName: 0 and the first stream,
// or a system error code (FindHandle -1).
std::uint32_t FindFirstFileStream(const QString &FileName, TWin32FindStream &Stream);
// 0 and the next stream; 38 (end of file) when there is none.
std::uint32_t FindNextFileStream(TWin32FindStream &Stream);
// Ends the search.
void FindClose(TWin32FindStream &Stream);

// ---- Security ---------------------------------------------------------------

// Membership of the process in a builtin group by its relative identifier:
// 544 administrators (root, or a member of "sudo", "wheel" or "admin"),
// 545 users (always), 551 backup operators (a member of "backup"); others
// False.
bool IsBuiltinGroupMember(int GroupRid);
bool IsUserAdmin();
// The process runs with effective user id 0.
bool IsProcessElevated();
// The security identifier of the process user in text form: "S-1-22-1-"
// followed by the user id (the identifier authority of Unix users).
QString GetUserSidString();
// No privileges to enable here: True for the known privilege names, False for
// any other name.
bool SetPrivilege(const QString &Name, bool Enable);

// Opens a shared library (dlopen); ErrorMode has no meaning here. The handle
// or nullptr; release it with dlclose.
void *LoadLibraryQuiet(const QString &FileName, unsigned ErrorMode);
