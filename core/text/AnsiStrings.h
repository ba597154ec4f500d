// 8-bit "ANSI" strings (passwords, legacy names) are Windows-1252.
#pragma once

#include <QByteArray>
#include <QString>

// Text as Windows-1252 bytes; characters the code page lacks become "?".
QByteArray StringToAnsi(const QString &S);

// True when Windows-1252 holds every character of S, so that StringToAnsi
// changes nothing. A password that fails this must be refused, never
// converted: it would become another, weaker one.
bool IsAnsiText(const QString &S);

// Windows-1252 bytes as text.
QString AnsiToString(const QByteArray &S);
