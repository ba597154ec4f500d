// A plain one-line text input.
#pragma once

#include "controls/TextFieldForm.h"

#include <QLineEdit>

class TInputStringDialog : public TTextFieldForm
{
    Q_OBJECT
public:
    explicit TInputStringDialog(QWidget *Parent = nullptr);

    // At APos (see PlaceForm); an empty Titel keeps "Edit text". On OK
    // AText is the entry.
    bool Execute(QPoint APos, const QString &Titel, const QString &Desc, QString &AText);

    QLineEdit *TextFeld;
    int defWidth = 0;
};

bool EditString(QPoint APos, const QString &Titel, const QString &Desc, QString &AText);
