/*
 * Gives direct access to the bytes of a QBuffer: InMemory decides whether that is possible,
 * MemoryBytes or MemoryRoom returns a pointer at the current position, and Advance must follow, as
 * neither moves the position.
 */
#include "core/transfer/MemoryBuffer.h"

#include <QBuffer>

#include <algorithm>

QBuffer *InMemory(QIODevice *Dev, QIODevice::OpenModeFlag Mode)
{
    auto *buf = qobject_cast<QBuffer *>(Dev);
    if (!buf || !(buf->openMode() & Mode) || (buf->openMode() & QIODevice::Text) || buf->isTransactionStarted())
        return nullptr;
    return buf;
}

const unsigned char *MemoryBytes(QBuffer *Buf, qint64 &Len)
{
    // With 10 bytes and position 8, a Len of 5 becomes 2.
    Len = std::clamp<qint64>(Buf->size() - Buf->pos(), 0, Len);
    return reinterpret_cast<const unsigned char *>(Buf->data().constData()) + Buf->pos();
}

unsigned char *MemoryRoom(QBuffer *Buf, qint64 Len)
{
    QByteArray &bytes = Buf->buffer();
    const qint64 end = Buf->pos() + Len;
    // Growing may move the bytes, so pointers taken earlier no longer hold.
    if (end > bytes.size())
        bytes.resize(end);
    return reinterpret_cast<unsigned char *>(bytes.data()) + Buf->pos();
}

void Advance(QBuffer *Buf, qint64 Len)
{
    if (Len > 0)
        Buf->seek(Buf->pos() + Len);
}
