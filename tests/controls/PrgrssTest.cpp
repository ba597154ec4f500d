/*
 * Checks the geometry, timer and stepping of the progress bar, and the colours of two small
 * indicators. The geometry is worked out for a bar of 151 by 11 pixels and compared with BarRect,
 * in places also with grabbed pixels. Moving styles are stepped by hand: with the status psNudge,
 * Interval() + 1 calls of Nudge move the block by one increment, so no test waits for the timer.
 */
#include "controls/Indicators.h"
#include "controls/Prgrss.h"

#include <QImage>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

QImage Grab(QWidget &W)
{
    return W.grab().toImage();
}

TEST(PrgrssTest, PositionBarFillsItsShareOfTheInnerWidth)
{
    TNewProgressBar bar;
    bar.resize(151, 11);
    bar.SetPosition(50);
    // Inset 1 + Border 1 = 2; MulDiv(50, 147, 100) = 74 (73.5 rounded).
    EXPECT_EQ(bar.BarRect(), QRect(QPoint(2, 2), QPoint(75, 8)));
    QImage img = Grab(bar);
    QColor barColor = ColorToQColor(bar.BarColor());
    // The rectangle includes both corners, so columns 2 to 75 are the 74 filled ones: 75 is the
    // last, 76 lies past the end and 1 is in the frame.
    EXPECT_EQ(img.pixelColor(75, 5), barColor);
    EXPECT_NE(img.pixelColor(76, 5), barColor);
    EXPECT_NE(img.pixelColor(1, 5), barColor);

    // Out of range positions stay inside the frame.
    bar.SetPosition(500);
    EXPECT_EQ(bar.BarRect().right(), 151 - 2 - 1);
    bar.SetPosition(-5);
    EXPECT_TRUE(bar.BarRect().isEmpty());
}

TEST(PrgrssTest, EqualMinAndMaxDrawNoBar)
{
    TNewProgressBar bar;
    bar.resize(151, 11);
    // Equal limits make a range of zero, which cannot serve as the divisor for the filled share;
    // the bar has to come out empty.
    bar.SetMin(10);
    bar.SetMax(10);
    bar.SetPosition(10);
    EXPECT_TRUE(bar.BarRect().isEmpty());
    QImage img = Grab(bar);
    QColor barColor = ColorToQColor(bar.BarColor());
    for (int x = 0; x < img.width(); ++x)
        ASSERT_NE(img.pixelColor(x, 5), barColor) << x;
}

TEST(PrgrssTest, ReverseBlockTurnsAtTheEnd)
{
    TNewProgressBar bar;
    bar.resize(151, 11);
    EXPECT_FALSE(bar.TimerActive());
    bar.SetStyle(npsReverse);
    EXPECT_TRUE(bar.TimerActive());
    bar.Stop();
    QSignalSpy steps(&bar, &TCustomProgress::OnIncrement);
    // 151 - 50 - 2 = 99: the 50th step of 2 pixels reaches it and turns.
    int n = 0;
    // The limit of 1000 ends the loop should the block never turn.
    while (bar.BarForward() && n < 1000) {
        bar.SetStatus(psNudge);
        for (int i = 0; i <= bar.Interval(); ++i)
            bar.Nudge();
        ++n;
    }
    EXPECT_EQ(n, 50);
    EXPECT_EQ(steps.count(), 50);
    EXPECT_EQ(bar.Offset(), 0);
    // Going back, the block starts at the right end.
    EXPECT_EQ(bar.BarRect().left(), 151 - 50 - 2);
}

TEST(PrgrssTest, NudgeMovesOncePerIntervalPlusOneCalls)
{
    TNewProgressBar bar;
    bar.SetStyle(npsContinuous);
    bar.SetStatus(psNudge);
    EXPECT_FALSE(bar.TimerActive());
    int start = bar.Offset();
    // The interval is 10 here: ten calls only count and the eleventh moves. The later run of
    // eleven moves once more, so the count starts afresh after a step.
    for (int i = 0; i < 10; ++i)
        bar.Nudge();
    EXPECT_EQ(bar.Offset(), start);
    bar.Nudge();
    EXPECT_EQ(bar.Offset(), start + bar.Increment());
    for (int i = 0; i < 11; ++i)
        bar.Nudge();
    EXPECT_EQ(bar.Offset(), start + 2 * bar.Increment());

    // Nudge does nothing in other states; Pause(False) runs the timer anyway.
    bar.Stop();
    bar.Nudge();
    EXPECT_EQ(bar.Offset(), start + 2 * bar.Increment());
    bar.Pause(false);
    EXPECT_TRUE(bar.TimerActive());
    bar.Pause(true);
    EXPECT_FALSE(bar.TimerActive());
}

TEST(PrgrssTest, ContinuousBlockRestartsAtATenthOfItsWidth)
{
    TNewProgressBar bar;
    bar.resize(151, 11);
    bar.SetStyle(npsContinuous);
    bar.Stop();
    EXPECT_EQ(bar.Offset(), 5);
    bar.SetStatus(psNudge);
    // Wraps when the offset reaches 151 + 50 - 5 = 196.
    int guard = 0;
    int last = bar.Offset();
    while (guard++ < 200) {
        for (int i = 0; i <= bar.Interval(); ++i)
            bar.Nudge();
        // A smaller offset is the sign of the wrap, and last then holds the highest one before it.
        // In steps of 2 from 5 that is 195, as 197 would pass 196.
        if (bar.Offset() < last)
            break;
        last = bar.Offset();
        QRect r = bar.BarRect();
        ASSERT_LE(r.right(), 151 - 2 - 1);
    }
    EXPECT_EQ(bar.Offset(), 5);
    EXPECT_GE(last, 194);
}

TEST(PrgrssTest, IndicatorColours)
{
    TSpotIndicator spot;
    EXPECT_EQ(spot.SpotColor(), clWhite);
    spot.SetIndicate(true);
    EXPECT_EQ(spot.SpotColor(), clRed);
    // Indicate is still set, so this shows that being disabled wins over it.
    spot.setEnabled(false);
    EXPECT_EQ(spot.SpotColor(), clBtnFace);
    // The spot in the middle shows it.
    QImage img = spot.grab().toImage();
    EXPECT_EQ(img.pixelColor(8, 8), ColorToQColor(clBtnFace));

    TLamp lamp;
    EXPECT_TRUE(lamp.LightOn());
    EXPECT_EQ(lamp.SpotColor(), TColor(0x1BBCE4));
    lamp.SetLightOn(false);
    EXPECT_EQ(lamp.SpotColor(), TColor(0x808080));
}

} // namespace
