// The answers of one look at the file system, per thread.

#include "core/fs/PathMoment.h"

namespace {

thread_local TPathMoment *CurrentMoment = nullptr;

} // namespace

TPathMoment::TPathMoment()
{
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
    if (TPathMoment *m = CurrentMoment) {
        m->FFolderWalks.clear();
        m->FEntryWalks.clear();
        m->FLooked.clear();
    }
}

std::optional<int> TPathMoment::Walk(const QByteArray &Path, bool Folder) const
{
    const QHash<QByteArray, int> &asked = Folder ? FFolderWalks : FEntryWalks;
    if (const auto it = asked.constFind(Path); it != asked.constEnd())
        return it.value();
    return std::nullopt;
}

void TPathMoment::KeepWalk(const QByteArray &Path, bool Folder, int Answer)
{
    (Folder ? FFolderWalks : FEntryWalks).insert(Path, Answer);
}

bool TPathMoment::FirstLook(const void *What)
{
    if (FLooked.contains(What))
        return false;
    FLooked.insert(What);
    return true;
}
