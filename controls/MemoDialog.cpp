/*
 * Runs a modal memo that edits either plain multi-line text or a comma text with one item per
 * line. EditCommaText and EditMultiLineText each build a dialog on the active window and call
 * Execute, which fills the memo, fits and places the form, runs it and rebuilds AText from
 * MemoLines only after mrOk.
 */
#include "controls/MemoDialog.h"

#include "controls/WinUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/text/Translate.h"
#include "core/text/StringUtils.h"

#include <QApplication>
#include <QScreen>

#include <algorithm>

QStringList MemoLines(const QString &Text)
{
    if (Text.isEmpty())
        return {};
    QString text = Text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Just one break is cut: "a\n\n" still gives "a" and an empty line.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

TMemoDialog::TMemoDialog(QWidget *Parent) : TTextFieldForm(Parent, "MemoDialog", NDlg_("Dialog"))
{
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setTabChangesFocus(true);
    SetField(Memo, 0);
    resize(360, 260);
}

bool TMemoDialog::Execute(QPoint APos, const QString &Titel, const QString &Desc, QString &AText,
                          bool UseCommaText)
{
    SetTitle(Titel);
    Descriptor->setText(Desc);
    Memo->setToolTip(Desc);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo->setPlainText(UseCommaText ? SplitCommaText(AText).join(QLatin1Char('\n')) : AText);
    // Widest line plus 10 percent: 200 pixels ask for 220. The form grows to that at most up to
    // half the screen; longer lines wrap.
    const int wanted = GetMaxLineWidthInFont(Memo->toPlainText(), Memo->font()) * 110 / 100;
    Memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QTextCursor caret = Memo->textCursor();
    // characterCount includes the final block's end mark, so the last valid caret position is one
    // less.
    caret.setPosition(std::min(int(AText.size()), Memo->document()->characterCount() - 1));
    Memo->setTextCursor(caret);
    const int extra = width() - Memo->viewport()->width();
    if (Memo->viewport()->width() < wanted) {
        const int half = FormScreen(this)->availableGeometry().width() / 2;
        resize(std::min(wanted + extra, half), height());
    }
    PlaceForm(this, APos);
    Memo->setFocus();
    if (exec() != mrOk)
        return false;
    const QStringList lines = MemoLines(Memo->toPlainText());
    if (UseCommaText) {
        AText = JoinCommaText(lines);
    } else {
        // "a\nb" comes back as "a\nb\n"; an empty memo gives an empty text.
        AText.clear();
        for (const QString &line : lines)
            AText += line + QLatin1Char('\n');
    }
    return true;
}

bool EditCommaText(QPoint APos, const QString &Titel, const QString &Desc, QString &AText)
{
    TMemoDialog form(QApplication::activeWindow());
    return form.Execute(APos, Titel, Desc, AText, true);
}

bool EditMultiLineText(QPoint APos, const QString &Titel, const QString &Desc, QString &AText)
{
    TMemoDialog form(QApplication::activeWindow());
    return form.Execute(APos, Titel, Desc, AText, false);
}
