// Screen reader names of icon-only buttons: their tool tips, following
// changes; buttons with a text or a name of their own keep those.
#include "controls/AccessibleNames.h"

#include <QAccessible>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Asks Qt's accessibility interface, the way a screen reader gets the name; a widget without such
// an interface gives an empty name.
QString SpokenName(QWidget *W)
{
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(W);
    return a ? a->text(QAccessible::Name) : QString();
}

TEST(AccessibleNamesTest, IconButtonsAreNamedByTheirToolTips)
{
    QWidget window;
    // Made before the installation on purpose: buttons that already exist must be named as well.
    auto *early = new QToolButton(&window);
    early->setToolTip("Made before");
    InstallAccessibleButtonNames();
    auto *icon = new QToolButton(&window);
    icon->setToolTip("Add folder");
    auto *texted = new QPushButton("&Start", &window);
    texted->setToolTip("Starts the backup");
    auto *own = new QToolButton(&window);
    own->setAccessibleName("Own name");
    own->setToolTip("Tip");
    window.show();
    EXPECT_EQ(SpokenName(early), "Made before");
    EXPECT_EQ(SpokenName(icon), "Add folder");
    EXPECT_EQ(SpokenName(own), "Own name");
    EXPECT_NE(SpokenName(texted), "Starts the backup");
    // The line break of the tool tip becomes a single space in the spoken name.
    icon->setToolTip("Ordner hinzufügen\r\n(Strg+N)");
    EXPECT_EQ(SpokenName(icon), "Ordner hinzufügen (Strg+N)");
    // Once the button has a text, a later tool tip must no longer replace its name.
    icon->setText("Add");
    icon->setToolTip("Add a folder");
    EXPECT_EQ(SpokenName(icon), "Add");
}

} // namespace
