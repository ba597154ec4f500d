// Watches a folder, and its subfolders, for changed entries and reports each
// change on the thread that owns the watcher.
//
// One reader thread per running watcher polls the inotify descriptor and an
// eventfd that stops it. A folder created or moved into the tree gets
// watches for its own tree, and the entries already inside are reported as
// added; a folder moved out reports the files it held as removed. Links to
// folders are not followed. Names are relative to the watched folder, with
// "/" between folders. When the kernel's queue overflows, the error 1022 is
// reported and the tree is read again: files changed since the queue was
// last empty (less 2 s for coarse time stamps) are reported as modified.
// The subfolders are watched by the reader after the start; files changed
// since the start (less the same 2 s) are reported as modified when it
// reaches them.
#pragma once

#include "core/text/EnumSet.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <sys/types.h>

// The system error of a change list lost to a queue overflow.
inline constexpr std::uint32_t ERROR_NOTIFY_ENUM_DIR = 1022;

enum TWatchOption { woFileName, woDirName, woAttributes, woSize, woLastWrite, woLastAccess, woCreation, woSecurity };
using TWatchOptions = TEnumSet<TWatchOption>;
inline constexpr TWatchOptions AllWatchOptions = TWatchOptions::FromBits(0xFF);

enum TWatchAction { waAdded, waRemoved, waModified, waRenamedOld, waRenamedNew };
using TWatchActions = TEnumSet<TWatchAction>;
inline constexpr TWatchActions AllWatchActions = TWatchActions::FromBits(0x1F);

// The inotify events whose changes Options report: names of files
// (woFileName) and folders (woDirName) as creation, deletion and moves;
// contents (woSize, woLastWrite); attributes and owners (woAttributes,
// woSecurity); reads (woLastAccess). Creation times cannot change here, so
// woCreation adds nothing.
std::uint32_t WatchOptionsToMask(TWatchOptions Options);

// Where a watcher's events come from: inotify, or a stand-in of the tests.
// Every call but Open is made by the reader thread only.
class TWatchEventSource
{
public:
    virtual ~TWatchEventSource() = default;
    // 0, or the errno of the failure.
    virtual int Open() = 0;
    // The descriptor that becomes readable when events wait; non-blocking.
    virtual int Descriptor() const = 0;
    // The watch descriptor, or -1 with errno set.
    virtual int AddWatch(const QByteArray &Path, std::uint32_t Mask) = 0;
    virtual void RemoveWatch(int Wd) = 0;
    // As read(2) of inotify records.
    virtual ssize_t Read(char *Buffer, size_t Size) = 0;
};

class TInotifySource : public TWatchEventSource
{
public:
    ~TInotifySource() override;
    int Open() override;
    int Descriptor() const override { return FFd; }
    int AddWatch(const QByteArray &Path, std::uint32_t Mask) override;
    void RemoveWatch(int Wd) override;
    ssize_t Read(char *Buffer, size_t Size) override;

private:
    int FFd = -1;
};

using TWatchSourceFactory = std::function<std::unique_ptr<TWatchEventSource>()>;

// One change as the reader thread reports it.
struct TWatchRecord
{
    TWatchAction Action;
    QString FileName;
};

class TDirWatchThread;

class TDirectoryWatch : public QObject
{
    Q_OBJECT

public:
    explicit TDirectoryWatch(int AId, QObject *Parent = nullptr);
    // Stops the reader without signalling changed().
    ~TDirectoryWatch() override;

    int Id() const { return FId; }
    const QString &Directory() const { return FDirectory; }
    // Blanks trimmed; the same folder again changes nothing. Otherwise a
    // running watcher restarts on the new folder.
    void SetDirectory(const QString &Value);
    bool WatchSubTree() const { return FWatchSubTree; }
    void SetWatchSubTree(bool Value);
    TWatchActions WatchActions() const { return FWatchActions; }
    void SetWatchActions(TWatchActions Value);
    TWatchOptions WatchOptions() const { return FWatchOptions; }
    void SetWatchOptions(TWatchOptions Value);

    // Raises Exception "Please specify a directory to watch" without a
    // folder, and the designed "Error trying to create file handle ..." text
    // when the folder cannot be watched; nothing while running.
    void Start();
    // Returns once the reader has ended; nothing while stopped.
    void Stop();
    // A reader exists, also one that ended by itself after an error.
    bool Running() const { return FThread != nullptr; }
    // The reader ended by itself: an error stopped it, or the folder went
    // away (deleted, moved, its file system unmounted).
    bool Ended() const;
    // The next start reports as modified the files changed since NsSince
    // (nanoseconds since 1970; 0: since the start), as when the folder
    // comes back after it was away.
    void SetChangedSince(std::int64_t NsSince) { FChangedSince = NsSince; }

    // The event source of the next start (tests); empty: inotify.
    void SetSourceFactory(TWatchSourceFactory Factory) { FSourceFactory = std::move(Factory); }

signals:
    void error(int ErrorCode, const QString &ErrorMessage);
    // After a start, a stop or a changed property.
    void changed();
    void notify(int ChgNotId, TWatchAction Action, const QString &FileName);

protected:
    virtual void Changed();
    // Passes a change on when WatchActions hold its action.
    virtual void Notify(TWatchAction Action, const QString &FileName);

private:
    friend class TDirWatchThread;
    void Restart();
    void StopReader();
    // Run on this object's thread; records of a reader of another folder
    // are dropped.
    void Deliver(const QString &Folder, const QList<TWatchRecord> &Records);
    void DeliverError(const QString &Folder, int ErrorCode, const QString &ErrorMessage);

    TWatchOptions FWatchOptions = AllWatchOptions;
    TWatchActions FWatchActions = AllWatchActions;
    bool FWatchSubTree = true;
    TDirWatchThread *FThread = nullptr;
    int FId;
    QString FDirectory;
    TWatchSourceFactory FSourceFactory;
    std::int64_t FChangedSince = 0;
};
