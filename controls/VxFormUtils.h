// The window half of the program-wide services: the local help, stored window
// positions, hints, scaling and style colours, and the small chores of edit
// fields, history lists and task lists.
#pragma once

#include "controls/StyleUtils.h"
#include "core/settings/BuConsts.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class QLineEdit;
class QWidget;
class TComboBox;
class THistoryList;

// ---- Help ------------------------------------------------------------------------
// The help is a folder of HTML pages beside the program ("help/index.html";
// its name is translatable, the untranslated one serves when the translated
// one is missing), opened in the desktop's browser.

// The main page of the help.
QString GetHelpFileName();
// Opens the help page Topic ("vx-log.html", "vx-options.html#save"); the main
// page when Topic is empty or names no page of the help folder. Shows "Help
// is not available on this system!" when there is no help or no browser.
void ShowHelp(const QString &Topic);

// ---- Window positions ---------------------------------------------------------------

// Positions are those of the client area (without the frame) on both sides.
// Places Form at the stored point of the current monitor set-up (one monitor:
// xprim/yprim; several: xmult/ymult on the monitor holding it, else the
// primary one), keeping it 50 pixels inside the work area and at most 50 (width)
// or 100 (height) pixels smaller than it. The stored size is applied only when
// the monitor's pixels per inch equal dpi; otherwise Pos takes the form's size.
// wdiff becomes the form's width less w.
void RestoreFormPos(TFormPos &Pos, QWidget *Form);
// For a visible Form: its position into the fields of the monitor set-up and
// its size into w and h. dpi is the caller's.
void SaveFormPos(TFormPos &Pos, QWidget *Form);

// ---- Hints, scaling, colours ----------------------------------------------------------

// Switches the hints (tool tips) of every control inside Control on or off.
void SetShowHints(QWidget *Control, bool Value);
// Value at the pixels per inch of Form's monitor, from 96.
int ScaleToMonitor(int Value, const QWidget *Form);
// StyledColor while a style of the program (not the system's) is active.
TColor SelectStyleColor(TColor NormalColor, TColor StyledColor);

// ---- Edit fields and histories ----------------------------------------------------------

// Appends Text, focuses the edit and puts the caret at the end.
void AppendEditText(QLineEdit *Edit, const QString &Text);
// Text on top of the box's history entries, selected (see InsertComboHistory).
void AddComboHistory(TComboBox *Box, const QString &Text);
// The same with the box's current text.
void UpdateComboHistory(TComboBox *Box);

// A text with an optional object (a null QVariant: none), as list controls
// hold their entries.
struct TListItem
{
    QString Text;
    QVariant Object;
};
using TListItems = QList<TListItem>;

// Moves TaskFile to the top of a recent-task history, as its path relative to
// TaskDir (unchanged when it is not below it), which comes back in Name.
void AddRecentTask(THistoryList &History, const QString &TaskFile, QString &Name);
// Clears History and adds every item without an object, from the last to the
// first, so that History shows them in the order of Items.
void StringsToHistory(const TListItems &Items, THistoryList &History);
// Inserts TaskFile (relative to TaskDir) with Obj at Index (0 when Index < 0)
// when it is not listed; a listed one moves to the top with Obj when Index <
// 0 and stays where it is otherwise.
void InsertTaskName(TListItems &Items, const QString &TaskFile, int Index, const QVariant &Obj);
// The name filters of a file dialog from a filter text that alternates
// display names and masks, separated by "|" ("Task files|*.buj;*.bak"):
// "Task files (*.buj *.bak)".
void SetFileTypeItems(QStringList &Items, const QString &Filter);
