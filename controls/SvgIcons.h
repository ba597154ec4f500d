// SVG image lists: a form's icons as named SVG documents, drawn at the list's
// size (and the screen's pixel ratio) when they are needed. Each list starts
// with the built-in images of its names; an icon set may replace them
// (ImageLoader).
#pragma once

#include <QByteArray>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>

class QPalette;

// One icon: its name (the entry "<name>.svg" of an icon archive, and of the
// built-in resources) and its SVG document.
struct TSVGIconItem
{
    QString IconName;
    QByteArray SvgText;
};
using TSVGIconItems = QList<TSVGIconItem>;

// The built-in SVG of an icon name; empty when there is none.
QByteArray BuiltinSvgIcon(const QString &IconName);

// SVG text with the icon themes' text colour class (".ColorScheme-Text") and, on a dark
// palette, the neutral ink (dark greys) and paper (light greys) of monochrome drawings in
// the palette's text and button colours, so monochrome icons stay visible on a dark style;
// coloured parts fainter on the window than graphics may be (3:1) are made lighter.
QByteArray AdaptSvgColors(const QByteArray &SvgText, const QPalette &Palette);

class TSVGIconImageList : public QObject
{
    Q_OBJECT
public:
    // Icons of Names (built-in images) at Size x Size pixels (96 dpi).
    TSVGIconImageList(const QStringList &Names, int Size, QObject *Parent = nullptr);

    int Count() const { return static_cast<int>(FItems.size()); }
    int Size() const { return FSize; }
    void SetSize(int Value);
    // Size from D to M dots per inch.
    void Scale(int D, int M);

    // Index of an icon name; -1 when the list has none.
    int IndexOf(const QString &IconName) const;
    QString IconName(int Index) const;
    // Replaces the SVG of one icon (an icon set).
    void SetSvgText(int Index, const QByteArray &SvgText);
    const TSVGIconItems &Items() const { return FItems; }

    // The icon drawn at the list's size; null for an index out of range or an
    // SVG that does not render.
    QIcon Icon(int Index) const;
    QPixmap Pixmap(int Index, qreal DevicePixelRatio = 1.0) const;

signals:
    // Images or size changed: controls redraw.
    void Changed();

private:
    TSVGIconItems FItems;
    int FSize;
};

// One icon of a list, drawn centred in the control.
class TSVGIconImage : public QWidget
{
    Q_OBJECT
public:
    explicit TSVGIconImage(QWidget *Parent = nullptr);
    void SetImageList(TSVGIconImageList *List);
    void SetImageIndex(int Index);
    int ImageIndex() const { return FIndex; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    TSVGIconImageList *FList = nullptr;
    int FIndex = -1;
};
