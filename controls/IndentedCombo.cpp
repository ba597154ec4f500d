/*
 * Puts a blank before the texts of a combo box as they are drawn, in the list through the delegate
 * and in the box through paintEvent. The stored item texts stay without it, so currentText() and
 * searches work on the plain text.
 */
#include "controls/IndentedCombo.h"

#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace {

QString Indented(const QString &Text)
{
    return QLatin1Char(' ') + Text;
}

} // namespace

QString TIndentedItemDelegate::displayText(const QVariant &Value, const QLocale &Locale) const
{
    return Indented(QStyledItemDelegate::displayText(Value, Locale));
}

TIndentedComboBox::TIndentedComboBox(QWidget *Parent) : QComboBox(Parent)
{
    // A plain item view instead of the style's menu look: items on the
    // list colours, the chosen one on the selection colours.
    setItemDelegate(new TIndentedItemDelegate(this));
}

QString TIndentedComboBox::ShownText() const
{
    // Without a current item the field is empty, not a lone blank.
    return currentIndex() < 0 ? QString() : Indented(currentText());
}

QSize TIndentedComboBox::sizeHint() const
{
    return QComboBox::sizeHint() + QSize(fontMetrics().horizontalAdvance(QLatin1Char(' ')), 0);
}

QSize TIndentedComboBox::minimumSizeHint() const
{
    return QComboBox::minimumSizeHint() + QSize(fontMetrics().horizontalAdvance(QLatin1Char(' ')), 0);
}

void TIndentedComboBox::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // Must follow initStyleOption, which fills in the text without the blank.
    option.currentText = ShownText();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
