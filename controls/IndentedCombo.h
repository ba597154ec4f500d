// Drop-down lists drawn by their form: every item's text after a blank, on
// the colours the active style gives list items and selected list items,
// and the chosen item the same way in the box's own field.
#pragma once

#include <QComboBox>
#include <QStyledItemDelegate>

// Draws list items with their text after a blank.
class TIndentedItemDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant &Value, const QLocale &Locale) const override;
};

class TIndentedComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit TIndentedComboBox(QWidget *Parent = nullptr);

    // The text the box shows for its current item.
    QString ShownText() const;
    // Room for the blank besides the longest item.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *e) override;
};
