/*
 * Asks for one line of text, with a drop-down of earlier entries and a button that appends
 * characters from a table. The history comes from a settings section through LoadFromIni or from
 * the list InputTextEx puts into the combo. It has to be there before Execute, which picks the
 * combo's style by its count. An accepted entry joins the combo's list; from there the destructor
 * saves it or InputTextEx copies it back.
 */
#include "controls/InputTextDialog.h"

#include "controls/CharTableDialog.h"
#include "controls/ComboHistory.h"
#include "controls/VxFormUtils.h"
#include "controls/WinUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/text/Translate.h"

#include <QApplication>
#include <QCompleter>
#include <QLineEdit>

namespace {

constexpr int HistoryCount = 15;
constexpr int DesignWidth = 420;
constexpr int FieldHeight = 26;

} // namespace

TInputTextDialog::TInputTextDialog(QWidget *Parent) : TTextFieldForm(Parent, "InputTextDialog", NDlg_("Edit text"))
{
    TextFeld = new TComboBox(this);
    TextFeld->setObjectName(QStringLiteral("TextFeld"));
    TextFeld->SetDropDownCount(HistoryCount);
    TextFeld->SetStyle(csSimple);
    // Enter must not add entries by itself: Execute does that through InsertComboHistory, and only
    // after OK.
    TextFeld->setInsertPolicy(QComboBox::NoInsert);
    SetField(TextFeld, FieldHeight);
    CharTabBtn = NewDialogButton(this, "CharTabBtn", imlGlyphs, -1, 0);
    CharTabBtn->setFocusPolicy(Qt::NoFocus);
    connect(CharTabBtn, &QAbstractButton::clicked, this, [this] {
        const int code = SelectCharFromTable(GetScreenTopRight(CharTabBtn), TextFeld->font().family());
        if (code != 0 && TextFeld->lineEdit())
            AppendEditText(TextFeld->lineEdit(), CharOfCode(code));
    });
    defWidth = DesignWidth;
    resize(DesignWidth, 110);
    retranslate();
}

TInputTextDialog::~TInputTextDialog()
{
    // Also runs after a cancelled dialog. TextFeld still exists here, since child widgets are
    // deleted later, by the base destructors.
    if (!FIniName.isEmpty() && !FIniSection.isEmpty())
        SaveComboHistory(FIniName, FIniSection, true, TextFeld, HistoryCount, false);
}

void TInputTextDialog::retranslate()
{
    TTextFieldForm::retranslate();
    CharTabBtn->setText(TrDlg("Character table"));
}

void TInputTextDialog::resizeEvent(QResizeEvent *e)
{
    TTextFieldForm::resizeEvent(e);
    CharTabBtn->setGeometry(Margin, OKBtn->y(), 150, ButtonHeight);
}

void TInputTextDialog::LoadFromIni(const QString &AIniName, const QString &AIniSection)
{
    // Both names are kept even when one is empty; then neither the loading here nor the saving in
    // the destructor takes place.
    FIniName = AIniName;
    FIniSection = AIniSection;
    if (AIniName.isEmpty() || AIniSection.isEmpty())
        return;
    LoadComboHistory(AIniName, AIniSection, TextFeld, HistoryCount, false);
}

bool TInputTextDialog::Execute(QPoint APos, const QString &Titel, const QString &Desc, bool ShowTable,
                               const QString &AFontName, QString &AText)
{
    SetTitle(Titel);
    Descriptor->setText(Desc);
    CharTabBtn->setVisible(ShowTable);
    if (!AFontName.isEmpty())
        TextFeld->setFont(QFont(AFontName));
    TextFeld->SetStyle(TextFeld->count() > 0 ? csDropDown : csSimple);
    if (TextFeld->count() > 0 && TextFeld->lineEdit())
        TextFeld->completer()->setCompletionMode(QCompleter::InlineCompletion);
    TextFeld->setEditText(AText);
    TextFeld->setToolTip(Desc);
    if (!RunFitted(APos, AText, defWidth))
        return false;
    AText = TextFeld->currentText();
    InsertComboHistory(TextFeld, AText);
    return true;
}

bool InputTextEx(QPoint APos, const QString &Titel, const QString &Desc, bool ShowTable, const QString &AFontName,
                 QStringList *History, bool Sorted, QString &AText)
{
    TInputTextDialog form(QApplication::activeWindow());
    if (History) {
        QStringList items = *History;
        // Sorting works on a copy, so a cancelled dialog leaves the caller's list in its old
        // order.
        if (Sorted)
            items.sort(Qt::CaseInsensitive);
        form.TextFeld->SetItems(items);
    }
    if (!form.Execute(APos, Titel, Desc, ShowTable, AFontName, AText))
        return false;
    // The caller gets the combo's order back, cut to 15 entries; with Sorted that is the sorted
    // list behind the new text.
    if (History)
        *History = form.TextFeld->Items().mid(0, HistoryCount);
    return true;
}

bool InputText(QPoint APos, const QString &Titel, const QString &Desc, bool ShowTable, QString &AText)
{
    return InputTextEx(APos, Titel, Desc, ShowTable, QString(), nullptr, false, AText);
}
