// Archive entries read ahead of a restore or a verify. The run takes the
// entries of its archives one at a time, in an order it knows in advance;
// while it writes or reports one entry, workers read, decrypt, inflate and
// check (CRC or authentication code) the entries that follow, each into
// memory (a larger one into an unnamed file of a spill folder), and for a
// verify compare them block by block with their reference file.
// What a worker could not do whole (a failure, a difference, an entry over
// the size limit or running on into the next volume) the run does as
// before, so every report comes from its own reading; the workers never
// write where the run writes.
//
// The bytes held in read entries and set aside for entries being read stay
// within MaxBytes in memory and MaxSpill in the spill folder (or one entry,
// when it is larger); at most MaxAhead entries are queued.
#pragma once

#include "core/transfer/Zip.h"

#include <QByteArray>
#include <QString>

class TRunControl;

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TZipReadAhead
{
public:
    struct TJob
    {
        qint64 Key = 0;  // rising in the order the run takes the entries
        QString ZipName; // the archive (its last volume)
        int NumSeg = 0;  // number of its last volume
        TPkHeader Header;
        QString Ref; // verify: the reference file; empty: the data is kept
    };
    // The next entry the run will take after those given before; false
    // when there is none for now (asked again at the next Take).
    using TNextJob = std::function<bool(TJob &Job)>;

    // The data of a kept entry over MaxInMemory bytes goes into an unnamed
    // file in SpillDir (empty: such entries are the run's): held there, not
    // in memory, up to MaxSpill bytes together.
    TZipReadAhead(int Workers, qint64 MaxEntry, qint64 MaxBytes, const QString &SpillDir = QString(),
                  qint64 MaxInMemory = 0, qint64 MaxSpill = 0);
    // Stops the workers; entries not taken are dropped.
    ~TZipReadAhead();
    TZipReadAhead(const TZipReadAhead &) = delete;
    TZipReadAhead &operator=(const TZipReadAhead &) = delete;

    // The entries to read from now on; those queued before are dropped.
    // Called by the run's thread only, as every other call.
    void Follow(TNextJob Next);
    // The password of encrypted entries queued from now on (empty: they
    // are left to the run).
    void SetPassword(const QByteArray &Password, int KeyMode);
    const QByteArray &Password() const { return FPassword; }
    // True: the workers begin no further entry (those begun are finished).
    void SetPaused(bool Paused);
    // Take for a run on the thread of its window: while Control is paused
    // the workers and the caller wait, and while the entry is still being
    // read the caller's events are served. Cancelled (then false): the run
    // was cancelled meanwhile.
    bool TakeInRun(qint64 Key, QByteArray &Data, int &SpillFd, TRunControl &Control, bool &Cancelled);
    // The entry of Key, waiting until it is done: true when it was read
    // and checked whole (its data into Data when given; a verify's entry
    // is equal to its reference). False when it was not queued or not
    // done whole: the run does it itself. Entries queued before Key are
    // dropped.
    bool Take(qint64 Key, QByteArray *Data);
    // As Take; the data of an entry kept in a file comes as that file, open
    // and at its start (SpillFd, the caller closes it; else -1). While it
    // waits, Waiting is called every 10 ms: true gives up (false).
    bool Take(qint64 Key, QByteArray &Data, int &SpillFd, const std::function<bool()> &Waiting = nullptr);

    // Entries up to this size are read ahead.
    qint64 MaxEntry() const { return FMaxEntry; }
    // Workers worth starting: the cores the run leaves.
    static int DefaultWorkers();

private:
    enum TState { jsWaiting, jsRunning, jsDone };
    struct TQueued
    {
        TJob Job;
        QByteArray Password;
        int KeyMode = 0;
        TState State = jsWaiting;
        bool Dropped = false;
        bool Ok = false;
        qint64 Held = 0;  // bytes set aside against MaxBytes
        qint64 Spill = 0; // bytes set aside against MaxSpill
        QByteArray Data;
        int SpillFd = -1; // the data in an unnamed file
    };
    class TWorker;

    void Work();
    void DropBefore(qint64 Key);
    // Frees what a done job holds.
    void Release(TQueued &Q);
    void QueueMore();

    const qint64 FMaxEntry;
    const qint64 FMaxBytes;
    const QString FSpillDir;
    const qint64 FMaxInMemory;
    const qint64 FMaxSpill;
    qint64 FSpilled = 0;
    std::mutex FLock;
    std::condition_variable FWork; // a job to start, or stop
    std::condition_variable FDone; // a job done
    std::deque<std::shared_ptr<TQueued>> FQueue;   // in the order of the run
    std::deque<std::shared_ptr<TQueued>> FPending; // of those, the ones not begun
    qint64 FHeld = 0;
    bool FStop = false;
    bool FPaused = false;
    // The run thread's own.
    TNextJob FNext;
    QByteArray FPassword;
    int FKeyMode = 0;
    std::vector<std::thread> FWorkers;
};
