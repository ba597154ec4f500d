/*
 * Checks the watchdog's small parts without running a backup: the words of the command line, an
 * interval split into number and unit, two dialogs, the hint window and the round progress
 * display. Each test makes its own objects, drives them through their methods and buttons and
 * reads the texts, rows or pixels that result, so no state passes between tests. The window tests
 * need a running QApplication, and two of them depend on its event loop: a click queued by a
 * timer, and a hint that closes by itself.
 */
#include "watchdog/ClkProgress.h"
#include "watchdog/SelectListItemDlg.h"
#include "watchdog/ShowFilterDlg.h"
#include "watchdog/ShowHint.h"
#include "watchdog/WatchdogOptions.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

TEST(WatchdogOptions, CommandLineWords)
{
    struct Case
    {
        QStringList Args;
        bool Hide, Dark, Force;
    };
    // One dash, two dashes or a slash introduce a switch, and it may be shortened and in capitals:
    // "-FORC" sets Force. A path must not be taken for one: "/h" hides, "/home/u" does not. A bare
    // "hide" and the unknown "-x" set nothing.
    const Case cases[] = {
        {{"-hide", "-force"}, true, false, true},
        {{"/h", "/f"}, true, false, true},
        {{"--dark"}, false, true, false},
        {{"-FORC", "task.buj", "/home/u"}, false, false, true},
        {{"-x", "hide"}, false, false, false},
    };
    for (const Case &c : cases) {
        const TWatchdogOptions o = ParseWatchdogArgs(c.Args);
        EXPECT_EQ(o.Hide, c.Hide) << c.Args.join(' ').toStdString();
        EXPECT_EQ(o.Dark, c.Dark) << c.Args.join(' ').toStdString();
        EXPECT_EQ(o.Force, c.Force) << c.Args.join(' ').toStdString();
    }
}

TEST(WatchdogOptions, IntervalShownInItsUnit)
{
    struct Case
    {
        int Seconds;
        bool Periodic;
        TIntervalUnit Unit;
        int Value;
    };
    // The view takes the largest unit that fits and drops the remainder: 7300 s is 2 h 1 m 40 s
    // and becomes 2 hours, 310 s becomes 5 minutes. Both -1 and 0 mean no periodic copy and show
    // 10 minutes.
    const Case cases[] = {{7300, true, iuHours, 2}, {310, true, iuMinutes, 5}, {1800, true, iuMinutes, 30},
                          {3600, true, iuHours, 1}, {45, true, iuSeconds, 45}, {-1, false, iuMinutes, 10},
                          {0, false, iuMinutes, 10}};
    for (const Case &c : cases) {
        const TIntervalView v = IntervalToView(c.Seconds);
        EXPECT_EQ(v.Periodic, c.Periodic) << c.Seconds;
        EXPECT_EQ(v.Unit, c.Unit) << c.Seconds;
        EXPECT_EQ(v.Value, c.Value) << c.Seconds;
    }
    // The way back is not exact: 2 hours give 7200, not 7300. For -1 the view holds 10 minutes,
    // yet -1 returns, so Periodic decides and not Value.
    EXPECT_EQ(ViewToSeconds(IntervalToView(7300)), 7200);
    EXPECT_EQ(ViewToSeconds(IntervalToView(-1)), -1);
    const TIntervalView s = UnitDefaults(iuSeconds);
    EXPECT_EQ(s.Min, 5);
    EXPECT_EQ(s.Max, 295);
    EXPECT_EQ(s.Step, 5);
}

TEST(ShowFilterDialog, TextsOfTheRules)
{
    TMonFilter f;
    f.FileFilter.SetMode(fmExclude);
    f.FileFilter.SetFilter("*.tmp|*.part");
    // The mode makes the first line, then each pattern between the bars gets its own.
    EXPECT_EQ(FileFilterLines(f.FileFilter), QStringList({"all except :", "*.tmp", "*.part"}));
    TTextFilter off(true, true);
    EXPECT_EQ(FileFilterLines(off), QStringList{"All files"});

    f.IncludeSubDirs = true;
    f.SubDirList.Add("docs");
    f.SubDirFilter.SetMode(fmInclude);
    f.SubDirFilter.SetFilter("a*|b*");
    f.ExtList.SetCommaText("txt,md");
    TShowFilterDialog dlg;
    dlg.Fill(f);
    EXPECT_EQ(dlg.laSubDirs->text(), "included in this list");
    EXPECT_EQ(dlg.lbDirFilt->count(), 2);
    EXPECT_EQ(dlg.laFileExt->text(), "not matching these file types");
    EXPECT_EQ(dlg.lbFileExt->count(), 2);
    EXPECT_EQ(dlg.lbFileFilt->item(0)->text(), "all except :");
    // The dialog is never shown, so isVisible() would be false for every label; isHidden() tells
    // whether this one was hidden on purpose.
    EXPECT_TRUE(dlg.laRegular->isHidden());
}

TEST(SelectListItemDialog, FirstItemSelected)
{
    TSelectListItemDialog dlg;
    dlg.Prepare(QPoint(10, 10), "Select directory to be monitored", "Source directories", {"/a", "/b"});
    EXPECT_EQ(dlg.windowTitle(), "Select directory to be monitored");
    EXPECT_EQ(dlg.lbxStringList->currentRow(), 0);
    // Execute returns only when the dialog closes, so the choice is queued before the call; the 0
    // ms timer fires once the dialog's event loop runs.
    QTimer::singleShot(0, &dlg, [&dlg] {
        dlg.lbxStringList->setCurrentRow(1);
        dlg.OKBtn->click();
    });
    EXPECT_EQ(dlg.Execute(QPoint(10, 10), "t", "d", {"/a", "/b"}), 1);
    QTimer::singleShot(0, &dlg, [&dlg] { dlg.CancelBtn->click(); });
    // Cancel has to differ from row 0, which is a valid choice, hence -1.
    EXPECT_EQ(dlg.Execute(QPoint(10, 10), "t", "d", {"/a", "/b"}), -1);
}

TEST(ShowHint, WithoutDelayItStaysUntilClosed)
{
    TfrmShowHint hint;
    // With an empty text no window opens.
    hint.Execute(QPoint(20, 20), 2, "Title", "", 0);
    EXPECT_FALSE(hint.isVisible());
    hint.Execute(QPoint(20, 20), 1, "Title", "Text", 0);
    EXPECT_TRUE(hint.isVisible());
    EXPECT_FALSE(hint.Timer->isActive());
    EXPECT_TRUE(hint.imgIcon->isVisibleTo(&hint));
    hint.btClose->click();
    EXPECT_FALSE(hint.isVisible());

    // A last argument above 0 starts the timer that closes the hint; kind 4 has no icon, unlike
    // kind 1.
    hint.Execute(QPoint(20, 20), 4, "Title", "Text", 1);
    EXPECT_FALSE(hint.imgIcon->isVisibleTo(&hint));
    EXPECT_TRUE(hint.Timer->isActive());
    QDeadlineTimer deadline(30000);
    while (hint.isVisible() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(hint.isVisible());
}

TEST(ClkProgress, RepaintsOncePerAngleAndDrawsTheSector)
{
    TClkProgress clk;
    clk.SetTurn(60);
    clk.SetColors(clWhite, 0x008000);
    // Read after the set-up, so that only repaints caused by SetPosition count. The second call
    // gives the same angle and must add none.
    const int before = clk.RepaintCount();
    clk.SetPosition(15);
    clk.SetPosition(15);
    EXPECT_EQ(clk.RepaintCount(), before + 1);
    EXPECT_EQ(clk.Degrees(), 90);
    EXPECT_EQ(clk.Position(), 15);
    // Angles run clockwise from 12 o'clock: at 90 degrees and radius 10 the end lies right of the
    // centre, x = 13 + 10 = 23, y = 13.
    const QPointF end = TClkProgress::SectorEnd(QPointF(13, 13), 10, 90);
    EXPECT_NEAR(end.x(), 23, 1e-9);
    EXPECT_NEAR(end.y(), 13, 1e-9);

    // A quarter from 12 to 3 o'clock in the second colour, the rest in the first.
    const QImage img = clk.grab().toImage();
    // Seen from (13, 13), the first pixel lies right and above, inside the quarter, the second
    // left and below, outside it.
    const QColor quarter = img.pixelColor(17, 8);
    const QColor rest = img.pixelColor(8, 17);
    EXPECT_GT(quarter.green(), 100);
    EXPECT_LT(quarter.red(), 60);
    EXPECT_GT(rest.red(), 200);
    EXPECT_GT(rest.blue(), 200);

    clk.SetPosition(60); // a full turn exchanges the colours
    EXPECT_FALSE(clk.Toggle());
    // Reset takes back the exchange of colours as well as the angle.
    clk.Reset();
    EXPECT_TRUE(clk.Toggle());
    EXPECT_EQ(clk.Degrees(), 0);
}

} // namespace
