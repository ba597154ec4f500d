// Digests of the rest of a stream, for checking downloads against
// published hashes.
#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

class QIODevice;

// Progress of GetStreamHash: code 0 with the stream's size before the first
// read, 3 with the bytes returned and 2 with the position after every read,
// 1 with the size after the last read.
using THashProgressEvent = std::function<void(int ACode, qint64 AValue)>;

// Alg 1 SHA-1, 2 SHA-256, any other value MD5. Reads from the current
// position to the end in blocks of BlockSize bytes and returns the digest
// as lower-case hexadecimal text. Empty when the stream cannot be read to
// its end (a read that fails or returns nothing early), or when Stream is
// missing or BlockSize is not positive.
QString GetStreamHash(quint8 Alg, QIODevice *Stream, int BlockSize, const THashProgressEvent &OnProgress = {});
