/*
 * Drives the watchdog's main window and its tray icon around Dog, which holds the monitors, the
 * interval, the counters and the settings. The controls write what the user changes into Dog, and
 * UpdateList, ShowMonitor and UpdateDisplay read it back; FFilling marks the times when code fills
 * the controls, so that their signals are not taken for user input. While monitoring runs, a
 * one-second timer calls Dog.Tick and renews the display. Closing the window either moves it to
 * the background or ends the program, depending on GoStandby, which has to be set before close().
 */
#include "watchdog/DirectMain.h"

#include "companion/CompanionUtils.h"
#include "controls/ImageLoader.h"
#include "controls/ScreenFit.h"
#include "controls/ShowInfoDlg.h"
#include "controls/StartScreen.h"
#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/VxUtils.h"
#include "core/sys/InitProg.h"
#include "core/sys/WinShell.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/FileErrors.h"
#include "core/text/Translate.h"
#include "platform/DesktopLinks.h"
#include "watchdog/ShowHint.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>

#include <iterator>
#include <utility>

namespace {

constexpr int StartScreenMs = 3000;
constexpr int TickMs = 1000;
constexpr int DesignedWidth = 720;
constexpr int DesignedHeight = 620;
// Clock colours ($00BBGGRR).
constexpr TColor clCrimson = 0x3C14DC;
constexpr TColor clGreen = 0x008000;

const QString Crlf = QStringLiteral("\r\n");

// The tray icons of the three states: off, waiting, files pending.
QIcon MakeStateIcon(const QColor &Fill)
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 2));
    p.setBrush(Fill);
    p.drawEllipse(QRectF(3, 3, 26, 26));
    p.setPen(QPen(Qt::white, 3));
    p.drawLine(QPointF(16, 16), QPointF(16, 7));
    p.drawLine(QPointF(16, 16), QPointF(23, 16));
    return QIcon(pm);
}

// Pads with a leading zero and does not shorten longer numbers: 3 gives "03", 12 stays "12".
QString TwoDigits(int N)
{
    return QStringLiteral("%1").arg(N, 2, 10, QLatin1Char('0'));
}

} // namespace

// The order of the steps matters. The seams are filled first because handlers connected later call
// them, the controls exist before Dog's signals are connected because those write to the log box,
// and Load comes after the connections so that anything it reports reaches the window. Only then
// are the loaded settings put into the controls.
TMainForm::TMainForm(const QString &SettingsDir, const TWatchdogOptions &Options, TMainFormSeams ASeams,
                     QWidget *Parent)
    : QWidget(Parent), Seams(std::move(ASeams)), FOptions(Options)
{
    setObjectName(QStringLiteral("MainForm"));
    // Just the seams left empty get the real function, so a test can replace one and keep the
    // others. Those that use ListItemDialog or btnAdd read these members when they are called, not
    // here, where both are still to be created.
    if (!Seams.ShowInfo)
        Seams.ShowInfo = [](const QString &Text) { ShowInfoMessage(Text); };
    if (!Seams.Ask)
        Seams.Ask = [](const QString &Text) { return AskConfirmation(Text); };
    if (!Seams.ChooseTask)
        Seams.ChooseTask = [this](const QString &StartDir) {
            return QFileDialog::getOpenFileName(this, Tr("Select a backup task with the settings to be used"), StartDir,
                                                Tr("Backup tasks") + QStringLiteral(" (*.buj);;")
                                                    + Tr("all") + QStringLiteral(" (*)"));
        };
    if (!Seams.ChooseDir)
        Seams.ChooseDir = [this](const QString &Title, const QString &Desc, const QStringList &Dirs) {
            return ListItemDialog->Execute(btnAdd->mapToGlobal(QPoint(0, btnAdd->height())), Title, Desc, Dirs);
        };
    if (!Seams.TrayAvailable)
        Seams.TrayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    if (!Seams.RunAndWait)
        Seams.RunAndWait = [](const QString &Program, const QStringList &Args, QString &Error) {
            QProcess p;
            p.start(Program, Args);
            // A program that could not be started gives -1 and a text in Error. One that started
            // and then crashed gives -1 as well, but leaves Error as it was.
            if (!p.waitForStarted()) {
                Error = p.errorString();
                return -1;
            }
            // Waits in slices of 100 ms and handles events between them, so the window is
            // repainted and the backup timer goes on while the other program is open. The caller
            // therefore has to expect that other handlers run before this returns.
            while (!p.waitForFinished(100))
                QApplication::processEvents();
            return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        };
    if (!Seams.StartDetached)
        Seams.StartDetached = [](const QString &Program) { QProcess::startDetached(Program, {}); };

    ProgVersName = QStringLiteral("VxWatchdog - Vers. 1.1");
    FilterDialog = new TShowFilterDialog(this);
    ListItemDialog = new TSelectListItemDialog(this);
    BuildControls();
    tmBackupTimer = new QTimer(this);
    tmBackupTimer->setInterval(TickMs);
    connect(tmBackupTimer, &QTimer::timeout, this, &TMainForm::TimerTick);

    connect(&Dog, &TWatchdog::logLine, this, [this](const QString &Line) { meLog->appendPlainText(Line); });
    connect(&Dog, &TWatchdog::saveFailed, this, [this](const QString &Msg) { Seams.ShowInfo(Msg); });
    connect(&Dog, &TWatchdog::warning, this, [this](const QString &Text) {
        ShowHintWindow(geometry().center(), 1, windowTitle(), Text, 0);
    });
    connect(&Dog, &TWatchdog::taskMissing, this, [this](const QString &Text) {
        // Started hidden, a missing task is told once in the tray.
        if (FOptions.Hide && FTray)
            FTray->showMessage(ProgVersName, Text);
    });
    // A burst of changes renews the list once, not once per file.
    connect(&Dog, &TWatchdog::stateChanged, this, [this] {
        if (FListQueued)
            return;
        // The zero timer fires when control is back in the event loop, after the burst. The flag
        // is cleared before the list is renewed, so a change reported during the renewal queues
        // another one.
        FListQueued = true;
        QTimer::singleShot(0, this, [this] {
            FListQueued = false;
            UpdateList();
        });
    });

    Dog.Load(SettingsDir);
    // A hidden start needs the background mode whatever was saved. This has to follow Load, which
    // would otherwise replace the value, and precede the check box, from which SaveSettings takes
    // it again.
    if (FOptions.Hide)
        Dog.Config.SysTray = true;
    cbSysTray->setChecked(Dog.Config.SysTray);
    cbWriteLog->setChecked(Dog.Config.WriteLog);
    // A saved size counts only when both numbers are above zero. The height is then raised to the
    // designed one while the width is taken as it is: 800 x 500 opens as 800 x 620.
    if (Dog.Config.Width > 0 && Dog.Config.Height > 0)
        resize(Dog.Config.Width, std::max(Dog.Config.Height, DesignedHeight));
    else
        resize(DesignedWidth, DesignedHeight);
    if (Dog.Config.Left >= 0 && Dog.Config.Top >= 0)
        move(Dog.Config.Left, Dog.Config.Top);
    pmiStartup->setChecked(FileExists(JoinPath(GetStartupDir(), WatchdogLinkName)));
    // A link that exists is written anew at each start, so it names the folder the program runs
    // from now. The setChecked above does not run the menu handler, which listens to triggered, a
    // signal sent for a user's choice.
    if (pmiStartup->isChecked())
        WriteStartupLink(true);
    SetIntervalView(IntervalToView(Dog.BuInterval));
    cpWait->hide();
    SetTrayState(tbsOff);
    pmiStartImm->setEnabled(false);
    Retranslate();
    UpdateList();
    ShowMonitor(Dog.Monitors.empty() ? -1 : 0);
}

TMainForm::~TMainForm()
{
    tmBackupTimer->stop();
    // The start screen has no parent that would delete it. When its timer has already done so the
    // pointer is null, and the delete does nothing.
    delete FStartScreen;
}

// Creates the controls, menus and connections but leaves nearly all texts empty for Retranslate.
// Labels and menu entries without a member of their own are found there by object name, so a name
// changed here must be changed there too, or findChild returns null. Initial states set before the
// connect calls further down do not reach the handlers.
void TMainForm::BuildControls()
{
    // At a large scale the window scrolls rather than squeeze its controls.
    auto *main = new QVBoxLayout(ScrollingPage(this));
    auto *dirsBox = new QGroupBox(this);
    dirsBox->setObjectName(QStringLiteral("gbDirs"));
    auto *dirs = new QGridLayout(dirsBox);
    lbDirs = new QListWidget(dirsBox);
    lbDirs->setObjectName(QStringLiteral("lbDirs"));
    dirs->addWidget(lbDirs, 0, 0, 1, 4);
    btnAdd = new QPushButton(dirsBox);
    btnRemove = new QPushButton(dirsBox);
    bbFilter = new QPushButton(dirsBox);
    bbEdit = new QPushButton(dirsBox);
    dirs->addWidget(btnAdd, 1, 0);
    dirs->addWidget(btnRemove, 1, 1);
    dirs->addWidget(bbFilter, 1, 2);
    dirs->addWidget(bbEdit, 1, 3);
    edTask = new QLineEdit(dirsBox);
    edBuDest = new QLineEdit(dirsBox);
    edTask->setReadOnly(true);
    edBuDest->setReadOnly(true);
    auto *laTask = new QLabel(dirsBox);
    laTask->setObjectName(QStringLiteral("laTask"));
    auto *laDest = new QLabel(dirsBox);
    laDest->setObjectName(QStringLiteral("laDest"));
    dirs->addWidget(laTask, 2, 0);
    dirs->addWidget(edTask, 2, 1, 1, 3);
    dirs->addWidget(laDest, 3, 0);
    dirs->addWidget(edBuDest, 3, 1, 1, 3);
    laBuMethod = new QLabel(dirsBox);
    laCompress = new QLabel(dirsBox);
    dirs->addWidget(laBuMethod, 4, 0, 1, 2);
    dirs->addWidget(laCompress, 4, 2, 1, 2);
    auto *laBak = new QLabel(dirsBox);
    laBak->setObjectName(QStringLiteral("laBakCount"));
    edBakCount = new QSpinBox(dirsBox);
    // The same limit as in the copy thread, which knows the versions 1 to 3 of a file; 0 keeps
    // none.
    edBakCount->setRange(0, 3);
    dirs->addWidget(laBak, 5, 0, 1, 2);
    dirs->addWidget(edBakCount, 5, 2);
    main->addWidget(dirsBox, 2);

    auto *timing = new QHBoxLayout;
    cbPeriodic = new QCheckBox(this);
    reInterval = new QSpinBox(this);
    cbIntUnit = new QComboBox(this);
    // Three empty entries make the positions exist; Retranslate gives them their texts. The index
    // is cast to TIntervalUnit when it is read, so the order must stay that of the enumeration.
    cbIntUnit->addItems({QString(), QString(), QString()});
    timing->addWidget(cbPeriodic);
    timing->addWidget(reInterval);
    timing->addWidget(cbIntUnit);
    timing->addStretch();
    cpWait = new TClkProgress(this);
    laFiles = new QLabel(this);
    laCount = new QLabel(this);
    laNoSched = new QLabel(this);
    sbViewFiles = new QPushButton(this);
    timing->addWidget(cpWait);
    timing->addWidget(laCount);
    timing->addWidget(laNoSched);
    timing->addWidget(laFiles);
    timing->addWidget(sbViewFiles);
    main->addLayout(timing);
    auto *opts = new QHBoxLayout;
    cbSysTray = new QCheckBox(this);
    cbWriteLog = new QCheckBox(this);
    opts->addWidget(cbSysTray);
    opts->addWidget(cbWriteLog);
    opts->addStretch();
    main->addLayout(opts);

    auto *logLabel = new QLabel(this);
    logLabel->setObjectName(QStringLiteral("laLog"));
    main->addWidget(logLabel);
    meLog = new QPlainTextEdit(this);
    meLog->setReadOnly(true);
    meLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    main->addWidget(meLog, 3);
    auto *logRow = new QHBoxLayout;
    bbCopy = new QPushButton(this);
    bbClear = new QPushButton(this);
    bbShowLog = new QPushButton(this);
    logRow->addWidget(bbCopy);
    logRow->addWidget(bbClear);
    logRow->addWidget(bbShowLog);
    logRow->addStretch();
    main->addLayout(logRow);

    auto *buttons = new QHBoxLayout;
    bbMenu = new QPushButton(this);
    bbStart = new QPushButton(this);
    bbStop = new QPushButton(this);
    bbQuit = new QPushButton(this);
    buttons->addWidget(bbMenu);
    buttons->addStretch();
    buttons->addWidget(bbStart);
    buttons->addWidget(bbStop);
    buttons->addWidget(bbQuit);
    main->addLayout(buttons);
    bbStop->setEnabled(false);
    sbViewFiles->hide();

    // The buttons' pictures come from the icon set of the chosen style.
    const std::pair<QPushButton *, const char *> glyphs[] = {
        {btnAdd, "add"},         {btnRemove, "remove"},   {bbEdit, "edit"},       {sbViewFiles, "doc-view"},
        {bbCopy, "paste"},       {bbClear, "doc-delete"}, {bbShowLog, "doc-open"}, {bbMenu, "prefs"},
        {bbStart, "start"},      {bbStop, "stop"},        {bbQuit, "close"},
    };
    // A picture's index in the image list is its row in the table above. Names and icons are both
    // taken from that table in the same order, so a new button needs one new row and nothing else.
    QStringList names;
    for (const auto &[button, name] : glyphs)
        names << QString::fromLatin1(name);
    imlGlyphs = new TSVGIconImageList(names, 16, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});
    for (int i = 0; i < int(std::size(glyphs)); ++i)
        glyphs[i].first->setIcon(imlGlyphs->Icon(i));

    pmTaskbar = new QMenu(this);
    QAction *open = pmTaskbar->addAction(QStringLiteral("Voskara"));
    QFont bold = open->font();
    bold.setBold(true);
    open->setFont(bold);
    open->setObjectName(QStringLiteral("pmiVoskara"));
    connect(open, &QAction::triggered, this, [this] {
        const QString vx = GetMainProgramPath();
        if (!vx.isEmpty())
            Seams.StartDetached(vx);
    });
    pmiStartImm = pmTaskbar->addAction(QString());
    // Only leaves a request in Dog; the copying is not started inside the menu handler.
    connect(pmiStartImm, &QAction::triggered, this, [this] { Dog.InstantBackup = true; });
    pmiStartStop = pmTaskbar->addAction(QString());
    connect(pmiStartStop, &QAction::triggered, this, [this] {
        if (Dog.Monitoring())
            StopMonitoring();
        else
            StartMonitoring();
    });
    QAction *edit = pmTaskbar->addAction(QString());
    edit->setObjectName(QStringLiteral("pmiProg"));
    connect(edit, &QAction::triggered, this, [this] {
        showNormal();
        raise();
        activateWindow();
    });
    QAction *quit = pmTaskbar->addAction(QString());
    quit->setObjectName(QStringLiteral("pmiQuit"));
    connect(quit, &QAction::triggered, this, [this] {
        StopMonitoring();
        // Cleared before close(), because closeEvent runs within that call and would otherwise put
        // the window back into the tray instead of ending the program.
        GoStandby = false;
        close();
    });
    pmTaskbar->addSeparator();
    // Has no handler: choosing it just closes the menu.
    pmTaskbar->addAction(QString())->setObjectName(QStringLiteral("pmiCancel"));

    pmSettings = new QMenu(this);
    pmiStartup = pmSettings->addAction(QString());
    pmiStartup->setCheckable(true);
    connect(pmiStartup, &QAction::triggered, this, [this](bool On) {
        const QString link = JoinPath(GetStartupDir(), WatchdogLinkName);
        if (!On) {
            DeleteFileIfExists(link);
        } else if (!FileExists(link) && !WriteStartupLink(true)) {
            Seams.ShowInfo(Tr("Error creating desktop shortcut!") + Crlf + FormatLastSystemError());
            // Takes the tick back when the link could not be written. This sends toggled but not
            // triggered, so the handler is not entered a second time.
            pmiStartup->setChecked(false);
        }
    });
    QAction *reset = pmSettings->addAction(QString());
    reset->setObjectName(QStringLiteral("pmiReset"));
    connect(reset, &QAction::triggered, this, [this] { resize(DesignedWidth, DesignedHeight); });
    QAction *version = pmSettings->addAction(QString());
    version->setObjectName(QStringLiteral("pmiVersion"));
    connect(version, &QAction::triggered, this, [this] {
        Seams.ShowInfo(GetPackageInfoText(GetMainProgramPath(), ProgramDate, 3));
    });
    connect(bbMenu, &QPushButton::clicked, this,
            [this] { pmSettings->popup(bbMenu->mapToGlobal(QPoint(0, bbMenu->height()))); });

    connect(lbDirs, &QListWidget::currentRowChanged, this, &TMainForm::ShowMonitor);
    connect(lbDirs, &QListWidget::itemDoubleClicked, this, [this] {
        const int i = lbDirs->currentRow();
        // A double click opens the task for editing as long as this monitor has no active
        // directory watch.
        if (i >= 0 && !Dog.Monitors[size_t(i)]->DirWatch)
            EditTask();
    });
    connect(lbDirs, &QListWidget::itemChanged, this, [this](QListWidgetItem *Item) {
        // UpdateList sets texts, icons and check states, and each of these changes sends
        // itemChanged as well. Without this test they would count as ticks by the user, and
        // UpdateList would be called from within itself.
        if (FFilling)
            return;
        const int i = lbDirs->row(Item);
        if (Dog.Monitoring()) {
            UpdateList(); // not while watching: the tick is undone
            return;
        }
        // The list is filled again from Dog afterwards, so the box shows the status the monitor
        // really has and not merely the click.
        Dog.SetTicked(i, Item->checkState() == Qt::Checked);
        UpdateList();
        UpdateDisplay();
    });
    connect(edBakCount, &QSpinBox::valueChanged, this, [this](int Value) {
        const int i = lbDirs->currentRow();
        // Selecting another row makes ShowMonitor fill the spin box. The flag keeps that value
        // from being stored as if it had been typed, and without a selected row there is no
        // monitor to store it in.
        if (!FFilling && i >= 0)
            Dog.Monitors[size_t(i)]->RetainBak = Value;
    });
    connect(btnAdd, &QPushButton::clicked, this, [this] {
        const int i = lbDirs->currentRow();
        // The dialog opens in the folder of the selected monitor's task, or in the general task
        // folder when no row is selected.
        const QString start = i >= 0 ? GetParentDir(Dog.Monitors[size_t(i)]->BuTask) : Dog.Config.JobDir;
        const QString task = Seams.ChooseTask(start);
        if (!task.isEmpty())
            AddDirectory(task);
    });
    connect(btnRemove, &QPushButton::clicked, this, [this] {
        const int i = lbDirs->currentRow();
        if (i < 0 || !Seams.Ask(Tr("Remove selected directory from list?")))
            return;
        Dog.RemoveMonitor(i);
        UpdateList();
        // Keeps the selection at the same row or moves it to the new last one. Removing row 2 of
        // three leaves two monitors and shows row 1; removing the only one gives -1, which clears
        // the fields.
        ShowMonitor(std::min(i, int(Dog.Monitors.size()) - 1));
    });
    connect(bbFilter, &QPushButton::clicked, this, [this] {
        const int i = lbDirs->currentRow();
        if (i >= 0)
            FilterDialog->Execute(Dog.Monitors[size_t(i)]->MonFilter);
    });
    connect(bbEdit, &QPushButton::clicked, this, &TMainForm::EditTask);
    connect(cbPeriodic, &QCheckBox::toggled, this, [this](bool On) {
        reInterval->setEnabled(On);
        cbIntUnit->setEnabled(On);
        if (!FFilling)
            Dog.BuInterval = ShownInterval();
    });
    connect(cbIntUnit, &QComboBox::currentIndexChanged, this, [this](int Unit) {
        if (FFilling)
            return;
        // A new unit brings its own range and default number; the number shown before is replaced,
        // not converted. SetIntervalView holds back the other handlers meanwhile, so the interval
        // is stored once, from the finished view.
        SetIntervalView(UnitDefaults(TIntervalUnit(Unit)));
        Dog.BuInterval = ShownInterval();
    });
    connect(reInterval, &QSpinBox::valueChanged, this, [this] {
        if (!FFilling)
            Dog.BuInterval = ShownInterval();
    });
    connect(cbSysTray, &QCheckBox::toggled, this, [this](bool On) {
        Dog.Config.SysTray = On;
        bbQuit->setToolTip(On ? Tr("Move program to background") : Tr("Quit program and save settings"));
    });
    connect(cbWriteLog, &QCheckBox::toggled, this, [this](bool On) { Dog.Config.WriteLog = On; });
    connect(bbCopy, &QPushButton::clicked, this, [this] {
        const QString sel = meLog->textCursor().selectedText();
        QApplication::clipboard()->setText(sel.isEmpty() ? meLog->toPlainText() : sel);
    });
    connect(bbClear, &QPushButton::clicked, meLog, &QPlainTextEdit::clear);
    connect(bbShowLog, &QPushButton::clicked, this, &TMainForm::ShowLogFile);
    connect(sbViewFiles, &QPushButton::clicked, this, &TMainForm::ShowPendingFiles);
    connect(bbStart, &QPushButton::clicked, this, [this] {
        // The button has two meanings. While monitoring runs it asks for an immediate backup and
        // locks itself; the next UpdateDisplay releases it again if files are still pending.
        // Otherwise it starts the monitoring.
        if (Dog.Monitoring()) {
            Dog.InstantBackup = true;
            bbStart->setEnabled(false);
            return;
        }
        if (StartMonitoring() && cbSysTray->isChecked()) {
            // Set before close(), since closeEvent reads it during that call to decide between the
            // background and the end of the program.
            GoStandby = true;
            close();
        }
    });
    connect(bbStop, &QPushButton::clicked, this, &TMainForm::StopMonitoring);
    connect(bbQuit, &QPushButton::clicked, this, &TMainForm::QuitClicked);
}

// Sets the texts in the current language. Those that depend on the state are chosen by asking Dog,
// so it may also be called while monitoring runs. StartMonitoring and StopMonitoring set the same
// texts for the start button's hint and the start/stop entry, so a new wording has to be entered
// there as well.
void TMainForm::Retranslate()
{
    setWindowTitle(Tr("File change monitoring with direct backup") + QStringLiteral(" (") + ProgramName
                   + GetBitnessText() + QStringLiteral(" ") + GetProgramVersionText(3, GetBuildVersion())
                   + QStringLiteral(")"));
    findChild<QGroupBox *>(QStringLiteral("gbDirs"))->setTitle(Tr("Directories to be monitored"));
    findChild<QLabel *>(QStringLiteral("laTask"))->setText(Tr("Associated backup task"));
    findChild<QLabel *>(QStringLiteral("laDest"))->setText(Tr("Destination:"));
    findChild<QLabel *>(QStringLiteral("laBakCount"))->setText(Tr("Retain previous file versions:"));
    findChild<QLabel *>(QStringLiteral("laLog"))->setText(Tr("Backup log:"));
    btnAdd->setText(Tr("Add directory"));
    btnRemove->setText(Tr("Remove directory"));
    bbFilter->setText(Tr("Show filter settings"));
    bbEdit->setText(Tr("Edit backup task"));
    cbPeriodic->setText(Tr("Enable periodic backups") + QStringLiteral(" - ") + Tr("Check for backup every"));
    cbIntUnit->setItemText(iuSeconds, Tr("seconds"));
    cbIntUnit->setItemText(iuMinutes, Tr("minute(s)"));
    cbIntUnit->setItemText(iuHours, Tr("hour(s)"));
    cbSysTray->setText(Tr("Keep running in background"));
    cbWriteLog->setText(Tr("Write log to file"));
    bbCopy->setText(Tr("Copy"));
    bbClear->setText(Tr("Clear"));
    bbShowLog->setText(Tr("Show log file"));
    laNoSched->setText(Tr("Not scheduled"));
    sbViewFiles->setText(Tr("Show files"));
    bbMenu->setText(Tr("Open menu"));
    bbStart->setText(Tr("Start"));
    bbStart->setToolTip(Dog.Monitoring() ? Tr("Start immediate backup") : Tr("Start monitoring the selected directories"));
    bbStop->setText(Tr("Stop"));
    bbQuit->setText(Tr("Quit"));
    bbQuit->setToolTip(cbSysTray->isChecked() ? Tr("Move program to background") : Tr("Quit program and save settings"));
    pmiStartImm->setText(Tr("Start immediate backup"));
    pmiStartStop->setText(Dog.Monitoring() ? Tr("Stop monitoring") : Tr("Start monitoring"));
    findChild<QAction *>(QStringLiteral("pmiProg"))->setText(Tr("Edit monitoring"));
    findChild<QAction *>(QStringLiteral("pmiQuit"))->setText(Tr("Quit monitoring"));
    findChild<QAction *>(QStringLiteral("pmiCancel"))->setText(Tr("Cancel"));
    pmiStartup->setText(Tr("Start on logon"));
    findChild<QAction *>(QStringLiteral("pmiReset"))->setText(Tr("Reset window to default size"));
    findChild<QAction *>(QStringLiteral("pmiVersion"))->setText(Tr("Version info"));
    laFiles->setText(TWatchdog::FileCountText(Dog.FileCount));
}

void TMainForm::SetIntervalView(const TIntervalView &View)
{
    // Without the flag, changing the unit would run the handler of cbIntUnit, which calls this
    // method again with the defaults of the unit and stores an interval read from half-filled
    // controls.
    FFilling = true;
    cbPeriodic->setChecked(View.Periodic);
    cbIntUnit->setCurrentIndex(View.Unit);
    // The range has to come before the value, because a spin box cuts a value to its present
    // range: with 1 to 24 still set, 30 would become 24.
    reInterval->setRange(View.Min, View.Max);
    reInterval->setSingleStep(View.Step);
    reInterval->setValue(View.Value);
    reInterval->setEnabled(View.Periodic);
    cbIntUnit->setEnabled(View.Periodic);
    reInterval->setToolTip(Tr("Number of ") + cbIntUnit->currentText());
    FFilling = false;
}

int TMainForm::ShownInterval() const
{
    // Reads the controls and not Dog. The limits and the step are left as TIntervalView sets them,
    // since the conversion is about the shown number and its unit.
    TIntervalView v;
    v.Periodic = cbPeriodic->isChecked();
    v.Unit = TIntervalUnit(cbIntUnit->currentIndex());
    v.Value = reInterval->value();
    return ViewToSeconds(v);
}

QString TMainForm::ShownIntervalUnit() const
{
    return cbIntUnit->currentText();
}

// Matches the rows to Dog.Monitors by position: surplus rows go from the end, missing ones are
// appended, and then each row is filled again. The items are kept rather than cleared because this
// runs every second while monitoring, and a rebuilt list would lose its selection and scroll
// position.
void TMainForm::UpdateList()
{
    FFilling = true;
    const int current = lbDirs->currentRow();
    // takeItem hands the item over to the caller, so it has to be deleted here.
    while (lbDirs->count() > int(Dog.Monitors.size()))
        delete lbDirs->takeItem(lbDirs->count() - 1);
    const QStyle *st = style();
    for (int i = 0; i < int(Dog.Monitors.size()); ++i) {
        const TMonTask &m = *Dog.Monitors[size_t(i)];
        if (i >= lbDirs->count())
            lbDirs->addItem(new QListWidgetItem);
        QListWidgetItem *item = lbDirs->item(i);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setText(Dog.MonitorText(i));
        item->setCheckState(m.MonStatus == mtEnabled ? Qt::Checked : Qt::Unchecked);
        const TRunStatus rs = m.GetRunStatus();
        // An invalid task comes before the run status, so its error icon is not hidden by a copy
        // or a watch still reported. A monitor that is neither copying nor watching gets an empty
        // icon, which removes an older one.
        item->setIcon(m.MonStatus == mtInvalid ? st->standardIcon(QStyle::SP_MessageBoxCritical)
                      : rs == rsBackup         ? st->standardIcon(QStyle::SP_DialogSaveButton)
                      : rs == rsWatch          ? st->standardIcon(QStyle::SP_FileDialogContentsView)
                                               : QIcon());
    }
    // The remembered row may have been cut off above; then the list's own choice stays. A value of
    // -1 passes the test and leaves nothing selected.
    if (current < lbDirs->count())
        lbDirs->setCurrentRow(current);
    FFilling = false;
}

void TMainForm::ShowMonitor(int Index)
{
    // The list's currentRowChanged signal leads here, and setCurrentRow below sends it again. The
    // flag ends that circle and also ignores row changes made by UpdateList.
    if (FFilling)
        return;
    FFilling = true;
    // Any index outside the list, -1 included, means that no monitor is shown. The flag is still
    // set here, so the 0 in the spin box is not written into a monitor.
    if (Index < 0 || Index >= int(Dog.Monitors.size())) {
        edTask->clear();
        edBuDest->clear();
        laBuMethod->clear();
        laCompress->clear();
        edBakCount->setValue(0);
        bbFilter->setEnabled(false);
        bbEdit->setEnabled(false);
        btnRemove->setEnabled(false);
    } else {
        const TMonTask &m = *Dog.Monitors[size_t(Index)];
        if (lbDirs->currentRow() != Index)
            lbDirs->setCurrentRow(Index);
        edTask->setText(m.BuTask);
        edBuDest->setText(m.DestDir);
        laBuMethod->setText(Tr("Method: ") + MethodText(m.DestMode));
        laCompress->setText(m.Compress == 0 ? Tr("No compression")
                                            : Tr("Compress files") + QStringLiteral(" ")
                                                  + (m.Compress == 1 ? Tr("as gz") : Tr("as zip")));
        edBakCount->setValue(m.RetainBak);
        bbFilter->setEnabled(true);
        bbEdit->setEnabled(true);
        // Selecting a row while monitoring runs must not release the button that StartMonitoring
        // has locked.
        btnRemove->setEnabled(!Dog.Monitoring());
    }
    FFilling = false;
}

void TMainForm::showEvent(QShowEvent *Event)
{
    QWidget::showEvent(Event);
    // Qt sends this event again whenever the window comes back from the tray. Checking the
    // monitors and jumping to the first one belong to the first time only.
    if (FShownOnce)
        return;
    FShownOnce = true;
    // After a forced start the monitoring may already be running when the window is first shown;
    // the monitors are then left alone.
    if (!Dog.Monitoring())
        Dog.CheckMonitors();
    UpdateList();
    ShowMonitor(Dog.Monitors.empty() ? -1 : 0);
    meLog->verticalScrollBar()->setValue(meLog->verticalScrollBar()->maximum());
}

// Returns false, after a message, when Dog did not start. The buttons, the timer and the clock are
// then untouched; the list alone is renewed, so that it shows the status each monitor has now.
bool TMainForm::StartMonitoring()
{
    Dog.BuInterval = ShownInterval();
    if (!Dog.StartMonitoring()) {
        UpdateList();
        Seams.ShowInfo(Tr("Please specify at least one directory to be monitored!"));
        return false;
    }
    laFiles->setText(TWatchdog::FileCountText(Dog.FileCount));
    laNoSched->hide();
    sbViewFiles->hide();
    btnRemove->setEnabled(false);
    cbPeriodic->setEnabled(false);
    bbStop->setEnabled(true);
    bbStart->setToolTip(Tr("Start immediate backup"));
    pmiStartStop->setText(Tr("Stop monitoring"));
    tmBackupTimer->start();
    // The turn has to be set before the first position is computed from it. An interval of 0 means
    // there is no countdown: the clock gets a turn of 1 and stays hidden.
    cpWait->SetTurn(std::max(1, Dog.BuInterval));
    cpWait->Reset();
    cpWait->setVisible(Dog.BuInterval > 0);
    SetTrayState(tbsWait);
    UpdateList();
    UpdateDisplay();
    return true;
}

// Puts the controls into fixed states instead of switching them over, because quitting calls it
// too, whether or not monitoring was running.
void TMainForm::StopMonitoring()
{
    Dog.StopMonitoring();
    tmBackupTimer->stop();
    laCount->clear();
    laFiles->clear();
    bbStart->setEnabled(true);
    bbStop->setEnabled(false);
    cbPeriodic->setEnabled(true);
    SetTrayState(tbsOff);
    if (FTray)
        FTray->setToolTip(ProgVersName);
    laNoSched->show();
    sbViewFiles->hide();
    cpWait->Reset();
    cpWait->hide();
    pmiStartStop->setText(Tr("Start monitoring"));
    bbStart->setToolTip(Tr("Start monitoring the selected directories"));
    UpdateList();
    // Keeps the selected row and takes row 0 when none is selected. With an empty list 0 < 0
    // fails, and -1 clears the fields. The call is also what enables the remove button again.
    ShowMonitor(std::max(0, lbDirs->currentRow()) < int(Dog.Monitors.size()) ? std::max(0, lbDirs->currentRow()) : -1);
}

void TMainForm::UpdateDisplay()
{
    const bool pending = Dog.FileCount > 0;
    // After a reset the second colour grows over a white disc: crimson when files are pending,
    // green when there are none.
    cpWait->SetColors(clWhite, pending ? clCrimson : clGreen);
    // During monitoring the button stands for an immediate backup, which needs pending files;
    // without monitoring it is the start button and stays enabled.
    bbStart->setEnabled(!Dog.Monitoring() || pending);
    pmiStartImm->setEnabled(Dog.Monitoring() && pending);
    laFiles->setText(TWatchdog::FileCountText(Dog.FileCount));
    sbViewFiles->setVisible(pending);
    const QString remaining = TWatchdog::RemainingTimeText(Dog.TimeCount);
    laCount->setText(remaining);
    if (FTray)
        FTray->setToolTip(ProgVersName + QStringLiteral("\n") + Tr("Next backup: ") + remaining + QStringLiteral("\n")
                          + TWatchdog::FileCountText(Dog.FileCount) + QStringLiteral(" ") + Tr("recognized as changed"));
    // The clock wants the time that has passed, while Dog counts what is left. With an interval of
    // 60 and 45 seconds left it is set to 15, a quarter turn.
    if (Dog.BuInterval > 0)
        cpWait->SetPosition(Dog.BuInterval - Dog.TimeCount);
}

// The display is renewed before the tick, so that the reset of the clock and the hiding of the
// file button below have the last word in this second. In the other order UpdateDisplay could undo
// both at once. The tray state is set after the tick, from the file count it left.
void TMainForm::TimerTick()
{
    UpdateDisplay();
    if (Dog.Tick()) {
        cpWait->Reset();
        sbViewFiles->hide();
    }
    SetTrayState(Dog.FileCount > 0 ? tbsRun : tbsWait);
    UpdateList();
}

QIcon TMainForm::StateIcon(TTaskBarStatus Status) const
{
    switch (Status) {
    case tbsOff:
        return MakeStateIcon(QColor(128, 128, 128));
    case tbsWait:
        return MakeStateIcon(QColor(0, 128, 0));
    case tbsRun:
        // The same red as clCrimson, whose bytes are in the order blue, green, red: 0x3C14DC is
        // 220, 20, 60.
        return MakeStateIcon(QColor(220, 20, 60));
    }
    return {};
}

void TMainForm::SetTrayState(TTaskBarStatus Status)
{
    // Called every second, so the icons are painted again only for a new state. As long as there
    // is no tray icon each call counts as a change, which gives the window its icon even when the
    // state equals the initial one.
    const bool changed = Status != TbStatus || !FTray;
    TbStatus = Status;
    if (changed) {
        setWindowIcon(StateIcon(Status));
        if (FTray)
            FTray->setIcon(StateIcon(Status));
    }
}

void TMainForm::ShowTray(bool Balloon)
{
    if (!Seams.TrayAvailable())
        return;
    // Created at the first use and kept from then on; later calls only renew its icon and hint and
    // show it again. The menu is shared with the form, which owns both.
    if (!FTray) {
        FTray = new QSystemTrayIcon(this);
        FTray->setContextMenu(pmTaskbar);
        connect(FTray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason Reason) {
            if (Reason != QSystemTrayIcon::Trigger)
                return;
            // A minimised window counts as visible for Qt and is brought back to the front. One
            // hidden in the background gives the short information window instead.
            if (isVisible()) {
                showNormal();
                raise();
                activateWindow();
            } else {
                ShowInfoWindow();
            }
        });
    }
    FTray->setIcon(StateIcon(TbStatus));
    FTray->setToolTip(ProgVersName);
    FTray->show();
    if (Balloon)
        FTray->showMessage(ProgVersName, Tr("monitors selected directories and backs up changed files automatically!"),
                           StateIcon(TbStatus));
}

// The number before each file is the monitor's place in the list, counted from 1 with the disabled
// ones included: "a.txt" of the second monitor gives "02: a.txt" even when the first is not
// ticked. The result has at least one line, because an empty list is replaced by a note.
QStringList TMainForm::PendingList() const
{
    QStringList files;
    for (size_t i = 0; i < Dog.Monitors.size(); ++i) {
        const TMonTask &m = *Dog.Monitors[i];
        if (m.MonStatus != mtEnabled)
            continue;
        for (const QString &f : m.FileList.Items())
            files << TwoDigits(int(i) + 1) + QStringLiteral(": ") + f;
    }
    if (files.isEmpty())
        files << Tr("No files");
    return files;
}

void TMainForm::ShowInfoWindow()
{
    QString text = Tr("Directories to be monitored");
    bool any = false;
    for (size_t i = 0; i < Dog.Monitors.size(); ++i) {
        const TMonTask &m = *Dog.Monitors[i];
        // Lists a directory only when its watch exists, not merely because its box is ticked;
        // before monitoring starts the text therefore says that it is not active.
        if (m.MonStatus == mtEnabled && m.DirWatch) {
            text += Crlf + Tr("Directory") + QStringLiteral(" %1: ").arg(i + 1) + m.Dir;
            any = true;
        }
    }
    if (!any)
        text += Crlf + Tr("The monitoring is not active!");
    // The pending files are supplied by a function, so they are collected from Dog when the dialog
    // asks for them and not when it is built.
    const int r = ShowInfoDialog(ProgVersName, text, Tr("Edit monitoring"), QCursor::pos(), true, true, true,
                                 [this](QStringList &Files) { Files = PendingList(); });
    if (r == mrCancel)
        return;
    if (r == InfoResultStart)
        Dog.InstantBackup = true;
    showNormal();
    raise();
    activateWindow();
}

void TMainForm::ShowPendingFiles()
{
    ShowTextWindow(Tr("Show files"), PendingList().join(Crlf), 0);
}

void TMainForm::ShowLogFile()
{
    const QString name = QFileDialog::getOpenFileName(this, Tr("Select log file"), Dog.LogDir,
                                                      Tr("Watchdog logs") + QStringLiteral(" (VxWatchdog*.log);;")
                                                          + Tr("all") + QStringLiteral(" (*)"));
    if (name.isEmpty())
        return;
    QFile f(name);
    if (f.open(QIODevice::ReadOnly))
        ShowTextWindow(ProgVersName, QString::fromUtf8(f.readAll()), 0);
}

// Checks the limit, the task file and the user's choice in turn. The monitor enters Dog in the
// last steps, so each earlier return leaves the list as it was.
void TMainForm::AddDirectory(const QString &Task)
{
    if (int(Dog.Monitors.size()) >= MaxMonitors) {
        Seams.ShowInfo(Format(Tr("At most %u directories can be monitored!"), {MaxMonitors}));
        return;
    }
    QStringList sources;
    switch (CheckTaskFile(Task, &sources)) {
    case tcUnusable:
        Seams.ShowInfo(GetInvalidTaskText(Task));
        return;
    case tcMissing:
        Seams.ShowInfo(Tr("Task file not found") + QStringLiteral(": ") + Task);
        return;
    case tcUnreadable:
        Seams.ShowInfo(Tr("Error reading from backup task") + QStringLiteral(": ") + Task);
        return;
    default:
        break;
    }
    // A task that can be read but names no source has nothing to watch and is refused like an
    // unusable one.
    if (sources.isEmpty()) {
        Seams.ShowInfo(GetInvalidTaskText(Task));
        return;
    }
    int index = 0;
    // With a single source there is nothing to ask, and index 0 is used. A choice outside the
    // list, such as -1 from a cancelled dialog, ends the whole action.
    if (sources.size() > 1) {
        index = Seams.ChooseDir(Tr("Select directory to be monitored"),
                                Format(Tr("Source directories found in the backup task \"%s\""),
                                       {Task.mid(Task.lastIndexOf(QLatin1Char('/')) + 1)}),
                                sources);
        if (index < 0 || index >= sources.size())
            return;
    }
    // Owned here until AddMonitor takes it over; when the settings cannot be read, the return
    // frees it.
    auto mon = std::make_unique<TMonTask>(Task, sources.at(index));
    if (ReadTaskSettings(*mon, Dog.Defaults, [this](const QString &L) { Dog.AddLogLine(L); }) != 0)
        return;
    // The new monitor starts with the number of versions shown at this moment, which is that of
    // the selected monitor.
    mon->RetainBak = edBakCount->value();
    SetMonitorTick(*mon, true);
    Dog.AddMonitor(std::move(mon));
    UpdateList();
    ShowMonitor(int(Dog.Monitors.size()) - 1);
}

// Opens the selected task in the main program, waits for it to end and then judges the file anew,
// since the user may have changed or emptied it there. The check is made whatever the exit code
// was.
void TMainForm::EditTask()
{
    const int i = lbDirs->currentRow();
    if (i < 0)
        return;
    TMonTask &m = *Dog.Monitors[size_t(i)];
    if (!FileExists(m.BuTask)) {
        Seams.ShowInfo(Tr("Task not found") + QStringLiteral(": ") + m.BuTask);
        return;
    }
    const QString vx = GetMainProgramPath();
    // Events are handled during the wait below, so the button would still react to clicks while
    // the editor is open.
    bbEdit->setEnabled(false);
    QString error;
    const int code = Seams.RunAndWait(vx, {m.BuTask, QStringLiteral("-edit")}, error);
    if (code < 0 && !error.isEmpty())
        Seams.ShowInfo(Format(Tr("Error on executing Voskara: %s"), {error}));
    else if (code != 0)
        Seams.ShowInfo(Format(Tr("Error on executing Voskara: %s"), {FormatSystemError(std::uint32_t(code))}));
    QStringList sources;
    const int check = CheckTaskFile(m.BuTask, &sources);
    if (check == tcUnusable) {
        m.MonStatus = mtInvalid;
        Seams.ShowInfo(GetInvalidTaskText(m.BuTask));
    } else if (check == tcMissing || check == tcUnreadable) {
        m.MonStatus = mtInvalid;
        Seams.ShowInfo((check == tcMissing ? Tr("Task file not found") : Tr("Error reading from backup task"))
                       + QStringLiteral(": ") + m.BuTask);
    } else if (!sources.contains(m.Dir)) {
        // The task can be read, but it no longer names the directory of this monitor, so its
        // settings do not apply here any more.
        m.MonStatus = mtInvalid;
        Seams.ShowInfo(Format(Tr("Directory \"%s\" not specified in %s!"), {m.Dir, m.BuTask}));
    } else if (ReadTaskSettings(m, Dog.Defaults, [this](const QString &L) { Dog.AddLogLine(L); }) == 0) {
        // Reached only when the settings were read without error. A monitor marked invalid before
        // becomes usable again and gets back the state kept in Wanted.
        m.MonStatus = m.Wanted ? mtEnabled : mtDisabled;
    }
    UpdateList();
    ShowMonitor(i);
    bbEdit->setEnabled(true);
}

// With Create false it only renews a link that exists and returns false when there is none. With
// true it writes the link in either case, creating the startup folder first if needed.
bool TMainForm::WriteStartupLink(bool Create)
{
    const QString link = JoinPath(GetStartupDir(), WatchdogLinkName);
    if (!Create && !FileExists(link))
        return false;
    ForceDirectories(GetStartupDir());
    return S_OK == (CreateShellLink(link, ProgramDir + ProgramName, QString(), QStringLiteral("-hide -force"),
                                     QString(), ProgVersName, 0, false));
}

void TMainForm::SaveSettings()
{
    Dog.Config.Left = x();
    Dog.Config.Top = y();
    Dog.Config.Width = width();
    Dog.Config.Height = height();
    Dog.Config.SysTray = cbSysTray->isChecked();
    Dog.Config.WriteLog = cbWriteLog->isChecked();
    // While monitoring runs the interval in Dog is kept; the controls are read only when it is
    // idle.
    Dog.BuInterval = Dog.Monitoring() ? Dog.BuInterval : ShownInterval();
    Dog.SaveReported();
}

void TMainForm::QuitClicked()
{
    // With the background option the monitoring goes on and close() merely moves the window away.
    // Otherwise it has to be stopped first, as the program then ends.
    GoStandby = cbSysTray->isChecked();
    if (!GoStandby)
        StopMonitoring();
    close();
}

// Decides how the program first appears. Without Force the window is simply shown. With it,
// monitoring starts at once and the window goes to the background; if that fails, or the
// background option is off, the window is shown after all.
void TMainForm::CheckForce()
{
    if (!FOptions.Force) {
        show();
        return;
    }
    int started = 0;
    if (StartMonitoring() && cbSysTray->isChecked()) {
        started = 1;
        GoStandby = true;
        FStartScreen = new TStartScreen;
        FStartScreen->ShowMsg(GetProgramVersionText(3, GetBuildVersion()), QString(), QString());
        QTimer::singleShot(StartScreenMs, this, [this] {
            delete FStartScreen;
            // Set to null so that the destructor does not delete the screen a second time.
            FStartScreen = nullptr;
        });
        // Qt sends the close event also to a window that was never shown, so closeEvent sets up
        // the tray icon from here.
        close();
    }
    if (!started)
        show();
}

void TMainForm::closeEvent(QCloseEvent *Event)
{
    // Saved on the way to the background too, and before hide(), while the window still has the
    // place and size the user gave it.
    SaveSettings();
    if (GoStandby) {
        if (Seams.TrayAvailable()) {
            if (FTray)
                FTray->hide();
            ShowTray(true);
            hide();
        } else {
            // Without a tray the window stays in the task bar, minimised.
            showMinimized();
        }
        // An accepted event would close the window; ignoring it keeps the form alive, hidden or
        // minimised, with its timer running.
        Event->ignore();
        return;
    }
    // The icon is taken away before the end is announced, so that it does not remain in the tray
    // while the program shuts down.
    if (FTray)
        FTray->hide();
    Event->accept();
    emit programEnd();
}
