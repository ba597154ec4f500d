/*
 * Builds a fixed-size modal dialog for one or two lines of text and an optional check box. The
 * constructor lays out the controls once; each Execute then fills them, shows or hides the second
 * field and the switch, runs the dialog and copies the entries back on OK. InputTextLineDialog
 * wraps this for a single field.
 */
#include "controls/TextEingabe.h"

#include "controls/ImageLoader.h"
#include "controls/WinUtils.h"
#include "core/text/Translate.h"

#include <QApplication>
#include <QTimer>

namespace {

// Indexes into imlGlyphs, so their order must match the names given to that list in the
// constructor.
enum { glOk, glCancel };

constexpr int FrameLeft = 8;
constexpr int FrameWidth = 360;
// Two fields fit the frame with margins of 10 and a gap of 8: 10 + 166 + 8 + 166 + 10 = 360.
constexpr int FieldWidth = 166;

// A field selects its whole text when it gets the focus.
class TSelectingEdit : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;

protected:
    void focusInEvent(QFocusEvent *e) override
    {
        QLineEdit::focusInEvent(e);
        // Deferred until the current event is done, because a mouse press that brought the focus
        // would then place the cursor and clear the selection.
        QTimer::singleShot(0, this, &QLineEdit::selectAll);
    }
};

} // namespace

TTextEingabe::TTextEingabe(QWidget *Parent) : TVxForm(Parent)
{
    setObjectName(QStringLiteral("TextEingabe"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    SetHintKey(true);
    imlGlyphs = new TSVGIconImageList({QStringLiteral("ok"), QStringLiteral("cancel")}, 24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});

    Rahmen = new QFrame(this);
    Rahmen->setFrameShape(QFrame::StyledPanel);
    Rahmen->setGeometry(FrameLeft, FrameLeft, FrameWidth, 104);
    Descriptor1 = new QLabel(Rahmen);
    Descriptor1->setGeometry(10, 8, FieldWidth, 18);
    TextFeld1 = new TSelectingEdit(Rahmen);
    TextFeld1->setObjectName(QStringLiteral("TextFeld1"));
    TextFeld1->setGeometry(10, 28, FieldWidth, 26);
    Descriptor1->setBuddy(TextFeld1);
    Descriptor2 = new QLabel(Rahmen);
    Descriptor2->setGeometry(FrameWidth - 10 - FieldWidth, 8, FieldWidth, 18);
    Textfeld2 = new TSelectingEdit(Rahmen);
    Textfeld2->setObjectName(QStringLiteral("Textfeld2"));
    Textfeld2->setGeometry(FrameWidth - 10 - FieldWidth, 28, FieldWidth, 26);
    Descriptor2->setBuddy(Textfeld2);
    Switch = new QCheckBox(Rahmen);
    Switch->setObjectName(QStringLiteral("Switch"));
    Switch->setGeometry(10, 66, FrameWidth - 20, 24);

    auto makeButton = [this](const char *Name, int Glyph, TModalResult Result, int Left) {
        TKqButton *b = NewDialogButton(this, Name, imlGlyphs, Glyph, Result);
        b->setGeometry(Left, FrameLeft + 104 + 8, 100, 32);
        return b;
    };
    // Cancel ends flush with the frame at 368, and OK, 100 wide from 160, leaves a gap of 8 before
    // it.
    OKBtn = makeButton("OKBtn", glOk, mrOk, FrameLeft + FrameWidth - 208);
    OKBtn->setDefault(true);
    CancelBtn = makeButton("CancelBtn", glCancel, mrCancel, FrameLeft + FrameWidth - 100);
    CancelBtn->SetCancel(true);
    setFixedSize(2 * FrameLeft + FrameWidth, FrameLeft + 104 + 8 + 32 + 10);
    // Comes last because it writes to both buttons.
    retranslate();
}

void TTextEingabe::retranslate()
{
    // A title set by Execute is kept when the language changes.
    if (windowTitle().isEmpty())
        setWindowTitle(TrDlg("Dialog"));
    OKBtn->setText(TrDlg("OK"));
    CancelBtn->setText(TrDlg("Cancel"));
}

// AText, BText and TSw supply the starting values as well as taking the results; after a cancel
// they are unchanged.
bool TTextEingabe::Execute(QPoint APos, const QString &Titel, const QString &Desc1, const QString &Desc2,
                           const QString &SwDesc, QString &AText, QString &BText, TSwitchMode &TSw)
{
    setWindowTitle(Titel);
    Switch->setVisible(TSw != tsNotVis);
    if (TSw != tsNotVis) {
        Switch->setText(SwDesc);
        Switch->setChecked(TSw == tsOn);
    }
    const bool two = !Desc2.isEmpty();
    Descriptor2->setVisible(two);
    Textfeld2->setVisible(two);
    TextFeld1->setText(AText);
    TextFeld1->setToolTip(Desc1);
    if (two) {
        // Set back explicitly, since an earlier call with one field may have widened it to 340.
        TextFeld1->resize(FieldWidth, TextFeld1->height());
        Textfeld2->setText(BText);
        Textfeld2->setToolTip(Desc2);
        Descriptor2->setText(Desc2);
    } else {
        TextFeld1->resize(Rahmen->width() - 20, TextFeld1->height());
    }
    Descriptor1->resize(TextFeld1->width(), Descriptor1->height());
    Descriptor1->setText(Desc1);
    PlaceForm(this, APos);
    TextFeld1->setFocus();
    if (exec() != mrOk)
        return false;
    AText = TextFeld1->text();
    if (two)
        BText = Textfeld2->text();
    if (TSw != tsNotVis)
        TSw = Switch->isChecked() ? tsOn : tsOff;
    return true;
}

bool InputTextLineDialog(QPoint APos, const QString &Titel, const QString &Desc1, QString &AText)
{
    // The dialog lives for this call alone, so nothing carries over to the next.
    TTextEingabe form(QApplication::activeWindow());
    QString unused;
    TSwitchMode sw = tsNotVis;
    return form.Execute(APos, Titel, Desc1, QString(), QString(), AText, unused, sw);
}
