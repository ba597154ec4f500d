/*
 * Lays out and paints buttons that pair an image list icon with a caption. Both button classes
 * hold a TButtonDraw and hand it their client rectangle, caption and state when painting; it
 * measures both parts, asks LayoutButton for the positions and draws them over the style's
 * background. The push button leaves mouse handling to Qt and adds a size hint, a tool tip and a
 * dialog result. The speed button handles the mouse itself: FDown holds the lasting state, FState
 * the look of the moment, and group members keep each other in step through BroadcastToGroup.
 */
#include "controls/KqButtons.h"

#include <QApplication>
#include <QDialog>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionToolButton>
#include <QToolTip>

namespace {

bool IsVertical(TButtonLayout Layout)
{
    return Layout == blGlyphTop || Layout == blGlyphBottom;
}

} // namespace

// Works along one main axis, the width for left and right and the height for top and bottom, and
// centres both parts on the other. For a 100 x 30 client, a 16 x 16 icon on the left, a 40 x 14
// caption, Margin -1 and Spacing 4, Margin becomes (100 - 60 + 1) / 2 = 20, so the icon starts at
// x 20 and the caption at 20 + 16 + 4 = 40; their y values are 7 and 8.
TButtonPlacement LayoutButton(QSize Client, QSize Glyph, QSize Caption, TButtonLayout Layout,
                              int Margin, int Spacing, bool RightToLeft)
{
    if (RightToLeft) {
        if (Layout == blGlyphLeft)
            Layout = blGlyphRight;
        else if (Layout == blGlyphRight)
            Layout = blGlyphLeft;
    }
    // A default QSize is -1 x -1, which would distort the sums below.
    if (Glyph.isEmpty())
        Glyph = QSize(0, 0);
    if (Caption.isEmpty())
        Caption = QSize(0, 0);
    TButtonPlacement r;
    const int w = Client.width(), h = Client.height();
    const int gw = Glyph.width(), gh = Glyph.height(), tw = Caption.width(), th = Caption.height();
    const bool vertical = IsVertical(Layout);
    // The cross axis is centred.
    if (vertical) {
        r.GlyphPos.setX((w - gw + 1) / 2);
        r.CaptionPos.setX((w - tw + 1) / 2);
    } else {
        r.GlyphPos.setY((h - gh + 1) / 2);
        r.CaptionPos.setY((h - th + 1) / 2);
    }
    // Comes before the margin is worked out, so a lone icon or caption with Margin and Spacing -1
    // is centred and not placed at a third of the room.
    if (Caption.isEmpty() || Glyph.isEmpty())
        Spacing = 0;
    const int room = vertical ? h : w;
    const int glyph = vertical ? gh : gw;
    const int text = vertical ? th : tw;
    if (Margin == -1) {
        if (Spacing < 0) {
            // The free room is cut into three equal parts: before, between and after. With 100
            // wide and 16 + 40 used, Margin and Spacing are both 44 / 3 = 14.
            Margin = (room - (glyph + text)) / 3;
            Spacing = Margin;
        } else {
            Margin = (room - (glyph + Spacing + text) + 1) / 2;
        }
    } else if (Spacing < 0) {
        // With a fixed margin the caption goes midway between the icon and the far edge: Margin 5
        // with the same sizes gives (100 - 21 - 40) / 2 = 19.
        Spacing = ((room - (Margin + glyph)) - text) / 2;
    }
    switch (Layout) {
    case blGlyphLeft:
        r.GlyphPos.setX(Margin);
        r.CaptionPos.setX(Margin + gw + Spacing);
        break;
    case blGlyphRight:
        r.GlyphPos.setX(w - Margin - gw);
        r.CaptionPos.setX(r.GlyphPos.x() - Spacing - tw);
        break;
    case blGlyphTop:
        r.GlyphPos.setY(Margin);
        r.CaptionPos.setY(Margin + gh + Spacing);
        break;
    case blGlyphBottom:
        r.GlyphPos.setY(h - Margin - gh);
        r.CaptionPos.setY(r.GlyphPos.y() - Spacing - th);
        break;
    }
    return r;
}

// ---- TButtonDraw ---------------------------------------------------------------

QSize TButtonDraw::ImageSize() const
{
    // FImages is a QPointer and turns null when the list is destroyed, so a button that outlives
    // its list gets an empty size and Draw skips the icon.
    if (!FImages || FImageIndex < 0 || FImageIndex >= FImages->Count())
        return {};
    return QSize(FImages->Size(), FImages->Size());
}

QSize TButtonDraw::CaptionSize(const QFontMetrics &Metrics, const QString &Caption, int Width,
                               int TextFlags)
{
    if (Caption.isEmpty())
        return {};
    return Metrics.boundingRect(QRect(0, 0, std::max(Width, 1), 10000), TextFlags | Qt::AlignCenter, Caption).size();
}

QRect TButtonDraw::Draw(QPainter &Canvas, const QWidget *Control, QRect Client, QPoint Offset,
                        const QString &Caption, TButtonLayout Layout, int Margin, int Spacing,
                        TButtonState State, int TextFlags) const
{
    QSize glyph = ImageSize();
    QSize text = CaptionSize(Canvas.fontMetrics(), Caption, Client.width(), TextFlags);
    TButtonPlacement at = LayoutButton(Client.size(), glyph, text, Layout, Margin, Spacing,
                                       Control->layoutDirection() == Qt::RightToLeft);
    QPoint origin = Client.topLeft() + Offset;
    if (!glyph.isEmpty()) {
        QPixmap pm = FImages->Pixmap(FImageIndex, Control->devicePixelRatioF());
        if (State == TButtonState::bsDisabled) {
            QStyleOption opt;
            opt.initFrom(Control);
            pm = Control->style()->generatedIconPixmap(QIcon::Disabled, pm, &opt);
        }
        Canvas.drawPixmap(origin + at.GlyphPos, pm);
    }
    QRect captionRect(origin + at.CaptionPos, text);
    if (!Caption.isEmpty()) {
        QPalette::ColorGroup group = State == TButtonState::bsDisabled ? QPalette::Disabled : QPalette::Active;
        Canvas.setPen(Control->palette().color(group, QPalette::ButtonText));
        Canvas.drawText(captionRect, TextFlags | Qt::AlignCenter, Caption);
    }
    return captionRect;
}

// ---- TKqButton -----------------------------------------------------------------

TKqButton::TKqButton(QWidget *Parent) : QPushButton(Parent)
{
    // Connected in the constructor, so it runs before clicked handlers attached later: those find
    // the dialog already ended with FModalResult. In a window that is no QDialog the result has no
    // effect.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (FModalResult == 0)
            return;
        if (auto *dialog = qobject_cast<QDialog *>(window()))
            dialog->done(FModalResult);
    });
}

void TKqButton::SetImages(TSVGIconImageList *Images)
{
    // Without this the old list would go on refreshing the button, and setting the same list twice
    // would connect it twice.
    if (FButtonDraw.Images())
        disconnect(FButtonDraw.Images(), nullptr, this, nullptr);
    FButtonDraw.SetImages(Images);
    if (Images)
        connect(Images, &TSVGIconImageList::Changed, this, &TKqButton::UpdateImages);
    UpdateImages();
}

void TKqButton::SetImageIndex(int Index)
{
    FButtonDraw.SetImageIndex(Index);
    UpdateImages();
}

void TKqButton::UpdateImages()
{
    updateGeometry();
    update();
}

void TKqButton::SetLayout(TButtonLayout Value)
{
    if (Value != FLayout) {
        FLayout = Value;
        UpdateImages();
    }
}

void TKqButton::SetSpacing(int Value)
{
    if (Value != FSpacing) {
        FSpacing = Value;
        UpdateImages();
    }
}

void TKqButton::SetMargin(int Value)
{
    if (Value >= -1 && Value != FMargin) {
        FMargin = Value;
        UpdateImages();
    }
}

void TKqButton::SetWordWrap(bool Value)
{
    if (Value != FWordWrap) {
        FWordWrap = Value;
        UpdateImages();
    }
}

void TKqButton::SetGlyphOnly(bool Value)
{
    if (Value != FGlyphOnly) {
        FGlyphOnly = Value;
        UpdateImages();
    }
}

QSize TKqButton::ContentSizeHint(const QString &Caption) const
{
    QSize glyph = FButtonDraw.ImageSize();
    // Measured without the word wrap flag, so the hint has room for the unwrapped caption even
    // when FWordWrap is set.
    QSize caption = TButtonDraw::CaptionSize(fontMetrics(), Caption, 10000, Qt::TextShowMnemonic);
    int spacing = glyph.isEmpty() || caption.isEmpty() ? 0 : std::max(FSpacing, 0);
    QSize content = IsVertical(FLayout)
        ? QSize(std::max(glyph.width(), caption.width()), glyph.height() + spacing + caption.height())
        : QSize(glyph.width() + spacing + caption.width(), std::max(glyph.height(), caption.height()));
    QStyleOptionButton opt;
    initStyleOption(&opt);
    // Styles give a button with a caption a least width; an icon alone
    // needs none.
    if (Caption.isEmpty())
        opt.text.clear();
    // A 16 x 16 icon above a 40 x 14 caption with spacing 4 makes a content of 40 x 34; the style
    // gets 48 x 38 and adds its own frame.
    return style()->sizeFromContents(QStyle::CT_PushButton, &opt, content + QSize(8, 4), this);
}

QSize TKqButton::CaptionSizeHint() const
{
    return ContentSizeHint(text());
}

QSize TKqButton::GlyphOnlySizeHint() const
{
    // As high as with the caption: a row of both kinds stays even.
    return QSize(ContentSizeHint(QString()).width(), CaptionSizeHint().height());
}

QSize TKqButton::sizeHint() const
{
    return FGlyphOnly ? GlyphOnlySizeHint() : CaptionSizeHint();
}

bool TKqButton::event(QEvent *e)
{
    // Only a button that hides its caption and has no tool tip of its own is served here; the
    // caption is shown without the mnemonic's & character.
    if (e->type() == QEvent::ToolTip && FGlyphOnly && toolTip().isEmpty()) {
        QToolTip::showText(static_cast<QHelpEvent *>(e)->globalPos(), QString(text()).remove(QLatin1Char('&')),
                           this);
        return true;
    }
    return QPushButton::event(e);
}

void TKqButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    // The style is to paint the bevel alone; icon and caption follow through FButtonDraw.
    opt.text.clear();
    opt.icon = QIcon();
    style()->drawControl(QStyle::CE_PushButtonBevel, &opt, &p, this);
    QRect content = style()->subElementRect(QStyle::SE_PushButtonContents, &opt, this);
    QPoint offset = isDown() ? QPoint(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &opt, this),
                                      style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &opt, this))
                             : QPoint();
    int flags = Qt::TextShowMnemonic | (FWordWrap ? Qt::TextWordWrap : 0);
    TButtonState state = isEnabled() ? (isDown() ? TButtonState::bsDown : TButtonState::bsUp) : TButtonState::bsDisabled;
    FButtonDraw.Draw(p, this, content, offset, FGlyphOnly ? QString() : text(), FLayout, FMargin, FSpacing, state, flags);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &opt, this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
}

// ---- TKqSpeedButton ------------------------------------------------------------

TKqSpeedButton::TKqSpeedButton(QWidget *Parent) : QAbstractButton(Parent)
{
    resize(23, 22);
    setAttribute(Qt::WA_Hover);
}

void TKqSpeedButton::SetImages(TSVGIconImageList *Images)
{
    if (FButtonDraw.Images())
        disconnect(FButtonDraw.Images(), nullptr, this, nullptr);
    FButtonDraw.SetImages(Images);
    if (Images)
        connect(Images, &TSVGIconImageList::Changed, this, qOverload<>(&QWidget::update));
    update();
}

void TKqSpeedButton::SetImageIndex(int Index)
{
    if (Index != FButtonDraw.ImageIndex()) {
        FButtonDraw.SetImageIndex(Index);
        update();
    }
}

void TKqSpeedButton::BroadcastToGroup()
{
    // Group 0 means no group. Only direct children of the same parent are reached, so a group
    // can't span two containers.
    if (FGroupIndex == 0 || !parentWidget())
        return;
    const auto siblings = parentWidget()->findChildren<TKqSpeedButton *>(Qt::FindDirectChildrenOnly);
    for (TKqSpeedButton *b : siblings) {
        if (b != this && b->FGroupIndex == FGroupIndex)
            b->ButtonPressed(this);
    }
}

void TKqSpeedButton::ButtonPressed(TKqSpeedButton *Sender)
{
    // Also called when Sender merely joined the group or changed its AllowAllUp. If Sender is up,
    // just the flag is taken over, which keeps it equal in the whole group.
    if (Sender->FDown && FDown) {
        FDown = false;
        FState = TButtonState::bsUp;
        update();
    }
    FAllowAllUp = Sender->FAllowAllUp;
}

void TKqSpeedButton::SetGroupIndex(int Value)
{
    if (Value != FGroupIndex) {
        FGroupIndex = Value;
        BroadcastToGroup();
    }
}

void TKqSpeedButton::SetAllowAllUp(bool Value)
{
    if (Value != FAllowAllUp) {
        FAllowAllUp = Value;
        BroadcastToGroup();
    }
}

void TKqSpeedButton::SetDown(bool Value)
{
    if (FGroupIndex == 0)
        Value = false;
    // A down button in a group without AllowAllUp can't be released this way; it goes up through
    // ButtonPressed when a sibling goes down.
    if (Value == FDown || (FDown && !FAllowAllUp))
        return;
    FDown = Value;
    if (Value) {
        // After a mouse press FState is already bsDown, which paints the same as bsExclusive, so
        // no repaint is needed then.
        if (FState == TButtonState::bsUp)
            update();
        FState = TButtonState::bsExclusive;
        // FDown has to be set by now: ButtonPressed reads it from its Sender to decide whether to
        // release.
        BroadcastToGroup();
    } else {
        FState = TButtonState::bsUp;
        update();
    }
}

void TKqSpeedButton::SetFlat(bool Value)
{
    if (Value != FFlat) {
        FFlat = Value;
        update();
    }
}

void TKqSpeedButton::SetLayout(TButtonLayout Value)
{
    if (Value != FLayout) {
        FLayout = Value;
        update();
    }
}

void TKqSpeedButton::SetSpacing(int Value)
{
    if (Value != FSpacing) {
        FSpacing = Value;
        update();
    }
}

void TKqSpeedButton::SetMargin(int Value)
{
    if (Value >= -1 && Value != FMargin) {
        FMargin = Value;
        update();
    }
}

void TKqSpeedButton::SetTransparent(bool Value)
{
    if (Value != FTransparent) {
        FTransparent = Value;
        // Tells Qt that paintEvent covers the whole rectangle, which holds only while it fills the
        // background, that is when not transparent.
        setAttribute(Qt::WA_OpaquePaintEvent, !Value);
        update();
    }
}

QSize TKqSpeedButton::sizeHint() const
{
    return QSize(23, 22);
}

void TKqSpeedButton::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || !isEnabled()) {
        e->ignore();
        return;
    }
    // A button that is already down keeps its bsExclusive look. The base handler isn't called, so
    // Qt's own pressed logic stays out and mouseReleaseEvent has to call click itself.
    if (!FDown) {
        FState = TButtonState::bsDown;
        update();
    }
    FDragging = true;
}

void TKqSpeedButton::mouseMoveEvent(QMouseEvent *e)
{
    if (!FDragging)
        return;
    bool inside = rect().contains(e->position().toPoint());
    // Dragging out raises the button and dragging back presses it again; one that is down in its
    // group looks down throughout.
    TButtonState state = inside ? (FDown ? TButtonState::bsExclusive : TButtonState::bsDown)
                                : (FDown ? TButtonState::bsExclusive : TButtonState::bsUp);
    if (state != FState) {
        FState = state;
        update();
    }
}

void TKqSpeedButton::mouseReleaseEvent(QMouseEvent *e)
{
    if (!FDragging || e->button() != Qt::LeftButton)
        return;
    FDragging = false;
    bool inside = rect().contains(e->position().toPoint());
    if (FGroupIndex == 0) {
        FState = TButtonState::bsUp;
        update();
    } else if (inside) {
        SetDown(!FDown);
        // SetDown may have refused, so the look is taken from FDown: a group's down button without
        // AllowAllUp stays bsExclusive when clicked again.
        FState = FDown ? TButtonState::bsExclusive : TButtonState::bsUp;
        update();
    } else {
        FState = FDown ? TButtonState::bsExclusive : TButtonState::bsUp;
        update();
    }
    // Comes after FDown and FState are settled, so clicked handlers read the new Down value.
    if (inside)
        click();
    FMouseInControl = inside;
}

void TKqSpeedButton::enterEvent(QEnterEvent *e)
{
    QAbstractButton::enterEvent(e);
    if (isEnabled() && !FMouseInControl) {
        FMouseInControl = true;
        update();
    }
}

void TKqSpeedButton::leaveEvent(QEvent *e)
{
    QAbstractButton::leaveEvent(e);
    // A flat button keeps its hover mark while dragged, so its panel stays visible;
    // mouseReleaseEvent then sets the mark from the pointer's position.
    if (FMouseInControl && !(FFlat && FDragging)) {
        FMouseInControl = false;
        update();
    }
}

void TKqSpeedButton::changeEvent(QEvent *e)
{
    QAbstractButton::changeEvent(e);
    if (e->type() == QEvent::EnabledChange) {
        // Disabling leaves FDown alone, so enabling can restore the look from it.
        if (!isEnabled())
            FState = TButtonState::bsDisabled;
        else if (FState == TButtonState::bsDisabled)
            FState = FDown ? TButtonState::bsExclusive : TButtonState::bsUp;
    }
    update();
}

void TKqSpeedButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QStyleOptionToolButton opt;
    opt.initFrom(this);
    bool pressed = FState == TButtonState::bsDown || FState == TButtonState::bsExclusive;
    if (!FTransparent)
        p.fillRect(rect(), palette().button());
    if (!FFlat || FMouseInControl || pressed) {
        opt.state |= QStyle::State_AutoRaise;
        if (pressed)
            opt.state |= QStyle::State_Sunken | QStyle::State_On;
        else if (!FFlat)
            opt.state |= QStyle::State_Raised;
        if (FMouseInControl)
            opt.state |= QStyle::State_MouseOver;
        style()->drawPrimitive(FFlat ? QStyle::PE_PanelButtonTool : QStyle::PE_PanelButtonBevel, &opt, &p, this);
    }
    QPoint offset = pressed ? QPoint(1, 1) : QPoint();
    TButtonState state = isEnabled() ? FState : TButtonState::bsDisabled;
    FButtonDraw.Draw(p, this, rect().adjusted(1, 1, -1, -1), offset, text(), FLayout, FMargin, FSpacing,
                     state, Qt::TextShowMnemonic);
}
