/*
 * Draws a check box as a sliding switch and reports a size that fits the drawing. The checked
 * state kept by QCheckBox alone decides the thumb's place, its colour and the caption, so there is
 * no second state to keep in step. Setters store their values and ask for a repaint, and lengths
 * are scaled to the form's dpi at each use.
 */
#include "controls/ToggleSwitch.h"

#include "controls/WinUtils.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace {

// At 96 dpi.
constexpr int TrackWidth = 40;
constexpr int TrackHeight = 20;
constexpr int ThumbMargin = 3;
constexpr int CaptionGap = 8;

} // namespace

TToggleSwitch::TToggleSwitch(QWidget *Parent) : QCheckBox(Parent)
{
    setCursor(Qt::PointingHandCursor);
    connect(this, &QCheckBox::toggled, this, [this] {
        updateGeometry();
        update();
    });
}

void TToggleSwitch::SetStateCaptions(const QString &On, const QString &Off)
{
    FOnCaption = On;
    FOffCaption = Off;
    updateGeometry();
    update();
}

void TToggleSwitch::SetThumbColors(const QColor &On, const QColor &Off)
{
    FOnColor = On;
    FOffColor = Off;
    update();
}

QSize TToggleSwitch::TrackSize() const
{
    return QSize(ScaleToFormDpi(TrackWidth, this), ScaleToFormDpi(TrackHeight, this));
}

QSize TToggleSwitch::sizeHint() const
{
    const QSize track = TrackSize();
    const QFontMetrics fm(font());
    // The wider caption counts, so the width stays the same when the state changes. A track of 40,
    // a gap of 8 and captions 24 and 18 wide give 40 + 8 + 24 + 2 = 74; without captions it is 42.
    const int caption = std::max(fm.horizontalAdvance(FOnCaption), fm.horizontalAdvance(FOffCaption));
    return QSize(track.width() + (caption > 0 ? ScaleToFormDpi(CaptionGap, this) + caption : 0) + 2,
                 std::max(track.height(), fm.height()) + 2);
}

bool TToggleSwitch::hitButton(const QPoint &Pos) const
{
    // The whole widget reacts to a click, caption included.
    return rect().contains(Pos);
}

void TToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QSize track = TrackSize();
    // The track starts at 1 because the focus frame below reaches one pixel further out.
    const QRectF trackRect(1, (height() - track.height()) / 2.0, track.width(), track.height());
    const qreal radius = trackRect.height() / 2;
    const QPalette &pal = palette();
    p.setPen(QPen(pal.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Mid), 1));
    p.setBrush(pal.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Base));
    p.drawRoundedRect(trackRect, radius, radius);

    const qreal margin = ScaleToFormDpi(ThumbMargin, this);
    const qreal thumb = trackRect.height() - 2 * margin;
    // For a 40 by 20 track and a margin of 3 the thumb is 14 wide. The track runs from 1 to 41, so
    // x is 41 - 3 - 14 = 24 when on and 4 when off.
    const qreal x = isChecked() ? trackRect.right() - margin - thumb : trackRect.left() + margin;
    QColor color = ThumbColor();
    // A disabled switch loses its state colour; position and caption still show the state.
    if (!isEnabled())
        color = pal.color(QPalette::Disabled, QPalette::WindowText);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(x, trackRect.top() + margin, thumb, thumb));

    const QString caption = StateCaption();
    if (!caption.isEmpty()) {
        p.setPen(pal.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        const int left = int(trackRect.right()) + ScaleToFormDpi(CaptionGap, this);
        p.drawText(QRect(left, 0, width() - left, height()), Qt::AlignLeft | Qt::AlignVCenter, caption);
    }
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = trackRect.toAlignedRect().adjusted(-1, -1, 1, 1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
}
