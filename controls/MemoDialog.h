// A multi-line text input: plain text, or one item per line of a comma
// text.
#pragma once

#include "controls/TextFieldForm.h"

#include <QPlainTextEdit>

class TMemoDialog : public TTextFieldForm
{
    Q_OBJECT
public:
    explicit TMemoDialog(QWidget *Parent = nullptr);

    // At APos (see PlaceForm). UseCommaText: one line per item of AText,
    // and back as a comma text; else the text, each line ending with a line
    // break. AText changes only on OK.
    bool Execute(QPoint APos, const QString &Titel, const QString &Desc, QString &AText, bool UseCommaText);

    QPlainTextEdit *Memo;
};

// The lines of a memo's text; a line break at the end adds no line.
QStringList MemoLines(const QString &Text);

bool EditCommaText(QPoint APos, const QString &Titel, const QString &Desc, QString &AText);
bool EditMultiLineText(QPoint APos, const QString &Titel, const QString &Desc, QString &AText);
