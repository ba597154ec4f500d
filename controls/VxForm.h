// Base of the suite's dialogs: texts set by retranslate() at creation and on
// every language change, modal results as the message functions use them
// (a button with a ModalResult ends the dialog with it; the close box and
// Escape without a cancel button give mrCancel).
#pragma once

#include <QDialog>

class TKqButton;

class TVxForm : public QDialog
{
    Q_OBJECT
public:
    explicit TVxForm(QWidget *Parent = nullptr);

    // Sets every text of the form in the current language.
    virtual void retranslate() {}

    void reject() override;

protected:
    void changeEvent(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    // The visible, enabled button that Escape presses; nullptr = none.
    TKqButton *CancelButton() const;
};
