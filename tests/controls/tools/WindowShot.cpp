// Opens one of the program's windows with fixture data in a style and a
// language and saves a picture of it:
//   vxwindowshot WINDOW light|dark OUT.png [LANG]
//   vxwindowshot --list
// Used by scripts/screenshots under a virtual X server. Each window of the
// program gets an entry in Windows below.
#include "app/BuMainWindow.h"
#include "app/PrefsDialog.h"
#include "app/UpdateDialog.h"
#include "app/ScheduleDialog.h"
#include "app/StartDlg.h"
#include "controls/LangUtils.h"
#include "controls/AppListDlg.h"
#include "controls/BuFtpDlg.h"
#include "controls/CheckBoxes.h"
#include "controls/ConfirmCertDlg.h"
#include "controls/ConfirmFilesDlg.h"
#include "controls/ExtViewDlg.h"
#include "controls/CharTableDialog.h"
#include "controls/FileListDialogs.h"
#include "controls/FtpDirDlg.h"
#include "controls/FtpProxyDlg.h"
#include "controls/LogonDialog.h"
#include "controls/NumberEd.h"
#include "controls/PasswordDialog.h"
#include "controls/SelectDialog.h"
#include "controls/ShellDirDialog.h"
#include "controls/ShowInfoDlg.h"
#include "controls/StartImmDlg.h"
#include "controls/StartScreen.h"
#include "controls/SelectDateDialog.h"
#include "controls/ShowMemo.h"
#include "controls/StyleUtils.h"
#include "controls/TimeSlotDialog.h"
#include "controls/WebUpdateDlg.h"
#include "controls/VxForm.h"
#include "core/settings/BuConsts.h"
#include "core/sys/InitProg.h"
#include "core/text/DateTime.h"
#include "editor/AccountDlg.h"
#include "editor/AddProgramsDlg.h"
#include "editor/BuMailDlg.h"
#include "editor/MailTestDlg.h"
#include "editor/BackupForm.h"
#include "editor/OptionsPage.h"
#include "core/settings/LogMode.h"
#include "editor/BuPwdDlg.h"
#include "editor/FilterDlg.h"
#include "editor/LogDlg.h"
#include "editor/NewPwdDlg.h"
#include "editor/PhDirDlg.h"
#include "editor/PhDlg.h"
#include "editor/QuickNavigation.h"
#include "editor/RestBakDlg.h"
#include "editor/SuffixDlg.h"
#include "editor/SyncSuffixDlg.h"
#include "editor/CleanupDlg.h"
#include "editor/RestoreDlg.h"
#include "editor/VerifyDlg.h"
#include "editor/TimeCompareDlg.h"
#include "editor/WizardDialog.h"
#include "schedule/ui/AdvancedScheduleDlg.h"
#include "schedule/ui/TaskSchedDlg.h"
#include "platform/WinTaskScheduler.h"
#include "schedule/ui/DesktopIconDlg.h"
#include "schedule/ui/ErrorActionDlg.h"
#include "schedule/ui/SelSchedTaskDlg.h"
#include "schedule/ui/ShortcutDlg.h"
#include "planer/VxPlanerMain.h"
#include "starter/AppDlg.h"
#include "starter/StarterForm.h"
#include "starter/StarterMailDlg.h"
#include "core/text/Translate.h"
#include "core/sys/WinApiUtils.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QSignalBlocker>
#include <QDir>
#include <QScreen>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QRadioButton>
#include <QCheckBox>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>
#include <memory>

// The device backup window (DeviceShot.cpp: its device layer's names meet
// the mailer's in one unit).
void OpenDeviceBackup(std::unique_ptr<QWidget> &Keep);

namespace {

// The backup wizard on step Step, filled as a user would have it there.
void OpenWizard(int Step)
{
    // The wizard lives on the stack because Execute at the end holds this function until it
    // closes. The three seams give fixed answers (no folder, 2, true), so what the wizard learns
    // through them does not depend on the machine.
    TWizardDialog W;
    W.Seams.ChooseFolder = [](const QString &, const QString &) { return QString(); };
    W.Seams.FreeAutoTask = [] { return 2; };
    W.Seams.CanQuerySessionEnd = [] { return true; };
    TBackupTask Task;
    Task.TargetDir = QStringLiteral("/run/media/user/STICK/Backup");
    // The zero timer needs a running event loop, so its lambda runs inside Execute and not here.
    // What it fills in therefore comes after the setup that Execute does before its loop. Filling
    // W directly at this point would put the values in before Execute has handled Task. W is also
    // the timer's context, so the timer cannot outlive it.
    QTimer::singleShot(0, &W, [&W, Step] {
        for (const char *Dir : {"/home/user/Documents", "/home/user/Pictures/Holidays 2026", "/home/user/.config"})
            W.AddDirectory(QString::fromLatin1(Dir));
        W.rbGzCompress->setChecked(true);
        W.cbVerify->setChecked(true);
        W.ShowStep(Step);
        // Only the schedule step needs more input: the radio button is clicked rather than set, so
        // that its click handlers run too, and then time and weekdays are filled. 31 is binary
        // 11111, the five lowest bits.
        if (Step == 4) {
            W.rbSched->click();
            W.dtpAutoTime->setTime(QTime(18, 0));
            W.ccWeekdays->SetSelected(31);
        }
    });
    W.Execute(Task);
}

// A modal window runs its own loop (Open returns when it closes); a
// non-modal one is shown and left to the application's loop.
struct TWindow
{
    // The word given on the command line. It is compared exactly, with case, and printed by
    // --list, so it has to be unique and scripts depend on its spelling.
    const char *Name;
    // Receives main's owning pointer. An entry whose window must outlive the call moves it in
    // there; an entry that blocks until its window closes can leave the pointer empty and keep its
    // data in locals.
    std::function<void(std::unique_ptr<QWidget> &Keep)> Open;
};

// The task window with a task of three source folders (one of them on a
// medium that is not there, one a set of single files), on page Page; with
// Selection the first folder is selected and that selection page shown.
void OpenTaskWindow(std::unique_ptr<QWidget> &Keep, int Page = 0, int OptionPage = -1, bool Ftp = false,
                    int Selection = -1)
{
    // Static, so that the files outlast this function: the window is handed out through Keep and
    // goes on using them. Keep is a local of main and is destroyed before statics are, so the
    // folder is removed after the window has gone.
    static QTemporaryDir Dir;
    const QString Root = Dir.path();
    TBuTask Task;
    Task.BuZiel = Root + QStringLiteral("/Backup");
    QDir().mkpath(Task.BuZiel);
    Task.cbCompress = Task.cbEncrypt = true;
    Task.DriveId = QStringLiteral("Drv?");
    Task.TaskLogName = QStringLiteral("%taskname%.log");
    Task.TaskProtMode = llLong | LogWarnings | LogErrorSummary | LogDeletePrevious;
    // The destination folder set above stays in the task; the FTP fields are added to it and BuFtp
    // switches to them.
    if (Ftp) {
        Task.BuFtp = true;
        Task.FtpPar.Host = QStringLiteral("backup.example.net");
        Task.FtpPar.Port = FtpDefaultPort;
        Task.FtpPar.Username = QStringLiteral("user");
        Task.FtpPar.Directory = QStringLiteral("/daily");
    }
    Task.AktNoComp = {QStringLiteral("jpg"), QStringLiteral("zip"), QStringLiteral("mp3")};
    // One row for each source folder. Rows marked available are created below the temporary
    // folder; the third keeps its literal path /media/stick/Music and is not created, which gives
    // the window a source that cannot be found. The mode decides further down whether files are
    // written or a filter is set.
    const struct
    {
        const char *Path;
        TSubDirMode Mode;
        bool Available;
    } Folders[] = {{"/Documents", sdmNormal, true}, {"/Pictures/Holiday 2026", sdmFiles, true},
                   {"/media/stick/Music", sdmNormal, false}};
    for (const auto &F : Folders) {
        // Each entry is owned by this pointer until it is moved into the task's folder list at the
        // end of the round; after that move Entry is null and must not be used.
        auto Entry = std::make_unique<TExtensionList>(Task.NewPeriod, F.Mode);
        const QString Path = F.Available ? Root + QLatin1String(F.Path) : QLatin1String(F.Path);
        if (F.Available)
            QDir().mkpath(Path);
        // Only /Documents passes this test, as /Pictures is a set of single files and /media/stick
        // is not available. Its files get real sizes, for example 1400000 bytes for passport.pdf,
        // so that a scan has something to count.
        if (F.Mode == sdmNormal && F.Available)
            for (const auto &[Name, Size] : {std::pair{"/Letters/2026/tax office.odt", 48000},
                                             {"/Letters/2026/landlord.odt", 21000}, {"/notes.txt", 900},
                                             {"/Scans/passport.pdf", 1400000}, {"/Scans/contract.pdf", 380000},
                                             {"/budget.ods", 65000}, {"/cache/index.tmp", 5000}}) {
                // QFile does not create folders, so the parent comes first: for "/Letters/2026/tax
                // office.odt" this makes Letters/2026 below Documents. For "/notes.txt" the parent
                // is Documents itself, and mkpath also succeeds on a folder that exists.
                QDir().mkpath(QFileInfo(Path + QLatin1String(Name)).path());
                QFile File(Path + QLatin1String(Name));
                if (File.open(QIODevice::WriteOnly))
                    File.write(QByteArray(Size, 'x'));
            }
        Entry->VPath = Entry->SPath = Path;
        if (F.Mode == sdmFiles) {
            // A set of single files is expressed as an include filter whose names are separated by
            // "|". The two pictures are named here but not written to disk, so the folder itself
            // stays empty.
            Entry->FFilter.SetMode(fmInclude);
            Entry->FFilter.SetFilter(QStringLiteral("beach.jpg|sunset.jpg"));
        }
        Task.DirList.push_back(std::move(Entry));
    }
    const QString File = Root + QStringLiteral("/Daily documents.buj");
    // The Task object built above goes no further than this file: the form is handed just the
    // path. A field that should appear in the window has to be set before this save.
    Task.SaveTaskFile(File);
    auto Form = std::make_unique<TBackupForm>();
    Form->Task.ActTaskName = File;
    // As the program has it: the "Shortcut" button is shown.
    Form->Seams.EditDesktopShortcut = EditTaskShortcut;
    Form->show();
    // Page numbers the tabs of the main control. The option page is chosen after it, and -1, the
    // default, leaves the form's own choice; the callers that pass one also pass 2 as Page.
    Form->pcMain->setCurrentIndex(Page);
    if (OptionPage >= 0)
        Form->ShowOptionsPage(OptionPage);
    if (Selection >= 0) {
        // Scanned here, not after the click, so the picture never shows
        // the window waiting for its scan.
        {
            // Blocks the list's signals while the row changes, so that no slot reacts to the
            // selection and the scan is started by the direct call below alone. The inner braces
            // end the block before that call; without them the list would stay silent for the rest
            // of the function.
            const QSignalBlocker Block(Form->SelectedDirBox);
            Form->SelectedDirBox->setCurrentRow(0);
        }
        Form->ShowDirTypes(0, false, true, true, true);
        // The page is switched after the scan has been asked for, so the selection page comes up
        // with the first folder's data behind it.
        Form->pnSelections->setCurrentIndex(Selection);
    }
    // Hands the window to main. It was built in a local pointer first, so an exception on the way
    // would still have deleted it.
    Keep = std::move(Form);
}

// The task window's quick navigation menu with its first submenu open.
void OpenQuickNavigation(std::unique_ptr<QWidget> &Keep)
{
    OpenTaskWindow(Keep);
    // The cast is unchecked and relies on OpenTaskWindow putting a TBackupForm into Keep; if that
    // function stored another type, the members used below would be read from the wrong object.
    auto *Form = static_cast<TBackupForm *>(Keep.get());
    // The menu needs a window that is on the screen, so it opens from a timer in main's loop, and
    // the submenu 200 ms later. Main's first grab was armed for 1000 ms before this function was
    // called, so the delays, 300 + 200 ms, have to stay well below that.
    QTimer::singleShot(300, Form, [Form] {
        QMenu *Menu = Form->QuickNavigation->pmHelper;
        Form->QuickNavigation->Popup(Form->mapToGlobal(QPoint(Form->width() / 3, 40)));
        QTimer::singleShot(200, Form, [Menu] {
            for (QAction *A : Menu->actions())
                if (QMenu *Sub = A->menu()) {
                    // Marks the entry as active, so that it is drawn highlighted while its submenu
                    // is open. The submenu goes to the top right corner of the entry;
                    // actionGeometry is in the menu's own coordinates and has to be mapped to the
                    // screen. The return keeps it to the first submenu found.
                    Menu->setActiveAction(A);
                    Sub->popup(Menu->mapToGlobal(Menu->actionGeometry(A).topRight()));
                    return;
                }
        });
    });
}

// The number edits in each of their forms, with up/down buttons.
void OpenNumbers(std::unique_ptr<QWidget> &Keep)
{
    // The edits and layouts get the form as their Qt parent and are deleted with it, so the raw
    // pointers below need no delete. The form itself is owned by the unique_ptr and then by Keep.
    auto Form = std::make_unique<QWidget>();
    Form->setWindowTitle(QStringLiteral("Number edits"));
    auto *Layout = new QFormLayout(Form.get());
    auto *Port = new TRangeEdit(Form.get());
    Port->SetMaxValue(65535);
    Port->SetValue(21);
    Layout->addRow(QStringLiteral("Port:"), Port);
    auto *Mask = new TNumberEdit(Form.get());
    Mask->SetNumMode(nmHex);
    Mask->SetBits(16);
    Mask->SetBytes(true);
    // 258 is 0x0102, so the two bytes of the 16-bit value differ (01 and 02) and their order can
    // be seen in the picture. Number mode, width and byte display are set before the value.
    Mask->SetValue(258);
    Layout->addRow(QStringLiteral("Bytes:"), Mask);
    auto *Size = new TFloatEdit(Form.get());
    Size->SetFloatFormat(nfPrefix);
    Size->SetDigits(3);
    Size->SetValue(4700);
    Layout->addRow(QStringLiteral("Size:"), Size);
    auto *Count = new TRangeEdit(Form.get());
    Count->setObjectName(QStringLiteral("edCount"));
    Count->SetValue(5);
    auto *Steps = new TNumUpDown(Form.get());
    // The buttons sit beside the edit, outside the layout.
    auto *CountRow = new QHBoxLayout;
    CountRow->addWidget(Count);
    // Keeps 20 pixels free beside the edit. The up/down buttons are not part of the layout, which
    // would otherwise stretch the edit over the place they need.
    CountRow->addSpacing(20);
    Layout->addRow(QStringLiteral("Count:"), CountRow);
    Form->show();
    // Comes after show(), when the layout has given the edit its place. The buttons sit beside the
    // edit, so they depend on a final geometry; before show() the edit would still have its
    // unplaced default position.
    Steps->SetAssociate(Count);
    Keep = std::move(Form);
}

// A check combo box of weekdays, closed, a check group box, and a check
// combo box of weeks, open.
void OpenCheckBoxes(std::unique_ptr<QWidget> &Keep)
{
    auto Form = std::make_unique<QWidget>();
    Form->setWindowTitle(QStringLiteral("Check boxes"));
    auto *Layout = new QVBoxLayout(Form.get());
    auto *Days = new TCheckComboBox(Form.get());
    Days->SetHintPrefix(QStringLiteral("Days: "));
    for (const char *Day : {"Monday|Mo", "Tuesday|Tu", "Wednesday|We", "Thursday|Th", "Friday|Fr",
                            "Saturday|Sa", "Sunday|Su"})
        Days->AddChecked(QString::fromLatin1(Day), false);
    // Must follow the loop, as there is nothing to select before the items exist. 0b10101 has bits
    // 0, 2 and 4 set; counted from the first item these are Monday, Wednesday and Friday. The part
    // after "|" in each item is the day's short form.
    Days->SetSelected(0b10101);
    Layout->addWidget(Days);
    auto *Group = new TCheckGroupBox(QStringLiteral("Send mail"), Form.get());
    auto *GroupLayout = new QVBoxLayout(Group);
    auto *Address = new QLineEdit(QStringLiteral("backup@example.org"), Group);
    Address->setObjectName(QStringLiteral("edAddress"));
    GroupLayout->addWidget(Address);
    // Unchecks the group after its child has been added, so the address edit is already there when
    // the group takes its unchecked state.
    Group->SetChecked(false);
    Layout->addWidget(Group);
    auto *Weeks = new TCheckComboBox(Form.get());
    for (const char *Week : {"First week|1.", "Second week|2.", "Third week|3.", "Fourth week|4.", "Last week|L"})
        Weeks->AddChecked(QString::fromLatin1(Week), false);
    // Bits 0 and 4; counted from the first item, the first and the last week.
    Weeks->SetSelected(0b10001);
    Layout->addWidget(Weeks);
    // Leaves empty space below the second combo box, inside the window of 260 by 280, for the list
    // that is dropped down over it.
    Layout->addSpacing(110);
    Form->resize(260, 280);
    Form->show();
    // A popup is placed relative to its combo box on the screen, so it opens 200 ms later from the
    // running loop. Main looks for the active popup when it takes the picture and repaints it as
    // well.
    QTimer::singleShot(200, Weeks, &QComboBox::showPopup);
    Keep = std::move(Form);
}

// The viewer with a task log, non-modal, every button shown.
void OpenViewer(std::unique_ptr<QWidget> &)
{
    // Static because the viewer is non-modal: this function returns while the log is still on
    // display, and a local folder would be deleted under it.
    static QTemporaryDir Dir;
    const QString Log = Dir.filePath(QStringLiteral("Documents.log"));
    QFile File(Log);
    if (File.open(QIODevice::WriteOnly))
        File.write("==> Backup of /home/user/Documents\n"
                   "    copied: report.odt\n    copied: budget.ods\n"
                   "*** Error reading file: /home/user/Documents/locked.db (Permission denied)\n"
                   "==> Backup of /home/user/Pictures\n    copied: 2026/holiday.jpg\n"
                   "Finished: 3 files copied, 1 error\n");
    // Closing writes the buffered text to disk. Without it the viewer could open a file that is
    // still empty, as File itself lives until the end of the function.
    File.close();
    TPrinterSettings Printer;
    InitPrinterSettings(Printer);
    // The markers "==>" and "***" are the line starts used in the text above: two lines begin with
    // the first and one with the second. They belong to the section and error buttons, so text and
    // markers must be changed together.
    ShowTextFileEx(QStringLiteral("Backup log"), Log, QStringLiteral("Previous section"), QStringLiteral("Next section"),
                   QStringLiteral("==>"), QStringLiteral("Previous error"), QStringLiteral("Next error"),
                   QStringLiteral("***"), QString(), QPoint(-1, 0), 1, stShow, 0x1FF, Printer, 0);
    // The viewer is not put into Keep; it is reached through ShownTextViewer(), and main finds it
    // among the visible top-level widgets.
    ShownTextViewer()->resize(760, 300);
}

// The FTP settings of a task, as the three pages show them.
TFtpParams FtpFixture()
{
    TFtpParams p;
    // Fills the whole structure first. The assignments below then replace single fields; in the
    // other order the call could overwrite them.
    InitFtpParams(p);
    p.Host = QStringLiteral("ftp.example.org");
    p.Username = QStringLiteral("backup");
    p.Password = "secret-pw";
    p.Directory = QStringLiteral("/backups/daily");
    p.SecureMode = FtpSecureExplicitRequired;
    // Verification by fingerprint belongs with the Fingerprint value below. The ftp-certificate
    // entry shows the same value, so the pictures of settings and certificate agree.
    p.CertVerify = FtpCertFingerprint;
    p.Fingerprint = QStringLiteral("3F:9A:11:C4:07:5B:E2:D8:6A:90:1C:44:B7:0E:F3:25");
    p.InvalidChars = QStringLiteral(":*?");
    p.CaseMode = tcLower;
    p.Proxy.Server = QStringLiteral("gate.example.org");
    p.Proxy.Mode = fpcmUserSite;
    return p;
}

// Opens the settings on one page; the table passes the general, advanced and certificate page in
// turn. The dialog works on a local copy of the fixture, so whatever it writes back is dropped on
// return.
void OpenFtpSettings(int Page)
{
    TFtpParams p = FtpFixture();
    EditFtpSettings(p, true, Page);
}

// The browser with a listed tree; no server is asked.
void OpenFtpBrowser(std::unique_ptr<QWidget> &)
{
    // The tree is filled by hand before exec() starts, and the address line is plain text, so the
    // code here makes no connection. Items created with a parent belong to the tree and are
    // deleted with the dialog.
    TFtpDirDialog form;
    form.edBaseDir->setText(QStringLiteral("ftps://ftp.example.org:21/backups"));
    auto *Root = new QTreeWidgetItem(form.tvSubDirs, {QStringLiteral("/backups")});
    Root->setIcon(0, form.style()->standardIcon(QStyle::SP_DirOpenIcon));
    for (const char *Name : {"daily", "monthly", "weekly"}) {
        auto *Node = new QTreeWidgetItem(Root, {QString::fromLatin1(Name)});
        Node->setIcon(0, form.style()->standardIcon(QStyle::SP_DirClosedIcon));
        // An empty child, added so that the tree draws an expander in front of the folder. The
        // folder stays collapsed, so the blank entry is not seen.
        new QTreeWidgetItem(Node);
    }
    Root->setExpanded(true);
    // child(0) is "daily", the first name of the loop. The root has to have its children by now,
    // otherwise there would be nothing to select.
    form.tvSubDirs->setCurrentItem(Root->child(0));
    form.exec();
}

// What a restore of a documents backup found: three folders, a file that
// could not be read, files plain, compressed and encrypted; one unmarked.
void OpenConfirmFiles()
{
    TFileTransferList List;
    const QString B = QStringLiteral("/media/backup/Daily/"), T = QStringLiteral("/home/user/Documents/");
    TDateTime Time = 0;
    // The time of day is given in milliseconds: 36297000 ms are 36297 s, that is 10:04:57 on 1
    // December 2026. The entries below take this moment or an earlier one.
    EncodeDateTime(QDate(2026, 12, 1), 36297000, Time);
    // Entries are added in tree order: the root, then a folder, then the files in it, then the
    // next folder. A file carries no reference to its folder beyond its paths, so a new file
    // should go directly below the folder it is in.
    List.AddItem(B, ftRoot, B, T, 0, 0);
    List.AddAndSelectItem(QStringLiteral("./"), ftDir, B, T, Time, 0);
    // The two sizes are equal for a plain file. The last flag is the mark: it is true here and
    // false for letters.txt, the one file left unmarked.
    List.AddItem(QStringLiteral("Annual report.odt"), ftFile, B + QStringLiteral("Annual report.odt"),
                 T + QStringLiteral("Annual report.odt"), Time, 0, 0, 24576, 24576, false, false, false, true);
    // The first of the four flags goes with the compressed file: the stored name ends in .gz and
    // the sizes are 9812 and 4100. The target name has no such suffix.
    List.AddItem(QStringLiteral("budget.ods"), ftFile, B + QStringLiteral("budget.ods.gz"), T + QStringLiteral("budget.ods"),
                 Time - 3, 0, 0, 9812, 4100, true, false, false, true);
    // The third flag goes with the encrypted file, stored as .enc. Its second size is 1220, 16
    // more than the first, while compression makes the second size smaller.
    List.AddItem(QStringLiteral("letters.txt"), ftFile, B + QStringLiteral("letters.txt.enc"),
                 T + QStringLiteral("letters.txt"), Time - 7, 0, 0, 1204, 1220, false, false, true, false);
    List.AddAndSelectItem(QStringLiteral("./Projects/"), ftDir, B + QStringLiteral("Projects/"), T + QStringLiteral("Projects/"),
                          Time, 0);
    List.AddItem(QStringLiteral("plan.md"), ftFile, B + QStringLiteral("Projects/plan.md"),
                 T + QStringLiteral("Projects/plan.md"), Time - 1, 0, 0, 812, 812, false, false, false, true);
    List.AddAndSelectItem(QStringLiteral("./Projects/old/"), ftDir, B + QStringLiteral("Projects/old/"),
                          T + QStringLiteral("Projects/old/"), Time, 0);
    List.AddError(QStringLiteral("Cannot read \"/media/backup/Daily/Projects/old/draft.odt\""));
    ConfirmFileList(cmRestore, cmAll, QStringLiteral("Daily documents.rsj"), B, Tr("to: ") + T,
                    QStringLiteral("Mode: overwrite older files"), QStringLiteral("Age: All"),
                    QStringLiteral("Filter: All"), QByteArray(), 0, false, 4, List);
}

// The restore dialog with a task of the layout Layout (an FTP backup when
// Ftp); to the source folders when Origin.
void OpenRestore(int Layout, bool Ftp, bool Origin = false)
{
    TRestoreDialog Form;
    // The layout decides what the source is: a folder for separate files, a zip file for the two
    // zip layouts. The same Layout value is stored as RestMode below, so the two cannot disagree.
    Form.Task.Source = Layout == rmSeparateFiles ? QStringLiteral("/media/backup/Daily")
                                                 : QStringLiteral("/media/backup/Daily/VX-Zip.zip");
    Form.Task.DestDir = QStringLiteral("/home/user/Documents");
    Form.Task.RestMode = Layout;
    // This flag alone tells an FTP backup from a local one. Host and directory are filled in both
    // cases, and Source keeps its local path even when Ftp is true.
    Form.Task.RsFtp = Ftp;
    Form.Task.FtpPar.Host = QStringLiteral("ftp.example.org");
    Form.Task.FtpPar.Directory = QStringLiteral("/backup/daily");
    Form.Task.AgeMode = 5;
    Form.Task.TimeCount = 2;
    Form.Task.SecurityCopies = Layout == rmSeparateFiles;
    Form.Task.Origin = Origin;
    // Copies the task into the controls, so it has to follow the last assignment to Task; a field
    // set later would not reach the dialog.
    Form.ToControls();
    // Filling the controls changes them, so the status is set after ToControls. Set before it, the
    // status could be replaced by one for a changed task.
    Form.SetEditStatus(TEditStatus::esSaved);
    Form.exec();
}

// The verify dialog with a task of the layout Layout (an FTP backup when
// Ftp).
void OpenVerify(int Layout, bool Ftp)
{
    TVerifyDialog Form;
    // Works as in OpenRestore: a folder for separate files, otherwise a zip file. Origin follows
    // the same test, so it is true for the separate-files layout, with or without FTP, and false
    // for both zip layouts.
    Form.Task.Source = Layout == vmSeparateFiles ? QStringLiteral("/media/backup/Daily")
                                                 : QStringLiteral("/media/backup/Daily/VX-Zip.zip");
    Form.Task.Origin = Layout == vmSeparateFiles;
    Form.Task.DestDir = QStringLiteral("/home/user/Documents");
    Form.Task.VerifyMode = Layout;
    Form.Task.VfFtp = Ftp;
    Form.Task.FtpPar.Host = QStringLiteral("ftp.example.org");
    Form.Task.FtpPar.Directory = QStringLiteral("/backup/daily");
    Form.Task.AgeMode = 5;
    Form.Task.TimeCount = 2;
    Form.ToControls();
    // Order as in OpenRestore: first the task, then the controls, then the status.
    Form.SetEditStatus(TEditStatus::esSaved);
    Form.exec();
}

// The cleanup dialog for the subject Subject (an FTP destination when Ftp).
void OpenCleanup(int Subject, bool Ftp)
{
    TCleanUpDialog Form;
    Form.Task.Directory = QStringLiteral("/media/backup/Daily");
    Form.Task.Subject = Subject;
    Form.Task.CuFtp = Ftp;
    Form.Task.FtpPar.Host = QStringLiteral("ftp.example.org");
    Form.Task.FtpPar.Directory = QStringLiteral("/backup/daily");
    Form.Task.AgeMode = amMonths;
    Form.Task.TimeCount = 6;
    // The comparison with a folder is switched on for one case only, plain files on a local
    // destination. cuFiles with Ftp, root folders and security copies all get csOff. SyncDir is
    // filled regardless, so the mode alone makes the difference.
    Form.Task.SyncMode = Subject == cuFiles && !Ftp ? csFolder : csOff;
    Form.Task.SyncDir = QStringLiteral("/home/user/Documents");
    // True just for the security-copies picture; the other subjects leave the option off.
    Form.Task.SecOption = Subject == cuSecCopies;
    Form.ToControls();
    Form.SetEditStatus(TEditStatus::esSaved);
    Form.exec();
}

// The question of a second start about a task file with a description,
// encryption, mail and a schedule.
void OpenStartDialog(std::unique_ptr<QWidget> &)
{
    // A local folder is enough here, unlike in the functions that hand a window to Keep: the task
    // file has to last just until AskStartTask returns.
    QTemporaryDir Dir;
    const QString Task = Dir.filePath(QStringLiteral("Documents/Voskarex/photos weekly.buj"));
    // The task lies two folders deep in the temporary folder, and opening a file for writing does
    // not create them.
    QDir().mkpath(QFileInfo(Task).path());
    QFile File(Task);
    File.open(QIODevice::WriteOnly);
    // DirCount has to match the number of [DirNNN] sections that follow, here two. 734003200 is
    // 700 x 1024 x 1024, so a size read as bytes comes out as 700 MiB.
    File.write("[Global]\r\nDestination=/media/backup/photos\r\nDestMode=4\r\nZipName=photos\r\nEncrypt=3\r\n"
               "Compress=1\r\nSendMail=2\r\nBakFiles=1\r\nLastBackup=2026-12-06 18:00:12\r\n"
               "Note=#Photos of the family#,#kept ##as taken##, every Sunday#\r\nDirCount=2\r\n"
               "[Dir000]\r\nEnabled=1\r\nSource=/home/anna/Pictures\r\nFileCount=1204\r\nByteCountL=734003200\r\n"
               "[Dir001]\r\nEnabled=1\r\nSource=/home/anna/Videos\r\n");
    File.close();
    // Two automatic tasks, both without a file at first. The second one, index 1, then gets the
    // task file, so a search of this list by file name finds number 2 with a start at logon.
    TAutoTaskList Schedules(2, TAutoTask(QString()));
    Schedules[1] = TAutoTask(Task);
    Schedules[1].BuProcess = asLogon;
    AskStartTask(QStringLiteral("Voskara 6.4.0"), Task, &Schedules);
}

// The control panel with a list of tasks and comment lines, one of them
// missing, and the details of a task with a description and two schedules;
// the lists of restore, verify and cleanup tasks. Show shows a page or
// opens a menu once the window is there.
// A moment of the pictures' week.
TDateTime Moment(int Day, int Hour, int Minute)
{
    TDateTime Time = 0;
    // Turns hour and minute into the milliseconds that EncodeDateTime takes: 18:30 gives (18 * 60
    // + 30) * 60000 = 66600000. Month and year are fixed, so Day has to be a day of December 2026.
    EncodeDateTime(QDate(2026, 12, Day), (Hour * 60 + Minute) * 60000, Time);
    return Time;
}

// Both callbacks are optional. Prepare runs on the finished window before the control panel is
// shown, for seams and filters that must be in place by then; Show runs afterwards, for pages and
// menus that need the shown window. The scheduler-page entry uses both.
void OpenControlPanel(std::unique_ptr<QWidget> &Keep, const std::function<void(TBuMainWindow &)> &Show = {},
                      const std::function<void(TBuMainWindow &)> &Prepare = {})
{
    static QTemporaryDir Dir;
    // The window is built on this form object and outlives the function, so the form must too.
    // Being static, folder and form exist once in the process; that suits main, which opens a
    // single window for each run.
    static TBuMainForm Form;
    // Settings, task folder and ini name are globals of the program. They are pointed at the
    // temporary folder before the window is built, so that paths derived from them lead there and
    // not to the user's own files.
    DefaultSettings(ProgSettings, Dir.path(), QStringLiteral("Drv?"));
    TaskDir = Dir.path() + QStringLiteral("/");
    IniName = Dir.filePath(QStringLiteral("Voskarex.ini"));
    // Puts Keys between the [Global] header and the DirCount line, so Keys must end with a line
    // break; otherwise its last value and "DirCount=2" would run into one line. The file is closed
    // when the lambda returns and is complete for the next reader.
    const auto Write = [&](const QString &Name, const QByteArray &Keys) {
        QFile File(Dir.filePath(Name));
        File.open(QIODevice::WriteOnly);
        File.write("[Global]\r\n" + Keys + "DirCount=2\r\n[Dir000]\r\nEnabled=1\r\nSource=/home/anna/Pictures\r\n"
                   "[Dir001]\r\nEnabled=1\r\nSource=/home/anna/Videos\r\n");
    };
    Write(QStringLiteral("photos weekly.buj"),
          "Destination=/tmp\r\nDestMode=1\r\nCompress=1\r\nSendMail=2\r\nPreWait=8192\r\n"
          "BakFiles=1\r\nLastBackup=2026-12-06 18:00:12\r\nNote=#Photos of the family#,#every Sunday#\r\n");
    Write(QStringLiteral("documents.buj"), "Destination=/tmp/docs\r\nDestMode=1\r\n");
    Write(QStringLiteral("mail.buj"), "FtpBackup=1\r\nDestMode=2\r\n");
    // Fills the whole list with unused entries first. The code below writes by index up to 6,
    // which needs AutoTaskCount to be at least 7.
    Form.Main.AutoTasks.assign(AutoTaskCount, TAutoTask(QString()));
    // Users count automatic tasks from 1, the list from 0, so numbers 3 and 7 are indexes 2 and 6.
    // Both point to the same task file, which gives that task two schedules. The logon start set
    // here for number 3 gives way to a daily one further down.
    for (int Number : {3, 7}) {
        Form.Main.AutoTasks[size_t(Number - 1)] = TAutoTask(Dir.filePath(QStringLiteral("photos weekly.buj")));
        Form.Main.AutoTasks[size_t(Number - 1)].BuProcess = Number == 3 ? asLogon : asByRequest;
    }
    // The second member is true for comment lines and false for task files. "old laptop.buj" is
    // listed without having been written above and so is the task that cannot be found.
    Form.Main.BackupList = {{QStringLiteral("==> Family"), true},
                            {QStringLiteral("photos weekly.buj"), false},
                            {QStringLiteral("documents.buj"), false},
                            {QStringLiteral("==> Work"), true},
                            {QStringLiteral("mail.buj"), false},
                            {QStringLiteral("old laptop.buj"), false}};
    Form.Main.CurrentTask = Dir.filePath(QStringLiteral("photos weekly.buj"));
    // Completes number 3 as a daily schedule: next run on 14 December at 18:30, the five lowest
    // weekday bits (0x1F), and an alternating step of the same values as in the
    // alternating-schedule entry.
    Form.Main.AutoTasks[2].BuProcess = asDailyAt;
    Form.Main.AutoTasks[2].NextTime = Moment(14, 18, 30);
    Form.Main.AutoTasks[2].WeekDay = 0x1F;
    Form.Main.AutoTasks[2].SchedProps.StepMode = 1;
    Form.Main.AutoTasks[2].SchedProps.NumZyk = 7;
    Form.Main.AutoTasks[2].SchedProps.SchedMode = TSchedMode::smDiff;
    // Index 0 gets a whole new TAutoTask first; process and time are set afterwards, since the
    // assignment replaces the entry with all its fields.
    Form.Main.AutoTasks[0] = TAutoTask(Dir.filePath(QStringLiteral("documents.buj")));
    Form.Main.AutoTasks[0].BuProcess = asLogoff;
    Form.Main.AutoTasks[0].NextTime = Moment(14, 17, 0);
    // Writes Keys unchanged. Restore, verify and cleanup files each begin with a section of their
    // own, so the [Global] header and the folder sections that Write adds would not fit.
    const auto WriteTool = [&](const QString &Name, const QByteArray &Keys) {
        QFile File(Dir.filePath(Name));
        File.open(QIODevice::WriteOnly);
        File.write(Keys);
    };
    WriteTool(QStringLiteral("photos.rsj"), "[Restore]\r\nSource=/media/backup/photos.zip\r\nDestDir=/home/anna/Pictures\r\n"
                                            "RestoreMode=1\r\nMode=4\r\nTimeCount=30\r\nOverwrite=1\r\n");
    WriteTool(QStringLiteral("documents.rsj"), "[Restore]\r\nSource=/media/backup/docs\r\nMode=0\r\n");
    WriteTool(QStringLiteral("photos.vfj"), "[Verify]\r\nSource=/media/backup/photos.zip\r\nDestDir=/home/anna/Pictures\r\n"
                                            "VerifyMode=2\r\nMode=4\r\nTimeCount=1\r\n");
    WriteTool(QStringLiteral("old copies.cuj"), "[Cleanup]\r\nDirectory=/media/backup/old\r\nSubject=2\r\nFilterMode=1\r\n"
                                                "Filter=*.bak\r\nMode=2\r\nTimeCount=3\r\n");
    Form.Main.RestoreList = {{QStringLiteral("photos.rsj"), false}, {QStringLiteral("documents.rsj"), false}};
    Form.Main.VerifyList = {{QStringLiteral("photos.vfj"), false}};
    Form.Main.CleanupList = {{QStringLiteral("old copies.cuj"), false}};
    auto *Window = new TBuMainWindow(Form);
    // With no tray reported, the tray menu has to be reached through the window's button, which
    // OpenTrayMenu relies on. Both seams are set before the window is shown, so the answers do not
    // vary with the desktop it runs on.
    Window->Seams.TrayAvailable = [] { return false; };
    Window->Seams.CanQuerySessionEnd = [] { return true; };
    // The window is owned by Keep from here on, before the callbacks run, so a callback that
    // throws would not leak it.
    Keep.reset(Window);
    if (Prepare)
        Prepare(*Window);
    Window->ShowControlPanel();
    if (Show)
        Show(*Window);
}

// Four tasks of the program in a private store, one of another program; a
// run that ended with errors, one that runs now. Made once.
TWinTaskScheduler *SampleScheduler()
{
    // Built on the first call and returned from then on, so the seam that connects the scheduler
    // may call this repeatedly without registering the tasks twice. A caller has to expect null,
    // which is returned when the scheduler cannot be created.
    static std::unique_ptr<TWinTaskScheduler> Scheduler;
    if (Scheduler)
        return Scheduler.get();
    static QTemporaryDir Dir;
    // The variables must be set before the service and the scheduler are made, as unit files are
    // looked up below XDG_CONFIG_HOME. The service gets the matching folder, config/systemd/user,
    // so both sides meet in the temporary folder.
    qputenv("XDG_CONFIG_HOME", Dir.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_STATE_HOME", Dir.filePath(QStringLiteral("state")).toUtf8());
    // Shared on purpose: the program's scheduler code uses the service, while this function keeps
    // a pointer of its own to fill in unit states at the end.
    auto Service = std::make_shared<TRecordingSchedulerService>(Dir.filePath(QStringLiteral("config/systemd/user")));
    SetSchedulerService(Service);
    if (CreateTaskScheduler(Scheduler) != 0)
        return nullptr;
    const auto Time = [](int D, int H, int N) {
        TDateTime T = 0;
        TryQDateTimeToDateTime(QDateTime(QDate(2026, 12, D), QTime(H, N)), T);
        return T;
    };
    // Unit timestamps are counted in microseconds since 1970, Qt gives milliseconds, hence the
    // factor 1000. The cast comes before the multiplication, so the product is formed in unsigned
    // 64 bits.
    const auto Usec = [&](int D, int H, int N) {
        return std::uint64_t(DateTimeToQDateTime(Time(D, H, N)).toMSecsSinceEpoch()) * 1000;
    };
    // Registers one task with a single trigger. The kind decides which trigger fields are set: a
    // wake-up query without a start time for events, the current user for logon, and 1 December
    // 18:30 for the two calendar kinds. Everything else is the same for all five tasks, so they
    // differ in name, program and trigger.
    const auto Add = [&](const QString &Name, const QString &Program, TWinTaskTriggerType Kind) {
        TWinTask Task;
        TWinTaskAction *A = Task.NewAction(taExec);
        A->SetPath(Program);
        A->SetArguments(QStringLiteral("/home/anna/Voskarex/") + Name + QStringLiteral(".buj -force -startapp:scheduler -hide"));
        A->SetWorkingDirectory(QStringLiteral("/home/anna/Voskarex"));
        Task.SetLogonType(ltToken);
        Task.SetDescription(QStringLiteral("Voskarex: ") + Name);
        Task.SetAuthor(QStringLiteral("anna"));
        Task.Settings().SetStopOnBatteries(false);
        TWinTaskTrigger *T = Task.NewTrigger(Kind);
        if (Kind == ttEvent) {
            T->SetSubscription(WakeUpEventQuery);
            T->SetStartTime(0);
        } else if (Kind == ttLogon) {
            T->SetLogonUserId(GetDomainUserName());
        } else {
            T->SetStartTime(Time(1, 18, 30));
            if (Kind == ttWeekly) {
                // 0x3E is binary 111110, so bits 1 to 5 are set and bit 0 is not: five days in
                // each week, with an interval of one week.
                T->SetDaysOfWeek(0x3E);
                T->SetWeeksInterval(1);
            } else {
                T->SetDaysInterval(1);
            }
        }
        // The task object ends with this call of the lambda, so the folder has to take what it
        // needs from it during registration.
        Scheduler->TaskFolder()->RegisterTask(Name, &Task, QString(), QString());
    };
    const QString Program = QStringLiteral("/opt/voskara/Voskarex");
    Add(QStringLiteral("Backup-Documents"), Program, ttDaily);
    Add(QStringLiteral("Backup-Photos"), Program, ttWeekly);
    Add(QStringLiteral("Backup-Mail"), Program, ttLogon);
    Add(QStringLiteral("Backup-Laptop"), Program, ttEvent);
    // The one task that runs another program. It gives the filter on the program name, used by the
    // scheduler page and the task selection, something to leave out.
    Add(QStringLiteral("Other program"), QStringLiteral("/usr/bin/other"), ttDaily);
    // Rereads the tasks after the last registration; the lookups by name below depend on finding
    // all of them.
    Scheduler->Refresh();
    // Goes from a task's name to its index, the task and then the base name of its systemd units.
    // The index is used without a check, so Name has to be exactly one of the names registered
    // above.
    const auto Base = [&](const char *Name) {
        TWinTaskFolder *F = Scheduler->TaskFolder();
        return F->GetTask(F->IndexOfTask(QString::fromLatin1(Name)))->UnitBase();
    };
    // One record is reused for three units: each assignment stores a copy, then the next task
    // changes a few fields, and what is not set again carries over. So Backup-Photos gets exit
    // status 4, and Backup-Mail has to set it back to 0 before it is shown as active.
    TUnitState Ran;
    Ran.LoadState = QStringLiteral("loaded");
    Ran.ExecMainCode = CLD_EXITED_CODE;
    Ran.ExecMainStartTimestamp = Usec(13, 18, 30);
    Service->States[Base("Backup-Documents") + QStringLiteral(".service")] = Ran;
    Ran.ExecMainStatus = 4;
    Ran.ExecMainStartTimestamp = Usec(11, 18, 30);
    Service->States[Base("Backup-Photos") + QStringLiteral(".service")] = Ran;
    Ran.ExecMainStatus = 0;
    Ran.ActiveState = QStringLiteral("active");
    Ran.ExecMainStartTimestamp = Usec(14, 8, 2);
    Service->States[Base("Backup-Mail") + QStringLiteral(".service")] = Ran;
    // Next runs: 14 December 18:30 for the documents and 15 December 18:30 for the photos. The
    // logon and the event task get no timer state, as they have no calendar time to wait for.
    TUnitState Timer;
    Timer.LoadState = QStringLiteral("loaded");
    Timer.NextElapseUSecRealtime = Usec(14, 18, 30);
    Service->States[Base("Backup-Documents") + QStringLiteral("-t0.timer")] = Timer;
    Timer.NextElapseUSecRealtime = Usec(15, 18, 30);
    Service->States[Base("Backup-Photos") + QStringLiteral("-t0.timer")] = Timer;
    return Scheduler.get();
}

// The preferences on page Page, with two printers and a few folders set.
void OpenPrefs(int Page)
{
    // Set before the dialog is built, so that the printer list and the sleep option come from here
    // and not from the machine that takes the picture.
    PrefsDialogSeams().Printers = [] { return QStringList{QStringLiteral("Office laser"), QStringLiteral("Photo inkjet")}; };
    PrefsDialogSeams().HybridSleepPossible = [] { return true; };
    TVxSettings S;
    // The defaults come first and fill the structure; the lines below then change single settings.
    // Called later, this would undo them.
    DefaultSettings(S, QStringLiteral("/home/anna/Documents/Voskarex/"), QStringLiteral("Drv?"));
    S.Directories.LogDir = QStringLiteral("/home/anna/Logs/");
    S.PrinterSettings.PrtName = QStringLiteral("Office laser");
    S.PrinterSettings.FontName = QStringLiteral("DejaVu Sans Mono");
    S.PrinterSettings.FontSize = 9;
    // In the manner of QRect::setCoords the values are left 150, top 100, right 100 and bottom
    // 150.
    S.PrinterSettings.Margins.setCoords(150, 100, 100, 150);
    S.LogSettings.LogMode = 1 | 0x04 | 0x08 | 0x200;
    S.LogSettings.LogDelSettings = {2, 4, 1, 0};
    S.StartSettings.ProxySettings = {true, QStringLiteral("proxy.example.org"), QStringLiteral("anna"),
                                     QStringLiteral("secret"), 3128};
    S.OtherSettings.DefaultTask = QStringLiteral("/home/anna/Documents/Voskarex/photos weekly.buj");
    TPrefsDialog Dialog;
    // The folder list is a member of the dialog rather than an argument of Execute, so it has to
    // be assigned before the dialog runs.
    Dialog.Folders = {QStringLiteral("/home/anna/Documents/Voskarex/"), QStringLiteral("/home/anna/Documents/Voskarex/"),
                      QStringLiteral("/home/anna/.config/Voskarex6/"), QStringLiteral("/tmp/Vx/"),
                      QStringLiteral("/home/anna/Documents/")};
    Dialog.Execute(Page, S);
}

// The tray menu; without a tray (as on the virtual server) the same menu on
// the window's button.
void OpenTrayMenu(std::unique_ptr<QWidget> &Keep)
{
    // The callback returns long before its timers fire. They hold a reference to the window
    // itself, which lives on in Keep, and use the window as context, so they are dropped if it is
    // deleted first.
    OpenControlPanel(Keep, [](TBuMainWindow &W) {
        W.InstallTrayMenu();
        QTimer::singleShot(300, &W, [&W] {
            // The point is the lower left corner of the button in screen coordinates, so the menu
            // hangs directly below it. popup() returns at once, unlike exec(), so the next timer
            // can open the submenu while this menu stays up.
            W.pmTaskbar->popup(W.sbTrayMenu->mapToGlobal(QPoint(0, W.sbTrayMenu->height())));
            QTimer::singleShot(200, &W, [&W] {
                W.pmTaskbar->setActiveAction(W.itStartBackup->menuAction());
                // Placed at the top right corner of its entry in the parent menu. The parent has
                // to be open by now, since its position on the screen goes into the mapping; that
                // is why this step has its own delay.
                W.itStartBackup->popup(W.pmTaskbar->mapToGlobal(
                    W.pmTaskbar->actionGeometry(W.itStartBackup->menuAction()).topRight()));
            });
        });
    });
}

// The main menu with its "Logs" submenu open.
void OpenMainMenu(std::unique_ptr<QWidget> &Keep)
{
    OpenControlPanel(Keep, [](TBuMainWindow &W) {
        QTimer::singleShot(300, &W, [&W] {
            W.pmMain->popup(W.sbMenu->mapToGlobal(QPoint(0, W.sbMenu->height())));
            QTimer::singleShot(200, &W, [&W] {
                // The submenu is looked up by object name among the children of the main menu, and
                // the result is used without a check. The name has to stay the same as the one the
                // window gives to that menu.
                QMenu *Logs = W.pmMain->findChild<QMenu *>(QStringLiteral("pmiLogs"));
                W.pmMain->setActiveAction(Logs->menuAction());
                Logs->popup(W.pmMain->mapToGlobal(W.pmMain->actionGeometry(Logs->menuAction()).topRight()));
            });
        });
    });
}

// The utilities menu with two programs of the user's list.
void OpenUtilitiesMenu(std::unique_ptr<QWidget> &Keep)
{
    OpenControlPanel(Keep, [](TBuMainWindow &W) {
        W.AppList.AddApp(QStringLiteral("Disk usage"), QStringLiteral("/usr/bin/baobab"));
        // The "&" makes this name a case of its own: Qt reads a single "&" in a menu text as the
        // mark for a shortcut key, so the name has to be escaped on its way into the menu.
        W.AppList.AddApp(QStringLiteral("Files & folders"), QStringLiteral("/usr/bin/nautilus"));
        // The two programs are added to the list alone; this call carries them over to the menu,
        // so it has to come before the menu is opened.
        W.AppList.UpdateMenu();
        QTimer::singleShot(300, &W, [&W] { W.pmUtils->popup(W.sbUtils->mapToGlobal(QPoint(0, W.sbUtils->height()))); });
    });
}

// A protocol log in the viewer as the log commands show it.
void OpenProtocolLog(std::unique_ptr<QWidget> &)
{
    // Static for the same reason as in OpenViewer: the window stays open after the function has
    // returned.
    static QTemporaryDir Dir;
    const QString Log = Dir.filePath(QStringLiteral("VxFtp.log"));
    QFile File(Log);
    if (File.open(QIODevice::WriteOnly))
        File.write(QStringLiteral("2026-12-13 22:40:01.120 < 220 ftp.example.org ready\n"
                                  "2026-12-13 22:40:01.180 > USER backup\n"
                                  "2026-12-13 22:40:01.200 < 331 Password required\n"
                                  "2026-12-13 22:40:01.210 > PASS ***\n"
                                  "2026-12-13 22:40:01.300 < 230 Logged in\n"
                                  "2026-12-13 22:40:02.010 > STOR Grüße an Jürgen.odt\n"
                                  "2026-12-13 22:40:02.400 < 226 Transfer complete\n")
                       .toUtf8());
    // Writes the buffered lines out before the viewer reads the file.
    File.close();
    TPrinterSettings Printer;
    InitPrinterSettings(Printer);
    // The section and error texts are empty, since a protocol has no such marks, and the mask
    // names just the six buttons wanted. The last argument, 65001, is the code page number of
    // UTF-8; it has to match the toUtf8() above, or the umlauts in the STOR line would be shown
    // wrongly.
    ShowTextFileEx(Tr("Show log file"), Log, QString(), QString(), QString(), QString(), QString(), QString(), QString(),
                   QPoint(-1, 0), -1, stShow,
                   ShowButton(sbOpen) | ShowButton(sbErase) | ShowButton(sbPrint) | ShowButton(sbSearch)
                       | ShowButton(sbFont) | ShowButton(sbCodepage),
                   Printer, 65001);
    ShownTextViewer()->resize(760, 300);
}

// The scheduled-task wizard on a registered weekly backup task: the settings
// page (Page 0), the page of schedule kind Page - 1, or the account page (7).
// A scheduler on the recording backend in the folder Dir, for the wizard's
// pictures.
TWinTaskScheduler *RecordingScheduler(const QTemporaryDir &Dir)
{
    // As in SampleScheduler, the environment is set first, then the service, then the scheduler is
    // created and initialised. Dir is used for its paths alone; the callers keep it in a static,
    // so the folder outlasts the call.
    qputenv("XDG_CONFIG_HOME", Dir.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_STATE_HOME", Dir.filePath(QStringLiteral("state")).toUtf8());
    SetSchedulerService(
        std::make_shared<TRecordingSchedulerService>(Dir.filePath(QStringLiteral("config/systemd/user"))));
    static std::unique_ptr<TWinTaskScheduler> Scheduler;
    // Unlike SampleScheduler this makes a new scheduler on each call and deletes the one before,
    // so a pointer from an earlier call must not be used afterwards.
    Scheduler = std::make_unique<TWinTaskScheduler>();
    Scheduler->Init();
    return Scheduler.get();
}

// Page is 0 for the settings page, 1 to 6 for the six schedule kinds and 7 for the account page.
// The wizard opens on its first page whatever the value; a timer then walks it to the wanted one
// by clicking its buttons.
void OpenTaskWizard(int Page)
{
    static QTemporaryDir Dir;
    TWinTaskScheduler *Scheduler = RecordingScheduler(Dir);
    const QString Jobs = Dir.filePath(QStringLiteral("Voskarex"));
    QDir().mkpath(Jobs);
    QFile Job(Jobs + QStringLiteral("/Documents.buj"));
    // One byte is enough: the file has to exist under the path that the task's arguments name, and
    // its content is not a real task.
    if (Job.open(QIODevice::WriteOnly))
        Job.write("x");
    Job.close();
    TWinTask Task;
    Task.SetDescription(Tr("This task was created by Voskara"));
    Task.SetLogonType(ltToken);
    TWinTaskAction *Action = Task.NewAction(taExec);
    Action->SetPath(QStringLiteral("/usr/bin/Voskarex"));
    // The command line carries the settings of a run, such as the prompt, the waiting time of 5
    // and the shutdown at the end. They are set in this string and nowhere else, so changing the
    // picture of the settings page means changing the options here.
    Action->SetArguments(Jobs + QStringLiteral("/Documents.buj -force -startapp:scheduler -hide -prompt:delay "
                                               "-wait:5 -end:shutdown"));
    TWinTaskTrigger *Weekly = Task.NewTrigger(ttWeekly);
    TDateTime Start = 0;
    TryQDateTimeToDateTime(QDateTime(QDate(2026, 12, 14), QTime(20, 0)), Start);
    Weekly->SetStartTime(Start);
    // Two separate days: 2 | 32 is 34, binary 100010, bits 1 and 5.
    Weekly->SetDaysOfWeek(2 | 32);
    Weekly->SetWeeksInterval(1);
    // The task must be registered before the dialog is given the scheduler, so that the wizard
    // finds a stored task to start from.
    Scheduler->TaskFolder()->RegisterTask(QStringLiteral("Backup-Documents"), &Task, QString(), QString());
    // The dialog comes from a function and is not created or deleted here. Scheduler and program
    // name are set on it before each Execute.
    TTaskScheduleDialog *D = TaskScheduleDialog();
    D->InitTaskScheduler(Scheduler);
    D->Program = QStringLiteral("/usr/bin/Voskarex");
    // Runs inside Execute, 200 ms after the timer is armed, when the wizard can react to clicks. D
    // is the context object.
    QTimer::singleShot(200, D, [D, Page] {
        if (Page == 0)
            return;
        // One click leads from the settings page to the schedule page. For 1 to 6 the radio button
        // of that kind follows, with Page 2 choosing rbCycle[1], the weekly schedule; for 7 a
        // second click goes on to the account page. The limit 6 has to match the number of radio
        // buttons.
        D->btnNext->click();
        if (Page <= 6)
            D->rbCycle[Page - 1]->click();
        else
            D->btnNext->click();
    });
    D->Execute(1, paBackup, Jobs, QString(), QString(), false);
}

// Built before main starts, so before there is a QApplication. That works because the table holds
// just names and functions; the widgets are created when main calls Open. Lambdas with an unnamed
// parameter do not use Keep and mostly run a dialog to its end, with their data in locals.
const TWindow Windows[] = {
    {"main-menu", OpenMainMenu},
    {"device-backup", OpenDeviceBackup},
    {"utilities-menu", OpenUtilitiesMenu},
    {"app-list",
     [](std::unique_ptr<QWidget> &) {
         // Lives in the lambda, so changes made in the dialog are gone when it returns.
         TAppList List;
         List.AddApp(QStringLiteral("Disk usage"), QStringLiteral("/usr/bin/baobab"));
         List.AddApp(QStringLiteral("Files & folders"), QStringLiteral("/usr/bin/nautilus"));
         List.AddApp(QStringLiteral("Sync notes"), QStringLiteral("/home/anna/bin/sync notes.sh"));
         EditAppList(QPoint(-1, 0), Tr("Edit list of utility programs"), QStringLiteral("/usr/bin"), List);
     }},
    {"export-question",
     [](std::unique_ptr<QWidget> &) {
         TSelectDialog form;
         form.Execute(QPoint(-1, 0), Tr("Export program preferences and task files"),
                      Tr("Export the program preferences and all configured tasks (backups, restores, etc.),\r\n"
                         "preferably to a USB stick, so that you can import them later if necessary,\r\n"
                         "e.g. in the event of problems or for use on another computer?"),
                      mtConfirmation, {}, {Tr("Continue")}, QString(), 0, 0, QString());
     }},
    {"import-question",
     [](std::unique_ptr<QWidget> &) {
         TSelectDialog form;
         form.Execute(QPoint(-1, 0), Tr("Import program preferences and task files"),
                      Tr("Do you want to import the formerly exported program preferences and task files?\r\n"
                         "The current preferences (if selected) and all existing tasks of same name will be "
                         "overwritten!"),
                      mtConfirmation, {}, {Tr("Continue")}, Tr("Import program preferences"), 0, 0, QString());
     }},
    {"protocol-log", OpenProtocolLog},
    {"restore", [](std::unique_ptr<QWidget> &) { OpenRestore(rmSeparateFiles, false); }},
    {"restore-origin", [](std::unique_ptr<QWidget> &) { OpenRestore(rmSeparateFiles, false, true); }},
    {"restore-zip-folders", [](std::unique_ptr<QWidget> &) { OpenRestore(rmZipPerFolder, false); }},
    {"restore-single-zip", [](std::unique_ptr<QWidget> &) { OpenRestore(rmSingleZip, false); }},
    {"restore-ftp", [](std::unique_ptr<QWidget> &) { OpenRestore(rmSeparateFiles, true); }},
    {"verify", [](std::unique_ptr<QWidget> &) { OpenVerify(vmSeparateFiles, false); }},
    {"verify-zip-folders", [](std::unique_ptr<QWidget> &) { OpenVerify(vmZipPerFolder, false); }},
    {"verify-single-zip", [](std::unique_ptr<QWidget> &) { OpenVerify(vmSingleZip, false); }},
    {"verify-ftp", [](std::unique_ptr<QWidget> &) { OpenVerify(vmSeparateFiles, true); }},
    {"cleanup", [](std::unique_ptr<QWidget> &) { OpenCleanup(cuFiles, false); }},
    {"cleanup-root-dirs", [](std::unique_ptr<QWidget> &) { OpenCleanup(cuRootDirs, false); }},
    {"cleanup-security-copies", [](std::unique_ptr<QWidget> &) { OpenCleanup(cuSecCopies, false); }},
    {"cleanup-ftp", [](std::unique_ptr<QWidget> &) { OpenCleanup(cuFiles, true); }},
    {"confirm-files", [](std::unique_ptr<QWidget> &) { OpenConfirmFiles(); }},
    {"external-programs",
     [](std::unique_ptr<QWidget> &) {
         QString View, Comp = QStringLiteral("/usr/bin/meld"), Opt = QStringLiteral("--newtab");
         SelectExternalPrograms(View, Comp, Opt);
     }},
    {"start-dialog", OpenStartDialog},
    {"control-panel", [](std::unique_ptr<QWidget> &Keep) { OpenControlPanel(Keep); }},
    {"scheduler-page",
     [](std::unique_ptr<QWidget> &Keep) {
         OpenControlPanel(
             Keep, [](TBuMainWindow &W) { W.ShowSchedulerPage(1); },
             [](TBuMainWindow &W) {
                 // Replaces the connection to the real scheduler by the sample one, and ignores
                 // the parameter for a message. It has to be set in the Prepare step: the Show
                 // step opens the scheduler page, which asks for the connection.
                 W.Seams.ConnectScheduler = [](QString &) { return SampleScheduler(); };
                 W.pgWinSched->Filter = QStringLiteral("Voskarex");
             });
     }},
    {"schedules",
     [](std::unique_ptr<QWidget> &Keep) {
         OpenControlPanel(Keep, [](TBuMainWindow &W) { W.ShowAutoBackups(2); });
     }},
    {"schedules-minimum",
     [](std::unique_ptr<QWidget> &Keep) {
         OpenControlPanel(Keep, [](TBuMainWindow &W) {
             // Shrinks the window before the page is opened, so the page is laid out in the
             // smallest size the window allows.
             W.resize(W.minimumSize());
             W.ShowAutoBackups(2);
         });
     }},
    {"tools-restore",
     [](std::unique_ptr<QWidget> &Keep) {
         OpenControlPanel(Keep, [](TBuMainWindow &W) { W.ShowToolsPage(TToolKind::Restore); });
     }},
    {"tools-verify",
     [](std::unique_ptr<QWidget> &Keep) {
         OpenControlPanel(Keep, [](TBuMainWindow &W) { W.ShowToolsPage(TToolKind::Verify); });
     }},
    {"tools-cleanup",
     [](std::unique_ptr<QWidget> &Keep) {
         OpenControlPanel(Keep, [](TBuMainWindow &W) { W.ShowToolsPage(TToolKind::Cleanup); });
     }},
    {"tray-menu", OpenTrayMenu},
    {"alternating-schedule",
     [](std::unique_ptr<QWidget> &) {
         // The same step values and start time as schedule number 3 in OpenControlPanel, so the
         // two pictures describe one schedule.
         TSchedule Sched;
         Sched.StepMode = 1;
         Sched.NumZyk = 7;
         Sched.SchedMode = TSchedMode::smDiff;
         EditAlternatingSchedule(Moment(14, 18, 30), Sched);
     }},
    {"info-dialog",
     [](std::unique_ptr<QWidget> &) {
         TShowInfoDialog Form;
         // The status line can change while the dialog is open, so it is set from a timer inside
         // Execute's loop, after the dialog has been filled by its arguments.
         QTimer::singleShot(0, &Form, [&Form] {
             Form.ShowStatus(Tr("Next copy: 18:30"), Tr("Files waiting: 3"));
         });
         Form.Execute(QStringLiteral("VxWatchdog"),
                      QStringLiteral("Watched folders: 2\n/home/anna/Documents\n/home/anna/Projects"),
                      TrDlg("Control Panel"), QPoint(-1, -1), false, true, true, [](QStringList &Files) {
                          Files << QStringLiteral("/home/anna/Documents/letter.odt");
                      });
     }},
    {"start-now", [](std::unique_ptr<QWidget> &) { AskStartImmediate(QPoint(900, 700), QStringLiteral("photos weekly")); }},
    {"splash",
     [](std::unique_ptr<QWidget> &Keep) {
         auto Splash = std::make_unique<TStartScreen>();
         // Set before ShowMsg, so that the short interval of 10 already holds when the screen is
         // shown.
         Splash->Timer->setInterval(10);
         Splash->ShowMsg(QStringLiteral("Voskara 6.4.0"), CopyrightLine(), TrDlg("Start up"));
         Keep = std::move(Splash);
     }},
    {"ftp-settings", [](std::unique_ptr<QWidget> &) { OpenFtpSettings(FtpPageGeneral); }},
    {"ftp-settings-advanced", [](std::unique_ptr<QWidget> &) { OpenFtpSettings(FtpPageAdvanced); }},
    {"ftp-settings-certificate", [](std::unique_ptr<QWidget> &) { OpenFtpSettings(FtpPageCertificate); }},
    {"ftp-proxy",
     [](std::unique_ptr<QWidget> &) {
         TFtpProxyParams p;
         p.Server = QStringLiteral("gate.example.org");
         p.Username = QStringLiteral("firewall");
         p.Password = "secret";
         p.Mode = fpcmSite;
         EditFtpProxy(p, true);
     }},
    {"char-table", [](std::unique_ptr<QWidget> &) { SelectCharFromTable(QPoint(-1, 0), QString()); }},
    {"ftp-certificate",
     [](std::unique_ptr<QWidget> &) {
         TCerticateInfo c;
         c.Server = QStringLiteral("ftps://ftp.example.org:21");
         c.Version = 3;
         c.SerialNumber = 1234567;
         c.Issuer = QStringLiteral("C=DE, O=Example Backup Services, CN=Example Backup CA");
         c.Fingerprint = QStringLiteral("3F:9A:11:C4:07:5B:E2:D8:6A:90:1C:44:B7:0E:F3:25");
         // Ten less than the present, so the certificate is shown as expired. The value follows
         // the clock, which means the date in the picture changes from run to run.
         c.ValidUntil = Now() - 10;
         ConfirmServerCertificate(c);
     }},
    {"ftp-browser", OpenFtpBrowser},
    {"password",
     [](std::unique_ptr<QWidget> &) {
         // This entry and the two after it, logon and select, pass the same arguments as
         // DialogShot.cpp. A change to the texts has to be made in both places to keep the
         // pictures alike.
         TPasswordDialog form;
         QString pwd;
         int encMode = 3;
         form.Execute(QPoint(-1, 0), Tr("File encryption"),
                      QStringLiteral("Daily documents\n") + Tr("uses file encryption!"), true, true, pwd, encMode);
     }},
    {"logon",
     [](std::unique_ptr<QWidget> &) {
         TLogonDialog form;
         QString user = QStringLiteral("backup"), pwd;
         form.Execute(Tr("Connect to network share"), QStringLiteral("//fileserver/backups"), true, user, pwd);
     }},
    {"select",
     [](std::unique_ptr<QWidget> &) {
         TSelectDialog form;
         form.Execute(QPoint(-1, 0), Tr("Backup of ") + QStringLiteral("/media/usb/docs/"),
                      Tr("Volume \"STICK\" (/media/usb/docs) not found!\r\nPlease insert medium!"), mtConfirmation,
                      {}, {Tr("Skip"), Tr("Retry")}, QString(), 0, 1, QString());
     }},
    {"numbers", OpenNumbers},
    {"task-window", [](std::unique_ptr<QWidget> &Keep) { OpenTaskWindow(Keep); }},
    {"task-window-settings", [](std::unique_ptr<QWidget> &Keep) { OpenTaskWindow(Keep, 1); }},
    {"task-window-options", [](std::unique_ptr<QWidget> &Keep) { OpenTaskWindow(Keep, 2, opBuffer); }},
    {"task-window-log-file", [](std::unique_ptr<QWidget> &Keep) { OpenTaskWindow(Keep, 2, opLogFile); }},
    {"task-window-log", [](std::unique_ptr<QWidget> &Keep) { OpenTaskWindow(Keep, 2, opLog); }},
    {"task-window-ftp", [](std::unique_ptr<QWidget> &Keep) { OpenTaskWindow(Keep, 0, -1, true); }},
    {"task-window-subdirs", [](std::unique_ptr<QWidget> &Keep) { OpenTaskWindow(Keep, 0, -1, false, spSubDirs); }},
    {"task-window-files", [](std::unique_ptr<QWidget> &Keep) { OpenTaskWindow(Keep, 0, -1, false, spFiles); }},
    {"task-window-types", [](std::unique_ptr<QWidget> &Keep) { OpenTaskWindow(Keep, 0, -1, false, spTypes); }},
    {"task-window-navigation", OpenQuickNavigation},
    {"remove-folder-question",
     [](std::unique_ptr<QWidget> &) {
         ConfirmDeleteDirectory(QPoint(-1, 0), QStringLiteral("/home/anna/Documents"),
                                QStringLiteral("/media/anna/Backup/Daily/Documents"));
     }},
    {"checkboxes", OpenCheckBoxes},
    {"viewer", OpenViewer},
    {"preview",
     [](std::unique_ptr<QWidget> &) {
         // In the file entries "|" separates name, time and size. Folders come as entries with a
         // leading mark and without these fields, each ahead of its own contents.
         ShowSelectionPreview(QStringLiteral("Daily documents"), QStringLiteral("/home/user/Documents"),
                              QStringLiteral("Red entries are excluded by the filter."), poShowCrTm,
                              {{QStringLiteral("*Documents"), 3},
                               {QStringLiteral("report.odt|2026-12-01 10:04|24,576"), 0},
                               {QStringLiteral("budget.ods|2026-11-28 17:40|9,812"), 0},
                               {QStringLiteral("notes.md|2026-12-12 08:15|1,204"), 0},
                               {QStringLiteral("*Documents/old"), 0},
                               {QStringLiteral("#Documents/cache"), 0}});
     }},
    {"folders",
     [](std::unique_ptr<QWidget> &) {
         QString Dir = QStringLiteral("/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms");
         SelectShellDirectory(QStringLiteral("Backup to"), false, true, QStringLiteral("/usr"), Dir);
     }},
    {"confirm-deldir",
     [](std::unique_ptr<QWidget> &) {
         ConfirmDeleteDirectory(QPoint(-1, -1), QStringLiteral("/home/user/Documents/Projects"),
                                QStringLiteral("/media/backup/Daily/Projects"));
     }},
    {"confirm-delete",
     [](std::unique_ptr<QWidget> &) {
         int DelDirs = 1;
         ConfirmDeleteSource(QStringLiteral("Daily documents"), DelDirs);
     }},
    {"timeslot",
     [](std::unique_ptr<QWidget> &) {
         TTimePeriod Period;
         Period.Mode = tmSpan;
         Period.TmRef = trBoth;
         // A time of 0 ms is midnight, so the span runs from 2 November to 11 December 2026. Mode
         // tmSpan makes both dates count.
         EncodeDateTime(QDate(2026, 11, 2), 0, Period.Dat1);
         EncodeDateTime(QDate(2026, 12, 11), 0, Period.Dat2);
         SelectTimeSlot(Period);
     }},
    {"selectdate",
     [](std::unique_ptr<QWidget> &) {
         TDateSelection Sel;
         Sel.Mode = 2;
         Sel.Count = 3;
         SelectDate(QPoint(-1, 0), Tr("Delete old log files"), Sel);
     }},
    {"newpassword",
     [](std::unique_ptr<QWidget> &) {
         TNewPwdDialog Form;
         QString Pwd;
         // Typed after showing, as a user would; never passed in.
         QTimer::singleShot(300, &Form, [&Form] {
             Form.edtPwd->setText(QStringLiteral("Winter-Garden-7"));
             Form.edtRepPwd->setText(QStringLiteral("Winter-Garden-7"));
         });
         Form.Execute(QPoint(-1, 0), Tr("Password for encryption"), Pwd, true, true, 8);
     }},
    {"cryptpassword",
     [](std::unique_ptr<QWidget> &) {
         QByteArray Pwd;
         EnterCryptPassword(Tr("Data backup"), QStringLiteral("Daily documents: ") + Tr("Enter password for encryption"),
                            Pwd, 8);
     }},
    {"account",
     [](std::unique_ptr<QWidget> &) {
         QString User = QStringLiteral("backup"), Pwd = QStringLiteral("x");
         EditAccount(Tr("Restore files"), Tr("User account for connection to") + QStringLiteral("\n//fileserver/backups"),
                     User, Pwd, true, true, 4);
     }},
    {"filter",
     [](std::unique_ptr<QWidget> &) {
         TTextFilter Filter(true, true);
         Filter.SetFilter(QStringLiteral("+*.odt|report*"));
         Filter.SetMode(fmInclude);
         EditFilter(Tr("Filter for filenames"), Tr("Backup files"), true, true, Filter);
     }},
    {"placeholder",
     [](std::unique_ptr<QWidget> &) {
         TPlaceHolderDialog Form;
         // Clicks two entries once the dialog runs, so that the fields they feed are filled as by
         // a user. 12 and 4 must be existing buttons of their groups, since the pointers are used
         // without a check.
         QTimer::singleShot(300, &Form, [&Form] {
             Form.Items[TPlaceHolderDialog::pgDateTime]->button(12)->click();
             Form.Items[TPlaceHolderDialog::pgTime]->button(4)->click();
         });
         Form.Execute(QPoint(-1, -1), ptTime, QString());
     }},
    {"phdir",
     [](std::unique_ptr<QWidget> &) {
         QString Dir = QStringLiteral("%perspath%/Projects");
         EditPlaceholderDir(QPoint(-1, -1), Tr("Folders with placeholders are resolved at every run."), Dir);
     }},
    {"programs",
     [](std::unique_ptr<QWidget> &) {
         TExternalProg Pre, Post;
         // The path contains a space and is therefore quoted inside the string; "--wait" after the
         // closing quote is an argument of the program and not part of the path.
         Pre.Command = QStringLiteral("\"/opt/Backup Tools/mount-disk.sh\" --wait");
         Pre.ErrorLevel = 1;
         Pre.Wait = ExtProgEnabled | ExtProgShowConsole;
         Post.Command = QStringLiteral("/usr/bin/notify-send \"Backup finished\"");
         // For the program after the backup this field holds condition flags, here cancelled or
         // failed, while the program before it uses the same field for a plain level of 1.
         Post.ErrorLevel = PostCondCanceled | PostCondError;
         // Wait packs flags and a number into one integer: the enabled flag together with 30. The
         // number therefore has to stay below the bits that the flags use.
         Post.Wait = ExtProgEnabled | 30;
         int Encrypt = 0;
         TAddProgramsDialog Form;
         Form.Execute(QPoint(-1, -1), QDir::homePath(), Pre, Post, Encrypt);
     }},
    {"mail",
     [](std::unique_ptr<QWidget> &) {
         TMailData Dat;
         Dat.SMTP = QStringLiteral("mail.example.org");
         Dat.Port = 587;
         Dat.Username = QStringLiteral("backup");
         Dat.Password = QStringLiteral("x");
         Dat.Sender = QStringLiteral("Backup job");
         Dat.ReplyTo = QStringLiteral("admin@example.org");
         Dat.Recipients = QStringLiteral("admin@example.org,#oncall@example.org,*archive@example.org");
         Dat.Subject = QStringLiteral("%taskname%: %status%");
         Dat.Attachments = QStringLiteral("/var/log/syslog");
         Dat.SecureMode = stRequired;
         Dat.LogMode = mmError;
         Dat.ZipMode = zmYes;
         TMailMode Mode = mmAlways;
         EditMailSettings(nullptr, Tr("Data backup") + QStringLiteral(": Documents"), Dat, Mode);
     }},
    {"mailtest",
     [](std::unique_ptr<QWidget> &) {
         static QTemporaryDir Dir;
         const QString Log = Dir.filePath(QStringLiteral("VxSmtp.log"));
         QFile File(Log);
         if (File.open(QIODevice::WriteOnly))
             File.write("Stat: Sending to mail.example.org:587\r\n");
         QString Text = SafeFormat(TrDlg("Mail notifications were sent to: %s"),
                                   {QStringLiteral("admin@example.org,oncall@example.org")});
         // Breaks the line after the colon, so the addresses start on a line of their own: "sent
         // to: admin@..." becomes "sent to:" and "admin@...". It acts on every ": " in the text,
         // including one that a translation brings along.
         Text.replace(QStringLiteral(": "), QStringLiteral(":\r\n"));
         ShowMailTestResult(Text, Log, mdtInformation);
     }},
    {"timecompare",
     [](std::unique_ptr<QWidget> &) {
         int Mode = 2, Diff = 2;
         bool DlSt = true;
         EditCompareSettings(QPoint(-1, -1), false, true, false, Mode, Diff, DlSt);
     }},
    {"log",
     [](std::unique_ptr<QWidget> &) {
         // The log folder is not among the arguments of the call below, so it is put into the
         // global settings before the dialog opens.
         ProgSettings.Directories.LogDir = QStringLiteral("/home/user/.config/Voskarex6/Logs");
         int Mode = 0x02 | 0x80 | 0x100;
         QString Name = QStringLiteral("%taskname%.log");
         EditLogSettings(QPoint(-1, 0), lkBackup, Mode, Name);
     }},
    {"baksuffix",
     [](std::unique_ptr<QWidget> &) {
         TSecSettings Sec;
         Sec.DirMode = sdSubDir;
         Sec.DirPrefix = QStringLiteral("~");
         Sec.DirSuffix = QStringLiteral("bak");
         Sec.FileSuffix = QStringLiteral("bak-#");
         Sec.MaxHist = 5;
         Sec.MinHist = 2;
         Sec.AgeInWeeks = 4;
         EditBakSecSettings(boDefault, true, Sec);
     }},
    {"syncsuffix",
     [](std::unique_ptr<QWidget> &) {
         // Set in the global settings because it is not part of the structure that is passed; it
         // has to be there before the dialog opens.
         ProgSettings.SecCopySettings.SyncSuffix = QStringLiteral("sync");
         TSecSettings Sec;
         Sec.DirMode = sdRootDrive;
         Sec.DirPrefix = QStringLiteral("_");
         Sec.DirSuffix = QStringLiteral("%fdate%");
         Sec.FileSuffix = QStringLiteral("+del");
         EditSyncSecSettings(false, true, Sec);
     }},
    {"wizard-start", [](std::unique_ptr<QWidget> &) { OpenWizard(0); }},
    {"wizard-destination", [](std::unique_ptr<QWidget> &) { OpenWizard(1); }},
    {"wizard-folders", [](std::unique_ptr<QWidget> &) { OpenWizard(2); }},
    {"wizard-method", [](std::unique_ptr<QWidget> &) { OpenWizard(3); }},
    {"wizard-schedule", [](std::unique_ptr<QWidget> &) { OpenWizard(4); }},
    {"prefs-view", [](std::unique_ptr<QWidget> &) { OpenPrefs(0); }},
    {"prefs-start", [](std::unique_ptr<QWidget> &) { OpenPrefs(1); }},
    {"prefs-shutdown", [](std::unique_ptr<QWidget> &) { OpenPrefs(2); }},
    {"prefs-copy", [](std::unique_ptr<QWidget> &) { OpenPrefs(3); }},
    {"prefs-security-copies", [](std::unique_ptr<QWidget> &) { OpenPrefs(4); }},
    {"prefs-log", [](std::unique_ptr<QWidget> &) { OpenPrefs(5); }},
    {"prefs-printer", [](std::unique_ptr<QWidget> &) { OpenPrefs(6); }},
    {"prefs-directories", [](std::unique_ptr<QWidget> &) { OpenPrefs(7); }},
    {"prefs-other", [](std::unique_ptr<QWidget> &) { OpenPrefs(8); }},
    {"update-offer",
     [](std::unique_ptr<QWidget> &) {
         int Hash = 2;
         bool Clean = true;
         ShowUpdateDialog(QStringLiteral("6.5.0"), true, false, Hash, Clean);
     }},
    {"download",
     [](std::unique_ptr<QWidget> &Keep) {
         auto *W = new TDownload;
         W->setWindowTitle(Tr("Download Voskara Version %s").replace(QStringLiteral("%s"), QStringLiteral("6.5.0")));
         W->edURL->setText(QStringLiteral("https://updates.example.org/voskara/vx-setup-64-6.5.0.deb"));
         W->edFilename->setText(QStringLiteral("/home/anna/Documents/Voskarex/Setup/vx-setup-64-6.5.0.deb"));
         W->pbDownload->SetPosition(40);
         // Keep takes ownership of the raw pointer before the window is shown. Address, file name
         // and progress are filled by hand, and nothing here starts a transfer.
         Keep.reset(W);
         W->show();
     }},
    {"restbak",
     [](std::unique_ptr<QWidget> &) {
         TSecSettings Bak, Sync;
         Bak.DirPrefix = QStringLiteral("~bak");
         Bak.FileSuffix = QStringLiteral("bak-#");
         Bak.Selection = {TSecSelection::ssFiles};
         Sync.DirPrefix = QStringLiteral("_sync");
         Sync.FileSuffix = QStringLiteral("sync");
         Sync.Selection = {TSecSelection::ssDirs, TSecSelection::ssFiles};
         EditRestoreSecCopies(taRestore, Tr("Take security copies into account on restore"), Bak, Sync, QString());
     }},
    {"desktop-shortcut",
     [](std::unique_ptr<QWidget> &) {
         QString Name = QStringLiteral("Vx-Bu-Daily documents"), Desc = QStringLiteral("Backup: Daily documents");
         QString Options = QStringLiteral(" -prompt:error -end:shutdown -erractions:24");
         unsigned char RunAs = 0;
         int AutoTask = -1;
         // Name, description, options, RunAs and AutoTask are passed as variables for the dialog
         // to work on; they end with the lambda. AutoTask is -1, so none of the listed automatic
         // tasks is chosen at the start.
         EditDesktopShortcut(Tr("Create Desktop shortcut to start backups"),
                             QStringLiteral("\"/home/anna/Voskarex/Daily documents.buj\""),
                             QStringLiteral("\"1: Daily documents\",\"3: Photos\""), Name, Desc, Options, RunAs,
                             AutoTask);
     }},
    {"desktop-shortcut-tasks",
     [](std::unique_ptr<QWidget> &) {
         QString Name = QStringLiteral("Vx-Bu-Daily documents"), Desc = QStringLiteral("Backup: Daily documents, Photos");
         QString Options;
         unsigned char RunAs = 0;
         int AutoTask = -1;
         // Two task files in one string, separated by a space. The first has a space in its name
         // and so needs the quotes; the second does without.
         EditDesktopShortcut(Tr("Create Desktop shortcut to start backups"),
                             QStringLiteral("\"/home/anna/Voskarex/Daily documents.buj\" /home/anna/Voskarex/Photos.buj"),
                             QString(), Name, Desc, Options, RunAs, AutoTask);
     }},
    {"starter-shortcut",
     [](std::unique_ptr<QWidget> &) {
         // A global that the dialog may consult, so it is set before the dialog is constructed.
         IniDir = QStringLiteral("/home/anna/.config/Voskarex6/");
         TShortcutDialog Form;
         QString Name = QStringLiteral("Evening backups");
         // Names two of the three groups listed in the call below; "Office PCs" is quoted in both
         // strings because of its space. The options after the groups are what the dialog has to
         // split off.
         QString CmdLine = QStringLiteral("Daily \"Office PCs\" -force -logmode:1 -end:shutdown -term");
         Form.Execute(Tr("Create Desktop shortcut"), Tr("Name of shortcut:"), true,
                      QStringLiteral("Daily,\"Office PCs\",Laptops"), Name, CmdLine, QString());
     }},
    {"starter",
     [](std::unique_ptr<QWidget> &Keep) {
         static QTemporaryDir Dir;
         // The form is built on Run and Place and goes on living in Keep after this lambda
         // returns, so both are static, like the folder their paths lead to.
         static TStarterRun Run;
         static TStarterIniPlace Place;
         Place.IniName = Dir.filePath("VxStarter.ini");
         Place.SettingsDir = Dir.path() + '/';
         Run.Settings.Groups.clear();
         for (const char *Name : {"Daily", "Office PCs"})
             Run.Settings.Groups.push_back(std::make_unique<TTaskProperties>(QString::fromLatin1(Name)));
         // A reference to the object and not to the pointer in the list. It would stay valid even
         // if the list grew, as the object itself does not move.
         TTaskProperties &G = *Run.Settings.Groups[0];
         G.User = QStringLiteral("backup");
         G.ParProc = true;
         G.StartDelay = 10;
         G.AltLogDir = QStringLiteral("/home/anna/.config/Voskarex6/logs");
         for (const char *Task : {"Documents.buj", "Pictures.buj", "Music.buj"}) {
             const QString Path = Dir.filePath(QString::fromLatin1(Task));
             QFile F(Path);
             // Opening for writing is enough to create an empty file. These three tasks exist,
             // while Mail.buj, added after the loop with a path on a stick, is not created.
             F.open(QIODevice::WriteOnly);
             G.AddTask(Path, true);
         }
         G.AddTask(QStringLiteral("/media/stick/Mail.buj"), true);
         // Counted from zero in the order of AddTask, 2 is Music.buj. The entry has to be added
         // before its mark can be removed.
         G.SetChecked(2, false);
         Run.Settings.Mail.Enabled = true;
         Keep = std::make_unique<TMainForm>(Run, Place);
         Keep->show();
     }},
    {"starter-mail",
     [](std::unique_ptr<QWidget> &) {
         TStarterMailDialog Form;
         TStarterMailData Mail;
         Mail.SMTP = QStringLiteral("smtp.example.org");
         // 465 is the usual port for TLS from the first byte and goes with the implicit mode
         // below; the mail entry pairs 587 with stRequired. Port and mode should be changed
         // together.
         Mail.Port = 465;
         Mail.SecureMode = stImplicit;
         Mail.Username = QStringLiteral("anna");
         Mail.Password = QStringLiteral("secret");
         Mail.Sender = QStringLiteral("backup@example.org");
         Mail.Recipients = QStringLiteral("anna@example.org,it@example.org");
         Mail.Subject = QStringLiteral("VxStarter error report");
         Mail.Enabled = true;
         Form.Execute(Tr("Send mail on errors"), false, Mail);
     }},
    {"starter-app",
     [](std::unique_ptr<QWidget> &) {
         TAppDialog Form;
         Form.cbApp->addItems({QStringLiteral("/usr/bin/gnome-terminal"), QStringLiteral("/usr/bin/baobab /media/backup")});
         Form.cbApp->setCurrentIndex(1);
         Form.edFileMgr->setText(QStringLiteral("/usr/bin/nautilus"));
         QString User = QStringLiteral("backup"), Pwd, Cmd;
         Form.Execute(User, Pwd, Cmd);
     }},
    {"error-actions",
     [](std::unique_ptr<QWidget> &) {
         int Mask = 6;
         EditErrorActions(QPoint(200, 150), TrDlg("Shutdown"), Mask);
     }},
    {"scheduled-tasks",
     [](std::unique_ptr<QWidget> &) {
         TWinTaskScheduler *Scheduler = SampleScheduler();
         // Without a scheduler no window opens. Main then enters its loop, Grab finds nothing to
         // take, and the program ends with exit code 1.
         if (!Scheduler)
             return;
         int TaskIndex = -1, TrgIndex = -1;
         SelectScheduledTask(Tr("Backup"), Scheduler, QStringLiteral("Voskarex"), TaskIndex, TrgIndex);
     }},
    {"planer",
     [](std::unique_ptr<QWidget> &Keep) {
         static QTemporaryDir Dir;
         // The form works on this object and stays open after the lambda has returned, hence
         // static.
         static TPlaner Planer;
         Planer.IniName = Dir.filePath(QStringLiteral("VxPlaner.ini"));
         Planer.JobDir = QStringLiteral("/home/anna/Voskarex/");
         const auto Add = [](const char *Name, const char *Task, int Cycles, int Steps, int FirstDay, bool Diff) {
             TSchedTask S;
             S.SName = QString::fromUtf8(Name);
             S.Task = QString::fromUtf8(Task);
             S.Cycles = Cycles;
             S.Steps = Steps;
             S.FirstDay = FirstDay;
             S.Diff = Diff;
             Planer.Schedules.append(S);
         };
         Add("Daily documents", "/home/anna/Voskarex/Daily documents.buj", 4, 7, 1, false);
         Add("Photos", "/home/anna/Voskarex/Photos.buj", 3, 5, 0, true);
         Add("Office weekly", "/home/anna/Voskarex/Office.buj", 2, 7, 5, true);
         auto Form = std::make_unique<THauptForm>(Planer);
         // The three seams keep the planner from asking the real system: a fixed status, one known
         // task name and a task editor that reports a cancel at once. The name ends in "Daily
         // documents", the first of the schedules above.
         Form->Seams.Status = [] { return 0; };
         Form->Seams.TaskNames = [] { return QStringList{QStringLiteral("Schedule-Daily documents")}; };
         Form->Seams.EditTask = [](int, int, const QString &, const QString &, const QString &, int &, int &, bool) {
             return mrCancel;
         };
         // Fills the list before the window is shown, so it appears complete from the start.
         Form->ShowSchedules();
         Form->show();
         Keep = std::move(Form);
     }},
    {"planer-task-wizard",
     [](std::unique_ptr<QWidget> &) {
         // The planner's new scheduled task: the settings page of a schedule.
         static QTemporaryDir Dir;
         TTaskScheduleDialog *D = TaskScheduleDialog();
         // No task is registered first, in contrast to OpenTaskWizard, and Execute gets -1 where
         // that function passes 1. So the wizard begins with a new task.
         D->InitTaskScheduler(RecordingScheduler(Dir));
         D->Program = QStringLiteral("/usr/bin/VxPlaner");
         D->Execute(-1, paSchedule, QStringLiteral("/home/anna/Voskarex/"), QStringLiteral("Daily documents"),
                    QStringLiteral(" -hide -logmode:1"), false);
     }},
    {"task-wizard", [](std::unique_ptr<QWidget> &) { OpenTaskWizard(0); }},
    {"task-wizard-daily", [](std::unique_ptr<QWidget> &) { OpenTaskWizard(1); }},
    {"task-wizard-weekly", [](std::unique_ptr<QWidget> &) { OpenTaskWizard(2); }},
    {"task-wizard-monthly", [](std::unique_ptr<QWidget> &) { OpenTaskWizard(3); }},
    {"task-wizard-once", [](std::unique_ptr<QWidget> &) { OpenTaskWizard(4); }},
    {"task-wizard-logon", [](std::unique_ptr<QWidget> &) { OpenTaskWizard(5); }},
    {"task-wizard-wakeup", [](std::unique_ptr<QWidget> &) { OpenTaskWizard(6); }},
    {"task-wizard-account", [](std::unique_ptr<QWidget> &) { OpenTaskWizard(7); }},
    {"advanced-schedule",
     [](std::unique_ptr<QWidget> &) {
         TAdvancedSettings Set;
         // Switches all six options on, so that the fields belonging to them are in use and the
         // values below are shown.
         Set.UseEndDate = Set.RepeatTask = Set.UseLimit = Set.PowerOnly = Set.StopBattery = Set.ReRun = true;
         TryQDateTimeToDateTime(QDateTime(QDate(2027, 12, 31), QTime(18, 0)), Set.EndDate);
         // The three values are minutes: 90 is an hour and a half, 720 is 12 hours and 4320 is
         // three days.
         Set.MinutesInterval = 90;
         Set.MinutesDuration = 720;
         Set.MinutesLimit = 4320;
         EditAdvancedSettings(Set);
     }},
};

} // namespace

// Looks up the window, arms a timer for the picture and then opens the window. For a modal window
// the timer fires inside Open; for a non-modal one it fires in the application's loop started
// afterwards. Grab repeats itself until the window is ready, saves the picture and ends whichever
// loop is running. The exit code is 0 for a saved picture, 1 when none was saved and 2 for wrong
// arguments.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Works only as the single argument. The application object exists by now, so even the list
    // needs a platform that Qt can connect to.
    if (argc == 2 && QByteArray(argv[1]) == "--list") {
        for (const TWindow &W : Windows)
            std::printf("%s\n", W.Name);
        return 0;
    }
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s WINDOW light|dark OUT.png [LANG] | --list\n", argv[0]);
        return 2;
    }
    // Translation, language and style come before the window is opened, as the fixtures fetch
    // their texts while they build it. A later change would leave those texts in the first
    // language.
    InitTranslation(ProgramDir + QStringLiteral("locale"), {QString::fromLatin1(DialogsTextDomain)});
    // As the program sets a chosen language: texts, Qt's own texts and the locale.
    ChangeLanguage(argc > 4 ? QString::fromLocal8Bit(argv[4]) : QStringLiteral("en"));
    SetDarkStyleName(DefaultDarkStyleName);
    SwitchStyle(QByteArray(argv[2]) == "dark");
    const QByteArray Name = argv[1];
    const QString Out = QString::fromLocal8Bit(argv[3]);
    const TWindow *Window = nullptr;
    // Runs through the whole table without stopping, so with two entries of one name the later one
    // would be opened.
    for (const TWindow &W : Windows)
        if (Name == W.Name)
            Window = &W;
    if (!Window) {
        std::fprintf(stderr, "unknown window: %s\n", Name.constData());
        return 2;
    }

    bool Saved = false;
    // Tells after Open whether the picture has been dealt with. A quit() issued before app.exec()
    // is not remembered, so entering the loop after a modal window had closed would leave the
    // program waiting without an end.
    bool Done = false;
    // Declared after app and so destroyed before it, which Qt requires of widgets. Grab reads it
    // by reference, since Open fills it later.
    std::unique_ptr<QWidget> Keep;
    // The picture is taken once the window is shown on the X server; a busy
    // machine can take many seconds for that.
    int Tries = 0;
    // Prefers the active modal widget, then the window in Keep, then a visible top-level window
    // that is no menu, which is how the text viewers are found. The lambda refers to itself and to
    // main's locals by reference; that holds because the loops it runs in end before main returns.
    std::function<void()> Grab = [&] {
        QWidget *Form = QApplication::activeModalWidget();
        if (!Form)
            Form = Keep.get();
        // With a window already chosen the test on Form makes the loop pass over the rest, so it
        // serves as a fallback. Menus are left out because they are added to the picture's frame
        // further down and must not be closed as the window itself.
        for (QWidget *W : QApplication::topLevelWidgets())
            if (!Form && W->isVisible() && W->isWindow() && !W->inherits("QMenu"))
                Form = W;
        // A window disabled is busy (a scan): wait for it as well.
        if (Form && !(Form->windowHandle() && Form->windowHandle()->isExposed() && Form->isEnabled())
            && ++Tries < 300) {
            // Tries again after 100 ms. The counter rises only while the window is not ready, and
            // its 300th rise ends the waiting after about 30 seconds. The picture is then taken as
            // the window is, so a stuck scan shows up in it rather than blocking the script.
            QTimer::singleShot(100, Grab);
            return;
        }
        if (Form) {
            // repaint() paints at once instead of queueing the work, and a popup is a window of
            // its own that needs the same. The sync below then waits for the display server, so
            // the grab reads finished pixels.
            Form->repaint();
            if (QWidget *Popup = QApplication::activePopupWidget())
                Popup->repaint();
            QGuiApplication::sync();
            // The whole screen's part under the window, popups included.
            QRect Frame = Form->frameGeometry().united(QApplication::activePopupWidget()
                                                            ? QApplication::activePopupWidget()->geometry()
                                                            : QRect());
            // A menu with its open submenu: both.
            for (QWidget *W : QApplication::topLevelWidgets())
                if (W->isVisible() && W->inherits("QMenu"))
                    Frame = Frame.united(W->geometry());
            // Window id 0 means the screen, so popups lying over or beside the window are
            // included; a grab of the window alone would lack them. A picture that cannot be
            // written leaves Saved false and leads to exit code 1.
            Saved = Form->screen()->grabWindow(0, Frame.x(), Frame.y(), Frame.width(), Frame.height()).save(Out);
            // Ends the loop of a modal window, so that Open returns to main. For a non-modal
            // window it is quit() below that ends the waiting.
            Form->close();
        }
        Done = true;
        app.quit();
    };
    // A second for the window's own start (folders loading, popups opening).
    QTimer::singleShot(1000, Grab);
    // For a modal window this returns after Grab has closed it, which is why the timer had to be
    // armed before. A non-modal one comes back at once with Done still false.
    Window->Open(Keep);
    // A modal window has had its picture taken by now.
    if (!Done)
        app.exec();
    return Saved ? 0 : 1;
}
