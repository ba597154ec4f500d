/*
 * Lays out a modal question from top to bottom, runs it and turns the pressed button into a
 * number. The icon, caption and check box are created once, while Execute builds the buttons anew
 * for its call and deletes them after the dialog has closed. A button's click handler copies its
 * tag into Selection and ends exec; Execute then reads Selection and adds the option flag.
 */
#include "controls/SelectDialog.h"

#include "controls/ImageLoader.h"
#include "controls/WinUtils.h"
#include "core/text/Translate.h"

#include <QAccessible>

#include <algorithm>

namespace {

// The order must match the icon names given to imlIcons in the constructor, as the value is used
// as the image index.
enum { icWarning, icError, icInfo, icQuery };

// Metrics at 96 dpi.
constexpr int DefaultButtonWidth = 105;
constexpr int TextLeft = 50;
constexpr int Gap = 10;
constexpr int ExtraWidth = 70;
constexpr int Columns = 3;
constexpr int PreSelectionMask = 0xFF;

int IconOf(TMsgDlgType DlgType)
{
    switch (DlgType) {
    case mtWarning:
        return icWarning;
    case mtError:
        return icError;
    case mtInformation:
        return icInfo;
    case mtConfirmation:
        return icQuery;
    case mtCustom:
        break;
    }
    return -1;
}

} // namespace

// Count must be at least 1, which Execute ensures by counting the cancel button. With 5 buttons
// there are 2 rows and 2 buttons in the last one, so index 3 gets row 1, column 3 - 2 + 0 = 1 and
// index 4 gets column 2. A full last row isn't shifted.
TButtonCell SelectButtonCell(int Index, int Count)
{
    const int rows = (Count + Columns - 1) / Columns;
    const int row = Index / Columns;
    const int inLastRow = Count - (rows - 1) * Columns;
    if (row < rows - 1)
        return {row, Index % Columns};
    // The last row ends at the right edge.
    return {row, Columns - inLastRow + Index % Columns};
}

TSelectDialog::TSelectDialog(QWidget *Parent) : TVxForm(Parent)
{
    setObjectName(QStringLiteral("SelectDialog"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    SetHintKey(true);
    ActiveScreenReader = QAccessible::isActive();
    imlIcons = new TSVGIconImageList({QStringLiteral("warning"), QStringLiteral("error"),
                                      QStringLiteral("info-blue"), QStringLiteral("query-green")},
                                     32, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlIcons});
    imgIcon = new TSVGIconImage(this);
    imgIcon->setObjectName(QStringLiteral("imgIcon"));
    imgIcon->SetImageList(imlIcons);
    stCaption = new QLabel(this);
    stCaption->setObjectName(QStringLiteral("stCaption"));
    stCaption->setTextFormat(Qt::PlainText);
    stCaption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    stCaption->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cbOption = new QCheckBox(this);
    cbOption->setObjectName(QStringLiteral("cbOption"));
}

int TSelectDialog::Execute(QPoint APos, const QString &ATitle, const QString &ACaption, TMsgDlgType DlgType,
                           TFontStyles ACaptionFormat, const QStringList &AButtons, const QString &AOption,
                           int ButtonWidth, int PreSelection, const QString &DefaultButton)
{
    setWindowTitle(ATitle);
    const int bw = ScaleToFormDpi(ButtonWidth > 0 ? ButtonWidth : DefaultButtonWidth, this);
    const int left = ScaleToFormDpi(TextLeft, this);
    const int gap = ScaleToFormDpi(Gap, this);

    // The text.
    QFont font = stCaption->font();
    // All four styles are set either way, so none is left over from an earlier call.
    font.setBold(ACaptionFormat.Contains(fsBold));
    font.setItalic(ACaptionFormat.Contains(fsItalic));
    font.setUnderline(ACaptionFormat.Contains(fsUnderline));
    font.setStrikeOut(ACaptionFormat.Contains(fsStrikeOut));
    stCaption->setFont(font);
    QString text = ACaption;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    stCaption->setText(text);
    const QFontMetrics fm(font);
    int textWidth = GetMaxLineWidth(text, fm);
    if (ACaptionFormat.Contains(fsBold))
        textWidth = textWidth * 5 / 4;
    const int textHeight = gap + CountLines(text) * (fm.height() * 12 / 10);
    // At 96 dpi the form is at least 70 + 3 * 105 = 385 wide and the text gets the remaining 325.
    // A text 400 wide makes the form 50 + 400 + 10 = 460 wide instead.
    int clientWidth = ScaleToFormDpi(ExtraWidth, this) + Columns * bw;
    if (left + textWidth + gap <= clientWidth)
        textWidth = clientWidth - left - gap;
    else
        clientWidth = left + textWidth + gap;
    stCaption->setGeometry(left, gap, textWidth, textHeight);
    int y = stCaption->y() + textHeight + gap;

    // The option.
    cbOption->setVisible(!AOption.isEmpty());
    if (!AOption.isEmpty()) {
        cbOption->setText(AOption);
        // The test for a positive value comes first because a negative PreSelection has its high
        // bits set and could seem to hold the flag.
        cbOption->setChecked(PreSelection > 0 && (PreSelection & SelectOptionTicked) != 0);
        const int w = clientWidth - left - gap;
        cbOption->setGeometry(left, y, w, cbOption->sizeHint().height());
        y += cbOption->height() + gap;
    }

    // The icon.
    const int icon = IconOf(DlgType);
    imgIcon->setVisible(icon >= 0);
    imgIcon->SetImageIndex(icon);
    imgIcon->setGeometry(gap / 2, gap, ScaleToFormDpi(48, this) * 3 / 4, ScaleToFormDpi(48, this) * 3 / 4);
    // Room for the icon is kept even when it is hidden: at 96 dpi y is at least 10 + 36 + 10 = 56.
    y = std::max(y, imgIcon->y() + imgIcon->height() + gap);

    // The buttons, the cancel button last.
    qDeleteAll(Buttons);
    Buttons.clear();
    const int n = int(AButtons.size());
    const int bh = fm.height() * 24 / 10;
    const int rowStep = bh * 30 / 26;
    // At the minimum width x0 is 385 - 315 - 20 = 50, and with gaps of 5 the third column ends at
    // 375, 10 before the right edge.
    const int x0 = clientWidth - Columns * bw - ScaleToFormDpi(20, this);
    for (int i = 0; i <= n; ++i) {
        auto *b = new TKqButton(this);
        const bool cancel = i == n;
        b->setObjectName(QStringLiteral("Button%1").arg(i));
        b->setText(cancel ? (DefaultButton.isEmpty() ? TrDlg("Cancel") : DefaultButton)
                          : AButtons[i]);
        b->setProperty("tag", cancel ? SelectCancelled : i);
        b->SetCancel(cancel);
        b->SetWordWrap(true);
        // Otherwise Qt would make a focused button the default and override the choice made from
        // PreSelection below.
        b->setAutoDefault(false);
        const TButtonCell cell = SelectButtonCell(i, n + 1);
        b->setGeometry(x0 + cell.Col * (bw + ScaleToFormDpi(5, this)), y + cell.Row * rowStep, bw, bh);
        // done only ends exec; the answer itself travels in Selection.
        connect(b, &QAbstractButton::clicked, this, [this, b] {
            Selection = b->property("tag").toInt();
            done(mrOk);
        });
        b->show();
        Buttons.append(b);
    }
    const int rows = (n + 1 + Columns - 1) / Columns;
    setFixedSize(clientWidth, y + (rows - 1) * rowStep + bh + ScaleToFormDpi(5, this) + gap);

    // Focus and tab order.
    // The low byte names a button; beyond the cancel button none.
    const int pre = PreSelection & PreSelectionMask;
    TKqButton *focused = pre <= n ? Buttons[pre] : Buttons.last();
    focused->setDefault(true);
    QWidget *previous = nullptr;
    if (ActiveScreenReader && cbOption->isVisible())
        previous = cbOption;
    for (TKqButton *b : Buttons) {
        if (previous)
            setTabOrder(previous, b);
        previous = b;
    }
    if (!ActiveScreenReader) {
        if (cbOption->isVisible())
            setTabOrder(previous, cbOption);
        focused->setFocus();
    }

    // Set before exec, so closing the window without pressing a button counts as cancelled.
    Selection = SelectCancelled;
    PlaceForm(this, APos);
    exec();
    int result = Selection;
    // The option text is tested too, since the check box may still be ticked from an earlier call
    // that showed it.
    if (result >= 0 && !AOption.isEmpty() && cbOption->isChecked())
        result += SelectOptionTicked;
    // This waits until exec has returned, because a click handler runs while its button is still
    // in use.
    qDeleteAll(Buttons);
    Buttons.clear();
    return result;
}

int ShowSelectDialogAt(QWidget *Parent, QPoint APos, const QString &ATitle, const QString &ACaption,
                       TMsgDlgType DlgType, TFontStyles ACaptionFormat, const QStringList &AButtons,
                       const QString &AOption, int ButtonWidth, int PreSelection, const QString &DefaultButton)
{
    TSelectDialog form(Parent);
    return form.Execute(APos, ATitle, ACaption, DlgType, ACaptionFormat, AButtons, AOption, ButtonWidth,
                        PreSelection, DefaultButton);
}
