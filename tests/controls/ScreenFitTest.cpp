// Windows that fit their screen: the frame moved inside the free area, the
// minimum size cut to it, the content scrolling where the window is smaller.
#include "controls/ScreenFit.h"

#include <QApplication>
#include <QDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

QRect WorkArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

TEST(ScreenFitTest, TheFrameIsKeptInsideTheArea)
{
    const QRect Area(0, 30, 1280, 770); // a panel at the top
    const struct
    {
        const char *Name;
        QRect Frame;
        QRect Inside;
    } Cases[] = {
        {"inside stays", {100, 100, 800, 600}, {100, 100, 800, 600}},
        {"title above the top edge", {240, -40, 800, 680}, {240, 30, 800, 680}},
        {"above the panel", {240, 10, 800, 600}, {240, 30, 800, 600}},
        {"past the right and the bottom", {700, 500, 800, 600}, {480, 200, 800, 600}},
        {"left of the screen", {-300, 100, 800, 600}, {0, 100, 800, 600}},
        {"taller than the area: cut, at the top", {0, -100, 1920, 1040}, {0, 30, 1280, 770}},
        {"exactly the area", {0, 30, 1280, 770}, {0, 30, 1280, 770}},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(KeepFrameInside(C.Frame, Area), C.Inside);
    }
}

// A window larger than its screen asking for a minimum larger than it: both
// are cut to the screen and the window is moved onto it.
TEST(ScreenFitTest, AWindowLargerThanItsScreenIsCutAndMovedOntoIt)
{
    const QRect Area = WorkArea();
    QWidget Window;
    Window.setMinimumSize(Area.width() + 200, Area.height() + 100);
    Window.resize(Area.width() + 300, Area.height() + 300);
    Window.move(Area.x() - 50, Area.y() - 40);
    FitWindowToScreen(&Window);
    EXPECT_LE(Window.minimumWidth(), Area.width());
    EXPECT_LE(Window.minimumHeight(), Area.height());
    EXPECT_TRUE(Area.contains(QRect(Window.pos(), Window.size()))) << Window.x() << "," << Window.y();

    // One that fits keeps its minimum and its place.
    QWidget Small;
    Small.setMinimumSize(300, 200);
    Small.resize(400, 300);
    Small.move(Area.topLeft() + QPoint(20, 20));
    FitWindowToScreen(&Small);
    EXPECT_EQ(Small.minimumSize(), QSize(300, 200));
    EXPECT_EQ(Small.pos(), Area.topLeft() + QPoint(20, 20));
}

// A window smaller than its content needs grows for it where the screen
// has the room, so nothing scrolls; where the screen is smaller it takes
// the screen and its content scrolls.
TEST(ScreenFitTest, AWindowGrowsForItsContentAsFarAsTheScreenAllows)
{
    const QRect Area = WorkArea();
    const struct
    {
        const char *Name;
        QSize Need;
        bool Scrolls;
        QSizePolicy::Policy Vertical; // of the content
    } Cases[] = {
        {"room enough", Area.size() / 2, false, QSizePolicy::Preferred},
        {"room enough for a content that may not shrink", Area.size() / 2, false, QSizePolicy::Minimum},
        {"room enough for a text that wraps", Area.size() / 2, false, QSizePolicy::MinimumExpanding},
        {"taller than the screen", QSize(Area.width() / 2, Area.height() + 200), true, QSizePolicy::Preferred},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        auto *Content = new QWidget;
        auto *Grid = new QGridLayout(Content);
        Grid->setContentsMargins(0, 0, 0, 0);
        Grid->setColumnMinimumWidth(0, C.Need.width());
        // A content that may not shrink takes at least its preferred
        // size: a row as tall as the rest of the need.
        Grid->setRowMinimumHeight(0, C.Vertical == QSizePolicy::Minimum ? C.Need.height() / 2 : C.Need.height());
        if (C.Vertical == QSizePolicy::Minimum) {
            auto *Tall = new QPushButton(QStringLiteral("tall"), Content);
            Tall->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
            Tall->setMinimumHeight(1);
            Grid->addWidget(Tall, 1, 0);
            Grid->setRowMinimumHeight(1, 0);
            Grid->addItem(new QSpacerItem(10, C.Need.height() / 2, QSizePolicy::Minimum, QSizePolicy::Preferred), 2, 0);
            Content->setSizePolicy(QSizePolicy::Preferred, C.Vertical);
        }
        if (C.Vertical == QSizePolicy::MinimumExpanding) {
            // Its lines take more height the narrower it is.
            auto *Text = new QLabel(QString(400, QLatin1Char('w')).replace(QStringLiteral("wwwww"), QStringLiteral("wwww ")), Content);
            Text->setWordWrap(true);
            Grid->addWidget(Text, 1, 0);
        }
        QWidget Window;
        auto *Layout = new QVBoxLayout(&Window);
        Layout->setContentsMargins(0, 0, 0, 0);
        auto *Scroll = new TFitScrollArea(Content, &Window);
        Layout->addWidget(Scroll);
        // An explicit minimum below the content's, as a form's design size.
        Window.setMinimumSize(200, 150);
        Window.resize(200, 150);
        Window.move(Area.topLeft());
        FitWindowToScreen(&Window);
        Window.show();
        QApplication::sendPostedEvents();
        EXPECT_TRUE(Area.contains(QRect(Window.pos(), Window.size())));
        EXPECT_EQ(Scroll->verticalScrollBar()->maximum() > 0, C.Scrolls)
            << Window.width() << "x" << Window.height();
        // (Scrolling down, the bar takes a little of the width.)
        if (!C.Scrolls) {
            EXPECT_EQ(Scroll->horizontalScrollBar()->maximum(), 0);
        }
    }
}

// Every window the program shows is fitted: a dialog placed with its title
// above the screen comes back onto it.
TEST(ScreenFitTest, ShownWindowsAreFitted)
{
    KeepWindowsOnScreen();
    const QRect Area = WorkArea();
    QDialog Dialog;
    Dialog.resize(300, 200);
    Dialog.move(Area.x() + 40, Area.y() - 150);
    Dialog.show();
    EXPECT_GE(Dialog.y(), Area.y());
    EXPECT_TRUE(Area.contains(Dialog.frameGeometry())) << Dialog.x() << "," << Dialog.y();
    Dialog.hide();
}

// While a window opens, the window manager may place it with a passing
// frame: wherever a move takes its frame then, it comes back inside. Once
// the user works in the window, where it goes is the user's.
TEST(ScreenFitTest, AWindowMovedOffTheScreenWhileOpeningComesBackUntilTheUserWorksInIt)
{
    KeepWindowsOnScreen();
    const QRect Area = WorkArea();
    QDialog Dialog;
    auto *Button = new QPushButton(QStringLiteral("OK"), &Dialog);
    Dialog.resize(300, 200);
    Dialog.show();
    QApplication::sendPostedEvents();
    ASSERT_FALSE(Dialog.windowHandle()->frameMargins().isNull()) << "the platform tells no frame";
    for (const QPoint Off : {QPoint(Area.x() + 40, Area.y() - 150), QPoint(Area.right() - 100, Area.y() + 10)}) {
        Dialog.move(Off);
        QApplication::sendPostedEvents();
        EXPECT_TRUE(Area.contains(Dialog.frameGeometry())) << Dialog.x() << "," << Dialog.y();
    }
    QApplication::sendPostedEvents(); // the fits the last one caused
    QKeyEvent Press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(Button, &Press);
    const QPoint Dragged(Area.x() + 40, Area.y() - 10);
    Dialog.move(Dragged);
    QApplication::sendPostedEvents();
    EXPECT_EQ(Dialog.pos(), Dragged);
    Dialog.hide();
}

// Content larger than the window scrolls: every button of it can be brought
// into view, the one at the far corner too. The area asks for what the
// content needs, so where there is room the window grows for it.
TEST(ScreenFitTest, ContentLargerThanTheWindowScrollsToEveryButton)
{
    auto *Content = new QWidget;
    auto *Grid = new QGridLayout(Content);
    QPushButton *First = new QPushButton(QStringLiteral("First"), Content);
    QPushButton *Last = new QPushButton(QStringLiteral("Last"), Content);
    Grid->addWidget(First, 0, 0);
    Grid->setColumnMinimumWidth(1, 900);
    Grid->setRowMinimumHeight(1, 700);
    Grid->addWidget(Last, 2, 2);
    QWidget Window;
    auto *Layout = new QVBoxLayout(&Window);
    Layout->setContentsMargins(0, 0, 0, 0);
    auto *Area = new TFitScrollArea(Content, &Window);
    Layout->addWidget(Area);
    EXPECT_GE(Area->minimumSizeHint().width(), 900);
    EXPECT_GE(Area->minimumSizeHint().height(), 700);

    Window.setMinimumSize(300, 200);
    Window.resize(300, 200);
    Window.show();
    QApplication::sendPostedEvents();
    EXPECT_GT(Area->verticalScrollBar()->maximum(), 0);
    EXPECT_GT(Area->horizontalScrollBar()->maximum(), 0);
    for (QPushButton *B : {Last, First}) {
        SCOPED_TRACE(B->text().toStdString());
        Area->ensureWidgetVisible(B);
        QApplication::sendPostedEvents();
        const QRect Shown(B->mapTo(Area->viewport(), QPoint(0, 0)), B->size());
        EXPECT_TRUE(Area->viewport()->rect().contains(Shown))
            << Shown.x() << "," << Shown.y() << " in " << Area->viewport()->width() << "x"
            << Area->viewport()->height();
    }
}

} // namespace
