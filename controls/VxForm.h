// Base of the suite's dialogs: texts set by retranslate() at creation and on
// every language change, modal results as the message functions use them
// (a button with a ModalResult ends the dialog with it; the close box and
// Escape without a cancel button give mrCancel).
#pragma once

#include <QDialog>

#include <initializer_list>

class QBoxLayout;

class QHBoxLayout;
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
    // F11 on a button of a radio group tells the group's caption.
    void SetRadioGroupHints(bool Value) { FRadioGroupHints = Value; }
    // F1 opens this help page ("vx-filter.html#top", see ShowHelp); none
    // by default.
    void SetHelpTopic(const QString &Topic) { FHelpTopic = Topic; }
    QString HelpTopic() const { return FHelpTopic; }

protected:
    // What the small dialogs share: the object name, a title bar with a close
    // box, F11 hints and the F1 help page.
    void InitDialog(const char *Name, const QString &Topic);
    void changeEvent(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    // The visible, enabled button that Escape presses; nullptr = none.
    TKqButton *CancelButton() const;

private:
    bool FHintKey = false;
    bool FRadioGroupHints = false;
    QString FHelpTopic;
};

// Text of the dialogs' catalogue ("dialogs").
QString TrDlg(const char *MsgId);

// A button of a dialog: Glyph of Images left of the caption, ends the
// dialog with Result (0 = does not); Enter presses it only as the default.
TKqButton *NewDialogButton(QWidget *Parent, const char *Name, TSVGIconImageList *Images, int Glyph, int Result);
// Appends "OKBtn" (the default, mrOk) and "CancelBtn" (Escape, mrCancel) with
// the glyphs OkGlyph and CancelGlyph of Images to Row; captions come from
// the form's retranslate().
void AddOkCancelButtons(QBoxLayout *Row, QWidget *Parent, TSVGIconImageList *Images, int OkGlyph, int CancelGlyph,
                        TKqButton *&OKBtn, TKqButton *&CancelBtn);
// The usual bottom row of a dialog: "OKBtn" and "CancelBtn" as above, at
// the right of a new row.
QHBoxLayout *NewOkCancelRow(QWidget *Parent, TSVGIconImageList *Images, int OkGlyph, int CancelGlyph,
                            TKqButton *&OKBtn, TKqButton *&CancelBtn);

// The buttons in a row at the right of a form laid out by layouts, each at
// least as large as the fixed forms' buttons.
QHBoxLayout *NewDialogButtonRow(std::initializer_list<TKqButton *> Buttons);

// What F11 tells about a control: an edit's text hint, else its hint (tool
// tip), else the text of the label that names it, else, with RadioGroups,
// for a button of a radio group the group's caption; "" when none.
QString ControlHint(const QWidget *Control, bool RadioGroups = false);
