// System error texts, the suite's safe formatter and error-code tests.
#pragma once

#include "core/text/SystemErrors.h"

#include <QChar>
#include <QList>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <initializer_list>
#include <string>

// Separators used by the number directives of Format (%f %n %e %g %m).
struct TFormatSettings
{
    QChar DecimalSeparator = QLatin1Char('.');
    QChar ThousandSeparator = QLatin1Char(',');
};

// The program's separators, taken from the user's locale at first use.
TFormatSettings GetFormatSettings();
// Replaces them for the whole program (tests, or a language change).
void SetFormatSettings(const TFormatSettings &Settings);
// The separators of the default QLocale from now on (a language change).
void ResetFormatSettings();

// One typed argument of Format. The type decides which directives accept it,
// as in the patterns the texts are written in: integers for %d %u %x (and *),
// floating-point values for %e %f %g %n %m, strings and characters for %s,
// pointers for %p. Anything else makes the pattern not fit.
class FormatArg
{
public:
    enum class Kind { Int32, UInt32, Int64, UInt64, Float, String, Char, Pointer };

    FormatArg(int V) : FKind(Kind::Int32), FInt(V) {}
    FormatArg(unsigned V) : FKind(Kind::UInt32), FUInt(V) {}
    FormatArg(long V) : FKind(Kind::Int64), FInt(V) {}
    FormatArg(unsigned long V) : FKind(Kind::UInt64), FUInt(V) {}
    FormatArg(long long V) : FKind(Kind::Int64), FInt(V) {}
    FormatArg(unsigned long long V) : FKind(Kind::UInt64), FUInt(V) {}
    FormatArg(double V) : FKind(Kind::Float), FFloat(V) {}
    FormatArg(long double V) : FKind(Kind::Float), FFloat(static_cast<double>(V)) {}
    FormatArg(const QString &V) : FKind(Kind::String), FString(V) {}
    FormatArg(QStringView V) : FKind(Kind::String), FString(V.toString()) {}
    FormatArg(const char *V) : FKind(Kind::String), FString(QString::fromUtf8(V)) {}
    FormatArg(const std::string &V) : FKind(Kind::String), FString(QString::fromStdString(V)) {}
    FormatArg(QChar V) : FKind(Kind::Char), FString(V) {}
    FormatArg(char V) : FKind(Kind::Char), FString(QChar::fromLatin1(V)) {}
    FormatArg(const void *V) : FKind(Kind::Pointer), FUInt(reinterpret_cast<std::uintptr_t>(V)) {}
    FormatArg(bool) = delete; // no directive takes a Boolean

    Kind GetKind() const { return FKind; }
    bool IsInteger() const { return FKind <= Kind::UInt64; }
    std::int64_t AsInt64() const { return FInt; }      // integer kinds
    std::uint64_t AsUInt64() const { return FUInt; }   // integer and pointer kinds
    double AsFloat() const { return FFloat; }
    const QString &AsString() const { return FString; } // string and char kinds

private:
    Kind FKind;
    union {
        std::int64_t FInt;
        std::uint64_t FUInt;
        double FFloat;
    };
    QString FString;
};

using FormatArgs = QList<FormatArg>;

// Formats Pattern with Args by the suite's pattern rules:
//   %[index:][-][width][.precision]type, with index, width and precision
//   either digits or "*" (taken from the next integer argument);
//   types d u x (hexadecimal, upper case) e f g n m s p, in either case; %%.
// Raises EConvertError when the pattern does not fit its arguments.
QString Format(const QString &Pattern, const FormatArgs &Args, const TFormatSettings &Settings);
QString Format(const QString &Pattern, const FormatArgs &Args);
QString Format(const QString &Pattern, std::initializer_list<FormatArg> Args);

// As Format, but a pattern that does not fit gives "Format error: " followed
// by the pattern, unformatted. Never raises for a pattern error.
QString SafeFormat(const QString &Pattern, const FormatArgs &Args, const TFormatSettings &Settings);
QString SafeFormat(const QString &Pattern, const FormatArgs &Args);
QString SafeFormat(const QString &Pattern, std::initializer_list<FormatArg> Args = {});

// The message text of a system error code, trailing blanks, line breaks and
// full stops removed; empty when there is none.
QString SystemMessageText(std::uint32_t ErrorCode);

// The message text of a system error code (or an HRESULT) followed by the
// code as " (0x%.8X)"; "Error code = 0x%.8X" when there is no text.
QString GetSystemErrorText(std::uint32_t ErrorCode);

// Tests on the low 16 bits of a code, so a system error code and the HRESULT
// built from it test alike.
bool IsNoError(std::uint32_t ErrorCode);
bool IsErrorCode(std::uint32_t ErrorCode, int Code);
bool IsError(std::uint32_t ErrorCode);

QString SlashToBackslash(const QString &Path);
QString BackslashToSlash(const QString &Path);
