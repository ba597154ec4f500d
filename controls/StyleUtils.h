// Light and dark styles: the light style is the palette the program started
// with, the dark style a dark palette on the Fusion style. Controls take their
// colours from the active style. Colours are written as in the settings files
// and forms: TColor values $00BBGGRR, system colours with the high byte set.
#pragma once

#include <QColor>
#include <QString>

#include <cstdint>
#include <optional>

using TColor = std::uint32_t;

// System colours (resolved through the active palette).
constexpr TColor clWindow = 0xFF000005;
constexpr TColor clWindowFrame = 0xFF000006;
constexpr TColor clWindowText = 0xFF000008;
constexpr TColor clHighlight = 0xFF00000D;
constexpr TColor clHighlightText = 0xFF00000E;
constexpr TColor clBtnFace = 0xFF00000F;
constexpr TColor clBtnShadow = 0xFF000010;
constexpr TColor clGrayText = 0xFF000011;
constexpr TColor clBtnText = 0xFF000012;
constexpr TColor clBtnHighlight = 0xFF000014;
// Plain colours.
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;

// The colour of a TColor in the active palette.
QColor ColorToQColor(TColor Color);
// The TColor of a plain colour.
TColor QColorToColor(const QColor &Color);

// Colours of style elements.
enum TStyleColor { scPanel, scComboBox, scWindow, scEdit, scButtonNormal, scBorder };
// Font colours of style elements.
enum TStyleFont { sfPanelTextNormal, sfWindowTextNormal, sfButtonTextNormal, sfEditBoxTextNormal };

// Text as it stays readable on Background: a colour too close to the
// background in lightness (the dark blue of a final status on the dark
// style's grey) takes a lightness far enough from it, on the side of the
// background's text; hue and saturation stay.
QColor ReadableTextColor(const QColor &Text, const QColor &Background);

// 0 for equal values; 255 when exactly one of them is a system colour; else
// sqrt((dR^2 + dG^2 + dB^2) / 3) rounded to the nearest (halves to even).
int ColorDistance(TColor C1, TColor C2);

// Name of the dark style the main program passes to SetDarkStyleName.
inline const QString DefaultDarkStyleName = QStringLiteral("Windows10 Dark");

// The style active at program start ("Light").
QString StartStyleName();
QString LightStyleName();
QString DarkStyleName();
// Name of the active style.
QString ActiveStyleName();

// The desktop's colour scheme as its settings portal tells it
// (org.freedesktop.appearance color-scheme): 0 no preference, 1 dark,
// 2 light; empty when there is no session bus or no portal answers.
std::optional<std::uint32_t> PortalColorScheme();
// Whether a desktop prefers dark windows: GTK_THEME naming a ":dark"
// variant wins; else the portal's scheme when it states one; else the
// palette the program started with.
bool DesktopPrefersDark(const QString &GtkTheme, std::optional<std::uint32_t> ColorScheme, bool StartPaletteDark);
// DesktopPrefersDark of this desktop.
bool IsWindowsDarkMode();
// LightStyleName := StartStyleName; DarkStyleName := StyleName.
void SetDarkStyleName(const QString &StyleName);
// Makes the dark (or light) style active when it is not; an unknown style
// name is reported as an error message and changes nothing.
void SwitchStyle(bool Dark);
// SwitchStyle(IsWindowsDarkMode()).
void ApplySystemStyle();
// True while a style other than the start style is active.
bool IsVclStyleActive();
// Default under the start style, else the active style's colour.
TColor GetStyledColor(TStyleColor Color, TColor Default);
TColor GetStyledFontColor(TStyleFont Font, TColor Default);
// Color under the start style; else a system colour resolved in the active
// style (plain colours stay).
TColor GetStyledSystemColor(TColor Color);
