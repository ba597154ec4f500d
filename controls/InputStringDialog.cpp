/*
 * Asks for one line of text: Execute fills title, description and field, lets the base form's
 * RunFitted show them and copies the entry back after OK, while EditString does this with a form
 * that lives only for the call.
 */
#include "controls/InputStringDialog.h"

#include "core/seams/MsgDialogs.h"
#include "core/text/Translate.h"

#include <QApplication>

namespace {

constexpr int DesignWidth = 380;
constexpr int FieldHeight = 26;

} // namespace

TInputStringDialog::TInputStringDialog(QWidget *Parent)
    : TTextFieldForm(Parent, "InputStringDialog", NDlg_("Edit text"))
{
    TextFeld = new QLineEdit(this);
    TextFeld->setObjectName(QStringLiteral("TextFeld"));
    SetField(TextFeld, FieldHeight);
    defWidth = DesignWidth;
    resize(DesignWidth, 110);
}

bool TInputStringDialog::Execute(QPoint APos, const QString &Titel, const QString &Desc, QString &AText)
{
    SetTitle(Titel);
    Descriptor->setText(Desc);
    TextFeld->setToolTip(Desc);
    TextFeld->setText(AText);
    // A false result returns before AText gets the field's text.
    if (!RunFitted(APos, AText, defWidth))
        return false;
    AText = TextFeld->text();
    return true;
}

bool EditString(QPoint APos, const QString &Titel, const QString &Desc, QString &AText)
{
    TInputStringDialog form(QApplication::activeWindow());
    return form.Execute(APos, Titel, Desc, AText);
}
