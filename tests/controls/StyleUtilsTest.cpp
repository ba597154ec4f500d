#include "controls/StyleUtils.h"

#include <QApplication>
#include <QPalette>
#include <gtest/gtest.h>

namespace {

TEST(StyleUtilsTest, ColorDistance)
{
    struct Case { TColor A, B; int Distance; };
    const Case cases[] = {
        {0x000000, 0xFFFFFF, 255},
        {0x000000, 0x000003, 2},      // sqrt(3) = 1.73
        {clBtnFace, 0xFFFFFF, 255},   // one system colour
        {clBtnFace, clBtnFace, 0},
        {0x102030, 0x102030, 0},
        {0x000000, 0x000006, 3},      // sqrt(12) = 3.46
    };
    for (const Case &c : cases)
        EXPECT_EQ(ColorDistance(c.A, c.B), c.Distance) << std::hex << c.A << " " << c.B;
}

TEST(StyleUtilsTest, SwitchingStylesChangesThePaletteOnce)
{
    const QColor lightWindow = QApplication::palette().color(QPalette::Window);
    EXPECT_EQ(ActiveStyleName(), StartStyleName());
    // Before a dark style is named, both names are the start style.
    SwitchStyle(true);
    EXPECT_FALSE(IsVclStyleActive());

    SetDarkStyleName(DefaultDarkStyleName);
    SwitchStyle(true);
    EXPECT_TRUE(IsVclStyleActive());
    EXPECT_EQ(ActiveStyleName(), DefaultDarkStyleName);
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 128);
    EXPECT_NE(GetStyledColor(scPanel, 0x123456), TColor(0x123456));
    EXPECT_EQ(GetStyledSystemColor(0x123456), TColor(0x123456));
    SwitchStyle(true); // already active: nothing
    EXPECT_EQ(ActiveStyleName(), DefaultDarkStyleName);

    SwitchStyle(false);
    EXPECT_FALSE(IsVclStyleActive());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), lightWindow);
    EXPECT_EQ(GetStyledColor(scPanel, 0x123456), TColor(0x123456));
    EXPECT_EQ(GetStyledSystemColor(clBtnFace), clBtnFace);
}

} // namespace
