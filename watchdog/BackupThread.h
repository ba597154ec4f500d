// The copy thread of one monitor's run: copies each pending file straight
// to the task's destination, plainly, as a gzip file or as a one-file zip,
// and keeps up to three older versions of a file it replaces.
//
// A copy is written under a staging name beside its destination and takes
// the destination's name by one rename: an older copy stays whole until
// that rename, also when the copy, a version shift or the rename fails.
// The current copy becomes ".bak-1" through a second name (hard link), so
// it is never missing in between; where the file system has no links it is
// moved, and moved back when the rename fails.
//
// A file that changes while it is read is copied again, a few times at
// most; a copy that still changed is an error, never a copy that mixes two
// states. Such files, and those that found the destination full, are handed
// back as pending (retry), so the next run tries them again.
#pragma once

#include "core/transfer/ExtFileTools.h"
#include "watchdog/MonTask.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>

// The name of version K (1..3) of the copy DestFile (without compression
// suffix): ".bak-K" before its extension, then Suffix ("report.txt", 2,
// ".gz" gives "report.bak-2.txt.gz").
QString VersionFileName(const QString &DestFile, int K, const QString &Suffix);

// The compression suffix of a copy of RelPath: ".gz" for gzip unless its
// extension is in NoComp, ".zip" for zip, else "".
QString CompressionSuffix(const QString &RelPath, int Compress, const TMatchList &NoComp);

// Where the copy of Base/RelPath goes, without suffix: below Dest, the
// per-drive folder of Drv (when not empty) and the full source path.
QString CopyDestFile(const QString &Dest, const QString &Drv, const QString &Base, const QString &RelPath);

// File operations of a copy run, replaceable by tests (0 or an error code).
struct TBackupFileOps
{
    std::function<int(const QString &From, const QString &To)> Replace; // rename over To
    std::function<int(const QString &From, const QString &To)> Move;    // never replaces To
    std::function<int(const QString &Existing, const QString &To)> Link;
    std::function<int(const QString &Name)> Delete;
    // Called after each copy of Source is complete, before it is checked
    // against the source (tests change the source here); may be empty.
    std::function<void(const QString &Source)> Copied;
    static TBackupFileOps System();
};

class TBackupThread : public QThread
{
    Q_OBJECT

public:
    // Copies the list; Start() runs it.
    TBackupThread(int AId, const QString &ADestDir, const QString &ASourceDir, const QString &ADrvId,
                  const QString &ANoComp, const QStringList &AFileList, int ACompress, int ARetain,
                  QObject *Parent = nullptr);
    ~TBackupThread() override;

    void Start() { start(); }
    // Ends the run after the file being copied; the rest stays Remaining().
    void RequestStop() { FStop.store(true, std::memory_order_release); }
    // The last file has been handled.
    bool Ended() const { return FEnded.load(std::memory_order_acquire); }
    int Id() const { return FId; }
    int FileCount() const { return int(FFileList.size()); }
    // The files not handled yet and those handed back (any thread may ask):
    // what a run killed now would leave uncopied.
    QStringList Remaining() const;

    // Set before Start.
    TBackupFileOps Ops = TBackupFileOps::System();

    // The log line of one copied file ("... => folder (+n)") and, for a
    // failure, CR LF and "  *** " with the file error text.
    static QString CopyLine(int Id, const QString &Source, const QString &DestFolder, int Shifted, int Error,
                            const QString &ErrorText);

signals:
    // One log line per file, delivered to the thread that made the copy thread.
    void message(const QString &Text);
    // RelPath could not be copied this time for a passing reason (it changed
    // while it was read, the destination is full): it is pending again.
    void retry(int Id, const QString &RelPath);

protected:
    void run() override;

private:
    // Copies one file: 0 or the error word; Shifted the versions moved on.
    // Retry: the failure passes (see retry).
    int CopyOne(const QString &RelPath, QString &Source, QString &DestFolder, int &Shifted, QString &ErrorText,
                bool &Retry);
    // Copies Source to Staging until the copy shows one state of the
    // source: 0, or the worker's error word with its system text in
    // SysText; Changed when the source changed during every attempt.
    int CopyStable(const QString &Source, const QString &Staging, TCopyOptions Options, QString &SysText,
                   bool &Changed);
    // Removes what killed runs left in DestFolder (once per folder and run).
    void RemoveLeftovers(const QString &DestFolder, const QString &RelPath);
    // Turns the finished staging copy into DestFile, keeping versions.
    int Replace(const QString &Staging, const QString &DestFile, const QString &Suffix, int &Shifted);

    QStringList FFileList;
    TMatchList FNoCompList;
    int FId;
    int FCompress;
    int FRetain;
    QString FDest;
    QString FBase;
    QString FDrv;
    std::atomic<bool> FEnded{false};
    std::atomic<int> FDone{0};
    std::atomic<bool> FStop{false};
    mutable QMutex FRetriedLock;
    QStringList FRetried; // handed back, until the thread ends
    QStringList FCleaned;
};

