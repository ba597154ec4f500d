/*
 * Joins lines into one UTF-8 buffer and cuts them out again at the newline bytes, which UTF-8
 * never uses inside another character.
 */
#include "engine/run/MailLineList.h"

void TMailLineList::append(const QString &Line)
{
    FText += Line.toUtf8();
    FText += '\n';
    ++FCount;
}

QStringList TMailLineList::Lines() const
{
    QStringList lines;
    lines.reserve(FCount);
    qsizetype start = 0;
    for (qsizetype end = FText.indexOf('\n'); end >= 0; end = FText.indexOf('\n', start)) {
        lines.append(QString::fromUtf8(FText.constData() + start, end - start));
        start = end + 1;
    }
    return lines;
}
