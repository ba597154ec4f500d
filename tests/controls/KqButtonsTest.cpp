#include "controls/KqButtons.h"

#include "controls/ButtonRowFit.h"
#include "controls/ScreenFit.h"
#include "controls/SvgIcons.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTimer>
#include <QTest>
#include <QVBoxLayout>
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

TEST(KqButtonsTest, ButtonsGiveWayInOrderUntilTheRowFits)
{
    // Three buttons of 100 pixels that shrink to 40; 50 taken by the rest.
    const std::vector<TGiveWayWidths> Three{{100, 40}, {100, 40}, {100, 40}};
    const struct
    {
        int Available;
        int Expected;
    } cases[] = {
        {1000, 0}, {350, 0}, {349, 1}, {290, 1}, {289, 2}, {230, 2}, {229, 3}, {170, 3}, {10, 3},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GlyphOnlyCount(c.Available, 50, Three), c.Expected) << c.Available;
    EXPECT_EQ(GlyphOnlyCount(0, 0, {}), 0);
    // A wide button giving way early frees more than its share.
    EXPECT_EQ(GlyphOnlyCount(200, 0, {{160, 40}, {60, 40}}), 1);
}

TEST(KqButtonsTest, RowShowsCaptionsWhereThereIsRoomAndIconsWhereNot)
{
    QWidget Row;
    auto *Layout = new QHBoxLayout(&Row);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(6);
    const int Gaps = 3 * 6 + 2;
    auto *Label = new QLabel(QStringLiteral("Task"), &Row);
    Layout->addWidget(Label, 1);
    TSVGIconImageList Images({QStringLiteral("add"), QStringLiteral("start")}, 24, &Row);
    std::vector<TKqButton *> Buttons;
    for (const char *Caption : {"&Start backup", "&New task", "Version &info"}) {
        auto *B = new TKqButton(&Row);
        B->SetImages(&Images);
        B->SetImageIndex(0);
        B->setText(QString::fromUtf8(Caption));
        Layout->addWidget(B);
        Buttons.push_back(B);
    }
    new TButtonRowFit(&Row, {Buttons[2], Buttons[1], Buttons[0]});
    ASSERT_LT(Buttons[0]->GlyphOnlySizeHint().width(), Buttons[0]->CaptionSizeHint().width());
    EXPECT_EQ(Buttons[0]->GlyphOnlySizeHint().height(), Buttons[0]->CaptionSizeHint().height());

    const auto GlyphOnly = [&] {
        std::vector<bool> Result;
        for (TKqButton *B : Buttons)
            Result.push_back(B->GlyphOnly());
        return Result;
    };
    const auto Show = [&](int Width) {
        Row.resize(Width, 60);
        Row.show();
        QApplication::sendPostedEvents();
        Layout->activate();
        // Each button is as wide as what it draws needs.
        for (TKqButton *B : Buttons)
            EXPECT_GE(B->width(), B->sizeHint().width()) << Width << " " << B->text().toStdString();
    };
    Show(2000);
    EXPECT_EQ(GlyphOnly(), (std::vector<bool>{false, false, false}));
    // Short of room: the last of the order keeps its caption longest.
    Show(Label->minimumSizeHint().width() + 3 * Buttons[0]->GlyphOnlySizeHint().width() + Gaps);
    EXPECT_EQ(GlyphOnly(), (std::vector<bool>{true, true, true}));
    Show(Label->minimumSizeHint().width() + Buttons[0]->CaptionSizeHint().width()
         + Buttons[1]->GlyphOnlySizeHint().width() + Buttons[2]->GlyphOnlySizeHint().width() + Gaps);
    EXPECT_EQ(GlyphOnly(), (std::vector<bool>{false, true, true}));
    // A hidden button leaves its room to the others; the mnemonic stays.
    Buttons[0]->hide();
    QApplication::sendPostedEvents();
    Layout->activate();
    EXPECT_FALSE(Buttons[1]->GlyphOnly());
    EXPECT_EQ(Buttons[1]->text(), QStringLiteral("&New task"));
    Show(2000);
    EXPECT_EQ(GlyphOnly(), (std::vector<bool>{false, false, false}));
}

} // namespace

// A row of buttons beside a text that wraps, on a page that scrolls: the
// caption that fits wraps the text, the taller page grows a scroll bar, the
// row loses the bar's width and the caption goes, the text takes one line,
// the bar goes, the caption comes back ... each resize within the last one
// until the stack ran out. The window is sized where that would happen: the
// row settles, and stays as it is once settled.
TEST(KqButtonsTest, RowOnAScrolledPageSettles)
{
    constexpr int Below = 200; // the rest of the page
    TSVGIconImageList Images({QStringLiteral("add")}, 24);
    auto *Page = new QWidget;
    auto *Column = new QVBoxLayout(Page);
    Column->setContentsMargins(0, 0, 0, 0);
    Column->setSpacing(0);
    auto *Row = new QWidget(Page);
    auto *Layout = new QHBoxLayout(Row);
    Layout->setContentsMargins(0, 0, 0, 0);
    auto *Text = new QLabel(Row);
    Text->setWordWrap(true);
    QFont Large = Text->font();
    Large.setPointSizeF(Large.pointSizeF() * 2);
    Text->setFont(Large);
    Layout->addWidget(Text, 1);
    auto *Button = new TKqButton(Row);
    Button->SetImages(&Images);
    Button->SetImageIndex(0);
    Button->setText(QStringLiteral("&Start backup"));
    Layout->addWidget(Button);
    new TButtonRowFit(Row, {Button});
    Column->addWidget(Row);
    auto *Rest = new QWidget(Page);
    Rest->setFixedHeight(Below);
    Column->addWidget(Rest);
    QWidget Window;
    auto *Outer = new QVBoxLayout(&Window);
    Outer->setContentsMargins(0, 0, 0, 0);
    auto *Area = new TFitScrollArea(Page, &Window);
    Outer->addWidget(Area);

    // A width where the caption fits without the scroll bar and not beside
    // it, and a text that wraps beside the caption and not beside the icon.
    const int Bar = Area->verticalScrollBar()->sizeHint().width();
    const int Caption = Button->CaptionSizeHint().width();
    const int Glyph = Button->GlyphOnlySizeHint().width();
    const int Gap = Layout->spacing() >= 0 ? Layout->spacing()
                                           : Row->style()->layoutSpacing(QSizePolicy::Label, QSizePolicy::PushButton,
                                                                         Qt::Horizontal);
    ASSERT_GT(Caption - Glyph, Bar + 2);
    int Width = 0;
    for (int Words = 1; Words < 100 && !Width; ++Words) {
        Text->setText(QStringLiteral("ab ").repeated(Words).trimmed());
        const int Least = Layout->itemAt(0)->minimumSize().width() + Gap;
        const int Candidate = Least + Caption + Bar / 2;
        const int OneLine = Text->fontMetrics().horizontalAdvance(Text->text()) + 2;
        if (OneLine > Candidate - Caption - Gap && OneLine <= Candidate - Bar - Glyph - Gap)
            Width = Candidate;
    }
    ASSERT_GT(Width, 0) << "no text wraps beside the caption only";
    // High enough for the text on one line, too low for two.
    const int Height = std::max(Button->sizeHint().height(), Text->fontMetrics().height()) + Below;
    ASSERT_GT(2 * Text->fontMetrics().lineSpacing(), Button->sizeHint().height());

    // An explicit minimum below the page's, as a form's design size.
    Window.setMinimumSize(Width / 2, Height / 2);
    Window.resize(Width, Height + 100);
    Window.show();
    QApplication::sendPostedEvents();
    Window.resize(Width, Height);
    QApplication::sendPostedEvents();
    const bool Settled = Button->GlyphOnly();
    for (int i = 0; i < 3; ++i) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
    EXPECT_EQ(Button->GlyphOnly(), Settled);
}
