// A drop-down list whose items carry check marks (weekdays, weeks, days of
// the month), read and written as a bit mask or a set of indexes, and a
// group box whose caption is a check box that enables its controls.
#pragma once

#include <QColor>
#include <QComboBox>
#include <QGroupBox>

#include <cstdint>
#include <set>

// Items are "long text|short text" (without "|" both are the whole text):
// the open list shows the long texts with check marks and stays open while
// items are ticked (mouse or Space); the closed box shows the short texts
// of the ticked items joined by "," (or Caption when set), the tooltip
// HintPrefix and the long texts.
class TCheckComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit TCheckComboBox(QWidget *Parent = nullptr);

    // Adds an item ticked or not; its index.
    int AddChecked(const QString &Value, bool Checked);
    // New texts of item Index ("long|short", as AddChecked takes them),
    // keeping its tick; for a change of language.
    void SetItemTexts(int Index, const QString &Value);
    // Invalid indexes are passed over; emits checkClicked for valid ones.
    void SetChecked(int Index, bool Checked);
    bool IsChecked(int Index) const;
    void CheckAll(bool Checked);
    QString GetLongString(int Index) const;
    int CheckedCount();

    // Bit i for item i, for the first 32 items; later items keep their state.
    std::uint32_t Selected();
    void SetSelected(std::uint32_t Value);
    // The ticked items among the first 256.
    std::set<int> SelectedIndexes() const;
    void SetSelectedIndexes(const std::set<int> &Value);

    // Ticked when the user leaves nothing ticked; -1: none.
    int DefaultIndex() const { return FDefaultIndex; }
    void SetDefaultIndex(int Value);
    // A fixed text of the closed box instead of the short texts.
    void SetCaption(const QString &Value);
    void SetHintPrefix(const QString &Value);
    // Backgrounds of the closed box with and without focus; invalid colours
    // take the style's.
    void SetColorFocus(const QColor &Value);
    void SetColorNotFocus(const QColor &Value);

    // The text the closed box shows.
    QString BoxText();

    void hidePopup() override;
    // Wide enough for the closed box's text with every item of a short list
    // (week days, months) ticked, or its fixed caption; not only for the
    // longest item.
    QSize sizeHint() const override;

signals:
    void checkClicked();

protected:
    void paintEvent(QPaintEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void CalcText();
    void Changed();
    QString ShortString(int Index) const;

    int FDefaultIndex = -1;
    int FCheckedCount = 0;
    QString FFixedText;
    QString FHintPrefix;
    QString FShortTexts;
    QColor FColorFocus;
    QColor FColorNotFocus;
    bool FCalcText = true;
};

// A group box with a check box as its caption: unticking it disables every
// control in the group, ticking enables them again.
class TCheckGroupBox : public QGroupBox
{
    Q_OBJECT
public:
    explicit TCheckGroupBox(QWidget *Parent = nullptr);
    explicit TCheckGroupBox(const QString &Caption, QWidget *Parent = nullptr);

    bool Checked() const { return isChecked(); }
    void SetChecked(bool Value);

signals:
    // The user ticked or unticked the caption.
    void checkClicked();

protected:
    void showEvent(QShowEvent *Event) override;

private:
    void ApplyToChildren();
};
