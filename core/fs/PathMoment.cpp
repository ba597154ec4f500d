// The answers of one look at the file system, per thread.

#include "core/fs/PathMoment.h"

namespace {

thread_local TPathMoment *CurrentMoment = nullptr;

} // namespace

TPathMoment::TPathMoment()
{
    // A nested moment leaves the pointer alone and its destructor must not clear it, so the kept
    // answers last until the outermost moment ends.
    FOuter = CurrentMoment == nullptr;
    if (FOuter)
        CurrentMoment = this;
}

TPathMoment::~TPathMoment()
{
    if (FOuter)
        CurrentMoment = nullptr;
}

TPathMoment *TPathMoment::Current()
{
    return CurrentMoment;
}

void TPathMoment::Renew()
{
    // Goes through the thread's pointer, so the outer moment's answers are dropped even when a
    // nested scope asks.
    if (TPathMoment *m = CurrentMoment) {
        m->FWalks.clear();
        m->FLooked.clear();
    }
}

std::optional<int> TPathMoment::Walk(const QByteArray &Path) const
{
    if (const auto it = FWalks.constFind(Path); it != FWalks.constEnd())
        return it.value();
    return std::nullopt;
}

void TPathMoment::KeepWalk(const QByteArray &Path, int Answer)
{
    FWalks.insert(Path, Answer);
}

bool TPathMoment::FirstLook(const void *What)
{
    // The address serves as a key only and is never dereferenced.
    if (FLooked.contains(What))
        return false;
    FLooked.insert(What);
    return true;
}
