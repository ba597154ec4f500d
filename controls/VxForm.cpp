/*
 * Gives the dialogs their common setup, retranslation when the language changes, special keys and
 * button factories. The factories tie each button to a modal result, and reject uses mrCancel as
 * well, so the ways of cancelling end alike. keyPressEvent takes F11, F1 and Escape before QDialog
 * sees them, using ControlHint to find the text for F11 and CancelButton to find what Escape
 * clicks.
 */
#include "controls/VxForm.h"

#include "controls/KqButtons.h"
#include "controls/VxFormUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/text/Translate.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

TVxForm::TVxForm(QWidget *Parent) : QDialog(Parent) {}

void TVxForm::InitDialog(const char *Name, const QString &Topic)
{
    setObjectName(QString::fromLatin1(Name));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    // Turns on F11 in keyPressEvent; a topic that is not empty does the same for F1.
    FHintKey = true;
    FHelpTopic = Topic;
}

void TVxForm::reject()
{
    // QDialog also calls reject when the window is closed by its title bar, so that too ends with
    // mrCancel.
    done(mrCancel);
}

void TVxForm::changeEvent(QEvent *e)
{
    // Qt sends this when a translator is installed or removed; the virtual call lets each form
    // renew its own texts.
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(e);
}

TKqButton *TVxForm::CancelButton() const
{
    const auto buttons = findChildren<TKqButton *>();
    for (TKqButton *b : buttons) {
        // A hidden or disabled button is passed over, so Escape does not press what the user could
        // not click.
        if (b->Cancel() && b->isVisible() && b->isEnabled())
            return b;
    }
    return nullptr;
}

QString TrDlg(const char *MsgId)
{
    return TrDomain(DialogsTextDomain, MsgId);
}

TKqButton *NewDialogButton(QWidget *Parent, const char *Name, TSVGIconImageList *Images, int Glyph, int Result)
{
    auto *b = new TKqButton(Parent);
    b->setObjectName(QString::fromLatin1(Name));
    b->SetImages(Images);
    b->SetImageIndex(Glyph);
    b->SetLayout(blGlyphLeft);
    b->SetModalResult(Result);
    // A push button in a QDialog is otherwise auto-default, and while focused would take Enter
    // away from the button chosen with setDefault.
    b->setAutoDefault(false);
    return b;
}

namespace {
// Each at least as large as the fixed forms' buttons.
void AddDialogButtons(QBoxLayout *Row, std::initializer_list<TKqButton *> Buttons)
{
    constexpr int MinWidth = 100;
    constexpr int MinHeight = 32;
    for (TKqButton *b : Buttons) {
        b->setMinimumSize(MinWidth, MinHeight);
        Row->addWidget(b);
    }
}
} // namespace

void AddOkCancelButtons(QBoxLayout *Row, QWidget *Parent, TSVGIconImageList *Images, int OkGlyph, int CancelGlyph,
                        TKqButton *&OKBtn, TKqButton *&CancelBtn)
{
    OKBtn = NewDialogButton(Parent, "OKBtn", Images, OkGlyph, mrOk);
    OKBtn->setDefault(true);
    CancelBtn = NewDialogButton(Parent, "CancelBtn", Images, CancelGlyph, mrCancel);
    CancelBtn->SetCancel(true);
    AddDialogButtons(Row, {OKBtn, CancelBtn});
}

QHBoxLayout *NewOkCancelRow(QWidget *Parent, TSVGIconImageList *Images, int OkGlyph, int CancelGlyph,
                            TKqButton *&OKBtn, TKqButton *&CancelBtn)
{
    // Has no parent yet; the layout it is added to takes it over. The stretch pushes the buttons
    // to the right.
    auto *Row = new QHBoxLayout;
    Row->addStretch(1);
    AddOkCancelButtons(Row, Parent, Images, OkGlyph, CancelGlyph, OKBtn, CancelBtn);
    return Row;
}

QHBoxLayout *NewDialogButtonRow(std::initializer_list<TKqButton *> Buttons)
{
    auto *Row = new QHBoxLayout;
    Row->addStretch(1);
    AddDialogButtons(Row, Buttons);
    return Row;
}

// The first source with a text wins: placeholder, the control's tool tip, that of the combo box
// around it, the label that has it as buddy, then the radio group's caption if asked for. Without
// a control or a text the result is empty.
QString ControlHint(const QWidget *Control, bool RadioGroups)
{
    if (!Control)
        return QString();
    // For a combo box its inner edit is used, which is null unless the box is editable.
    const QLineEdit *edit = qobject_cast<const QLineEdit *>(Control);
    if (!edit)
        if (auto *combo = qobject_cast<const QComboBox *>(Control))
            edit = combo->lineEdit();
    if (edit && !edit->placeholderText().isEmpty())
        return edit->placeholderText();
    if (!Control->toolTip().isEmpty())
        return Control->toolTip();
    // The edit of a combo box has its combo's hint.
    if (auto *combo = qobject_cast<const QComboBox *>(Control->parentWidget()))
        if (!combo->toolTip().isEmpty())
            return combo->toolTip();
    if (Control->window()) {
        // The ampersand only marks the shortcut letter, so a label "&Days" gives the hint "Days".
        const auto labels = Control->window()->findChildren<QLabel *>();
        for (const QLabel *l : labels)
            if (l->buddy() == Control)
                return QString(l->text()).remove(QLatin1Char('&'));
    }
    // A button of a radio group: the group's caption.
    if (RadioGroups && qobject_cast<const QRadioButton *>(Control))
        if (auto *group = qobject_cast<const QGroupBox *>(Control->parentWidget()))
            return group->title().remove(QLatin1Char('&'));
    return QString();
}

void TVxForm::keyPressEvent(QKeyEvent *e)
{
    if (FHintKey && e->key() == Qt::Key_F11) {
        const QString hint = ControlHint(focusWidget(), FRadioGroupHints);
        if (!hint.isEmpty())
            ShowMsgDialog(QPoint(-1, -1), hint, 0, mdtCustom, mbOK, dmActiveForm);
        // F11 counts as handled even when there is no hint to show.
        return;
    }
    if (!FHelpTopic.isEmpty() && e->key() == Qt::Key_F1) {
        ShowHelp(FHelpTopic);
        return;
    }
    // Clicking the button runs whatever is connected to it, which a direct reject would bypass;
    // reject is for forms without a usable Cancel button. Escape with a modifier goes on to
    // QDialog.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        if (TKqButton *b = CancelButton())
            b->click();
        else
            reject();
        return;
    }
    // Enter gets to the default button through this call.
    QDialog::keyPressEvent(e);
}
