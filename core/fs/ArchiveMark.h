// The emulated archive bit: what the mark on a file (the extended attribute
// user.voskara.archived) records, and whether it still says "backed up".
#pragma once

#include <QByteArray>

#include <cstdint>

// The state of a file as its backup read it: taken before the copy starts,
// so that a change made while the file is copied keeps the bit set.
struct TArchiveStamp
{
    std::int64_t Size = 0;
    std::int64_t MTimeNs = 0; // since 1970
    std::int64_t CTimeNs = 0; // status change, since 1970
    std::uint64_t Inode = 0;

    bool operator==(const TArchiveStamp &) const = default;
};

// How much later than the clock time stored in the mark the file's status
// change time may be and still count as the mark's own write (see the
// source for why this much).
inline constexpr std::int64_t ArchiveMarkMarginNs = 10'000'000;

// The mark for a file copied as Copied, written at the clock time MarkedNs
// (taken just before the mark is written).
QByteArray EncodeArchiveMark(const TArchiveStamp &Copied, std::int64_t MarkedNs);

// True when Mark says that the file, now as Now, is backed up: the archive
// bit is clear. Anything else (no mark, an unreadable or older mark, another
// size, time or inode, a status change after the mark) leaves it set.
bool ArchiveMarkHolds(const QByteArray &Mark, const TArchiveStamp &Now);

// True when Mark, just written for a file copied as Copied, does not hold for
// the file as Now only because its own write came later than the margin
// allows (the writing thread was held up after reading the clock): size,
// time and inode are still Copied's and the file system keeps fractions of
// a second. Writing it again with a fresh clock time is then sound.
bool ArchiveMarkCameLate(const QByteArray &Mark, const TArchiveStamp &Copied, const TArchiveStamp &Now);

// The real-time clock in ns since 1970, the clock file times come from.
std::int64_t ArchiveClockNs();
