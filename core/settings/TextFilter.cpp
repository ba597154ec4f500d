/*
 * Decides whether a name passes an include or exclude rule, and checks the rule when it is set.
 * SetFilter stores either an expression or a normalised mask list, and MatchesFilter later splits
 * that list again at FSep for each name. SetRegular and SetSeparator must therefore come before
 * SetFilter: neither converts a rule already stored. The expression and the mask list live in
 * separate fields, and FRegExp picks the one in force.
 */
#include "core/settings/TextFilter.h"
#include "core/text/NameBytes.h"

#include "core/text/ExtSysUtils.h"
#include "core/fs/PathUtils.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"

namespace {

const QString MatchAllMask = QStringLiteral("*");
const QString MatchAllRegEx = QStringLiteral(".");

// Whether the last component of Name has a dot.
bool HasExtension(const QString &Name)
{
    // Both searches give -1 when nothing is found, so "readme" has no extension, and in
    // "a.d/readme" the dot before the delimiter does not count.
    return Name.lastIndexOf(QLatin1Char('.')) > Name.lastIndexOf(PathDelimiter);
}

// A mask the matcher can use: every "[" has its closing "]".
bool IsValidMask(const QString &Mask)
{
    for (qsizetype i = 0; i < Mask.size(); ++i) {
        if (Mask[i] == QLatin1Char('[')) {
            const qsizetype close = Mask.indexOf(QLatin1Char(']'), i + 1);
            if (close < 0)
                return false;
            // Jumping to the "]" lets a set contain "[" itself: "[[]" is valid, "[a" is not.
            i = close;
        }
    }
    return true;
}

} // namespace

TTextFilter::TTextFilter(bool AIsFileFilter, bool AIgnoreCase)
    : FRegEx(MatchAllRegEx, AIgnoreCase ? QRegularExpression::CaseInsensitiveOption : QRegularExpression::NoPatternOption),
      FIsFileFilter(AIsFileFilter)
{
    Reset();
}

void TTextFilter::Reset()
{
    FRegExp = false;
    FMode = fmOff;
    FMask = MatchAllMask;
}

void TTextFilter::Assign(const TTextFilter &AFilter)
{
    FRegExp = AFilter.FRegExp;
    FMode = AFilter.FMode;
    FMask = AFilter.FMask;
    // Only the pattern is copied; assigning the whole object would also bring over the other
    // filter's case option.
    FRegEx.setPattern(AFilter.FRegEx.pattern());
    FSep = AFilter.FSep;
}

QString TTextFilter::Filter() const
{
    return FRegExp ? FRegEx.pattern() : FMask;
}

void TTextFilter::SetFilter(const QString &Value)
{
    if (FRegExp) {
        FRegEx.setPattern(Value.isEmpty() ? MatchAllRegEx : Value);
        if (!FRegEx.isValid()) {
            // The usable pattern is put back before the throw, so a caller that catches the error
            // still holds a working filter.
            FRegEx.setPattern(MatchAllRegEx);
            throw EFilterError(Tr("Illegal regular expression!"));
        }
        return;
    }

    if (Value.isEmpty()) {
        FMask = MatchAllMask;
        return;
    }
    QString list = Value;
    if (FIsFileFilter) {
        QStringList items;
        QString rest = Value;
        while (!rest.isEmpty()) {
            QString item = CutNextItem(rest, FSep);
            // An empty item ("|*.tmp", "*.tmp||*.bak") would become ".*" and
            // select every hidden file.
            if (item.isEmpty())
                continue;
            // "readme|*.txt" is stored as "readme.*|*.txt", and Filter() returns this changed
            // list, not the text that was set.
            if (!HasExtension(item))
                item += QLatin1String(".*");
            items.append(item);
        }
        if (items.isEmpty()) {
            FMask = MatchAllMask;
            return;
        }
        list = items.join(FSep);
    }
    FMask = list;
    QString rest = list;
    while (!rest.isEmpty()) {
        if (!IsValidMask(CutNextItem(rest, FSep))) {
            FMask = MatchAllMask;
            throw EFilterError(Tr("Illegal mask!"));
        }
    }
}

QString TTextFilter::MatchAll() const
{
    return FRegExp ? MatchAllRegEx : MatchAllMask;
}

bool TTextFilter::MatchesMaskList(const QString &AText) const
{
    bool result = true;
    QString list = FMask;
    if (list.isEmpty())
        return result;
    const bool all = list.startsWith(QLatin1Char('+'));
    if (all)
        list.remove(0, 1);
    do {
        QString item = CutNextItem(list, FSep);
        if (item.isEmpty())
            continue; // leaves the result as it is (and the loop test decides)
        const bool negate = item.startsWith(QLatin1Char('!'));
        if (negate)
            item.remove(0, 1);
        QString text = AText;
        // The added dot lets an item such as "*." match "readme", tested as "readme.".
        if (FIsFileFilter && item.endsWith(QLatin1Char('.')) && !HasExtension(AText))
            text += QLatin1Char('.');
        // Validity is tested outside the negation, so an unusable item counts as failed even after
        // "!".
        const bool outcome = IsValidMask(item) && (MatchesFileMask(item, text) != negate);
        // An "any" list stops at the first item that holds, a "+" list at the first that fails.
        // For "+a*|!*.bak" and "ab.bak" the first item holds, the negated second fails, and the
        // result is false.
        result = all ? result && outcome : outcome;
    } while (!list.isEmpty() && (all ? result : !result));
    return result;
}

bool TTextFilter::MatchesFilter(const QString &AText) const
{
    if (FMode == fmOff)
        return true;
    const bool match = FRegExp ? FRegEx.match(MatchableName(AText)).hasMatch() : MatchesMaskList(AText);
    return FMode == fmExclude ? !match : match;
}

QString FilterToStr(const TTextFilter &Filter)
{
    QString s = Filter.Regular() ? QStringLiteral("RE: ") : QString();
    switch (Filter.Mode()) {
    case fmInclude:
        return s + SafeFormat(Tr("only %s"), {Filter.Filter()});
    case fmExclude:
        return s + SafeFormat(Tr("all except %s"), {Filter.Filter()});
    case fmOff:
        break;
    }
    return s + Tr("All files");
}
