// What every window of the suite uses on top of Qt Widgets: placement on the
// work area of a screen, DPI scaling, text measuring and shortening, screen
// positions of a control's corners (to open a menu or a small dialog beside
// a button), tab stops of read-only fields, sizing a form around a control,
// shutting the machine down and the list of code pages.
//
// Line breaks in texts are CR LF or a lone LF.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>

class QScreen;
class QWidget;

// Value * Numerator / Denominator rounded half away from zero; -1 when
// Denominator is 0.
int MulDiv(int Value, int Numerator, int Denominator);

// The window that forms centre on (the program's main window); nullptr = none,
// then they centre on the screen.
void SetMainForm(QWidget *Form);
QWidget *GetMainForm();

// ---- Placement and scaling ---------------------------------------------------

// Moves (Left, Top) so that a Width x Height window lies inside the work area
// of the screen nearest to (Left, Top), keeping margins of 20 (right, left,
// top) and 30 (bottom) scaled pixels; the tests run right, left, bottom, top,
// so a window larger than the work area ends at the left and top margins.
void FitToWorkArea(int &Left, int &Top, int Width, int Height);
// FitToWorkArea with the form's position and size; moves the form.
void FitFormToWorkArea(QWidget *Form);
// Pos (-1, 0) centres the form on its screen; any other point with a negative
// coordinate centres it on the main form; else the form goes to Pos (Pos as
// its bottom-left corner when Above) and is kept inside the work area. Call
// it when the form has its final size.
void PlaceForm(QWidget *Form, QPoint Pos, bool Above = false);
// Value at the dots per inch of the form's (the screen's) monitor, from 96.
int ScaleToFormDpi(int Value, const QWidget *Form);
int ScaleToMonitorDpi(int Value, const QScreen *Monitor);
QPoint ScalePoint(int X, int Y, const QWidget *Form);
// The screen a form is on (the primary one while it has none).
QScreen *FormScreen(const QWidget *Form);

// ---- Texts -------------------------------------------------------------------

// Width of the widest line; 0 for "". An empty last line is not measured.
int GetMaxLineWidth(const QString &Text, const QFontMetrics &Canvas);
int GetMaxLineWidthInFont(const QString &Text, const QFont &Font);
int GetTextWidth(const QString &Text, const QFont &Font);
// Width of the widest entry; 0 for an empty list.
int GetMaxStringsWidth(const QStringList &Strings, const QFont &Font);
// Widest line by the height of "X" times CountLines.
QSize GetMultiLineTextExtent(const QString &Text, const QFont &Font);
// 1 + the number of line breaks ("" gives 1, a trailing break counts).
int CountLines(const QString &Text);
// Text cut at the end with "..." to fit MaxWidth; never shorter than its
// first 3 characters + "..."; texts of at most 3 characters stay.
QString ShortenText(const QString &Text, const QFontMetrics &Canvas, int MaxWidth);
// A path shortened to MaxWidth by replacing its leading folders with "..."
// one by one ("/.../c/name", then ".../name", then the name alone).
QString MinimizeName(const QString &FileName, const QFontMetrics &Canvas, int MaxWidth);
// Filter "description|mask|description|mask...": the 1-based number of the
// first pair whose mask contains Text ignoring case, else the number of pairs.
int GetFilterIndex(const QString &Filter, const QString &Text);

// ---- Positions -----------------------------------------------------------------
// Screen positions of a control's corners, moved by Offset (or DX, DY).

QPoint GetCursorPosition();
QPoint GetOffsetCursorPosition(QPoint Offset);
QPoint GetScreenTopLeftOffset(const QWidget *Control, QPoint Offset);
QPoint GetScreenTopLeft(const QWidget *Control);
QPoint GetScreenBottomLeftOffset(const QWidget *Control, QPoint Offset);
QPoint GetScreenBottomLeft(const QWidget *Control);
QPoint GetScreenBottomLeftXY(const QWidget *Control, int DX, int DY);
QPoint GetScreenTopRightOffset(const QWidget *Control, QPoint Offset);
QPoint GetScreenTopRight(const QWidget *Control);
QPoint GetScreenTopRightXY(const QWidget *Control, int DX, int DY);
QPoint GetScreenBottomRightOffset(const QWidget *Control, QPoint Offset);
QPoint GetScreenBottomRight(const QWidget *Control);

// ---- Forms and system ----------------------------------------------------------

// Focuses a shown group's first control that takes the focus by Tab; a
// hidden group is left alone.
void FocusGroup(QWidget *Group);
// Focuses Control when it is shown and enabled.
void FocusWhenVisible(QWidget *Control);
// Keeps Window at least as wide as its layout needs, never narrower than
// MinWidth: another language or a longer text makes it wider instead of
// cutting a control's text.
void FollowLayoutMinimumWidth(QWidget *Window, int MinWidth);
// Call before a window without a modal loop of its own (a run's progress,
// the log viewer) is shown: while a modal dialog is open (the run was started
// from it) the window becomes modal itself, so it is not blocked behind that
// dialog; otherwise it stays modeless.
void KeepUsableOverModalDialog(QWidget *Window);
// Labels and read-only edits below Parent reachable with Tab exactly when
// Value (for screen readers).
void SetReadOnlyTabStops(QWidget *Parent, bool Value);
// Client size = the control's right / bottom edge + Margin.
void FitClientToControl(QWidget *Form, const QWidget *Control, int Margin);
void FitClientWidthToControl(QWidget *Form, const QWidget *Control, int Margin);

// Shutdown flags.
constexpr unsigned EWX_LOGOFF = 0;
constexpr unsigned EWX_SHUTDOWN = 1;
constexpr unsigned EWX_REBOOT = 2;
constexpr unsigned EWX_FORCE = 4;
constexpr unsigned EWX_POWEROFF = 8;

// Asks Prompt (when not empty) as a Yes/No question, then logs off, shuts
// down or restarts by Flags through the power actions; False on No or when
// the action could not be started. With a Prompt the system may ask the user
// for authorisation. Reason has no meaning here.
bool ShutdownWindows(const QString &Prompt, unsigned Flags, std::uint32_t Reason);
// The same prompt; then a forced power-off, or a restart when Reboot.
bool InitiateShutdown(const QString &Prompt, bool Reboot, std::uint32_t Reason);

// The code pages the text conversion supports, sorted by name as
// "ANSI - Latin I - (1252)"; FirstEntry (when not empty) first. List is
// replaced; True when any was found. Numbers: CodePageOfEntry.
bool GetCodePageList(QStringList &List, const QString &FirstEntry);
// The number of an entry of GetCodePageList; 0 for FirstEntry or others.
int CodePageOfEntry(const QString &Entry);
// Bytes decoded with code page CodePage; false (Text empty) when the code
// page is unknown or the bytes are invalid in it.
bool DecodeCodePage(int CodePage, const QByteArray &Bytes, QString &Text);

// The error beep of a refused key or value; MessageBeepCount tells how many
// sounded (tests).
void MessageBeep();
int MessageBeepCount();
