// A check box drawn as a toggle switch: a rounded track with a thumb at the
// right (on) or left (off), followed by the caption of the state ("Yes",
// "No"). The thumb has the colour of its state.
#pragma once

#include <QCheckBox>
#include <QColor>

class TToggleSwitch : public QCheckBox
{
    Q_OBJECT
public:
    explicit TToggleSwitch(QWidget *Parent = nullptr);

    // The captions shown beside the switch when on and when off.
    void SetStateCaptions(const QString &On, const QString &Off);
    QString StateCaption() const { return isChecked() ? FOnCaption : FOffCaption; }
    // The thumb's colour in either state.
    void SetThumbColors(const QColor &On, const QColor &Off);
    QColor ThumbColor() const { return isChecked() ? FOnColor : FOffColor; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *Event) override;
    bool hitButton(const QPoint &Pos) const override;

private:
    QSize TrackSize() const;

    QString FOnCaption;
    QString FOffCaption;
    QColor FOnColor = QColor(0, 0x80, 0);
    QColor FOffColor = QColor(0xFF, 0, 0);
};
