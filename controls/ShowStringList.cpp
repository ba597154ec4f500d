/*
 * Keeps one dialog that serves two modes. Execute fills every widget, shows the bottom panel and
 * blocks in exec() until the dialog is closed; ShowList empties the list, hides the panel and
 * returns at once, after which AddListItem appends lines until CloseLIst. Both modes share the
 * same widgets, so each sets the texts, the list and the panel's visibility again.
 * StringListDialog makes the instance on demand, and a Qt post routine deletes it.
 */
#include "controls/ShowStringList.h"

#include "controls/ImageLoader.h"
#include "controls/WinUtils.h"
#include "core/text/Translate.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

TShowStringListDialog::TShowStringListDialog(QWidget *Parent) : TVxForm(Parent)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    resize(449, 265);

    imlGlyphs = new TSVGIconImageList({QStringLiteral("close")}, 24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    paTop = new QWidget(this);
    paTop->setFixedHeight(26);
    auto *top = new QHBoxLayout(paTop);
    top->setContentsMargins(8, 2, 8, 2);
    laDesc = new QLabel(paTop);
    top->addWidget(laDesc);
    layout->addWidget(paTop);

    lbStrings = new QListWidget(this);
    layout->addWidget(lbStrings, 1);

    paBottom = new QWidget(this);
    // The panel must hold the button: its height of 34 plus 4 pixels of margin above and below
    // needs 42 of the 45 in bh.
    paBottom->setFixedHeight(bh);
    auto *bottom = new QHBoxLayout(paBottom);
    bottom->setContentsMargins(8, 4, 8, 4);
    laStatus = new QLabel(QStringLiteral("xxx"), paBottom);
    laStatus->setWordWrap(true);
    bottom->addWidget(laStatus, 1);
    CancelBtn = new TKqButton(paBottom);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->SetImages(imlGlyphs);
    CancelBtn->SetImageIndex(0);
    CancelBtn->SetLayout(blGlyphLeft);
    CancelBtn->setDefault(true);
    CancelBtn->SetCancel(true);
    CancelBtn->SetModalResult(mrCancel);
    CancelBtn->setFixedSize(100, 34);
    bottom->addWidget(CancelBtn);
    layout->addWidget(paBottom);

    retranslate();
}

void TShowStringListDialog::retranslate()
{
    // Only the caption is set here; the title and the other texts come from the callers of Execute
    // and ShowList.
    CancelBtn->setText(TrDomain("dialogs", "Close"));
}

TModalResult TShowStringListDialog::Execute(QPoint APos, const QString &Titel, const QString &Desc,
                                            const QString &Status, const QStringList &StrList)
{
    // A list left open by ShowList is non-modal, and Qt applies a change of modality only to a
    // window that is hidden first and then shown again.
    if (isVisible())
        hide();
    setWindowTitle(Titel);
    laDesc->setText(Desc);
    laStatus->setText(Status);
    lbStrings->clear();
    lbStrings->addItems(StrList);
    paBottom->setVisible(true);
    PlaceForm(this, APos, false);
    return exec();
}

TModalResult TShowStringListDialog::Execute(QPoint APos, const QString &Titel, const QString &Desc,
                                            const QStringList &StrList)
{
    return Execute(APos, Titel, Desc, QString(), StrList);
}

void TShowStringListDialog::ShowList(TStatusListPos APos, const QString &Titel, const QString &Desc)
{
    setWindowTitle(Titel);
    laDesc->setText(Desc);
    lbStrings->clear();
    paBottom->setVisible(false);
    QRect area = FormScreen(this)->availableGeometry();
    const int gap = 5;
    int left = area.left() + gap;
    int top = area.top() + gap;
    // For a work area of 1920 x 1040 at (0, 0) and a window of 449 x 265, right is 1920 - 449 - 5
    // = 1466 and bottom is 1040 - 265 - 5 = 770.
    int right = area.left() + area.width() - width() - gap;
    int bottom = area.top() + area.height() - height() - gap;
    switch (APos) {
    case spTopLeft:
        move(left, top);
        break;
    case spTopRight:
        move(right, top);
        break;
    case spBottomLeft:
        move(left, bottom);
        break;
    case spBottomRight:
        move(right, bottom);
        break;
    case spCenter:
        PlaceForm(this, QPoint(-1, 0), false);
        break;
    }
    setModal(false);
    show();
}

void TShowStringListDialog::AddListItem(const QString &s)
{
    lbStrings->addItem(s);
    // Keeps the newest line in view while the list grows.
    lbStrings->scrollToBottom();
}

void TShowStringListDialog::CloseLIst()
{
    close();
}

namespace {

QPointer<TShowStringListDialog> TheDialog;

// Runs while the application object is being destroyed. The dialog has no parent that would delete
// it; if it is already gone, the QPointer is null and the delete does nothing.
void FreeDialog()
{
    delete TheDialog.data();
}

} // namespace

TShowStringListDialog *StringListDialog(bool Create)
{
    if (!TheDialog && Create) {
        TheDialog = new TShowStringListDialog();
        qAddPostRoutine(FreeDialog);
    }
    return TheDialog.data();
}
