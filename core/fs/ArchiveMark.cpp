#include "core/fs/ArchiveMark.h"

#include <QList>

#include <ctime>

// A mark is "<mtime ns> <size> <inode> <marked ns>". Marks of earlier
// versions hold only the first two fields; they count as set, so each such
// file is copied once more rather than a change made since being missed.
//
// Users can set size and mtime back, but not the status change time (ctime).
// Writing the mark moves ctime itself, to a time no later than the moment
// the write reaches the kernel: file systems stamp from the kernel's tick
// clock, which lags the clock read here by up to a tick but never runs
// ahead of it. So a ctime up to MarkedNs plus the margin is the mark's own
// write (or the write permission lent and taken back around it); the margin
// covers the few system calls in between, also when the thread is briefly
// preempted there. A later ctime is a change: a rewrite, a chmod, a rename,
// and the file is copied again. A change within the margin (plus one tick)
// after the mark cannot be told from the mark's own write; changes while the
// file was copied are caught before the mark is written (see
// ClearArchiveBitAsCopied).
//
// A ctime without a fraction of a second comes from a file system that keeps
// whole seconds (ext2/3, small ext4 with short inodes): there a change in the
// same second as the mark would look older than it, so the bit counts as set.

namespace {

constexpr int MarkFields = 4;
constexpr std::int64_t NsPerSecond = 1'000'000'000;

} // namespace

QByteArray EncodeArchiveMark(const TArchiveStamp &Copied, std::int64_t MarkedNs)
{
    return QByteArray::number(qlonglong(Copied.MTimeNs)) + ' ' + QByteArray::number(qlonglong(Copied.Size)) + ' '
         + QByteArray::number(qulonglong(Copied.Inode)) + ' ' + QByteArray::number(qlonglong(MarkedNs));
}

bool ArchiveMarkHolds(const QByteArray &Mark, const TArchiveStamp &Now)
{
    const QList<QByteArray> fields = Mark.split(' ');
    if (fields.size() != MarkFields)
        return false;
    bool ok[MarkFields];
    const std::int64_t mtime = fields[0].toLongLong(&ok[0]);
    const std::int64_t size = fields[1].toLongLong(&ok[1]);
    const std::uint64_t inode = fields[2].toULongLong(&ok[2]);
    const std::int64_t marked = fields[3].toLongLong(&ok[3]);
    for (bool b : ok)
        if (!b)
            return false;
    if (mtime != Now.MTimeNs || size != Now.Size || inode != Now.Inode)
        return false;
    if (Now.CTimeNs % NsPerSecond == 0)
        return false;
    // Unsigned: the difference of any two stored values is exact there.
    return Now.CTimeNs <= marked || std::uint64_t(Now.CTimeNs) - std::uint64_t(marked) <= ArchiveMarkMarginNs;
}

bool ArchiveMarkCameLate(const QByteArray &Mark, const TArchiveStamp &Copied, const TArchiveStamp &Now)
{
    return Now.MTimeNs == Copied.MTimeNs && Now.Size == Copied.Size && Now.Inode == Copied.Inode
        && Now.CTimeNs % NsPerSecond != 0 && !ArchiveMarkHolds(Mark, Now);
}

std::int64_t ArchiveClockNs()
{
    timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return std::int64_t(ts.tv_sec) * NsPerSecond + ts.tv_nsec;
}
