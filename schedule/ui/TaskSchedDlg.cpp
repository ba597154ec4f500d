/*
 * Runs the wizard that creates, edits and imports scheduled tasks, and connects it to the task
 * scheduler. Execute prepares the pages and hands over to DoExecute, which finds or creates a
 * definition, loads it into the controls and Page, shows the dialog, writes the result back and
 * registers it. Page is the working copy of one schedule: PageToControls and ControlsToPage move
 * it to and from the controls, while the advanced settings and the event query are edited in it
 * directly. Definitions are borrowed from the task folder, so a pointer to one must not be used
 * after the folder is read again. One dialog object serves call after call, so each call resets
 * what the last one left.
 */
#include "schedule/ui/TaskSchedDlg.h"

#include "schedule/ui/SelSchedTaskDlg.h"

#include "controls/ImageLoader.h"
#include "controls/IndentedCombo.h"
#include "controls/MemoDialog.h"
#include "controls/WinUtils.h"
#include "core/fs/PathUtils.h"
#include "core/seams/FolderChoice.h"
#include "core/settings/BuConsts.h"
#include "core/sys/WinApiUtils.h"
#include "core/settings/VxUtils.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/StringUtils.h"
#include "core/text/SystemErrors.h"
#include "core/text/Translate.h"
#include "editor/TaskDialog.h"
#include "platform/TaskSchedulerError.h"
#include "platform/TaskStore.h"
#include "schedule/ScheduleClock.h"
#include "schedule/TaskWizard.h"
#include "schedule/ui/AdvancedScheduleDlg.h"
#include "schedule/ui/ErrorActionDlg.h"
#include "schedule/ui/ShortcutDlg.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QStringConverter>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Indexes into imlGlyphs; the order must match the list of icon names at the start of the
// constructor.
enum { glNext, glBack, glCancel, glDone, glAdd, glFolder, glAdvanced, glEdit, glReset, glError };

// The pages of pcSteps.
enum { psDaily, psWeekly, psMonthly, psOneTime, psEvent, psUser };

// An invalid parameter: a file that is no task definition.
constexpr std::uint32_t E_INVALIDARG = 0x80070057;
// Both ends count. DeleteTrigger compares the low 16 bits of an error code with this range and
// answers mrRetry for a hit.
constexpr std::uint32_t FirstLogonFailure = 1326;
constexpr std::uint32_t LastLogonFailure = 1332;

// The range set on every date picker; QDateEdit moves a date outside it to the nearer end.
const QDate FirstPickerDate(2000, 1, 1);
const QDate LastPickerDate(9999, 12, 31);

QCheckBox *NewCheck(QWidget *Parent, const QString &Name)
{
    auto *c = new QCheckBox(Parent);
    c->setObjectName(Name);
    return c;
}

QRadioButton *NewRadio(QWidget *Parent, const QString &Name)
{
    auto *r = new QRadioButton(Parent);
    r->setObjectName(Name);
    return r;
}

QComboBox *NewCombo(QWidget *Parent, const char *Name)
{
    auto *c = new QComboBox(Parent);
    c->setObjectName(QString::fromLatin1(Name));
    c->setItemDelegate(new TIndentedItemDelegate(c));
    // Never narrower than its longest item, in every language.
    c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Minimum makes the size hint the lower limit, so a layout may widen the box but not cut its
    // texts.
    c->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    return c;
}

// A number edit with its up-down pair beside it in Row.
TRangeEdit *NewCount(QWidget *Parent, const char *Name, TNumUpDown *&UpDown, QHBoxLayout *Row, int Min, int Max)
{
    auto *e = new TRangeEdit(Parent);
    e->setObjectName(QString::fromLatin1(Name));
    e->SetRangeCheck(false); // limited when read
    e->SetMinValue(Min);
    e->SetMaxValue(Max);
    e->setFixedWidth(50);
    // UpDown is a reference to the caller's pointer, so a member such as udWait receives the new
    // control here.
    UpDown = new TNumUpDown(Parent);
    Row->addWidget(e);
    Row->addSpacing(20); // the up-down pair sits here, outside the layout
    UpDown->SetAssociate(e);
    return e;
}

// Writes the limited number back into the edit before returning it, so that the field and the
// value stored in Page agree.
int ReadCount(TRangeEdit *Edit)
{
    Edit->SetValue(Edit->Value()); // a typed number is limited to the range
    return int(Edit->Value());
}

// Joins a picker's date and its time of day, passed as milliseconds since midnight: 08:30 goes in
// as 30600000.
TDateTime DateTimeOf(const QDate &Date, const QTime &Time)
{
    TDateTime v = 0;
    EncodeDateTime(Date, Time.msecsSinceStartOfDay(), v);
    return v;
}

// Removes one pair of enclosing quotes. The length test keeps a text of a single quote character
// whole, since it would otherwise count as both the opening and the closing one.
QString Unquoted(const QString &S)
{
    if (S.size() >= 2 && S.startsWith(QLatin1Char('"')) && S.endsWith(QLatin1Char('"')))
        return S.mid(1, S.size() - 2);
    return S;
}

// A task definition file as text (UTF-16 with its byte order mark, else UTF-8).
bool ReadDefinitionText(const QString &FileName, QString &Text, QString &Error)
{
    QByteArray data;
    // ReadRegularFile returns 0 on success; any other value is a system error code and goes into
    // Error together with the file name.
    if (const std::uint32_t e = ReadRegularFile(FileName, data)) {
        Error = GetSystemErrorText(e) + QStringLiteral(": ") + FileName;
        return false;
    }
    // Without a byte order mark encodingForData returns no value, and value_or falls back to
    // UTF-8.
    const auto encoding = QStringConverter::encodingForData(data);
    QStringDecoder decode(encoding.value_or(QStringConverter::Utf8));
    Text = decode(data);
    // A byte sequence invalid in the chosen encoding fails the whole file; otherwise replacement
    // characters would slip into the definition unnoticed.
    if (decode.hasError()) {
        Error = GetSystemErrorText(ERROR_INVALID_DATA) + QStringLiteral(": ") + FileName;
        return false;
    }
    return true;
}

// The link /proc/self/exe points to the executable of this process, whatever name or working
// directory it was started with.
QString RunningProgram()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

} // namespace

// Wording for a failed connection. The one code for a missing service gets its own sentences;
// other codes are put as system text into the general message.
QString GetSchedulerErrorText(std::uint32_t ErrorCode)
{
    // Without a service manager there is nothing to connect to: said in
    // words, not as a code.
    if (ErrorCode == SCHED_E_SERVICE_NOT_RUNNING)
        return TrDlg("Scheduled tasks are not available on this computer!") + QStringLiteral("\r\n")
               + Tr("No service manager of the user answers.");
    return SafeFormat(TrDlg("Error on connecting to Task Scheduler:\r\n%s"), {GetSystemErrorText(ErrorCode)});
}

TTaskScheduleDialog::TTaskScheduleDialog(QWidget *Parent) : TVxForm(Parent)
{
    InitDialog("TaskScheduleDialog", QStringLiteral("vx-sched.html"));
    // The default way to pick a task. DoExecute calls through this member, so another function can
    // stand in for the selection dialog; when it is empty, the answer counts as mrNo.
    SelectTask = SelectScheduledTask;
    SetRadioGroupHints(true);
    imlGlyphs = new TSVGIconImageList({QStringLiteral("start"), QStringLiteral("arrow-rev-green"),
                                       QStringLiteral("cancel"), QStringLiteral("ok"), QStringLiteral("add"),
                                       QStringLiteral("folder"), QStringLiteral("settings"), QStringLiteral("edit"),
                                       QStringLiteral("reset"), QStringLiteral("warning")},
                                      20, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});
    auto *layout = new QVBoxLayout(this);
    edJobName = new QLineEdit(this);
    edJobName->setObjectName(QStringLiteral("edJobName"));
    edJobName->setReadOnly(true);
    QFont bold = edJobName->font();
    bold.setBold(true);
    edJobName->setFont(bold);
    layout->addWidget(edJobName);
    pcWizard = new QStackedWidget(this);
    pcWizard->setObjectName(QStringLiteral("pcWizard"));
    layout->addWidget(pcWizard, 1);

    // ---- Settings page
    tsProgram = new QWidget(pcWizard);
    tsProgram->setObjectName(QStringLiteral("tsProgram"));
    auto *prog = new QGridLayout(tsProgram);
    laTasks = new QLabel(tsProgram);
    edTasks = new QLineEdit(tsProgram);
    edTasks->setObjectName(QStringLiteral("edTasks"));
    laTasks->setBuddy(edTasks);
    // mrNone keeps the dialog open on a click; the work is done by the handler connected further
    // down.
    btnTask = NewDialogButton(tsProgram, "btnTask", imlGlyphs, glAdd, mrNone);
    prog->addWidget(laTasks, 0, 0, 1, 3);
    prog->addWidget(edTasks, 1, 0, 1, 2);
    prog->addWidget(btnTask, 1, 2);
    laIniFile = new QLabel(tsProgram);
    edIniFile = new QLineEdit(tsProgram);
    edIniFile->setObjectName(QStringLiteral("edIniFile"));
    laIniFile->setBuddy(edIniFile);
    prog->addWidget(laIniFile, 2, 0, 1, 3);
    prog->addWidget(edIniFile, 3, 0, 1, 2);
    laWorkDir = new QLabel(tsProgram);
    edWorkDir = new QLineEdit(tsProgram);
    edWorkDir->setObjectName(QStringLiteral("edWorkDir"));
    laWorkDir->setBuddy(edWorkDir);
    btWorkDir = new QToolButton(tsProgram);
    btWorkDir->setObjectName(QStringLiteral("btWorkDir"));
    btWorkDir->setIcon(imlGlyphs->Icon(glFolder));
    prog->addWidget(laWorkDir, 4, 0, 1, 3);
    prog->addWidget(edWorkDir, 5, 0, 1, 2);
    prog->addWidget(btWorkDir, 5, 2, Qt::AlignLeft);

    auto *left = new QGridLayout;
    cbHide = NewCheck(tsProgram, QStringLiteral("cbHide"));
    cbParallel = NewCheck(tsProgram, QStringLiteral("cbParallel"));
    left->addWidget(cbHide, 0, 0, 1, 2);
    left->addWidget(cbParallel, 1, 0, 1, 2);
    laPrompt = new QLabel(tsProgram);
    cbxPrompt = NewCombo(tsProgram, "cbxPrompt");
    laPrompt->setBuddy(cbxPrompt);
    left->addWidget(laPrompt, 2, 0);
    left->addWidget(cbxPrompt, 2, 1);
    laWait = new QLabel(tsProgram);
    auto *wait = new QHBoxLayout;
    reWait = NewCount(tsProgram, "reWait", udWait, wait, 1, 99);
    laWait->setBuddy(reWait);
    laSecond = new QLabel(tsProgram);
    wait->addWidget(laSecond);
    wait->addStretch(1);
    left->addWidget(laWait, 3, 0);
    left->addLayout(wait, 3, 1);
    laPriority = new QLabel(tsProgram);
    cbxPriority = NewCombo(tsProgram, "cbxPriority");
    laPriority->setBuddy(cbxPriority);
    left->addWidget(laPriority, 4, 0);
    left->addWidget(cbxPriority, 4, 1);
    laLog = new QLabel(tsProgram);
    cbLog = NewCombo(tsProgram, "cbLog");
    laLog->setBuddy(cbLog);
    left->addWidget(laLog, 5, 0);
    left->addWidget(cbLog, 5, 1);
    left->setRowStretch(6, 1);
    prog->addLayout(left, 6, 0);
    auto *right = new QVBoxLayout;
    rgEnd = new QGroupBox(tsProgram);
    rgEnd->setObjectName(QStringLiteral("rgEnd"));
    auto *ends = new QGridLayout(rgEnd);
    for (int i = 0; i < 6; ++i) {
        rbEnd[i] = NewRadio(rgEnd, QStringLiteral("rbEnd%1").arg(i));
        // Three rows, two columns: Logoff, item 3, starts the second column.
        ends->addWidget(rbEnd[i], i % 3, i / 3);
    }
    right->addWidget(rgEnd);
    bbErrorAction = NewDialogButton(tsProgram, "bbErrorAction", imlGlyphs, glError, mrNone);
    right->addWidget(bbErrorAction, 0, Qt::AlignRight);
    right->addStretch(1);
    prog->addLayout(right, 6, 1, 1, 2);
    laOptions = new QLabel(tsProgram);
    edOptions = new QLineEdit(tsProgram);
    edOptions->setObjectName(QStringLiteral("edOptions"));
    edOptions->setReadOnly(true);
    laOptions->setBuddy(edOptions);
    prog->addWidget(laOptions, 7, 0, 1, 3);
    prog->addWidget(edOptions, 8, 0, 1, 3);
    laUserOptions = new QLabel(tsProgram);
    edUserOptions = new QLineEdit(tsProgram);
    edUserOptions->setObjectName(QStringLiteral("edUserOptions"));
    laUserOptions->setBuddy(edUserOptions);
    prog->addWidget(laUserOptions, 9, 0, 1, 3);
    prog->addWidget(edUserOptions, 10, 0, 1, 3);
    prog->setColumnStretch(0, 1);
    prog->setColumnStretch(1, 1);
    pcWizard->addWidget(tsProgram);

    // ---- Schedule page
    tsSchedule = new QWidget(pcWizard);
    tsSchedule->setObjectName(QStringLiteral("tsSchedule"));
    auto *sched = new QHBoxLayout(tsSchedule);
    auto *cycle = new QVBoxLayout;
    rgCycle = new QGroupBox(tsSchedule);
    rgCycle->setObjectName(QStringLiteral("rgCycle"));
    auto *cycles = new QVBoxLayout(rgCycle);
    for (int i = 0; i < 6; ++i) {
        rbCycle[i] = NewRadio(rgCycle, QStringLiteral("rbCycle%1").arg(i));
        cycles->addWidget(rbCycle[i]);
        // clicked comes from the user, not from setChecked, so PageToControls can set the cycle
        // without switching pages.
        connect(rbCycle[i], &QRadioButton::clicked, this, [this] {
            if (pcWizard->currentWidget() == tsSchedule)
                ShowSchedulePage();
        });
    }
    cycle->addWidget(rgCycle);
    cbEnabled = NewCheck(tsSchedule, QStringLiteral("cbEnabled"));
    cycle->addWidget(cbEnabled);
    laTrigger = new QLabel(tsSchedule);
    laTrigger->setObjectName(QStringLiteral("laTrigger"));
    laTrigger->setFont(bold);
    cycle->addWidget(laTrigger);
    cycle->addStretch(1);
    sched->addLayout(cycle);
    pcSteps = new QStackedWidget(tsSchedule);
    pcSteps->setObjectName(QStringLiteral("pcSteps"));
    sched->addWidget(pcSteps, 1);

    const char *pageNames[] = {"tsDaily", "tsWeekly", "tsMonthly", "tsOneTime", "tsEvent", "tsUser"};
    // Pointers to the page members, so that the loop can create the pages and store each one in
    // its own member by index.
    QWidget **pages[] = {&tsDaily, &tsWeekly, &tsMonthly, &tsOneTime, &tsEvent, &tsUser};
    const char *dateNames[] = {"dpStartDaily", "dpStartWeekly", "dpStartMonthly", "dpOneTime", "dpEventTime"};
    const char *timeNames[] = {"tpStartDaily", "tpStartWeekly", "tpStartMonthly", "tpOneTime", "tpEventTime"};
    const char *advNames[] = {"btAdvDaily", "btExtWeek", "btExtMon", "btAdvOneTime", "btEvAdv"};
    QVBoxLayout *pageLayouts[6];
    QHBoxLayout *startRows[5];
    for (int i = 0; i < 6; ++i) {
        QWidget *p = new QWidget(pcSteps);
        p->setObjectName(QString::fromLatin1(pageNames[i]));
        *pages[i] = p;
        pageLayouts[i] = new QVBoxLayout(p);
        pcSteps->addWidget(p);
        // The account page has no start time. Leaving here also keeps index 5 out of the picker,
        // button and row arrays, which are filled for the five schedule pages.
        if (i == psUser)
            continue;
        startRows[i] = new QHBoxLayout;
        dpStart[i] = new QDateEdit(p);
        dpStart[i]->setObjectName(QString::fromLatin1(dateNames[i]));
        dpStart[i]->setCalendarPopup(true);
        dpStart[i]->setDisplayFormat(PickerDateFormat);
        dpStart[i]->setDateRange(FirstPickerDate, LastPickerDate);
        tpStart[i] = new QTimeEdit(p);
        tpStart[i]->setObjectName(QString::fromLatin1(timeNames[i]));
        tpStart[i]->setDisplayFormat(PickerTimeFormat);
        // The five date pickers show one common start date, so a change on one page is copied to
        // the others. Each setDate emits dateChanged again; FSyncing makes those inner calls
        // return at once instead of starting the loop anew.
        connect(dpStart[i], &QDateEdit::dateChanged, this, [this](const QDate &Date) {
            if (FSyncing)
                return;
            FSyncing = true;
            for (QDateEdit *d : dpStart)
                d->setDate(Date);
            FSyncing = false;
        });
        // The same for the start times, sharing the FSyncing flag with the dates.
        connect(tpStart[i], &QTimeEdit::timeChanged, this, [this](const QTime &Time) {
            if (FSyncing)
                return;
            FSyncing = true;
            for (QTimeEdit *t : tpStart)
                t->setTime(Time);
            FSyncing = false;
        });
        btAdv[i] = NewDialogButton(p, advNames[i], imlGlyphs, glAdvanced, mrNone);
        connect(btAdv[i], &QPushButton::clicked, this, [this] { EditAdvanced(); });
    }
    const auto startRow = [&](int Page, QWidget *Label) {
        startRows[Page]->addWidget(Label);
        startRows[Page]->addWidget(tpStart[Page]);
        startRows[Page]->addWidget(dpStart[Page]);
        startRows[Page]->addStretch(1);
        pageLayouts[Page]->addLayout(startRows[Page]);
    };
    // The stretch goes in before the button, which pushes "Advanced settings" to the bottom right
    // of the page; call this after the page's other rows are added.
    const auto finishPage = [&](int Page) {
        pageLayouts[Page]->addStretch(1);
        pageLayouts[Page]->addWidget(btAdv[Page], 0, Qt::AlignRight);
    };
    // The first four pages put a label before the start time. The event page passes cbActivate
    // instead, as its start time is optional.
    for (int i = 0; i < 4; ++i) {
        FStartLabels[i] = new QLabel(pcSteps->widget(i));
        startRow(i, FStartLabels[i]);
    }

    // Daily
    rbEveryDay = NewRadio(tsDaily, QStringLiteral("rbEveryDay"));
    rbSkipDays = NewRadio(tsDaily, QStringLiteral("rbSkipDays"));
    auto *skip = new QHBoxLayout;
    skip->addWidget(rbSkipDays);
    // Starts at 2, since an interval of one day is what rbEveryDay stands for.
    reDays = NewCount(tsDaily, "reDays", udDays, skip, 2, 99);
    laDays = new QLabel(tsDaily);
    skip->addWidget(laDays);
    skip->addStretch(1);
    pageLayouts[psDaily]->addWidget(rbEveryDay);
    pageLayouts[psDaily]->addLayout(skip);
    finishPage(psDaily);
    connect(rbEveryDay, &QRadioButton::toggled, this, [this] { EnableDaily(); });

    // Weekly
    auto *weeks = new QHBoxLayout;
    FWeekEvery = new QLabel(tsWeekly);
    weeks->addWidget(FWeekEvery);
    reWeeks = NewCount(tsWeekly, "reWeeks", udWeeks, weeks, 1, 99);
    FWeekUnit = new QLabel(tsWeekly);
    weeks->addWidget(FWeekUnit);
    weeks->addStretch(1);
    pageLayouts[psWeekly]->addLayout(weeks);
    auto *days = new QGridLayout;
    const char *dayNames[] = {"cbMonday", "cbTuesday", "cbWednesday", "cbThursday", "cbFriday", "cbSaturday", "cbSunday"};
    for (int i = 0; i < 7; ++i) {
        cbDay[i] = NewCheck(tsWeekly, QString::fromLatin1(dayNames[i]));
        days->addWidget(cbDay[i], i / 4, i % 4);
        // The index is captured by value, and clicked leaves out changes made by PageToControls,
        // which may clear boxes one after the other.
        connect(cbDay[i], &QCheckBox::clicked, this, [this, i] { DayBoxClicked(cbDay[i]); });
    }
    pageLayouts[psWeekly]->addLayout(days);
    finishPage(psWeekly);

    // Monthly
    auto *monthly = new QGridLayout;
    rbDayOfMonth = NewRadio(tsMonthly, QStringLiteral("rbDayOfMonth"));
    ccMonthDays = new TCheckComboBox(tsMonthly);
    ccMonthDays->setObjectName(QStringLiteral("ccMonthDays"));
    // Item 0 is day 1 and item 30 is day 31; the extra item 31 added below means the last day of
    // the month.
    for (int d = 1; d <= 31; ++d)
        ccMonthDays->AddChecked(QString::number(d), false);
    ccMonthDays->AddChecked(QString(), false); // "Last", named by retranslate
    ccMonthDays->SetDefaultIndex(0);
    rbSpecialday = NewRadio(tsMonthly, QStringLiteral("rbSpecialday"));
    ccMonthStart = new TCheckComboBox(tsMonthly);
    ccMonthStart->setObjectName(QStringLiteral("ccMonthStart"));
    // The first item starts checked here and in the weekday list.
    for (int i = 0; i < 5; ++i)
        ccMonthStart->AddChecked(QString(), i == 0);
    ccMonthStart->SetDefaultIndex(0);
    ccWeekdays = new TCheckComboBox(tsMonthly);
    ccWeekdays->setObjectName(QStringLiteral("ccWeekdays"));
    for (int i = 0; i < 7; ++i)
        ccWeekdays->AddChecked(QString(), i == 0);
    ccWeekdays->SetDefaultIndex(0);
    monthly->addWidget(rbDayOfMonth, 0, 0);
    monthly->addWidget(ccMonthDays, 0, 1, 1, 2);
    monthly->addWidget(rbSpecialday, 1, 0);
    monthly->addWidget(ccMonthStart, 1, 1);
    monthly->addWidget(ccWeekdays, 1, 2);
    monthly->setColumnStretch(3, 1);
    pageLayouts[psMonthly]->addLayout(monthly);
    auto *months = new QGridLayout;
    for (int i = 0; i < 12; ++i) {
        cbMonth[i] = NewCheck(tsMonthly, QStringLiteral("cbMonth%1").arg(i + 1));
        months->addWidget(cbMonth[i], i / 4, i % 4);
        connect(cbMonth[i], &QCheckBox::clicked, this, [this, i] { MonthBoxClicked(cbMonth[i]); });
    }
    pageLayouts[psMonthly]->addLayout(months);
    finishPage(psMonthly);
    connect(rbDayOfMonth, &QRadioButton::toggled, this, [this] { EnableMonthly(); });

    // One time only
    auto *random = new QHBoxLayout;
    cbRandom = NewCheck(tsOneTime, QStringLiteral("cbRandom"));
    random->addWidget(cbRandom);
    // The limits are provisional: ShowDelay replaces them with those of the chosen unit.
    reRandom = NewCount(tsOneTime, "reRandom", udRandom, random, 1, 599);
    cbRndUnit = NewCombo(tsOneTime, "cbRndUnit");
    random->addWidget(cbRndUnit);
    random->addStretch(1);
    pageLayouts[psOneTime]->addLayout(random);
    finishPage(psOneTime);
    connect(cbRandom, &QCheckBox::clicked, this, [this](bool On) { EnableRandomDelay(On); });
    // activated fires on a choice by the user alone, so ShowDelay can set the box without
    // resetting the number.
    connect(cbRndUnit, &QComboBox::activated, this, [this] { DelayUnitChanged(cbRndUnit, reRandom, udRandom); });

    // Logon and waking up
    laEvent = new QLabel(tsEvent);
    laEvent->setObjectName(QStringLiteral("laEvent"));
    laEvent->setFont(bold);
    laUser = new QLabel(tsEvent);
    laUser->setObjectName(QStringLiteral("laUser"));
    auto *event = new QHBoxLayout;
    event->addWidget(laEvent);
    event->addWidget(laUser);
    event->addStretch(1);
    pageLayouts[psEvent]->addLayout(event);
    cbActivate = NewCheck(tsEvent, QStringLiteral("cbActivate"));
    startRow(psEvent, cbActivate);
    auto *delay = new QHBoxLayout;
    cbDelay = NewCheck(tsEvent, QStringLiteral("cbDelay"));
    delay->addWidget(cbDelay);
    reDelay = NewCount(tsEvent, "reDelay", udDelay, delay, 1, 599);
    cbDelUnit = NewCombo(tsEvent, "cbDelUnit");
    delay->addWidget(cbDelUnit);
    delay->addStretch(1);
    pageLayouts[psEvent]->addLayout(delay);
    auto *query = new QHBoxLayout;
    btEventEdit = NewDialogButton(tsEvent, "btEventEdit", imlGlyphs, glEdit, mrNone);
    btEventReset = NewDialogButton(tsEvent, "btEventReset", imlGlyphs, glReset, mrNone);
    query->addWidget(btEventEdit);
    query->addWidget(btEventReset);
    query->addStretch(1);
    pageLayouts[psEvent]->addLayout(query);
    finishPage(psEvent);
    connect(cbActivate, &QCheckBox::clicked, this, [this](bool On) { EnableActivation(On); });
    connect(cbDelay, &QCheckBox::clicked, this, [this](bool On) { EnableDelay(On); });
    connect(cbDelUnit, &QComboBox::activated, this, [this] { DelayUnitChanged(cbDelUnit, reDelay, udDelay); });
    connect(btEventEdit, &QPushButton::clicked, this, [this] { EditEventQuery(); });
    // Goes straight into Page, because no control on the page shows the query; the next
    // EditEventQuery starts from this value.
    connect(btEventReset, &QPushButton::clicked, this, [this] { Page.Query = WakeUpEventQuery; });

    // Account page
    auto *user = new QGridLayout;
    laDesc = new QLabel(tsUser);
    leDesc = new QLineEdit(tsUser);
    leDesc->setObjectName(QStringLiteral("leDesc"));
    laDesc->setBuddy(leDesc);
    user->addWidget(laDesc, 0, 0, 1, 2);
    user->addWidget(leDesc, 1, 0, 1, 2);
    rbLoggedUser = NewRadio(tsUser, QStringLiteral("rbLoggedUser"));
    rbAnyUser = NewRadio(tsUser, QStringLiteral("rbAnyUser"));
    user->addWidget(rbLoggedUser, 2, 0, 1, 2);
    user->addWidget(rbAnyUser, 3, 0, 1, 2);
    laUserName = new QLabel(tsUser);
    edUser = new QLineEdit(tsUser);
    edUser->setObjectName(QStringLiteral("edUser"));
    laUserName->setBuddy(edUser);
    user->addWidget(laUserName, 4, 0);
    user->addWidget(edUser, 4, 1);
    // No password is asked: the user's own manager runs the task.
    laPwd = new QLabel(tsUser);
    edPwd = new QLineEdit(tsUser);
    edPwd->setObjectName(QStringLiteral("edPwd"));
    edPwd->setEchoMode(QLineEdit::Password);
    laPwd->setBuddy(edPwd);
    // The field stays hidden, so NextClick does not move the focus to it and its text is empty
    // when DoExecute registers the task.
    laPwd->hide();
    edPwd->hide();
    user->addWidget(laPwd, 5, 0);
    user->addWidget(edPwd, 5, 1);
    // User units cannot run elevated.
    cbRunLevel = NewCheck(tsUser, QStringLiteral("cbRunLevel"));
    cbRunLevel->hide();
    user->addWidget(cbRunLevel, 6, 0, 1, 2);
    user->setColumnStretch(1, 1);
    pageLayouts[psUser]->addLayout(user);
    pageLayouts[psUser]->addStretch(1);
    connect(rbLoggedUser, &QRadioButton::clicked, this, [this] { UpdateUserControls(); });
    connect(rbAnyUser, &QRadioButton::clicked, this, [this] { UpdateUserControls(); });
    pcWizard->addWidget(tsSchedule);

    // ---- Buttons
    btnBack = NewDialogButton(this, "btnBack", imlGlyphs, glBack, mrNone);
    btnNext = NewDialogButton(this, "btnNext", imlGlyphs, glNext, mrNone);
    btnNext->setDefault(true);
    btnCancel = NewDialogButton(this, "btnCancel", imlGlyphs, glCancel, mrCancel);
    btnCancel->SetCancel(true);
    auto *buttons = NewDialogButtonRow({btnBack, btnNext, btnCancel});
    layout->addLayout(buttons);
    connect(btnNext, &QPushButton::clicked, this, [this] { NextClick(); });
    connect(btnBack, &QPushButton::clicked, this, [this] { BackClick(); });

    // Settings page handlers
    for (QCheckBox *c : {cbHide, cbParallel})
        connect(c, &QCheckBox::toggled, this, [this] { RebuildOptions(); });
    // Both the button going off and the one coming on emit toggled; acting on the latter updates
    // once, when EndItem already finds the new choice.
    for (QRadioButton *r : rbEnd)
        connect(r, &QRadioButton::toggled, this, [this](bool On) {
            if (On) {
                UpdateErrorAction();
                RebuildOptions();
            }
        });
    connect(reWait, &QLineEdit::textChanged, this, [this] { RebuildOptions(); });
    for (QComboBox *c : {cbxPriority, cbLog})
        connect(c, &QComboBox::currentIndexChanged, this, [this] { RebuildOptions(); });
    // The prompt mode decides whether the waiting time applies, so its fields are switched before
    // the options are put together.
    connect(cbxPrompt, &QComboBox::currentIndexChanged, this, [this] {
        UpdateWaitControls();
        RebuildOptions();
    });
    connect(btnTask, &QPushButton::clicked, this, [this] { AddTaskFiles(); });
    connect(btWorkDir, &QToolButton::clicked, this, [this] { ChooseWorkDir(); });
    connect(bbErrorAction, &QPushButton::clicked, this, [this] { EditErrorAction(); });

    // Comes after all controls exist and before any value is loaded: the combo boxes get their
    // items here, and setting an index in an empty box would have no effect.
    retranslate();
    SetTriggerDefaults(Page, ScheduleNow());
    PageToControls();
    SettingsToControls(TTaskCmdSettings());
    rbLoggedUser->setChecked(true);
    UpdateUserControls();
    SetNextCaption(false);
}

// Sets each text again for the current language without losing choices. Called by the constructor
// too, so the controls it touches must be created before that call.
void TTaskScheduleDialog::retranslate()
{
    setWindowTitle(TrDlg("Scheduled Task Wizard") + QStringLiteral(" (") + ActionText + QLatin1Char(')'));
    edJobName->setToolTip(TrDlg("Name of scheduled task"));
    SetKindTexts();
    btnTask->setText(TrDlg("Add backup task"));
    laIniFile->setText(TrDlg("Ini file:"));
    laWorkDir->setText(TrDlg("Start in (optional):"));
    btWorkDir->setToolTip(TrDlg("Select backup directory"));
    cbHide->setText(TrDlg("No splash screen"));
    cbParallel->setText(TrDlg("Parallel processing of tasks"));
    laPrompt->setText(TrDlg("Status window:"));
    laWait->setText(TrDlg("Close after:"));
    laSecond->setText(TrDlg("seconds"));
    laPriority->setText(TrDlg("Process priority"));
    laLog->setText(TrDlg("Log mode"));
    rgEnd->setTitle(TrDlg("Subsequent action"));
    const char *ends[] = {"None", "Standby", "Hibernate", "Logoff", "Shutdown", "Restart"};
    for (int i = 0; i < 6; ++i)
        rbEnd[i]->setText(TrDlg(ends[i]));
    bbErrorAction->setText(TrDlg("Error handling"));
    laOptions->setText(TrDlg("Command line parameters:"));
    laUserOptions->setText(TrDlg("User defined parameters"));
    // Refills a box and puts its choice back. The blocker keeps clear and addItem from running the
    // option handlers with an index that is briefly -1; a box not filled before reports -1 as well
    // and starts with item 0.
    const auto fill = [](QComboBox *Box, std::initializer_list<const char *> Items) {
        const QSignalBlocker block(Box);
        const int index = std::max(Box->currentIndex(), 0);
        Box->clear();
        for (const char *item : Items)
            Box->addItem(TrDlg(item));
        Box->setCurrentIndex(index);
    };
    fill(cbxPrompt, {NDlg_("Wait for prompt"), NDlg_("Close automatically"), NDlg_("Not visible"),
                     NDlg_("Wait only on errors"), NDlg_("Not visible except on errors")});
    fill(cbxPriority, {NDlg_("Normal"), NDlg_("Low"), NDlg_("High")});
    fill(cbLog, {NDlg_("As in task"), NDlg_("Short"), NDlg_("Long"), NDlg_("Verbose")});
    // The order must follow TDelayUnit, because ReadDelay casts the index of the box to that type.
    for (QComboBox *box : {cbRndUnit, cbDelUnit})
        fill(box, {NDlg_("hour(s)"), NDlg_("minute(s)"), NDlg_("seconds(s)")});
    reRandom->setToolTip(TrDlg("Number of ") + cbRndUnit->currentText());
    reDelay->setToolTip(TrDlg("Number of ") + cbDelUnit->currentText());

    rgCycle->setTitle(TrDlg("Perform this task:"));
    const char *cycles[] = {NDlg_("Daily"), NDlg_("Weekly"), NDlg_("Monthly"), NDlg_("One time only"),
                            NDlg_("On logon"), NDlg_("On waking up the computer")};
    for (int i = 0; i < 6; ++i)
        rbCycle[i]->setText(TrDlg(cycles[i]));
    cbEnabled->setText(TrDlg("Schedule enabled"));
    for (int i = 0; i < 4; ++i)
        FStartLabels[i]->setText(TrDlg("Start time:"));
    rbEveryDay->setText(TrDlg("Every day"));
    rbSkipDays->setText(TrDlg("Every"));
    laDays->setText(TrDlg("days"));
    FWeekEvery->setText(TrDlg("Every"));
    FWeekUnit->setText(TrDlg("weeks on:"));
    const char *days[] = {NDlg_("Monday"), NDlg_("Tuesday"), NDlg_("Wednesday"), NDlg_("Thursday"),
                          NDlg_("Friday"), NDlg_("Saturday"), NDlg_("Sunday")};
    const char *shortDays[] = {NDlg_("Mo"), NDlg_("Tu"), NDlg_("We"), NDlg_("Th"), NDlg_("Fr"), NDlg_("Sa"),
                               NDlg_("Su")};
    for (int i = 0; i < 7; ++i) {
        cbDay[i]->setText(TrDlg(days[i]));
        // Two texts in one string, the long and the short name split by a bar, such as "Monday|Mo"
        // in English.
        ccWeekdays->SetItemTexts(i, TrDlg(days[i]) + QLatin1Char('|') + TrDlg(shortDays[i]));
    }
    const char *starts[] = {NDlg_("First"), NDlg_("Second"), NDlg_("Third"), NDlg_("Fourth"), NDlg_("Last")};
    const char *shortStarts[] = {NDlg_("1st"), NDlg_("2nd"), NDlg_("3rd"), NDlg_("4th"), NDlg_("Last")};
    for (int i = 0; i < 5; ++i)
        ccMonthStart->SetItemTexts(i, TrDlg(starts[i]) + QLatin1Char('|') + TrDlg(shortStarts[i]));
    // Item 31 was added without a text after the 31 numbered days.
    ccMonthDays->SetItemTexts(31, TrDlg("Last"));
    rbDayOfMonth->setText(TrDlg("Days:"));
    rbSpecialday->setText(TrDlg("On:"));
    const char *months[] = {NDlg_("January"), NDlg_("February"), NDlg_("March"),     NDlg_("April"),
                            NDlg_("May"),     NDlg_("June"),     NDlg_("July"),      NDlg_("August"),
                            NDlg_("September"), NDlg_("October"), NDlg_("November"), NDlg_("December")};
    for (int i = 0; i < 12; ++i)
        cbMonth[i]->setText(TrDlg(months[i]));
    cbRandom->setText(TrDlg("Delay task for up to (random delay):"));
    cbActivate->setText(TrDlg("Activate:"));
    cbDelay->setText(TrDlg("Delay task for:"));
    btEventEdit->setText(TrDlg("Edit"));
    btEventEdit->setToolTip(TrDlg("User defined event"));
    btEventReset->setText(TrDlg("Reset"));
    btEventReset->setToolTip(TrDlg("Reset to default event"));
    for (TKqButton *b : btAdv)
        b->setText(TrDlg("Advanced settings ..."));
    laDesc->setText(TrDlg("Description:"));
    rbLoggedUser->setText(TrDlg("As logged-on user"));
    rbAnyUser->setText(TrDlg("As any user with password"));
    rbAnyUser->setToolTip(TrDlg("The task also runs while the user is not logged on."));
    laUserName->setText(TrDlg("User name:"));
    laPwd->setText(TrDlg("Password:"));
    cbRunLevel->setText(TrDlg("Run with highest privileges"));
    btnBack->setText(TrDlg("Back"));
    btnCancel->setText(TrDlg("Cancel"));
    // Keeps the "Done" button when the language changes while the account page is open; on the
    // other pages it reads "Next".
    SetNextCaption(pcWizard->currentWidget() == tsSchedule && pcSteps->currentIndex() == psUser);
    // The heading of the event page depends on the chosen cycle, and ShowSchedulePage is where it
    // is set.
    if (pcSteps->currentIndex() == psEvent)
        ShowSchedulePage();
}

// Derives ActionText from VxAction; the window title, the label of the task list and later the
// selection dialog use it. Execute calls this after each change of VxAction, since the dialog
// object is used again for other kinds.
void TTaskScheduleDialog::SetKindTexts()
{
    switch (VxAction) {
    case paRestore: ActionText = TrDlg("Restore"); break;
    case paCleanup: ActionText = TrDlg("Cleanup"); break;
    case paSchedule: ActionText = TrDlg("Alternating schedule"); break;
    case paVerify: ActionText = TrDlg("Verify"); break;
    case paStarter: ActionText = TrDlg("Start backups"); break;
    case paMerulox: ActionText = QStringLiteral("Merulox"); break;
    default: ActionText = TrDlg("Backup"); break;
    }
    setWindowTitle(TrDlg("Scheduled Task Wizard") + QStringLiteral(" (") + ActionText + QLatin1Char(')'));
    if (VxAction == paSchedule)
        laTasks->setText(TrDlg("Name of alternating schedule:"));
    else if (VxAction == paStarter || VxAction == paMerulox)
        laTasks->clear();
    else
        laTasks->setText(SafeFormat(TrDlg("Tasks (%s):"), {ActionText}));
}

void TTaskScheduleDialog::showEvent(QShowEvent *Event)
{
    TVxForm::showEvent(Event);
    // Done at every showing, so that Enter moves on right away, whichever control had the focus
    // when the dialog was closed before.
    btnNext->setFocus();
}

// ---- Settings page ------------------------------------------------------------------

void TTaskScheduleDialog::SettingsToControls(const TTaskCmdSettings &S)
{
    // Set first, because UpdateErrorAction and the option text below depend on the kind of action.
    VxAction = S.VxAction;
    edTasks->setText(S.Tasks);
    cbHide->setChecked(S.Hide);
    cbParallel->setChecked(S.Parallel);
    // The numbers come from a parsed command line and may be out of range; limiting them keeps an
    // item selected. A Prompt of 7 becomes 4, the last entry.
    cbxPrompt->setCurrentIndex(std::clamp(S.Prompt, 0, 4));
    reWait->SetValue(S.Wait);
    cbxPriority->setCurrentIndex(std::clamp(S.Priority, 0, 2));
    edIniFile->setText(S.IniFile);
    cbLog->setCurrentIndex(std::clamp(S.LogMode, 0, 3));
    rbEnd[std::clamp(S.End, 0, 5)]->setChecked(true);
    ActErr = S.ActErr;
    edUserOptions->setText(S.UserOptions);
    UpdateWaitControls();
    UpdateErrorAction();
    // The setters above have already rebuilt the options through their signals, partly from old
    // values such as the previous ActErr. This last call works on the complete set.
    RebuildOptions();
}

// Collects the settings page for the preview in RebuildOptions and for the final command line. It
// changes no control, since it runs while the user is still typing.
TTaskCmdSettings TTaskScheduleDialog::ControlsToSettings() const
{
    TTaskCmdSettings s;
    s.VxAction = VxAction;
    s.Tasks = edTasks->text().trimmed();
    s.Hide = cbHide->isChecked();
    s.Parallel = cbParallel->isChecked();
    s.Prompt = cbxPrompt->currentIndex();
    // Limited here and not in the field: an entry of 0 counts as 1 in the preview while the edit
    // keeps what was typed.
    s.Wait = std::clamp(int(reWait->Value()), 1, 99);
    s.ActErr = ActErr;
    s.Priority = cbxPriority->currentIndex();
    s.IniFile = edIniFile->text().trimmed();
    s.LogMode = cbLog->currentIndex();
    s.End = EndItem();
    s.UserOptions = edUserOptions->text();
    return s;
}

// The index of the checked button is the End number of the settings; 0, "None", is also the answer
// when no button is checked.
int TTaskScheduleDialog::EndItem() const
{
    for (int i = 0; i < 6; ++i)
        if (rbEnd[i]->isChecked())
            return i;
    return 0;
}

// Refreshes the read-only preview. BuildTaskOptions may put blanks in front, and those are cut for
// display; the arguments stored in the task are built separately by WizardArguments.
void TTaskScheduleDialog::RebuildOptions()
{
    QString o = BuildTaskOptions(ControlsToSettings(), false);
    while (o.startsWith(QLatin1Char(' ')))
        o.remove(0, 1);
    edOptions->setText(o);
}

void TTaskScheduleDialog::UpdateWaitControls()
{
    // The waiting time matters for "Close automatically" (1) and "Wait only on errors" (3); for
    // the other modes its four controls are disabled but keep their value.
    const int item = cbxPrompt->currentIndex();
    const bool on = item == 1 || item == 3;
    for (QWidget *w : {static_cast<QWidget *>(reWait), static_cast<QWidget *>(udWait),
                       static_cast<QWidget *>(laWait), static_cast<QWidget *>(laSecond)})
        w->setEnabled(on);
}

// Error handling can switch off the subsequent action, so the button needs one: it is disabled for
// "None", shown for backups alone, and its hint names the action it would suppress.
void TTaskScheduleDialog::UpdateErrorAction()
{
    const int end = EndItem();
    bbErrorAction->setVisible(VxAction == paBackup);
    bbErrorAction->setEnabled(end != 0);
    bbErrorAction->setToolTip(end != 0 ? SafeFormat(TrDlg("Disable %s on errors"), {rbEnd[end]->text()}) : QString());
}

void TTaskScheduleDialog::EditErrorAction()
{
    const int end = EndItem();
    if (end == 0)
        return;
    // The popup works on a copy, so ActErr and the preview change only when EditErrorActions
    // reports success.
    int mask = ActErr;
    if (EditErrorActions(GetScreenBottomRight(bbErrorAction), rbEnd[end]->text(), mask)) {
        ActErr = mask;
        RebuildOptions();
    }
}

void TTaskScheduleDialog::AddTaskFiles()
{
    const QStringList items = SplitCommaText(edTasks->text());
    // Opens where the first listed task lies if that entry is an absolute path, otherwise in the
    // task directory FPath; an empty list leads there too.
    const QString dir = !items.isEmpty() && IsAbsolutePath(items.first()) ? QFileInfo(items.first()).path() : FPath;
    QString filter;
    switch (VxAction) {
    case paRestore: filter = TrDlg("Restore tasks"); break;
    case paCleanup: filter = TrDlg("Cleanup tasks"); break;
    case paVerify: filter = TrDlg("Verify tasks"); break;
    default: filter = TrDlg("Backup tasks"); break;
    }
    QFileDialog dialog(this, TrDlg("Select tasks to be executed"), dir,
                       filter + QStringLiteral(" (*") + VxActionTaskExt(VxAction) + QLatin1Char(')'));
    // The Qt dialog is used on every desktop instead of the platform's own.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QStringList tasks = items;
    // Paths are stored relative to FPath where MakeRelativePath can do so; the chosen files follow
    // the entries already in the field.
    for (const QString &f : dialog.selectedFiles())
        tasks << MakeRelativePath(FPath, f);
    edTasks->setText(JoinCommaText(tasks));
}

void TTaskScheduleDialog::ChooseWorkDir()
{
    QString dir = edWorkDir->text();
    // With no directory entered yet, browsing starts in the folder of the program the task will
    // run.
    const QString home = dir.isEmpty() ? QFileInfo(Program).path() : dir;
    if (ChooseFolder(TrDlg("Select backup directory"), home, dir)) {
        edWorkDir->setText(dir);
        edWorkDir->setToolTip(dir);
    }
}

// ---- Schedule page ------------------------------------------------------------------

void TTaskScheduleDialog::SetStart(TDateTime Value)
{
    const QDateTime t = DateTimeToQDateTime(Value);
    // All pickers are set here anyway, so the flag keeps each change from running the copying
    // handlers as well.
    FSyncing = true;
    for (QDateEdit *d : dpStart)
        d->setDate(t.date());
    for (QTimeEdit *e : tpStart)
        e->setTime(t.time());
    FSyncing = false;
}

void TTaskScheduleDialog::PageToControls()
{
    // Shows Page in the controls. The Enable functions are called explicitly, because a radio
    // button that was already in the right state emits no toggled signal and would leave the
    // fields beside it as they were.
    rbCycle[std::clamp(Page.Cycle, 0, 5)]->setChecked(true);
    cbEnabled->setChecked(Page.Enabled);
    SetStart(Page.Start);
    (Page.EveryDay ? rbEveryDay : rbSkipDays)->setChecked(true);
    reDays->SetValue(Page.Days);
    EnableDaily();
    reWeeks->SetValue(Page.Weeks);
    // The boxes start with Monday, the bits with Sunday: Monday (i = 0) tests bit 1, value 2, and
    // Sunday (i = 6) tests bit 0, value 1. ControlsToPage uses the same shift the other way round.
    for (int i = 0; i < 7; ++i)
        cbDay[i]->setChecked(Page.DaysOfWeek & (1 << ((i + 1) % 7)));
    (Page.DayOfMonth ? rbDayOfMonth : rbSpecialday)->setChecked(true);
    ccMonthDays->SetSelected(Page.MonthDays);
    // A set of checked items, one bit each, as several weeks of the month can be chosen together;
    // the weekdays below work alike.
    ccMonthStart->SetSelected(std::uint32_t(Page.MonthStart));
    ccWeekdays->SetSelected(std::uint32_t(Page.Weekdays));
    // Bit 0 is January, so March (i = 2) has the value 4.
    for (int i = 0; i < 12; ++i)
        cbMonth[i]->setChecked(Page.Months & (1 << i));
    EnableMonthly();
    ShowDelay(Page.Random, cbRndUnit, reRandom, udRandom);
    EnableRandomDelay(Page.RandomOn);
    EnableActivation(Page.Activate);
    ShowDelay(Page.Delay, cbDelUnit, reDelay, udDelay);
    EnableDelay(Page.DelayOn);
    laUser->setText(Page.LogonUser);
}

void TTaskScheduleDialog::ControlsToPage()
{
    for (int i = 0; i < 6; ++i)
        if (rbCycle[i]->isChecked())
            Page.Cycle = i;
    Page.Enabled = cbEnabled->isChecked();
    // Any of the five pairs would do; the change handlers keep them equal.
    Page.Start = DateTimeOf(dpStart[0]->date(), tpStart[0]->time());
    Page.EveryDay = rbEveryDay->isChecked();
    Page.Days = ReadCount(reDays);
    Page.Weeks = ReadCount(reWeeks);
    // Cleared first, because the loop below only adds bits.
    Page.DaysOfWeek = 0;
    for (int i = 0; i < 7; ++i)
        if (cbDay[i]->isChecked())
            Page.DaysOfWeek |= 1 << ((i + 1) % 7);
    Page.DayOfMonth = rbDayOfMonth->isChecked();
    Page.MonthDays = ccMonthDays->Selected();
    Page.MonthStart = int(ccMonthStart->Selected());
    Page.Weekdays = int(ccWeekdays->Selected());
    Page.Months = 0;
    for (int i = 0; i < 12; ++i)
        if (cbMonth[i]->isChecked())
            Page.Months |= 1 << i;
    Page.RandomOn = cbRandom->isChecked();
    Page.Random = ReadDelay(cbRndUnit, reRandom);
    Page.Activate = cbActivate->isChecked();
    Page.DelayOn = cbDelay->isChecked();
    Page.Delay = ReadDelay(cbDelUnit, reDelay);
    // The label holds the account name that UpdateUserControls or NextClick copied there, so it
    // must be up to date before this call.
    Page.LogonUser = laUser->text();
}

// Brings up the page of the checked cycle. It also leads back from the account page, as BackClick
// relies on.
void TTaskScheduleDialog::ShowSchedulePage()
{
    int item = 0;
    for (int i = 0; i < 6; ++i)
        if (rbCycle[i]->isChecked())
            item = i;
    // Cycles 0 to 3 have a page each; logon and waking up share the event page, which is then
    // adapted to the one chosen.
    pcSteps->setCurrentIndex(item < ciLogon ? item : psEvent);
    const bool wake = item == ciWakeUp;
    laEvent->setText(wake ? TrDlg("On waking up the computer:") : TrDlg("On logon of:"));
    btEventEdit->setVisible(wake);
    btEventReset->setVisible(wake);
    laUser->setVisible(item == ciLogon);
    SetNextCaption(false);
}

void TTaskScheduleDialog::ShowDelay(const TDelayValue &Value, QComboBox *Box, TRangeEdit *Edit, TNumUpDown *UpDown)
{
    {
        // Shown by the program and not chosen by the user, so no handler should see the change of
        // index.
        const QSignalBlocker block(Box);
        Box->setCurrentIndex(int(Value.Unit));
    }
    // The limits of the new unit are set before the number, so the edit does not judge the value
    // by those of the unit shown before.
    Edit->SetMinValue(1);
    Edit->SetMaxValue(Value.Max);
    Edit->SetValue(std::clamp(Value.Value, 1, Value.Max));
    UpDown->SetIncrement(Value.Step);
    Edit->setToolTip(TrDlg("Number of ") + Box->currentText());
}

// The chosen unit supplies limits and step, and the number from the edit replaces its preset
// value, limited to 1 up to that unit's maximum. The edit itself is left alone.
TDelayValue TTaskScheduleDialog::ReadDelay(QComboBox *Box, TRangeEdit *Edit) const
{
    TDelayValue v = DelayUnitChosen(TDelayUnit(std::clamp(Box->currentIndex(), 0, 2)));
    v.Value = std::clamp(int(Edit->Value()), 1, v.Max);
    return v;
}

// Starts the new unit with its own preset number and limits; the number typed for the former unit
// is not converted.
void TTaskScheduleDialog::DelayUnitChanged(QComboBox *Box, TRangeEdit *Edit, TNumUpDown *UpDown)
{
    ShowDelay(DelayUnitChosen(TDelayUnit(std::clamp(Box->currentIndex(), 0, 2))), Box, Edit, UpDown);
}

void TTaskScheduleDialog::EnableDaily()
{
    const bool on = !rbEveryDay->isChecked();
    for (QWidget *w : {static_cast<QWidget *>(reDays), static_cast<QWidget *>(udDays), static_cast<QWidget *>(laDays)})
        w->setEnabled(on);
}

// The two ways to name days within a month exclude each other: either the list of day numbers is
// open, or the pair of week and weekday.
void TTaskScheduleDialog::EnableMonthly()
{
    const bool days = rbDayOfMonth->isChecked();
    ccMonthDays->setEnabled(days);
    ccMonthStart->setEnabled(!days);
    ccWeekdays->setEnabled(!days);
}

void TTaskScheduleDialog::EnableActivation(bool Value)
{
    // Sets the box too, as PageToControls calls this with a stored value. setChecked emits no
    // clicked signal, so the handler is not entered again.
    cbActivate->setChecked(Value);
    dpStart[psEvent]->setEnabled(Value);
    tpStart[psEvent]->setEnabled(Value);
}

void TTaskScheduleDialog::EnableRandomDelay(bool Value)
{
    // As with the activation, the box is set along with its fields, so one function serves both a
    // click and the loading of Page.
    cbRandom->setChecked(Value);
    for (QWidget *w : {static_cast<QWidget *>(reRandom), static_cast<QWidget *>(udRandom),
                       static_cast<QWidget *>(cbRndUnit)})
        w->setEnabled(Value);
}

void TTaskScheduleDialog::EnableDelay(bool Value)
{
    cbDelay->setChecked(Value);
    for (QWidget *w : {static_cast<QWidget *>(reDelay), static_cast<QWidget *>(udDelay),
                       static_cast<QWidget *>(cbDelUnit)})
        w->setEnabled(Value);
}

// A weekly schedule needs at least one day. When the user clears the last box, Monday is checked
// again; while another day is still set, nothing happens.
void TTaskScheduleDialog::DayBoxClicked(QCheckBox *Box)
{
    if (Box->isChecked() || !isVisible())
        return;
    for (QCheckBox *c : cbDay)
        if (c->isChecked())
            return;
    cbDay[0]->setChecked(true);
}

// At least one month stays chosen in the same way: clearing the last box checks January.
void TTaskScheduleDialog::MonthBoxClicked(QCheckBox *Box)
{
    if (Box->isChecked())
        return;
    for (QCheckBox *c : cbMonth)
        if (c->isChecked())
            return;
    cbMonth[0]->setChecked(true);
}

// Shared by the "Advanced settings" buttons of all five schedule pages, since there is one set of
// these settings per task; it is edited in Page directly.
void TTaskScheduleDialog::EditAdvanced()
{
    EditAdvancedSettings(Page.AdvSet);
}

void TTaskScheduleDialog::EditEventQuery()
{
    // Editing uses a converted copy of the query. QueryFromEditing turns it back after the editor
    // was confirmed; a cancelled editor leaves Page.Query unchanged.
    QString text = QueryForEditing(Page.Query);
    if (EditMultiLineText(GetScreenBottomLeft(btAdv[psEvent]), laEvent->text(),
                          TrDlg("Query string to select the event:"), text))
        Page.Query = QueryFromEditing(text);
}

// For the logged-on user the name is fixed to the current account and locked; for any other user
// the field keeps its text and can be edited. The event page shows the result in laUser.
void TTaskScheduleDialog::UpdateUserControls()
{
    if (rbLoggedUser->isChecked()) {
        edUser->setText(GetDomainUserName());
        edUser->setEnabled(false);
    } else {
        edUser->setEnabled(true);
    }
    laUser->setText(edUser->text());
}

// ---- Navigation ---------------------------------------------------------------------

void TTaskScheduleDialog::SetNextCaption(bool Done)
{
    btnNext->setText(Done ? TrDlg("Done") : TrDlg("Next"));
    btnNext->SetImageIndex(Done ? glDone : glNext);
    // The icon stands to the right of "Next" and to the left of "Done".
    btnNext->SetLayout(Done ? blGlyphLeft : blGlyphRight);
}

void TTaskScheduleDialog::NextClick()
{
    // Enabled ahead of the checks, so each failed check on the settings page has to disable it
    // again: there is no page before that one.
    btnBack->setEnabled(true);
    if (pcWizard->currentWidget() == tsProgram) {
        const QString tasks = edTasks->text().trimmed();
        if (tasks.isEmpty()) {
            ShowErrorMessage(TrDlg("No tasks specified!"));
            btnBack->setEnabled(false);
            return;
        }
        // Kinds without task files, where the field is not a list of files, skip the search for a
        // missing one.
        if (HasTaskFiles(VxAction)) {
            const QString missing = FirstMissingTaskFile(tasks, FPath, VxAction);
            if (!missing.isEmpty()) {
                ShowErrorMessage(TrDlg("File not found:") + QStringLiteral("\r\n") + missing);
                btnBack->setEnabled(false);
                return;
            }
        }
        pcWizard->setCurrentWidget(tsSchedule);
        ShowSchedulePage();
    } else if (pcSteps->currentIndex() != psUser) {
        // Every schedule page leads to the account page, the last step, where the button turns
        // into "Done".
        pcSteps->setCurrentIndex(psUser);
        SetNextCaption(true);
        if (edPwd->isVisible())
            edPwd->setFocus();
    } else {
        // A name typed into edUser has not reached laUser yet, and ControlsToPage takes the logon
        // user from there.
        laUser->setText(edUser->text());
        done(mrOk);
    }
}

void TTaskScheduleDialog::BackClick()
{
    if (pcWizard->currentWidget() != tsSchedule)
        return;
    // From a schedule page the way leads to the settings page if this kind has one. From the
    // account page it leads to the page of the chosen cycle, and the button stays usable only if
    // the settings page lies before that.
    if (pcSteps->currentIndex() != psUser && ShowProgPage) {
        pcWizard->setCurrentWidget(tsProgram);
        btnBack->setEnabled(false);
        return;
    }
    ShowSchedulePage();
    btnBack->setEnabled(ShowProgPage);
}

// ---- Execute ------------------------------------------------------------------------

TModalResult TTaskScheduleDialog::Execute(int AIndex, TVxAction AVxAction, const QString &APath, const QString &ATask,
                                          const QString &AOptions, int &ATaskNr, int &ATrgNr, bool Retry)
{
    // Starts with the first schedule of the task; the third overload does the work.
    return Execute(AIndex, 0, AVxAction, APath, ATask, AOptions, ATaskNr, ATrgNr, Retry);
}

TModalResult TTaskScheduleDialog::Execute(int AIndex, TVxAction AVxAction, const QString &APath, const QString &ATask,
                                          const QString &AOptions, bool Retry)
{
    // For callers that need no numbers back: both results are dropped.
    int taskNr = 0, trgNr = 0;
    return Execute(AIndex, 0, AVxAction, APath, ATask, AOptions, taskNr, trgNr, Retry);
}

TModalResult TTaskScheduleDialog::Execute(int AIndex, int ATrgIndex, TVxAction AVxAction, const QString &APath,
                                          const QString &ATask, const QString &AOptions, int &ATaskNr, int &ATrgNr,
                                          bool Retry)
{
    ATaskNr = 0;
    if (!IsAvailable()) {
        ShowErrorMessage(TrDlg("Scheduled tasks are not available on this computer!"));
        return mrCancel;
    }
    FPath = IncludeTrailingDelimiter(APath);
    // The object still shows the pages of its last use, so the navigation and the error mask are
    // reset before anything is loaded.
    btnBack->setEnabled(false);
    pcSteps->setCurrentIndex(0);
    ActErr = 0;
    VxAction = AVxAction;
    // The starter and Merulox have no settings page. Their arguments pass through unparsed, and
    // the wizard begins with the schedule.
    ShowProgPage = VxAction != paStarter && VxAction != paMerulox;
    pcWizard->setCurrentWidget(ShowProgPage ? tsProgram : tsSchedule);
    SetKindTexts();
    SetNextCaption(false);
    if (Program.isEmpty())
        Program = RunningProgram();
    // Folder and GetTask throw when the folder or task cannot be had, so DoExecute can use their
    // results without null tests.
    try {
        return DoExecute(AIndex, ATrgIndex, ATask, AOptions, ATaskNr, ATrgNr, Retry);
    } catch (const ETaskSchedulerError &e) {
        // A task gone meanwhile, a definition the layer cannot read.
        ShowErrorMessage(TrDlg("Could not create or modify scheduled task!") + QStringLiteral("\r\n") + e.Message());
        // Reads the folder again, so that no half-changed definition stays in memory for the next
        // call.
        TaskSchedule->Refresh();
        return mrCancel;
    }
}

TModalResult TTaskScheduleDialog::DoExecute(int AIndex, int ATrgIndex, const QString &ATask, const QString &AOptions,
                                            int &ATaskNr, int &ATrgNr, bool Retry)
{
    // AIndex selects the source: above 0 the task with that number counted from 1, 0 a choice by
    // the user, below 0 a new task, where -2 means one imported from the definition file ATask.
    bool isNew = AIndex < 0;
    std::unique_ptr<TWinTask> newTask;
    TWinTask *def = nullptr;
    QString taskName;
    int taskIndex = -1;
    // Index of the schedule being edited; -1 means that a new one is added.
    int W = -1;
    QString cmd;
    // Points def at a definition owned by the folder. It stays usable until the folder is read
    // again, so no Refresh may come between this and the last use of def. A task without schedules
    // gives W = -1.
    const auto editTask = [&](int Index, int Trigger) {
        TWinRegisteredTask *reg = Folder()->GetTask(Index);
        def = reg->Definition();
        taskName = reg->TaskName();
        taskIndex = Index;
        W = def->TriggerCount() > 0 ? Trigger : -1;
    };

    if (AIndex > 0) {
        // Callers count tasks from 1, the folder from 0: an AIndex of 3 opens folder index 2.
        editTask(AIndex - 1, ATrgIndex);
    } else if (AIndex == 0) {
        int index = 0, trigger = 0;
        // The file name of the program is the filter, so only tasks that start it are offered.
        const TModalResult r = SelectTask ? SelectTask(ActionText, TaskSchedule, QFileInfo(Program).fileName(),
                                                       index, trigger)
                                          : mrNo;
        if (r == mrOk) {
            TWinRegisteredTask *reg = Folder()->GetTask(index);
            def = reg->Definition();
            taskName = reg->TaskName();
            taskIndex = index;
            W = trigger;
            // The starter has no settings page, so its groups and options are edited in the
            // shortcut dialog before the schedule pages are shown.
            if (VxAction == paStarter) {
                const int execIndex = def->IndexOfNextExecAction(0);
                if (execIndex >= 0) {
                    TWinTaskAction *action = def->GetAction(execIndex);
                    QString name = taskName;
                    QString args = action->Arguments();
                    TShortcutDialog shortcut(this);
                    shortcut.ConfirmCheck = ShortcutCheck;
                    if (!shortcut.Execute(TrDlg("Edit Scheduled Task"), TrDlg("Name of task:"), false, AOptions, name,
                                          args, TrDlg("Next"))) {
                        ATaskNr = index;
                        ATrgNr = 0;
                        return mrCancel;
                    }
                    // Changes the definition in memory alone. The text is picked up again as cmd
                    // further down and becomes permanent with the registration.
                    action->SetArguments(args);
                    taskName = name;
                }
            }
        } else if (r == mrNo) {
            // For the starter an empty list ends here with mrNo; the other kinds offer to create a
            // task and go on as for a new one.
            if (VxAction == paStarter) {
                ShowErrorMessage(SafeFormat(TrDlg("No scheduled tasks using %s found!"), {QStringLiteral("VxStarter")}));
                return mrNo;
            }
            const QString program = VxAction == paSchedule   ? QStringLiteral("VxPlaner")
                                    : VxAction == paMerulox ? QStringLiteral("Merulox")
                                                            : QStringLiteral("Voskara");
            if (!AskConfirmation(SafeFormat(TrDlg("No scheduled tasks using %s found!\r\nCreate new task?"), {program})))
                return mrCancel;
            isNew = true;
        } else if (r == mrYes) {
            // Passed on as it is: the selection ended without a selected task or after a deletion,
            // so there is nothing to edit.
            return mrYes;
        } else {
            ATaskNr = index;
            ATrgNr = 0;
            return mrCancel;
        }
    }
    btnTask->setVisible(HasTaskFiles(VxAction));
    // Where tasks are files the list can be edited; for the other kinds the field shows a name
    // that was handed in.
    edTasks->setReadOnly(!HasTaskFiles(VxAction));

    bool imported = false;
    if (isNew) {
        // A new task has no earlier input to keep, so the controls are always loaded below.
        Retry = false;
        if (AIndex == -2) {
            // The proposed name is the file name up to its last dot: "nightly.full.xml" gives
            // "nightly.full".
            taskName = QFileInfo(ATask).completeBaseName();
        } else {
            const TNewSchedTask t = NewSchedTaskOf(VxAction, FPath, ATask, AOptions);
            taskName = t.Name;
            cmd = t.Cmd;
        }
        const bool ask = VxAction != paStarter && VxAction != paSchedule;
        // The name is asked until it is valid; a name that exists is offered
        // for editing, never replaced.
        bool entered = !ask;
        // Each round tests the current name against the folder. A free proposal leads to the input
        // box; the name typed there goes round once more with entered set, so a typed name that
        // exists is also offered for editing. Kinds that do not ask start with entered true and
        // leave after the first free test.
        for (;;) {
            // Read again each round, as a task may have been added elsewhere while the input box
            // was open. No definition is held at this point, so none can be lost.
            TaskSchedule->Refresh();
            const int found = Folder()->IndexOfTask(taskName);
            if (found >= 0) {
                if (!AskConfirmation(SafeFormat(TrDlg("Task \"%s\" already exists - edit?"), {taskName})))
                    return mrCancel;
                editTask(found, 0);
                isNew = false;
                break;
            }
            if (entered)
                break;
            QString name = taskName;
            if (!InputTextLine(QPoint(-1, -1), ActionText, TrDlg("Name of new scheduled task:"), name))
                return mrCancel;
            name = name.trimmed();
            if (!IsValidFileName(name)) {
                ShowErrorMessage(TrDlg("Task Scheduler") + QStringLiteral("\r\n") +
                                 SafeFormat(TrDlg("\"%s\" contains invalid characters (%s)!"),
                                            {name, QStringLiteral("* ? < > : \" / \\ |")}));
                // taskName keeps the last proposal, so the input box returns with that and not
                // with the rejected text.
                continue;
            }
            if (name.isEmpty())
                continue;
            taskName = name;
            entered = true;
        }
    }
    if (isNew) {
        try {
            newTask = TaskSchedule->NewTask();
            if (AIndex == -2) {
                QString text, error;
                if (!ReadDefinitionText(ATask, text, error))
                    throw ETaskSchedulerError(error, E_INVALIDARG);
                newTask->SetXmlText(text);
                imported = true;
            }
        } catch (const Exception &e) {
            ShowErrorMessage(TrDlg("Error creating new scheduled task!") + QStringLiteral("\r\n- ") + e.Message());
            return mrCancel;
        }
        // newTask owns the definition until the function returns; def only points to it, as it
        // does to one of the folder.
        def = newTask.get();
        W = -1;
        if (imported) {
            // An imported definition may bring schedules along; the first of them is opened for
            // editing.
            W = def->TriggerCount() > 0 ? 0 : -1;
        } else {
            def->SetDescription(TrDlg("This task was created by Voskara"));
            def->SetAuthor(GetCurrentUserName());
            def->SetUserId(GetDomainUserName());
            // Matches the radio button "As logged-on user", which is checked from this value
            // further down.
            def->SetLogonType(ltToken);
            def->SetDate(ScheduleNow());
            TWinTaskAction *action = def->NewAction(taExec);
            // An empty old path is passed, as there is none to preserve for a new action.
            action->SetPath(ProgramPathFor(QString(), Program));
            action->SetWorkingDirectory(QString());
            action->SetArguments(cmd);
        }
    }

    TTriggerRead read;
    // A retry on an existing task skips the loading, so what the user entered last time is still
    // in the controls and in Page.
    if (!(Retry && !isNew)) {
        TTaskCmdSettings settings;
        // Comes before ReadTrigger, so the parts of Page that belong to other kinds of schedule
        // have usable values if the user switches to them.
        SetTriggerDefaults(Page, ScheduleNow());
        edJobName->setText(taskName);
        leDesc->setText(def->Description());
        (def->LogonType() == ltToken ? rbLoggedUser : rbAnyUser)->setChecked(true);
        UpdateUserControls();
        edPwd->clear();
        // User units cannot run elevated: a definition asking for it is
        // registered without, and the user is told once.
        if (def->HighestRunLevel()) {
            def->SetHighestRunLevel(false);
            if (!FRunLevelTold)
                ShowInfoMessage(TrDlg("Scheduled tasks run with the rights of the user: \"Run with highest "
                                      "privileges\" is not kept."));
            // A member, so the message comes once for the life of the dialog object and not once
            // per task.
            FRunLevelTold = true;
        }
        cbRunLevel->setChecked(false);
        const int execIndex = def->IndexOfNextExecAction(0);
        // A definition without a program to run gets an action here, so the lines below always
        // have one to read from.
        TWinTaskAction *action = execIndex >= 0 ? def->GetAction(execIndex) : def->NewAction(taExec);
        // Shown without enclosing quotes; the text is written back as typed, with no quotes added.
        const QString workDir = Unquoted(action->WorkingDirectory());
        edWorkDir->setText(workDir);
        edWorkDir->setToolTip(workDir);
        // The kind stays what the call asked for, with or without the
        // settings page.
        settings.VxAction = VxAction;
        if (ShowProgPage) {
            // Splits the stored arguments into the single options of the settings page, which
            // WizardArguments joins again after OK.
            ParseTaskCommandLine(action->Arguments(), FPath, settings);
            // A new task starts with the settings page as initialised.
            if (isNew && !imported)
                settings.Hide = true;
        } else if (cmd.isEmpty()) {
            // Without a settings page the arguments are kept unchanged in cmd. A new task already
            // has its text there, unless that was empty.
            cmd = action->Arguments();
        }
        SettingsToControls(settings);
        // A definition without a user is shown with the current account. For the logged-on user
        // the call below then fills in the current name and locks the field.
        edUser->setText(def->UserId().isEmpty() ? GetDomainUserName() : def->UserId());
        if (rbLoggedUser->isChecked())
            UpdateUserControls();
        ReadTaskConditions(*def, Page.AdvSet);
        const TWinTaskCompatibility compat = def->Settings().Compatibility();
        // The two oldest compatibility levels are raised to that of this system; a higher level is
        // kept.
        if (compat == tcAT || compat == tcXP)
            def->Settings().SetCompatibility(GetOsCompatibility());
        read = ReadTrigger(*def, W, ScheduleNow(), Page);
        // W counts from 0 and the user from 1, so a W of 1 is announced with the ordinal of 2; -1
        // stands for a schedule still to be added.
        laTrigger->setText(W < 0 ? TrDlg("New schedule") : OrdinalStr(W + 1).trimmed() + QLatin1Char(' ') + TrDlg("Schedule"));
        PageToControls();
        ShowSchedulePage();
        if (!ShowProgPage)
            pcWizard->setCurrentWidget(tsSchedule);
    } else {
        // On a retry no schedule is read, so its former type is taken from Page, which still holds
        // the last input.
        read.PrevType = TriggerTypeOf(Page);
    }
    // Reported before the dialog opens, so a cancelled call still tells which task was meant; -1
    // means not registered yet.
    ATaskNr = isNew ? -1 : taskIndex;
    ATrgNr = ATrgIndex;
    // The wizard has no page for this kind of trigger. It stops before the window opens, so the
    // trigger is not overwritten with something else.
    if (!read.Supported) {
        ShowErrorMessage(SafeFormat(TrDlg("The trigger mode \"%s\" is not supported by Voskara.\r\nPlease edit it in "
                                          "its definition file!"),
                                    {read.TypeText}));
        return mrCancel;
    }
    // Execute set the first schedule page, so the one for the chosen cycle must be brought up
    // here; with a settings page NextClick does that later.
    if (!ShowProgPage)
        ShowSchedulePage();
    pcWizard->setCurrentWidget(ShowProgPage ? tsProgram : tsSchedule);
    btnBack->setEnabled(false);
    adjustSize();
    if (exec() != mrOk)
        return mrCancel;
    // Everything below works from Page, which until now may hold older values than the controls.
    ControlsToPage();

    // Writing the definition.
    def->SetDescription(leDesc->text());
    def->SetUserData(VxActionUserData(VxAction, ATask));
    def->SetLogonType(rbLoggedUser->isChecked() ? ltToken : ltPassword);
    def->SetHighestRunLevel(false);
    WriteTaskConditions(Page.AdvSet, *def);
    // Looked up here again because the retry path skipped the loading above, and with it the
    // search for the action.
    const int execIndex = def->IndexOfNextExecAction(0);
    TWinTaskAction *action = execIndex >= 0 ? def->GetAction(execIndex) : def->NewAction(taExec);
    action->SetPath(ProgramPathFor(action->Path(), Program));
    // Stored as it is: the unit writer needs no quotes, and blanks at an end
    // are kept when the folder has them.
    const QString typed = edWorkDir->text();
    // Trimming is for typing slips: if the text names an existing folder exactly as entered,
    // blanks included, it is stored that way.
    action->SetWorkingDirectory(QFileInfo(typed).isDir() ? typed : typed.trimmed());
    if (ShowProgPage)
        action->SetArguments(WizardArguments(ControlsToSettings(), FPath));
    else
        action->SetArguments(cmd);
    // The former type of the schedule goes along with the new Page, since the user may have
    // changed the cycle. The result is the index of the written schedule, or negative on failure.
    const int written = WriteTrigger(*def, W, read.PrevType, Retry && !isNew, Page);
    if (written < 0) {
        ShowErrorMessage(SafeFormat(TrDlg("Error deleting schedule %u of task \"%s\"!"), {unsigned(W + 1), taskName}));
        // The definition may be partly changed by now; reading the folder again discards that.
        TaskSchedule->Refresh();
        return mrCancel;
    }
    ATrgNr = written;

    // Registration; an existing task's definition is gone once the folder
    // is read again.
    const bool token = rbLoggedUser->isChecked();
    // For the logged-on user neither name nor password is passed.
    const int index = Folder()->RegisterTask(taskName, def, token ? QString() : edUser->text(),
                                                               token ? QString() : edPwd->text());
    def = nullptr;
    if (index >= 0) {
        ATaskNr = index;
        return mrOk;
    }
    TWinTaskFolder *folder = Folder();
    // Taken before the Refresh below, so the message reports the failure of the registration
    // itself.
    const std::uint32_t code = folder->ErrorCode();
    // The code decides what the caller does next; with mrRetry, EditScheduledTasks starts over.
    const TModalResult result = RegisterFailureResult(code);
    ShowErrorMessage(TrDlg("Could not create or modify scheduled task!") + QStringLiteral("\r\n") +
                     GetSystemErrorText(code) + QStringLiteral(" - ") + folder->ErrorMessage());
    // The changed definition of an existing task belongs to the folder and must be read afresh. A
    // new one goes away with newTask.
    if (!isNew)
        TaskSchedule->Refresh();
    return result;
}

// Removes one schedule and registers the task again without it. AIndex counts tasks from 1 as in
// Execute, while ATrgIndex counts schedules from 0.
TModalResult TTaskScheduleDialog::DeleteTrigger(int AIndex, int ATrgIndex)
{
    if (!IsAvailable())
        return mrCancel;
    TWinRegisteredTask *reg = nullptr;
    try {
        reg = Folder()->GetTask(AIndex - 1);
    } catch (const ETaskSchedulerError &e) {
        ShowErrorMessage(e.Message());
        TaskSchedule->Refresh();
        return mrCancel;
    }
    TWinTask *def = reg->Definition();
    // The range is tested first, so DeleteTrigger is not called with an index the definition does
    // not have.
    if (ATrgIndex < 0 || ATrgIndex >= def->TriggerCount() || !def->DeleteTrigger(ATrgIndex)) {
        ShowErrorMessage(SafeFormat(TrDlg("Error deleting schedule %u"), {unsigned(ATrgIndex + 1)}));
        return mrCancel;
    }
    // No password: the user's own manager runs the task.
    const QString name = reg->TaskName();
    TWinTaskFolder *folder = Folder();
    if (folder->RegisterTask(name, def, def->UserId(), QString()) >= 0)
        return mrOk;
    const std::uint32_t code = folder->ErrorCode();
    // The system error number sits in the low 16 bits: 0x8007052E gives 0x052E, which is 1326 and
    // therefore a logon failure.
    const std::uint32_t c = code & 0xFFFF;
    TModalResult result = mrCancel;
    if (c >= FirstLogonFailure && c <= LastLogonFailure) {
        ShowErrorMessage(GetSystemErrorText(code) + QStringLiteral("\r\n") +
                         TrDlg("Could not create or modify scheduled task!"));
        result = mrRetry;
    } else {
        ShowErrorMessage(GetSystemErrorText(code) + QStringLiteral(" - \"") + folder->ErrorMessage() +
                         QLatin1Char('"'));
    }
    // The schedule is already missing from the definition in memory, though the change was not
    // registered; reading again brings it back.
    TaskSchedule->Refresh();
    return result;
}

// Returns the current folder, reading it once if there is none yet. It throws instead of returning
// null, which the callers rely on; Execute turns the exception into a message.
TWinTaskFolder *TTaskScheduleDialog::Folder() const
{
    TWinTaskFolder *folder = TaskSchedule->TaskFolder();
    if (!folder) {
        const std::uint32_t code = TaskSchedule->Refresh();
        folder = TaskSchedule->TaskFolder();
        if (!folder)
            throw ETaskSchedulerError(GetSystemErrorText(code), code);
    }
    return folder;
}

// Creates the one dialog at first use. The main form owns it as its parent, and QPointer turns
// null when it is destroyed with that form, so the next call makes a new dialog instead of
// returning a dangling pointer.
TTaskScheduleDialog *TaskScheduleDialog()
{
    static QPointer<TTaskScheduleDialog> dialog;
    if (!dialog)
        dialog = new TTaskScheduleDialog(GetMainForm());
    return dialog;
}

// Returns the shared connection and hands it to the dialog, or returns nullptr with the reason in
// Code. It connects anew if there is no connection yet, if the dialog holds a different one, as
// after it was created again, or if the service was exchanged.
TWinTaskScheduler *ConnectTaskScheduler(std::uint32_t &Code)
{
    static std::unique_ptr<TWinTaskScheduler> scheduler;
    TTaskScheduleDialog *dialog = TaskScheduleDialog();
    Code = 0;
    // Connected again when the service in use changed (tests).
    if (!scheduler || dialog->TaskSchedule != scheduler.get() || &scheduler->Service() != GetSchedulerService().get()) {
        // The dialog lets go of the old scheduler before CreateTaskScheduler may replace it, so it
        // does not keep a pointer to a destroyed object.
        dialog->InitTaskScheduler(nullptr);
        if ((Code = CreateTaskScheduler(scheduler)) != 0)
            return nullptr;
        dialog->InitTaskScheduler(scheduler.get());
    }
    return scheduler.get();
}

namespace {

// The program's connection, or its error shown.
bool ConnectedOrReported()
{
    std::uint32_t code = 0;
    if (ConnectTaskScheduler(code))
        return true;
    ShowErrorMessage(GetSchedulerErrorText(code));
    return false;
}

} // namespace

// An index of -1 asks for a new task; its task directory is the folder of the file. If a task of
// the chosen name exists, DoExecute offers to edit that one.
TModalResult ScheduleTaskFile(TVxAction Action, const QString &TaskFile)
{
    if (!ConnectedOrReported())
        return mrCancel;
    return TaskScheduleDialog()->Execute(-1, Action, QFileInfo(TaskFile).path(), TaskFile, QString(), false);
}

// Opens the selection and then the wizard. After mrRetry both are run again from the start, with
// the choice made anew and the definition freshly read; any other result ends the loop.
TModalResult EditScheduledTasks(TVxAction Action, const QString &TaskDir, const QString &ATask)
{
    if (!ConnectedOrReported())
        return mrCancel;
    int taskNr = -1;
    int trgNr = 0;
    TModalResult result = mrRetry;
    while (result == mrRetry)
        result = TaskScheduleDialog()->Execute(0, 0, Action, TaskDir, ATask, QString(), taskNr, trgNr, false);
    return result;
}

// Lets the task dialog call the wizard through a registered function. Restore and verify tasks
// keep their kind, and any other kind is scheduled as a cleanup.
void InstallTaskDialogScheduler()
{
    SetTaskDialogScheduler([](TAction Kind, const QString &TaskFile) {
        ScheduleTaskFile(Kind == taRestore ? paRestore : Kind == taVerify ? paVerify : paCleanup, TaskFile);
    });
}
