#include "controls/ScreenFit.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QVariant>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

// The frame around Window: its own once the window manager told it, else
// that of another shown window (the same manager puts the same frame).
QMargins FrameMargins(const QWidget *Window)
{
    const QWindow *Handle = Window->windowHandle();
    if (Handle && !Handle->frameMargins().isNull())
        return Handle->frameMargins();
    for (const QWindow *Other : QGuiApplication::topLevelWindows())
        if (Other != Handle && Other->isVisible() && !Other->frameMargins().isNull())
            return Other->frameMargins();
    return {};
}

// At a fractional scale the logical lengths Qt reports are rounded from
// device pixels, and a window's logical size and place are rounded again on
// their way to the screen: a fit reckoned in logical pixels alone may end a
// device pixel past the free area. The fit reckons with the least area and the
// largest frame the logical lengths may stand for.
constexpr qreal Half = 0.5;

int LeastDevicePixels(int Logical, qreal Ratio)
{
    return static_cast<int>(std::ceil((Logical - Half) * Ratio));
}

int MostDevicePixels(int Logical, qreal Ratio)
{
    return static_cast<int>(std::ceil((Logical + Half) * Ratio)) - 1;
}

// The logical length whose device pixels stay within Device.
int LogicalWithin(int Device, qreal Ratio)
{
    return static_cast<int>(std::floor(Device / Ratio));
}

// The logical length whose device pixels cover Device.
int LogicalCovering(int Device, qreal Ratio)
{
    return static_cast<int>(std::ceil(Device / Ratio));
}

// The free area of Screen as logical pixels that stay within its device
// pixels.
QRect SafeArea(const QScreen *Screen)
{
    const QRect Area = Screen->availableGeometry();
    const qreal Ratio = Screen->devicePixelRatio();
    return {Area.topLeft(), QSize(LogicalWithin(LeastDevicePixels(Area.width(), Ratio), Ratio),
                                  LogicalWithin(LeastDevicePixels(Area.height(), Ratio), Ratio))};
}

// The device pixels the frame M takes across and down at most.
QSize FrameDevicePixels(const QMargins &M, qreal Ratio)
{
    return {MostDevicePixels(M.left(), Ratio) + MostDevicePixels(M.right(), Ratio),
            MostDevicePixels(M.top(), Ratio) + MostDevicePixels(M.bottom(), Ratio)};
}

// The logical size that covers the device pixels of a window of Size with
// the frame M around it.
QSize FrameSizeCovering(const QSize &Size, const QMargins &M, qreal Ratio)
{
    const QSize Frame = FrameDevicePixels(M, Ratio);
    return {LogicalCovering(qRound(Size.width() * Ratio) + Frame.width(), Ratio),
            LogicalCovering(qRound(Size.height() * Ratio) + Frame.height(), Ratio)};
}

bool IsFittedWindow(const QWidget *W)
{
    if (!W->isWindow() || IsUnmanagedWindow(W))
        return false;
    switch (W->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Tool:
        return true;
    default: // popups, tool tips, splash screens, the desktop
        return false;
    }
}

constexpr char Opening[] = "vxOpening";
constexpr char Framed[] = "vxFramed";
constexpr char FitQueued[] = "vxFitQueued";
constexpr char Fitting[] = "vxFitting";   // the fit's own resize and move run
constexpr char GrownFor[] = "vxGrownFor"; // the content's need last grown for

// The window manager has shown the window, with its frame around it (a
// manager sets the frame before it shows the window), or there is none.
bool IsExposed(const QWidget *W)
{
    return W->windowHandle() && W->windowHandle()->isExposed();
}

void FitLater(QWidget *W, bool Grow)
{
    QMetaObject::invokeMethod(
        W, [Window = QPointer<QWidget>(W), Grow] {
            if (!Window)
                return;
            Window->setProperty(FitQueued, false);
            // Grown only once the frame is known: a size reckoned without it
            // may reach the window manager after the fitted one and stay,
            // the frame then taller than the screen.
            if (Window->isVisible())
                FitWindowToScreen(Window, Grow && IsExposed(Window));
        },
        Qt::QueuedConnection);
}

// One fit at a time: the events a fit causes need no fit of their own.
void FitOnceLater(QWidget *W)
{
    if (W->property(FitQueued).toBool())
        return;
    W->setProperty(FitQueued, true);
    FitLater(W, true);
}

bool IsUserInput(QEvent::Type Type)
{
    return Type == QEvent::MouseButtonPress || Type == QEvent::KeyPress || Type == QEvent::Wheel
           || Type == QEvent::TouchBegin;
}

class TScreenKeeper : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        const QEvent::Type Type = Event->type();
        auto *W = qobject_cast<QWidget *>(Watched);
        if (W && IsUserInput(Type)) {
            // The user works in the window: where it goes now is theirs.
            QWidget *Window = W->window();
            if (Window->property(Opening).toBool())
                Window->setProperty(Opening, false);
            return false;
        }
        if (Type != QEvent::Show && Type != QEvent::Move && Type != QEvent::Resize && Type != QEvent::Paint
            && Type != QEvent::LayoutRequest)
            return false;
        if (!W || !IsFittedWindow(W) || W->property(Fitting).toBool())
            return false;
        if (Type == QEvent::Show) {
            // Grown only once the frame is known: a window grown to the
            // screen's height before may be placed with its title above it.
            FitWindowToScreen(W, false);
            // The window's own show handler comes after this filter and may
            // place it anew (a stored position and size): fitted again then.
            FitLater(W, false);
            W->setProperty(Opening, true);
            W->setProperty(Framed, false);
            W->setProperty(GrownFor, QVariant());
        } else if (W->property(Opening).toBool() && W->windowHandle()
                   && (IsExposed(W) || !W->windowHandle()->frameMargins().isNull())
                   && (Type == QEvent::Move || Type == QEvent::Resize || !W->property(Framed).toBool())) {
            // While the window manager takes the window, the frame Qt
            // reckons with may be a passing one (the manager's frame
            // window before its final size), and a place set with it ends
            // elsewhere: every move or resize it makes is fitted again, with
            // the frame known then, until the user works in the window.
            // It grows once shown (its first paint).
            if (IsExposed(W))
                W->setProperty(Framed, true);
            FitOnceLater(W); // not from within a paint: right after it
        } else if (Type == QEvent::LayoutRequest && W->isVisible()) {
            // Its content needs more room now: grown once the layout has
            // taken the change in.
            FitOnceLater(W);
        }
        return false;
    }
};

} // namespace

bool IsUnmanagedWindow(const QWidget *Window)
{
    return Window->windowFlags().testFlag(Qt::BypassWindowManagerHint);
}

QWidget *ScrollingPage(QWidget *Window)
{
    auto *Outer = new QVBoxLayout(Window);
    Outer->setContentsMargins(0, 0, 0, 0);
    auto *Page = new QWidget(Window);
    Outer->addWidget(new TFitScrollArea(Page, Window));
    return Page;
}

QRect KeepFrameInside(const QRect &Frame, const QRect &Area)
{
    QRect R(Frame.topLeft(), Frame.size().boundedTo(Area.size()));
    if (R.right() > Area.right())
        R.moveRight(Area.right());
    if (R.bottom() > Area.bottom())
        R.moveBottom(Area.bottom());
    if (R.left() < Area.left())
        R.moveLeft(Area.left());
    if (R.top() < Area.top())
        R.moveTop(Area.top());
    return R;
}

QSize ScreenRoom(const QWidget *Window)
{
    const QScreen *Screen = Window->screen() ? Window->screen() : QGuiApplication::primaryScreen();
    if (!Screen)
        return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    const qreal Ratio = Screen->devicePixelRatio();
    const QSize Frame = FrameDevicePixels(FrameMargins(Window), Ratio);
    const QSize Area = Screen->availableGeometry().size();
    const int Width = LeastDevicePixels(Area.width(), Ratio) - Frame.width();
    const int Height = LeastDevicePixels(Area.height(), Ratio) - Frame.height();
    return {std::max(1, LogicalWithin(Width, Ratio)), std::max(1, LogicalWithin(Height, Ratio))};
}

void FitWindowToScreen(QWidget *Window, bool Grow)
{
    const QScreen *Screen = Window->screen() ? Window->screen() : QGuiApplication::primaryScreen();
    if (!Screen || (Window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) != 0)
        return;
    const QSize Room = ScreenRoom(Window);
    const QSize Min = Window->minimumSize();
    if (Min.width() > Room.width() || Min.height() > Room.height())
        Window->setMinimumSize(Min.boundedTo(Room));
    // Large enough for what it shows where the screen has the room: its
    // content scrolls only where the screen is too small for it. Grown once
    // for each need: the layout requests the fit's own resize causes (a
    // row of buttons refitted) ask for no growth again.
    const QSize Need = Window->minimumSizeHint();
    if (Grow && Window->property(GrownFor).toSize() == Need)
        Grow = false;
    if (Grow)
        Window->setProperty(GrownFor, Need);
    // The events of its own resize and move start no fit of their own.
    Window->setProperty(Fitting, true);
    const QSize Size = Window->size().expandedTo(Grow ? Need : QSize()).boundedTo(Room);
    if (Size != Window->size())
        Window->resize(Size);
    // A top-level window's position is that of its frame.
    const QRect Frame(Window->pos(), FrameSizeCovering(Size, FrameMargins(Window), Screen->devicePixelRatio()));
    const QRect Inside = KeepFrameInside(Frame, SafeArea(Screen));
    if (Inside.topLeft() != Frame.topLeft())
        Window->move(Inside.topLeft());
    Window->setProperty(Fitting, false);
}

void KeepWindowsOnScreen()
{
    static QPointer<TScreenKeeper> Keeper;
    if (Keeper)
        return;
    Keeper = new TScreenKeeper(qApp);
    qApp->installEventFilter(Keeper);
}

TFitScrollArea::TFitScrollArea(QWidget *Content, QWidget *Parent) : QScrollArea(Parent)
{
    setObjectName(QStringLiteral("FitScrollArea"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setWidget(Content);
}

QSize TFitScrollArea::minimumSizeHint() const
{
    // What the page needs: the window grows for it where the screen has
    // the room (another language's longer texts), and scrolls where not.
    const QWidget *Content = widget();
    if (!Content)
        return QScrollArea::minimumSizeHint();
    // As the scroll area itself sees it: a content that may not shrink
    // below its preferred size needs that size.
    QSize Need = Content->minimumSizeHint();
    const QSizePolicy Policy = Content->sizePolicy();
    const QSize Hint = Content->sizeHint();
    if ((Policy.horizontalPolicy() & QSizePolicy::ShrinkFlag) == 0)
        Need.setWidth(std::max(Need.width(), Hint.width()));
    if ((Policy.verticalPolicy() & QSizePolicy::ShrinkFlag) == 0)
        Need.setHeight(std::max(Need.height(), Hint.height()));
    // A content whose height follows its width (texts that wrap) needs the
    // height it takes at the narrowest width it allows.
    const bool ForWidth =
        Content->layout() ? Content->layout()->hasHeightForWidth() : Policy.hasHeightForWidth();
    if (ForWidth)
        Need.setHeight(std::max(Need.height(), Content->heightForWidth(Need.width())));
    return Need.expandedTo(Content->minimumSize());
}

QSize TFitScrollArea::sizeHint() const
{
    return widget() ? widget()->sizeHint().expandedTo(minimumSizeHint()) : QScrollArea::sizeHint();
}

bool TFitScrollArea::eventFilter(QObject *Watched, QEvent *Event)
{
    // The page's needs changed (another language, a longer text): the window
    // learns it, as it would without the scroll area in between.
    if (Watched == widget() && Event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(Watched, Event);
}
