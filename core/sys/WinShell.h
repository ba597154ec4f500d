// Desktop shell services: the user's special folders, program folders, the
// folders of a library ("Documents", "Pictures"...), file copies and deletes
// with the trash, and the kind of an executable file.
//
// Shell links (desktop entries) are in platform/DesktopLinks.h; the tray icon
// and the task bar belong to the windows.
#pragma once

#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>

using HRESULT = std::int32_t;
constexpr HRESULT S_OK = 0;

// Folder numbers of GetSpecialFolder.
constexpr int CSIDL_DESKTOP = 0;
constexpr int CSIDL_PERSONAL = 5;          // documents
constexpr int CSIDL_APPDATA = 26;          // per-user settings: XDG_CONFIG_HOME
constexpr int CSIDL_LOCAL_APPDATA = 28;    // per-user data: XDG_DATA_HOME
constexpr int CSIDL_PROGRAM_FILES = 38;    // /opt
constexpr int CSIDL_PROGRAM_FILES_COMMON = 43; // /usr/lib

// Known folders of GetKnownFolder.
inline const QUuid FOLDERID_Desktop{QStringLiteral("{B4BFCC3A-DB2C-424C-B029-7FE99A87C641}")};
inline const QUuid FOLDERID_Startup{QStringLiteral("{B97D20BB-F46A-4C97-BA10-5E3608430854}")};
inline const QUuid FOLDERID_Libraries{QStringLiteral("{1B3EA5DC-B587-4786-B4EF-BD1DC332AEAE}")};

// Kinds of an executable file (GetExeType).
constexpr int etNone = 0;
constexpr int etShellLink = 1;  // a desktop entry
constexpr int etGuiProgram = 4; // a program that uses a window system library
constexpr int etConsole = 5;    // any other program or script

// ---- Folders ----------------------------------------------------------------

// The folder of a folder number (see the CSIDL constants), from the XDG
// settings; "" for other numbers.
QString GetSpecialFolder(int CSIDL);
// The folder of a known-folder identifier: the desktop, the autostart folder
// ($XDG_CONFIG_HOME/autostart); "" for others (there are no libraries).
QString GetKnownFolder(const QUuid &FolderId);
QString GetUserDocumentsDir();
QString GetDesktopDir();
QString GetStartupDir();
// Kinds 0, 2, 4: GetSpecialFolder(38); 1, 3, 5: GetSpecialFolder(43); kinds
// 2..5 take ProgramFiles(x86), CommonProgramFiles(x86), ProgramW6432 and
// CommonProgramW6432 first when they are set.
QString GetProgramFilesDirEx(std::uint8_t Kind);
// Nothing to tell: desktops watch their folders themselves.
void NotifyShellChanged();
// The XDG user folder of a library name ("Documents", "Music", "Pictures",
// "Videos", "Downloads", ignoring case), added to List when it exists.
bool GetLibraryFolders(const QString &LibraryName, QStringList &List);

// ---- File operations ----------------------------------------------------------
// Wnd has no meaning here; Quiet always holds (nothing is asked). Links are
// never followed when a tree is deleted. Recycle moves to the trash.

// Copies the file Source to Dest (replacing it): S_OK or a failure HRESULT.
HRESULT ShellCopyFile(std::uintptr_t Wnd, const QString &Source, const QString &Dest, bool Quiet);
HRESULT ShellDeleteFile(std::uintptr_t Wnd, const QString &FileName, bool Recycle, bool Quiet);
HRESULT ShellDeleteDir(std::uintptr_t Wnd, const QString &Dir, bool Recycle, bool Quiet);
// The same with a system error code as result (0 on success).
int ShFileOpCopy(std::uintptr_t Wnd, const QString &Source, const QString &Dest, const QString &Title, bool Quiet);
// FileName may hold wildcards in its name part ("/x/*.tmp", matched as
// MatchesFileMask does): every matching file (no folder) goes. A mask that
// matches nothing is no error.
int ShFileOpDeleteFiles(std::uintptr_t Wnd, const QString &FileName, const QString &Title, bool Recycle,
                        bool Quiet);
int ShFileOpDeleteDir(std::uintptr_t Wnd, const QString &Dir, const QString &Title, bool Recycle, bool Quiet);

// The kind of an executable file (see the et constants).
int GetExeType(const QString &FileName);
bool IsConsoleApp(const QString &FileName);
