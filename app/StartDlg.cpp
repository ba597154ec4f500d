/*
 * Asks what to do with a task file named at the start: run it, edit it, show it in the control
 * panel or cancel. AskStartTask builds the dialog and Execute drives it: it checks the file, gets
 * the schedules, has ReadStartTaskInfo turn the task's settings into display texts and flags, and
 * passes them to Fill. The widgets get their content from that record alone. The task name and the
 * schedules are kept in the dialog, so that a language change can read the task again and refill
 * it.
 */
#include "app/StartDlg.h"

#include "app/CmdLine.h"
#include "controls/ImageLoader.h"
#include "controls/WinUtils.h"
#include "core/fs/PathUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/FtpParams.h"
#include "core/settings/IniFileUtils.h"
#include "core/settings/VxUtils.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "engine/task/ExternalProg.h"
#include "engine/task/TaskGlobalKeys.h"
#include "platform/RegistryStore.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// These are indexes into the image list built in the constructor, so both orders must match:
// icPanel is 2 and finds "settings", icScheduleOff is 6 and finds "schedule-off". A new icon has
// to go into both at the same place.
enum { icStart, icEdit, icPanel, icCancel, icEncrypt, icCompress, icScheduleOff, icScheduleOn, icScheduler,
       icExternal, icMail, icCopies };

constexpr int IconSize = 22;
constexpr int NameWidth = 420; // of lblTaskName, scaled

} // namespace

int ScheduleOfTask(const TAutoTaskList &Schedules, const QString &TaskFile)
{
    return AutoTaskIndexOf(Schedules, TaskFile);
}

TAutoTaskList ReadDefaultSchedules()
{
    const TIniLocation Loc = ChooseIniLocation(QString(), false, ReadIniPathFromRegistry(QString()));
    TAutoTaskList Schedules;
    // Without an ini file there are no schedules, and the empty list simply makes the task appear
    // unscheduled.
    if (!QFileInfo(Loc.FileName).isFile())
        return Schedules;
    const TMemIniFile Ini(Loc.FileName);
    // A missing count means the full AutoTaskCount. A stored -3 becomes 0, and a number above
    // AutoTaskCount is cut to it, so a damaged file cannot make the loop run away.
    const int Count = std::clamp(Ini.ReadInteger(QStringLiteral("Config"), QStringLiteral("TaskCount"), AutoTaskCount),
                                 0, AutoTaskCount);
    for (int i = 0; i < Count; ++i) {
        const QString Section = QStringLiteral("AutoTask%1").arg(i);
        TAutoTask Task(Ini.ReadString(Section, QStringLiteral("Name"), QString()));
        try {
            Task.LoadFromIni(Ini, Section);
        } catch (const Exception &) {
            // An unreadable schedule is reset but still added, which keeps position i in the list
            // equal to section "AutoTask<i>".
            Task.Reset();
        }
        Schedules.push_back(Task);
    }
    return Schedules;
}

TStartTaskInfo ReadStartTaskInfo(const QString &TaskFile, const TAutoTaskList &Schedules)
{
    TStartTaskInfo Info;
    const TUnicodeIniFile Ini = TUnicodeIniFile::CreateForRead(TaskFile);
    TBuTaskSettings S;
    ReadGlobalKeys(S, Ini);
    // Tells Fill which icon to use. A task that both encrypts and compresses shows the encryption
    // icon, with a hint naming both.
    Info.Encrypted = S.cbEncrypt;
    if (S.cbEncrypt && S.cbCompress)
        Info.ModeHint = TrDlg("Encrypt and compress files");
    else if (S.cbEncrypt)
        Info.ModeHint = TrDlg("Encrypt files");
    else if (S.cbCompress)
        Info.ModeHint = TrDlg("Compress files");
    const int Schedule = ScheduleOfTask(Schedules, TaskFile);
    // A negative index means that no schedule uses this task; the schedule fields then keep their
    // defaults.
    if (Schedule >= 0) {
        const TAutoTask &Task = Schedules[size_t(Schedule)];
        Info.Scheduled = true;
        Info.ScheduleActive = Task.IsActive();
        Info.ScheduleHint = TrDlg("Time schedule for backup") + QStringLiteral(": ") + Task.GetScheduleDesc();
    }
    // The Wait values of both commands are merged before the test, so one enabled program, before
    // or after the backup, is enough.
    Info.External = ((S.BuPreCmd.Wait | S.BuPostCmd.Wait) & ExtProgEnabled) != 0;
    Info.Mail = Ini.ReadInteger(TaskGlobalSection, QStringLiteral("SendMail"), 0) > 0;
    Info.SecurityCopies = S.KeepSyncCB || S.KeepBakCB;
    Info.Destination = S.BuFtp ? ReadFtpUrlFromIni(Ini) : S.BuZiel;
    // Modes from FirstZipDestMode on write a zip file, so its name is added to the destination.
    if (S.DestMode >= FirstZipDestMode) {
        QString Zip = S.ZipNameEdit;
        if (const QString Root = Tr("<root directory>"); Zip.startsWith(Root))
            Zip.remove(0, Root.size());
        // Also reached when the name consisted of the root directory text alone, which has just
        // been removed.
        if (Zip.isEmpty())
            Zip = GetDefaultZipName();
        Info.Destination = IncludeTrailingDelimiter(Info.Destination) + AddExtension(Zip, QStringLiteral("zip"), 0);
    }
    Info.SourcesHint = TrDlg("Directories to be backed up") + QStringLiteral(":\r\n") + GetTaskSourcesText(Ini);
    Info.MethodText = TrDlg("Method: ") + GetBackupMethodText(S.DestMode, S.MaxZipSize);
    Info.ModeText = GetTaskModeText(Ini);
    // The stored text is shown as it is, without being read as a date; if it is empty, the line
    // stays blank.
    const QString Last = Ini.ReadString(TaskGlobalSection, QStringLiteral("LastBackup"), QString());
    if (!Last.isEmpty())
        Info.LastBackupText = TrDlg("Last backed up:") + QLatin1Char(' ') + Last;
    // The note is stored as one comma-separated text, and each part becomes a line of the memo.
    if (!S.TaskNote.isEmpty())
        Info.NoteLines = SplitCommaText(S.TaskNote);
    return Info;
}

TStartDialog::TStartDialog(QWidget *Parent) : TVxForm(Parent)
{
    InitDialog("StartDialog", QString());
    // The order of these names defines the ic... indexes above.
    imlIcons = new TSVGIconImageList({QStringLiteral("start"), QStringLiteral("edit"), QStringLiteral("settings"),
                                      QStringLiteral("cancel"), QStringLiteral("encrypt"), QStringLiteral("compress"),
                                      QStringLiteral("schedule-off"), QStringLiteral("schedule-on"),
                                      QStringLiteral("scheduler"), QStringLiteral("external"), QStringLiteral("mail"),
                                      QStringLiteral("copies")},
                                     24, this);
    LoadGroupSvgIcons(QStringLiteral("default"), {imlIcons});

    auto *Layout = new QVBoxLayout(this);
    auto *Head = new QHBoxLayout;
    lblTaskName = new QLabel(this);
    lblTaskName->setObjectName(QStringLiteral("lblTaskName"));
    // Plain text, because a label would otherwise guess the format and could take a name
    // containing tags for markup.
    lblTaskName->setTextFormat(Qt::PlainText);
    QFont Bold = lblTaskName->font();
    Bold.setBold(true);
    lblTaskName->setFont(Bold);
    Head->addWidget(lblTaskName, 1);
    // Creates one icon label and appends it to the head row, so the order of the calls below is
    // the order on screen.
    const auto NewIcon = [&](QLabel *&Icon, const char *Name, int Index) {
        Icon = new QLabel(this);
        Icon->setObjectName(QString::fromLatin1(Name));
        Icon->setPixmap(imlIcons->Icon(Index).pixmap(IconSize, IconSize));
        Head->addWidget(Icon);
    };
    NewIcon(imgMode, "imgMode", icEncrypt);
    NewIcon(imgAuto, "imgAuto", icScheduleOff);
    NewIcon(imgSched, "imgSched", icScheduler);
    NewIcon(imgExec, "imgExec", icExternal);
    NewIcon(imgMail, "imgMail", icMail);
    NewIcon(imgSec, "imgSec", icCopies);
    Layout->addLayout(Head);

    auto *Dest = new QHBoxLayout;
    laBuDest = new QLabel(this);
    edBuDest = new QLineEdit(this);
    edBuDest->setObjectName(QStringLiteral("edBuDest"));
    edBuDest->setReadOnly(true);
    laBuDest->setBuddy(edBuDest);
    Dest->addWidget(laBuDest);
    Dest->addWidget(edBuDest, 1);
    Layout->addLayout(Dest);
    const auto NewLine = [&](QLabel *&Label, const char *Name) {
        Label = new QLabel(this);
        Label->setObjectName(QString::fromLatin1(Name));
        Label->setTextFormat(Qt::PlainText);
        Layout->addWidget(Label);
    };
    NewLine(laBuMethod, "laBuMethod");
    NewLine(laBuSync, "laBuSync");
    NewLine(laLastBuTime, "laLastBuTime");
    memNote = new QPlainTextEdit(this);
    memNote->setObjectName(QStringLiteral("memNote"));
    memNote->setReadOnly(true);
    memNote->setFrameShape(QFrame::NoFrame);
    memNote->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Stays hidden until Fill finds a note to show.
    memNote->setVisible(false);
    Layout->addWidget(memNote);

    // The last argument of each button is the answer that Execute's caller gets for it.
    StartBtn = NewDialogButton(this, "StartBtn", imlIcons, icStart, StartAnswerStart);
    StartBtn->setDefault(true);
    EditBtn = NewDialogButton(this, "EditBtn", imlIcons, icEdit, StartAnswerEdit);
    PanelBtn = NewDialogButton(this, "PanelBtn", imlIcons, icPanel, StartAnswerPanel);
    CancelBtn = NewDialogButton(this, "CancelBtn", imlIcons, icCancel, StartAnswerCancel);
    Layout->addLayout(NewDialogButtonRow({StartBtn, EditBtn, PanelBtn, CancelBtn}));
    // Comes last, since it sets texts on widgets created above. FTaskName is still empty here, so
    // no task is read yet.
    retranslate();
}

void TStartDialog::retranslate()
{
    laBuDest->setText(TrDlg("Destination:"));
    StartBtn->setText(TrDlg("&Start backup"));
    EditBtn->setText(TrDlg("&Edit"));
    PanelBtn->setText(TrDlg("&Control Panel"));
    CancelBtn->setText(TrDlg("Cancel"));
    imgSched->setToolTip(TrDlg("Triggered by Task Scheduler"));
    imgExec->setToolTip(TrDlg("External programs"));
    imgMail->setToolTip(TrDlg("Send mail after backup"));
    imgSec->setToolTip(TrDlg("Security copies"));
    // The record holds texts that are already translated, so the task has to be read again to get
    // them in the new language.
    if (!FTaskName.isEmpty())
        Fill(FTaskName, ReadStartTaskInfo(FTaskName, FSchedules));
}

void TStartDialog::Fill(const QString &TaskName, const TStartTaskInfo &Info)
{
    FTaskName = TaskName;
    FInfo = Info;
    // The path is shortened to the scaled width of the label; the tooltip keeps it in full.
    lblTaskName->setText(MinimizeName(TaskName, lblTaskName->fontMetrics(), ScaleToFormDpi(NameWidth, this)));
    lblTaskName->setToolTip(TaskName);
    // An empty hint means the task neither encrypts nor compresses, and the icon set below stays
    // unseen.
    imgMode->setVisible(!Info.ModeHint.isEmpty());
    imgMode->setToolTip(Info.ModeHint);
    imgMode->setPixmap(imlIcons->Icon(Info.Encrypted ? icEncrypt : icCompress).pixmap(IconSize, IconSize));
    imgAuto->setVisible(Info.Scheduled);
    imgAuto->setToolTip(Info.ScheduleHint);
    imgAuto->setPixmap(imlIcons->Icon(Info.ScheduleActive ? icScheduleOn : icScheduleOff).pixmap(IconSize, IconSize));
    // Scheduled tasks of the desktop are not looked up here.
    imgSched->setVisible(false);
    imgExec->setVisible(Info.External);
    imgMail->setVisible(Info.Mail);
    imgSec->setVisible(Info.SecurityCopies);
    edBuDest->setText(Info.Destination);
    // Puts the cursor at the start, so a long destination shows its beginning rather than its end.
    edBuDest->setCursorPosition(0);
    edBuDest->setToolTip(Info.SourcesHint);
    laBuMethod->setText(Info.MethodText);
    laBuSync->setText(Info.ModeText);
    laLastBuTime->setText(Info.LastBackupText);
    memNote->setPlainText(Info.NoteLines.join(QLatin1Char('\n')));
    memNote->setVisible(!Info.NoteLines.isEmpty());
    // The scroll bar is off, so the height has to fit all lines of the note. Three lines with a
    // spacing of 16 and a margin of 4 give 3 * 16 + 2 * 4 + 4 = 60.
    memNote->setFixedHeight(memNote->fontMetrics().lineSpacing() * int(Info.NoteLines.size())
                            + 2 * int(memNote->document()->documentMargin()) + 4);
}

int TStartDialog::Execute(const QString &Title, const QString &TaskName, const TAutoTaskList *Schedules)
{
    setWindowTitle(Title);
    // A missing file is reported and counts as a cancel, so the caller needs no separate error
    // path.
    if (!QFileInfo(TaskName).isFile()) {
        ShowErrorMessage(OptionFileMissingText(TaskName));
        return StartAnswerCancel;
    }
    // A caller without a schedule list passes null, and the list is then read from the default ini
    // file. It is kept because retranslate needs it again.
    FSchedules = Schedules ? *Schedules : ReadDefaultSchedules();
    Fill(TaskName, ReadStartTaskInfo(TaskName, FSchedules));
    // The size depends on the texts and the note, so it is fitted after Fill and before the form
    // is placed.
    adjustSize();
    PlaceForm(this, QPoint(-1, 0));
    return exec();
}

int AskStartTask(const QString &Title, const QString &TaskName, const TAutoTaskList *Schedules)
{
    // The dialog lives for this one question and is gone when the answer is returned.
    TStartDialog Dialog(GetMainForm());
    return Dialog.Execute(Title, TaskName, Schedules);
}
