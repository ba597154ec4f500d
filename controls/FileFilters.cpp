/*
 * Pairs each description with the mask after it; a last part left without a partner is dropped.
 */
#include "controls/FileFilters.h"

#include <QStringList>

QString QtFileFilter(const QString &Filter)
{
    const QStringList parts = Filter.split(QLatin1Char('|'));
    QStringList result;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        result.append(parts[i] + QStringLiteral(" (") + parts[i + 1] + QLatin1Char(')'));
    return result.join(QStringLiteral(";;"));
}
