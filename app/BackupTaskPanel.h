// The details of the selected backup task beside the task list of the main
// window: name, description, feature icons, destination with its
// availability, method, mode, log, last backup and the internal schedules
// of the task, read straight from its task file. The free space of a
// network destination is asked for by a worker the panel never waits for.
#pragma once

#include "core/fs/MountTable.h"
#include "schedule/AutoTaskList.h"

#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class TSVGIconImageList;

// Availability of a destination as the panel colours it.
enum TDestStatus { dsLocal = 0, dsServer = 1, dsNotAvailable = 2 };

// The mounted volumes of a mountinfo text (/proc/self/mountinfo), mount
// points unescaped; reading it touches no mounted file system.
QList<TMountEntry> ParseMountInfo(const QByteArray &Text);
// The status of the folder Dest from the mount table alone: not available
// for an empty or relative path and for a path below a removable-media base
// ("/media/", "/run/media/", "/mnt/") on which no volume is mounted; server
// below a network file system; else local. MountPoint: the volume's.
TDestStatus DecideDestStatus(const QString &Dest, const QList<TMountEntry> &Mounts, QString &MountPoint);

// The text of an internal schedule's start kind in the list of the panel.
QString ScheduleStartText(const TAutoTask &Task);
// The lines of the schedules (numbered from 1) whose task file is TaskFile
// (without case): "1: Always on logon (3)"; Numbers gets the schedule
// numbers (1-based).
QStringList TaskScheduleLines(const TAutoTaskList &Schedules, const QString &TaskFile, QList<int> &Numbers);

// The free space of a volume, as the worker reports it.
struct TVolumeSpace
{
    bool Success = false;
    std::int64_t Free = 0;
    std::int64_t Total = 0;
};

struct TBackupTaskPanelSeams
{
    // The mounted volumes. Default: /proc/self/mountinfo.
    std::function<QList<TMountEntry>()> Mounts;
    // Asks for the free space of Path; runs in a worker and may block for
    // long. Default: statvfs.
    std::function<TVolumeSpace(const QString &Path)> QueryVolume;
    // The program's internal schedules. Default: none.
    std::function<TAutoTaskList()> Schedules;
    // The index of the scheduled task that starts a task file, -1 when none
    // or without a scheduler. Default: none.
    std::function<int(const QString &TaskFile)> SchedIndex;
};

class TBackupTaskPanel : public QWidget
{
    Q_OBJECT
public:
    explicit TBackupTaskPanel(QWidget *Parent = nullptr);
    ~TBackupTaskPanel() override;

    TBackupTaskPanelSeams Seams;

    // Shows the task of a list line (placeholders, task folder, ".buj");
    // an empty name, a missing or unreadable file shows none. True when a
    // task file was read.
    bool ShowTaskDetails(const QString &ATaskName);
    // Name and description lines from CurrentTask and TaskNote.
    void ShowTaskNote();
    // The description dialog; OK writes it into the task file.
    void EditDescription();
    // The log settings dialog; OK writes the mode and name into the task file.
    void EditLogSettings();
    void retranslate();

    QString CurrentTask;   // full path of the shown task, "" when none
    QString TaskNote;      // its description as comma text
    bool FtpBackup = false;
    int CurrentLogMode = -1; // -1 when no task is shown
    bool ReadError = false;
    QString HintText;      // the availability line
    QColor HintCol;
    TDestStatus DestStatus = dsLocal;
    // A volume query whose answer the panel still takes.
    bool VolumeQueryPending() const { return FQuery != nullptr; }

    QLabel *laBackupTask;
    QWidget *paBackupInfo;
    QLabel *laBackupName;
    QLabel *imgMode, *imgSched, *imgSec, *imgMail, *imgExec, *imgUser;
    // The scheduled task that starts the shown task, -1 when none.
    int SchedIndex = -1;
    QPlainTextEdit *meBackupDesc;
    QLabel *laBuDest;
    QLineEdit *edBuDest;
    QLabel *pbInfo; // the availability line in its status colour
    QLabel *laBuMethod, *laBuSync;
    QPushButton *paTaskLog;
    QLabel *laLastBuTime;
    QLabel *laTimeSched;
    QListWidget *lbTimeSched;
    TSVGIconImageList *imlIcons;

signals:
    // The method icon (page 1) or an option icon (page 2) was clicked.
    void editTaskPage(int PageIndex);
    // The scheduler icon was clicked: the scheduled task Index.
    void showScheduledTask(int Index);
    // The shown task changed (its buttons follow).
    void detailsChanged();

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    struct TQuery;
    void ClearDetails();
    void StartVolumeQuery(const QString &Path);
    void AbandonVolumeQuery();
    void NetVolumeDone(const TVolumeSpace &Space);
    QColor StatusColour(TDestStatus Status) const;

    std::shared_ptr<TQuery> FQuery;
    int FEdDestTag = 0;
};
