/*
 * Keeps a list of recent entries in step with the menu and string list that show it, and feeds a
 * combo box from it. FItems and FObjects run in parallel, so a change to one needs the same change
 * to the other. Insert and RemString take the menu items out, edit the entries and then build the
 * items anew. The combo's changing methods edit the history first and then call UpdateList to copy
 * the entries over.
 */
#include "controls/HListBox.h"

#include <QAction>
#include <QActionGroup>
#include <QFileInfo>
#include <QMenu>

namespace {

const QString OneBlank = QStringLiteral(" ");
const QString BlankMark = QStringLiteral("?");

QString HistoryKey(int Index)
{
    return QStringLiteral("History") + QString::number(Index);
}

} // namespace

// ---- THistoryList ----------------------------------------------------------------

THistoryList::~THistoryList()
{
    // The click connections capture this, and a menu may outlive the list, so the items go before
    // the list does.
    RemoveMenuItems();
}

int THistoryList::IndexOf(const QString &s) const
{
    for (int i = 0; i < FItems.size(); ++i) {
        if (FItems[i].compare(s, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// With MaxLen 3 and entries a, b, c, inserting d gives d, a, b, while inserting B gives B, a, c:
// the new spelling replaces the old one.
void THistoryList::Insert(const QString &s, const QVariant &AObject)
{
    if (s.isEmpty())
        return;
    int old = IndexOf(s);
    // Must come before the entries move: it looks up the marked entry by menu position in FItems
    // as it still stands.
    RemoveMenuItems();
    if (old >= 0) {
        FItems.removeAt(old);
        FObjects.removeAt(old);
    }
    FItems.prepend(s);
    FObjects.prepend(AObject);
    if (FItems.size() > FMaxLen) {
        FItems.removeLast();
        FObjects.removeLast();
    }
    AddMenuItems();
    RemoveListItems();
    AddListItems();
}

void THistoryList::AddString(const QString &s)
{
    Insert(s, QVariant());
}

void THistoryList::AddStringObject(const QString &s, const QVariant &AObject)
{
    Insert(s, AObject);
}

void THistoryList::RemString(const QString &s)
{
    int i = IndexOf(s);
    RemoveMenuItems();
    if (i >= 0) {
        FItems.removeAt(i);
        FObjects.removeAt(i);
    }
    AddMenuItems();
    RemoveListItems();
    AddListItems();
}

void THistoryList::ClearAll()
{
    RemoveMenuItems();
    RemoveListItems();
    FItems.clear();
    FObjects.clear();
}

bool THistoryList::SelectMenuItem(const QString &s)
{
    int i = IndexOf(s);
    if (i < 0)
        return false;
    // A separator sits at position 0, so entry 0 is then menu item 1. The size check covers a
    // missing menu and entries loaded after the menu was built.
    int item = SeparatorCount + i;
    if (item < FMenuItems.size())
        FMenuItems[item]->setChecked(true);
    return true;
}

void THistoryList::SaveToIni(TMemIniFile &IniFile, const QString &IniSection, bool Erase)
{
    // Without Erase the keys beyond the current count stay: saving three entries over five leaves
    // History3 and History4 in the section.
    if (Erase)
        IniFile.EraseSection(IniSection);
    for (int i = 0; i < FItems.size(); ++i) {
        if (FItems[i] == OneBlank)
            FItems[i] = BlankMark;
        IniFile.WriteString(IniSection, HistoryKey(i), FItems[i]);
    }
}

void THistoryList::SaveToIni(const QString &IniName, const QString &IniSection, bool Erase)
{
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(IniName, false);
    SaveToIni(ini, IniSection, Erase);
    ini.UpdateFile();
}

void THistoryList::LoadFromIni(const TMemIniFile &IniFile, const QString &IniSection)
{
    FItems.clear();
    FObjects.clear();
    for (int i = 0; i < FMaxLen; ++i) {
        QString s = IniFile.ReadString(IniSection, HistoryKey(i), QString());
        if (s == BlankMark)
            s = OneBlank;
        // Gaps close up: with History0 present and History1 missing, History2 becomes entry 1.
        if (!s.isEmpty()) {
            FItems.append(s);
            FObjects.append(QVariant());
        }
    }
}

void THistoryList::LoadFromIni(const QString &IniName, const QString &IniSection)
{
    LoadFromIni(TUnicodeIniFile::CreateForRead(IniName), IniSection);
}

void THistoryList::AssignList(const QStringList &AList)
{
    FItems = AList.mid(0, FMaxLen);
    FObjects = QList<QVariant>(FItems.size());
}

void THistoryList::SetMaxLen(int Value)
{
    if (Value < 1 || Value > 100)
        return;
    FMaxLen = Value;
    while (FItems.size() > FMaxLen) {
        FItems.removeLast();
        FObjects.removeLast();
    }
}

void THistoryList::SetMenu(QMenu *Value)
{
    if (!Value)
        return;
    if (FMenu)
        RemoveMenuItems();
    FMenu = Value;
    SeparatorCount = 0;
    // Counted after the old items are gone, so setting the same menu again does not count them as
    // foreign items.
    MenuSizeBefore = static_cast<int>(Value->actions().size());
    AddMenuItems();
}

// The string list is not owned and must live as long as it is attached, since later changes write
// to it; null detaches it and takes the mirrored entries out.
void THistoryList::SetStrList(QStringList *Value)
{
    if (FList)
        RemoveListItems();
    FList = Value;
    ListSizeBefore = FList ? static_cast<int>(FList->size()) : 0;
    AddListItems();
}

void THistoryList::SetShowHotKeys(bool Value)
{
    if (Value != FShowHotKeys) {
        FShowHotKeys = Value;
        RemoveMenuItems();
        AddMenuItems();
    }
}

void THistoryList::SetRadioMenu(bool Value)
{
    if (Value != FRadioMenu) {
        FRadioMenu = Value;
        RemoveMenuItems();
        AddMenuItems();
    }
}

void THistoryList::AddMenuItems()
{
    if (!FMenu)
        return;
    SeparatorCount = 0;
    if (MenuSizeBefore > 0) {
        FMenuItems.append(FMenu->addSeparator());
        SeparatorCount = 1;
    }
    if (FRadioMenu) {
        FGroup = new QActionGroup(FMenu);
        FGroup->setExclusive(true);
    }
    for (int i = 0; i < FItems.size(); ++i) {
        QString entry = FItems[i];
        if (!FShowHotKeys)
            entry.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // Numbered 1 .. f, 10, 11 ...
        QString caption = QString::number(i + 1, 16) + QLatin1Char(' ') + entry;
        QAction *a = new QAction(caption, FMenu);
        a->setCheckable(FRadioMenu);
        if (FRadioMenu) {
            a->setActionGroup(FGroup);
            a->setChecked(FItems[i] == FCheckedItem);
        }
        QObject::connect(a, &QAction::triggered, FMenu, [this, a] { MenuItemClick(a); });
        FMenu->addAction(a);
        FMenuItems.append(a);
    }
    if (FMenu2) {
        FMenu2->clear();
        for (QAction *a : std::as_const(FMenuItems)) {
            if (a->isSeparator()) {
                FMenu2->addSeparator();
                continue;
            }
            QAction *copy = FMenu2->addAction(a->text());
            copy->setCheckable(a->isCheckable());
            copy->setChecked(a->isChecked());
            copy->setEnabled(a->isEnabled());
            copy->setVisible(a->isVisible());
            copy->setToolTip(a->toolTip());
            QObject::connect(copy, &QAction::triggered, FMenu2, [this, copy] { MenuItemClick(copy); });
        }
    }
}

void THistoryList::RemoveMenuItems()
{
    // Set again below from the checked item, so that AddMenuItems can mark the same entry wherever
    // it has moved; it stays empty when nothing is checked.
    FCheckedItem.clear();
    if (!FMenu) {
        // The items went with their menu.
        FMenuItems.clear();
        return;
    }
    for (int i = static_cast<int>(FMenuItems.size()) - 1; i >= 0; --i) {
        QAction *a = FMenuItems[i];
        // With a separator, menu item 3 is entry 2 and the separator itself gives -1. The upper
        // bound matters when SetMaxLen or a load has shortened FItems meanwhile.
        int entry = i - SeparatorCount;
        if (a->isChecked() && entry >= 0 && entry < FItems.size())
            FCheckedItem = FItems[entry];
        FMenu->removeAction(a);
        delete a;
    }
    FMenuItems.clear();
    delete FGroup.data();
    if (FMenu2)
        FMenu2->clear();
}

void THistoryList::AddListItems()
{
    if (FList)
        FList->append(FItems);
}

void THistoryList::RemoveListItems()
{
    if (!FList)
        return;
    // Cuts from the end: with two strings before and three entries, five strings go back to two.
    // Nothing else may therefore append to the list while it is attached.
    while (FList->size() > ListSizeBefore)
        FList->removeLast();
}

void THistoryList::MenuItemClick(QAction *Sender)
{
    if (!Sender)
        return;
    if (Sender->isCheckable())
        Sender->setChecked(true);
    // The number is the caption's first word in base 16: "a notes" gives 10 and so entry index 9.
    // An ampersand in it, as in "&3", is dropped first.
    QString number = Sender->text().section(QLatin1Char(' '), 0, 0);
    number.remove(number.indexOf(QLatin1Char('&')), number.contains(QLatin1Char('&')) ? 1 : 0);
    bool ok = false;
    int n = number.toInt(&ok, 16);
    if (!ok || n <= 0)
        return;
    // The text handler wins when both are set, and it gets the entry itself, not the caption with
    // its number and doubled ampersands.
    if (OnAutoItemClick)
        OnAutoItemClick(FMenu, FItems.value(n - 1));
    else if (OnAutoItemClickIndex)
        OnAutoItemClickIndex(FMenu, n - 1);
}

// ---- THistoryCombo ----------------------------------------------------------------

THistoryCombo::THistoryCombo(QWidget *Parent) : TComboBox(Parent) {}

THistoryCombo::~THistoryCombo()
{
    if (FIniFileName.isEmpty() || FIniSection.isEmpty())
        return;
    // A failing write must not escape a destructor; the list is only a convenience.
    try {
        FHistoryList.SaveToIni(FIniFileName, FIniSection, EraseSection);
    } catch (const std::exception &e) {
        qWarning("%s", e.what());
    }
}

void THistoryCombo::SetReadOnly(bool Value)
{
    if (Value != FReadOnly) {
        FReadOnly = Value;
        UpdateList();
    }
}

void THistoryCombo::LoadFromIni(const QString &IniName, const QString &IniSection)
{
    // Remembered before the file is looked for, so that a list whose file does not exist yet still
    // goes to the destructor's save.
    FIniFileName = IniName;
    FIniSection = IniSection;
    if (QFileInfo::exists(IniName) && !IniSection.isEmpty()) {
        FHistoryList.LoadFromIni(IniName, IniSection);
        UpdateList();
    }
}

void THistoryCombo::LoadFromIni(const TMemIniFile &IniFile, const QString &IniSection)
{
    FHistoryList.LoadFromIni(IniFile, IniSection);
    UpdateList();
}

void THistoryCombo::SaveToIni(TMemIniFile &IniFile, const QString &IniSection, bool Erase)
{
    FHistoryList.SaveToIni(IniFile, IniSection, Erase);
}

void THistoryCombo::AssignList(const QStringList &AList)
{
    FHistoryList.AssignList(AList);
    UpdateList();
}

void THistoryCombo::AddItem(const QString &s)
{
    FHistoryList.AddString(s);
    UpdateList();
}

void THistoryCombo::AddItemObject(const QString &s, const QVariant &AObject)
{
    FHistoryList.AddStringObject(s, AObject);
    UpdateList();
}

void THistoryCombo::DeleteItem(const QString &s)
{
    FHistoryList.RemString(s);
    UpdateList();
}

int THistoryCombo::FindItem(const QString &AText) const
{
    const QStringList &items = FHistoryList.Strings();
    for (int i = 0; i < items.size(); ++i) {
        // An empty AText matches the first entry, since every string starts with the empty one.
        if (items[i].startsWith(AText, Qt::CaseInsensitive))
            return i;
    }
    return -1;
}

void THistoryCombo::UpdateList()
{
    SetItems(FHistoryList.Strings());
    SetStyle(count() == 0 || FReadOnly ? csSimple : csDropDown);
}

void THistoryCombo::focusInEvent(QFocusEvent *e)
{
    // Once modified, the text from before the first change stays the reference: leaving, returning
    // and leaving again without typing still counts as modified, and typing the old text back ends
    // it.
    if (!FModified)
        FSaveText = currentText();
    TComboBox::focusInEvent(e);
}

void THistoryCombo::focusOutEvent(QFocusEvent *e)
{
    TComboBox::focusOutEvent(e);
    FModified = currentText().compare(FSaveText, Qt::CaseInsensitive) != 0;
    if (AutoUpdate) {
        FHistoryList.AddString(currentText());
        UpdateList();
    }
}
