// The statuses of files in one open folder, read on a thread of its own in
// the order a walk will ask for them: while the walk judges one file, the
// statuses of those after it are being read.
#pragma once

#include "core/fs/FileUtils.h"
#include "core/fs/FolderHandle.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TStatusReadAhead
{
public:
    struct TItem
    {
        QString Name; // a bare name in the folder
        bool Found = false;
        TFileInfo Info; // as GetFileInfoAt gives it
    };

    TStatusReadAhead() = default;
    // Stops the reading and the thread.
    ~TStatusReadAhead();
    TStatusReadAhead(const TStatusReadAhead &) = delete;
    TStatusReadAhead &operator=(const TStatusReadAhead &) = delete;

    // Reads the status of every item (GetFileInfoAt of its Name in Folder,
    // whose path is Path) in their order. Items stays the caller's and
    // unchanged until Stop; an item is the caller's to read once Wait said
    // so. Stops the reading before.
    void Start(std::shared_ptr<TFolderHandle> Folder, const QString &Path, std::vector<TItem> *Items,
               bool ReadArchive);
    // Waits until item Index is read: false when the reading ended before
    // it (stopped, or never started).
    bool Wait(std::size_t Index);
    // Ends the reading; once it returns the thread no longer touches the
    // items.
    void Stop();

private:
    void Read();

    std::mutex FLock;
    std::condition_variable FChanged;
    std::thread FThread;
    bool FQuit = false;
    bool FBusy = false; // the thread reads the items
    std::shared_ptr<TFolderHandle> FFolder;
    QString FPath;
    std::vector<TItem> *FItems = nullptr;
    bool FReadArchive = false;
    std::atomic<bool> FStop = false;
    std::atomic<bool> FWaiting = false;
    std::atomic<std::size_t> FDone = 0; // items read
};
