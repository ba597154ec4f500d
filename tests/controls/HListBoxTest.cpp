/*
 * Checks histories of recent texts in three forms: a plain list, that list shown in a menu, and
 * combo boxes holding the entries themselves. A new text goes to the front, an equal one is
 * dropped whatever its letter case, and the tail is cut at the limit. The storage tests write an
 * ini file with one object and read it with another, so what they compare has really passed
 * through the file.
 */
#include "controls/ComboHistory.h"
#include "controls/HListBox.h"

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Flattens the menu to one list, with "-" for a separator, so that a single comparison covers
// order, captions and separators.
QStringList MenuTexts(const QMenu &Menu)
{
    QStringList texts;
    for (QAction *a : Menu.actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}

TEST(HListBoxTest, NewestFirstAndAtMostMaxLen)
{
    THistoryList list;
    list.AssignList({"x", "ABC", "y"});
    // "abc" matches "ABC" without regard to case: the old entry goes and the new spelling moves to
    // the front, so the count stays 3.
    list.AddString("abc");
    EXPECT_EQ(list.Strings(), QStringList({"abc", "x", "y"}));
    list.AddString("");
    EXPECT_EQ(list.Count(), 3);

    THistoryList full;
    for (int i = 0; i < 15; ++i)
        full.AddString(QString::number(i));
    // The loop leaves "14" first and "0" last, which already fills the default limit of 15, so one
    // more entry pushes out the oldest.
    full.AddString("new");
    EXPECT_EQ(full.Count(), 15);
    EXPECT_EQ(full[0], "new");
    EXPECT_EQ(full[14], "1"); // "0" went
    // Limits of 0 and 101 are ignored, not clamped: the old limit stays.
    full.SetMaxLen(0);
    full.SetMaxLen(101);
    EXPECT_EQ(full.MaxLen(), 15);
    // A smaller limit cuts the tail at once, without waiting for the next AddString.
    full.SetMaxLen(3);
    EXPECT_EQ(full.Strings(), QStringList({"new", "14", "13"}));
    full.RemString("NEW");
    EXPECT_EQ(full.Strings(), QStringList({"14", "13"}));
}

TEST(HListBoxTest, RoundTripThroughASettingsFileWithTheBlankRule)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("Voskarex.ini");
    THistoryList list;
    list.AssignList({"/data/a", " ", "/data/b"});
    list.SaveToIni(file, "Folders", true);
    EXPECT_EQ(list[1], "?"); // the list holds the stored form afterwards

    TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(file);
    EXPECT_EQ(ini.ReadSection("Folders"), QStringList({"History0", "History1", "History2"}));
    EXPECT_EQ(ini.ReadString("Folders", "History1", ""), "?");

    THistoryList loaded;
    // Loading turns the stored "?" back into a blank, so the original three entries return
    // although the file holds another form.
    loaded.LoadFromIni(file, "Folders");
    EXPECT_EQ(loaded.Strings(), QStringList({"/data/a", " ", "/data/b"}));

    // Gaps and empty values are skipped; only History0 .. History(MaxLen - 1) count.
    TUnicodeIniFile gaps = TUnicodeIniFile::CreateForWrite(file, true);
    gaps.WriteString("S", "History0", "zero");
    gaps.WriteString("S", "History2", "two");
    gaps.WriteString("S", "History3", "");
    gaps.WriteString("S", "History15", "beyond");
    gaps.UpdateFile();
    // Loading replaces the entries from "Folders". With the limit still 15 the last key read is
    // History14, so "beyond" is left out.
    loaded.LoadFromIni(file, "S");
    EXPECT_EQ(loaded.Strings(), QStringList({"zero", "two"}));
}

TEST(HListBoxTest, MenuItemsAreNumberedInHexAndReportTheirEntry)
{
    QMenu menu;
    menu.addAction("Open");
    menu.addAction("Save");
    menu.addAction("Exit");
    THistoryList list;
    list.SetMaxLen(20);
    // Each entry goes to the front, so counting down leaves task0 first and task17 last.
    for (int i = 17; i >= 0; --i)
        list.AddString("task" + QString::number(i) + ".buj");
    list.SetMenu(&menu);
    QStringList texts = MenuTexts(menu);
    // Three own actions, the separator and 18 entries. This is an ASSERT because the fixed indexes
    // below would run past a shorter list.
    ASSERT_EQ(texts.size(), 3 + 1 + 18);
    EXPECT_EQ(texts[3], "-");
    EXPECT_EQ(texts[4], "1 task0.buj");
    EXPECT_EQ(texts[4 + 14], "f task14.buj");
    EXPECT_EQ(texts[4 + 15], "10 task15.buj");

    int index = -1;
    list.OnAutoItemClickIndex = [&](QMenu *, int I) { index = I; };
    // Captions count from 1 but the reported index from 0: the item shown as "10", hexadecimal for
    // 16, reports 15.
    menu.actions()[4 + 15]->trigger();
    EXPECT_EQ(index, 15);
    QString text;
    // This handler gets the entry itself, without the number put before it in the caption.
    list.OnAutoItemClick = [&](QMenu *, const QString &T) { text = T; };
    menu.actions()[4 + 1]->trigger();
    EXPECT_EQ(text, "task1.buj");

    // An empty menu gets no separator; hot keys can be shown literally.
    QMenu empty;
    THistoryList other;
    other.AddString("R&D");
    other.SetMenu(&empty);
    // The menu is already filled here, so the switch has to rewrite its captions. Qt reads a
    // single ampersand as a mnemonic mark, and doubling it makes it show as text.
    other.SetShowHotKeys(false);
    EXPECT_EQ(MenuTexts(empty), QStringList({"1 R&&D"}));
}

TEST(HListBoxTest, RadioMarkSurvivesChanges)
{
    QMenu menu;
    THistoryList list;
    list.AssignList({"a", "b", "c"});
    list.SetRadioMenu(true);
    list.SetMenu(&menu);
    EXPECT_TRUE(list.SelectMenuItem("B"));
    EXPECT_FALSE(list.SelectMenuItem("zz"));
    // The mark belongs to the text, not the position: "b" is second, moves to third when "d"
    // arrives, and is second again once "a" is gone.
    list.AddString("d");
    list.RemString("a");
    QStringList checked;
    for (QAction *a : menu.actions())
        if (a->isChecked())
            checked << a->text();
    EXPECT_EQ(checked, QStringList({"2 b"})); // d, b, c
}

TEST(HListBoxTest, HistoryComboStyleAndAutoUpdate)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("Voskarex.ini");
    {
        // The block ends the combo's life before the file is read again, since its destructor does
        // the saving.
        THistoryCombo combo;
        EXPECT_EQ(combo.Style(), csDropDown);
        combo.UpdateList();
        EXPECT_EQ(combo.Style(), csSimple); // no entries
        combo.AddItem("ftp.example.org");
        combo.AddItem("backup.example.org");
        EXPECT_EQ(combo.Style(), csDropDown);
        // The start of an entry is enough and case does not matter. The index is 1 because the
        // backup server was added later and stands first.
        EXPECT_EQ(combo.FindItem("FTP"), 1);
        EXPECT_EQ(combo.FindItem("none"), -1);
        // Read-only takes the drop-down away even with two entries, and clearing it brings the
        // drop-down back.
        combo.SetReadOnly(true);
        EXPECT_EQ(combo.Style(), csSimple);
        combo.SetReadOnly(false);
        combo.LoadFromIni(file, "Servers"); // names kept; the file does not exist yet
    } // saved here
    THistoryCombo again;
    again.LoadFromIni(file, "Servers");
    EXPECT_EQ(again.Items(), QStringList({"backup.example.org", "ftp.example.org"}));
    again.IniFileName(); // keeps the names for its own save
    EXPECT_EQ(again.IniSection(), "Servers");
}

TEST(HListBoxTest, ComboHistoryFunctions)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("Voskarex.ini");
    TComboBox combo;
    // The drop-down count is also the history's limit: of the four different paths, "/two" is the
    // oldest at the end and falls out.
    combo.SetDropDownCount(3);
    InsertComboHistory(&combo, "/one");
    // A single entry still gives the simple style; the checks further down get the drop-down with
    // two or three.
    EXPECT_EQ(combo.Style(), csSimple);
    EXPECT_EQ(combo.currentText(), "/one");
    InsertComboHistory(&combo, "/two");
    InsertComboHistory(&combo, "/ONE");
    InsertComboHistory(&combo, "/three");
    InsertComboHistory(&combo, "/four");
    EXPECT_EQ(combo.Items(), QStringList({"/four", "/three", "/ONE"}));
    EXPECT_EQ(combo.Style(), csDropDown);
    SaveComboHistory(file, "Dirs", true, &combo, -1, true);

    TComboBox loaded;
    loaded.SetItems({"keep"});
    // A section that is not in the file leaves the existing items alone instead of emptying the
    // box.
    LoadComboHistory(file, "Missing", &loaded, -1, true);
    EXPECT_EQ(loaded.Items(), QStringList({"keep"}));
    EXPECT_EQ(loaded.Style(), csSimple);
    // The limit of 2 takes the newest two of the three stored paths, and the first one becomes the
    // edit text.
    LoadComboHistory(file, "Dirs", &loaded, 2, true);
    EXPECT_EQ(loaded.Items(), QStringList({"/four", "/three"}));
    EXPECT_EQ(loaded.currentText(), "/four");
    EXPECT_EQ(loaded.Style(), csDropDown);
}

} // namespace
