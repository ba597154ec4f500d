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
// Text with every such byte written as "\xFF", for log lines and messages.
QString EscapeRawNameBytes(const QString &Text);
