// Secrets in settings and task files: passwords and hidden command lines,
// kept in the password-at-rest encoding (core/transfer/Crypt.h) under the storage key.
#pragma once

#include "core/settings/IniFileUtils.h"

#include <QByteArray>
#include <QString>

// Passwords are padded to this length before they are encrypted.
constexpr int StoredPasswordLength = 64;

// Password (8-bit) as base-85 text; an empty password as an empty value.
// Raises Exception when the storage key cannot be read or created.
void WriteIniPassword(TMemIniFile &Ini, const QString &Section, const QString &Ident, const QByteArray &Password);
// The stored password; empty for a missing or empty value, and when the
// text does not decode (also when the storage key cannot be read: the user
// is then asked again rather than the file being refused).
QByteArray ReadIniPassword(const TMemIniFile &Ini, const QString &Section, const QString &Ident);

// A command line (as UTF-8, padded to 32 characters) encrypted as
// hexadecimal text; "" for "". Raises Exception as WriteIniPassword.
QString EncryptCommandLine(const QString &Command);
// The command line of such a text; "" when it does not decode.
QString DecryptCommandLine(const QString &Code);
