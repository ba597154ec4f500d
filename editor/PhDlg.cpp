/*
 * Offers placeholders as radio buttons on stacked pages and returns the token chosen on the
 * visible page. PageItems is the common source: the constructor creates the buttons from it,
 * retranslate captions them, and ItemClicked and SelectedPlaceholder look items up in it again, so
 * a button's id must equal its item's position. Execute picks the page from the kind of field; an
 * item without a token leads on to another page. One cycle editor is shared by the alternating
 * items of the time page and moves to the row of the selected one.
 */
#include "editor/PhDlg.h"

#include "controls/ImageLoader.h"
#include "controls/WinUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/BuConsts.h"
#include "core/settings/Placeholders.h"
#include "core/text/Translate.h"

#include <QAccessible>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace {

enum { glOk, glCancel };

// An item of a page: its caption and what it returns. No token: the item
// switches to another page.
struct TPhItem
{
    const char *Caption;
    QString Token;
    // A TPage value, or -1 for an item that stays on its page.
    int SwitchTo = -1;
};
using TPhItems = std::vector<TPhItem>;

using TP = TPlaceHolderDialog;

// Matched by position with DatePlaceholders, so both need the same order. N_ only marks the texts;
// retranslate translates them.
const char *const DateCaptions[12] = {
    N_("Date (e.g. 2010-12-04)"), N_("Year and week (e.g. 2009-53)"), N_("Short day of the week (e.g. Mon,Tue)"),
    N_("Long day of the week (e.g. Monday)"), N_("Number of day of week (Monday = 1)"),
    N_("Day of year (001 .. 365)"), N_("Week of year (01 .. 53)"), N_("Day of month (01 .. 31)"),
    N_("Week of month (1 .. 6)"), N_("Month of year (01 .. 12)"), N_("Name of month (e.g. January)"),
    N_("Year (e.g. 2010)")};

// Tokens from From on, one for each of Captions.
TPhItems Take(const QStringList &Tokens, int From, std::initializer_list<const char *> Captions)
{
    TPhItems items;
    // Tokens must reach at least From plus the number of captions, as at() does not tolerate an
    // index past the end. From 8 with two captions reads tokens 8 and 9.
    int i = From;
    for (const char *c : Captions)
        items.push_back({c, Tokens.at(i++)});
    return items;
}

TPhItems DateItems()
{
    TPhItems items;
    for (int i = 0; i < 12; ++i)
        items.push_back({DateCaptions[i], DatePlaceholders.at(i)});
    return items;
}

// The alternating items of the time page and the largest cycle of each.
constexpr int FirstCycleItem = 3;
// Indexed by item minus FirstCycleItem: days, weeks, months, versions. Item 5, the months, gives
// index 2 and so a maximum of 12.
constexpr int CycleMax[4] = {366, 53, 12, 99};
constexpr int MinCycle = 2;

// The result depends on Page alone, which lets callers rebuild the list at any time and still
// match the ids given to the buttons. Captions come untranslated; an unknown page gives an empty
// list.
TPhItems PageItems(int Page)
{
    TPhItems items;
    auto add = [&items](const TPhItems &More) { items.insert(items.end(), More.begin(), More.end()); };
    switch (Page) {
    case TP::pgDateTime:
        items = DateItems();
        // Gets id 12, behind the twelve dates. The time page has a matching item at id 11 that
        // leads back here.
        items.push_back({N_("Other"), QString(), TP::pgTime});
        break;
    case TP::pgTime:
        // The four alternating captions must stay at positions 3 to 6, because FirstCycleItem and
        // CycleMax rely on them.
        items = Take(TimePlaceholders, 0,
                     {N_("Time (000000 .. 235959)"), N_("Hour (00 .. 23)"), N_("Minute (00 .. 59)"),
                      N_("Alternating days:"), N_("Alternating weeks:"), N_("Alternating months:"),
                      N_("Alternating versions:"), N_("User name"), N_("Computer name"), N_("Volume name of source"),
                      N_("Backup mode")});
        items.push_back({N_("Other"), QString(), TP::pgDateTime});
        break;
    case TP::pgPath:
        items = Take(PathPlaceholders, 0,
                     {N_("My Documents"), N_("Application data"), N_("User profile"), N_("Desktop"),
                      N_("Favorites"), N_("Program files"), N_("Voskara path"), N_("User name"),
                      N_("Computer name")});
        // A one-way step: the system page has no item that returns to the paths.
        items.push_back({N_("Other environment variables"), QString(), TP::pgSystem});
        break;
    case TP::pgSystem:
        items = Take(EnvPlaceholders, 0,
                     {N_("User application data"), N_("User local application data"), N_("All users profile"),
                      N_("Public files"), N_("Program files"), N_("Common program files"),
                      N_("Program files (x86)"), N_("Common program files (x86)"), N_("Program data")});
        break;
    case TP::pgMail:
        items = Take(MailPlaceholders, 0,
                     {N_("Task name"), N_("User name"), N_("Computer name"), N_("Start time of action"),
                      N_("End time of action"), N_("Duration of action"), N_("Status of action")});
        break;
    case TP::pgPreExec:
    case TP::pgPostExec:
        // Takes id 0 and so shifts the tokens by one: id 1 returns TaskPlaceholders entry 0. The
        // constructor checks id 1 on these pages for the same reason.
        items.push_back({N_("Date and time"), QString(), TP::pgDateTime});
        add(Take(TaskPlaceholders, 0,
                 {N_("Filename of task"), N_("Destination path"), N_("Name of zip archive"), N_("System directory"),
                  N_("Backup task path"), N_("Voskara path"), N_("User name"), N_("Password")}));
        // Entries 8 and 9 are offered only after the backup; with the shift they get ids 9 and 10.
        if (Page == TP::pgPostExec)
            add(Take(TaskPlaceholders, 8, {N_("Log file"), N_("Backup status")}));
        break;
    case TP::pgBuLog:
    case TP::pgOtherLog:
        items = Take(LogPlaceholders, 0,
                     {N_("Date (e.g. 2010-12-04)"), N_("Time (000000 .. 235959)"), N_("Year and week (e.g. 2009-53)"),
                      N_("Year and month (e.g. 2019-07)"), N_("Year (e.g. 2010)"), N_("User name"),
                      N_("Computer name")});
        if (Page == TP::pgBuLog)
            add(Take(LogPlaceholders, 7,
                     {N_("Destination path"), N_("Drive of destinatiom"), N_("Volume name of destination")}));
        break;
    case TP::pgPortable:
        // The device name at id 0 moves the dates up by one: id 1 returns DatePlaceholders entry
        // 0.
        items.push_back({N_("Device name"), DevicePlaceholders.at(0)});
        add(DateItems());
        break;
    default:
        break;
    }
    return items;
}

// Object names by TPage value; a new page needs its name at the same position.
const char *const PageNames[TP::PageCount] = {"tsDateTime", "tsTime",     "tsPath",  "tsSystem",   "tsMail",
                                              "tsPreExec",  "tsPostExec", "tsBuLog", "tsOtherLog", "tsPortable"};

// The time and system pages have no field type that opens them; they are reached through switching
// items. ptTime falls to the default and opens the date page.
TP::TPage PageOfType(TPhType pt)
{
    switch (pt) {
    case ptPath:
        return TP::pgPath;
    case ptMail:
        return TP::pgMail;
    case ptPreEx:
        return TP::pgPreExec;
    case ptPostEx:
        return TP::pgPostExec;
    case ptBuLog:
        return TP::pgBuLog;
    case ptOtherLog:
        return TP::pgOtherLog;
    case ptPortable:
        return TP::pgPortable;
    default:
        return TP::pgDateTime;
    }
}

} // namespace

TPlaceHolderDialog::TPlaceHolderDialog(QWidget *Parent) : TVxForm(Parent)
{
    InitDialog("PlaceHolderDialog", QStringLiteral("vx-placeholder.html"));
    imlGlyphs = new TSVGIconImageList({QStringLiteral("ok"), QStringLiteral("cancel")}, 24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});

    auto *layout = new QVBoxLayout(this);
    pcPlaceholder = new QStackedWidget(this);
    pnCycle = new QWidget(this);
    auto *cycle = new QHBoxLayout(pnCycle);
    cycle->setContentsMargins(0, 0, 0, 0);
    reCycle = new TRangeEdit(pnCycle);
    reCycle->setObjectName(QStringLiteral("reCycle"));
    reCycle->SetMinValue(MinCycle);
    reCycle->SetMaxValue(CycleMax[0]);
    reCycle->SetValue(MinCycle);
    reCycle->setFixedWidth(50);
    udCycle = new TNumUpDown(pnCycle);
    cycle->addWidget(reCycle);
    cycle->addSpacing(20); // the up-down pair sits here, outside the layout
    cycle->addStretch(1);
    udCycle->SetAssociate(reCycle);
    for (int p = 0; p < PageCount; ++p) {
        auto *page = new QWidget(pcPlaceholder);
        page->setObjectName(QString::fromLatin1(PageNames[p]));
        auto *pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        Groups[p] = new QGroupBox(page);
        auto *grid = new QGridLayout(Groups[p]);
        grid->setColumnStretch(1, 1);
        // One group per page keeps the choices of the pages independent, and its ids carry the
        // item positions.
        Items[p] = new QButtonGroup(this);
        const TPhItems items = PageItems(p);
        for (int i = 0; i < int(items.size()); ++i) {
            auto *rb = new QRadioButton(Groups[p]);
            Items[p]->addButton(rb, i);
            grid->addWidget(rb, i, 0);
        }
        connect(Items[p], &QButtonGroup::idClicked, this, [this, p](int Item) { ItemClicked(TPage(p), Item); });
        // The start selection is an item with a token, hence id 1 where id 0 switches pages.
        // setChecked does not emit idClicked, so nothing switches during construction.
        if (!items.empty())
            Items[p]->button(p == pgPreExec || p == pgPostExec ? 1 : 0)->setChecked(true);
        pageLayout->addWidget(Groups[p]);
        pcPlaceholder->addWidget(page);
    }
    pnCycle->hide();
    layout->addWidget(pcPlaceholder);

    layout->addLayout(NewOkCancelRow(this, imlGlyphs, glOk, glCancel, OKBtn, CancelBtn));
    SetReadOnlyTabStops(this, QAccessible::isActive());
    retranslate();
}

void TPlaceHolderDialog::retranslate()
{
    setWindowTitle(Tr("Insert placeholder"));
    const char *titles[PageCount] = {N_("Date and time"),
                                     N_("Time"),
                                     N_("File path:"),
                                     N_("System"),
                                     N_("Mail subject"),
                                     N_("External programs before backup"),
                                     N_("External programs after backup"),
                                     N_("Log file"),
                                     N_("Other logs"),
                                     N_("Portable devices")};
    for (int p = 0; p < PageCount; ++p) {
        pcPlaceholder->widget(p)->setWindowTitle(Tr(titles[p]));
        // The mail caption includes FAction, so Execute has to set that field before it calls
        // this.
        QString caption = Tr("Placeholder for");
        if (p == pgMail && !FAction.isEmpty())
            caption += QLatin1Char(' ') + FAction;
        Groups[p]->setTitle(caption);
        const TPhItems items = PageItems(p);
        for (int i = 0; i < int(items.size()); ++i)
            Items[p]->button(i)->setText(Tr(items[i].Caption));
    }
    reCycle->setToolTip(Tr("Cycle"));
    OKBtn->setText(Tr("OK"));
    CancelBtn->setText(Tr("Cancel"));
}

// Reads both the current page and the checked item, so it has to run after either of them changes.
void TPlaceHolderDialog::PlaceCycle()
{
    const int item = Items[pgTime]->checkedId();
    // True for items 3 to 6 of the time page while that page is in front.
    const bool alternating = pcPlaceholder->currentIndex() == pgTime && item >= FirstCycleItem
        && item < FirstCycleItem + 4;
    if (!alternating) {
        pnCycle->hide();
        return;
    }
    // The cast holds because the constructor gives each group a grid. The editor leaves its old
    // cell first; its new row equals the item id, as the buttons were added in that order.
    auto *grid = static_cast<QGridLayout *>(Groups[pgTime]->layout());
    grid->removeWidget(pnCycle);
    pnCycle->setParent(Groups[pgTime]);
    grid->addWidget(pnCycle, item, 1);
    // The limit follows the item, for instance from 366 for days to 12 for months. Whatever value
    // the edit then holds, SelectedPlaceholder clamps it to the current limits.
    reCycle->SetMaxValue(CycleMax[item - FirstCycleItem]);
    pnCycle->show();
}

void TPlaceHolderDialog::ShowPage(TPage Page, int Item)
{
    // button() is null for an id the page does not have, so such an Item changes nothing.
    if (Item >= 0 && Items[Page]->button(Item))
        Items[Page]->button(Item)->setChecked(true);
    // Only the visible page counts for the window's height.
    for (int p = 0; p < PageCount; ++p)
        pcPlaceholder->widget(p)->setSizePolicy(p == Page ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                                               p == Page ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    pcPlaceholder->setCurrentIndex(Page);
    // Comes after the selection and the page change it depends on, and before the sizing, since
    // the editor's visibility can affect the size.
    PlaceCycle();
    adjustSize();
    // adjustSize limits a window to a share of the screen; this asks for the full height of the
    // visible page again.
    resize(width(), sizeHint().height());
}

void TPlaceHolderDialog::ItemClicked(TPage Page, int Item)
{
    const TPhItems items = PageItems(Page);
    if (Item < 0 || Item >= int(items.size()))
        return;
    // An item with a token stays on its page and needs nothing but the cycle editor shown, moved
    // or hidden.
    const int target = items[Item].SwitchTo;
    if (target >= 0)
        // The page switched to opens on its first item.
        ShowPage(TPage(target), 0);
    else
        PlaceCycle();
}

QString TPlaceHolderDialog::SelectedPlaceholder() const
{
    // Selections left on other pages do not count. A checked item that merely switches pages has
    // an empty token, so the result is empty as for no selection.
    const int page = pcPlaceholder->currentIndex();
    const int item = Items[page]->checkedId();
    const TPhItems items = PageItems(page);
    if (item < 0 || item >= int(items.size()))
        return QString();
    QString token = items[item].Token;
    // Among the time tokens, '#' marks those with a cycle, and the number replaces each '?'. With
    // months selected, a value of 40 is clamped to 12 and 12 is inserted.
    if (page == pgTime && token.contains(QLatin1Char('#'))) {
        const qint64 cycle = std::clamp(reCycle->Value(), reCycle->MinValue(), reCycle->MaxValue());
        token.replace(QLatin1Char('?'), QString::number(cycle));
    }
    return token;
}

QString TPlaceHolderDialog::Execute(QPoint APos, TPhType pt, const QString &AAction)
{
    FAction = AAction;
    retranslate();
    // -1 keeps the selection that the constructor made for this page.
    ShowPage(PageOfType(pt), -1);
    if (APos.x() < 0 || APos.y() < 0)
        PlaceForm(this, QPoint(-1, 0));
    else
        PlaceForm(this, APos);
    if (QAbstractButton *b = Items[pcPlaceholder->currentIndex()]->checkedButton())
        b->setFocus();
    // Empty also stands for "insert nothing": the folder dialog leaves its text unchanged on it.
    if (exec() != mrOk)
        return QString();
    return SelectedPlaceholder();
}

QString SelectPlaceholder(QPoint APos, TPhType pt, const QString &AAction)
{
    TPlaceHolderDialog form(GetMainForm());
    return form.Execute(APos, pt, AAction);
}
