/*
 * Builds the window of the device backup and keeps it in step with Main, which holds the device,
 * the task settings, the selected folders and the log. TakeSettings copies the option controls
 * into Main.Settings before StartBackup runs and before a save; ShowSettings fills them again
 * after a load. The folder tree grows one level at a time, its nodes carrying object indexes into
 * the content of the open device, so it must be rebuilt when the device changes. FRunning locks
 * the device commands and closing during a run. RunUnattended drives Main directly and fills
 * neither the device list nor the option controls.
 */
#include "devices/DeviceMainForm.h"

#include "companion/CompanionUtils.h"
#include "controls/ImageLoader.h"
#include "controls/IndentedCombo.h"
#include "controls/ListSort.h"
#include "controls/ScreenFit.h"
#include "controls/VxForm.h"
#include "controls/SelectFromListDialog.h"
#include "controls/ShellDirDialog.h"
#include "controls/SvgIcons.h"
#include "controls/VxFormUtils.h"
#include "controls/WinUtils.h"
#include "core/fs/PathUtils.h"
#include "core/settings/Placeholders.h"
#include "core/text/FileErrors.h"
#include "core/fs/XlFileUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/sys/InitProg.h"
#include "core/sys/WinShell.h"
#include "core/text/DateTime.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"
#include "editor/FilterDlg.h"
#include "editor/PhDlg.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// Gives the event loop a second to show the window before Start lists the devices in the same
// thread.
constexpr int StartDelayMs = 1000;
// Least time between two drawings of a progress line. ShowLog tests it and FLogTimer waits for it,
// so a line held back still appears shortly afterwards.
constexpr int LogReplaceIntervalMs = 100;
// Index of the object in the device's content, in the first column of tree nodes and file lines.
// The empty child that AddChildren puts below a folder has none: test isValid() first, as toInt()
// would turn the missing value into 0.
constexpr int ObjectIndexRole = Qt::UserRole;
// The raw milliseconds and bytes behind the date and size texts.
constexpr int SortKeyRole = Qt::UserRole + 1;
// Picture name of a file line, kept so that RescalePictures can draw the icon again without going
// back to the device object.
constexpr int IconNameRole = Qt::UserRole + 2;
constexpr int MaxDays = 9999;
// Widths of the file list's date and size columns at 96 dpi.
constexpr int DateColumnWidth = 120;
constexpr int SizeColumnWidth = 70;
// Size of the window's pictures at 96 dpi.
constexpr int PictureSize = 22;
const QString Bitness = QStringLiteral("64-bit");
const QString HelpTopic = QStringLiteral("vx-device.html");

// Midnight of Date, since the time part is 0. DateOf goes the other way and drops a time of day.
TDateTime DateValue(const QDate &Date)
{
    TDateTime t = 0;
    EncodeDateTime(Date, 0, t);
    return t;
}

QDate DateOf(TDateTime Value)
{
    return DateTimeToQDateTime(Value).date();
}

// Room for Text in a column of the file list, with the margins of its
// cells and the header's sort mark.
int ColumnWidthFor(const QTreeWidget *List, const QString &Text)
{
    const int margin = List->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, List) + 1;
    const int mark = List->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, List->header());
    // With a text of 100 px, a focus margin of 2 (so margin is 3) and a sort mark of 10, this
    // gives 100 + 4 * 3 + 10 = 122 px.
    return List->fontMetrics().horizontalAdvance(Text) + 4 * margin + mark;
}

// Takes date and size from SortKeyRole, because their texts follow the user's locale and do not
// sort by value: as text, "9 KiB" would come after "10 MiB".
TFileRowKeys RowKeys(const QTreeWidgetItem *Item)
{
    return {Item->text(fcName), Item->data(fcDate, SortKeyRole).toLongLong(),
            Item->data(fcSize, SortKeyRole).toLongLong()};
}

} // namespace

// The order matters: BuildControls creates meProgress before the log callback that writes to it is
// set, and ShowSettings fills the controls before ConnectChanges attaches the handlers that mark a
// task as changed. If the settings cannot be loaded, the error is shown and the window goes on
// with what Main.Settings and FProgram hold by then.
TDeviceMainForm::TDeviceMainForm(const QString &ASettingsDir, const QString &ATaskDir, const QString &AIniName,
                                 QWidget *Parent)
    : QWidget(Parent), FSettingsDir(ASettingsDir), FTaskDir(ATaskDir), FIniName(AIniName)
{
    BuildControls();
    Main.OnLogChanged = [this](bool Replaced) { ShowLog(Replaced); };
    try {
        LoadDeviceProgramSettings(FIniName, Main.Settings, FProgram);
    } catch (const Exception &e) {
        ShowErrorMessage(e.Message());
    }
    SetFilterIniSection(FIniName, QStringLiteral("FileFilter"));
    edDestDir->addItems(FProgram.DestinationHistory);
    // A negative coordinate leaves the placement to the window system.
    if (FProgram.Left >= 0 && FProgram.Top >= 0)
        move(FProgram.Left, FProgram.Top);
    ShowSettings();
    ConnectChanges();
    UpdateCaption();
    RescalePictures();
}

TDeviceMainForm::~TDeviceMainForm() = default;

QString TDeviceMainForm::RunHeader()
{
    return ProgramName + QLatin1Char(' ') + Bitness + QStringLiteral(" (") +
           GetProgramVersionText(4, QStringLiteral("0.0.0.0")) + QLatin1Char(')');
}

// Creates the controls from top to bottom and connects the buttons and lists. Their Qt parents
// delete them, so the member pointers own nothing. Commands that work with the device go through
// Guarded, since an exception must not leave a Qt signal handler.
void TDeviceMainForm::BuildControls()
{
    imlContent = new TSVGIconImageList(DeviceIconNames(), PictureSize, this);
    LoadGroupSvgIcons(QStringLiteral("content"), {imlContent});
    // At a large scale the window scrolls rather than squeeze its controls.
    auto *layout = new QVBoxLayout(ScrollingPage(this));
    auto *top = new QHBoxLayout;
    auto *devices = new QVBoxLayout;
    devices->addWidget(new QLabel(Tr("Connected devices"), this));
    lbDevices = new QListWidget(this);
    devices->addWidget(lbDevices);
    top->addLayout(devices, 1);
    gbDevice = new QGroupBox(this);
    auto *info = new QGridLayout(gbDevice);
    // Value refers to the member pointer itself, so the call both creates the label and stores it
    // where ShowDeviceInfo fills it later.
    const auto addInfo = [&](int Row, const QString &Caption, QLabel *&Value) {
        info->addWidget(new QLabel(Caption, gbDevice), Row, 0);
        Value = new QLabel(gbDevice);
        info->addWidget(Value, Row, 1);
    };
    addInfo(0, Tr("Manufacturer:"), laManu);
    addInfo(1, Tr("Description:"), laDesc);
    addInfo(2, Tr("Power source:"), laPower);
    addInfo(3, Tr("Type:"), laType);
    addInfo(4, Tr("Firmware:"), laFirmware);
    imgBattery = new QLabel(gbDevice);
    imgBattery->hide();
    info->addWidget(imgBattery, 2, 2);
    imgWarning = new QLabel(gbDevice);
    imgWarning->setToolTip(Tr("Errors occurred when reading the directory structure"));
    imgWarning->hide();
    info->addWidget(imgWarning, 5, 0, 1, 3);
    top->addWidget(gbDevice, 1);
    layout->addLayout(top);

    auto *split = new QSplitter(this);
    tvObjects = new QTreeWidget(split);
    tvObjects->setHeaderHidden(true);
    tvObjects->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tvObjects->setToolTip(Tr("Select the directories to be backed up"));
    lvFiles = new QTreeWidget(split);
    lvFiles->setRootIsDecorated(false);
    lvFiles->setHeaderLabels({Tr("Filename"), Tr("Date"), Tr("Size")});
    // Sorted by the window's own rules (CompareFileRows), not the view's.
    lvFiles->header()->setSectionsClickable(true);
    lvFiles->header()->setSortIndicatorShown(true);
    lvFiles->header()->setSortIndicator(fcName, Qt::AscendingOrder);
    // The name takes what the date and size columns leave.
    lvFiles->header()->setStretchLastSection(false);
    lvFiles->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // At least as wide as their longest texts in the user's formats.
    const QLocale locale = QLocale();
    // Day, month, hour and minute have two digits each, so dates with fewer digits fit as well.
    const QString longDate = locale.toString(QDateTime(QDate(2026, 12, 28), QTime(22, 58, 58)), QLocale::ShortFormat);
    // 1023 GiB and one byte: the last whole number before the text changes to TiB, thus one with
    // the most digits, about "1,023.00 GiB" in an English locale.
    const QString longSize = locale.formattedDataSize(qint64(1023) * 1024 * 1024 * 1024 + 1);
    lvFiles->header()->resizeSection(fcDate, std::max(ScaleToFormDpi(DateColumnWidth, this), ColumnWidthFor(lvFiles, longDate)));
    lvFiles->header()->resizeSection(fcSize, std::max(ScaleToFormDpi(SizeColumnWidth, this), ColumnWidthFor(lvFiles, longSize)));
    layout->addWidget(split, 2);

    auto *dest = new QHBoxLayout;
    auto *laDestDir = new QLabel(Tr("Destination directory:"), this);
    dest->addWidget(laDestDir);
    edDestDir = new QComboBox(this);
    laDestDir->setBuddy(edDestDir);
    edDestDir->setEditable(true);
    edDestDir->setMaxCount(DestinationHistoryCount);
    dest->addWidget(edDestDir, 1);
    auto *bbDestDir = new QPushButton(QStringLiteral("…"), this);
    bbDestDir->setToolTip(Tr("Select backup directory"));
    auto *bbPhDir = new QPushButton(QStringLiteral("%"), this);
    bbPhDir->setToolTip(Tr("Insert placeholder"));
    dest->addWidget(bbDestDir);
    dest->addWidget(bbPhDir);
    layout->addLayout(dest);

    auto *options = new QHBoxLayout;
    auto *gbFilter = new QGroupBox(Tr("Filter"), this);
    auto *filter = new QVBoxLayout(gbFilter);
    edFilterMask = new QLineEdit(gbFilter);
    edFilterMask->setReadOnly(true);
    edFilterMask->setToolTip(Tr("Filter for filenames"));
    lbRegular = new QLabel(Tr("As regular expression"), gbFilter);
    auto *FilterBtn = new QPushButton(Tr("Settings"), gbFilter);
    filter->addWidget(edFilterMask);
    filter->addWidget(lbRegular);
    filter->addWidget(FilterBtn);
    options->addWidget(gbFilter);

    auto *gbTimeSlot = new QGroupBox(Tr("Time slot"), this);
    auto *slot = new QGridLayout(gbTimeSlot);
    cbTimeSlot = new TIndentedComboBox(gbTimeSlot);
    // The position in this list is cast to TTimeMode and back (TakeSettings, ShowSettings), so the
    // entries must stay in the order of that enum.
    cbTimeSlot->addItems({Tr("All"), Tr("All since"), Tr("All before"), Tr("Time period"), Tr("Today from"),
                          Tr("Not older than"), Tr("Older than")});
    FromDate = new QDateEdit(gbTimeSlot);
    FromDate->setCalendarPopup(true);
    FromTime = new QTimeEdit(gbTimeSlot);
    FromTime->setDisplayFormat(QStringLiteral("HH:mm"));
    ToDate = new QDateEdit(gbTimeSlot);
    ToDate->setCalendarPopup(true);
    reDays = new QSpinBox(gbTimeSlot);
    reDays->setRange(1, MaxDays);
    reDays->setSuffix(QLatin1Char(' ') + Tr("days"));
    slot->addWidget(cbTimeSlot, 0, 0, 1, 2);
    laFrom = new QLabel(Tr("from:"), gbTimeSlot);
    laTo = new QLabel(Tr("to:"), gbTimeSlot);
    slot->addWidget(laFrom, 1, 0);
    slot->addWidget(FromDate, 1, 1);
    // Shares the cell with FromDate. ShowTimeSlot shows one of the two at most, depending on the
    // mode.
    slot->addWidget(FromTime, 1, 1);
    slot->addWidget(laTo, 2, 0);
    slot->addWidget(ToDate, 2, 1);
    slot->addWidget(reDays, 3, 1);
    options->addWidget(gbTimeSlot);

    auto *paFileProc = new QGroupBox(Tr("File processing"), this);
    auto *proc = new QVBoxLayout(paFileProc);
    cbComp = new QCheckBox(Tr("Compress files"), paFileProc);
    cbZipComp = new QCheckBox(Tr("as zip"), paFileProc);
    laNoComp = new QLabel(Tr("No compression for these types:"), paFileProc);
    NoCompList = new QLineEdit(paFileProc);
    // Chosen through its list dialog only.
    NoCompList->setReadOnly(true);
    laNoComp->setBuddy(NoCompList);
    bbNoComp = new QPushButton(QStringLiteral("…"), paFileProc);
    bbNoComp->setToolTip(Tr("Select file types not to be compressed"));
    auto *noComp = new QHBoxLayout;
    noComp->addWidget(NoCompList, 1);
    noComp->addWidget(bbNoComp);
    cbArchive = new QCheckBox(Tr("Set archive bit"), paFileProc);
    proc->addWidget(cbComp);
    proc->addWidget(cbZipComp);
    proc->addWidget(laNoComp);
    proc->addLayout(noComp);
    proc->addWidget(cbArchive);
    options->addWidget(paFileProc);

    auto *gbOverwrite = new QGroupBox(Tr("Overwrite"), this);
    auto *over = new QVBoxLayout(gbOverwrite);
    rgOverwrite = new QButtonGroup(this);
    const QStringList modes = {Tr("existing files when older"), Tr("all existing files"), Tr("no existing files")};
    for (int i = 0; i < modes.size(); ++i) {
        auto *b = new QRadioButton(modes[i], gbOverwrite);
        // The button's id is the value stored in Settings.Overwrite, so the order of the texts
        // above is part of what a saved task means.
        rgOverwrite->addButton(b, i);
        over->addWidget(b);
    }
    options->addWidget(gbOverwrite);
    layout->addLayout(options);

    layout->addWidget(new QLabel(Tr("Backup status:"), this));
    meProgress = new QPlainTextEdit(this);
    // ShowLog starts it when it holds a progress line back. It fires once and draws the newest
    // line, even when no further log change arrives.
    FLogTimer = new QTimer(this);
    FLogTimer->setSingleShot(true);
    FLogTimer->setInterval(LogReplaceIntervalMs);
    connect(FLogTimer, &QTimer::timeout, this, &TDeviceMainForm::ShowPendingLogLine);
    meProgress->setReadOnly(true);
    meProgress->setTabChangesFocus(true);
    layout->addWidget(meProgress, 1);
    edLastDir = new QLabel(this);
    layout->addWidget(edLastDir);

    // Two rows of commands: the device and the task, then the others.
    auto *buttons = new QHBoxLayout;
    auto *more = new QHBoxLayout;
    const auto button = [&](const QString &Text) {
        auto *b = new QPushButton(Text, this);
        // Enter presses the focused button.
        b->setAutoDefault(true);
        buttons->addWidget(b);
        return b;
    };
    QPushButton *bbRefresh = button(Tr("Reload device list"));
    QPushButton *bbStart = button(Tr("Start backup"));
    QPushButton *bbOpen = button(Tr("Open backup task"));
    bbSave = button(Tr("Save configuration as task"));
    QPushButton *bbSaveAs = button(Tr("Save as new task"));
    bbShortcut = button(Tr("Create Desktop shortcut"));
    buttons->addStretch();
    layout->addLayout(buttons);
    // The button lambda holds this variable by reference, so from here on it adds to the second
    // row.
    buttons = more;
    QPushButton *bbReset = button(Tr("Reset to default configuration"));
    QPushButton *bbCopy = button(Tr("Copy to clipboard"));
    QPushButton *bbInfo = button(Tr("Version info"));
    QPushButton *bbHelp = button(Tr("Program help"));
    buttons->addStretch();
    QPushButton *bbQuit = button(Tr("Quit program and save settings"));
    layout->addLayout(buttons);
    // SetRunning disables these during a run: they would close or replace the device, the task or
    // the settings in use, or start a second run.
    FDeviceCommands = {bbRefresh, bbStart, bbOpen, bbReset};
    // Save waits for a change to an open task (SetEditStatus), the shortcut for a task file that
    // was loaded or saved.
    bbSave->setEnabled(false);
    bbShortcut->setEnabled(false);

    connect(bbRefresh, &QPushButton::clicked, this, [this] { Guarded([this] { LoadDeviceList(QString()); }); });
    connect(bbStart, &QPushButton::clicked, this, [this] { Guarded([this] { StartBackup(); }); });
    connect(bbOpen, &QPushButton::clicked, this, [this] { Guarded([this] { OpenClick(); }); });
    connect(bbSave, &QPushButton::clicked, this, [this] { SaveClick(); });
    connect(bbSaveAs, &QPushButton::clicked, this, [this] { SaveAsClick(); });
    connect(bbShortcut, &QPushButton::clicked, this, [this] { ShortcutClick(); });
    connect(bbReset, &QPushButton::clicked, this, [this] { ResetClick(); });
    connect(bbCopy, &QPushButton::clicked, this, [this] {
        const QString selected = meProgress->textCursor().selectedText();
        QApplication::clipboard()->setText(selected.isEmpty() ? meProgress->toPlainText() : selected);
    });
    connect(bbInfo, &QPushButton::clicked, this, [] {
        ShowInfoMessage(GetPackageInfoText(GetMainProgramPath(), QString(), 3));
    });
    connect(bbHelp, &QPushButton::clicked, this, [] { ShowHelp(HelpTopic); });
    connect(bbQuit, &QPushButton::clicked, this, &QWidget::close);
    connect(bbNoComp, &QPushButton::clicked, this, &TDeviceMainForm::NoCompClick);
    connect(bbDestDir, &QPushButton::clicked, this, [this] {
        QString dir = GetExistingDir(CutPathAtPlaceholder(edDestDir->currentText()), QDir::homePath());
        if (SelectShellDirectory(Tr("Select destination directory"), false, false, QDir::homePath(), dir)) {
            // Inserting at 0 moves the present entry down, so the next line really changes the
            // index, and a different folder marks the task as changed.
            edDestDir->insertItem(0, dir);
            edDestDir->setCurrentIndex(0);
        }
    });
    connect(bbPhDir, &QPushButton::clicked, this, [this, bbPhDir] {
        const QString ph = SelectPlaceholder(bbPhDir->mapToGlobal(QPoint(0, bbPhDir->height())), ptPortable,
                                             QString());
        if (!ph.isEmpty())
            edDestDir->lineEdit()->insert(ph);
    });
    connect(FilterBtn, &QPushButton::clicked, this, [this, FilterBtn] {
        // The dialog edits Main.Settings.Filter in place, which is why TakeSettings does not read
        // the filter box.
        if (EditFilterAt(FilterBtn->mapToGlobal(QPoint(0, FilterBtn->height())), Tr("Filter for filenames"),
                         Tr("Backup files"), true, true, Main.Settings.Filter)) {
            ShowFilter();
            SetChanged();
        }
    });
    // The row serves as index into Main.Manager().Devices(). LoadDeviceList adds the entries in
    // that order, so this list must not be sorted.
    connect(lbDevices, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *Item) { Guarded([this, Item] { SelectDevice(lbDevices->row(Item)); }); });
    // The tree stays enabled during a run, so the click has to test FRunning itself.
    connect(tvObjects, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *Item) {
        if (!FRunning)
            ShowFiles(Item->data(0, ObjectIndexRole).toInt());
    });
    // The keyboard's clicks: Enter on a device, Space or Enter on a folder.
    lbDevices->installEventFilter(this);
    tvObjects->installEventFilter(this);
    connect(lvFiles->header(), &QHeaderView::sectionClicked, this, &TDeviceMainForm::FileHeaderClick);
    // Fills a node when it is opened: the placeholder, or the children of an earlier opening, are
    // deleted and read again from the device content. Items below the node are new afterwards, so
    // pointers to them, their selection and their expansion do not outlast a collapse and
    // reopening.
    connect(tvObjects, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *Item) {
        qDeleteAll(Item->takeChildren());
        AddChildren(Item, Item->data(0, ObjectIndexRole).toInt());
        Item->sortChildren(0, Qt::AscendingOrder);
    });
}

// Call once, after the first ShowSettings; a second call would connect each handler twice. Later
// fillings also set off these signals, and there FFilling keeps SetChanged quiet.
void TDeviceMainForm::ConnectChanges()
{
    const auto changed = [this] { SetChanged(); };
    connect(edDestDir, &QComboBox::currentTextChanged, this, changed);
    connect(rgOverwrite, &QButtonGroup::idClicked, this, changed);
    connect(cbArchive, &QCheckBox::toggled, this, changed);
    connect(cbZipComp, &QCheckBox::toggled, this, changed);
    connect(cbComp, &QCheckBox::toggled, this, [this] {
        ShowCompression();
        SetChanged();
    });
    connect(cbTimeSlot, &QComboBox::currentIndexChanged, this, [this] {
        ShowTimeSlot();
        SetChanged();
    });
    connect(reDays, &QSpinBox::valueChanged, this, changed);
    connect(FromTime, &QTimeEdit::timeChanged, this, changed);
    // Keeps the period from running backwards: with an end of 5 May, choosing 10 May as start
    // moves the end to 11 May. The end's own handler then finds nothing to correct, so the two do
    // not call each other endlessly. While ShowSettings fills the fields both stay as stored,
    // otherwise the first date set would be checked against an outdated second one.
    connect(FromDate, &QDateEdit::dateChanged, this, [this](const QDate &D) {
        if (!FFilling && D > ToDate->date())
            ToDate->setDate(D.addDays(1));
        SetChanged();
    });
    connect(ToDate, &QDateEdit::dateChanged, this, [this](const QDate &D) {
        if (!FFilling && D < FromDate->date())
            FromDate->setDate(D);
        SetChanged();
    });
}

// Runs a command and shows its Exception as a message. SetRunning(false) is needed because an
// exception out of RunTask skips the caller's own call, which would leave the commands disabled
// and the window impossible to close.
void TDeviceMainForm::Guarded(const std::function<void()> &Action)
{
    try {
        Action();
    } catch (const Exception &e) {
        SetRunning(false);
        ShowErrorMessage(e.Message());
    }
}

// Brings the log box up to date after one change in Main.Log. A new line is appended at once; a
// replaced last line is drawn at most every LogReplaceIntervalMs. With replacements at 0, 30 and
// 60 ms the first is drawn, the second starts the timer and the third just stays pending; at about
// 130 ms the timer draws the text that is newest then.
void TDeviceMainForm::ShowLog(bool Replaced)
{
    if (Main.Log.isEmpty()) {
        // Dropping the pending mark makes a timer that is still running do nothing.
        FLogLinePending = false;
        meProgress->clear();
        return;
    }
    if (Replaced) {
        if (FLogShown.isValid() && FLogShown.elapsed() < LogReplaceIntervalMs) {
            FLogLinePending = true;
            // A running timer is left alone: restarting it with each replacement would put off the
            // drawing as long as they keep coming.
            if (!FLogTimer->isActive())
                FLogTimer->start();
            return;
        }
        ReplaceShownLine(Main.Log.last());
    } else {
        // The line before the new one was replaced since it was shown.
        if (FLogLinePending && Main.Log.size() >= 2)
            ReplaceShownLine(Main.Log.at(Main.Log.size() - 2));
        meProgress->appendPlainText(Main.Log.last());
    }
    // What was held back is now on screen, and the waiting time starts anew.
    FLogLinePending = false;
    FLogShown.start();
}

void TDeviceMainForm::ReplaceShownLine(const QString &Line)
{
    QTextCursor c = meProgress->textCursor();
    c.movePosition(QTextCursor::End);
    // The selection takes in the line break before the block, so removing it leaves no empty line
    // and the append below puts the new text in the same place.
    c.select(QTextCursor::BlockUnderCursor);
    c.removeSelectedText();
    meProgress->appendPlainText(Line);
}

// The timer may fire after the line was already drawn by ShowLog or the log was emptied; then
// there is nothing to do.
void TDeviceMainForm::ShowPendingLogLine()
{
    if (!FLogLinePending || Main.Log.isEmpty())
        return;
    ReplaceShownLine(Main.Log.last());
    FLogLinePending = false;
    FLogShown.start();
}

// Fills the controls from Main.Settings. FFilling stays on throughout, so the signals set off here
// neither mark the task as changed nor correct the dates against each other.
void TDeviceMainForm::ShowSettings()
{
    FFilling = true;
    const TDeviceTaskSettings &s = Main.Settings;
    // With no stored destination the box keeps its text, at the start the newest entry of the
    // history.
    if (!s.Destination.isEmpty())
        edDestDir->setCurrentText(s.Destination);
    // A mode without a button gives null and leaves the choice as it is.
    if (QAbstractButton *b = rgOverwrite->button(s.Overwrite))
        b->setChecked(true);
    cbArchive->setChecked(s.ArchBit);
    cbComp->setChecked(s.Compress);
    // Set after cbComp, whose handler unticks this box when compression is switched off.
    cbZipComp->setChecked(s.Compress && s.CompressAsZip);
    ShowNoCompList();
    cbTimeSlot->setCurrentIndex(int(s.TimeSlot.Mode));
    // Brings a stored number into the range of the spin box, so 0 is shown as 1.
    reDays->setValue(std::clamp(s.TimeSlot.Days, 1, MaxDays));
    FromDate->setDate(DateOf(s.TimeSlot.Dat1));
    ToDate->setDate(DateOf(s.TimeSlot.Dat2));
    // DayTime is a fraction of a day: 0.25 gives 21600000 ms, shown as 06:00. Adding 0.5 rounds to
    // the nearest millisecond, as a fraction slightly too small would otherwise be cut to the one
    // before.
    FromTime->setTime(QTime::fromMSecsSinceStartOfDay(int(s.TimeSlot.DayTime * 86400000.0 + 0.5)));
    ShowFilter();
    ShowCompression();
    ShowTimeSlot();
    FFilling = false;
}

// Copies the controls into Main.Settings, the reverse of ShowSettings. The filter and the types
// not to compress are missing here because their dialogs write them to the settings directly.
void TDeviceMainForm::TakeSettings()
{
    TDeviceTaskSettings &s = Main.Settings;
    s.Destination = edDestDir->currentText().trimmed();
    // checkedId() is -1 when no button is checked; that becomes 0, the first mode.
    s.Overwrite = std::max(0, rgOverwrite->checkedId());
    s.ArchBit = cbArchive->isChecked();
    s.Compress = cbComp->isChecked();
    s.CompressAsZip = s.Compress && cbZipComp->isChecked();
    s.TimeSlot.Mode = TTimeMode(cbTimeSlot->currentIndex());
    s.TimeSlot.Days = reDays->value();
    s.TimeSlot.Dat1 = DateValue(FromDate->date());
    s.TimeSlot.Dat2 = DateValue(ToDate->date());
    s.TimeSlot.DayTime = TDateTime(FromTime->time().msecsSinceStartOfDay()) / 86400000.0;
    // Without an open device the name already in the settings is kept.
    if (Main.Device())
        s.DeviceName = Main.Device()->DeviceName();
    TakeSelection();
}

// Shows the compression options only while compression is on. Switching it off also clears the zip
// choice, so it comes back unticked when compression is switched on again.
void TDeviceMainForm::ShowCompression()
{
    const bool on = cbComp->isChecked();
    if (!on)
        cbZipComp->setChecked(false);
    for (QWidget *w : {static_cast<QWidget *>(cbZipComp), static_cast<QWidget *>(laNoComp),
                       static_cast<QWidget *>(NoCompList), static_cast<QWidget *>(bbNoComp)})
        w->setVisible(on);
}

void TDeviceMainForm::ShowFilter()
{
    const TTextFilter &f = Main.Settings.Filter;
    switch (f.Mode()) {
    case fmInclude: edFilterMask->setText(SafeFormat(Tr("only %s"), {f.Filter()})); break;
    case fmExclude: edFilterMask->setText(SafeFormat(Tr("all except %s"), {f.Filter()})); break;
    default: edFilterMask->setText(Tr("All files")); break;
    }
    // With the filter off the note stays hidden even if the filter is still flagged as a regular
    // expression.
    lbRegular->setVisible(f.Mode() != fmOff && f.Regular());
}

// Shows the fields the chosen mode needs: both dates for a time period, the time alone for "Today
// from", the number of days for the last two modes and nothing for "All".
void TDeviceMainForm::ShowTimeSlot()
{
    const int mode = cbTimeSlot->currentIndex();
    FromDate->setVisible(mode == tmNewer || mode == tmSpan);
    FromTime->setVisible(mode == tmToday);
    ToDate->setVisible(mode == tmOlder || mode == tmSpan);
    reDays->setVisible(mode == tmLastDays || mode == tmPrevDays);
    // Asks isVisibleTo because isVisible() is false for everything until the window itself is
    // shown, and the constructor already comes through here.
    laFrom->setVisible(FromDate->isVisibleTo(this) || FromTime->isVisibleTo(this));
    laTo->setVisible(ToDate->isVisibleTo(this));
}

void TDeviceMainForm::ShowNoCompList()
{
    NoCompList->setText(NoCompTypesCaption(Main.Settings.NoCompTypes));
    NoCompList->setCursorPosition(0);
}

// Without a task there is no file to save to, so changes are not tracked and closing asks nothing.
// While the controls are being filled the signals do not come from the user.
void TDeviceMainForm::SetChanged()
{
    if (FFilling || Main.TaskName.isEmpty())
        return;
    SetEditStatus(TEditStatus::esChanged);
}

void TDeviceMainForm::SetEditStatus(TEditStatus Status)
{
    FEditStatus = Status;
    bbSave->setEnabled(Status == TEditStatus::esChanged);
}

void TDeviceMainForm::UpdateCaption()
{
    QString caption = ProgramName + QStringLiteral(" - ") + Tr("Backup files from a portable device");
    if (!Main.TaskName.isEmpty())
        caption += QStringLiteral(" [") + Main.TaskName + QLatin1Char(']');
    setWindowTitle(caption);
}

// To be called before the open task is given up. False on Cancel alone, upon which the caller must
// stop. No drops the changed mark, so the same changes are not asked about twice.
bool TDeviceMainForm::ConfirmChangedTask()
{
    if (FEditStatus != TEditStatus::esChanged)
        return true;
    const TModalResult r = AskYesNoCancelAt(QPoint(-1, -1),
                                            SafeFormat(Tr("Save changed task to \"%s\"?"), {Main.TaskName}), mbYes);
    if (r == mrCancel)
        return false;
    if (r == mrYes)
        SaveClick();
    else
        SetEditStatus(TEditStatus::esSaved);
    return true;
}

// Empties the views before Main closes the device, since their object indexes belong to its
// content. The log box is then set as a whole from Main.Log, whatever was drawn meanwhile, and a
// held back line is already part of that text.
void TDeviceMainForm::LoadDeviceList(const QString &Header)
{
    imgWarning->hide();
    tvObjects->clear();
    lvFiles->clear();
    lbDevices->clear();
    Main.LoadDeviceList(Header);
    meProgress->setPlainText(Main.Log.join(QLatin1Char('\n')));
    FLogLinePending = false;
    for (const TDeviceEntry &e : Main.Manager().Devices())
        lbDevices->addItem(e.FriendlyName);
    ShowDeviceInfo();
}

// Opens the device and rebuilds everything that shows it, whether or not reading it succeeded.
// Children are selected after BuildFolderTree because expanding the root there creates them anew.
void TDeviceMainForm::SelectDevice(int Index)
{
    if (FRunning)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Main.SelectDevice(Index);
    QApplication::restoreOverrideCursor();
    lbDevices->setCurrentRow(Index);
    ShowDeviceInfo();
    BuildFolderTree();
    // A click selects every storage.
    if (QTreeWidgetItem *root = tvObjects->topLevelItem(0)) {
        for (int i = 0; i < root->childCount(); ++i)
            root->child(i)->setSelected(true);
    }
}

// Shows the data of the open device, or empty fields when there is none.
void TDeviceMainForm::ShowDeviceInfo()
{
    TPortableDevice *d = Main.Device();
    gbDevice->setTitle(d ? d->DeviceName() : QString());
    laManu->setText(d ? d->Manufacturer() : QString());
    laDesc->setText(d ? d->Description() : QString());
    laType->setText(d ? d->DeviceTypeAsString() : QString());
    laFirmware->setText(d ? d->Firmware() : QString());
    laPower->setText(d ? d->PowerSourceAsString() + QStringLiteral(" (%1%)").arg(d->PowerLevel()) : QString());
    const QString battery = d ? BatteryIconName(d->PowerSource(), d->PowerLevel()) : QString();
    // The object name carries the picture name for RescalePictures, which has to find it again
    // when the screen changes.
    imgBattery->setObjectName(battery);
    imgBattery->setToolTip(battery.isEmpty() ? QString() : QStringLiteral("%1%").arg(d->PowerLevel()));
    imgBattery->setVisible(!battery.isEmpty());
    // No real pixel ratio is 0, so RescalePictures does not return early and draws the new battery
    // state.
    FPictureRatio = 0;
    RescalePictures();
}

// Icons are cached by name for one pixel ratio; another ratio empties the cache, as the old
// pictures would be blurred or too small. A name without a picture is cached as an empty icon, so
// it is looked up once too.
QIcon TDeviceMainForm::ContentIcon(const QString &IconName) const
{
    const qreal ratio = devicePixelRatioF();
    if (ratio != FIconRatio) {
        FContentIcons.clear();
        FIconRatio = ratio;
    }
    const auto known = FContentIcons.constFind(IconName);
    if (known != FContentIcons.cend())
        return *known;
    const QPixmap picture = imlContent->Pixmap(imlContent->IndexOf(IconName), ratio);
    const QIcon icon = picture.isNull() ? QIcon() : QIcon(picture);
    FContentIcons.insert(IconName, icon);
    return icon;
}

// Draws the battery, the warning and the icons of the file lines for the present pixel ratio. When
// the ratio is unchanged it returns at once, so it can be called freely; a caller that changed a
// picture must set FPictureRatio to 0 first.
void TDeviceMainForm::RescalePictures()
{
    const qreal ratio = devicePixelRatioF();
    if (ratio == FPictureRatio)
        return;
    FPictureRatio = ratio;
    const QString battery = imgBattery->objectName();
    imgBattery->setPixmap(battery.isEmpty() ? QPixmap() : imlContent->Pixmap(imlContent->IndexOf(battery), ratio));
    imgWarning->setPixmap(imlContent->Pixmap(imlContent->IndexOf(QStringLiteral("warning")), ratio));
    for (int i = 0; i < lvFiles->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = lvFiles->topLevelItem(i);
        item->setIcon(fcName, ContentIcon(item->data(fcName, IconNameRole).toString()));
    }
}

// Starts the tree anew with the device object as its single top node. Selections are lost, so
// callers select folders afterwards.
void TDeviceMainForm::BuildFolderTree()
{
    tvObjects->clear();
    lvFiles->clear();
    TPortableDevice *d = Main.Device();
    if (!d)
        return;
    const TPortableDeviceContent &content = *d->Content();
    imgWarning->setVisible(content.ErrorObjects().Count() > 0);
    const TPortableDeviceObject *device = content.DeviceObject();
    if (!device)
        return;
    auto *root = new QTreeWidgetItem(tvObjects, {device->DisplayName()});
    root->setData(0, ObjectIndexRole, device->Index());
    AddChildren(root, device->Index());
    // This runs the itemExpanded handler, which reads the children again and sorts them.
    root->setExpanded(true);
}

// Adds one level of storages and folders below Node; files go to the file list instead. An unknown
// index or a missing device adds nothing.
void TDeviceMainForm::AddChildren(QTreeWidgetItem *Node, int ObjectIndex)
{
    TPortableDevice *d = Main.Device();
    const TPortableDeviceObject *o = d ? d->Content()->GetObject(ObjectIndex) : nullptr;
    if (!o)
        return;
    for (int i = 0; i < o->ChildCount(); ++i) {
        const TPortableDeviceObject *c = o->GetChild(i);
        if (!c || (c->ObjectType() != otRoot && c->ObjectType() != otFolder))
            continue;
        // Each folder gets an arrow, even one without subfolders, whose placeholder simply
        // disappears on the first expansion. This spares building the whole tree in advance.
        auto *item = new QTreeWidgetItem(Node, {c->DisplayName()});
        item->setData(0, ObjectIndexRole, c->Index());
        // One empty child so that the node can be expanded.
        new QTreeWidgetItem(item);
    }
}

// Lists the files directly in the object; its folders are left to the tree. The order chosen last
// is kept from folder to folder because SortFiles applies FSortTag again.
void TDeviceMainForm::ShowFiles(int ObjectIndex)
{
    lvFiles->clear();
    TPortableDevice *d = Main.Device();
    const TPortableDeviceObject *o = d ? d->Content()->GetObject(ObjectIndex) : nullptr;
    if (!o)
        return;
    QList<QTreeWidgetItem *> items;
    const QLocale locale = QLocale();
    for (int i = 0; i < o->ChildCount(); ++i) {
        const TPortableDeviceObject *c = o->GetChild(i);
        if (!c || c->ObjectType() != otFile)
            continue;
        const QDateTime t = c->LastWriteTime();
        auto *item = new QTreeWidgetItem(QStringList{c->DisplayName(),
                                                     locale.toString(t.toLocalTime(), QLocale::ShortFormat),
                                                     locale.formattedDataSize(c->Size())});
        const QString icon = ContentIconName(c->ContentType());
        item->setData(fcName, IconNameRole, icon);
        item->setIcon(fcName, ContentIcon(icon));
        item->setData(fcName, ObjectIndexRole, c->Index());
        // Column texts are local time and rounded sizes; the exact values go along for sorting.
        item->setData(fcDate, SortKeyRole, t.toMSecsSinceEpoch());
        item->setData(fcSize, SortKeyRole, qlonglong(c->Size()));
        item->setTextAlignment(fcSize, Qt::AlignRight | Qt::AlignVCenter);
        items.append(item);
    }
    // Added in one call, so the view is not updated for each file. The list owns the items from
    // here on.
    lvFiles->addTopLevelItems(items);
    SortFiles();
}

void TDeviceMainForm::FileHeaderClick(int Column)
{
    FSortTag = SortTagAfterClick(FSortTag, Column);
    SortFiles();
}

// Sorts by taking all lines out and putting them back in order. The header's sort mark is set by
// hand, with the column and the direction both coming from FSortTag.
void TDeviceMainForm::SortFiles()
{
    lvFiles->header()->setSortIndicator(FSortTag & SortColumnMask,
                                        (FSortTag & SortInverted) ? Qt::DescendingOrder : Qt::AscendingOrder);
    // Remembered now, because taking the lines out changes the current item; the item itself
    // survives and is made current again below.
    QTreeWidgetItem *current = lvFiles->currentItem();
    QList<QTreeWidgetItem *> rows;
    while (lvFiles->topLevelItemCount() > 0)
        rows.append(lvFiles->takeTopLevelItem(0));
    // CompareFileRows already takes the inverted flag into account, so the result must not be
    // reversed here. Lines it calls equal keep their former order.
    std::stable_sort(rows.begin(), rows.end(), [this](const QTreeWidgetItem *A, const QTreeWidgetItem *B) {
        return CompareFileRows(RowKeys(A), RowKeys(B), FSortTag) < 0;
    });
    lvFiles->addTopLevelItems(rows);
    if (current) {
        lvFiles->setCurrentItem(current);
        lvFiles->scrollToItem(current);
    }
}

// Selects the folders of Main.Selected in a tree that BuildFolderTree has just made. For each one
// it collects the way up to the device, then walks down from the root. Nodes already expanded are
// not filled again, so two folders under one parent both stay selected.
void TDeviceMainForm::SelectTaskFolders()
{
    QTreeWidgetItem *root = tvObjects->topLevelItem(0);
    if (!root || !Main.Device())
        return;
    tvObjects->clearSelection();
    const TPortableDeviceContent &content = *Main.Device()->Content();
    for (int index : Main.Selected) {
        // From the storage down to the folder: for Camera in DCIM on a storage, the indexes of the
        // storage, DCIM and Camera. The device object is left out, as the root stands for it.
        QList<int> chain;
        for (const TPortableDeviceObject *o = content.GetObject(index); o && o->ObjectType() != otDevice;
             o = content.GetObject(o->ParentIndex()))
            chain.prepend(o->Index());
        QTreeWidgetItem *node = root;
        for (int step : chain) {
            // Children of a closed node do not exist yet; expanding creates them.
            node->setExpanded(true);
            QTreeWidgetItem *next = nullptr;
            for (int i = 0; i < node->childCount() && !next; ++i) {
                const QVariant v = node->child(i)->data(0, ObjectIndexRole);
                if (v.isValid() && v.toInt() == step)
                    next = node->child(i);
            }
            // Null when the step is not in the tree; that folder is skipped and the others are
            // still selected.
            node = next;
            if (!node)
                break;
        }
        if (node)
            node->setSelected(true);
    }
}

// Rebuilds Main.Selected and the paths a task file stores from the tree. The device node has no
// parent and is left out, as are placeholders, which carry no index.
void TDeviceMainForm::TakeSelection()
{
    Main.Selected.clear();
    for (QTreeWidgetItem *item : tvObjects->selectedItems()) {
        const QVariant v = item->data(0, ObjectIndexRole);
        if (v.isValid() && item->parent())
            Main.Selected.append(v.toInt());
    }
    Main.Settings.Directories = Main.SelectedPaths();
}

// Beyond the disabled controls, FRunning is what the handlers of tree, keyboard and closing ask.
// Each call with true needs one with false; Guarded supplies it after an exception.
void TDeviceMainForm::SetRunning(bool Running)
{
    FRunning = Running;
    for (QPushButton *b : FDeviceCommands)
        b->setEnabled(!Running);
    lbDevices->setEnabled(!Running);
}

// TakeSettings comes first, so the run uses what the window shows, saved or not. ClearLog tells
// nobody, hence the ShowLog call that empties the box. Run this through Guarded.
void TDeviceMainForm::StartBackup()
{
    if (FRunning)
        return;
    TakeSettings();
    Main.ClearLog();
    ShowLog(false);
    SetRunning(true);
    Main.RunTask();
    SetRunning(false);
}

// Loads a task and shows it. When LoadTask gives up, the task controls are left as they were. The
// tree must be built before its folders are selected, and the saved state is set last, when the
// controls match the file.
bool TDeviceMainForm::OpenTask(const QString &TaskFile)
{
    if (!Main.LoadTask(TaskFile))
        return false;
    const auto &list = Main.Manager().Devices();
    for (int i = 0; i < list.size(); ++i) {
        // LoadTask chose the device itself, so its row is looked up by DeviceID. Setting the row
        // is no click and does not read the device again.
        if (list[i].DeviceID == Main.Device()->DeviceID())
            lbDevices->setCurrentRow(i);
    }
    ShowDeviceInfo();
    BuildFolderTree();
    SelectTaskFolders();
    ShowSettings();
    bbShortcut->setEnabled(true);
    SetEditStatus(TEditStatus::esSaved);
    UpdateCaption();
    return true;
}

// The window takes over the name even when the write fails; the task then counts as changed, so
// the Save button tries the same file again.
bool TDeviceMainForm::SaveTask(const QString &TaskFile)
{
    TakeSettings();
    Main.TaskName = TaskFile;
    bool ok = true;
    try {
        SaveDeviceTask(TaskFile, Main.Settings);
    } catch (const Exception &e) {
        ShowErrorMessage(e.Message());
        ok = false;
    }
    // A failed write keeps the task changed, so it is asked about again.
    SetEditStatus(ok ? TEditStatus::esSaved : TEditStatus::esChanged);
    bbShortcut->setEnabled(ok);
    UpdateCaption();
    return ok;
}

void TDeviceMainForm::OpenClick()
{
    if (FRunning || !ConfirmChangedTask())
        return;
    // The translated text uses a bar between name and pattern. Splitting and joining turns "Backup
    // tasks|*.x" into "Backup tasks (*.x);;all (*)", the form Qt expects, with "all" translated
    // too.
    const QString filter = SafeFormat(Tr("Backup tasks|*.%s"), {QString::fromLatin1(DeviceTaskExtension)});
    const QString file = QFileDialog::getOpenFileName(this, Tr("Load backup configuration for portable device"),
                                                      FTaskDir, filter.split(QLatin1Char('|')).join(QStringLiteral(" (")) +
                                                                    QStringLiteral(");;") + Tr("all") + QStringLiteral(" (*)"));
    if (file.isEmpty())
        return;
    // LoadTask writes to the log, so that starts out empty for each task.
    Main.ClearLog();
    ShowLog(false);
    OpenTask(file);
}

void TDeviceMainForm::SaveClick()
{
    if (Main.TaskName.isEmpty())
        SaveAsClick();
    else
        SaveTask(Main.TaskName);
}

void TDeviceMainForm::SaveAsClick()
{
    const QString filter = SafeFormat(Tr("Backup tasks|*.%s"), {QString::fromLatin1(DeviceTaskExtension)});
    // With a task open the dialog starts at its file, otherwise in the task folder.
    const QString start = Main.TaskName.isEmpty() ? FTaskDir : Main.TaskName;
    QString file = QFileDialog::getSaveFileName(this, Tr("Save backup configuration for portable device"), start,
                                                filter.split(QLatin1Char('|')).join(QStringLiteral(" (")) +
                                                    QStringLiteral(");;") + Tr("all") + QStringLiteral(" (*)"));
    if (file.isEmpty())
        return;
    SaveTask(AddExtension(file, QString::fromLatin1(DeviceTaskExtension), 0));
}

// The shortcut names the task file, so a later start reads what was saved there and not unsaved
// changes in the window.
void TDeviceMainForm::ShortcutClick()
{
    if (Main.TaskName.isEmpty())
        return;
    const QString desktop = GetDesktopDir();
    const QString name = DeviceShortcutName(Main.TaskName);
    const QString base = RemoveExtension(ExtractLastDir(Main.TaskName));
    const QString question =
        XlFileExists(JoinPath(desktop, name + QStringLiteral(".desktop")))
            ? SafeFormat(Tr("Replace existing desktop shortcut \"%s\"?"), {name})
            : SafeFormat(Tr("Create desktop shortcut for \"%s\"?"), {base});
    const QPoint pos = bbShortcut->mapToGlobal(QPoint(0, bbShortcut->height()));
    if (!AskConfirmationAt(pos, Tr("Backup files from a portable device") + QLatin1Char('\n') + question, mbYes))
        return;
    const std::int32_t hr = CreateDeviceShortcut(Main.TaskName, desktop, QCoreApplication::applicationFilePath());
    if (hr != 0)
        ShowErrorMessageAt(pos, Tr("Error creating desktop shortcut!") + QLatin1Char('\n') +
                                    FormatSystemError(std::uint32_t(hr)));
    else
        NotifyShellChanged();
}

void TDeviceMainForm::NoCompClick()
{
    // The dialog shows the marker of names without extension as the list does.
    QStringList list = NoCompTypesCaption(Main.Settings.NoCompTypes).split(QLatin1Char(','), Qt::SkipEmptyParts);
    QString current;
    TSelectFromListDialog dialog(this);
    if (dialog.Execute(bbNoComp->mapToGlobal(QPoint(0, bbNoComp->height())), Tr("File types not to compress"),
                       Tr("Type"), QString(), {soEdit, soDelAll}, 1, tcLower,
                       DefaultNoCompTypes().join(QLatin1Char(',')), list, current, true, {}) != mrOk)
        return;
    Main.Settings.NoCompTypes = NoCompTypesFromDialog(list);
    ShowNoCompList();
    SetChanged();
}

// Resets overwrite mode, compression, filter and time slot; the types not to compress remain.
void TDeviceMainForm::ResetClick()
{
    if (!AskConfirmationAt(QPoint(-1, -1), Tr("Reset to default configuration") + QLatin1Char('?'), mbYes))
        return;
    TDeviceTaskSettings &s = Main.Settings;
    s.Overwrite = omWhenOlder;
    s.Compress = false;
    s.CompressAsZip = false;
    s.Filter.Reset();
    s.SetTimeSlotDefaults(QDate::currentDate());
    // ShowSettings would put back the destination stored in Main.Settings, which may be older than
    // the text in the box.
    const QString dest = edDestDir->currentText();
    ShowSettings();
    edDestDir->setCurrentText(dest);
    // The selection shrinks to the focused folder, whose files are shown.
    QTreeWidgetItem *current = tvObjects->currentItem();
    tvObjects->clearSelection();
    if (current) {
        current->setSelected(true);
        ShowFiles(current->data(0, ObjectIndexRole).toInt());
    }
    SetChanged();
}

// Runs a task without the window's controls and saves the log to the settings folder. Returns the
// number of failures, -1 when the task was not loaded (no log is saved then), or 1 after an
// exception, whose text becomes the last log line. The 1 thus also stands for a single failure.
int TDeviceMainForm::RunUnattended(const QString &TaskFile)
{
    try {
        Main.LoadDeviceList(RunHeader());
        if (!Main.LoadTask(TaskFile))
            return -1;
        const int errors = Main.RunTask();
        Main.SaveLog(FSettingsDir);
        return errors;
    } catch (const Exception &e) {
        Main.AddLine(0, QStringLiteral("  *** ") + e.Message());
        try {
            Main.SaveLog(FSettingsDir);
        } catch (const Exception &) {
            // Nothing more can be kept: the run already failed.
        }
        return 1;
    }
}

// Returns at once; the work follows from the event loop, and not at all if the window is deleted
// before. TaskFile is copied, as the caller's string may be gone by then. The inner lambda may
// refer to the outer one because Guarded runs it immediately.
void TDeviceMainForm::Start(const QString &TaskFile, bool Force)
{
    QTimer::singleShot(StartDelayMs, this, [this, TaskFile, Force] {
        Guarded([&] {
            LoadDeviceList(QString());
            if (TaskFile.isEmpty() || !XlFileExists(TaskFile) || !OpenTask(TaskFile))
                return;
            // Runs what OpenTask just loaded, so TakeSettings is not needed. SetRunning matters
            // here too, as the window is in use.
            if (Force) {
                SetRunning(true);
                Main.RunTask();
                SetRunning(false);
            }
        });
    });
}

void TDeviceMainForm::SaveSettings()
{
    // x() and y() include the window frame, as does move() in the constructor, so the window does
    // not drift from one start to the next.
    FProgram.Left = x();
    FProgram.Top = y();
    // A hidden window may hold controls that were not filled from the task, so Main.Settings is
    // then saved as it is.
    if (isVisible())
        TakeSettings();
    const QString dest = Main.Settings.Destination;
    if (!dest.isEmpty()) {
        // Moves the destination to the front without a duplicate: A, B, C with B in use becomes B,
        // A, C.
        FProgram.DestinationHistory.removeAll(dest);
        FProgram.DestinationHistory.prepend(dest);
    }
    try {
        SaveDeviceProgramSettings(FIniName, Main.Settings, FProgram);
    } catch (const Exception &e) {
        ShowErrorMessage(e.Message());
    }
}

// The native window exists only around the first showing, so its screen signal is connected here
// instead of in the constructor; the flag prevents a second connection at later showings.
void TDeviceMainForm::showEvent(QShowEvent *Event)
{
    QWidget::showEvent(Event);
    // Moved to a screen of another pixel density: the pictures are drawn
    // anew for it.
    if (!FScreenWatched && windowHandle()) {
        FScreenWatched = true;
        connect(windowHandle(), &QWindow::screenChanged, this, [this] { RescalePictures(); });
    }
    RescalePictures();
}

// Returning true swallows the key, false leaves it to the list. Enter on the device list is
// swallowed even without a current entry. During a run the tree's keys pass through and the file
// list stays as it is.
bool TDeviceMainForm::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(Event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (Watched == lbDevices && enter && key->modifiers() == Qt::NoModifier) {
            if (QListWidgetItem *item = lbDevices->currentItem())
                Guarded([this, item] { SelectDevice(lbDevices->row(item)); });
            return true;
        }
        if (Watched == tvObjects && (enter || key->key() == Qt::Key_Space) && key->modifiers() == Qt::NoModifier
            && !FRunning) {
            if (QTreeWidgetItem *item = tvObjects->currentItem())
                ShowFiles(item->data(0, ObjectIndexRole).toInt());
            // Space still selects the folder.
            return enter;
        }
    }
    return QWidget::eventFilter(Watched, Event);
}

// Receives the keys that the focused control did not use. Escape goes through close(), so
// closeEvent still asks about changes.
void TDeviceMainForm::keyPressEvent(QKeyEvent *Event)
{
    if (Event->modifiers() != Qt::NoModifier) {
        QWidget::keyPressEvent(Event);
        return;
    }
    switch (Event->key()) {
    case Qt::Key_Escape: close(); return;
    case Qt::Key_F1: ShowHelp(HelpTopic); return;
    case Qt::Key_F11: {
        const QString hint = ControlHint(QApplication::focusWidget(), true);
        if (!hint.isEmpty())
            ShowInfoMessage(hint);
        return;
    }
    default: QWidget::keyPressEvent(Event);
    }
}

// Refuses to close during a run or when the user cancels the question about a changed task.
// Settings are saved before the event is accepted, while the window is still visible, as
// SaveSettings reads the controls of a visible window only.
void TDeviceMainForm::closeEvent(QCloseEvent *Event)
{
    if (FRunning || !ConfirmChangedTask()) {
        Event->ignore();
        return;
    }
    SaveSettings();
    Event->accept();
}
