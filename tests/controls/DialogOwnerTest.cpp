// The window a dialog belongs to.
#include "controls/DialogOwner.h"

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <gtest/gtest.h>

namespace {

// A dialog shown before any window had the input (no window manager gave
// it) belongs to the program's shown main window, not to a hidden one.
TEST(DialogOwnerTest, ADialogBelongsToTheShownMainWindowWhenNoneIsActive)
{
    QMainWindow Main;
    Main.resize(300, 200);
    Main.show();
    QDialog Dialog;
    QApplication::setActiveWindow(nullptr);
    EXPECT_EQ(DialogOpener(&Dialog), &Main);
    Main.hide();
    EXPECT_EQ(DialogOpener(&Dialog), nullptr);
}

} // namespace
