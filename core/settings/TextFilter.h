// Include and exclude rules for file and folder names: a list of wildcard
// masks or one regular expression.
//
// Mask lists: items separated by Separator ("|"); a "+" before the whole
// list means a name must match every item, else any one of them; a "!"
// before an item negates it. Masks ignore case: "*" any run, "?" one
// character, "[...]" a set. In a file filter an item ending in "." matches
// names without an extension, and setting the list gives every item without
// an extension ".*" ("readme" is kept as "readme.*").
//
// Regular expressions (PCRE2) are searched anywhere in the name.
#pragma once

#include "core/text/Exceptions.h"

#include <QChar>
#include <QRegularExpression>
#include <QString>

// Stored in task files as its ordinal.
enum TFilterMode : int { fmOff, fmInclude, fmExclude };

// A rule that cannot be used: "Illegal mask!" or "Illegal regular expression!".
class EFilterError : public Exception
{
public:
    using Exception::Exception;
};

class TTextFilter
{
public:
    // Mask mode, off, "*"; AIgnoreCase applies to regular expressions (masks
    // always ignore case); AIsFileFilter enables the extension rules.
    TTextFilter(bool AIsFileFilter, bool AIgnoreCase);

    // Mask mode, off, mask "*". Separator and file-filter flag stay.
    void Reset();
    // Copies mode, rule kind, mask list, expression and separator; the
    // file-filter flag and the case option stay this filter's own.
    void Assign(const TTextFilter &AFilter);

    // Set Regular before Filter: the setter works by the rule kind in force.
    bool Regular() const { return FRegExp; }
    void SetRegular(bool Value) { FRegExp = Value; }
    TFilterMode Mode() const { return FMode; }
    void SetMode(TFilterMode Value) { FMode = Value; }
    QChar Separator() const { return FSep; }
    void SetSeparator(QChar Value) { FSep = Value; }
    bool IsFileFilter() const { return FIsFileFilter; }

    // The expression in regular-expression mode, else the mask list.
    QString Filter() const;
    // An empty Value gives the match-all rule. A rule that cannot be used
    // leaves the match-all rule of the mode and raises EFilterError.
    void SetFilter(const QString &Value);
    // "." for regular expressions, "*" for masks.
    QString MatchAll() const;

    // Whether AText passes: always when off; exclude mode inverts the match.
    // Never raises: a mask item that cannot be used does not match.
    bool MatchesFilter(const QString &AText) const;

private:
    bool MatchesMaskList(const QString &AText) const;

    QRegularExpression FRegEx;
    bool FRegExp = false;
    bool FIsFileFilter;
    TFilterMode FMode = fmOff;
    QString FMask;
    QChar FSep = QLatin1Char('|');
};

// One line for logs and summaries: "RE: " for a regular expression, then
// "only %s", "all except %s" or "All files".
QString FilterToStr(const TTextFilter &Filter);
