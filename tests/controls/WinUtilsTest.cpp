/*
 * Checks the text measuring, window placing and small conversion helpers. Expected widths are
 * measured with the same font metrics that the helpers receive, and expected positions are
 * computed from the primary screen's work area, so the tests do not depend on a particular font or
 * screen size. Only the test that registers a main form touches shared state, and it clears that
 * again.
 */
#include "controls/WinUtils.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

QRect WorkArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

TEST(WinUtilsTest, LinesAreCountedAndMeasuredPerLine)
{
    struct Case { QString Text; int Lines; };
    // The count is the number of breaks plus one, so a trailing break opens another line; "\r\n"
    // is a single break.
    const Case cases[] = {
        {"", 1}, {"a", 1}, {"a\r\n", 2}, {"a\r\nb", 2}, {"a\nb\nc", 3}, {"a\r\n\r\n", 3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CountLines(c.Text), c.Lines) << c.Text.toStdString();

    QFont font;
    QFontMetrics fm(font);
    EXPECT_EQ(GetMaxLineWidth("", fm), 0);
    // The widest line decides, not the last or the longest text as a whole, and the line break
    // adds no width.
    EXPECT_EQ(GetMaxLineWidth("abc\r\nWWWWWW", fm), fm.horizontalAdvance("WWWWWW"));
    EXPECT_EQ(GetMaxLineWidth("WWWWWW\r\n", fm), fm.horizontalAdvance("WWWWWW"));
    QSize extent = GetMultiLineTextExtent("ab\r\ncd\r\nef", font);
    EXPECT_EQ(extent.height(), 3 * fm.boundingRect("X").height());
    EXPECT_EQ(GetMaxStringsWidth({}, font), 0);
    EXPECT_EQ(GetMaxStringsWidth({"i", "WWW"}, font), fm.horizontalAdvance("WWW"));
}

TEST(WinUtilsTest, ShortenTextKeepsAtLeastThreeCharacters)
{
    QFontMetrics fm{QFont()};
    const QString longText = "The quick brown fox jumps over the lazy dog";
    // Text of up to three characters has nothing to give up and comes back whole although it does
    // not fit.
    EXPECT_EQ(ShortenText("ab", fm, 1), "ab");
    EXPECT_EQ(ShortenText(longText, fm, 100000), longText);
    // Three characters stay in front of the dots even when the result is wider than allowed.
    EXPECT_EQ(ShortenText(longText, fm, 2), "The...");
    int width = fm.horizontalAdvance("The quick...");
    QString s = ShortenText(longText, fm, width);
    EXPECT_TRUE(s.endsWith("...")) << s.toStdString();
    // Where exactly the cut falls depends on the font, so the test asks for the rule instead: it
    // fits, and without its three dots it is the start of the original.
    EXPECT_LE(fm.horizontalAdvance(s), width);
    EXPECT_TRUE(longText.startsWith(s.chopped(3)));
}

TEST(WinUtilsTest, MinimizeNameDropsLeadingFoldersFirst)
{
    QFontMetrics fm{QFont()};
    const QString path = "/home/user/documents/projects/report.txt";
    EXPECT_EQ(MinimizeName(path, fm, 100000), path);
    // The allowed width is that of the expected result, so the form with one more folder would be
    // too wide.
    EXPECT_EQ(MinimizeName(path, fm, fm.horizontalAdvance("/.../projects/report.txt")),
              "/.../projects/report.txt");
    EXPECT_EQ(MinimizeName(path, fm, fm.horizontalAdvance(".../report.txt")), ".../report.txt");
    // The file name is the last thing left and is returned even when it does not fit.
    EXPECT_EQ(MinimizeName(path, fm, 1), "report.txt");
    EXPECT_EQ(MinimizeName("/report.txt", fm, 1), "report.txt");
    EXPECT_EQ(MinimizeName("report.txt", fm, 1), "report.txt");
}

TEST(WinUtilsTest, FilterIndexFallsBackToTheLastPair)
{
    const QString filter = "Text|*.txt|All|*.*";
    // Pairs are counted from 1, and the extension matches without regard to case; 0 is kept for an
    // empty filter.
    EXPECT_EQ(GetFilterIndex(filter, "TXT"), 1);
    EXPECT_EQ(GetFilterIndex(filter, "*.*"), 2);
    EXPECT_EQ(GetFilterIndex(filter, "xyz"), 2);
    EXPECT_EQ(GetFilterIndex("", "x"), 0);
}

TEST(WinUtilsTest, MulDivRoundsHalfAwayFromZero)
{
    EXPECT_EQ(MulDiv(50, 147, 100), 74); // 73.5
    // -73.5 goes to -74, away from zero, where rounding up would give -73.
    EXPECT_EQ(MulDiv(-50, 147, 100), -74);
    EXPECT_EQ(MulDiv(10, 144, 96), 15);
    // A zero divisor gives -1 instead of a division fault.
    EXPECT_EQ(MulDiv(1, 2, 0), -1);
}

TEST(WinUtilsTest, FitToWorkAreaKeepsMargins)
{
    QRect area = WorkArea();
    int right = area.x() + area.width(), bottom = area.y() + area.height();
    int left = right - 50, top = bottom - 20;
    // left and top are changed in place. With a right edge at 800, left starts at 750 and ends at
    // 800 - 200 - 20 = 580; at the bottom the margin is 30.
    FitToWorkArea(left, top, 200, 100);
    EXPECT_EQ(left, right - 200 - 20);
    EXPECT_EQ(top, bottom - 100 - 30);

    // Larger than the work area: ends at the left and top margins.
    left = area.x() + 10;
    top = area.y() + 10;
    FitToWorkArea(left, top, area.width() + 100, area.height() + 100);
    EXPECT_EQ(left, area.left() + 20);
    EXPECT_EQ(top, area.top() + 20);

    left = area.x() + 30;
    top = area.y() + 40;
    FitToWorkArea(left, top, 100, 100);
    EXPECT_EQ(QPoint(left, top), area.topLeft() + QPoint(30, 40));
}

TEST(WinUtilsTest, PlaceFormByPositionConvention)
{
    QRect area = WorkArea();
    QWidget form;
    form.resize(200, 100);
    // -1 in x centres the form on the work area; -1 in y, used further down, centres it on the
    // main form.
    PlaceForm(&form, QPoint(-1, 0));
    EXPECT_EQ(form.pos(), area.topLeft() + QPoint((area.width() - 200) / 2, (area.height() - 100) / 2));

    // Centred on the main form.
    QWidget main;
    main.setGeometry(area.x() + 40, area.y() + 40, 400, 300);
    main.show();
    SetMainForm(&main);
    // Moves the form off the centre found before, so that the next position is the work of
    // PlaceForm.
    form.move(0, 0);
    PlaceForm(&form, QPoint(10, -1));
    QRect frame = main.frameGeometry();
    EXPECT_EQ(form.pos(), frame.topLeft() + QPoint((frame.width() - 200) / 2, (frame.height() - 100) / 2));
    // main lives on this test's stack, so the registration must not outlast it.
    SetMainForm(nullptr);

    PlaceForm(&form, area.topLeft() + QPoint(100, 150), true);
    // With the last argument true the form stands above the point: 150 less its height of 100 is
    // 50.
    EXPECT_EQ(form.pos(), area.topLeft() + QPoint(100, 50));
    // Above at the top edge is moved back into the work area.
    PlaceForm(&form, area.topLeft() + QPoint(100, 20), true);
    EXPECT_EQ(form.pos(), area.topLeft() + QPoint(100, 20));
}

TEST(WinUtilsTest, CornersOfAChildControlOnTheScreen)
{
    QWidget form;
    form.setGeometry(100, 100, 300, 200);
    QWidget child(&form);
    child.setGeometry(10, 20, 30, 40);
    form.show();
    QPoint origin = form.mapToGlobal(QPoint(10, 20));
    EXPECT_EQ(GetScreenTopLeft(&child), origin);
    EXPECT_EQ(GetScreenBottomLeft(&child), origin + QPoint(0, 40));
    // The corner is x + width, one past the last pixel: 30 + 1 = 31 here, and 30 - 1 = 29 in the
    // next check.
    EXPECT_EQ(GetScreenTopRightXY(&child, 1, 2), origin + QPoint(31, 2));
    EXPECT_EQ(GetScreenBottomRightOffset(&child, QPoint(-1, -1)), origin + QPoint(29, 39));
}

TEST(WinUtilsTest, CodePagesIncludeWindows1252)
{
    QStringList list{"old"};
    ASSERT_TRUE(GetCodePageList(list, "Default"));
    EXPECT_EQ(list.first(), "Default");
    EXPECT_TRUE(list.contains("ANSI - Latin I - (1252)"));
    // The list is replaced, not extended.
    EXPECT_FALSE(list.contains("old"));
    EXPECT_EQ(CodePageOfEntry("ANSI - Latin I - (1252)"), 1252);
    EXPECT_EQ(CodePageOfEntry("Default"), 0);
}

} // namespace
