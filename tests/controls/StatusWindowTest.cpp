/*
 * Checks the status window and the string list in their real windows. The tests act through Sink
 * or through the free functions that reach it by the status seam, and read the outcome from the
 * widgets that StatusWindow() and StringListDialog(false) hand out. These windows are not part of
 * the fixture, so TearDown closes them between tests. Where a modal loop blocks the test, a
 * single-shot timer set beforehand does the work inside that loop.
 */
#include "controls/ShowStringList.h"
#include "controls/StatusWindow.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The status seam in the real windows for the time of a test.
class StatusWindowTest : public ::testing::Test
{
protected:
    void SetUp() override { SetStatusSink(&Sink); }
    void TearDown() override
    {
        // A window that is still visible keeps its caption and bar at the next ShowStatus, so one
        // left open would carry them into the next test. Both are closed before the sink is taken
        // away.
        Sink.Close();
        Sink.CloseStatusList();
        SetStatusSink(nullptr);
    }

    TGuiStatusSink Sink;
};

TEST_F(StatusWindowTest, CancelRowComesAndGoesWithAllowBreak)
{
    TStatusWindow *w = StatusWindow();
    // The last argument selects the bar: 10 gives a continuous one with that interval, while -1,
    // used further down, gives a normal one that starts at 0.
    Sink.ShowStatus(QPoint(-1, 0), "Reading task", "Scanning folders", false, 10);
    ASSERT_TRUE(Sink.Visible());
    EXPECT_FALSE(w->btnCancel->isVisible());
    // Without the Cancel row the window ends exactly where the hidden button would begin.
    EXPECT_EQ(w->height(), w->btnCancel->y());
    EXPECT_EQ(w->pbStatus->Style(), npsContinuous);
    EXPECT_TRUE(w->pbStatus->isVisible());
    EXPECT_EQ(w->pbStatus->Interval(), 10);

    Sink.ShowStatus(QPoint(-1, 0), "", "Next folder", true, 0);
    EXPECT_TRUE(w->btnCancel->isVisible());
    // bottom() is the button's last pixel, so 1 is added to get its lower edge, and 5 more are the
    // margin below it.
    EXPECT_EQ(w->height(), w->btnCancel->geometry().bottom() + 1 + 5);
    // A visible window keeps caption and bar.
    EXPECT_EQ(w->windowTitle(), "Reading task");
    EXPECT_EQ(w->pbStatus->Style(), npsContinuous);
    EXPECT_EQ(w->StatusLabel->text(), "Next folder");
    // The button is centred.
    EXPECT_LE(std::abs(w->btnCancel->x() * 2 + w->btnCancel->width() - w->width()), 1);
}

// Cancel only raises a flag that the running work has to ask for. The window stays open, and the
// next ShowStatus clears the flag.
TEST_F(StatusWindowTest, CancelSetsStoppedUntilTheNextShowStatus)
{
    Sink.ShowStatus(QPoint(-1, 0), "Listing", "ftp://host/dir", true, -1);
    EXPECT_FALSE(Sink.Stopped());
    QTest::mouseClick(StatusWindow()->btnCancel, Qt::LeftButton);
    EXPECT_TRUE(Sink.Stopped());
    EXPECT_TRUE(Sink.Visible()); // the caller decides
    Sink.ShowStatus(QPoint(-1, 0), "", "still listing", true, -1);
    EXPECT_FALSE(Sink.Stopped());
    // Escape presses Cancel too.
    QTest::keyClick(StatusWindow(), Qt::Key_Escape);
    EXPECT_TRUE(Sink.Stopped());
}

TEST_F(StatusWindowTest, CancelStaysUsableOverAModalDialog)
{
    Sink.ShowStatus(QPoint(-1, 0), "Listing", "alone", true, -1);
    // With no modal dialog open the status window must not block the others.
    EXPECT_EQ(StatusWindow()->windowModality(), Qt::NonModal);
    Sink.Close();

    QDialog dialog;
    bool onTop = false;
    // Fires once dialog.exec() runs its event loop. Qt then blocks input to windows outside the
    // modal one, so the status window has to be modal itself for its Cancel button to get the
    // click.
    QTimer::singleShot(0, &dialog, [this, &dialog, &onTop] {
        Sink.ShowStatus(QPoint(-1, 0), "Checking mail settings", "Sending mail", true, 10);
        onTop = QApplication::activeModalWidget() == StatusWindow();
        QTest::mouseClick(StatusWindow()->btnCancel, Qt::LeftButton);
        Sink.Close();
        dialog.reject();
    });
    dialog.exec();
    EXPECT_TRUE(onTop);
    // The flag outlives Close, so a caller can still ask for it afterwards.
    EXPECT_TRUE(Sink.Stopped());
}

TEST_F(StatusWindowTest, ProgressIsClampedAndLinesAreShortened)
{
    TStatusWindow *w = StatusWindow();
    Sink.ShowStatus(QPoint(20, 20), "Restore", "", false, -1);
    EXPECT_EQ(w->pbStatus->Style(), npsNormal);
    EXPECT_EQ(w->pbStatus->Position(), 0);
    // Positions are held within 0 to 100: 150 becomes 100, and -5 becomes 0.
    Sink.SetProgress(150);
    EXPECT_EQ(w->pbStatus->Position(), 100);
    Sink.SetProgress(-5);
    EXPECT_EQ(w->pbStatus->Position(), 0);

    // Forty folders make the path far wider than the window. It is shortened inside, so that the
    // file name at its end stays readable, until it is no wider than the bar.
    QString longPath = "/home/user";
    for (int i = 0; i < 40; ++i)
        longPath += "/folder" + QString::number(i);
    longPath += "/file.txt";
    Sink.SetStatus(longPath);
    EXPECT_TRUE(w->StatusLabel->text().contains("..."));
    EXPECT_TRUE(w->StatusLabel->text().endsWith("/file.txt"));
    EXPECT_LE(w->StatusLabel->fontMetrics().horizontalAdvance(w->StatusLabel->text()), w->pbStatus->width());
    Sink.SetInfo("short.txt");
    EXPECT_EQ(w->ProgLabel->text(), "short.txt");
    // A new ShowStatus empties the info line.
    Sink.ShowStatus(QPoint(20, 20), "", "again", false, -1);
    EXPECT_TRUE(w->ProgLabel->text().isEmpty());
    Sink.Close();
    EXPECT_FALSE(Sink.Visible());
}

TEST_F(StatusWindowTest, LiveListSitsInTheCornerAndShowsLinesAtOnce)
{
    AddStatusListLine("before any list"); // nothing to add to: ignored
    CloseStatusList();
    // With false the function only hands out an existing dialog, so this holds as long as no list
    // has been shown before.
    EXPECT_EQ(StringListDialog(false), nullptr);

    ShowStatusList(spBottomRight, "Errors", "Errors of the running backup");
    TShowStringListDialog *d = StringListDialog(false);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isVisible());
    EXPECT_FALSE(d->paBottom->isVisible());
    QRect area = QApplication::primaryScreen()->availableGeometry();
    // right() is the last pixel of the area and + 1 its edge, so the window keeps a gap of 5. If
    // the area spans 0 to 1919, the window ends at 1915.
    EXPECT_EQ(d->x() + d->width(), area.right() + 1 - 5);
    EXPECT_EQ(d->y() + d->height(), area.bottom() + 1 - 5);

    AddStatusListLine("file1: access denied");
    AddStatusListLine("file2: not found");
    ASSERT_EQ(d->lbStrings->count(), 2);
    EXPECT_EQ(d->lbStrings->item(1)->text(), "file2: not found");

    // Showing it again starts an empty list.
    ShowStatusList(spTopLeft, "Errors", "next run");
    EXPECT_EQ(d->lbStrings->count(), 0);
    EXPECT_EQ(d->pos(), area.topLeft() + QPoint(5, 5));
    CloseStatusList();
    // Closing hides the dialog but does not destroy it, so d can still be asked.
    EXPECT_FALSE(d->isVisible());
}

TEST_F(StatusWindowTest, ModalListShowsCopyOfLinesAndCloses)
{
    QStringList seen;
    bool closeShown = false;
    // The call below blocks until the list is closed, so the timer is set first and reads the
    // lines from within its loop.
    QTimer::singleShot(0, [&] {
        TShowStringListDialog *d = StringListDialog(false);
        for (int i = 0; i < d->lbStrings->count(); ++i)
            seen << d->lbStrings->item(i)->text();
        closeShown = d->CancelBtn->isVisible();
        QTest::keyClick(d, Qt::Key_Escape);
    });
    EXPECT_EQ(ShowStringListDialog(QPoint(-1, 0), "Files", "Not restored:", "2 files", {"a.txt", "b.txt"}),
              mrCancel);
    EXPECT_EQ(seen, QStringList({"a.txt", "b.txt"}));
    EXPECT_TRUE(closeShown);
}

} // namespace
