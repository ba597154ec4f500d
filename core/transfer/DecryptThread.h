// Single encrypted files (".enc"): a 10-byte header in front of an AE
// stream of the plain data (all numbers little-endian):
//
//   "KQE", flags 0x42 | key mode << 3 | 1 (extended header),
//   last-write time of the plain file as Unix time (UInt32),
//   low word of its attributes (UInt16),
//   salt (8, 12 or 16 bytes), 2-byte verifier, data, 10-byte code.
//
// A file is of this kind when its first four bytes, as a little-endian
// number masked with 0xE6FFFFFF, equal "KQEB". Without the extended-header
// bit the stream starts at offset 4.
#pragma once

#include "core/transfer/ExtFileTools.h"
#include "core/transfer/GZipThread.h"

#include <cstdint>

// "KQEB" as a little-endian number, and the mask of the flag bits.
constexpr std::uint32_t EncSignature = 0x4245514B;
constexpr std::uint32_t EncSignatureMask = 0xE6FFFFFF;

// Reads the header from Stream (at its start) and leaves Stream at the
// encrypted stream. Without the signature, KeyMode and Header.Signature
// are 0 and Stream is back at its start (a bare AE stream). False only
// when reading failed.
bool ReadEncHeader(QIODevice *Stream, std::uint8_t &KeyMode, TEncHeader &Header);

// The 10-byte header of a file of KeyMode.
QByteArray MakeEncHeader(int KeyMode, std::uint32_t UnixTime, std::uint16_t Attr);

// True for a file with the signature and a key mode; then sets UnixTime,
// Attr and USize of Info (the other fields stay).
bool GetEncFileInfo(const QString &FileName, TGzFileInfo &Info);

// Restores a single encrypted file; without an encryption object it copies
// the file as it is.
class TDecryptThread : public TCopyThread
{
    Q_OBJECT

public:
    TDecryptThread(const QString &ASourceName, const QString &ADestName, std::shared_ptr<TEncryption> AEncryption,
                   int ABufSize, Priority APriority = InheritPriority);

protected:
    void Execute() override;
};
