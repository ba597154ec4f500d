// File names are bytes. A QString holds any of them without loss: bytes
// that form valid UTF-8 are their characters; every other byte B is the
// lone low surrogate U+DC00 + B (U+DC80 to U+DCFF) and turns back into B.
// Every name read from a folder goes through BytesToName and every path
// given to the system through NameToBytes, so a name reaches the same
// entry again.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

QString BytesToName(QByteArrayView Bytes);
QByteArray NameToBytes(const QString &Name);
// True when Name holds bytes that are no UTF-8 (it cannot be shown or
// stored as text as it is).
bool HasRawNameBytes(const QString &Name);
// Name as a regular expression can match it: a regular expression matches
// no text with a lone surrogate, so each byte that is no UTF-8 stands in as
// U+FFFD. Every character keeps its position: a match's offsets hold for
// Name itself.
QString MatchableName(const QString &Name);
// The value of an environment variable that holds a file or folder name
// (HOME, XDG_CONFIG_HOME, ...) by its bytes; "" when it is unset.
QString EnvironmentName(const char *Variable);
// Outside text (names, paths, program output, server replies) as one line
// of the log, a mail or the console shows it, so that it can neither add a
// line nor drive a terminal: a byte that is no UTF-8 becomes "\xFF", a tab,
// line feed and carriage return "\t", "\n", "\r", every other control
// character "\x1B" (C0, DEL) or "\u0085" (C1, U+2028, U+2029). A backslash
// is doubled only before "\", "n", "r", "t", "x", "u" or an escaped
// character, where it would read as the start of an escape: paths with
// backslashes stay readable, and every shown text has one reading.
QString ShownText(const QString &Text);
