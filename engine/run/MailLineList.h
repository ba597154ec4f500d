// The mail report lines a run keeps while it works, as one UTF-8 text: a
// run of thousands of source folders reports several lines for each, and a
// string object per line cost several times its characters.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class TMailLineList
{
public:
    // Line is one line (the run shows its line breaks as escapes).
    void append(const QString &Line);
    qsizetype size() const { return FCount; }
    bool isEmpty() const { return FCount == 0; }
    QStringList Lines() const;
    operator QStringList() const { return Lines(); }

private:
    QByteArray FText; // every line followed by "\n"
    qsizetype FCount = 0;
};
