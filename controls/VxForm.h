// Base of the suite's dialogs: texts set by retranslate() at creation and on
// every language change, modal results as the message functions use them
// (a button with a ModalResult ends the dialog with it; the close box and
// Escape without a cancel button give mrCancel).
#pragma once

#include <QDialog>

class TKqButton;
class TSVGIconImageList;

class TVxForm : public QDialog
{
    Q_OBJECT
public:
    explicit TVxForm(QWidget *Parent = nullptr);

    // Sets every text of the form in the current language.
    virtual void retranslate() {}

    void reject() override;

    // F11 shows the hint of the focused control as a notice (see
    // ControlHint); off by default.
    void SetHintKey(bool Value) { FHintKey = Value; }

protected:
    void changeEvent(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    // The visible, enabled button that Escape presses; nullptr = none.
    TKqButton *CancelButton() const;

private:
    bool FHintKey = false;
};

// Text of the dialogs' catalogue ("dialogs").
QString TrDlg(const char *MsgId);

// A button of a dialog: Glyph of Images left of the caption, ends the
// dialog with Result (0 = does not); Enter presses it only as the default.
TKqButton *NewDialogButton(QWidget *Parent, const char *Name, TSVGIconImageList *Images, int Glyph, int Result);

// What F11 tells about a control: an edit's text hint, else its hint (tool
// tip), else the text of the label that names it; "" when none.
QString ControlHint(const QWidget *Control);
