/*
 * Adds a third style to QComboBox, an edit field without a list, and lets Enter click a button.
 * csSimple stays an editable combo underneath; just showPopup and paintEvent treat it differently,
 * so its entries are kept and can be opened again once SetStyle brings the list back.
 */
#include "controls/ComboBox.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyleOptionComboBox>
#include <QStylePainter>

TComboBox::TComboBox(QWidget *Parent) : QComboBox(Parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(8);
}

void TComboBox::SetStyle(TComboBoxStyle Value)
{
    if (Value == FStyle)
        return;
    FStyle = Value;
    QString text = currentText();
    setEditable(Value != csDropDownList);
    if (isEditable())
        setEditText(text);
    update();
}

QStringList TComboBox::Items() const
{
    QStringList items;
    for (int i = 0; i < count(); ++i)
        items << itemText(i);
    return items;
}

void TComboBox::SetItems(const QStringList &Items)
{
    QString text = currentText();
    // Emptying and refilling moves the current index and overwrites the edit text; listeners hear
    // of neither step.
    blockSignals(true);
    clear();
    addItems(Items);
    blockSignals(false);
    if (isEditable())
        setEditText(text);
}

void TComboBox::showPopup()
{
    // A plain edit field has no list to open.
    if (FStyle != csSimple)
        QComboBox::showPopup();
}

void TComboBox::SetEnterClicks(QAbstractButton *Button)
{
    FEnterButton = Button;
}

void TComboBox::keyPressEvent(QKeyEvent *e)
{
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    // An open list keeps Enter for itself. The QPointer turns null when the button is deleted, and
    // Enter then goes to the combo.
    if (enter && FEnterButton && !view()->isVisible()) {
        FEnterButton->click();
        return;
    }
    QComboBox::keyPressEvent(e);
}

void TComboBox::paintEvent(QPaintEvent *e)
{
    if (FStyle != csSimple) {
        QComboBox::paintEvent(e);
        return;
    }
    QStylePainter p(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    opt.subControls &= ~QStyle::SC_ComboBoxArrow;
    p.drawComplexControl(QStyle::CC_ComboBox, opt);
    p.drawControl(QStyle::CE_ComboBoxLabel, opt);
}
