#include "controls/KqButtons.h"

#include <QDialog>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

TEST(KqButtonsTest, LayoutOfIconAndCaption)
{
    struct Case
    {
        TButtonLayout Layout;
        int Margin, Spacing;
        QSize Glyph;
        bool Rtl;
        int GlyphX, CaptionX;
    };
    const QSize glyph(16, 16);
    const Case cases[] = {
        {blGlyphLeft, -1, 4, glyph, false, 13, 33},  // (75 - 50 + 1) / 2 = 13
        {blGlyphLeft, -1, -1, glyph, false, 9, 34},  // (75 - 46) / 3 = 9, spacing 9
        {blGlyphLeft, 2, -1, glyph, false, 2, 31},   // spacing (75 - 18 - 30) / 2 = 13
        {blGlyphRight, -1, 4, glyph, false, 46, 12}, // 75 - 13 - 16
        {blGlyphLeft, -1, 4, glyph, true, 46, 12},   // right to left swaps
        {blGlyphLeft, -1, 4, QSize(), false, 23, 23}, // no icon: spacing 0, caption centred
    };
    for (const Case &c : cases) {
        TButtonPlacement at = LayoutButton(QSize(75, 25), c.Glyph, QSize(30, 12), c.Layout, c.Margin,
                                           c.Spacing, c.Rtl);
        EXPECT_EQ(at.GlyphPos.x(), c.GlyphX) << int(c.Layout) << " margin " << c.Margin;
        EXPECT_EQ(at.CaptionPos.x(), c.CaptionX) << int(c.Layout) << " margin " << c.Margin;
    }
    // Top: both centred horizontally, stacked from the margin.
    TButtonPlacement top = LayoutButton(QSize(40, 50), QSize(16, 16), QSize(30, 12), blGlyphTop, -1, 4, false);
    EXPECT_EQ(top.GlyphPos, QPoint(12, 9));   // x (40 - 16 + 1) / 2, y (50 - 32 + 1) / 2
    EXPECT_EQ(top.CaptionPos, QPoint(5, 29)); // y 9 + 16 + 4
}

TEST(KqButtonsTest, SpeedButtonsOfAGroupAreExclusive)
{
    QWidget parent;
    TKqSpeedButton a(&parent), b(&parent), loose(&parent);
    a.SetGroupIndex(1);
    b.SetGroupIndex(1);
    a.SetDown(true);
    EXPECT_TRUE(a.Down());
    b.SetDown(true);
    EXPECT_TRUE(b.Down());
    EXPECT_FALSE(a.Down());

    // Without AllowAllUp a down button stays down, also when clicked.
    b.SetDown(false);
    EXPECT_TRUE(b.Down());
    parent.show();
    QSignalSpy clicks(&b, &QAbstractButton::clicked);
    QTest::mouseClick(&b, Qt::LeftButton);
    EXPECT_TRUE(b.Down());
    EXPECT_EQ(clicks.count(), 1);

    // AllowAllUp is shared by the group.
    a.SetAllowAllUp(true);
    EXPECT_TRUE(b.AllowAllUp());
    QTest::mouseClick(&b, Qt::LeftButton);
    EXPECT_FALSE(b.Down());

    // A button without group never goes down.
    loose.SetDown(true);
    EXPECT_FALSE(loose.Down());
}

TEST(KqButtonsTest, ButtonWithModalResultEndsItsDialog)
{
    QDialog dialog;
    TKqButton button(&dialog);
    button.SetModalResult(7);
    QTimer::singleShot(0, &button, [&] { button.click(); });
    EXPECT_EQ(dialog.exec(), 7);
    button.SetMargin(-2);
    EXPECT_EQ(button.Margin(), -1);
}

} // namespace
