// Shell links as freedesktop desktop entries (".desktop" files): desktop
// shortcuts and autostart entries. A link name ending in ".lnk" is stored
// under the same name ending in ".desktop".
#pragma once

#include "core/sys/WinShell.h"

#include <QString>
#include <QStringList>

#include <memory>

// What a link holds. Args is a command line (SplitCommandLine rules).
struct TShellLinkData
{
    QString Target;
    QString Args;
    QString WorkDir;
    QString Description;
    QString IconFile;
    int IconIndex = 0;
    bool RunAsAdmin = false; // started through pkexec
};

class TDesktopLinks
{
public:
    virtual ~TDesktopLinks() = default;
    // Creates or replaces the link: S_OK or a failure HRESULT.
    virtual HRESULT Write(const QString &LinkName, const TShellLinkData &Data) = 0;
    // Reads the link: S_OK, or a failure HRESULT (also for a missing file).
    virtual HRESULT Read(const QString &LinkName, TShellLinkData &Data) = 0;
};

// Desktop entry files.
class TDesktopFileLinks : public TDesktopLinks
{
public:
    HRESULT Write(const QString &LinkName, const TShellLinkData &Data) override;
    HRESULT Read(const QString &LinkName, TShellLinkData &Data) override;
};

// The links in use (the one set last, else TDesktopFileLinks).
std::shared_ptr<TDesktopLinks> GetDesktopLinks();
// Replaces them (tests); nullptr returns to the default.
void SetDesktopLinks(std::shared_ptr<TDesktopLinks> Links);

// The file a link name stands for: ".lnk" becomes ".desktop", and ".desktop"
// is added to a name without it.
QString DesktopFileName(const QString &LinkName);

// The Exec value of a desktop entry for an argument vector, quoted and
// escaped as the desktop entry rules ask; ExecToArgs reverses it (False for
// a value those rules reject).
QString ArgsToExec(const QStringList &Args);
bool ExecToArgs(const QString &Exec, QStringList &Args);

// Marks a written desktop entry as trusted for desktops that start only
// such (GNOME, through "gio set ... metadata::trusted true"); nothing where
// gio is missing or the mark fails.
void MarkDesktopFileTrusted(const QString &FileName);

// ---- Link functions ------------------------------------------------------------

HRESULT CreateShellLink(const QString &LinkName, const QString &Target, const QString &IconFile,
                        const QString &Args, const QString &WorkDir, const QString &Description, int IconIndex,
                        bool RunAsAdmin);
// CreateShellLink with Target as icon file and icon index 0.
HRESULT CreateSimpleShellLink(const QString &LinkName, const QString &Target, const QString &Args,
                              const QString &WorkDir, const QString &Description, bool RunAsAdmin);
// All outputs are cleared first; a missing link is a failure (0x80070002).
HRESULT ReadShellLink(const QString &LinkName, QString &Target, QString &Args, QString &WorkDir,
                      QString &Description, bool &RunAsAdmin);
// True when ReadShellLink succeeds.
bool QueryShellLink(const QString &LinkName, QString &Target, QString &Args, QString &WorkDir,
                    QString &Description);
