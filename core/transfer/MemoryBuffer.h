// A QBuffer keeps its bytes in memory: the AE stream's loops read them
// where they are and encrypt into them, instead of copying every block
// through a buffer of their own.
#pragma once

#include <QIODevice>

class QBuffer;

// Dev as a QBuffer whose bytes can be used where they are for Mode
// (ReadOnly or WriteOnly); null for other devices, and for text mode (line
// ends translated) and a started transaction, which keep the device's own
// calls.
QBuffer *InMemory(QIODevice *Dev, QIODevice::OpenModeFlag Mode);

// The next bytes of a memory source at its position; Len is cut to its rest.
const unsigned char *MemoryBytes(QBuffer *Buf, qint64 &Len);

// Room for Len bytes at the position of a memory destination, which grows
// as a write there would make it.
unsigned char *MemoryRoom(QBuffer *Buf, qint64 Len);

// Moves the position on by Len bytes.
void Advance(QBuffer *Buf, qint64 Len);
