// The targets a restore scan has found and the list index of each. A
// folder may hold millions: the table keeps list indexes only and reads
// each target from its entry in the list.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class TFileTransferList;

class TRestoreTargets
{
public:
    // Forgets every target; those found from now on are entries of List.
    void Reset(const TFileTransferList &List);
    // The entry Index of the list is a target; a later entry of the same
    // target stands for the one before.
    void Insert(int Index);
    // The list index of the target; -1 when none. Dir ends with "/"; Name
    // holds none.
    int Find(const QString &Dir, const QString &Name) const { return FindParts(Dir, Name); }
    int Find(const QString &Path) const;
    bool Contains(const QString &Path) const { return Find(Path) >= 0; }

private:
    struct TSlot
    {
        std::uint32_t Hash = 0;
        int Index = -1; // -1: free
    };
    int FindParts(QStringView Dir, QStringView Name) const;
    // The slot of the target Dir + Name, or the free one it would take.
    std::size_t SlotOf(QStringView Dir, QStringView Name, std::uint32_t Hash) const;
    void Grow();

    const TFileTransferList *FList = nullptr;
    std::vector<TSlot> FSlots; // open addressing, a power of two in size
    std::size_t FCount = 0;
};

// The targets of one server folder too large to be held as list entries,
// by index in its listing: each target keeps the first index that names
// it. NameOf gives the target name of an index again where two hash alike.
class TListedTargets
{
public:
    explicit TListedTargets(std::function<QString(int)> NameOf) : FNameOf(std::move(NameOf)) {}
    // The index Index names the target Name: the first index that named it
    // (Index itself when none did).
    int Add(int Index, const QString &Name);
    // The first index that names Name; -1 when none.
    int Find(const QString &Name) const;
    bool Any() const { return FCount > 0; }

private:
    struct TSlot
    {
        std::uint32_t Hash = 0;
        int Index = -1; // -1: free
    };
    std::size_t SlotOf(const QString &Name, std::uint32_t Hash) const;

    std::function<QString(int)> FNameOf;
    std::vector<TSlot> FSlots; // open addressing, a power of two in size
    std::size_t FCount = 0;
};
