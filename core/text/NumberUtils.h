// Numbers in the forms shown to users and typed by them: fixed widths, digit
// groups, hexadecimal, octal and binary texts, engineering notation and SI
// prefixes ("4.70 k", "12.5 µ"), file sizes ("1.50 MiB", "3 GB").
//
// Separators: a DecSep of QChar() (0) means the program's decimal separator
// (GetFormatSettings). No state; the Try forms never raise and leave the
// value at 0 when they fail.
#pragma once

#include "core/text/ExtSysUtils.h"

#include <QChar>
#include <QString>
#include <QtGlobal>

// Display mode of the integer edit controls.
enum TNumMode { nmDecimal, nmHex, nmOctal, nmBin, nmZeroDec };

// Width 0: plain digits; Width > 0: right-aligned with blanks in Width
// characters (never cut); Width < 0: as for -Width, then the thousands
// separator after every three characters from the right of the whole text.
QString FormatInt(int Width, qint64 Value);
// Value with leading zeros to at least Digits digits: -7 with 3 gives "-007".
QString IntToStrZero(int Digits, qint64 Value);
// S with Ch put in front up to Len characters; never shortened.
QString PadLeftChar(const QString &S, QChar Ch, int Len);
// Sep after every Group characters counted from the right ("ABCDEFG" with 4
// gives "ABC DEFG"); unchanged for Group <= 0.
QString InsertGroupSeparators(const QString &S, int Group, QChar Sep);

// Upper-case hexadecimal, octal or binary digits of Value, zero-padded to
// Digits (at most 64), a blank every Group digits from the right.
QString IntToHexGrouped(quint32 Value, int Digits, int Group);
QString IntToOctGrouped(quint32 Value, int Digits, int Group);
QString IntToBinGrouped(quint32 Value, int Digits, int Group);
// IntToStrZero(Width, Value) with ZeroFill, else FormatInt(Width, Value); then
// a blank every Group characters from the right, only between two digits
// (never behind a sign or a padding blank).
QString IntToDecGrouped(int Width, int Group, bool ZeroFill, qint64 Value);

// Hexadecimal text with an optional leading "-" and "$"; blanks anywhere are
// ignored ("$ 1F 00"). Up to 16 significant digits (the 64-bit pattern).
bool TryHexStrToInt64(const QString &Text, qint64 &Value);
// Raises EConvertError "<Text> is not a valid hex value".
qint64 HexStrToInt64(const QString &Text);
// Octal text with an optional leading "-" and "%", blanks ignored; a longer
// number wraps around 64 bits. "", "-" and "%" alone give 0.
bool TryOctStrToInt64(const QString &Text, qint64 &Value);
// Raises EConvertError "<Text> is not a valid octal value".
qint64 OctStrToInt64(const QString &Text);
// Binary text with an optional leading "-" and "!", as the octal form.
bool TryBinStrToInt64(const QString &Text, qint64 &Value);
// Raises EConvertError "<Text> is not a valid binary value".
qint64 BinStrToInt64(const QString &Text);

// Engineering notation with Digits significant digits (2..8): "4.700E3",
// "12.5E-6"; Digits 0 gives 4 digits without trailing zeros ("4.7E3"),
// Digits 1 the rounded integer. NaN and infinities give "NAN", "INF", "-INF".
QString FloatToStrEng(int Digits, QChar DecSep, double Value);
// As FloatToStrEng, but the exponent is written as Sep and an SI prefix
// letter ("4.70 k", "12.5 µ"); Digits 0 counts as 2. Values beyond the
// letters (above 1e15, below 1e-15) keep an "E" exponent.
QString FloatToStrPrefix(int Digits, const QString &Sep, QChar DecSep, double Value);
// Reads a number with an optional SI prefix letter ("4.7 k" gives 4700,
// "12 µ" 0.000012); an empty text gives 0 and True.
bool TryStrToPrefixedFloat(const QString &Text, double &Value, QChar DecSep = QChar());

// Styles of FloatToStrF.
enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// A floating-point value in Format: ffGeneral the shorter of fixed and
// scientific with Precision significant digits, trailing zeros dropped
// (scientific when more than Precision integer digits or below 0.00001,
// exponent with at least Digits digits); ffExponent "d.dddE+dddd" with
// Precision significant digits and at least Digits exponent digits; ffFixed
// Digits decimals (scientific beyond Precision integer digits); ffNumber as
// ffFixed with the thousands separator; ffCurrency as ffNumber followed by
// the locale's currency symbol. Separators from Settings. NaN and
// infinities give "NAN", "INF", "-INF".
QString FloatToStrF(double Value, TFloatFormat Format, int Precision, int Digits, const TFormatSettings &Settings);

// Size text: "999 B", "1.50 KiB"/"MiB"/"GiB" (Decimal: "kB", "MB", "GB").
// TrimZeros drops decimals that are nearly zero ("1 KiB").
QString FormatByteSize(bool Decimal, bool TrimZeros, QChar DecSep, qint64 Size);
// Reads a size typed by a user: a number with an optional unit K, M, G or T
// ("KB" base 1000, "KiB" base 1024, case ignored): "1.5 KiB" gives 1536.
// False for an unknown unit or a size beyond 64 bits.
bool TryStrToByteSize(const QString &Text, qint64 &Size, QChar DecSep = QChar());
