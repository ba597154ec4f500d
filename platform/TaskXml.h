// The element tree of a task definition's XML text. Every element read is
// kept and written back, also those the task model does not know, so a
// definition passes through the program unchanged.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <memory>
#include <vector>

class TXmlElement
{
public:
    explicit TXmlElement(QString AName) : FName(std::move(AName)) {}

    // The name as written, with its prefix if any.
    const QString &Name() const { return FName; }
    // The text of the element (its children's texts not included).
    const QString &Text() const { return FText; }
    void SetText(const QString &Value) { FText = Value; }

    // Attributes in the order read or set; xmlns declarations among them.
    const QList<QPair<QString, QString>> &Attributes() const { return FAttributes; }
    // The attribute's value, "" when missing.
    QString Attribute(const QString &AName) const;
    bool HasAttribute(const QString &AName) const;
    // Sets or adds the attribute.
    void SetAttribute(const QString &AName, const QString &Value);
    void RemoveAttribute(const QString &AName);

    int ChildCount() const { return int(FChildren.size()); }
    TXmlElement *ChildAt(int Index) const { return FChildren[size_t(Index)].get(); }
    // The first child of that name; nullptr when there is none.
    TXmlElement *Child(const QString &AName) const;
    // The first child of that name, made when missing (placed by Order,
    // the names of the known children in their written order).
    TXmlElement *EnsureChild(const QString &AName, const QStringList &Order = {});
    // Adds a child at Index (the end for -1).
    TXmlElement *AddChild(const QString &AName, int Index = -1);
    // Adds Element as the last child.
    TXmlElement *AddChild(std::unique_ptr<TXmlElement> Element);
    // Removes every child of that name.
    void RemoveChildren(const QString &AName);
    // Removes the child at Index.
    void RemoveChildAt(int Index);
    int IndexOf(const TXmlElement *Element) const;
    // The text of the child AName, "" when missing.
    QString ChildText(const QString &AName) const;
    // Sets the text of the child AName (made when missing, placed by Order).
    void SetChildText(const QString &AName, const QString &Value, const QStringList &Order = {});

    std::unique_ptr<TXmlElement> Clone() const;

private:
    QString FName;
    QString FText;
    QList<QPair<QString, QString>> FAttributes;
    std::vector<std::unique_ptr<TXmlElement>> FChildren;
};

// Reads an XML text into its root element. Raises ETaskSchedulerError
// (SCHED_E_MALFORMEDXML) with the line and column of a fault; a document
// type declaration is refused (no entities, no outside references).
std::unique_ptr<TXmlElement> ParseTaskXml(const QString &Text);
// The element tree as an XML text with an XML declaration, indented.
QString WriteTaskXml(const TXmlElement &Root);
