/*
 * Reads XML text into a tree of elements, lets callers edit that tree and writes it back as text.
 * ParseTaskXml turns the reader's tokens into nodes with a stack of the open elements and throws
 * ETaskSchedulerError on a fault; WriteTaskXml walks the finished tree recursively. Each node owns
 * its children, so a raw pointer handed out by these methods is good only as long as its node
 * stays in the tree. Names are compared as written, prefix and letter case included.
 */
#include "platform/TaskXml.h"

#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"
#include "platform/TaskSchedulerError.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

QString TXmlElement::Attribute(const QString &AName) const
{
    for (const auto &a : FAttributes)
        if (a.first == AName)
            return a.second;
    return QString();
}

bool TXmlElement::HasAttribute(const QString &AName) const
{
    for (const auto &a : FAttributes)
        if (a.first == AName)
            return true;
    return false;
}

// An existing attribute is changed in place, so the written order of the attributes stays as it
// was; a new one goes to the end.
void TXmlElement::SetAttribute(const QString &AName, const QString &Value)
{
    for (auto &a : FAttributes)
        if (a.first == AName) {
            a.second = Value;
            return;
        }
    FAttributes.append({AName, Value});
}

void TXmlElement::RemoveAttribute(const QString &AName)
{
    FAttributes.removeIf([&](const QPair<QString, QString> &a) { return a.first == AName; });
}

TXmlElement *TXmlElement::Child(const QString &AName) const
{
    for (const auto &c : FChildren)
        if (c->FName == AName)
            return c.get();
    return nullptr;
}

// The place is found by rank in Order. With Order A, B, C and the children A, X, C, a missing B
// has rank 1; only A ranks lower, so index becomes 1 and the result is A, B, X, C. A name that
// Order lacks goes to the end.
TXmlElement *TXmlElement::EnsureChild(const QString &AName, const QStringList &Order)
{
    if (TXmlElement *c = Child(AName))
        return c;
    // After the last known child that comes before it in Order; unknown
    // children keep their places.
    const qsizetype rank = Order.indexOf(AName);
    int index = int(FChildren.size());
    if (rank >= 0) {
        index = 0;
        for (int i = 0; i < int(FChildren.size()); ++i) {
            const qsizetype r = Order.indexOf(FChildren[size_t(i)]->FName);
            if (r >= 0 && r < rank)
                index = i + 1;
        }
    }
    return AddChild(AName, index);
}

// An Index below 0 or above the child count means the end. The parent owns the new element; the
// caller gets a borrowed pointer.
TXmlElement *TXmlElement::AddChild(const QString &AName, int Index)
{
    auto element = std::make_unique<TXmlElement>(AName);
    TXmlElement *result = element.get();
    if (Index < 0 || Index > int(FChildren.size()))
        Index = int(FChildren.size());
    FChildren.insert(FChildren.begin() + Index, std::move(element));
    return result;
}

TXmlElement *TXmlElement::AddChild(std::unique_ptr<TXmlElement> Element)
{
    FChildren.push_back(std::move(Element));
    return FChildren.back().get();
}

void TXmlElement::RemoveChildren(const QString &AName)
{
    std::erase_if(FChildren, [&](const std::unique_ptr<TXmlElement> &c) { return c->FName == AName; });
}

// Index is not checked here: the caller must pass 0 to ChildCount() - 1. The child is destroyed
// with all below it.
void TXmlElement::RemoveChildAt(int Index)
{
    FChildren.erase(FChildren.begin() + Index);
}

int TXmlElement::IndexOf(const TXmlElement *Element) const
{
    for (size_t i = 0; i < FChildren.size(); ++i)
        if (FChildren[i].get() == Element)
            return int(i);
    return -1;
}

QString TXmlElement::ChildText(const QString &AName) const
{
    const TXmlElement *c = Child(AName);
    return c ? c->FText : QString();
}

void TXmlElement::SetChildText(const QString &AName, const QString &Value, const QStringList &Order)
{
    EnsureChild(AName, Order)->FText = Value;
}

// A deep copy: the result shares no node with this tree, so either can be changed or destroyed
// alone.
std::unique_ptr<TXmlElement> TXmlElement::Clone() const
{
    auto copy = std::make_unique<TXmlElement>(FName);
    copy->FText = FText;
    copy->FAttributes = FAttributes;
    for (const auto &c : FChildren)
        copy->FChildren.push_back(c->Clone());
    return copy;
}

namespace {

// Task texts nest a few levels; deeper ones are refused before the
// recursive writer and the tree's destructor could overflow the stack.
constexpr std::size_t MaxDepth = 64;

[[noreturn]] void RaiseMalformed(const QXmlStreamReader &Reader, const QString &Reason)
{
    throw ETaskSchedulerError(SafeFormat(Tr("The task XML is malformed (line %d, column %d): %s"),
                                         {Reader.lineNumber(), Reader.columnNumber(), Reason}),
                              SCHED_E_MALFORMEDXML);
}

// An element's text is written before its children, wherever it stood among them in the text that
// was read.
void WriteElement(QXmlStreamWriter &Writer, const TXmlElement &Element)
{
    Writer.writeStartElement(Element.Name());
    for (const auto &a : Element.Attributes())
        Writer.writeAttribute(a.first, a.second);
    if (!Element.Text().isEmpty())
        Writer.writeCharacters(Element.Text());
    for (int i = 0; i < Element.ChildCount(); ++i)
        WriteElement(Writer, *Element.ChildAt(i));
    Writer.writeEndElement();
}

} // namespace

std::unique_ptr<TXmlElement> ParseTaskXml(const QString &Text)
{
    QXmlStreamReader reader(Text);
    // Names and xmlns declarations are kept as written, so they are written
    // back as they came.
    reader.setNamespaceProcessing(false);
    std::unique_ptr<TXmlElement> root;
    // The path from the root to the element being read, as borrowed pointers. They survive the
    // growth of a child list, since that moves the unique_ptrs and not the elements they own.
    std::vector<TXmlElement *> open;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            RaiseMalformed(reader, Tr("a document type declaration is not allowed"));
        case QXmlStreamReader::EntityReference:
            RaiseMalformed(reader, Tr("entity references are not allowed"));
        case QXmlStreamReader::StartElement: {
            TXmlElement *element;
            if (open.empty()) {
                root = std::make_unique<TXmlElement>(reader.qualifiedName().toString());
                element = root.get();
            } else {
                element = open.back()->AddChild(reader.qualifiedName().toString());
            }
            for (const QXmlStreamAttribute &a : reader.attributes())
                element->SetAttribute(a.qualifiedName().toString(), a.value().toString());
            open.push_back(element);
            // Tested after the push, so 64 levels pass and the 65th raises.
            if (open.size() > MaxDepth)
                RaiseMalformed(reader, Tr("the elements are nested too deeply"));
            break;
        }
        case QXmlStreamReader::EndElement:
            // Blanks around child elements are layout (the writer indents them
            // anew); a leaf keeps its text.
            if (open.back()->ChildCount() > 0)
                open.back()->SetText(open.back()->Text().trimmed());
            open.pop_back();
            break;
        // Text can come in several pieces, for instance on both sides of a comment, so each piece
        // is appended. Text outside the root has no element to go to and is skipped.
        case QXmlStreamReader::Characters:
            if (!open.empty())
                open.back()->SetText(open.back()->Text() + reader.text().toString());
            break;
        // Comments and processing instructions end here and do not enter the tree. So does the
        // token of a syntax error, after which the loop ends and hasError() reports it.
        default:
            break;
        }
    }
    if (reader.hasError())
        RaiseMalformed(reader, reader.errorString());
    if (!root)
        RaiseMalformed(reader, Tr("no element"));
    return root;
}

QString WriteTaskXml(const TXmlElement &Root)
{
    QString text;
    QXmlStreamWriter writer(&text);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(2);
    writer.writeStartDocument();
    WriteElement(writer, Root);
    writer.writeEndDocument();
    return text;
}
