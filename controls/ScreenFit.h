// Windows that fit the screen they open on: their frame (title bar too)
// inside the screen's free area, their minimum size never larger than
// that area. What does not fit then scrolls (TFitScrollArea).
#pragma once

#include <QMargins>
#include <QRect>
#include <QScrollArea>
#include <QSize>

class QWidget;

// Frame moved into Area, and cut to Area's size where it is larger.
QRect KeepFrameInside(const QRect &Frame, const QRect &Area);

// The room a window's client area has on its screen: the free area less the
// frame the window manager puts around it (known once a window was shown,
// else that of another shown window).
QSize ScreenRoom(const QWidget *Window);

// Window's minimum size and size cut to its screen's room, its size grown
// to what its content needs where the room allows (with Grow), its frame
// moved into the free area.
void FitWindowToScreen(QWidget *Window, bool Grow = true);

// From now on every window of the program is fitted when it is shown, again
// after each move or resize while it opens (the window manager takes it and
// puts its frame around it) until the user works in it, and grown where the
// screen has room whenever its content needs more (a task added, another
// language).
void KeepWindowsOnScreen();

// The page of Window that scrolls where the screen is too small for it:
// Window's own layout holds only the scroll area, the content goes on the
// page (its layout keeps the usual margins).
QWidget *ScrollingPage(QWidget *Window);

// A window the window manager does not manage (a tray icon's, a popup):
// it neither opens dialogs nor is fitted.
bool IsUnmanagedWindow(const QWidget *Window);

// The content of a window that may be larger than a small screen: it asks
// for the room its page needs, and scrolls when the window (its minimum cut
// to the screen) gives it less.
class TFitScrollArea : public QScrollArea
{
    Q_OBJECT

public:
    explicit TFitScrollArea(QWidget *Content, QWidget *Parent = nullptr);
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;
};
