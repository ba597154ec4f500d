// Keys of new AE streams derived ahead on worker threads. A new stream's
// salt is random, so its keys need not wait for the stream: while the writer
// compresses and writes one entry, the workers derive the keys of the next
// ones. Every set is handed out once, so no two streams share salt and keys.
#pragma once

#include "core/transfer/Pbkdf2Sha1.h"

#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TKeyPrefetch
{
public:
    struct TKeySet
    {
        QByteArray Salt;
        QByteArray Keys; // the derived key material, KeyBytes long
    };

    // Workers derive KeyBytes of key material for random salts of SaltSize
    // bytes and keep up to Depth sets ready.
    TKeyPrefetch(std::shared_ptr<const TPbkdf2Sha1> Kdf, int SaltSize, int KeyBytes, int Iterations, int Workers,
                 int Depth);
    // Stops the workers and clears every set not taken.
    ~TKeyPrefetch();
    TKeyPrefetch(const TKeyPrefetch &) = delete;
    TKeyPrefetch &operator=(const TKeyPrefetch &) = delete;

    // The next ready set; false when none is ready (the caller derives its
    // own rather than wait).
    bool Take(TKeySet &Set);

    // Workers worth starting on this machine: the cores the writer leaves.
    static int DefaultWorkers();

private:
    void Work();

    const std::shared_ptr<const TPbkdf2Sha1> FKdf;
    const int FSaltSize;
    const int FKeyBytes;
    const int FIterations;
    const std::size_t FDepth;
    std::mutex FLock;
    std::condition_variable FRoom;
    std::deque<TKeySet> FReady;
    bool FStop = false;
    std::vector<std::thread> FWorkers;
};

// Clears a set's key material.
void ClearKeySet(TKeyPrefetch::TKeySet &Set);
