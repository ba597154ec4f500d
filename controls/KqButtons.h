// Push and tool buttons that show an SVG icon of an image list beside their
// caption. TButtonDraw lays out and draws icon and caption for both.
#pragma once

#include "controls/SvgIcons.h"

#include <QAbstractButton>
#include <QPointer>
#include <QPushButton>
#include <QRect>

class QPainter;

enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
enum class TButtonState { bsUp, bsDisabled, bsDown, bsExclusive };

// Where icon and caption go in a client rectangle.
struct TButtonPlacement
{
    QPoint GlyphPos;   // top-left corner of the icon
    QPoint CaptionPos; // top-left corner of the caption's rectangle
};

// Icon and caption laid out in a W x H client area (origin 0, 0): Margin -1
// centres the pair, Spacing -1 spreads the free room evenly; with RightToLeft
// left and right swap. Without icon or caption the spacing is 0.
TButtonPlacement LayoutButton(QSize Client, QSize Glyph, QSize Caption, TButtonLayout Layout,
                              int Margin, int Spacing, bool RightToLeft);

class TButtonDraw
{
public:
    void SetImages(TSVGIconImageList *Images) { FImages = Images; }
    void SetImageIndex(int Index) { FImageIndex = Index; }
    TSVGIconImageList *Images() const { return FImages; }
    int ImageIndex() const { return FImageIndex; }
    // The icon's size now: 0 x 0 without list or icon.
    QSize ImageSize() const;

    // Draws icon and caption into Client moved by Offset; TextFlags are Qt
    // text flags (word wrap, mnemonics). Returns the caption's rectangle.
    QRect Draw(QPainter &Canvas, const QWidget *Control, QRect Client, QPoint Offset,
               const QString &Caption, TButtonLayout Layout, int Margin, int Spacing,
               TButtonState State, int TextFlags) const;
    // Size of the caption as Draw measures it in a Width wide area.
    static QSize CaptionSize(const QFontMetrics &Metrics, const QString &Caption, int Width,
                             int TextFlags);

private:
    QPointer<TSVGIconImageList> FImages;
    int FImageIndex = -1;
};

// Push button with an icon from an image list.
class TKqButton : public QPushButton
{
    Q_OBJECT
public:
    explicit TKqButton(QWidget *Parent = nullptr);

    void SetImages(TSVGIconImageList *Images);
    TSVGIconImageList *Images() const { return FButtonDraw.Images(); }
    void SetImageIndex(int Index);
    int ImageIndex() const { return FButtonDraw.ImageIndex(); }
    void SetLayout(TButtonLayout Value);
    TButtonLayout Layout() const { return FLayout; }
    void SetSpacing(int Value);
    int Spacing() const { return FSpacing; }
    // Values below -1 are refused.
    void SetMargin(int Value);
    int Margin() const { return FMargin; }
    void SetWordWrap(bool Value);
    bool WordWrap() const { return FWordWrap; }
    // Draws the icon without the caption (a row short of room); the caption
    // still gives the mnemonic, and the tool tip when there is no other.
    void SetGlyphOnly(bool Value);
    bool GlyphOnly() const { return FGlyphOnly; }
    // The size with the caption, whether it is drawn or not.
    QSize CaptionSizeHint() const;
    QSize GlyphOnlySizeHint() const;

    // Escape presses the button.
    void SetCancel(bool Value) { FCancel = Value; }
    bool Cancel() const { return FCancel; }
    // Result the button gives its dialog (0 = none): the dialog ends with it.
    void SetModalResult(int Value) { FModalResult = Value; }
    int ModalResult() const { return FModalResult; }

    QSize sizeHint() const override;

protected:
    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *) override;

private:
    void UpdateImages();
    QSize ContentSizeHint(const QString &Caption) const;

    TButtonDraw FButtonDraw;
    TButtonLayout FLayout = blGlyphTop;
    int FSpacing = 4;
    int FMargin = -1;
    bool FWordWrap = false;
    bool FGlyphOnly = false;
    bool FCancel = false;
    int FModalResult = 0;
};

// Tool button with a down state; buttons of one parent with the same
// GroupIndex (not 0) are exclusive: pressing one releases the others.
class TKqSpeedButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit TKqSpeedButton(QWidget *Parent = nullptr);

    void SetImages(TSVGIconImageList *Images);
    void SetImageIndex(int Index);
    int ImageIndex() const { return FButtonDraw.ImageIndex(); }
    void SetGroupIndex(int Value);
    int GroupIndex() const { return FGroupIndex; }
    void SetAllowAllUp(bool Value);
    bool AllowAllUp() const { return FAllowAllUp; }
    // Without GroupIndex the button stays up; a down button of a group is
    // released by Down False only with AllowAllUp.
    void SetDown(bool Value);
    bool Down() const { return FDown; }
    void SetFlat(bool Value);
    bool Flat() const { return FFlat; }
    void SetLayout(TButtonLayout Value);
    void SetSpacing(int Value);
    void SetMargin(int Value);
    void SetTransparent(bool Value);
    TButtonState State() const { return FState; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    // Another button of the group went down.
    void ButtonPressed(TKqSpeedButton *Sender);
    void BroadcastToGroup();

    TButtonDraw FButtonDraw;
    int FGroupIndex = 0;
    bool FDown = false;
    bool FDragging = false;
    bool FAllowAllUp = false;
    TButtonLayout FLayout = blGlyphTop;
    int FSpacing = 4;
    bool FTransparent = true;
    int FMargin = -1;
    bool FFlat = false;
    bool FMouseInControl = false;
    TButtonState FState = TButtonState::bsUp;
};
