// Dates and times kept in settings and task files (the time filter of a
// source folder, the start of the last backup ...).
//
// They are written in one fixed form that no locale changes: "yyyy-mm-dd",
// "hh:nn" and "yyyy-mm-dd hh:nn:ss". The readers take that form, and the
// locale form older files hold: day, month and year as numbers with any
// separator, in the order of DateFormat (core/settings/BuConsts.h), a two-digit year
// counting from 1950; a time of hours, minutes and optional seconds with
// any separator and an optional AM/PM mark. A four-digit first number is
// always a year, so a fixed-form date reads the same under every locale.
#pragma once

#include "core/settings/BuConsts.h"
#include "core/settings/IniFileUtils.h"

#include <QString>

// The value to the nearest millisecond, for exact comparisons.
qint64 DateTimeToMSecs(TDateTime DateTime);

QString FormatStoredDate(TDateTime Date);
QString FormatStoredTime(TDateTime Time);
QString FormatStoredDateTime(TDateTime DateTime);

// False (the value unchanged) when Text is neither form or names no valid
// date or time. A time is a day fraction below 1.
bool TryReadStoredDate(const QString &Text, TDateTime &Date);
bool TryReadStoredTime(const QString &Text, TDateTime &Time);
// A date alone gives midnight.
bool TryReadStoredDateTime(const QString &Text, TDateTime &DateTime);

// The same on INI entries: the readers give Default for a missing key or a
// text that does not read.
TDateTime ReadIniDate(const TMemIniFile &Ini, const QString &Section, const QString &Ident, TDateTime Default);
TDateTime ReadIniTime(const TMemIniFile &Ini, const QString &Section, const QString &Ident, TDateTime Default);
TDateTime ReadIniDateTime(const TMemIniFile &Ini, const QString &Section, const QString &Ident,
                          TDateTime Default);
void WriteIniDate(TMemIniFile &Ini, const QString &Section, const QString &Ident, TDateTime Date);
void WriteIniTime(TMemIniFile &Ini, const QString &Section, const QString &Ident, TDateTime Time);
void WriteIniDateTime(TMemIniFile &Ini, const QString &Section, const QString &Ident, TDateTime DateTime);
