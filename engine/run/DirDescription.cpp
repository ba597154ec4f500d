/*
 * Builds the text for a source folder from its TExtensionList, which is only read. GetDirItemText
 * joins path, suffix and, on request, the counts; GetDirItemSuffix hands an available folder to
 * GetDirFilterText, which assembles the description from the helpers for time, attributes and
 * size. An empty string from a helper means there is nothing to show, and separators are chosen by
 * that.
 */
#include "engine/run/DirDescription.h"

#include "core/settings/BuConsts.h"
#include "core/settings/Placeholders.h"
#include "core/text/DateTimeFormat.h"
#include "core/text/NameBytes.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "core/settings/VxUtils.h"
#include "engine/task/ExtensionList.h"

namespace {

QString TimeText(const TTimePeriod &Period)
{
    const auto date = [](TDateTime Value) { return FormatDateTime(DateFormat, Value); };
    const auto days = [&] { return FormatAmount(Tr("day"), Tr("days"), Period.Days, true); };
    QString text;
    // The mode decides which fields count: tmNewer reads only Dat1, tmOlder only Dat2, and the two
    // day modes only Days.
    switch (Period.Mode) {
    case tmNewer:
        text = SafeFormat(Tr("from %s"), {date(Period.Dat1)});
        break;
    case tmOlder:
        text = SafeFormat(Tr("to %s"), {date(Period.Dat2)});
        break;
    case tmSpan:
        text = SafeFormat(Tr("from %s to %s"), {date(Period.Dat1), date(Period.Dat2)});
        break;
    case tmToday:
        text = SafeFormat(Tr("today from %s"), {FormatDateTime(ShortTimeFormat, Period.DayTime)});
        break;
    case tmLastDays:
        text = SafeFormat(Tr("not older than %s"), {days()});
        break;
    case tmPrevDays:
        text = SafeFormat(Tr("older than %s"), {days()});
        break;
    case tmUpdate:
        text = QStringLiteral("U");
        break;
    default:
        break;
    }
    // Added whatever the mode, so a mode without text of its own can still give "[C]" or "[B]"
    // alone.
    if (Period.TmRef == trCreate)
        text += QStringLiteral("[C]");
    else if (Period.TmRef == trBoth)
        text += QStringLiteral("[B]");
    return text;
}

QString AttributeLetters(const TAttributes &A)
{
    QString s;
    const auto add = [&s](TAttrMode Mode, QChar Letter) {
        if (Mode != amIgnore)
            s += (Mode == amInclude ? QLatin1Char('+') : QLatin1Char('-')) + QString(Letter);
    };
    add(A.Archive, QLatin1Char('a'));
    add(A.ReadOnly, QLatin1Char('r'));
    add(A.Hidden, QLatin1Char('h'));
    add(A.System, QLatin1Char('s'));
    // The closing space separates the letters from a size rule: archive included and hidden
    // excluded give "[+a-h] ". The caller trims it when no size follows.
    return s.isEmpty() ? s : QLatin1Char('[') + s + QStringLiteral("] ");
}

QString SizeText(const TSizeLimits &L)
{
    switch (L.Mode) {
    case szSmaller:
        return QLatin1Char('<') + SizeToStr(L.MaxSize);
    case szLarger:
        return QLatin1Char('>') + SizeToStr(L.MinSize);
    case szBetween:
        return SizeToStr(L.MinSize) + QStringLiteral("..") + SizeToStr(L.MaxSize);
    default:
        return QString();
    }
}

} // namespace

QString GetDirFilterText(const TExtensionList &List, bool Short)
{
    const TTextFilter &filter = List.FFilter;
    const bool named = filter.Mode() != fmOff;
    // With a name filter "all" would be wrong, so TimeText is asked even for tmAll and may return
    // nothing.
    QString text = named || List.TmPeriod.Mode != tmAll ? TimeText(List.TmPeriod) : Tr("all");
    text = QStringLiteral(" [") + text;

    if (named) {
        // The opening " [" is two characters long; anything longer means a time text is there and
        // needs a comma before the filter.
        if (text.size() > 2)
            text += QStringLiteral(", ");
        QString f = filter.Filter();
        if (Short) {
            // A cut filter takes 25 + 2 = 27 characters, so one of 27 is left whole and only
            // longer ones are cut.
            if (f.size() >= 28)
                f = f.left(25) + QStringLiteral("..");
        } else if (List.SubDirMode == sdmFiles) {
            f = f.left(75) + QStringLiteral("..");
        }
        // Put in front after the cut, so the mark is neither counted nor lost.
        if (filter.Regular())
            f = QStringLiteral("R:") + f;
        text += SafeFormat(filter.Mode() == fmInclude ? Tr("only %s") : Tr("all except %s"), {f});
    }

    const QString rules = AttributeLetters(List.Attributes) + SizeText(List.SizeLimits);
    if (!rules.isEmpty())
        text += QLatin1Char(' ') + TrimRightChar(rules, QLatin1Char(' '));
    text += QLatin1Char(']');

    QString kind;
    switch (List.SubDirMode) {
    case sdmFiles:
        kind = QStringLiteral(" [F]");
        break;
    case sdmPortable:
        kind = QStringLiteral(" [P]");
        break;
    case sdmNormal:
        // Two marked folders give " [+2]" or " [-2]". With none marked, " [+0]" still tells that
        // only marked folders are taken, while an empty exclusion list shows nothing.
        if (!List.SubDirList.IsEmpty())
            kind = (List.IncludeDirs ? QStringLiteral(" [+") : QStringLiteral(" [-"))
                + QString::number(List.SubDirList.Count()) + QLatin1Char(']');
        else if (List.IncludeDirs)
            kind = QStringLiteral(" [+0]");
        break;
    }
    text = kind + text;

    // An exclusion list is marked only when it has entries, the include mode even with an empty
    // list.
    if (List.InclMode == buExclude && !List.Exclude.IsEmpty())
        text += QStringLiteral(" [E]");
    else if (List.InclMode == buInclude)
        text += QStringLiteral(" [I]");
    return text;
}

QString GetDirItemPath(const TExtensionList &List, bool NoVolCheck)
{
    const QString path = NoVolCheck || List.VName.isEmpty() ? List.VPath : DriveToVolumePath(List.VPath, List.VName);
    return ShownText(path);
}

QString GetDirItemSuffix(const TExtensionList &List, bool Short)
{
    if (!List.IsAvailable)
        return QStringLiteral(" (") + Tr("not available") + QLatin1Char(')');
    return GetDirFilterText(List, Short);
}

QString GetDirItemText(const TExtensionList &List, bool NoVolCheck, bool WithCounts)
{
    // Placeholders are expanded before ShownText escapes the path, and the filter is asked for in
    // its long form.
    QString text = ShownText(ExpandPathPlaceholders(
                       NoVolCheck || List.VName.isEmpty() ? List.VPath : DriveToVolumePath(List.VPath, List.VName)))
                   + GetDirItemSuffix(List, false);
    // Added for an unavailable folder too; negative counts are shown as 0.
    if (WithCounts)
        text += QStringLiteral("\r\n   ")
                + FormatCountStr(Tr("No files"), Tr("1 file totaling %s"), Tr("%u files totaling %s"),
                                 std::max(List.ICount, 0), SizeToStr(std::max<std::int64_t>(List.IBytes, 0)), true);
    return text;
}
