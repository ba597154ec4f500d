/*
 * Shows and edits the filters of one folder entry: attributes, file size, name masks and time
 * slot. ShowFileFilters takes the entry's TExtensionList and fills the controls from it; the
 * handlers then write user changes straight into that list and report them through the callbacks
 * in Seams. FFilling is set while code fills the controls, so that handlers don't take this for
 * user input. Without a list the page is disabled and shows default values. The Arrange methods
 * show the controls that fit the current size or time mode, so the mode has to be stored in the
 * list before they run.
 */
#include "editor/FilesPage.h"

#include "controls/FileListDialogs.h"
#include "controls/KqButtons.h"
#include "controls/VxForm.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/VxUtils.h"
#include "core/text/DateTime.h"
#include "core/text/NumberUtils.h"
#include "core/text/Translate.h"
#include "editor/FilterDlg.h"
#include "editor/PageControls.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Combo indexes are cast to TTimeMode and back, so this count, the enum and the text list in
// retranslate must keep the same length and order.
constexpr int TimeModeCount = 8; // tmAll .. tmUpdate
constexpr int MaxDays = 99999;
constexpr int MinutesPerDay = 1440;

TDateTime DateOf(const QDate &Date)
{
    TDateTime value = 0;
    EncodeDateTime(Date, 0, value);
    return value;
}

// The time of day is dropped by rounding down, so 45000.75 is taken as day 45000. A value that
// gives no valid date shows as today.
QDate QDateOf(TDateTime Value)
{
    const QDate date = DateTimeToQDateTime(std::floor(Value)).date();
    return date.isValid() ? date : QDate::currentDate();
}

} // namespace

// Include wins if both are set; AttrClick clears the partner box beforehand, so that the user's
// last click decides.
TAttrMode AttrModeOf(bool Include, bool Exclude)
{
    return Include ? amInclude : Exclude ? amExclude : amIgnore;
}

// The controls are built first because the default callbacks and ShowFileFilters use them. The two
// dialogs open at the lower left corner of the filter button. Most captions, and the entries of
// the time combo, stay blank until retranslate runs.
TFilesPage::TFilesPage(TSVGIconImageList *Glyphs, QWidget *Parent) : QWidget(Parent)
{
    Build(Glyphs);
    Seams.EditNameFilter = [this](TTextFilter &Filter) {
        return EditFilterAt(FilterBtn->mapToGlobal(QPoint(0, FilterBtn->height())), Tr("Filter for filenames"),
                            Tr("Backup files"), true, true, Filter);
    };
    Seams.SelectFiles = [this](const QString &Dir, TTextFilter &Filter) {
        return SelectBackupFilesAt(FilterBtn->mapToGlobal(QPoint(0, FilterBtn->height())), Dir, Filter);
    };
    ShowFileFilters(nullptr);
}

void TFilesPage::Build(TSVGIconImageList *Glyphs)
{
    auto *page = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    page->addLayout(top);
    // The group boxes made by the Build methods must exist before they are added to the layouts
    // below.
    BuildAttributes();
    BuildSize();
    gbFilter = new QGroupBox(this);
    gbFilter->setObjectName(QStringLiteral("gbFilter"));
    auto *filter = new QGridLayout(gbFilter);
    paFilterMask = new QLabel(gbFilter);
    paFilterMask->setObjectName(QStringLiteral("paFilterMask"));
    paFilterMask->setFrameShape(QFrame::StyledPanel);
    lbRegular = new QLabel(gbFilter);
    FilterBtn = NewDialogButton(gbFilter, "FilterBtn", Glyphs, -1, 0);
    CopyBtn = NewDialogButton(gbFilter, "CopyBtn", Glyphs, -1, 0);
    filter->addWidget(paFilterMask, 0, 0, 1, 3);
    filter->addWidget(lbRegular, 1, 0, 1, 3);
    filter->addWidget(FilterBtn, 2, 0);
    filter->addWidget(CopyBtn, 2, 1);
    filter->setRowStretch(3, 1);
    filter->setColumnStretch(2, 1);
    top->addWidget(AttrRG);
    top->addWidget(gbSize, 1);
    // The filter below the attributes and sizes: beside them it would not
    // fit the pane at the window's design size (the longer German texts).
    page->addWidget(gbFilter);
    BuildTimeSlot(Glyphs);
    page->addWidget(gbTimeSlot);
    page->addStretch(1);
    connect(FilterBtn, &QAbstractButton::clicked, this, [this] { FilterBtnClick(); });
    connect(CopyBtn, &QAbstractButton::clicked, this, [this] { CopyBtnClick(); });
}

void TFilesPage::BuildAttributes()
{
    AttrRG = new QGroupBox(this);
    AttrRG->setObjectName(QStringLiteral("AttrRG"));
    auto *grid = new QGridLayout(AttrRG);
    lbOnly = new QLabel(AttrRG);
    lbNot = new QLabel(AttrRG);
    grid->addWidget(lbOnly, 0, 0);
    grid->addWidget(lbNot, 0, 1);
    // References to the member pointers let one loop create the boxes and store them in the page's
    // own fields; the member pointer names the attribute that a pair edits.
    struct Pair
    {
        QCheckBox *&Include;
        QCheckBox *&Exclude;
        const char *IncludeName;
        const char *ExcludeName;
        TAttrMode TAttributes::*Field;
    };
    const Pair pairs[] = {
        {cbArcInclude, cbArcExclude, "cbArcInclude", "cbArcExclude", &TAttributes::Archive},
        {cbRoInclude, cbRoExclude, "cbRoInclude", "cbRoExclude", &TAttributes::ReadOnly},
        {cbHidInclude, cbHidExclude, "cbHidInclude", "cbHidExclude", &TAttributes::Hidden},
        {cbSysInclude, cbSysExclude, "cbSysInclude", "cbSysExclude", &TAttributes::System},
    };
    int row = 1;
    for (const Pair &p : pairs) {
        p.Include = NewBox(AttrRG, p.IncludeName);
        p.Exclude = NewBox(AttrRG, p.ExcludeName);
        grid->addWidget(p.Include, row, 0);
        grid->addWidget(p.Exclude, row++, 1);
        // Copies for the handlers: the pairs array ends with this method, while the connections
        // live on.
        QCheckBox *inc = p.Include;
        QCheckBox *exc = p.Exclude;
        const auto field = p.Field;
        // The list is looked up at the time of the click, since ShowFileFilters can exchange it.
        // The check has to come first, because the attribute is passed by reference. The clicked
        // signal isn't sent by setChecked, so filling the boxes doesn't get here.
        connect(inc, &QCheckBox::clicked, this, [this, inc, exc, field] {
            if (ExtList)
                AttrClick(inc, exc, inc, exc, ExtList->Attributes.*field);
        });
        connect(exc, &QCheckBox::clicked, this, [this, inc, exc, field] {
            if (ExtList)
                AttrClick(exc, inc, inc, exc, ExtList->Attributes.*field);
        });
    }
    // After four pairs row is 5, an empty row that takes up the spare height.
    grid->setRowStretch(row, 1);
}

void TFilesPage::BuildSize()
{
    gbSize = new QGroupBox(this);
    gbSize->setObjectName(QStringLiteral("gbSize"));
    FSizeGrid = new QGridLayout(gbSize);
    rbSzAll = NewRadio(gbSize, "rbSzAll");
    rbSzSmaller = NewRadio(gbSize, "rbSzSmaller");
    rbSzLarger = NewRadio(gbSize, "rbSzLarger");
    rbSzBetween = NewRadio(gbSize, "rbSzBetween");
    edMin = new QLineEdit(gbSize);
    edMin->setObjectName(QStringLiteral("edMin"));
    edMax = new QLineEdit(gbSize);
    edMax->setObjectName(QStringLiteral("edMax"));
    lbAnd = new QLabel(gbSize);
    // The buttons get rows 0 to 3 in this order; ArrangeSizeControls places the edits by these row
    // numbers. The edits and lbAnd aren't in the grid until it runs.
    int row = 0;
    for (QRadioButton *rb : {rbSzAll, rbSzSmaller, rbSzLarger, rbSzBetween})
        FSizeGrid->addWidget(rb, row++, 0);
    FSizeGrid->setRowStretch(row, 1);
    FSizeGrid->setColumnMinimumWidth(1, 90);
    const std::pair<QRadioButton *, TSizeMode> modes[]
        = {{rbSzAll, szAll}, {rbSzSmaller, szSmaller}, {rbSzLarger, szLarger}, {rbSzBetween, szBetween}};
    // A click on the button that is already checked is sent too; SetSizeMode ignores it because
    // the mode is the same.
    for (const auto &[rb, mode] : modes)
        connect(rb, &QRadioButton::clicked, this, [this, m = mode] { SetSizeMode(m); });
    // Sent on Enter or when the edit loses the focus, so a half-typed size isn't read.
    connect(edMin, &QLineEdit::editingFinished, this, [this] { edMinExit(); });
    connect(edMax, &QLineEdit::editingFinished, this, [this] { edMaxExit(); });
}

void TFilesPage::BuildTimeSlot(TSVGIconImageList *Glyphs)
{
    gbTimeSlot = new QGroupBox(this);
    gbTimeSlot->setObjectName(QStringLiteral("gbTimeSlot"));
    FTimeGrid = new QGridLayout(gbTimeSlot);
    cbTimeSlot = new QComboBox(gbTimeSlot);
    cbTimeSlot->setObjectName(QStringLiteral("cbTimeSlot"));
    // Blank entries fix the number of items here; retranslate sets their texts in place, which
    // keeps the chosen index when the language changes.
    for (int i = 0; i < TimeModeCount; ++i)
        cbTimeSlot->addItem(QString());
    rgTimeSelect = new QGroupBox(gbTimeSlot);
    rgTimeSelect->setObjectName(QStringLiteral("rgTimeSelect"));
    auto *refs = new QVBoxLayout(rgTimeSelect);
    rbModified = NewRadio(rgTimeSelect, "rbModified");
    rbCreated = NewRadio(rgTimeSelect, "rbCreated");
    rbBoth = NewRadio(rgTimeSelect, "rbBoth");
    for (QRadioButton *rb : {rbModified, rbCreated, rbBoth}) {
        refs->addWidget(rb);
        connect(rb, &QRadioButton::clicked, this, [this] { rgTimeSelectClick(); });
    }
    FromDate = new QDateTimeEdit(gbTimeSlot);
    FromDate->setObjectName(QStringLiteral("FromDate"));
    FromDate->setCalendarPopup(true);
    ToDate = new QDateTimeEdit(gbTimeSlot);
    ToDate->setObjectName(QStringLiteral("ToDate"));
    ToDate->setCalendarPopup(true);
    ToDate->setDisplayFormat(PickerDateFormat);
    reDays = new QSpinBox(gbTimeSlot);
    reDays->setObjectName(QStringLiteral("reDays"));
    reDays->setRange(0, MaxDays);
    lbDays = new QLabel(gbTimeSlot);
    lbFrom = new QLabel(gbTimeSlot);
    lbTo = new QLabel(gbTimeSlot);
    lbSince = new QLabel(gbTimeSlot);
    lbSince->setObjectName(QStringLiteral("lbSince"));
    bbApplyTimeslot = NewDialogButton(gbTimeSlot, "bbApplyTimeslot", Glyphs, -1, 0);
    CopyTimeBtn = NewDialogButton(gbTimeSlot, "CopyTimeBtn", Glyphs, -1, 0);
    PreviewBtn = NewDialogButton(gbTimeSlot, "PreviewBtn", Glyphs, -1, 0);
    FTimeGrid->addWidget(cbTimeSlot, 0, 0, 1, 4);
    FTimeGrid->addWidget(rgTimeSelect, 0, 5, 3, 1);
    FTimeGrid->addWidget(lbFrom, 1, 0);
    // Shares its cells with lbFrom, FromDate, reDays, lbDays and the Apply button.
    // ArrangeTimeControls must hide whatever the mode doesn't use, or they would lie on top of
    // each other.
    FTimeGrid->addWidget(lbSince, 1, 0, 1, 4);
    FTimeGrid->addWidget(lbTo, 2, 0);
    FTimeGrid->addWidget(ToDate, 2, 1);
    FTimeGrid->addWidget(reDays, 1, 1);
    FTimeGrid->addWidget(lbDays, 1, 2);
    FTimeGrid->addWidget(FromDate, 1, 1);
    FTimeGrid->addWidget(bbApplyTimeslot, 1, 3);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(CopyTimeBtn);
    buttons->addStretch(1);
    buttons->addWidget(PreviewBtn);
    FTimeGrid->addLayout(buttons, 3, 0, 1, 6);
    FTimeGrid->setColumnStretch(4, 1);
    // The activated signal comes from a choice by the user and not from setCurrentIndex, so
    // showing another entry doesn't change its mode.
    connect(cbTimeSlot, &QComboBox::activated, this, [this](int Index) { cbTimeSlotCloseUp(Index); });
    // Unlike clicked and activated, dateTimeChanged is also sent when code sets the value, so both
    // date handlers depend on FFilling.
    connect(FromDate, &QDateTimeEdit::dateTimeChanged, this, [this] { FromDateChange(); });
    connect(ToDate, &QDateTimeEdit::dateTimeChanged, this, [this] { ToDateChange(); });
    connect(bbApplyTimeslot, &QAbstractButton::clicked, this, [this] { bbApplyTimeslotClick(); });
    connect(CopyTimeBtn, &QAbstractButton::clicked, this, [this] { CopyTimeBtnClick(); });
    connect(PreviewBtn, &QAbstractButton::clicked, this, [this] {
        if (Seams.Preview)
            Seams.Preview();
    });
}

// The Exclude boxes get no text of their own: they stand in the "Not" column beside the Include
// box that names the attribute.
void TFilesPage::retranslate()
{
    AttrRG->setTitle(Tr("Attributes"));
    lbOnly->setText(Tr("Only"));
    lbNot->setText(Tr("Not"));
    cbArcInclude->setText(Tr("Archive"));
    cbRoInclude->setText(Tr("Read only"));
    cbHidInclude->setText(Tr("Hidden"));
    cbSysInclude->setText(Tr("System"));
    gbSize->setTitle(Tr("File size"));
    rbSzAll->setText(Tr("All"));
    rbSzSmaller->setText(Tr("Smaller than"));
    rbSzLarger->setText(Tr("Larger than"));
    rbSzBetween->setText(Tr("Between"));
    lbAnd->setText(Tr("and"));
    gbFilter->setTitle(Tr("Filter"));
    lbRegular->setText(Tr("As regular expression"));
    FilterBtn->setToolTip(Tr("Edit filename filter"));
    CopyBtn->setText(Tr("Copy"));
    CopyBtn->setToolTip(Tr("Copy settings from previous directory entry"));
    gbTimeSlot->setTitle(Tr("Time slot"));
    const QStringList modes = {Tr("All"),         Tr("All since"),      Tr("All before"), Tr("Time period"),
                               Tr("Today from"),  Tr("Not older than"), Tr("Older than"), Tr("Since last backup")};
    for (int i = 0; i < TimeModeCount; ++i)
        cbTimeSlot->setItemText(i, modes[i]);
    rgTimeSelect->setTitle(Tr("Timestamp"));
    rbModified->setText(Tr("Modified"));
    rbCreated->setText(Tr("Created"));
    rbBoth->setText(Tr("Both"));
    lbDays->setText(Tr("days"));
    lbFrom->setText(Tr("from:"));
    lbTo->setText(Tr("to:"));
    bbApplyTimeslot->setText(Tr("Apply"));
    bbApplyTimeslot->setToolTip(Tr("Apply settings"));
    CopyTimeBtn->setText(Tr("Copy"));
    CopyTimeBtn->setToolTip(Tr("Copy settings from previous directory entry"));
    PreviewBtn->setText(Tr("Preview"));
    PreviewBtn->setToolTip(Tr("Show selected files"));
    // ShowFileFilters sets translated texts too, such as the filter button and the mask line, so
    // it has to run again. Picker values not yet applied go back to those of the list. During a
    // fill this is skipped, as it would start a second fill inside the first.
    if (!FFilling)
        ShowFileFilters(ExtList);
}

void TFilesPage::Changed()
{
    if (Seams.Changed)
        Seams.Changed();
}

// Changed is the substitute when no Refresh callback is set; with one set, Changed isn't called
// from here.
void TFilesPage::Refresh()
{
    if (Seams.Refresh)
        Seams.Refresh();
    else
        Changed();
}

// Keeps the bare pointer, so the list must stay alive until another one, or null, is shown. The
// stored values aren't altered by the fill.
void TFilesPage::ShowFileFilters(TExtensionList *List)
{
    FFilling = true;
    ExtList = List;
    setEnabled(List != nullptr);
    const bool files = List && List->SubDirMode == sdmFiles;
    FilterBtn->setText(files ? Tr("Files") : Tr("Settings"));
    // Copying needs a previous entry and is off for an entry of single files. The state is worked
    // out just here, so the copy handlers ask for the previous entry again.
    const bool copy = List && !files && Seams.PreviousDir && Seams.PreviousDir();
    CopyBtn->setEnabled(copy);
    CopyTimeBtn->setEnabled(copy);
    ShowNameFilter();
    const TTimePeriod period = List ? List->TmPeriod : TTimePeriod();
    FromDate->setDate(QDateOf(period.Dat1));
    // DayTime is a fraction of a day: 0.25 * 1440 gives 360 minutes, or 21600 seconds, shown as
    // 06:00. Rounding keeps a fraction that falls just short of a whole minute from losing that
    // minute.
    FromDate->setTime(QTime(0, 0).addSecs(int(std::lround(period.DayTime * MinutesPerDay)) * 60));
    ToDate->setDate(QDateOf(period.Dat2));
    reDays->setValue(period.Days);
    // A mode outside the combo's entries is shown as tmAll, without changing the list.
    cbTimeSlot->setCurrentIndex(period.Mode < TimeModeCount ? period.Mode : tmAll);
    (period.TmRef == trCreate ? rbCreated : period.TmRef == trBoth ? rbBoth : rbModified)->setChecked(true);
    const TSizeLimits size = List ? List->SizeLimits : TSizeLimits();
    edMin->setText(SizeToStr(size.MinSize));
    edMax->setText(SizeToStr(size.MaxSize));
    (size.Mode == szSmaller   ? rbSzSmaller
     : size.Mode == szLarger  ? rbSzLarger
     : size.Mode == szBetween ? rbSzBetween
                              : rbSzAll)
        ->setChecked(true);
    // Both calls read the mode from ExtList, which was set above. ArrangeTimeControls puts
    // FFilling back as it found it, so the rest of the fill stays guarded.
    ArrangeTimeControls();
    ArrangeSizeControls();
    const TAttributes a = List ? List->Attributes : TAttributes();
    const std::pair<QCheckBox *, QCheckBox *> boxes[] = {{cbArcInclude, cbArcExclude},
                                                         {cbRoInclude, cbRoExclude},
                                                         {cbHidInclude, cbHidExclude},
                                                         {cbSysInclude, cbSysExclude}};
    const TAttrMode modes[] = {a.Archive, a.ReadOnly, a.Hidden, a.System};
    // With amIgnore neither box of the pair is checked.
    for (int i = 0; i < 4; ++i) {
        boxes[i].first->setChecked(modes[i] == amInclude);
        boxes[i].second->setChecked(modes[i] == amExclude);
    }
    FFilling = false;
}

void TFilesPage::ShowNameFilter()
{
    // Must come first: ExtList may be null, and with the filter off its masks aren't shown even if
    // it still holds some.
    if (!ExtList || ExtList->FFilter.Mode() == fmOff) {
        paFilterMask->setText(Tr("All files"));
        paFilterMask->setToolTip(QString());
        lbRegular->setVisible(false);
        return;
    }
    const TTextFilter &f = ExtList->FFilter;
    const QString masks = f.Filter();
    paFilterMask->setText(SafeFormat(f.Mode() == fmInclude ? Tr("only %s") : Tr("all except %s"), {masks}));
    // The tooltip puts each mask on its own line: "*.txt|*.doc" becomes two lines.
    paFilterMask->setToolTip(masks.split(QLatin1Char('|')).join(QLatin1Char('\n')));
    lbRegular->setVisible(f.Regular());
}

// ---- Attributes -----------------------------------------------------------------------------------

void TFilesPage::AttrClick(QCheckBox *Box, QCheckBox *Partner, QCheckBox *Include, QCheckBox *Exclude, TAttrMode &Mode)
{
    if (FFilling)
        return;
    // Makes the two boxes exclude each other but still lets both be off. With "Only" checked, a
    // click on "Not" clears "Only" and the mode becomes amExclude; a second click on "Not" gives
    // amIgnore. Clearing the partner sends no clicked signal, so this isn't entered again.
    if (Box->isChecked())
        Partner->setChecked(false);
    const TAttrMode mode = AttrModeOf(Include->isChecked(), Exclude->isChecked());
    if (mode == Mode)
        return;
    // Mode refers to the field in ExtList->Attributes, so this stores the choice in the entry; it
    // has to be there before Refresh reports it.
    Mode = mode;
    Refresh();
}

// ---- Size -----------------------------------------------------------------------------------------

void TFilesPage::SetSizeMode(TSizeMode Mode)
{
    if (FFilling || !ExtList || ExtList->SizeLimits.Mode == Mode)
        return;
    // Stored before the limits are read, because ReadSizeLimits skips a limit that the current
    // mode doesn't use.
    ExtList->SizeLimits.Mode = Mode;
    switch (Mode) {
    case szSmaller:
        // The result isn't checked: after an invalid text the new mode still takes effect, with
        // the limit the list held before.
        ReadSizeLimits(2);
        SizeFilterChanged();
        break;
    case szLarger:
        ReadSizeLimits(1);
        SizeFilterChanged();
        break;
    case szBetween:
        // The edits are shown before the read, so that on invalid input the focus can go to a
        // visible one. The refresh then waits until a valid size is entered.
        ArrangeSizeControls();
        if (ReadSizeLimits(3) == 0)
            SizeFilterChanged();
        break;
    case szAll:
        SizeFilterChanged();
        break;
    }
}

// Bit 1 of Which asks for the minimum and bit 2 for the maximum, each considered only in a mode
// that uses it. Returns 0 on success or when there was nothing to read, else the bit of the edit
// that failed.
int TFilesPage::ReadSizeLimits(int Which)
{
    if (!ExtList)
        return 0;
    TSizeLimits &limits = ExtList->SizeLimits;
    const auto read = [this](QLineEdit *Edit, std::int64_t &Value, int Failure) {
        qint64 size = 0;
        // Negative sizes are refused like unreadable text. A valid size is written back in the
        // form SizeToStr gives it; on failure both the stored limit and the typed text stay as
        // they were.
        if (TryStrToByteSize(Edit->text(), size) && size >= 0) {
            Value = size;
            Edit->setText(SizeToStr(size));
            return 0;
        }
        ShowErrorMessageAt(gbSize->mapToGlobal(QPoint(gbSize->width(), 0)), Tr("Invalid size value!"));
        if (Edit->isVisible())
            Edit->setFocus();
        return Failure;
    };
    if ((Which & 2) && (limits.Mode == szSmaller || limits.Mode == szBetween))
        return read(edMax, limits.MaxSize, 2);
    if ((Which & 1) && (limits.Mode == szLarger || limits.Mode == szBetween))
        return read(edMin, limits.MinSize, 1);
    return 0;
}

void TFilesPage::edMinExit()
{
    // The mode test comes before the read, so with "All" selected nothing is read. A failed read
    // has shown its message already and must not trigger a refresh.
    if (!FFilling && ExtList && ExtList->SizeLimits.Mode != szAll && ReadSizeLimits(1) == 0)
        Refresh();
}

void TFilesPage::edMaxExit()
{
    if (!FFilling && ExtList && ExtList->SizeLimits.Mode != szAll && ReadSizeLimits(2) == 0)
        Refresh();
}

void TFilesPage::SizeFilterChanged()
{
    ArrangeSizeControls();
    Refresh();
}

// Adding a widget that is already in the grid moves it to the new cell, so this can run after
// every change of mode.
void TFilesPage::ArrangeSizeControls()
{
    const TSizeMode mode = ExtList ? ExtList->SizeLimits.Mode : szAll;
    edMin->setVisible(mode == szLarger || mode == szBetween);
    edMax->setVisible(mode == szSmaller || mode == szBetween);
    lbAnd->setVisible(mode == szBetween);
    // Each edit stands on the row of its radio button; "Between" uses the
    // rows of "Smaller than" and "Between" with "and" between them.
    if (mode == szBetween) {
        FSizeGrid->addWidget(edMin, 1, 1);
        FSizeGrid->addWidget(lbAnd, 2, 1);
        FSizeGrid->addWidget(edMax, 3, 1);
    } else {
        // Both edits are placed though at most one is visible here: edMax beside "Smaller than",
        // edMin beside "Larger than".
        FSizeGrid->addWidget(edMax, 1, 1);
        FSizeGrid->addWidget(edMin, 2, 1);
    }
}

// ---- Time slot ------------------------------------------------------------------------------------

void TFilesPage::cbTimeSlotCloseUp(int Index)
{
    if (FFilling || !ExtList)
        return;
    // An index outside the combo's entries, such as -1 for no selection, counts as tmAll.
    const TTimeMode mode = Index >= 0 && Index < TimeModeCount ? TTimeMode(Index) : tmAll;
    if (mode == ExtList->TmPeriod.Mode)
        return;
    // ArrangeTimeControls reads the mode from the list, so it must be stored first. The new mode
    // then takes effect at once with the values now in the pickers, without a click on Apply.
    ExtList->TmPeriod.Mode = mode;
    rgTimeSelect->setVisible(mode != tmAll);
    ArrangeTimeControls();
    bbApplyTimeslotClick();
}

// Stores every time value whatever the mode, hidden controls included, so that a later change of
// mode finds them in the list.
void TFilesPage::bbApplyTimeslotClick()
{
    if (!ExtList)
        return;
    TTimePeriod &p = ExtList->TmPeriod;
    p.TmRef = rbCreated->isChecked() ? trCreate : rbBoth->isChecked() ? trBoth : trModify;
    p.Dat1 = DateOf(FromDate->date());
    p.Dat2 = DateOf(ToDate->date());
    // The inverse of the conversion in ShowFileFilters: 06:30 is 390 minutes, and 390 / 1440 is
    // about 0.2708. Seconds are left out.
    p.DayTime = double(FromDate->time().hour() * 60 + FromDate->time().minute()) / MinutesPerDay;
    p.Days = reDays->value();
    TimeFilterChanged();
}

void TFilesPage::rgTimeSelectClick()
{
    if (FFilling || !ExtList)
        return;
    // Just the choice of timestamp is stored here; edited dates or days still wait for Apply.
    ExtList->TmPeriod.TmRef = rbCreated->isChecked() ? trCreate : rbBoth->isChecked() ? trBoth : trModify;
    TimeFilterChanged();
}

void TFilesPage::FromDateChange()
{
    if (FFilling || !ExtList)
        return;
    if (ExtList->TmPeriod.Mode == tmToday) {
        // The time of day is taken at once.
        ExtList->TmPeriod.DayTime
            = double(FromDate->time().hour() * 60 + FromDate->time().minute()) / MinutesPerDay;
        Refresh();
    } else if (ToDate->date() < FromDate->date()) {
        // Keeps the span from running backwards: if the start moves to 10 May while the end is 5
        // May, the end becomes 10 May. This calls ToDateChange, which finds equal dates and stops.
        // The list itself gets the dates when Apply is clicked.
        ToDate->setDate(FromDate->date());
    }
}

// The counterpart of FromDateChange: an end set before the start pulls the start back to the same
// day.
void TFilesPage::ToDateChange()
{
    if (!FFilling && ExtList && FromDate->date() > ToDate->date())
        FromDate->setDate(ToDate->date());
}

void TFilesPage::CopyTimeBtnClick()
{
    const TExtensionList *previous = Seams.PreviousDir ? Seams.PreviousDir() : nullptr;
    if (!ExtList || !previous)
        return;
    // Takes the whole period, mode included; the previous entry is just read.
    ExtList->TmPeriod = previous->TmPeriod;
    if (Seams.EntryTextChanged)
        Seams.EntryTextChanged();
    TimeFilterChanged();
    // TimeFilterChanged arranges the controls but doesn't fill them, so the copied dates, days and
    // timestamp choice are loaded here. Otherwise the next Apply would write the old picker values
    // over the copy.
    ShowFileFilters(ExtList);
    Changed();
}

void TFilesPage::TimeFilterChanged()
{
    ArrangeTimeControls();
    Refresh();
}

void TFilesPage::ArrangeTimeControls()
{
    const TTimeMode mode = ExtList ? ExtList->TmPeriod.Mode : tmAll;
    // Hiding everything first means that each case below has to name just what it shows.
    for (QWidget *w : std::initializer_list<QWidget *>{bbApplyTimeslot, reDays, lbDays, lbFrom, lbTo, lbSince,
                                                      FromDate, ToDate})
        w->setVisible(false);
    // The flag is put back and not simply cleared, since ShowFileFilters calls this in the middle
    // of a fill. Without the guard, changing the picker's format or date could run FromDateChange
    // and alter the list.
    const bool wasFilling = FFilling;
    FFilling = true;
    // A format without a date fixes the picker's date range: the date is
    // kept and the range freed again.
    const QDate date = FromDate->date();
    FromDate->setDisplayFormat(mode == tmToday ? PickerTimeFormat : PickerDateFormat);
    FromDate->clearMinimumDateTime();
    FromDate->clearMaximumDateTime();
    FromDate->setDate(date);
    FFilling = wasFilling;
    rgTimeSelect->setVisible(mode != tmAll);
    switch (mode) {
    case tmNewer:
    case tmToday: FromDate->setVisible(true); break;
    case tmOlder:
        // ToDate has no fixed place: alone it stands in the first row, where FromDate is hidden,
        // and for a span it goes to the second row beside lbTo. Both cases must set the cell, as
        // the other may have moved it.
        FTimeGrid->addWidget(ToDate, 1, 1);
        ToDate->setVisible(true);
        break;
    case tmSpan:
        FTimeGrid->addWidget(ToDate, 2, 1);
        for (QWidget *w : std::initializer_list<QWidget *>{lbFrom, FromDate, lbTo, ToDate})
            w->setVisible(true);
        break;
    case tmLastDays:
    case tmPrevDays:
        reDays->setVisible(true);
        lbDays->setVisible(true);
        break;
    case tmUpdate: {
        // With no callback, or a time of 0 or less, the label stays empty.
        const TDateTime last = Seams.LastBackupTime ? Seams.LastBackupTime() : 0;
        lbSince->setText(last > 0 ? DateTimeToQDateTime(last).toString(PickerDateFormat + QStringLiteral(" ")
                                                                        + PickerTimeFormat)
                                  : QString());
        lbSince->setVisible(true);
        break;
    }
    default: break;
    }
    // Relies on the order of TTimeMode. Outside this range, as with tmAll, there is no picker
    // value to apply.
    bbApplyTimeslot->setVisible(mode >= tmNewer && mode <= tmPrevDays);
}

// ---- Name filter ----------------------------------------------------------------------------------

void TFilesPage::FilterBtnClick()
{
    if (!ExtList)
        return;
    // An entry of single files picks them from its folder SPath, other entries edit masks. Both
    // work on the entry's own filter; a missing callback counts as a cancelled dialog, and nothing
    // is reported.
    const bool ok = ExtList->SubDirMode == sdmFiles
        ? Seams.SelectFiles && Seams.SelectFiles(ExtList->SPath, ExtList->FFilter)
        : Seams.EditNameFilter && Seams.EditNameFilter(ExtList->FFilter);
    if (!ok)
        return;
    NameFilterChanged();
}

void TFilesPage::CopyBtnClick()
{
    const TExtensionList *previous = Seams.PreviousDir ? Seams.PreviousDir() : nullptr;
    if (!ExtList || !previous)
        return;
    // Takes over the name filter alone; the time slot has its own copy button, and sizes and
    // attributes stay as they are.
    ExtList->FFilter.Assign(previous->FFilter);
    NameFilterChanged();
}

// Shared end of editing and copying, run when the filter in the list is already the new one. Name
// changes ask for a rescan and then report the change, whereas size, time and attribute changes go
// through Refresh.
void TFilesPage::NameFilterChanged()
{
    if (Seams.EntryTextChanged)
        Seams.EntryTextChanged();
    ShowNameFilter();
    if (Seams.Rescan)
        Seams.Rescan(true);
    Changed();
}
