// 8-bit "ANSI" strings (passwords, legacy names) are Windows-1252.
#pragma once

#include <QByteArray>
#include <QString>

// Text as Windows-1252 bytes; characters the code page lacks become "?".
QByteArray StringToAnsi(const QString &S);

// Windows-1252 bytes as text.
QString AnsiToString(const QByteArray &S);
