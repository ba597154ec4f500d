/*
 * Drives the time comparison dialog through its two entry points, EditCompareSettings and
 * EditTimeTolerance, and checks what they write back. Each test first hands WhenShown a driver
 * that sets controls and clicks OK or Cancel, then makes the call that opens the dialog. The
 * results come back through the reference arguments, so they are checked after the call returns.
 */
#include "editor/TimeCompareDlg.h"
#include "tests/controls/DialogDriver.h"

#include <gtest/gtest.h>

namespace {

using vxtest::WhenShown;

const QPoint Pos(25, 25);

TEST(TimeCompareDlg, ModesComeBackAndHiddenSizeModesStay)
{
    struct Case
    {
        bool NoSzComp;
        int Stored;
        const char *Click; // "" = none
        int Result;
    };
    // Stored 7 is no known mode and comes back as 0. With the size modes hidden, a stored 3 still
    // comes back as 3 unless another button is clicked.
    const Case cases[] = {
        {false, 0, "", 0},          {false, 2, "", 2},          {false, 3, "", 3},
        {false, 7, "", 0},          {false, 1, "rbSizeOnly", 3}, {true, 3, "", 3}, // hidden, still selected
        {true, 2, "rbExact", 1},    {true, 3, "rbNewer", 0},
    };
    for (const Case &c : cases) {
        // Stored 3 with hidden size modes is traced as 31.
        SCOPED_TRACE(c.Stored * 10 + c.NoSzComp);
        bool sizeShown = false;
        WhenShown<TTimeCompareDialog>([&](TTimeCompareDialog *d) {
            sizeShown = d->rbTimeSize->isVisible() && d->rbSizeOnly->isVisible();
            if (*c.Click)
                d->findChild<QRadioButton *>(c.Click)->click();
            d->OKBtn->click();
        });
        int mode = c.Stored, diff = 2;
        bool dst = false;
        ASSERT_TRUE(EditCompareSettings(Pos, true, true, c.NoSzComp, mode, diff, dst));
        EXPECT_EQ(mode, c.Result);
        EXPECT_EQ(sizeShown, !c.NoSzComp);
    }
}

TEST(TimeCompareDlg, ToleranceStaysInRangeAndNeverTouchesTheMode)
{
    struct Case
    {
        const char *Typed;
        int Result;
    };
    // Typed values are limited to 1 to 7200 seconds: 9000 becomes 7200, 0 becomes 1.
    for (const Case &c : {Case{"9000", 7200}, Case{"0", 1}, Case{"3600", 3600}}) {
        SCOPED_TRACE(c.Typed);
        bool modesShown = true;
        WhenShown<TTimeCompareDialog>([&](TTimeCompareDialog *d) {
            modesShown = d->gbMode->isVisible();
            d->reTimeDiff->setText(c.Typed);
            d->cbDstIgnore->click();
            d->OKBtn->click();
        });
        int diff = 2;
        bool dst = false;
        ASSERT_TRUE(EditTimeTolerance(Pos, diff, dst));
        EXPECT_FALSE(modesShown);
        EXPECT_EQ(diff, c.Result);
        EXPECT_TRUE(dst);
    }
}

TEST(TimeCompareDlg, CancelChangesNothing)
{
    WhenShown<TTimeCompareDialog>([](TTimeCompareDialog *d) {
        d->rbExact->click();
        d->reTimeDiff->setText("60");
        d->cbDstIgnore->click();
        d->CancelBtn->click();
    });
    // These differ from what the driver enters, so a write on Cancel would show.
    int mode = 3, diff = 5;
    bool dst = true;
    EXPECT_FALSE(EditCompareSettings(QPoint(-1, -1), false, true, false, mode, diff, dst));
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(diff, 5);
    EXPECT_TRUE(dst);
}

} // namespace
