// Display texts of counts, extensions and password strengths.

#include "core/VxUtils.h"

#include "core/StringUtils.h"
#include "core/Translate.h"

QString OrdinalStr(int N)
{
    switch (N) {
    case 0:
        // The trailing space belongs to the message id; without it the catalogue lookup would
        // miss.
        return Tr("no ");
    case 1:
        return Tr("1st ");
    case 2:
        return Tr("2nd ");
    case 3:
        return Tr("3rd ");
    default:
        return QString::number(N) + Tr("th ");
    }
}

QString FileCountText(int Count, bool InBrackets)
{
    const QString text = FormatCount(Tr("No files"), Tr("1 file"), Tr("%u files"), Count, true);
    return InBrackets ? QStringLiteral(" (") + text + QLatin1Char(')') : text;
}

QString NormalizeExtension(const QString &Ext)
{
    // Both spellings of "no extension" give the same fixed marker, which is not translated.
    if (Ext.isEmpty() || Ext == QLatin1String("."))
        return QStringLiteral("<ohne>");
    // Removes one leading dot only: ".tar.gz" gives "tar.gz".
    return Ext.startsWith(QLatin1Char('.')) ? Ext.mid(1) : Ext;
}

int GetKeyModeFromPassword(const QString &Password)
{
    if (Password.isEmpty())
        return 0;
    // 15 characters give 1, 16 give 3. size() counts UTF-16 units, so a character beyond U+FFFF
    // counts twice.
    return Password.size() > 15 ? 3 : 1;
}
