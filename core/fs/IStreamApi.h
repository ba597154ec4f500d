// The record with which the copy and FTP code describe one file to transfer.
#pragma once

#include "core/fs/FileUtils.h"

#include <QIODevice>
#include <QString>

#include <cstdint>
#include <memory>

// A read-only sequential source of a file's data that does not come from
// the file system (a portable device, for instance). A read delivers the
// whole count asked for unless the data ends; when the source fails it
// returns -1 and Failed()/FailText() say why.
class TSourceStream : public QIODevice
{
    Q_OBJECT

public:
    using QIODevice::QIODevice;
    bool isSequential() const override { return true; }
    bool Failed() const { return FFailed; }
    QString FailText() const { return FFailText; }

protected:
    // Up to MaxSize bytes: the count read (> 0), 0 at the end, -1 on a
    // failure (after SetFailure).
    virtual qint64 ReadSome(char *Data, qint64 MaxSize) = 0;
    void SetFailure(const QString &Text);
    qint64 readData(char *Data, qint64 MaxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    bool FFailed = false;
    QString FFailText;
};

// A stream to read a file's data from when it does not come from the file
// system (a portable device, for instance).
struct TFileStreamData
{
    std::shared_ptr<QIODevice> FileStream;
    std::uint32_t BufferSize = 0;
};

struct TFileData
{
    QString FileName; // without folder
    QString FullPath; // when the caller sets it
    TFileStreamData StreamData;
    std::int64_t FileSize = 0;
    std::uint32_t FileAttr = faArchive;
    TFileTimestamps TimeStamps;
};

// Releases the stream and sets BufferSize to 0.
void ClearFileStreamData(TFileStreamData &StreamData);
// Empty names, size 0, attributes archive, cleared times and stream.
void InitFileData(TFileData &Data);
// InitFileData, FileName = the name part of Path; then the entry Path (link
// not followed): its times, size and attributes, true; false when missing.
// FullPath stays empty.
bool GetFileData(const QString &Path, TFileData &Data);
