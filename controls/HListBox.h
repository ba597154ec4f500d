// Most-recently-used lists: THistoryList keeps its newest entry first, at
// most MaxLen entries, mirrors them as numbered items into a menu (and a
// second menu, and a plain string list) and is stored in an INI section
// under the keys History0, History1, ... THistoryCombo is a combo box whose
// list is such a history list.
//
// An entry of one blank is stored as "?" (an empty value reads like a
// missing one) and a stored "?" reads back as one blank.
#pragma once

#include "controls/ComboBox.h"
#include "core/settings/IniFileUtils.h"

#include <QActionGroup>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class THistoryList
{
public:
    using TListMenuEvent = std::function<void(QMenu *Sender, const QString &MenuText)>;
    using TListMenuEventIndex = std::function<void(QMenu *Sender, int Index)>;

    THistoryList() = default;
    ~THistoryList();
    THistoryList(const THistoryList &) = delete;
    THistoryList &operator=(const THistoryList &) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    const QStringList &Strings() const { return FItems; }
    QString operator[](int Index) const { return FItems.value(Index); }
    QVariant Object(int Index) const { return FObjects.value(Index); }
    // Index of s ignoring case; -1 when it is no entry.
    int IndexOf(const QString &s) const;

    // Puts s on top (an old occurrence, ignoring case, goes), dropping the
    // oldest entry beyond MaxLen; nothing for an empty s.
    void AddString(const QString &s);
    void AddStringObject(const QString &s, const QVariant &AObject);
    void RemString(const QString &s);
    void ClearAll();
    // Marks the menu item of s; False when s is no entry.
    bool SelectMenuItem(const QString &s);

    // Erase removes the section first. An entry of one blank becomes "?" in
    // the list too.
    void SaveToIni(TMemIniFile &IniFile, const QString &IniSection, bool Erase);
    // The same on the settings file IniName, written back at once.
    void SaveToIni(const QString &IniName, const QString &IniSection, bool Erase);
    // Replaces the entries with the non-empty values History0 ..
    // History(MaxLen - 1); menus are not touched.
    void LoadFromIni(const TMemIniFile &IniFile, const QString &IniSection);
    void LoadFromIni(const QString &IniName, const QString &IniSection);
    // The first MaxLen strings of AList; menus are not touched.
    void AssignList(const QStringList &AList);

    // 1..100; other values are ignored. Entries beyond it go.
    void SetMaxLen(int Value);
    int MaxLen() const { return FMaxLen; }

    // Appends the entries' items "1 entry", "2 entry" ... (hexadecimal
    // numbers) to Value, after a separator when it holds items; the items of
    // a previous menu are removed first.
    void SetMenu(QMenu *Value);
    QMenu *Menu() const { return FMenu; }
    // Receives copies of the items appended to Menu.
    void SetMenu2(QMenu *Value) { FMenu2 = Value; }
    // Appends the entries to Value after the strings it holds.
    void SetStrList(QStringList *Value);
    // Off: ampersands of entries show literally in the menu.
    void SetShowHotKeys(bool Value);
    // Items are radio items; the marked one stays marked across changes.
    void SetRadioMenu(bool Value);

    TListMenuEvent OnAutoItemClick;
    TListMenuEventIndex OnAutoItemClickIndex;

    // The click handler of an entry's menu item.
    void MenuItemClick(QAction *Sender);

private:
    void Insert(const QString &s, const QVariant &AObject);
    void AddMenuItems();
    void RemoveMenuItems();
    void AddListItems();
    void RemoveListItems();

    QStringList FItems;
    QList<QVariant> FObjects;
    QPointer<QMenu> FMenu;
    QPointer<QMenu> FMenu2;
    QStringList *FList = nullptr;
    QPointer<QActionGroup> FGroup;
    QList<QAction *> FMenuItems; // separator included
    int SeparatorCount = 0;
    int ListSizeBefore = 0;
    int MenuSizeBefore = 0;
    bool FShowHotKeys = true;
    bool FRadioMenu = false;
    QString FCheckedItem;
    int FMaxLen = 15;
};

class THistoryCombo : public TComboBox
{
    Q_OBJECT
public:
    explicit THistoryCombo(QWidget *Parent = nullptr);
    // Saves the list when IniFileName and IniSection are set.
    ~THistoryCombo() override;

    THistoryList &HistoryList() { return FHistoryList; }
    bool AutoUpdate = true;
    bool EraseSection = false;
    void SetMaxItems(int Value) { FHistoryList.SetMaxLen(Value); }
    int MaxItems() const { return FHistoryList.MaxLen(); }
    QString IniFileName() const { return FIniFileName; }
    QString IniSection() const { return FIniSection; }
    // The text changed (ignoring case) between entering and leaving.
    bool Modified() const { return FModified; }
    void SetReadOnly(bool Value);
    bool ReadOnly() const { return FReadOnly; }

    // Remembers both names; loads the list when the file exists and the
    // section name is set.
    void LoadFromIni(const QString &IniName, const QString &IniSection);
    void LoadFromIni(const TMemIniFile &IniFile, const QString &IniSection);
    void SaveToIni(TMemIniFile &IniFile, const QString &IniSection, bool Erase);
    void AssignList(const QStringList &AList);
    void AddItem(const QString &s);
    void AddItemObject(const QString &s, const QVariant &AObject);
    void DeleteItem(const QString &s);
    // Index of the first entry beginning with AText, ignoring case; -1 = none.
    int FindItem(const QString &AText) const;
    // The items := the entries; plain edit field without entries or when
    // read-only, else with a drop-down list.
    void UpdateList();

protected:
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;

private:
    QString FSaveText;
    bool FReadOnly = false;
    bool FModified = false;
    QString FIniFileName;
    QString FIniSection;
    THistoryList FHistoryList;
};
