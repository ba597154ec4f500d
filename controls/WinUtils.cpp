/*
 * Offers free functions for placing windows, measuring and shortening texts, finding screen
 * corners, moving the focus, shutting down and decoding code pages. Explicit positions go from
 * PlaceForm through FitToWorkArea, which picks the screen nearest to the point and scales its
 * margins to that screen. The corner functions add a size and an offset to ScreenOrigin. The code
 * page functions share one table: GetCodePageList writes entries, CodePageOfEntry reads the number
 * back, and DecodeCodePage looks it up. The main form set by SetMainForm and the beep counter are
 * kept between calls.
 */
#include "controls/WinUtils.h"

#include "controls/ScreenFit.h"

#include "core/text/ExtSysUtils.h"
#include "core/seams/MsgDialogs.h"
#include "platform/PowerActions.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QTextEdit>
#include <QWidget>

#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// QPointer turns null when the form is destroyed, so GetMainForm gives nullptr then and no
// dangling pointer.
QPointer<QWidget> MainForm;

const QRegularExpression &LineBreak()
{
    // CR LF counts as one break, so no CR stays at the end of a line; a lone CR is no break.
    static const QRegularExpression re(QStringLiteral("\r\n|\n"));
    return re;
}

QScreen *ScreenNearest(QPoint Pos)
{
    // screenAt finds nothing for points outside all screens or in a gap between them; the loop
    // then takes the screen with the smallest distance.
    if (QScreen *s = QGuiApplication::screenAt(Pos))
        return s;
    QScreen *best = QGuiApplication::primaryScreen();
    qint64 bestDist = -1;
    for (QScreen *s : QGuiApplication::screens()) {
        QRect g = s->geometry();
        // The distance along an axis is 0 while the point lies within the screen's range. For a
        // screen 1920 wide and a point at x = 2019 beside it, dx is 2019 - 1919 = 100 and the
        // squared distance 10000. Squares can exceed an int, hence qint64.
        qint64 dx = Pos.x() < g.left() ? g.left() - Pos.x() : Pos.x() > g.right() ? Pos.x() - g.right() : 0;
        qint64 dy = Pos.y() < g.top() ? g.top() - Pos.y() : Pos.y() > g.bottom() ? Pos.y() - g.bottom() : 0;
        qint64 d = dx * dx + dy * dy;
        // -1 marks that no screen was measured yet; on a tie the earlier screen stays.
        if (bestDist < 0 || d < bestDist) {
            bestDist = d;
            best = s;
        }
    }
    return best;
}

// Top-left corner of Control on the screen.
QPoint ScreenOrigin(const QWidget *Control)
{
    if (!Control)
        return {};
    QWidget *parent = Control->parentWidget();
    // pos() of a child is relative to its parent and has to be mapped, while pos() of a window is
    // already in screen coordinates, even when the window has a parent.
    return parent && !Control->isWindow() ? parent->mapToGlobal(Control->pos()) : Control->pos();
}

void CentreIn(QWidget *Form, const QRect &Area)
{
    // A form 400 wide in an area 1000 wide starts 300 from its left edge. A form larger than the
    // area gets a negative offset and sticks out on both sides.
    Form->move(Area.x() + (Area.width() - Form->width()) / 2,
               Area.y() + (Area.height() - Form->height()) / 2);
}

struct TCodePage
{
    int Number;
    const char *Name;
    const char *IconvName;
};

// Name goes into the list entries and IconvName to iconv_open. Number must be unique, as
// DecodeCodePage takes the first match.
const TCodePage CodePages[] = {
    {437, "OEM - United States", "CP437"},
    {737, "OEM - Greek 437G", "CP737"},
    {775, "OEM - Baltic", "CP775"},
    {850, "OEM - Multilingual Latin I", "CP850"},
    {852, "OEM - Latin II", "CP852"},
    {855, "OEM - Cyrillic", "CP855"},
    {857, "OEM - Turkish", "CP857"},
    {860, "OEM - Portuguese", "CP860"},
    {861, "OEM - Icelandic", "CP861"},
    {862, "OEM - Hebrew", "CP862"},
    {863, "OEM - Canadian French", "CP863"},
    {864, "OEM - Arabic", "CP864"},
    {865, "OEM - Nordic", "CP865"},
    {866, "OEM - Russian", "CP866"},
    {869, "OEM - Modern Greek", "CP869"},
    {874, "ANSI/OEM - Thai", "CP874"},
    {932, "ANSI/OEM - Japanese Shift-JIS", "CP932"},
    {936, "ANSI/OEM - Simplified Chinese GBK", "CP936"},
    {949, "ANSI/OEM - Korean", "CP949"},
    {950, "ANSI/OEM - Traditional Chinese Big5", "CP950"},
    {1250, "ANSI - Central Europe", "CP1250"},
    {1251, "ANSI - Cyrillic", "CP1251"},
    {1252, "ANSI - Latin I", "CP1252"},
    {1253, "ANSI - Greek", "CP1253"},
    {1254, "ANSI - Turkish", "CP1254"},
    {1255, "ANSI - Hebrew", "CP1255"},
    {1256, "ANSI - Arabic", "CP1256"},
    {1257, "ANSI - Baltic", "CP1257"},
    {1258, "ANSI/OEM - Viet Nam", "CP1258"},
    {20866, "Russian - KOI8-R", "KOI8-R"},
    {21866, "Ukrainian - KOI8-U", "KOI8-U"},
    {28591, "ISO 8859-1 Latin I", "ISO-8859-1"},
    {28592, "ISO 8859-2 Central Europe", "ISO-8859-2"},
    {28595, "ISO 8859-5 Cyrillic", "ISO-8859-5"},
    {28597, "ISO 8859-7 Greek", "ISO-8859-7"},
    {28605, "ISO 8859-15 Latin 9", "ISO-8859-15"},
    {65001, "UTF-8", "UTF-8"},
};

bool IconvKnows(const char *Name)
{
    // iconv_open reports failure as -1 and not as null. The descriptor serves only as a test and
    // is closed at once.
    iconv_t cd = iconv_open("UTF-8", Name);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    iconv_close(cd);
    return true;
}

} // namespace

int MulDiv(int Value, int Numerator, int Denominator)
{
    if (Denominator == 0)
        return -1;
    // The product is formed in long double, so it does not overflow an int. llround rounds halves
    // away from zero: 5 * 3 / 2 gives 8, and -5 * 3 / 2 gives -8.
    long double r = static_cast<long double>(Value) * Numerator / Denominator;
    return static_cast<int>(std::llround(r));
}

void SetMainForm(QWidget *Form)
{
    MainForm = Form;
}

QWidget *GetMainForm()
{
    return MainForm.data();
}

// ---- Placement and scaling ---------------------------------------------------

void FitToWorkArea(int &Left, int &Top, int Width, int Height)
{
    QScreen *screen = ScreenNearest(QPoint(Left, Top));
    if (!screen)
        return;
    QRect area = screen->availableGeometry();
    int right = area.x() + area.width();
    int bottom = area.y() + area.height();
    // The right edge is corrected before the left, so a window wider than the area still shows its
    // left side. At 96 DPI with an area from 0 to 1920, Left 1800 and Width 400 give 1500; Left 0
    // and Width 2000 give -100 and then 20.
    if (Left + Width > right)
        Left = right - Width - ScaleToMonitorDpi(20, screen);
    if (Left < area.left())
        Left = area.left() + ScaleToMonitorDpi(20, screen);
    // The same order for the height keeps the top, and with it the title bar, within reach.
    if (Top + Height > bottom)
        Top = bottom - Height - ScaleToMonitorDpi(30, screen);
    if (Top < area.top())
        Top = area.top() + ScaleToMonitorDpi(20, screen);
}

void FitFormToWorkArea(QWidget *Form)
{
    int left = Form->x();
    int top = Form->y();
    FitToWorkArea(left, top, Form->width(), Form->height());
    Form->move(left, top);
}

void PlaceForm(QWidget *Form, QPoint Pos, bool Above)
{
    // (-1, 0) stands for the centre of the form's own screen. It has to be tested first, since the
    // next test would take it as "centre over the main form".
    if (Pos == QPoint(-1, 0)) {
        if (QScreen *s = FormScreen(Form))
            CentreIn(Form, s->availableGeometry());
        return;
    }
    if (Pos.x() < 0 || Pos.y() < 0) {
        QWidget *main = GetMainForm();
        // A hidden main form, or the form itself being the main one, is no use as a centre; the
        // form's screen serves instead.
        if (main && main != Form && main->isVisible())
            CentreIn(Form, main->frameGeometry());
        else if (QScreen *s = FormScreen(Form))
            CentreIn(Form, s->availableGeometry());
        return;
    }
    int left = Pos.x();
    // With Above, the form's bottom edge goes to Pos.y: 500 and a height of 200 give the top 300.
    int top = Above ? Pos.y() - Form->height() : Pos.y();
    FitToWorkArea(left, top, Form->width(), Form->height());
    Form->move(left, top);
}

QScreen *FormScreen(const QWidget *Form)
{
    // A null Form yields the primary screen, and that is null too when there is no screen, so
    // callers test the result.
    QScreen *s = Form ? Form->screen() : nullptr;
    return s ? s : QGuiApplication::primaryScreen();
}

int ScaleToFormDpi(int Value, const QWidget *Form)
{
    return ScaleToMonitorDpi(Value, FormScreen(Form));
}

int ScaleToMonitorDpi(int Value, const QScreen *Monitor)
{
    // 96 DPI is the unscaled size, also assumed without a monitor: 20 becomes 30 at 144 DPI.
    int dpi = Monitor ? qRound(Monitor->logicalDotsPerInch()) : 96;
    return MulDiv(Value, dpi, 96);
}

QPoint ScalePoint(int X, int Y, const QWidget *Form)
{
    return QPoint(ScaleToFormDpi(X, Form), ScaleToFormDpi(Y, Form));
}

// ---- Texts -------------------------------------------------------------------

int GetMaxLineWidth(const QString &Text, const QFontMetrics &Canvas)
{
    if (Text.isEmpty())
        return 0;
    QStringList lines = Text.split(LineBreak());
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    int width = 0;
    for (const QString &line : lines)
        width = std::max(width, Canvas.horizontalAdvance(line));
    return width;
}

int GetMaxLineWidthInFont(const QString &Text, const QFont &Font)
{
    return GetMaxLineWidth(Text, QFontMetrics(Font));
}

int GetTextWidth(const QString &Text, const QFont &Font)
{
    // Text is measured as one line; for texts with line breaks use GetMaxLineWidthInFont.
    return QFontMetrics(Font).horizontalAdvance(Text);
}

int GetMaxStringsWidth(const QStringList &Strings, const QFont &Font)
{
    QFontMetrics fm(Font);
    int width = 0;
    for (const QString &s : Strings)
        width = std::max(width, fm.horizontalAdvance(s));
    return width;
}

QSize GetMultiLineTextExtent(const QString &Text, const QFont &Font)
{
    QFontMetrics fm(Font);
    // The height is that of an "X" for each line counted by CountLines, which also counts the
    // empty line after a final break.
    return QSize(GetMaxLineWidth(Text, fm), fm.boundingRect(QStringLiteral("X")).height() * CountLines(Text));
}

int CountLines(const QString &Text)
{
    // Every line break (CR LF or LF) holds one LF.
    return 1 + static_cast<int>(Text.count(QLatin1Char('\n')));
}

QString ShortenText(const QString &Text, const QFontMetrics &Canvas, int MaxWidth)
{
    static const QString dots = QStringLiteral("...");
    // The first three characters are always kept, so a text of that length cannot get shorter and
    // is returned whole.
    if (Text.size() <= 3 || Canvas.horizontalAdvance(Text) <= MaxWidth)
        return Text;
    // Here even the shortest form fills or exceeds the width; it is returned nevertheless, so the
    // result can be wider than MaxWidth.
    if (Canvas.horizontalAdvance(Text.left(3) + dots) >= MaxWidth)
        return Text.left(3) + dots;
    QString s = Text;
    // With characters 10 wide, dots 30 wide and MaxWidth 85, a text of ten characters is cut to
    // five, as 50 + 30 fits and 60 + 30 does not.
    while (s.size() > 3 && Canvas.horizontalAdvance(s + dots) > MaxWidth)
        s.chop(1);
    return s + dots;
}

namespace {

// "/a/b/" -> "/.../b/" -> "/.../" ; ".../b/" -> ""
void CutFirstDirectory(QString &Dir)
{
    static const QString dots = QStringLiteral(".../");
    // Without this case "/" would come back as "/" each time, and the loop in MinimizeName would
    // not end.
    if (Dir == QLatin1String("/")) {
        Dir.clear();
        return;
    }
    bool root = Dir.startsWith(QLatin1Char('/'));
    if (root)
        Dir.remove(0, 1);
    // The dots of an earlier cut go first, so that the next real directory is removed and not the
    // dots again.
    if (Dir.startsWith(dots))
        Dir.remove(0, dots.size());
    int p = static_cast<int>(Dir.indexOf(QLatin1Char('/')));
    if (p >= 0)
        Dir = dots + Dir.mid(p + 1);
    else
        Dir.clear();
    if (root)
        Dir.prepend(QLatin1Char('/'));
}

} // namespace

QString MinimizeName(const QString &FileName, const QFontMetrics &Canvas, int MaxWidth)
{
    // Without a "/" lastIndexOf gives -1, so cut is 0, dir is empty and the name is returned
    // whole.
    int cut = static_cast<int>(FileName.lastIndexOf(QLatin1Char('/'))) + 1;
    QString dir = FileName.left(cut);
    const QString name = FileName.mid(cut);
    QString result = FileName;
    // "/a/b/file" shrinks to "/.../b/file", "/.../file", ".../file" and at last "file". The file
    // name itself is not shortened, so the result can still be wider than MaxWidth.
    while (!dir.isEmpty() && Canvas.horizontalAdvance(result) > MaxWidth) {
        if (dir == QLatin1String("/.../"))
            dir = QStringLiteral(".../");
        else
            CutFirstDirectory(dir);
        result = dir + name;
    }
    return result;
}

int GetFilterIndex(const QString &Filter, const QString &Text)
{
    QStringList parts = Filter.split(QLatin1Char('|'));
    // The integer division ignores a last name without masks.
    int pairs = static_cast<int>(parts.size() / 2);
    for (int i = 0; i < pairs; ++i) {
        // The result counts from 1, as filter indexes do: in "Tasks|*.buj|All|*.*" the text ".buj"
        // gives 1. A text found nowhere gives the last pair, here 2, and a filter without pairs
        // gives 0.
        if (parts[2 * i + 1].contains(Text, Qt::CaseInsensitive))
            return i + 1;
    }
    return pairs;
}

// ---- Positions -----------------------------------------------------------------

QPoint GetCursorPosition()
{
    return QCursor::pos();
}

QPoint GetOffsetCursorPosition(QPoint Offset)
{
    return QCursor::pos() + Offset;
}

QPoint GetScreenTopLeftOffset(const QWidget *Control, QPoint Offset)
{
    return ScreenOrigin(Control) + Offset;
}

QPoint GetScreenTopLeft(const QWidget *Control)
{
    return GetScreenTopLeftOffset(Control, {});
}

QPoint GetScreenBottomLeftOffset(const QWidget *Control, QPoint Offset)
{
    // A null Control counts as a point at (0, 0), so the result is then Offset itself; the other
    // corner functions do the same.
    return ScreenOrigin(Control) + QPoint(0, Control ? Control->height() : 0) + Offset;
}

QPoint GetScreenBottomLeft(const QWidget *Control)
{
    return GetScreenBottomLeftOffset(Control, {});
}

QPoint GetScreenBottomLeftXY(const QWidget *Control, int DX, int DY)
{
    return GetScreenBottomLeftOffset(Control, QPoint(DX, DY));
}

QPoint GetScreenTopRightOffset(const QWidget *Control, QPoint Offset)
{
    return ScreenOrigin(Control) + QPoint(Control ? Control->width() : 0, 0) + Offset;
}

QPoint GetScreenTopRight(const QWidget *Control)
{
    return GetScreenTopRightOffset(Control, {});
}

QPoint GetScreenTopRightXY(const QWidget *Control, int DX, int DY)
{
    return GetScreenTopRightOffset(Control, QPoint(DX, DY));
}

QPoint GetScreenBottomRightOffset(const QWidget *Control, QPoint Offset)
{
    // The full size is added, so the corner lies just past the last pixel: a control at x = 100
    // with width 50 gives 150.
    QPoint size = Control ? QPoint(Control->width(), Control->height()) : QPoint();
    return ScreenOrigin(Control) + size + Offset;
}

QPoint GetScreenBottomRight(const QWidget *Control)
{
    return GetScreenBottomRightOffset(Control, {});
}

// ---- Forms and system ----------------------------------------------------------

void FocusGroup(QWidget *Group)
{
    if (!Group->isVisible())
        return;
    // Takes the first match in the order of the object tree, which need not be the tab order.
    // Controls that take the focus by click only are passed over.
    for (QWidget *w : Group->findChildren<QWidget *>())
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            // With this reason Qt's line edits select their text, as they do when reached by a
            // key.
            w->setFocus(Qt::ShortcutFocusReason);
            return;
        }
}

void FocusWhenVisible(QWidget *Control)
{
    if (Control->isVisible() && Control->isEnabled())
        Control->setFocus(Qt::ShortcutFocusReason);
}

namespace {

// Sets the window's minimum width whenever its layout was worked out anew
// (the layout sees the request before any event filter).
class TLayoutMinimumWidth : public QObject
{
public:
    // The window becomes the filter's parent and frees it, so FWindow stays valid for the filter's
    // life.
    TLayoutMinimumWidth(QWidget *Window, int MinWidth) : QObject(Window), FWindow(Window), FMinWidth(MinWidth) {}

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Watched == FWindow && Event->type() == QEvent::LayoutRequest && FWindow->layout()) {
            // Never wider than the screen has room for: the rest scrolls.
            const int Needed = std::min(std::max(FMinWidth, FWindow->layout()->totalMinimumSize().width()),
                                        ScreenRoom(FWindow).width());
            // Setting a minimum width can itself ask for a new layout; doing so only on a change
            // keeps the two from calling each other endlessly.
            if (Needed != FWindow->minimumWidth())
                FWindow->setMinimumWidth(Needed);
        }
        // The filter only watches; the event goes on to the window.
        return false;
    }

private:
    QWidget *FWindow;
    int FMinWidth;
};

} // namespace

void KeepUsableOverModalDialog(QWidget *Window)
{
    if (Window->isVisible())
        return; // modality changes take effect on the next show only
    // An open modal dialog blocks the other windows, so Window has to be modal itself to be usable
    // above it. If Window belongs to that dialog, or no dialog is open, it is made non-modal. Call
    // this before each show, since the answer depends on the dialog open at that moment.
    QWidget *modal = QApplication::activeModalWidget();
    Window->setWindowModality(modal && modal != Window->window() ? Qt::ApplicationModal : Qt::NonModal);
}

void FollowLayoutMinimumWidth(QWidget *Window, int MinWidth)
{
    // This width holds until the first layout request, after which the filter takes over. Call it
    // once for a window: each call adds another filter with its own MinWidth.
    Window->setMinimumWidth(std::min(MinWidth, ScreenRoom(Window).width()));
    Window->installEventFilter(new TLayoutMinimumWidth(Window, MinWidth));
}

void SetReadOnlyTabStops(QWidget *Parent, bool Value)
{
    if (!Parent)
        return;
    const auto children = Parent->findChildren<QWidget *>();
    for (QWidget *w : children) {
        bool readOnly = false;
        if (auto *e = qobject_cast<QLineEdit *>(w))
            readOnly = e->isReadOnly();
        else if (auto *e = qobject_cast<QPlainTextEdit *>(w))
            readOnly = e->isReadOnly();
        else if (auto *e = qobject_cast<QTextEdit *>(w))
            readOnly = e->isReadOnly();
        else if (auto *e = qobject_cast<QAbstractSpinBox *>(w))
            readOnly = e->isReadOnly();
        // Labels are reached by Tab only while Value is set. Read-only fields keep the focus by
        // click either way, so their text can still be selected; editable fields are left alone.
        if (qobject_cast<QLabel *>(w))
            w->setFocusPolicy(Value ? Qt::TabFocus : Qt::NoFocus);
        else if (readOnly)
            w->setFocusPolicy(Value ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

void FitClientToControl(QWidget *Form, const QWidget *Control, int Margin)
{
    // mapTo needs Form to be an ancestor of Control, at any depth. Control must have its final
    // place and size already, as both are read here: x = 10, width 200 and Margin 8 give a width
    // of 218.
    QPoint p = Control->mapTo(Form, QPoint(0, 0));
    Form->resize(p.x() + Control->width() + Margin, p.y() + Control->height() + Margin);
}

void FitClientWidthToControl(QWidget *Form, const QWidget *Control, int Margin)
{
    QPoint p = Control->mapTo(Form, QPoint(0, 0));
    Form->resize(p.x() + Control->width() + Margin, Form->height());
}

bool ShutdownWindows(const QString &Prompt, unsigned Flags, std::uint32_t)
{
    // An empty Prompt means that no question is asked; a refusal ends here before anything is
    // done.
    if (!Prompt.isEmpty() && !AskConfirmation(Prompt))
        return false;
    bool force = (Flags & EWX_FORCE) != 0;
    // Logging off is what remains when no other flag is set, and a reboot takes precedence over
    // switching off.
    TPowerAction action = TPowerAction::LogOff;
    if (Flags & EWX_REBOOT)
        action = TPowerAction::Reboot;
    else if (Flags & (EWX_SHUTDOWN | EWX_POWEROFF))
        action = TPowerAction::PowerOff;
    // Only a user who has just answered the question is there to authorise.
    return GetPowerActions()->Execute(action, force, !Prompt.isEmpty()) == 0;
}

bool InitiateShutdown(const QString &Prompt, bool Reboot, std::uint32_t Reason)
{
    // EWX_FORCE is always added, so this way of shutting down is a forced one.
    return ShutdownWindows(Prompt, (Reboot ? EWX_REBOOT : EWX_POWEROFF) | EWX_FORCE, Reason);
}

bool GetCodePageList(QStringList &List, const QString &FirstEntry)
{
    QStringList entries;
    for (const TCodePage &cp : CodePages) {
        // Only code pages that the installed iconv can convert are offered, in the form "ANSI -
        // Cyrillic - (1251)", which CodePageOfEntry relies on.
        if (IconvKnows(cp.IconvName))
            entries << SafeFormat(QStringLiteral("%s - (%u)"), {QString::fromLatin1(cp.Name), cp.Number});
    }
    if (entries.isEmpty())
        return false;
    // Sorted before FirstEntry goes in, so that this entry stays on top. List is written only on
    // success and keeps its contents otherwise.
    entries.sort(Qt::CaseInsensitive);
    if (!FirstEntry.isEmpty())
        entries.prepend(FirstEntry);
    List = entries;
    return true;
}

int CodePageOfEntry(const QString &Entry)
{
    // The number has to stand at the very end: "UTF-8 - (65001)" gives 65001, and an entry without
    // such an ending gives 0.
    static const QRegularExpression re(QStringLiteral(" - \\((\\d+)\\)$"));
    QRegularExpressionMatch m = re.match(Entry);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

bool DecodeCodePage(int CodePage, const QByteArray &Bytes, QString &Text)
{
    // Cleared first, so Text is empty after every failure.
    Text.clear();
    const auto Page = std::find_if(std::begin(CodePages), std::end(CodePages),
                                   [&](const TCodePage &cp) { return cp.Number == CodePage; });
    if (Page == std::end(CodePages))
        return false;
    iconv_t cd = iconv_open("UTF-8", Page->IconvName);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    // A character takes at most four bytes in UTF-8, so four for each input byte plus a reserve
    // are provided: 10 bytes get 56.
    QByteArray Out(Bytes.size() * 4 + 16, Qt::Uninitialized);
    char *In = const_cast<char *>(Bytes.constData());
    size_t InLeft = size_t(Bytes.size());
    char *OutPtr = Out.data();
    size_t OutLeft = size_t(Out.size());
    // iconv advances both pointers and counts both rests down, so OutLeft tells afterwards how
    // much of the buffer is unused.
    const size_t Result = iconv(cd, &In, &InLeft, &OutPtr, &OutLeft);
    iconv_close(cd);
    // Invalid or cut-off sequences fail the whole conversion; no partial text is returned.
    if (Result == size_t(-1) || InLeft != 0)
        return false;
    // With 56 bytes provided and 43 left, the first 13 are the text.
    Out.truncate(Out.size() - qsizetype(OutLeft));
    Text = QString::fromUtf8(Out);
    return true;
}

namespace {
// Atomic, so the count stays right when it is changed and read from different threads.
std::atomic<int> BeepCount{0};
} // namespace

void MessageBeep()
{
    // Counts the request itself, whether or not the system makes a sound.
    ++BeepCount;
    QApplication::beep();
}

int MessageBeepCount()
{
    return BeepCount;
}
