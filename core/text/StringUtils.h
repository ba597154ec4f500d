// Stateless text functions shared by every program of the suite: searches
// that ignore case, character trims and replacements, separated and quoted
// item lists, environment-variable expansion, digit grouping, counted phrases
// and the matching rule of command-line options.
//
// Positions are 1-based character positions (0 = not found). No function
// here raises or crashes on any input: empty texts, positions out of range
// and negative counts give the documented neutral result.
#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>

// Case of names; stored in task files as its ordinal.
enum TTextChange : int { tcNone = 0, tcLower = 1, tcUpper = 2 };

// ---- Search and tests ------------------------------------------------------
// Case is ignored by comparing upper-case forms (Unicode simple case mapping,
// one character for one, so positions refer to S).

// Position of SubStr in S ignoring case; 0 when absent or SubStr is empty.
int TextPos(const QString &SubStr, const QString &S);
// As TextPos, the search starting at Offset (values below 1 count as 1).
int TextPosEx(const QString &SubStr, const QString &S, int Offset);
// True when S contains one of the characters of Chars, ignoring case.
bool ContainsAnyChar(const QString &S, const QString &Chars);
bool IsEmptyStr(const QString &S);
bool IsNonEmptyStr(const QString &S);
// Position of the first character at or after Start that is not "0".."9";
// 0 when there is none.
int FindNonDigit(const QString &S, int Start);
// Occurrences of SubStr in S (exact), overlapping ones included, counting
// from the second character: a hit at position 1 is not counted.
int CountSubStr(const QString &SubStr, const QString &S);

// ---- Command-line options ----------------------------------------------------
// A program walks its words in order. "--" alone ends the options (later words
// are task names, see IsEndOfOptions). A word beginning with "-" is an option:
// StripOptionPrefix removes its prefix and the rest is tested against the
// program's lower-case keywords in a fixed order; the first match takes it.
// Any other word (also one beginning with "/") is a path or a task name.

// True for the word "--", which ends the options.
bool IsEndOfOptions(const QString &Arg);
// When Arg is an option word, removes one prefix ("--" before "-") and returns
// true: "--force" and "-force" give "force", "---x" gives "-x" (matches no
// keyword), a lone "-" gives the empty word (matches the first keyword).
// Returns false and leaves Arg for any other word, including "--" itself.
bool StripOptionPrefix(QString &Arg);
// True when the lower-cased Arg is the leading part of Keyword: any prefix
// abbreviates the keyword, "" matches every keyword.
bool MatchesOptionName(const QString &Arg, const QString &Keyword);
// For an option "name:value" (split at the first ":") whose name matches
// Keyword: leaves only the value in Arg and returns true. Otherwise false and
// Arg unchanged.
bool CutOptionValue(QString &Arg, const QString &Keyword);

// ---- Changing characters ---------------------------------------------------

// S with a first "a".."z" upper-cased; any other first character stays.
QString CapitalizeFirst(const QString &S);
// S lower- or upper-cased (Unicode full case mapping); S for tcNone and any
// other value.
QString ChangeCase(const QString &S, TTextChange Mode);
// Count blanks; "" for Count <= 0.
QString MakeBlanks(int Count);
// S followed by blanks up to Len characters; never shortened.
QString PadRight(const QString &S, int Len);
// Count copies of Ch; "" for Count <= 0.
QString RepeatChar(QChar Ch, int Count);
// S without blanks (code 32).
QString RemoveBlanks(const QString &S);
// S without characters below 32.
QString RemoveControlChars(const QString &S);
// Every carriage return replaced by Sep, then every other character below 32
// removed: "a\r\nb" with ';' gives "a;b".
QString MakeSingleLine(const QString &S, QChar Sep);
// S in lines of at most MaxLen characters, joined by "\n": broken at the
// blank before the limit (the blank dropped), a longer word cut at the limit;
// line breaks of S stay. S for MaxLen < 1.
QString WrapText(const QString &S, int MaxLen);
QString ReplaceChar(const QString &S, QChar OldCh, QChar NewCh);
QString RemoveChar(const QString &S, QChar Ch);
// S without any of the characters of Chars.
QString RemoveChars(const QString &S, const QString &Chars);
// S without its leading / trailing run of Ch.
QString TrimLeftChar(const QString &S, QChar Ch);
QString TrimRightChar(const QString &S, QChar Ch);
// The tail of S from the first Ch on (Ch included); "" when Ch is absent.
QString CopyFromChar(const QString &S, QChar Ch);
// Each character of Chars in turn, written as "%" and four upper-case hex
// digits of its code (":" gives "%003A"). A "%" in Chars also escapes the
// "%" of the characters before it.
QString EscapeChars(const QString &S, const QString &Chars);
// Each "%" followed by four hex digits becomes the character of that code;
// any other "%" stays.
QString UnescapeChars(const QString &S);
// Digit grouping of a number text with Sep (a null Sep leaves the trimmed
// text): the integer digits in groups of three from the decimal separator of
// GetFormatSettings() to the left (not when FractionOnly is set), the
// fraction digits in groups of three from it to the right. A leading "-" is
// kept. FractionOnly on a text without decimal separator changes nothing.
QString GroupDigits(const QString &S, QChar Sep, bool FractionOnly);

// ---- Lists of items --------------------------------------------------------

// The text before the first Sep (all of S without one), cut off from S
// together with the Sep; "" when S is empty. No trimming.
QString CutNextItem(QString &S, QChar Sep);
// The text before the first Sep (all of S without one); S unchanged.
QString GetFirstItem(const QString &S, QChar Sep);
QString GetFirstItemTrimmed(const QString &S, QChar Sep);
// The reader of whole numbers from outside (command lines, option files,
// task and settings files): optional sign, then decimal digits, or hex
// digits after "$" or "0x"; no blanks. False for any other text and for a
// value beyond 64 bits; TryParseIntInRange also for one outside Min..Max,
// so callers may do arithmetic with what they get. Value is set only on
// success.
bool TryParseInt64(QStringView T, std::int64_t &Value);
bool TryParseIntInRange(QStringView T, std::int64_t Min, std::int64_t Max, std::int64_t &Value);
// GetFirstItemTrimmed read as an integer; Default when it is not one.
std::int64_t GetFirstItemInt(const QString &S, QChar Sep, std::int64_t Default);
// Removes leading blanks from S, then cuts the next item as CutNextItem and
// reads it as an integer: optional sign, then decimal digits or hex digits
// after "$" or "0x". Any other character (also a blank), an empty item or a
// value beyond 64 bits gives Default. Default without a cut when S is empty.
std::int64_t CutNextInt(QString &S, QChar Sep, std::int64_t Default);
// Removes leading blanks from S and cuts the next item. An item starting with
// Quote runs to the first Sep outside quotes and is dequoted (doubled quotes
// made single, text behind the closing quote dropped; an item without closing
// quote comes back as written); an empty pair or a lone quote gives "".
QString CutNextQuotedItem(QString &S, QChar Sep, QChar Quote);
// S in double quotes (inner ones doubled) when it contains one of Chars or
// Chars is empty; else S. "" for an empty S.
QString QuoteIfContains(const QString &S, const QString &Chars);
QString QuoteIfBlank(const QString &S);
// The next text enclosed by Delim at or after Pos, both Delims included
// ("%TEMP%"); Pos is set behind the closing Delim. "" and Pos unchanged when
// there is no such pair.
QString GetNextEnclosed(const QString &S, QChar Delim, int &Pos);
// S with every "%NAME%" whose environment variable NAME (looked up as
// written) has a non-empty value replaced by that value, every occurrence of
// the pair ignoring case. Inserted values are never expanded again.
QString ExpandEnvVars(const QString &S);
// Items of a comma text: separated by "," or blanks, items with such
// characters in double quotes (doubled inside).
QStringList SplitCommaText(const QString &S);
// The comma text of Items: items holding a blank, control character, "," or
// a double quote are quoted; a single empty item gives "\"\"".
QString JoinCommaText(const QStringList &Items);
// The comma text S sorted ignoring case, duplicates (ignoring case) dropped.
QString SortCommaText(const QString &S);
// The items of S (cut with CutNextQuotedItem) joined by CR LF. Count counts
// the first item only when it is non-empty, every later item always.
QString ItemsToLines(QString S, QChar Sep, QChar Quote, int &Count);
QString CommaTextToLines(const QString &S);

// Sorts Count elements of ElemSize bytes at Data in place (quicksort, not
// stable). Less is true when its first element sorts before its second.
// Elements are moved as raw bytes, so they must be trivially copyable: use
// the typed overload below, which checks that at compile time. A Less that
// is not a strict ordering leaves an unspecified order but never reads or
// writes outside the array.
void QuickSortArray(void *Data, int Count, std::size_t ElemSize,
                    const std::function<bool(const void *, const void *)> &Less);

template<typename T>
void QuickSortArray(T *Data, int Count, const std::function<bool(const T &, const T &)> &Less)
{
    static_assert(std::is_trivially_copyable_v<T>,
                  "QuickSortArray moves elements as raw bytes");
    QuickSortArray(static_cast<void *>(Data), Count, sizeof(T),
                   [&Less](const void *A, const void *B) {
                       return Less(*static_cast<const T *>(A), *static_cast<const T *>(B));
                   });
}

// ---- Counted phrases -------------------------------------------------------
// With Thousands set and N > 9999, every "%u" of the pattern becomes "%.0n"
// and N is written with the thousands separator of GetFormatSettings().
// Patterns go through SafeFormat: one that does not fit gives
// "Format error: " + pattern.

// One (unformatted) for N = 1; Zero for N = 0 when Zero is not empty;
// otherwise Fmt formatted with N.
QString FormatCount(const QString &Zero, const QString &One, const QString &Fmt, int N,
                    bool Thousands);
// As FormatCount with a second argument Str: One is formatted with Str,
// Zero stays unformatted, Fmt is formatted with N and Str.
QString FormatCountStr(const QString &Zero, const QString &One, const QString &Fmt, int N,
                       const QString &Str, bool Thousands);
// "1 " + Singular for N = 1; otherwise N, a blank and Plural.
QString FormatAmount(const QString &Singular, const QString &Plural, int N, bool Thousands);
