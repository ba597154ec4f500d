// Display texts of counts, extensions and password strengths.

#include "core/settings/VxUtils.h"

#include "core/text/DateTimeFormat.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/NumberUtils.h"
#include "core/fs/PathUtils.h"
#include "core/settings/Placeholders.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"

namespace {

// Day numbers as TDateTime counts them, with the time of day as the fraction.
constexpr TDateTime Year2000 = 36526;   // 2000-01-01
constexpr TDateTime Year2500 = 219148;  // 2500-01-01

} // namespace

QString SizeToStr(std::int64_t Size, bool NoZeroDecimals)
{
    return FormatByteSize(ProgSettings.LogSettings.DecimalSizes, NoZeroDecimals, QChar(), Size);
}

QString TimeStampToStr(TDateTime Value)
{
    // Written as a negated range so that a NaN, which fails every comparison, is refused too.
    // Values below 1 hold only a time of day.
    if (!(Value >= 1 && Value < Year2500))
        return Tr("Invalid timestamp");
    return FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), Value);
}

QString DateTimeToDisplayStr(TDateTime Value)
{
    if (!(Value >= Year2000))
        return QString();
    return FormatDateTime(DateFormat + QLatin1Char(' ') + ShortTimeFormat, Value);
}

QString DateToIniComment(TDateTime Value)
{
    if (!(Value > 0))
        return QString();
    return QStringLiteral(" ; ") + FormatDateTime(QStringLiteral("yyyy-mm-dd"), Value);
}

QString WeekdaysToStr(int Mask)
{
    QStringList days;
    // Bit 0 stands for day 1 of GetShortDayName: a Mask of 5 lists days 1 and 3. Bits above 6 are
    // ignored, and 0 gives an empty text.
    for (int day = 0; day < 7; ++day)
        if (Mask & (1 << day))
            days.append(GetShortDayName(day + 1));
    return days.join(QLatin1Char(','));
}

QString FilesCopiedText(int Done, int Total, std::int64_t DoneSize, std::int64_t TotalSize)
{
    QString pattern = Tr("%u of %u files copied (%s of %s)");
    // Either count above 9999 switches both to the "n" format, which groups thousands. That format
    // takes floating-point arguments, so the pattern and the double conversions must change
    // together.
    if (Done > 9999 || Total > 9999) {
        pattern.replace(QLatin1String("%u"), QLatin1String("%.0n"));
        return SafeFormat(pattern, {double(Done), double(Total), SizeToStr(DoneSize), SizeToStr(TotalSize)});
    }
    return SafeFormat(pattern, {Done, Total, SizeToStr(DoneSize), SizeToStr(TotalSize)});
}

int CompareDateTimeText(const QString &A, const QString &B)
{
    // As the lists show them, with or without seconds or time.
    auto read = [](const QString &Text) {
        TDateTime value = 0;
        // The first pattern that reads wins. A text that fits none counts as 0, whatever a failed
        // attempt left in value.
        for (const QString &pattern : {DateFormat + QLatin1Char(' ') + ShortTimeFormat,
                                       DateFormat + QLatin1Char(' ') + TimeFormat, DateFormat})
            if (TryStrToDateTime(Text, pattern, value))
                return value;
        return TDateTime(0);
    };
    const TDateTime a = read(A), b = read(B);
    // Reversed on purpose of the order: the later date gives -1 and sorts first, while empty or
    // unreadable texts go last and compare equal to one another.
    return b < a ? -1 : b > a ? 1 : 0;
}

QString ExpandTaskFileName(const QString &Name, const QString &DefExt)
{
    if (Name.isEmpty())
        return QString();
    // Placeholders are expanded first, so the path they produce is the one resolved against
    // TaskDir.
    const QString name = ExpandPathPlaceholders(Name);
    return AddExtension(TaskDir.isEmpty() ? name : ExpandRelativePath(TaskDir, name), DefExt, 0);
}

QString OrdinalStr(int N)
{
    switch (N) {
    case 0:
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
    // A lone "." has nothing after its dot and counts as no extension. The marker is not
    // translated, so it is the same in every language.
    if (Ext.isEmpty() || Ext == QLatin1String("."))
        return QStringLiteral("<ohne>");
    return Ext.startsWith(QLatin1Char('.')) ? Ext.mid(1) : Ext;
}

int GetKeyModeFromPassword(const QString &Password)
{
    if (Password.isEmpty())
        return 0;
    // 15 characters give 1 and 16 give 3. The size counts UTF-16 units, so a character outside the
    // basic plane counts twice.
    return Password.size() > 15 ? 3 : 1;
}
