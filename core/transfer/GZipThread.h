// The gzip variant: one file compressed (".gz"), or compressed and
// encrypted (".gze"), as a gzip file (RFC 1952) whose extra field carries
// the exact 64-bit sizes and, when encrypted, the key mode:
//
//   1F 8B 08 FLG MTIME(4) XFL=0 OS(0 Latin-1 name, 11 UTF-8 name) XLEN(2)
//   sub-field 0x0001, length 16: compressed size, uncompressed size (Int64)
//   sub-field "KQ", length 2: key mode (encrypted only; FLG has 0x20)
//   name, zero-terminated (FLG 0x08); raw deflate data, or the AE stream of
//   the raw deflate data; CRC-32 (0 when encrypted); size mod 2^32.
//
// The reader also takes ordinary gzip files.
#pragma once

#include "core/transfer/ExtFileTools.h"

#include <QString>

#include <cstdint>

// What a gzip-variant, encrypted or zip file says about its content.
struct TGzFileInfo
{
    QString Filename;
    std::uint32_t UnixTime = 0;
    std::uint16_t Attr = 0;
    qint64 Count = 0;  // number of entries
    qint64 CSize = 0;
    qint64 USize = 0;
    bool Encrypted = false;
    int EncMode = -1;  // key mode, -1 = not encrypted
};

// Reads the header of a gzip file from Stream (at its start): the stored
// name, modification time, key mode (-1 = not encrypted) and sizes (from
// the file's length and ISIZE when the sizes field is missing). 0; 8 when
// it is no gzip file; 4 when reading fails. Stream stands behind the header.
int ReadGzHeader(QIODevice *Stream, QString &Name, std::uint32_t &UnixTime, int &KeyMode, qint64 &CSize,
                 qint64 &USize);

// The header of the gzip file FileName into Info (Count 1; Attr the file's
// attributes); false when the file cannot be read or is no gzip file.
bool GetGzFileInfo(const QString &FileName, TGzFileInfo &Info);

// The header bytes of the gzip variant (with a zero sizes field).
QByteArray MakeGzHeader(const QString &AName, int AKeyMode, std::uint32_t AUnixTime);

// Unix time of a file time, its fraction cut off; 0 when it does not fit
// 32 bits (or is the first second of 1970).
std::uint32_t FileTimeToGzTime(const FILETIME &FileTime);

// Writes the gzip variant of a file (compressed, or compressed and
// encrypted when an encryption object is given).
class TGZipThread : public TCopyThread
{
    Q_OBJECT

public:
    TGZipThread(const QString &ASourceName, const QString &ADestName, std::shared_ptr<TEncryption> AEncryption,
                int ABufSize, Priority APriority = InheritPriority);
    // Stream mode (see TCopyThread): the name in the header is ASource.FileName.
    TGZipThread(const TFileData &ASource, const QString &ADestName, std::shared_ptr<TEncryption> AEncryption,
                Priority APriority = InheritPriority);

protected:
    void Execute() override;
    // ResetCopy, then as the file constructor makes the worker.
    void ResetGZip(const QString &ASourceName, const QString &ADestName, std::shared_ptr<TEncryption> AEncryption,
                   int ABufSize);

    // 0, rsDiskFull, rsWrite.
    int WriteGzHeader(QIODevice *AStream, const QString &AName, int AKeyMode, std::uint32_t AUnixTime);
    // CRC and size at the end, then the exact sizes into the header.
    int WriteGzTrailer(QIODevice *AStream, std::uint32_t ACrc);
    int GZipFile();
    // Reads the written file back: 0, rsVerify, errUserBreak, rsVerifyOpen.
    int VerifyGzFile();

    QString FName; // the name stored in the header
};

// Restores a file from the gzip variant or an ordinary gzip file.
class TGUnZipThread : public TCopyThread
{
    Q_OBJECT

public:
    TGUnZipThread(const QString &ASourceName, const QString &ADestName, std::shared_ptr<TEncryption> AEncryption,
                  int ABufSize, Priority APriority = InheritPriority);

protected:
    void Execute() override;

    int ReadGzSizes(QIODevice *AStream, int &AKeyMode, qint64 &ACSize, qint64 &AUSize);
    // Compares the trailer with the data restored: 0, rsTrailer, rsRead.
    int CheckGzTrailer(QIODevice *AStream, qint64 AUSize);
    int GUnZipFile();
};
