// Date and time patterns, written as the suite's settings and texts write
// them ("yyyy-mm-dd hh:nn:ss"): the one formatter and reader of such patterns.
//
// Pattern letters, case ignored: yy yyyy year; m mm month, or minutes right
// after an hour; mmm mmmm month name; d dd day, ddd dddd day name; h hh hour
// (12-hour clock when the pattern holds am/pm or a/p); n nn minutes; s ss
// seconds; z zzz milliseconds; am/pm and a/p the half of the day. Text in
// '...' or "..." is copied; every other character stands for itself. Names
// are English.
#pragma once

#include "core/text/DateTime.h"

#include <QString>

// DateTime written with Pattern; "" when DateTime is outside the years 1 to
// 9999.
QString FormatDateTime(const QString &Pattern, TDateTime DateTime);
// Reads Text (blanks around it ignored) written with Pattern; false when it
// does not fit.
bool TryStrToDateTime(const QString &Text, const QString &Pattern, TDateTime &DateTime);
