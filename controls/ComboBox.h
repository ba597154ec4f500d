// A combo box with the three styles of the suite's forms: a plain edit field
// without drop-down list (csSimple), an edit field with a list (csDropDown)
// and a list only (csDropDownList). DropDownCount is the number of entries
// the list shows (and the size of history lists kept in it).
#pragma once

#include <QComboBox>
#include <QPointer>

class QAbstractButton;

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList };

class TComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit TComboBox(QWidget *Parent = nullptr);

    void SetStyle(TComboBoxStyle Value);
    TComboBoxStyle Style() const { return FStyle; }
    void SetDropDownCount(int Value) { setMaxVisibleItems(Value); }
    int DropDownCount() const { return maxVisibleItems(); }
    // The entries shown in the list.
    QStringList Items() const;
    // Replaces the entries; the edit text stays.
    void SetItems(const QStringList &Items);

    // Enter in the edit field clicks Button (a dialog's OK) instead of staying
    // in the combo; with the list open it still picks the entry.
    void SetEnterClicks(QAbstractButton *Button);

    void showPopup() override;

protected:
    void paintEvent(QPaintEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    TComboBoxStyle FStyle = csDropDown;
    QPointer<QAbstractButton> FEnterButton;
};
