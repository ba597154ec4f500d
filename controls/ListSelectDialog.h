// A borderless pick list that opens under a control; a click on an entry
// reports it and closes the list, as does losing the focus.
#pragma once

#include <QColor>
#include <QListWidget>
#include <QPoint>
#include <QStringList>
#include <QWidget>

#include <functional>

// Height of one entry at 96 dpi.
constexpr int ListSelectItemHeight = 17;

class TListSelectDialog : public QWidget
{
    Q_OBJECT
public:
    using TOnSelect = std::function<void(int AIndex)>;

    explicit TListSelectDialog(QWidget *Parent = nullptr);

    void Clear();
    // The lines of AItems; AIndex (when >= 0) selected.
    void Assign(const QStringList &AItems, int AIndex);
    // Appends AItem with its own position as its index.
    void Add(const QString &AItem);
    void AddItem(const QString &AItem, int AIndex);
    void AddList(const QStringList &AItems, const QString &Prefix);
    QString GetItem(int Index) const;
    // Nothing for an empty list; else shown at APos, AHeight high when that
    // is less than the entries need (0: as high as they need).
    void ShowList(QPoint APos, int AHeight);

    void SetBakColor(const QColor &Value);
    void SetSorted(bool Value);
    bool Sorted() const { return FSorted; }
    // Minimum client width.
    void SetWidth(int Value) { FWidth = Value; }
    int Width() const { return FWidth; }
    // Called with the index of the clicked entry.
    void SetOnSelect(TOnSelect Value) { FOnSelect = std::move(Value); }

    QListWidget *lbSelect;

private:
    void Append(const QString &AItem, int AIndex);

    int FWidth = 0;
    bool FSorted = true;
    TOnSelect FOnSelect;
};
