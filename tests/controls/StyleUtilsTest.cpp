#include "controls/StyleUtils.h"
#include "controls/SvgIcons.h"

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

// Status colours stay readable on the dark style: too little lightness
// between text and background brings the text to the far side, keeping its
// hue; readable pairs stay as they are.
TEST(StyleUtilsTest, ReadableTextColor)
{
    struct Case { const char *What; QColor Text, Background; bool Kept; };
    const QColor darkGrey(53, 53, 53), lightGrey(239, 239, 239);
    const Case cases[] = {
        {"dark blue on the dark style", QColor(0, 48, 80), darkGrey, false},
        {"the restore's blue on the dark style", QColor(0, 100, 160), darkGrey, false},
        {"red on the dark style", QColor(255, 0, 0), darkGrey, false},
        {"dark blue on the light style", QColor(0, 48, 80), lightGrey, true},
        {"red on the light style", QColor(255, 0, 0), lightGrey, true},
        {"white on the dark style", QColor(255, 255, 255), darkGrey, true},
        {"pale yellow on the light style", QColor(255, 255, 150), lightGrey, false},
    };
    for (const Case &c : cases) {
        const QColor r = ReadableTextColor(c.Text, c.Background);
        EXPECT_GE(std::abs(r.lightness() - c.Background.lightness()), 100) << c.What;
        if (c.Kept) {
            EXPECT_EQ(r, c.Text) << c.What;
        } else {
            EXPECT_NEAR(r.hslHue(), c.Text.hslHue(), 2) << c.What;
        }
    }
}

// A dark GTK theme wins; else the portal's scheme when it states one; else
// the palette the program started with.
TEST(StyleUtilsTest, DesktopPrefersDark)
{
    struct Case { const char *GtkTheme; std::optional<std::uint32_t> Scheme; bool StartDark, Dark; };
    const Case cases[] = {
        {"Adwaita:dark", 2, false, true},
        {"Adwaita:DARK", std::nullopt, false, true},
        {"Adwaita", 1, false, true},
        {"", 1, false, true},
        {"", 2, true, false},
        {"", 0, true, true},
        {"", 0, false, false},
        {"", std::nullopt, true, true},
        {"", std::nullopt, false, false},
        {"Adwaita-dark", std::nullopt, false, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DesktopPrefersDark(QString::fromLatin1(c.GtkTheme), c.Scheme, c.StartDark), c.Dark)
            << c.GtkTheme << " " << (c.Scheme ? int(*c.Scheme) : -1) << " " << c.StartDark;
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

namespace {

// On a dark palette the ink of monochrome drawings (dark greys, black)
// takes the text colour and their paper (light greys, white, the palest
// tints) the buttons' face; colours, middle greys and light palettes stay as
// drawn, but for colours too faint on the dark window, which are lifted.
TEST(StyleUtilsTest, MonochromeIconsTakeTheTextColourOfADarkPalette)
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor("#2b2b2b"));
    dark.setColor(QPalette::WindowText, QColor("#eeeeee"));
    dark.setColor(QPalette::Button, QColor("#353535"));
    QPalette light;
    light.setColor(QPalette::Window, QColor("#efefef"));
    light.setColor(QPalette::WindowText, QColor("#000000"));
    const struct
    {
        const char *Svg;
        const char *Dark; // after AdaptSvgColors on the dark palette
    } Cases[] = {
        {R"(<path stroke="#5f6368"/>)", R"(<path stroke="#eeeeee"/>)"},
        {R"(<path d="M4 6h9" stroke="#444" fill="#000"/>)", R"(<path d="M4 6h9" stroke="#eeeeee" fill="#eeeeee"/>)"},
        {R"(<path style="fill:#333333;stroke:#1a73e8"/>)", R"(<path style="fill:#eeeeee;stroke:#1a73e8"/>)"},
        // Colours fainter on the dark window than 3:1 are lifted to that.
        {R"(<path stroke="#c5221f" fill="none"/>)", R"(<path stroke="#dd2c29" fill="none"/>)"},
        {R"(<path fill="#ffffff"/><use href="#abc"/>)", R"(<path fill="#353535"/><use href="#abc"/>)"},
        {R"(<rect fill="#e8eaed" stroke="#5f6368"/>)", R"(<rect fill="#353535" stroke="#eeeeee"/>)"},
        {R"(<path stroke="#9aa0a6"/>)", R"(<path stroke="#9aa0a6"/>)"},
        {R"(<rect fill="#e8f0fe" stroke="#5f6368"/>)", R"(<rect fill="#353535" stroke="#eeeeee"/>)"},
        {R"(<circle fill="#e6f4ea" stroke="#188038"/>)", R"(<circle fill="#353535" stroke="#198539"/>)"},
        {R"(<rect fill="#c8e3fe"/><path fill="#fbbc04"/>)", R"(<rect fill="#c8e3fe"/><path fill="#fbbc04"/>)"},
        {R"(<style>.ColorScheme-Text { color:#232629; }</style>)", R"(<style>.ColorScheme-Text { color:#eeeeee; }</style>)"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Svg);
        EXPECT_EQ(AdaptSvgColors(C.Svg, dark).toStdString(), std::string(C.Dark));
        if (!QByteArray(C.Svg).contains("ColorScheme")) {
            EXPECT_EQ(AdaptSvgColors(C.Svg, light).toStdString(), std::string(C.Svg));
        }
    }
}

} // namespace
