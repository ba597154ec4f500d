/*
 * Builds a small modal dialog around one input field and does its layout by hand. A derived class
 * creates the field, passes it to SetField, may call SetTitle, and then calls RunFitted, which
 * uses the field and therefore needs SetField first. Each resize recomputes all positions from the
 * form's current size and the stored field height.
 */
#include "controls/TextFieldForm.h"

#include "controls/ImageLoader.h"
#include "controls/WinUtils.h"
#include "core/seams/MsgDialogs.h"

#include <algorithm>

namespace {

enum { glOk, glCancel };

constexpr int LabelHeight = 18;
constexpr int Gap = 8;

} // namespace

TTextFieldForm::TTextFieldForm(QWidget *Parent, const char *Name, const char *DesignCaption)
    : TVxForm(Parent), FDesignCaption(DesignCaption)
{
    setObjectName(QString::fromLatin1(Name));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    SetHintKey(true);
    imlGlyphs = new TSVGIconImageList({QStringLiteral("ok"), QStringLiteral("cancel")}, 24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});
    Descriptor = new QLabel(this);
    Descriptor->move(Margin, Margin);
    OKBtn = NewDialogButton(this, "OKBtn", imlGlyphs, glOk, mrOk);
    OKBtn->setDefault(true);
    CancelBtn = NewDialogButton(this, "CancelBtn", imlGlyphs, glCancel, mrCancel);
    CancelBtn->SetCancel(true);
    // The qualified name calls this class's version, as a derived override cannot run from this
    // constructor.
    TTextFieldForm::retranslate();
}

void TTextFieldForm::retranslate()
{
    // A title from SetTitle survives a change of language.
    if (!FTitled)
        setWindowTitle(TrDlg(FDesignCaption));
    OKBtn->setText(TrDlg("OK"));
    CancelBtn->setText(TrDlg("Cancel"));
}

void TTextFieldForm::SetField(QWidget *Field, int FieldHeight)
{
    FField = Field;
    FFieldHeight = FieldHeight;
    Descriptor->setBuddy(Field);
}

bool TTextFieldForm::RunFitted(QPoint APos, const QString &Text, int MinWidth)
{
    const int textWidth = GetTextWidth(Text, FField->font()) + ScaleToFormDpi(20, this);
    resize(std::max(MinWidth, textWidth + 2 * Margin), height());
    PlaceForm(this, APos);
    FField->setFocus();
    return exec() == mrOk;
}

void TTextFieldForm::SetTitle(const QString &Titel)
{
    if (Titel.isEmpty())
        return;
    setWindowTitle(Titel);
    FTitled = true;
}

void TTextFieldForm::resizeEvent(QResizeEvent *e)
{
    TVxForm::resizeEvent(e);
    const int w = width() - 2 * Margin;
    Descriptor->resize(w, LabelHeight);
    const int y = height() - Margin - ButtonHeight;
    // A resize can come before SetField, when there is no field yet.
    if (FField) {
        const int top = Margin + LabelHeight + 2;
        // With height 120 and field height 0, y is 120 - 8 - 32 = 80 and top is 28, so the field
        // gets 80 - 8 - 28 = 44.
        FField->setGeometry(Margin, top, w, FFieldHeight > 0 ? FFieldHeight : y - Gap - top);
    }
    CancelBtn->setGeometry(width() - Margin - ButtonWidth, y, ButtonWidth, ButtonHeight);
    OKBtn->setGeometry(CancelBtn->x() - Gap - ButtonWidth, y, ButtonWidth, ButtonHeight);
}
