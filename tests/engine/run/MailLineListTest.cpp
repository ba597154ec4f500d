/*
 * Checks that a TMailLineList filled by append converts back to an equal QStringList with the same
 * size and emptiness.
 */
#include "engine/run/MailLineList.h"

#include <gtest/gtest.h>

TEST(MailLineList, LinesComeBackAsAdded)
{
    // An empty list and a list of one empty line must stay distinct (sizes 0 and 1), and leading
    // or trailing empty lines must count: the fourth case has size 4.
    const QStringList cases[] = {
        {},
        {QString()},
        {QStringLiteral("  Source: /home/a b/")},
        {QString(), QStringLiteral("x"), QString(), QString()},
        {QString::fromUtf8("  Dest.: /Gr\u00f6\u00dfe \u20ac/"), QString::fromUtf8("\xF0\x9F\x98\x80 copied"),
         QStringLiteral("name\\nwith an escaped break"), QStringLiteral("    => Status: No files copied")},
    };
    for (const QStringList &lines : cases) {
        SCOPED_TRACE(lines.join('|').toStdString());
        TMailLineList list;
        for (const QString &line : lines)
            list.append(line);
        EXPECT_EQ(list.size(), lines.size());
        EXPECT_EQ(list.isEmpty(), lines.isEmpty());
        const QStringList back = list;
        EXPECT_EQ(back, lines);
    }
}
