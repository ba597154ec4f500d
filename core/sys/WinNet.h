// Network shares behind backup sources and destinations.
//
// A network destination is a mounted path (cifs, nfs, sshfs ... or a share
// that the desktop mounted below $XDG_RUNTIME_DIR/gvfs). Connecting checks
// that the path answers; a desktop share that is not mounted is mounted with
// "gio mount" when an account is known, the secret passed on standard input
// and never on a command line. Only what was mounted here with an account is
// unmounted again. Results are system error codes (0 = success).
//
// The unit remembers the last connection (one per process) so that the end
// of a run, or of the program, releases exactly that one.
#pragma once

#include <QString>

#include <cstdint>

constexpr std::uint32_t ERROR_ALREADY_ASSIGNED = 85;
constexpr std::uint32_t ERROR_DEVICE_ALREADY_REMEMBERED = 1202;

// User name and password of a share; an empty Username means no account.
struct TUserAccount
{
    QString Username;
    QString Password;
};

// Connects the share of Path. With Prompt, a share that refuses the given
// account asks for one (InputLogon), at most three times. 0,
// ERROR_BAD_NETPATH when Path cannot be reached or connected here,
// ERROR_LOGON_FAILURE when a logon is needed, ERROR_CANCELLED when the logon
// was cancelled, ERROR_ACCESS_DENIED when the write test after a prompted
// logon fails.
int ConnectNetPath(const QString &Path, const QString &User, const TUserAccount &Account, bool NoWriteCheck,
                   bool Prompt);
// Mounts the share of Path again with stored credentials only; 0 when Path
// answers afterwards.
int RestoreNetConnection(const QString &Path);
bool ReconnectNetPath(const QString &Path);
// True when the volume of Path is known (a desktop share: mounted, or
// mounted again now).
bool IsPathDriveAvailable(const QString &Path);
// True when the volume of Path answers a free-space query.
bool CanAccessVolume(const QString &Path);
// True when a file can be created in Dir (created and removed again if
// missing). The test file has no name where the file system allows it, so
// a killed run leaves nothing; elsewhere it bears the process in its name
// (WriteCheckName) and never replaces an existing file, and such files of
// processes that are gone are removed first. Error (when given): the errno
// of the step that failed.
bool CheckWriteAccess(const QString &Dir, int *Error = nullptr);
void GetConnectedRemoteName(QString &Name);
bool GetConnectedUser(QString &User);
void SetUserAccount(const QString &User, const QString &Password, TUserAccount &Account);
void SetDefaultUserAccount(const QString &User, const QString &Password);
TUserAccount GetDefaultUserAccount();
// Hands out the last connection and releases it when it was mounted here
// with an account: the unmount's code, else -1. The state is cleared.
int DisconnectNetPathEx(QString &RemoteName, QString &User);
int DisconnectNetPath();

// The program that mounts desktop shares ("gio"); tests put a stand-in here.
void SetNetMountProgram(const QString &Program);
