// Date and time patterns, translated into Qt's pattern language.

#include "core/text/DateTimeFormat.h"

#include <QLocale>

namespace {

// Counts how many times the character at Start repeats from there, case ignored: "yyYY-" gives 4.
// Start must lie inside Pattern; the result is then at least 1, so the loop in ToQtPattern moves
// forward with each run.
int RunLength(const QString &Pattern, int Start)
{
    const QChar c = Pattern[Start].toLower();
    int i = Start;
    while (i < Pattern.size() && Pattern[i].toLower() == c)
        ++i;
    return i - Start;
}

bool StartsWithAt(const QString &Pattern, int Start, QLatin1String Word)
{
    return QStringView(Pattern).mid(Start).startsWith(Word, Qt::CaseInsensitive);
}

// The same pattern in Qt's language, every literal quoted.
QString ToQtPattern(const QString &Pattern)
{
    // Settled before the loop, because the marker usually follows the hour it affects, as in "h:nn
    // am/pm".
    const bool twelveHours =
        Pattern.contains(QLatin1String("am/pm"), Qt::CaseInsensitive) || Pattern.contains(QLatin1String("a/p"), Qt::CaseInsensitive);
    QString out, literal;
    // Literals pile up until a token is due and go out as one quoted piece with apostrophes
    // doubled: o'clock becomes 'o''clock'. Two pieces quoted separately side by side would read as
    // a doubled apostrophe.
    auto token = [&](const char *Qt) {
        if (!literal.isEmpty()) {
            out += QLatin1Char('\'') + literal.replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
            literal.clear();
        }
        out += QLatin1String(Qt);
    };
    // Literals leave this flag alone, so the colon in "hh:mm" does not stop mm from meaning
    // minutes.
    bool afterHour = false;
    int i = 0;
    while (i < Pattern.size()) {
        const QChar c = Pattern[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            int end = int(Pattern.indexOf(c, i + 1));
            // An unclosed quote takes the rest of the pattern, and the loop then ends.
            if (end < 0)
                end = int(Pattern.size());
            literal += Pattern.mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        // Tested ahead of the letter runs, where the "m" would be taken for a month.
        if (StartsWithAt(Pattern, i, QLatin1String("am/pm"))) {
            token("AP");
            i += 5;
            continue;
        }
        if (StartsWithAt(Pattern, i, QLatin1String("a/p"))) {
            token("ap");
            i += 3;
            continue;
        }
        const int run = RunLength(Pattern, i);
        switch (c.toLower().unicode()) {
        case 'y':
            token(run <= 2 ? "yy" : "yyyy");
            afterHour = false;
            break;
        case 'm':
            // "hh:mm" gives "HH:mm", while "hh:mmm" still gives a month name.
            if (afterHour && run <= 2)
                token(run == 1 ? "m" : "mm");
            else
                token(run == 1 ? "M" : run == 2 ? "MM" : run == 3 ? "MMM" : "MMMM");
            afterHour = false;
            break;
        case 'd':
            token(run == 1 ? "d" : run == 2 ? "dd" : run == 3 ? "ddd" : "dddd");
            afterHour = false;
            break;
        case 'h':
            token(twelveHours ? (run == 1 ? "h" : "hh") : (run == 1 ? "H" : "HH"));
            afterHour = true;
            break;
        case 'n':
            token(run == 1 ? "m" : "mm");
            afterHour = false;
            break;
        case 's':
            token(run == 1 ? "s" : "ss");
            afterHour = false;
            break;
        case 'z':
            token(run >= 3 ? "zzz" : "z");
            afterHour = false;
            break;
        default:
            literal += Pattern.mid(i, run);
            break;
        }
        i += run;
    }
    // Flushes a literal that ends the pattern; no token follows to do it.
    token("");
    return out;
}

} // namespace

QString FormatDateTime(const QString &Pattern, TDateTime DateTime)
{
    const QDateTime value = DateTimeToQDateTime(DateTime);
    return value.isValid() ? QLocale::c().toString(value, ToQtPattern(Pattern)) : QString();
}

bool TryStrToDateTime(const QString &Text, const QString &Pattern, TDateTime &DateTime)
{
    return TryQDateTimeToDateTime(QLocale::c().toDateTime(Text.trimmed(), ToQtPattern(Pattern)), DateTime);
}
