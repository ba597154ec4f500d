// When the program looks for a newer version on its update server, what it
// compares against, and what it does with the answer: the offer, the
// download into a chosen folder, and the installer opened only after a
// SHA-256 match. What it remembers lives in [Updates] of the appearance
// file.
#pragma once

#include "app/SettingsFile.h"
#include "net/WebUpdate.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

// The version file on the update server.
inline const QString UpdateVersionFile = QStringLiteral("vx-setup-64.ver");
// Version fields the check compares.
constexpr int UpdateVersionLevel = 4;

// The update server's download folder built into this program ("" for none).
QString BuiltInUpdateServer();
// The download page of the portable variant ("" for none).
QString BuiltInDownloadPage();

// Weekday of the day number Day (days since 1899-12-30): 1 Monday .. 7 Sunday.
int DayOfWeek(int Day);
// The weekly check is due on UpdateDay when a week or more lies since
// LastCheck, and on any day when more than a week lies since it.
bool UpdateCheckDue(int Today, int UpdateDay, int LastCheck);
// The last day up to Today that fell on UpdateDay.
int MostRecentUpdateDay(int Today, int UpdateDay);
// The version an automatic check compares with: the declined one when it is
// newer than the program's own, else the own.
QString VersionToCompare(const QString &Own, const QString &LastChecked);

// What the check asks of its surroundings. Empty members take the default
// named with them.
struct TUpdateCheckSeams
{
    // Today's day number. Default: the clock.
    std::function<int()> Today;
    // A weekday 1..7 for a user's automatic check. Default: random.
    std::function<int()> DrawWeekday;
    // The offer of version V: mrYes, mrNo (only with ShowNeg) or mrCancel;
    // CheckHash and CleanUp as chosen. Default: the update dialog.
    std::function<int(const QString &V, bool ShowNeg, bool AutoClose, int &CheckHash, bool &CleanUp)> ShowUpdateDialog;
    // The save dialog for the installer Name (its extension Ext) in Dir;
    // the chosen file, "" when cancelled. Default: a file dialog.
    std::function<QString(const QString &Dir, const QString &Name, const QString &Ext)> SelectDownloadFile;
    // Downloads Url into File with the hash check; false with ErrorMsg.
    // Default: the download window.
    std::function<bool(const QString &Title, const QString &Url, const QString &File, int CheckHash,
                       QString &ErrorMsg)>
        Download;
    // Opens the verified installer with the desktop's handler; false when
    // that fails. Default: the desktop services.
    std::function<bool(const QString &File)> OpenInstaller;
    // Opens a web page. Default: the desktop services.
    std::function<bool(const QString &Url)> OpenUrl;
    // Whether an automatic check may present its result now (no status
    // window, no run). Default: the status window is hidden.
    std::function<bool()> CanPresent;
    // Ends the program so that the installer can replace it. Default: nothing.
    std::function<void()> EndProgram;
    // The TLS trust of the connections. Default: the program's.
    std::function<TTlsTrust()> Trust;
};

class TUpdateCheck : public QObject
{
    Q_OBJECT
public:
    // Update and Settings are the program's; CfgName its appearance file.
    TUpdateCheck(TUpdateSettings &Update, const TVxSettings &Settings, QObject *Parent = nullptr);
    ~TUpdateCheck() override;

    TUpdateCheckSeams Seams;
    QString CfgName;
    QString OwnVersion;    // the running version
    QString Server;        // the download folder's address ("" none)
    QString DownloadPage;  // the portable variant's page ("" none)
    bool UpdateCheck = true; // automatic checks allowed (-noupdate)
    bool StartTask = false;  // an automatic start: the offer closes itself
    bool Portable = false;

    // The menu's check: waits with the status window (Cancel aborts) and
    // presents every outcome.
    void CheckForUpdate();
    // The weekly check: draws the weekday once, then runs in the background
    // when due and presents only a newer version.
    void AutoCheckForUpdate();
    // Ends a check still running.
    void StopUpdateCheck();
    bool IsUpdating() const { return FIsUpdating; }

signals:
    // A check has been presented (tests wait for it).
    void Done();

private:
    void StartThread(const QString &Version, bool ShowFault);
    void UpdateCheckDone();
    void OfferUpdate(const QString &V, bool ShowFault);
    void DownloadUpdate(const QString &V);
    int Today() const;

    TUpdateSettings &FUpdate;
    const TVxSettings &FSettings;
    QPointer<TUpdateThread> FThread;
    bool FIsUpdating = false;
};
