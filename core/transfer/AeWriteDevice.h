// The body of an AE stream as a device: what is written to it is encrypted
// and authenticated by the stream's encryption and passes on to the
// destination at once (into a QBuffer's own array where the destination is
// one). The caller writes the header before and the trailer after; no
// stage holds the data in between.
#pragma once

#include <QIODevice>

#include <cstdint>
#include <vector>

class TEncryption;

class TAeWriteDevice : public QIODevice
{
    Q_OBJECT

public:
    // Opened for writing; Encryption must have written the stream's header.
    TAeWriteDevice(TEncryption &Encryption, QIODevice *Dest);

    bool isSequential() const override { return false; }
    // System error code of the destination's failed write, 0 without.
    std::uint32_t LastError() const { return FLastError; }

protected:
    qint64 readData(char *Data, qint64 MaxSize) override;
    qint64 writeData(const char *Data, qint64 Size) override;

private:
    TEncryption &FEncryption;
    QIODevice *FDest;
    std::vector<char> FBuffer; // for a destination not in memory, made at its first write
    std::uint32_t FLastError = 0;
};
