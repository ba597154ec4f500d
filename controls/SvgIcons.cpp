#include "controls/SvgIcons.h"

#include <QApplication>
#include <QColor>
#include <QFile>
#include <QPainter>
#include <QPalette>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

QByteArray BuiltinSvgIcon(const QString &IconName)
{
    QFile f(QStringLiteral(":/builtin/icons/") + IconName + QStringLiteral(".svg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

namespace {

// The neutral colours of a monochrome drawing: its ink (dark grey or
// black) and its paper (light grey or white), both without colour.
constexpr int MaxNeutralSaturation = 40; // of 255
constexpr int MaxInkLightness = 127;
constexpr int MinPaperLightness = 200;
// A tint this pale (a screen's or a page's face) is paper too, whatever
// its hue.
constexpr int MinTintLightness = 230;

bool IsNeutral(const QColor &Color)
{
    return Color.isValid() && Color.hslSaturation() <= MaxNeutralSaturation;
}

// On a dark style a coloured part (a dark green or blue) stands out from
// the window at least as much as graphics must from their background
// (3:1, by relative luminance); a fainter one is lifted to that, keeping
// its hue and saturation.
constexpr double MinGraphicContrast = 3.0;

double RelativeLuminance(const QColor &Color)
{
    const auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(Color.redF()) + 0.7152 * channel(Color.greenF()) + 0.0722 * channel(Color.blueF());
}

double Contrast(const QColor &A, const QColor &B)
{
    const double a = RelativeLuminance(A) + 0.05, b = RelativeLuminance(B) + 0.05;
    return std::max(a, b) / std::min(a, b);
}

// Color made light enough to stand out from the dark Window.
QColor LiftedTint(const QColor &Color, const QColor &Window)
{
    QColor lifted = Color;
    for (int l = Color.lightness(); l <= 255 && Contrast(lifted, Window) < MinGraphicContrast; ++l)
        lifted = QColor::fromHsl(Color.hslHue(), Color.hslSaturation(), l);
    return lifted;
}

} // namespace

QByteArray AdaptSvgColors(const QByteArray &SvgText, const QPalette &Palette)
{
    static const QRegularExpression themed(
        QStringLiteral("(\\.ColorScheme-Text\\s*\\{\\s*color\\s*:\\s*)#[0-9A-Fa-f]{3,6}"));
    static const QRegularExpression painted(
        QStringLiteral("((?:fill|stroke|stop-color|color)\\s*[=:]\\s*\"?)(#(?:[0-9A-Fa-f]{6}|[0-9A-Fa-f]{3}))(?![0-9A-Fa-f])"));
    const QColor ink = Palette.color(QPalette::WindowText);
    QString text = QString::fromUtf8(SvgText);
    const QString original = text;
    // On a dark style the dark ink of the built-in drawings would vanish
    // and their light paper (white, light grey or the palest tint) would
    // glare: ink takes the style's text colour, paper the buttons' face;
    // dark colours are lifted, the others keep theirs.
    if (ink.lightness() > Palette.color(QPalette::Window).lightness()) {
        const QString paper = Palette.color(QPalette::Button).name();
        const QColor window = Palette.color(QPalette::Window);
        QString adapted;
        qsizetype done = 0;
        for (auto it = painted.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const QColor color(m.captured(2));
            const bool neutral = IsNeutral(color);
            QString replacement;
            if (neutral && color.lightness() <= MaxInkLightness)
                replacement = ink.name();
            else if (color.lightness() >= (neutral ? MinPaperLightness : MinTintLightness))
                replacement = paper;
            else if (!neutral && Contrast(color, window) < MinGraphicContrast)
                replacement = LiftedTint(color, window).name();
            else
                continue;
            adapted += QStringView(text).mid(done, m.capturedStart(2) - done);
            adapted += replacement;
            done = m.capturedEnd(2);
        }
        adapted += QStringView(text).mid(done);
        text = adapted;
    }
    // After the drawing's own colours: the theme's text colour is ink, not paper.
    text.replace(themed, QStringLiteral("\\1") + ink.name());
    return text == original ? SvgText : text.toUtf8();
}

// ---- TSVGIconImageList -----------------------------------------------------------

TSVGIconImageList::TSVGIconImageList(const QStringList &Names, int Size, QObject *Parent)
    : QObject(Parent), FSize(Size)
{
    for (const QString &name : Names)
        FItems.append({name, BuiltinSvgIcon(name)});
}

void TSVGIconImageList::SetSize(int Value)
{
    if (Value > 0 && Value != FSize) {
        FSize = Value;
        emit Changed();
    }
}

void TSVGIconImageList::Scale(int D, int M)
{
    if (D > 0 && M > 0)
        SetSize(static_cast<int>((static_cast<qint64>(FSize) * M + D / 2) / D));
}

int TSVGIconImageList::IndexOf(const QString &IconName) const
{
    for (int i = 0; i < FItems.size(); ++i) {
        if (FItems[i].IconName.compare(IconName, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString TSVGIconImageList::IconName(int Index) const
{
    return Index >= 0 && Index < FItems.size() ? FItems[Index].IconName : QString();
}

void TSVGIconImageList::SetSvgText(int Index, const QByteArray &SvgText)
{
    if (Index < 0 || Index >= FItems.size())
        return;
    FItems[Index].SvgText = SvgText;
    emit Changed();
}

QPixmap TSVGIconImageList::Pixmap(int Index, qreal DevicePixelRatio) const
{
    if (Index < 0 || Index >= FItems.size() || FItems[Index].SvgText.isEmpty())
        return {};
    QSvgRenderer renderer(AdaptSvgColors(FItems[Index].SvgText, QApplication::palette()));
    if (!renderer.isValid())
        return {};
    int px = qRound(FSize * DevicePixelRatio);
    QPixmap pm(px, px);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    // Keep the drawing's aspect ratio inside the square.
    QSizeF box = renderer.defaultSize().isEmpty() ? QSizeF(px, px) : QSizeF(renderer.defaultSize());
    box.scale(px, px, Qt::KeepAspectRatio);
    renderer.render(&p, QRectF((px - box.width()) / 2, (px - box.height()) / 2, box.width(), box.height()));
    p.end();
    pm.setDevicePixelRatio(DevicePixelRatio);
    return pm;
}

QIcon TSVGIconImageList::Icon(int Index) const
{
    QPixmap pm = Pixmap(Index, qApp ? qApp->devicePixelRatio() : 1.0);
    return pm.isNull() ? QIcon() : QIcon(pm);
}

// ---- TSVGIconImage ---------------------------------------------------------------

TSVGIconImage::TSVGIconImage(QWidget *Parent) : QWidget(Parent) {}

void TSVGIconImage::SetImageList(TSVGIconImageList *List)
{
    if (FList == List)
        return;
    if (FList)
        disconnect(FList, nullptr, this, nullptr);
    FList = List;
    if (FList)
        connect(FList, &TSVGIconImageList::Changed, this, qOverload<>(&QWidget::update));
    update();
}

void TSVGIconImage::SetImageIndex(int Index)
{
    if (Index != FIndex) {
        FIndex = Index;
        update();
    }
}

void TSVGIconImage::paintEvent(QPaintEvent *)
{
    if (!FList)
        return;
    QPixmap pm = FList->Pixmap(FIndex, devicePixelRatioF());
    if (pm.isNull())
        return;
    QPainter p(this);
    int s = FList->Size();
    p.drawPixmap((width() - s) / 2, (height() - s) / 2, pm);
}
