/*
 * Rates a password in three steps: AnalysePassword counts its features, PasswordScore weighs them
 * into 0 to 500 points, and GetPasswordStrength maps the points onto a curve that flattens towards
 * 100. The counting relies on a new TPasswordAnalysis starting at zero. Blanks are removed before
 * anything is counted.
 */
#include "core/text/PasswordStrength.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

enum TCharClass { ccUpper, ccLower, ccDigit, ccSymbol, ccCount };

TCharClass ClassOf(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'A' && u <= u'Z')
        return ccUpper;
    if (u >= u'a' && u <= u'z')
        return ccLower;
    if (u >= u'0' && u <= u'9')
        return ccDigit;
    // Letters outside A to Z count as symbols, and a surrogate pair counts as two.
    return ccSymbol;
}

// Triples of Row (Count of them from its start) found in Text forwards
// or backwards, each counted once.
int CountSequences(const QString &Text, const QString &Row, int Count)
{
    // "abcd" holds two triples, abc and bcd; "abcabc" counts abc once. Count must be the length of
    // Row less 2, or shorter pieces at its end would be matched.
    int found = 0;
    for (int k = 0; k < Count; ++k) {
        const QString triple = Row.mid(k, 3);
        QString reverse = triple;
        std::reverse(reverse.begin(), reverse.end());
        if (Text.contains(triple) || Text.contains(reverse))
            ++found;
    }
    return found;
}

} // namespace

TPasswordAnalysis AnalysePassword(const QString &Password)
{
    TPasswordAnalysis a;
    const QString text = QString(Password).remove(QLatin1Char(' '));
    const int n = int(text.size());
    a.Length = n;
    int last[ccCount] = {-1, -1, -1, -1};
    int *classCount[ccCount] = {&a.Upper, &a.Lower, &a.Digits, &a.Symbols};
    int *consec[ccCount] = {&a.ConsecUpper, &a.ConsecLower, &a.ConsecDigits, &a.ConsecSymbols};
    for (int i = 0; i < n; ++i) {
        const TCharClass cls = ClassOf(text.at(i));
        if ((cls == ccDigit || cls == ccSymbol) && i > 0 && i < n - 1)
            ++a.Middle;
        if (last[cls] >= 0 && last[cls] == i - 1) {
            ++*consec[cls];
            ++a.ConsecCharType;
        }
        ++*classCount[cls];
        last[cls] = i;

        bool repeated = false;
        for (int j = 0; j < n; ++j) {
            if (j != i && text.at(j) == text.at(i)) {
                repeated = true;
                // Close repeats weigh more. The running sum is divided by Unique at each repeated
                // character, so the order matters: "aab" goes from 3 to 2 (3 / 2 rounded up), then
                // 2 + 3 = 5 with Unique 1. When all characters repeat, Unique is 0 and the
                // division is skipped.
                a.RepInc += double(n) / std::abs(j - i);
            }
        }
        if (repeated) {
            ++a.RepChars;
            a.Unique = n - a.RepChars;
            a.RepInc = a.Unique ? std::ceil(a.RepInc / a.Unique) : std::ceil(a.RepInc);
        }
    }
    const QString lower = text.toLower();
    a.SeqLetters = CountSequences(lower, QStringLiteral("abcdefghijklmnopqrstuvwxyz"), 24);
    a.SeqDigits = CountSequences(lower, QStringLiteral("0123456789"), 8);
    a.SeqSymbols = CountSequences(lower, QStringLiteral("!@#$%^&+-/*=?()[]{}~"), 18);
    a.SeqChar = a.SeqLetters + a.SeqDigits + a.SeqSymbols;
    const int letters = a.Upper + a.Lower;
    if (letters > 0 && a.Digits == 0 && a.Symbols == 0)
        a.LettersOnly = n;
    if (letters == 0 && a.Symbols == 0 && a.Digits > 0)
        a.DigitsOnly = n;
    a.Requirements = int(n >= 8) + int(a.Upper >= 1) + int(a.Lower >= 1) + int(a.Digits >= 1) + int(a.Symbols >= 1);
    return a;
}

int PasswordScore(const TPasswordAnalysis &a)
{
    // "abc123" earns 24 + 6 + 12 + 4 = 46 and loses 8 for neighbours of one class and 6 for two
    // sequences, which leaves 32.
    const int n = a.Length;
    int s = 4 * n;
    if (a.Upper > 0 && a.Upper < n)
        s += 2 * (n - a.Upper);
    if (a.Lower > 0 && a.Lower < n)
        s += 2 * (n - a.Lower);
    if (a.Digits > 0 && a.Digits < n)
        s += 4 * a.Digits;
    s += 6 * a.Symbols;
    if (a.DigitsOnly == 0)
        s += 2 * a.Middle;
    if (a.Requirements > 3)
        s += 2 * a.Requirements;
    s -= a.LettersOnly + a.DigitsOnly + int(a.RepInc) + 2 * (a.ConsecUpper + a.ConsecLower + a.ConsecDigits)
        + 3 * a.SeqChar;
    return std::clamp(s, 0, 500);
}

int GetPasswordStrength(const QString &Password)
{
    // 32 points give 27. At 0 points the formula falls just below zero, hence the max; 500 points
    // give 99.
    const double s = PasswordScore(AnalysePassword(Password));
    // nearbyint rounds halves to even in the default rounding mode.
    const double strength = std::nearbyint((1.0 - std::exp(-s / 100.0) / 0.993) * 100.0);
    return std::max(0, int(strength));
}
