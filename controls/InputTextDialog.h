// A one-line text input with a history list in its combo box and an
// optional character table.
#pragma once

#include "controls/ComboBox.h"
#include "controls/TextFieldForm.h"

#include <QStringList>

class TInputTextDialog : public TTextFieldForm
{
    Q_OBJECT
public:
    explicit TInputTextDialog(QWidget *Parent = nullptr);
    // Writes the history back when a file and section were given.
    ~TInputTextDialog() override;

    // Loads the history of AIniSection (when both are set) and keeps them.
    void LoadFromIni(const QString &AIniName, const QString &AIniSection);
    // At APos (see PlaceForm); an empty Titel keeps "Edit text". On OK
    // AText is the entry, which also goes on top of the history.
    bool Execute(QPoint APos, const QString &Titel, const QString &Desc, bool ShowTable,
                 const QString &AFontName, QString &AText);

    void retranslate() override;

    TComboBox *TextFeld;
    TKqButton *CharTabBtn;
    int defWidth = 0;

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    QString FIniName;
    QString FIniSection;
};

// With History: the combo shows its entries (sorted when asked) and History
// receives the combo's entries after OK, the new text first.
bool InputTextEx(QPoint APos, const QString &Titel, const QString &Desc, bool ShowTable,
                 const QString &AFontName, QStringList *History, bool Sorted, QString &AText);
bool InputText(QPoint APos, const QString &Titel, const QString &Desc, bool ShowTable, QString &AText);
