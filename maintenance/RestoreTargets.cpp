#include "maintenance/RestoreTargets.h"

#include "maintenance/FileTransferList.h"

namespace {

constexpr std::size_t FirstSlots = 64;

// FNV-1a over the text of both parts: a target given as folder and name
// hashes as the same target given whole.
std::uint32_t HashOf(QStringView A, QStringView B)
{
    std::uint32_t h = 2166136261u;
    for (const QStringView part : {A, B})
        for (const QChar c : part) {
            h = (h ^ c.unicode()) * 16777619u;
        }
    return h;
}

// A1 + A2 is B1 + B2, compared without joining them.
bool SameText(QStringView A1, QStringView A2, QStringView B1, QStringView B2)
{
    if (A1.size() + A2.size() != B1.size() + B2.size())
        return false;
    if (A1.size() > B1.size()) {
        std::swap(A1, B1);
        std::swap(A2, B2);
    }
    const qsizetype n = A1.size();
    return B1.first(n) == A1 && A2.first(B1.size() - n) == B1.sliced(n) && A2.sliced(B1.size() - n) == B2;
}

// The slot of the entry of Hash that Same takes for the one looked for, or
// the free one it would take.
template <class TSlot, class TSame>
std::size_t ProbeSlot(const std::vector<TSlot> &Slots, std::uint32_t Hash, const TSame &Same)
{
    const std::size_t mask = Slots.size() - 1;
    for (std::size_t i = Hash & mask;; i = (i + 1) & mask) {
        const TSlot &slot = Slots[i];
        if (slot.Index < 0 || (slot.Hash == Hash && Same(slot.Index)))
            return i;
    }
}

// Twice the slots (at first FirstSlots), every taken one moved over.
template <class TSlot>
void GrowSlots(std::vector<TSlot> &Slots)
{
    std::vector<TSlot> old(Slots.empty() ? FirstSlots : Slots.size() * 2);
    old.swap(Slots);
    const std::size_t mask = Slots.size() - 1;
    for (const TSlot &slot : old) {
        if (slot.Index < 0)
            continue;
        std::size_t i = slot.Hash & mask;
        while (Slots[i].Index >= 0)
            i = (i + 1) & mask;
        Slots[i] = slot;
    }
}

} // namespace

void TRestoreTargets::Reset(const TFileTransferList &List)
{
    FList = &List;
    std::vector<TSlot>().swap(FSlots);
    FCount = 0;
}

std::size_t TRestoreTargets::SlotOf(QStringView Dir, QStringView Name, std::uint32_t Hash) const
{
    return ProbeSlot(FSlots, Hash, [&](int Index) {
        const auto [dir, name] = FList->GetFileTransferInfo(Index).DestParts();
        return SameText(dir, name, Dir, Name);
    });
}

void TRestoreTargets::Grow()
{
    GrowSlots(FSlots);
}

void TRestoreTargets::Insert(int Index)
{
    Q_ASSERT(FList);
    if (!FList)
        return;
    // At most three in four slots taken: short probes.
    if ((FCount + 1) * 4 > FSlots.size() * 3)
        Grow();
    const auto [dir, name] = FList->GetFileTransferInfo(Index).DestParts();
    const std::uint32_t hash = HashOf(dir, name);
    TSlot &slot = FSlots[SlotOf(dir, name, hash)];
    if (slot.Index < 0)
        ++FCount;
    slot = {hash, Index};
}

int TRestoreTargets::FindParts(QStringView Dir, QStringView Name) const
{
    if (FSlots.empty())
        return -1;
    return FSlots[SlotOf(Dir, Name, HashOf(Dir, Name))].Index;
}

int TRestoreTargets::Find(const QString &Path) const
{
    const qsizetype at = Path.lastIndexOf(QLatin1Char('/')) + 1;
    return FindParts(QStringView(Path).first(at), QStringView(Path).sliced(at));
}

int TListedTargets::Add(int Index, const QString &Name)
{
    if ((FCount + 1) * 4 > FSlots.size() * 3)
        GrowSlots(FSlots);
    const std::uint32_t hash = HashOf(QStringView(), Name);
    TSlot &slot = FSlots[SlotOf(Name, hash)];
    if (slot.Index >= 0)
        return slot.Index;
    ++FCount;
    slot = {hash, Index};
    return Index;
}

int TListedTargets::Find(const QString &Name) const
{
    if (FSlots.empty())
        return -1;
    return FSlots[SlotOf(Name, HashOf(QStringView(), Name))].Index;
}

std::size_t TListedTargets::SlotOf(const QString &Name, std::uint32_t Hash) const
{
    return ProbeSlot(FSlots, Hash, [&](int Index) { return FNameOf(Index) == Name; });
}
