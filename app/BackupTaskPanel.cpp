/*
 * Shows the details of one backup task and lets the user change its description and log settings
 * in the task file. ShowTaskDetails resolves the task line, reads the file, fills the widgets and
 * judges the destination from the mount table. For a network destination it starts a detached
 * worker whose answer comes back through the event loop into NetVolumeDone. CurrentTask and
 * CurrentLogMode hold the state shared with the two editors, which do nothing while the log mode
 * is negative. A new task or the end of the panel abandons a pending query, so a late answer
 * cannot reach the wrong display.
 */
#include "app/BackupTaskPanel.h"

#include "app/BackupTaskList.h"
#include "app/StartDlg.h"
#include "controls/ImageLoader.h"
#include "controls/MemoDialog.h"
#include "controls/StyleUtils.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/fs/WinDevUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/IniFileUtils.h"
#include "core/settings/LogMode.h"
#include "core/settings/VxUtils.h"
#include "core/text/DateTimeFormat.h"
#include "core/text/Exceptions.h"
#include "core/text/NameBytes.h"
#include "core/text/Translate.h"
#include "editor/LogDlg.h"
#include "engine/task/BuTaskSettings.h"
#include "engine/task/TaskGlobalKeys.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include <thread>

namespace {

constexpr int IconSize = 20;
// These are indexes into imlIcons, so their order must match the list of names given to it in the
// constructor.
enum { icCrypt, icCompress, icCompCrypt, icCopies, icMail, icExternal, icUser, icScheduler };

QString UnescapeMountField(const QByteArray &Field)
{
    QByteArray Out;
    for (qsizetype i = 0; i < Field.size(); ++i) {
        // Blanks, tabs, line breaks and backslashes come as "\ooo".
        if (Field[i] == '\\' && i + 3 < Field.size()) {
            bool Ok = false;
            const int Code = Field.mid(i + 1, 3).toInt(&Ok, 8);
            if (Ok) {
                Out.append(char(Code));
                i += 3;
                continue;
            }
        }
        Out.append(Field[i]);
    }
    return BytesToName(Out);
}

bool IsBelowOrAt(const QString &Path, const QString &Dir)
{
    // The root needs its own case, because appending a slash to it would give "//", which no clean
    // path starts with.
    if (Dir == QLatin1String("/"))
        return Path.startsWith(QLatin1Char('/'));
    // The slash keeps whole folder names apart: "/mnt/ab" is not below "/mnt/a".
    return Path == Dir || Path.startsWith(Dir + QLatin1Char('/'));
}

QList<TMountEntry> SystemMounts()
{
    QFile File(QStringLiteral("/proc/self/mountinfo"));
    // An unreadable table gives an empty list, for which DecideDestStatus reports dsNotAvailable.
    if (!File.open(QIODevice::ReadOnly))
        return {};
    return ParseMountInfo(File.readAll());
}

// Runs on the worker thread when no QueryVolume seam is set, so it must not touch the panel or its
// widgets. Success needs both figures; one failed query is enough to show the volume as not
// connected.
TVolumeSpace SystemVolumeSpace(const QString &Path)
{
    TVolumeSpace Space;
    int FreeError = 0, TotalError = 0;
    const QString Dir = IncludeTrailingDelimiter(Path);
    Space.Free = GetDiskFree(Dir, FreeError);
    Space.Total = GetDiskSize(Dir, TotalError);
    Space.Success = FreeError == 0 && TotalError == 0;
    return Space;
}

} // namespace

QList<TMountEntry> ParseMountInfo(const QByteArray &Text)
{
    QList<TMountEntry> Result;
    for (const QByteArray &Line : Text.split('\n')) {
        const QList<QByteArray> Fields = Line.split(' ');
        // The number of fields before the dash varies, so type and device are found relative to
        // it. In "36 35 98:0 / /mnt/usb rw shared:1 - ext4 /dev/sdb1 rw" the dash is field 7, the
        // mount point field 4, the type field 8 and the device field 9. Lines without a dash give
        // -1 and are skipped below, as is the empty piece after the last line break.
        const qsizetype Dash = Fields.indexOf(QByteArray("-"));
        if (Fields.size() < 5 || Dash < 6 || Dash + 2 >= Fields.size())
            continue;
        TMountEntry E;
        E.MountPoint = UnescapeMountField(Fields[4]);
        E.FileSystem = QString::fromUtf8(Fields[Dash + 1]);
        E.Device = UnescapeMountField(Fields[Dash + 2]);
        Result.append(E);
    }
    return Result;
}

TDestStatus DecideDestStatus(const QString &Dest, const QList<TMountEntry> &Mounts, QString &MountPoint)
{
    MountPoint.clear();
    // Only absolute paths can be matched against mount points; a relative or empty one counts as
    // not available.
    if (Dest.isEmpty() || !Dest.startsWith(QLatin1Char('/')))
        return dsNotAvailable;
    const QString Path = QDir::cleanPath(Dest);
    // The longest mount point that contains the path wins: for "/mnt/usb/data", "/mnt/usb" beats
    // "/". Best points into Mounts, which stays unchanged meanwhile.
    const TMountEntry *Best = nullptr;
    for (const TMountEntry &E : Mounts) {
        const QString Mount = QDir::cleanPath(E.MountPoint);
        // A later mount over the same place hides the earlier one.
        if (IsBelowOrAt(Path, Mount) && (!Best || Mount.size() >= QDir::cleanPath(Best->MountPoint).size()))
            Best = &E;
    }
    if (!Best)
        return dsNotAvailable;
    MountPoint = QDir::cleanPath(Best->MountPoint);
    // Decided before the media folders are looked at, so a share mounted directly on "/mnt" still
    // counts as a server.
    if (IsNetworkFileSystem(Best->FileSystem))
        return dsServer;
    // A medium that is not inserted: its folder would be on the system volume.
    static const char *const MediaBases[] = {"/media", "/run/media", "/mnt"};
    for (const char *Base : MediaBases) {
        const QString B = QLatin1String(Base);
        // For "/media/usb/job" with nothing but "/" mounted, Best is "/", which lies outside
        // "/media", so the medium is taken as missing. The folder "/mnt" itself is exempt and may
        // be local.
        if (IsBelowOrAt(Path, B) && Path != B && !IsBelowOrAt(MountPoint, B))
            return dsNotAvailable;
        // A mount on the base folder itself does not count as an inserted medium either.
        if (IsBelowOrAt(Path, B) && MountPoint == B)
            return dsNotAvailable;
    }
    return dsLocal;
}

QString ScheduleStartText(const TAutoTask &Task)
{
    const QString At = FormatDateTime(ShortTimeFormat, Task.NextTime);
    const QString Days = WeekdaysToStr(int(Task.WeekDay));
    switch (Task.BuProcess) {
    case asLogon: return Tr("Always on logon");
    case asDaily: return Tr("Once per day on logon");
    case asDailyAt: return SafeFormat(Tr("At %s on %s"), {At, Days});
    case asLogoff: return SafeFormat(Tr("On logoff not before %s"), {At});
    case asWeekly: return Tr("On first logon on ") + Days;
    case asWeekDay: return Tr("On first logoff on ") + Days;
    case asByRequest: return Tr("By request");
    default: return Tr("Deactivated");
    }
}

// Returns the display lines and, at the same positions, the schedule numbers in Numbers. If the
// task is used by schedules 2 and 5, the lines start with "1:" and "2:" and end with "(2)" and
// "(5)", and Numbers holds 2 and 5.
QStringList TaskScheduleLines(const TAutoTaskList &Schedules, const QString &TaskFile, QList<int> &Numbers)
{
    QStringList Lines;
    Numbers.clear();
    for (int i = 0; i < int(Schedules.size()); ++i) {
        const TAutoTask &T = Schedules[size_t(i)];
        // Paths are compared without case, so spellings that differ only in case count as the same
        // task.
        if (T.TaskName.isEmpty() || T.TaskPath.compare(TaskFile, Qt::CaseInsensitive) != 0)
            continue;
        Numbers.append(i + 1);
        Lines.append(QString::number(Lines.size() + 1) + QStringLiteral(": ") + ScheduleStartText(T)
                     + QStringLiteral(" (") + QString::number(i + 1) + QLatin1Char(')'));
    }
    return Lines;
}

// ---- The volume query ---------------------------------------------------------------

// Shared by the panel and its worker; only the GUI thread reads or writes
// Panel and Abandoned.
struct TBackupTaskPanel::TQuery
{
    // Becomes null by itself when the panel is destroyed.
    QPointer<TBackupTaskPanel> Panel;
    bool Abandoned = false;
};

void TBackupTaskPanel::StartVolumeQuery(const QString &Path)
{
    auto Query = std::make_shared<TQuery>();
    Query->Panel = this;
    // The panel keeps a reference to the latest query so that it can abandon it; the worker holds
    // its own, so the object lives until both are done.
    FQuery = Query;
    // Copied into the thread, which therefore does not need the panel while it runs.
    const auto Ask = Seams.QueryVolume ? Seams.QueryVolume : SystemVolumeSpace;
    // Detached: a hung network mount may hold the thread for long, and
    // nobody waits for it; its answer is dropped once abandoned.
    std::thread([Query, Ask, Path] {
        // May block for as long as the volume does not answer; nothing before the queued call
        // below touches the GUI.
        const TVolumeSpace Space = Ask(Path);
        // Posted to the application object, not to the panel, which may be gone by the time the
        // answer arrives. Without an application the answer is dropped.
        if (QCoreApplication *App = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                App,
                [Query, Space] {
                    // Runs on the GUI thread, the same one that sets Abandoned and deletes the
                    // panel, so neither can change between this check and the call.
                    if (!Query->Abandoned && Query->Panel)
                        Query->Panel->NetVolumeDone(Space);
                },
                Qt::QueuedConnection);
    }).detach();
}

void TBackupTaskPanel::AbandonVolumeQuery()
{
    // The worker cannot be stopped, so it is only marked. The mark must be set before the
    // reference is released, since the panel cannot reach the query afterwards.
    if (FQuery)
        FQuery->Abandoned = true;
    FQuery.reset();
}

void TBackupTaskPanel::NetVolumeDone(const TVolumeSpace &Space)
{
    FQuery.reset();
    // Rebuilds the whole hint that ShowTaskDetails had set without figures. The colour stays,
    // because the status remains dsServer even when the volume gave no answer.
    HintText = Tr("Backup destination on server") + QStringLiteral(" (")
               + (Space.Success ? SafeFormat(Tr("%s free of %s"), {SizeToStr(Space.Free), SizeToStr(Space.Total)})
                                : Tr("not connected"))
               + QLatin1Char(')');
    pbInfo->setText(HintText);
}

// ---- The panel ----------------------------------------------------------------------

TBackupTaskPanel::TBackupTaskPanel(QWidget *Parent) : QWidget(Parent)
{
    setObjectName(QStringLiteral("pnSelBackup"));
    // Keep these names in the order of the icon enum above.
    imlIcons = new TSVGIconImageList({QStringLiteral("encrypt"), QStringLiteral("compress"),
                                      QStringLiteral("comp-crypt"), QStringLiteral("copies"), QStringLiteral("mail"),
                                      QStringLiteral("external"), QStringLiteral("user"), QStringLiteral("scheduler")},
                                     IconSize, this);
    LoadGroupSvgIcons(QStringLiteral("default"), {imlIcons});
    const auto Named = [](QWidget *W, const char *Name) {
        W->setObjectName(QString::fromLatin1(Name));
        return W;
    };
    auto *Layout = new QVBoxLayout(this);
    laBackupTask = new QLabel(this);
    Named(laBackupTask, "laBackupTask");
    Layout->addWidget(laBackupTask);

    paBackupInfo = Named(new QWidget(this), "paBackupInfo");
    auto *Head = new QHBoxLayout(paBackupInfo);
    Head->setContentsMargins(0, 0, 0, 0);
    laBackupName = new QLabel(paBackupInfo);
    Named(laBackupName, "laBackupName");
    laBackupName->setTextFormat(Qt::PlainText);
    QFont Bold = laBackupName->font();
    Bold.setBold(true);
    laBackupName->setFont(Bold);
    Head->addWidget(laBackupName, 1);
    // Creates one icon label, hidden until a task needs it. A QLabel has no clicked signal, so the
    // clicks are caught in eventFilter, which tells the icons apart by their pointers.
    const auto NewIcon = [&](QLabel *&Icon, const char *Name, int Index) {
        Icon = new QLabel(paBackupInfo);
        Named(Icon, Name);
        Icon->setPixmap(imlIcons->Icon(Index).pixmap(IconSize, IconSize));
        Icon->installEventFilter(this);
        Icon->hide();
        Head->addWidget(Icon);
    };
    NewIcon(imgMode, "imgMode", icCrypt);
    NewIcon(imgSched, "imgSched", icScheduler);
    NewIcon(imgSec, "imgSec", icCopies);
    NewIcon(imgMail, "imgMail", icMail);
    NewIcon(imgExec, "imgExec", icExternal);
    NewIcon(imgUser, "imgUser", icUser);
    Layout->addWidget(paBackupInfo);

    meBackupDesc = new QPlainTextEdit(this);
    Named(meBackupDesc, "meBackupDesc");
    meBackupDesc->setReadOnly(true);
    meBackupDesc->setFixedHeight(meBackupDesc->fontMetrics().lineSpacing() * 4 + 10);
    // Mouse events of a text edit arrive at its viewport, so a filter on the edit itself would
    // miss the double click.
    meBackupDesc->viewport()->installEventFilter(this);
    Layout->addWidget(meBackupDesc);

    auto *Dest = new QHBoxLayout;
    laBuDest = new QLabel(this);
    edBuDest = new QLineEdit(this);
    Named(edBuDest, "edBuDest");
    edBuDest->setReadOnly(true);
    laBuDest->setBuddy(edBuDest);
    Dest->addWidget(laBuDest);
    Dest->addWidget(edBuDest, 1);
    Layout->addLayout(Dest);
    pbInfo = new QLabel(this);
    Named(pbInfo, "pbInfo");
    pbInfo->setTextFormat(Qt::PlainText);
    Layout->addWidget(pbInfo);
    laBuMethod = new QLabel(this);
    Named(laBuMethod, "laBuMethod");
    laBuSync = new QLabel(this);
    Named(laBuSync, "laBuSync");
    // Long method names (and German ones) wrap instead of being cut.
    for (QLabel *L : {pbInfo, laBuMethod, laBuSync})
        L->setWordWrap(true);
    Layout->addWidget(laBuMethod);
    Layout->addWidget(laBuSync);
    paTaskLog = new QPushButton(this);
    Named(paTaskLog, "paTaskLog");
    paTaskLog->setFlat(true);
    paTaskLog->setStyleSheet(QStringLiteral("text-align: left"));
    connect(paTaskLog, &QPushButton::clicked, this, &TBackupTaskPanel::EditLogSettings);
    Layout->addWidget(paTaskLog);
    laLastBuTime = new QLabel(this);
    Named(laLastBuTime, "laLastBuTime");
    Layout->addWidget(laLastBuTime);
    laTimeSched = new QLabel(this);
    lbTimeSched = new QListWidget(this);
    Named(lbTimeSched, "lbTimeSched");
    laTimeSched->setBuddy(lbTimeSched);
    Layout->addWidget(laTimeSched);
    Layout->addWidget(lbTimeSched, 1);
    // Both calls use the widgets created above and must come last.
    retranslate();
    ClearDetails();
}

TBackupTaskPanel::~TBackupTaskPanel()
{
    // A worker may still be running; its answer must not reach a panel that is being destroyed.
    AbandonVolumeQuery();
}

// Sets just the texts that do not depend on a task. The others keep their old language until
// ShowTaskDetails runs again.
void TBackupTaskPanel::retranslate()
{
    laBackupTask->setText(Tr("Selected backup task:"));
    imgSched->setToolTip(Tr("Triggered by Task Scheduler"));
    imgSec->setToolTip(Tr("Security copies"));
    imgMail->setToolTip(Tr("Send mail after backup"));
    imgExec->setToolTip(Tr("External programs"));
    meBackupDesc->setToolTip(Tr("Task description"));
    laBuDest->setText(Tr("Destination") + QLatin1Char(':'));
    laTimeSched->setText(Tr("Time schedules:"));
}

QColor TBackupTaskPanel::StatusColour(TDestStatus Status) const
{
    static const int Plain[] = {0x008000, 0xFF0000, 0x0000FF};
    static const int Styled[] = {0x90EE90, 0xE6D8AD, 0x7AA0FF};
    // The status is used as an index, so both tables must follow the order of TDestStatus and grow
    // with it.
    return ColorToQColor((IsVclStyleActive() ? Styled : Plain)[Status]);
}

bool TBackupTaskPanel::eventFilter(QObject *Watched, QEvent *Event)
{
    // Releases are reported and then passed on, while the double click on the description ends
    // here, so the edit does not handle it as well.
    if (Event->type() == QEvent::MouseButtonRelease) {
        if (Watched == imgMode)
            emit editTaskPage(1);
        else if (Watched == imgSched)
            emit showScheduledTask(SchedIndex);
        else if (Watched == imgSec || Watched == imgMail || Watched == imgExec || Watched == imgUser)
            emit editTaskPage(2);
    } else if (Event->type() == QEvent::MouseButtonDblClick && Watched == meBackupDesc->viewport()) {
        EditDescription();
        return true;
    }
    return QWidget::eventFilter(Watched, Event);
}

// Empties the display for a missing file and for one that could not be read. ReadError must be set
// before the call, because it decides whether an error text is shown and whether CurrentTask is
// kept.
void TBackupTaskPanel::ClearDetails()
{
    paBackupInfo->setToolTip(QString());
    laBackupTask->setToolTip(QString());
    edBuDest->setToolTip(QString());
    edBuDest->clear();
    laBackupName->clear();
    paTaskLog->setText(QString());
    laBuMethod->clear();
    laBuSync->clear();
    meBackupDesc->clear();
    HintText.clear();
    HintCol = ColorToQColor(0x008000);
    pbInfo->clear();
    if (ReadError) {
        laBackupName->setText(Tr("Error reading backup task!"));
    } else {
        // After a read error CurrentTask keeps naming the file, and the last backup time is left
        // as it was.
        CurrentTask.clear();
        laLastBuTime->clear();
    }
    TaskNote.clear();
    // Blocks EditDescription and EditLogSettings, which matters after a read error, when
    // CurrentTask is still set.
    CurrentLogMode = -1;
    lbTimeSched->clear();
    lbTimeSched->setEnabled(false);
}

bool TBackupTaskPanel::ShowTaskDetails(const QString &ATaskName)
{
    // Must come first: a late answer for the previous task would otherwise overwrite the hint of
    // the new one.
    AbandonVolumeQuery();
    for (QLabel *Icon : {imgMode, imgSched, imgSec, imgMail, imgExec, imgUser})
        Icon->hide();
    SchedIndex = -1;
    ReadError = false;
    FtpBackup = false;
    CurrentTask = ResolveTaskLine(ATaskName);
    // Both ways out with false still emit detailsChanged, so listeners also learn that there is
    // nothing to show.
    if (CurrentTask.isEmpty() || !FileExists(CurrentTask)) {
        ClearDetails();
        emit detailsChanged();
        return false;
    }
    TStartTaskInfo Info;
    QString UserName, LogName;
    int DestMode = 0;
    bool Compress = false, Encrypt = false;
    // All values are read before a widget is filled, so a failure halfway does not leave a mixture
    // of two tasks. Members already set here, such as TaskNote, are reset by ClearDetails.
    try {
        const TUnicodeIniFile Ini = TUnicodeIniFile::CreateForRead(CurrentTask);
        TBuTaskSettings S;
        ReadGlobalKeys(S, Ini);
        Info = ReadStartTaskInfo(CurrentTask, {});
        TaskNote = S.TaskNote;
        FtpBackup = S.BuFtp;
        DestMode = S.DestMode;
        Compress = S.cbCompress;
        Encrypt = S.cbEncrypt;
        UserName = Ini.ReadString(QStringLiteral("User"), QStringLiteral("Username"), QString());
        CurrentLogMode = Ini.ReadInteger(TaskGlobalSection, QStringLiteral("LogFile"), 1);
        LogName = Ini.ReadString(TaskGlobalSection, QStringLiteral("LogName"), QString());
    } catch (const Exception &) {
        ReadError = true;
    } catch (const std::exception &) {
        ReadError = true;
    }
    if (ReadError) {
        ClearDetails();
        emit detailsChanged();
        return false;
    }
    paBackupInfo->setToolTip(CurrentTask);
    laBackupTask->setToolTip(CurrentTask);
    ShowTaskNote();
    // The mode icon: 0 encrypt, 1 compress, 2 both.
    if (Compress || Encrypt) {
        const int Index = Encrypt ? (Compress ? icCompCrypt : icCrypt) : icCompress;
        imgMode->setPixmap(imlIcons->Icon(Index).pixmap(IconSize, IconSize));
        imgMode->setToolTip(Info.ModeHint);
        imgMode->show();
    }
    // Without the seam the task counts as not scheduled and the icon stays hidden.
    SchedIndex = Seams.SchedIndex ? Seams.SchedIndex(CurrentTask) : -1;
    imgSched->setVisible(SchedIndex >= 0);
    imgUser->setVisible(!UserName.isEmpty());
    imgExec->setVisible(Info.External);
    imgMail->setVisible(Info.Mail);
    imgSec->setVisible(Info.SecurityCopies);

    edBuDest->setText(Info.Destination);
    // Shows the start of a long path instead of its end.
    edBuDest->setCursorPosition(0);
    // 2 stands for FTP, 1 for a destination mode from FirstZipDestMode on, 0 for the rest.
    FEdDestTag = FtpBackup ? 2 : (DestMode >= FirstZipDestMode ? 1 : 0);
    edBuDest->setProperty("tag", FEdDestTag);
    // Availability: from the mount table alone; a network volume is asked
    // for its space by the worker only.
    if (FtpBackup) {
        DestStatus = dsServer;
        HintText = Tr("Backup destination on FTP server");
    } else {
        QString Folder = Info.Destination;
        // With tag 1 the parent folder is examined in place of the destination itself.
        if (FEdDestTag == 1)
            Folder = GetParentDir(Folder);
        QString VolumeName;
        const int Label = ResolveVolumePath(Folder, VolumeName, false);
        QString MountPoint;
        // A label result of 2 settles the matter without reading the mount table. MountPoint then
        // stays empty, which does no harm, as only the dsLocal case uses it.
        DestStatus = Label == 2 ? dsNotAvailable
                                : DecideDestStatus(Folder, Seams.Mounts ? Seams.Mounts() : SystemMounts(), MountPoint);
        switch (DestStatus) {
        case dsNotAvailable: HintText = Tr("Backup destination not available"); break;
        case dsServer:
            HintText = Tr("Backup destination on server");
            // The hint appears without figures at once; NetVolumeDone replaces it when the worker
            // has answered.
            StartVolumeQuery(Folder);
            break;
        case dsLocal:
            HintText = Tr("Backup destination on local drive");
            if (Label == 1)
                HintText += QLatin1Char(' ') + Folder;
            // The space is asked for directly on the GUI thread here, which is why network volumes
            // must have been sorted out as dsServer before.
            HintText += SafeFormat(Tr(" (%s free of %s)"),
                                   {SizeToStr(GetDiskFree(MountPoint)), SizeToStr(GetDiskSize(MountPoint))});
            break;
        }
    }
    HintCol = StatusColour(DestStatus);
    QPalette Pal = pbInfo->palette();
    Pal.setColor(QPalette::WindowText, HintCol);
    pbInfo->setPalette(Pal);
    pbInfo->setText(HintText);

    edBuDest->setToolTip(Info.SourcesHint);
    laBuMethod->setToolTip(Info.SourcesHint);
    paTaskLog->setText(Tr("Log: ") + GetLogModeText(CurrentLogMode));
    laBuMethod->setText(Info.MethodText);
    laBuSync->setText(Info.ModeText);
    laLastBuTime->setText(Info.LastBackupText);

    lbTimeSched->clear();
    QList<int> Numbers;
    const QStringList Lines =
        TaskScheduleLines(Seams.Schedules ? Seams.Schedules() : TAutoTaskList(), CurrentTask, Numbers);
    // The placeholder row carries no schedule number, so the list is disabled and nothing is
    // selected.
    if (Lines.isEmpty()) {
        lbTimeSched->addItem(Tr("No schedule configured for this task"));
        lbTimeSched->setCurrentRow(-1);
        lbTimeSched->setEnabled(false);
    } else {
        for (int i = 0; i < Lines.size(); ++i) {
            auto *Item = new QListWidgetItem(Lines[i], lbTimeSched);
            // Stores the number of the schedule counted from 1, which differs from the row once
            // other tasks have schedules in between.
            Item->setData(Qt::UserRole, Numbers[i]);
        }
        lbTimeSched->setCurrentRow(0);
        lbTimeSched->setEnabled(true);
    }
    Q_UNUSED(LogName);
    emit detailsChanged();
    return true;
}

void TBackupTaskPanel::ShowTaskNote()
{
    // Cuts off only the last extension: "daily.full.buj" shows as "daily.full".
    laBackupName->setText(QFileInfo(CurrentTask).completeBaseName());
    // The note is stored as one comma text; its items become the lines of the description.
    meBackupDesc->setPlainText(SplitCommaText(TaskNote).join(QLatin1Char('\n')));
    meBackupDesc->moveCursor(QTextCursor::Start);
}

void TBackupTaskPanel::EditDescription()
{
    // Needs a task that was read successfully; after a read error the name is set but the log mode
    // is -1.
    if (CurrentTask.isEmpty() || CurrentLogMode < 0)
        return;
    // The dialog works on a copy, so TaskNote still matches the file after a cancel or a failed
    // write.
    QString Note = TaskNote;
    const QPoint Pos = paBackupInfo->mapToGlobal(QPoint(0, paBackupInfo->height()));
    if (!EditCommaText(Pos, Tr("Backup task") + QStringLiteral(": ") + QFileInfo(CurrentTask).completeBaseName(),
                       Tr("Description for backup task:"), Note))
        return;
    try {
        // Opened after the dialog is confirmed, so the file is not held while the user types.
        TUnicodeIniFile Ini = TUnicodeIniFile::CreateForWrite(CurrentTask, false);
        WriteTaskNote(Ini, Note);
        Ini.UpdateFile();
    } catch (const Exception &E) {
        ShowErrorMessage(E.Message());
        return;
    }
    // Reached only when the file was updated; the display is then refreshed without reading the
    // task again.
    TaskNote = Note;
    ShowTaskNote();
}

void TBackupTaskPanel::EditLogSettings()
{
    if (CurrentLogMode < 0 || CurrentTask.isEmpty())
        return;
    try {
        // Opened before the dialog, because the log name is not kept in the panel and has to be
        // read from the file first.
        TUnicodeIniFile Ini = TUnicodeIniFile::CreateForWrite(CurrentTask, false);
        QString LogName = Ini.ReadString(TaskGlobalSection, QStringLiteral("LogName"), QString());
        int Mode = CurrentLogMode;
        const QPoint Pos = paTaskLog->mapToGlobal(QPoint(0, paTaskLog->height()));
        // The leading colons select the free function; without them the name would mean this
        // method. A cancel returns before a key is written.
        if (!::EditLogSettings(Pos, FtpBackup ? lkFtpBackup : lkBackup, Mode, LogName))
            return;
        Ini.WriteInteger(TaskGlobalSection, QStringLiteral("LogFile"), Mode);
        Ini.WriteString(TaskGlobalSection, QStringLiteral("LogName"), LogName);
        Ini.UpdateFile();
        // Taken over after UpdateFile, so an exception leaves both the member and the button text
        // at the old mode.
        CurrentLogMode = Mode;
        paTaskLog->setText(Tr("Log: ") + GetLogModeText(CurrentLogMode));
    } catch (const Exception &E) {
        ShowErrorMessage(E.Message());
    }
}
