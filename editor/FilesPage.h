// The selection page "Files" of the task window: the attribute, size, name
// and time filters of the selected source folder, and the preview of the
// files they select. The page edits the folder entry it is shown; what a
// change sets off (rescan, totals, change mark) is the window's.
#pragma once

#include "core/settings/TimePeriod.h"
#include "engine/task/ExtensionList.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class TKqButton;
class TSVGIconImageList;

// The attribute rule of a pair of boxes "Only" / "Not".
TAttrMode AttrModeOf(bool Include, bool Exclude);

// What the page asks of the task window.
struct TFilesPageSeams
{
    // A filter changed: rescan unless the folder is large, renew the
    // folders' availability, mark the task changed.
    std::function<void()> Refresh;
    // The name filter changed: rescan (with the status window when Status).
    std::function<void(bool Status)> Rescan;
    std::function<void()> Changed;
    std::function<void()> EntryTextChanged;
    // The entry before the shown one in the folder list; nullptr for the
    // first.
    std::function<const TExtensionList *()> PreviousDir;
    // Start of the task's last backup ("Since last backup").
    std::function<TDateTime()> LastBackupTime;
    // The name filter dialog; true on OK. Default: the filter dialog.
    std::function<bool(TTextFilter &Filter)> EditNameFilter;
    // The file choice of a folder of single files; true on OK. Default:
    // the file selection dialog.
    std::function<bool(const QString &Dir, TTextFilter &Filter)> SelectFiles;
    // "Preview": the files the filters select.
    std::function<void()> Preview;
};

class TFilesPage : public QWidget
{
    Q_OBJECT
public:
    TFilesPage(TSVGIconImageList *Glyphs, QWidget *Parent);

    TFilesPageSeams Seams;

    // The filters of List (nullptr: nothing); changes nothing.
    void ShowFileFilters(TExtensionList *List);
    // 0 when the edits asked for by Which (1 minimum, 2 maximum, 3 both)
    // hold valid sizes (stored), else 1 or 2 after the message.
    int ReadSizeLimits(int Which);
    void retranslate();

    QGroupBox *AttrRG;
    QCheckBox *cbArcInclude, *cbArcExclude;
    QCheckBox *cbRoInclude, *cbRoExclude;
    QCheckBox *cbHidInclude, *cbHidExclude;
    QCheckBox *cbSysInclude, *cbSysExclude;
    QLabel *lbOnly, *lbNot;

    QGroupBox *gbSize;
    QRadioButton *rbSzAll, *rbSzSmaller, *rbSzLarger, *rbSzBetween;
    QLineEdit *edMin, *edMax;
    QLabel *lbAnd;

    QGroupBox *gbFilter;
    QLabel *paFilterMask;
    QLabel *lbRegular;
    TKqButton *FilterBtn;
    TKqButton *CopyBtn;

    QGroupBox *gbTimeSlot;
    QComboBox *cbTimeSlot;
    QGroupBox *rgTimeSelect;
    QRadioButton *rbModified, *rbCreated, *rbBoth;
    QDateTimeEdit *FromDate, *ToDate;
    QSpinBox *reDays;
    QLabel *lbDays, *lbFrom, *lbTo, *lbSince;
    TKqButton *bbApplyTimeslot;
    TKqButton *CopyTimeBtn;
    TKqButton *PreviewBtn;

    void SetSizeMode(TSizeMode Mode);
    void edMinExit();
    void edMaxExit();
    void cbTimeSlotCloseUp(int Index);
    void rgTimeSelectClick();
    void bbApplyTimeslotClick();
    void FromDateChange();
    void ToDateChange();
    void CopyTimeBtnClick();
    void FilterBtnClick();
    void CopyBtnClick();

private:
    void Build(TSVGIconImageList *Glyphs);
    void BuildAttributes();
    void BuildSize();
    void BuildTimeSlot(TSVGIconImageList *Glyphs);
    void AttrClick(QCheckBox *Box, QCheckBox *Partner, QCheckBox *Include, QCheckBox *Exclude, TAttrMode &Mode);
    void ShowNameFilter();
    void NameFilterChanged();
    void ArrangeSizeControls();
    void ArrangeTimeControls();
    void SizeFilterChanged();
    void TimeFilterChanged();
    void Refresh();
    void Changed();

    TExtensionList *ExtList = nullptr;
    QGridLayout *FSizeGrid = nullptr;
    QGridLayout *FTimeGrid = nullptr;
    bool FFilling = false;
};
