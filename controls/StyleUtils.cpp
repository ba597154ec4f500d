/*
 * Switches the application between its starting palette and a built-in dark one, and answers the
 * controls' colour questions from whichever is active. One shared state, filled on first access,
 * holds the starting palette and the light, dark and active style names. SetDarkStyleName
 * registers a dark name without applying it; SwitchStyle then installs style and palette and
 * records the active name, which the styled colour getters test before they look into the
 * application palette. ApplySystemStyle makes the choice from the environment, the desktop portal
 * and the starting palette.
 */
#include "controls/StyleUtils.h"

#include "core/text/ExtSysUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/text/Translate.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include <cmath>
#include <cstdlib>
#include <optional>

namespace {

const QString LightName = QStringLiteral("Light");

struct TStyleState
{
    std::optional<QPalette> StartPalette; // captured at first use
    QString Light = LightName;
    // Until SetDarkStyleName runs, the dark name equals the light one, so SwitchStyle(true) finds
    // its target already active and returns.
    QString Dark = LightName;
    QString Active = LightName;
};

// The capture is tried again on later calls while no QApplication exists. SwitchStyle calls this
// before it sets a palette, so the copy holds the starting colours and not the dark ones.
TStyleState &State()
{
    static TStyleState state;
    if (!state.StartPalette && qApp)
        state.StartPalette = QApplication::palette();
    return state;
}

// A non-zero high byte marks a system colour: clWindow (0xFF000005) passes, clWhite (0xFFFFFF)
// does not.
bool IsSystemColor(TColor Color)
{
    return (Color & 0xFF000000u) != 0;
}

// Fusion draws the edge of a check box or a radio button a shade darker
// than the window: on a dark window it vanishes against the indicator's
// dark face. On a dark palette the edge is drawn again, between the
// window's colour and the text's; a chosen tool button is marked too.
class TIndicatorEdgeStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    // The base style paints first and the additions go on top of it. Colours come from the
    // option's palette, so a widget with a palette of its own is judged by that one.
    void drawPrimitive(PrimitiveElement Element, const QStyleOption *Option, QPainter *Painter,
                       const QWidget *Widget) const override
    {
        QProxyStyle::drawPrimitive(Element, Option, Painter, Widget);
        const QPalette &palette = Option->palette;
        const QColor window = palette.color(QPalette::Window);
        const QColor text = palette.color(QPalette::WindowText);
        if (text.lightness() <= window.lightness())
            return; // a light palette: Fusion's edge and pressed look show
        if (Element == PE_PanelButtonTool && (Option->state & State_On)) {
            MarkChosen(Option, Painter);
            return;
        }
        if (Element != PE_IndicatorCheckBox && Element != PE_IndicatorRadioButton)
            return;
        const qreal share = Option->state & State_Enabled ? EnabledEdgeShare : DisabledEdgeShare;
        // With the dark palette an enabled edge lies halfway from the window's 53 to the text's
        // 238: 53 + 185 * 0.5, about 145 per channel.
        const QColor edge = QColor::fromRgbF(window.redF() + (text.redF() - window.redF()) * share,
                                             window.greenF() + (text.greenF() - window.greenF()) * share,
                                             window.blueF() + (text.blueF() - window.blueF()) * share);
        // The caller goes on drawing with the same painter, so pen, brush and hints are put back
        // afterwards.
        Painter->save();
        Painter->setBrush(Qt::NoBrush);
        Painter->setPen(QPen(edge, 1));
        if (Element == PE_IndicatorCheckBox) {
            Painter->setRenderHint(QPainter::Antialiasing, false);
            // A one-pixel pen puts the right and bottom lines one pixel beyond the given size, so
            // the rectangle shrinks by one to stay within the indicator.
            Painter->drawRect(Option->rect.adjusted(0, 0, -1, -1));
        } else {
            Painter->setRenderHint(QPainter::Antialiasing, true);
            // The inset keeps the smoothed line, half a pixel to each side of the curve, inside
            // the indicator's rectangle.
            Painter->drawEllipse(QRectF(Option->rect).adjusted(1, 1, -1, -1));
        }
        Painter->restore();
    }

private:
    // Fusion's pressed look of a chosen tool button (a page button) is a
    // shade darker than the dark window: it is given the highlight's tint
    // and edge instead.
    static void MarkChosen(const QStyleOption *Option, QPainter *Painter)
    {
        QColor tint = Option->palette.color(QPalette::Highlight);
        // Copied before the alpha is set, so the edge stays opaque while the fill lets the button
        // beneath show through.
        const QColor edge = tint;
        tint.setAlphaF(ChosenTint);
        Painter->save();
        Painter->setRenderHint(QPainter::Antialiasing, false);
        Painter->setPen(QPen(edge, 1));
        Painter->setBrush(tint);
        Painter->drawRect(Option->rect.adjusted(0, 0, -1, -1));
        Painter->restore();
    }

    static constexpr qreal ChosenTint = 0.35;
    static constexpr qreal EnabledEdgeShare = 0.5;
    // Nearer the disabled text than the window: a disabled box or circle
    // stands off its face and the group around it as far as in the light
    // style (a quarter of the way left it all but invisible).
    static constexpr qreal DisabledEdgeShare = 0.6;
};

QPalette DarkPalette()
{
    const QColor window(0x35, 0x35, 0x35), base(0x2a, 0x2a, 0x2a), text(0xee, 0xee, 0xee);
    const QColor disabled(0x80, 0x80, 0x80), highlight(0x2a, 0x82, 0xda);
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(0x42, 0x42, 0x42));
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabled);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    // The bevel shades are ordered around the window's 0x35: Light and Midlight above it, Mid,
    // Dark and Shadow below.
    p.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
    p.setColor(QPalette::Midlight, QColor(0x45, 0x45, 0x45));
    p.setColor(QPalette::Mid, QColor(0x28, 0x28, 0x28));
    p.setColor(QPalette::Dark, QColor(0x1e, 0x1e, 0x1e));
    p.setColor(QPalette::Shadow, QColor(0x14, 0x14, 0x14));
    p.setColor(QPalette::Link, highlight);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    // setColor without a group writes the role for active, inactive and disabled alike, so these
    // greys must come last or they would be overwritten.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    return p;
}

// clBtnFace has no case of its own and reaches Button through the default, as does a system value
// not listed here.
QPalette::ColorRole RoleOf(TColor SystemColor)
{
    switch (SystemColor) {
    case clWindow:
        return QPalette::Base;
    case clWindowFrame:
        return QPalette::Shadow;
    case clWindowText:
        return QPalette::WindowText;
    case clHighlight:
        return QPalette::Highlight;
    case clHighlightText:
        return QPalette::HighlightedText;
    case clBtnShadow:
        return QPalette::Mid;
    case clGrayText:
        return QPalette::PlaceholderText;
    case clBtnText:
        return QPalette::ButtonText;
    case clBtnHighlight:
        return QPalette::Light;
    default:
        return QPalette::Button;
    }
}

// Any name but the light one counts as dark, ignoring case, so an unknown name passes too;
// SwitchStyle refuses those before it applies anything.
bool IsDarkName(const QString &Name)
{
    return Name.compare(LightName, Qt::CaseInsensitive) != 0;
}

} // namespace

// Red sits in the lowest byte: clRed, 0x0000FF, gives red 255, green 0, blue 0. A system colour is
// looked up at call time, so a result kept across a style switch still has the old style's colour.
QColor ColorToQColor(TColor Color)
{
    if (IsSystemColor(Color))
        return QApplication::palette().color(RoleOf(Color));
    return QColor(Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF);
}

// Alpha is dropped and the high byte stays zero, so the result is a plain colour: QColor(0x2a,
// 0x82, 0xda) becomes 0xDA822A.
TColor QColorToColor(const QColor &Color)
{
    return TColor(Color.red()) | TColor(Color.green()) << 8 | TColor(Color.blue()) << 16;
}

QColor ReadableTextColor(const QColor &Text, const QColor &Background)
{
    // Lightness steps (of 255) that text needs from its background.
    constexpr int MinContrast = 110;
    const int background = Background.lightness();
    if (std::abs(Text.lightness() - background) >= MinContrast)
        return Text;
    const bool darkBackground = background < 128;
    // Dark blue (0, 0, 128) has lightness 64, only 11 from a window of 53, so it is raised to 53 +
    // 110 = 163. On a light background of 240 the same step goes down, to 130.
    const int lightness = darkBackground ? std::min(255, background + MinContrast)
                                         : std::max(0, background - MinContrast);
    QColor readable = Text.toHsl();
    // A grey has hue -1, which setHsl accepts, so it stays grey.
    readable.setHsl(readable.hslHue(), readable.hslSaturation(), lightness, readable.alpha());
    return readable.toRgb();
}

int ColorDistance(TColor C1, TColor C2)
{
    if (C1 == C2)
        return 0;
    if (IsSystemColor(C1) != IsSystemColor(C2))
        return 255;
    double sum = 0;
    for (int shift : {0, 8, 16}) {
        double d = double((C1 >> shift) & 0xFF) - double((C2 >> shift) & 0xFF);
        sum += d * d;
    }
    // Black against clRed: 255 squared over 3 is 21675, whose root rounds to 147.
    return static_cast<int>(std::nearbyint(std::sqrt(sum / 3)));
}

QString StartStyleName()
{
    return LightName;
}

QString LightStyleName()
{
    return State().Light;
}

QString DarkStyleName()
{
    return State().Dark;
}

QString ActiveStyleName()
{
    return State().Active;
}

std::optional<std::uint32_t> PortalColorScheme()
{
    // Without an address libdbus would try to launch a bus of its own.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return std::nullopt;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call.setArguments({QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme")});
    constexpr int TimeoutMs = 2000;
    // Blocks the calling thread until the portal replies, for two seconds at most.
    const QDBusMessage reply = bus.call(call, QDBus::Block, TimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // Read wraps the value in one variant more than the setting has.
    QVariant value = reply.arguments().front();
    // Unwrapping in a loop accepts the value at whatever depth of variants it arrives.
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const std::uint32_t scheme = value.toUInt(&ok);
    return ok ? std::optional<std::uint32_t>(scheme) : std::nullopt;
}

// An empty ColorScheme equals neither constant, so no answer and 0 both fall through to the
// starting palette. A theme such as "Adwaita:dark" decides before the portal's value is looked at,
// even when that is 2.
bool DesktopPrefersDark(const QString &GtkTheme, std::optional<std::uint32_t> ColorScheme, bool StartPaletteDark)
{
    constexpr std::uint32_t PreferDark = 1, PreferLight = 2;
    if (GtkTheme.endsWith(QStringLiteral(":dark"), Qt::CaseInsensitive))
        return true;
    if (ColorScheme == PreferDark)
        return true;
    if (ColorScheme == PreferLight)
        return false;
    return StartPaletteDark;
}

// Judges the captured palette and not the current one, which after a switch to dark would pass off
// the program's own colours as the desktop's wish. With no captured palette that last test counts
// as light.
bool IsWindowsDarkMode()
{
    TStyleState &state = State();
    return DesktopPrefersDark(qEnvironmentVariable("GTK_THEME"), PortalColorScheme(),
                              state.StartPalette && state.StartPalette->color(QPalette::Window).lightness() < 128);
}

void SetDarkStyleName(const QString &StyleName)
{
    TStyleState &state = State();
    state.Light = StartStyleName();
    state.Dark = StyleName;
}

void SwitchStyle(bool Dark)
{
    TStyleState &state = State();
    QString target = Dark ? state.Dark : state.Light;
    if (target.compare(state.Active, Qt::CaseInsensitive) == 0)
        return;
    if (IsDarkName(target) && target.compare(DefaultDarkStyleName, Qt::CaseInsensitive) != 0) {
        ShowErrorMessage(SafeFormat(Tr("Style \"%s\" not found"), {target}));
        return;
    }
    if (IsDarkName(target)) {
        // Palettes apply fully only on Fusion; the platform styles draw their own colours.
        if (!dynamic_cast<TIndicatorEdgeStyle *>(QApplication::style()))
            QApplication::setStyle(new TIndicatorEdgeStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
        QApplication::setPalette(DarkPalette());
    } else if (state.StartPalette) {
        QApplication::setPalette(*state.StartPalette);
    }
    state.Active = target;
}

void ApplySystemStyle()
{
    SwitchStyle(IsWindowsDarkMode());
}

bool IsVclStyleActive()
{
    return IsDarkName(State().Active);
}

TColor GetStyledColor(TStyleColor Color, TColor Default)
{
    if (!IsVclStyleActive())
        return Default;
    QPalette p = QApplication::palette();
    switch (Color) {
    case scPanel:
    case scButtonNormal:
        return QColorToColor(p.color(QPalette::Window));
    case scComboBox:
    case scEdit:
    case scWindow:
        return QColorToColor(p.color(QPalette::Base));
    case scBorder:
        return QColorToColor(p.color(QPalette::Mid));
    }
    // Reached for a value outside the cases, which keeps the caller's colour.
    return Default;
}

TColor GetStyledFontColor(TStyleFont Font, TColor Default)
{
    if (!IsVclStyleActive())
        return Default;
    QPalette p = QApplication::palette();
    switch (Font) {
    case sfButtonTextNormal:
        return QColorToColor(p.color(QPalette::ButtonText));
    case sfEditBoxTextNormal:
        return QColorToColor(p.color(QPalette::Text));
    case sfPanelTextNormal:
    case sfWindowTextNormal:
        return QColorToColor(p.color(QPalette::WindowText));
    }
    return Default;
}

// The result of a lookup is a plain colour, so passing it in again changes nothing. Under the
// light style a system colour comes back unresolved, and ColorToQColor can still resolve it when
// painting.
TColor GetStyledSystemColor(TColor Color)
{
    if (!IsVclStyleActive() || !IsSystemColor(Color))
        return Color;
    return QColorToColor(ColorToQColor(Color));
}
