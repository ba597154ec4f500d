#include "controls/IndentedCombo.h"

#include "controls/StyleUtils.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

int Distance(const QColor &A, const QColor &B)
{
    return std::max({std::abs(A.red() - B.red()), std::abs(A.green() - B.green()), std::abs(A.blue() - B.blue())});
}

// The box and its open list in the light and the dark style: every text
// after a blank, the list on the style's list colours, the chosen item on
// its selection colours.
TEST(IndentedComboTest, ItemsAndTheChoiceAreDrawnAfterABlankInTheStyleColours)
{
    SetDarkStyleName(DefaultDarkStyleName);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        SwitchStyle(dark);
        TIndentedComboBox box;
        box.addItems({QStringLiteral("All"), QStringLiteral("Time period")});
        box.setCurrentIndex(1);
        EXPECT_EQ(box.ShownText(), QStringLiteral(" Time period"));
        EXPECT_EQ(box.currentText(), QStringLiteral("Time period"));
        auto *delegate = qobject_cast<QStyledItemDelegate *>(box.itemDelegate());
        ASSERT_NE(delegate, nullptr);
        EXPECT_EQ(delegate->displayText(QStringLiteral("All"), QLocale()), QStringLiteral(" All"));

        // The closed box looks as a plain one whose texts begin with a blank,
        // and has room for that blank.
        QComboBox plain;
        plain.addItems({QStringLiteral(" All"), QStringLiteral(" Time period")});
        plain.setCurrentIndex(1);
        EXPECT_GE(box.sizeHint().width(), plain.sizeHint().width());
        box.resize(plain.sizeHint());
        plain.resize(plain.sizeHint());
        EXPECT_EQ(box.grab().toImage(), plain.grab().toImage());

        // The open list: the chosen item on the selection colour, the other
        // on the list colour, each at its left edge where the blank is.
        box.show();
        box.showPopup();
        QAbstractItemView *view = box.view();
        ASSERT_TRUE(QTest::qWaitFor([view] { return view->isVisible(); }, 10000));
        const QImage list = view->viewport()->grab().toImage();
        const auto leftEdge = [&](int Row) {
            const QRect r = view->visualRect(box.model()->index(Row, 0));
            return QColor(list.pixel(r.left() + 3, r.center().y()));
        };
        const QPalette palette = view->palette();
        EXPECT_EQ(leftEdge(0), palette.color(QPalette::Base));
        // The style shades its selection a little.
        EXPECT_LE(Distance(leftEdge(1), palette.color(QPalette::Highlight)), 16) << leftEdge(1).name().toStdString();
        box.hidePopup();
    }
    SwitchStyle(false);
}

} // namespace
