// Small archive entries made ahead of the writer. The writer adds files one
// at a time, a folder's files in listing order; while it writes one entry,
// workers read, checksum, deflate and (for an encrypted archive) seal the
// plain files that follow it in its folder, each into memory. When the
// writer comes to such a file and it is still as it was read, the entry
// data is taken as made; anything else (a file that failed, changed, was
// skipped or was made with other settings) the writer does as before, so
// every report comes from its own reading.
//
// The bytes held in made entries and in files being made stay near MaxBytes.
#pragma once

#include "core/transfer/ZLibEx.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TZipPrefetch
{
public:
    // The file an entry was made from, as it was when its read ended.
    struct TFileStamp
    {
        dev_t Dev = 0;
        ino_t Ino = 0;
        qint64 Size = -1;
        qint64 MTimeNs = 0;
        qint64 CTimeNs = 0;
        bool operator==(const TFileStamp &) const = default;
    };

    struct TEntryData
    {
        bool Ok = false;        // read and made without a failure
        bool Compress = false;  // deflated (or the AE stream of deflated data)
        TFileStamp Stamp;
        std::uint32_t Crc = 0;
        qint64 USize = 0;
        QByteArray Data;        // the entry data as it goes into the archive
    };

    // An empty Password makes plain entries;
    // else AE streams of key mode KeyMode. Files over MaxFile bytes are left
    // to the writer.
    TZipPrefetch(TZCompressionLevel Level, const QByteArray &Password, int KeyMode, int Workers, qint64 MaxFile,
                 qint64 MaxBytes);
    // Stops the workers; entries not taken are dropped.
    ~TZipPrefetch();
    TZipPrefetch(const TZipPrefetch &) = delete;
    TZipPrefetch &operator=(const TZipPrefetch &) = delete;

    // The writer is at Path: the plain files after it in its folder are
    // queued, to be made with Compress; those queued before it are dropped.
    // Called by the writer's thread only, as Take.
    void Follow(const QString &Path, bool Compress);
    // The entry made from Path, waiting until it is made. False when Path
    // is not queued (nothing to take).
    bool Take(const QString &Path, TEntryData &Entry);

    // The stamp of Path now, following links as the writer's open does;
    // Size -1 when it cannot be read.
    static TFileStamp StampOf(const QString &Path);
    // Workers worth starting: the cores the writer leaves.
    static int DefaultWorkers();

private:
    enum TState { jsWaiting, jsRunning, jsDone };
    struct TJob
    {
        QString Path;
        bool Compress = false;
        TState State = jsWaiting;
        bool Dropped = false;
        qint64 Held = 0; // bytes counted against MaxBytes
        TEntryData Entry;
    };

    void Work();
    void Make(TJob &Job, class TEncryption *Encryption, qint64 &Held);
    void Drop(std::deque<std::shared_ptr<TJob>>::iterator First, std::deque<std::shared_ptr<TJob>>::iterator Last);
    void QueueMore();
    // The plain files of Folder in listing order.
    static QStringList ListFolder(const QString &Folder);

    const TZCompressionLevel FLevel;
    const QByteArray FPassword;
    const int FKeyMode;
    const qint64 FMaxFile;
    const qint64 FMaxBytes;
    std::mutex FLock;
    std::condition_variable FWork; // a job to start, or stop
    std::condition_variable FDone; // a job done
    std::deque<std::shared_ptr<TJob>> FQueue;   // the folder's listing order
    std::deque<std::shared_ptr<TJob>> FPending; // of those, the ones not begun
    // The writer thread's own: where the queue goes on.
    QString FFolder;
    QStringList FNames; // files of FFolder in listing order
    int FNext = 0;      // the next name to queue
    bool FCompress = true;
    qint64 FHeld = 0;
    bool FStop = false;
    std::vector<std::thread> FWorkers;
};
