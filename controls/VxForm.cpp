#include "controls/VxForm.h"

#include "controls/KqButtons.h"
#include "core/seams/MsgDialogs.h"

#include <QEvent>
#include <QKeyEvent>

TVxForm::TVxForm(QWidget *Parent) : QDialog(Parent) {}

void TVxForm::reject()
{
    done(mrCancel);
}

void TVxForm::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(e);
}

TKqButton *TVxForm::CancelButton() const
{
    const auto buttons = findChildren<TKqButton *>();
    for (TKqButton *b : buttons) {
        if (b->Cancel() && b->isVisible() && b->isEnabled())
            return b;
    }
    return nullptr;
}

void TVxForm::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        if (TKqButton *b = CancelButton())
            b->click();
        else
            reject();
        return;
    }
    QDialog::keyPressEvent(e);
}
