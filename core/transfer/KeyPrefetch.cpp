/*
 * Each worker loops in Work: it waits for room in the queue, fills a random salt, derives the keys
 * and appends the set, while Take removes sets from the front and wakes one waiting worker. FLock
 * guards FReady and FStop but is not held during derivation, so Take does not wait for it. FRoom
 * signals both free room and shutdown.
 */
#include "core/transfer/KeyPrefetch.h"

#include "core/transfer/AesLib.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>

TKeyPrefetch::TKeyPrefetch(std::shared_ptr<const TPbkdf2Sha1> Kdf, int SaltSize, int KeyBytes, int Iterations,
                           int Workers, int Depth)
    : FKdf(std::move(Kdf)),
      FSaltSize(SaltSize),
      FKeyBytes(KeyBytes),
      FIterations(Iterations),
      FDepth(std::size_t(std::max(1, Depth)))
{
    // With Workers at 0 or below no thread starts, and Take then returns false each time.
    for (int i = 0; i < Workers; ++i)
        FWorkers.emplace_back([this] { Work(); });
}

TKeyPrefetch::~TKeyPrefetch()
{
    {
        std::lock_guard lock(FLock);
        FStop = true;
    }
    FRoom.notify_all();
    for (std::thread &t : FWorkers)
        t.join();
    // The workers have been joined, so FReady needs no lock here.
    for (TKeySet &s : FReady)
        ClearKeySet(s);
}

bool TKeyPrefetch::Take(TKeySet &Set)
{
    {
        std::lock_guard lock(FLock);
        if (FReady.empty())
            return false;
        Set = std::move(FReady.front());
        FReady.pop_front();
    }
    FRoom.notify_one();
    return true;
}

int TKeyPrefetch::DefaultWorkers()
{
    const int cores = int(std::thread::hardware_concurrency());
    // Eight cores give 3 workers and three give 1; an unknown count, reported as 0, also gives 1.
    return std::clamp(cores - 2, 1, 3);
}

void TKeyPrefetch::Work()
{
    for (;;) {
        {
            std::unique_lock lock(FLock);
            FRoom.wait(lock, [this] { return FStop || FReady.size() < FDepth; });
            if (FStop)
                break;
        }
        TKeySet set;
        set.Salt = QByteArray(FSaltSize, '\0');
        if (RAND_bytes(reinterpret_cast<unsigned char *>(set.Salt.data()), FSaltSize) != 1)
            break; // the writer derives its own keys
        set.Keys = FKdf->Derive(set.Salt, FIterations, FKeyBytes);
        std::lock_guard lock(FLock);
        // A stop may have come while the keys were derived without the lock, so the set is wiped
        // instead of queued.
        if (FStop) {
            ClearKeySet(set);
            break;
        }
        FReady.push_back(std::move(set));
    }
    ReleaseThreadCryptoState();
}

void ClearKeySet(TKeyPrefetch::TKeySet &Set)
{
    if (!Set.Keys.isEmpty())
        OPENSSL_cleanse(Set.Keys.data(), size_t(Set.Keys.size()));
    Set.Keys.clear();
}
