/*
 * Checks when a stored mark still proves that a file is unchanged since it was copied. A mark is
 * encoded from the copied file's stamp and the time of marking, then compared with a later stamp
 * that differs in one respect per case. Writing the mark moves the file's ctime itself, so a
 * margin after the marking time is allowed. ArchiveMarkCameLate covers the case where that own
 * write missed the margin.
 */
#include "core/fs/ArchiveMark.h"

#include <gtest/gtest.h>

namespace {

// A file as copied, its mark written 20 ms after its last status change.
const TArchiveStamp Copied{1234, 1700000000123456789, 1700000000200000001, 4711};
// CTimeNs ends in .200000001 s, so this is .220000001 s of the same second.
const std::int64_t Marked = Copied.CTimeNs + 20'000'000;

// Builds the stamp a file has now; the argument order is that of the struct's fields.
TArchiveStamp With(std::int64_t Size, std::int64_t MTime, std::int64_t CTime, std::uint64_t Inode)
{
    return {Size, MTime, CTime, Inode};
}

TEST(ArchiveMark, HoldsOnlyForTheFileAsItWasCopied)
{
    const QByteArray mark = EncodeArchiveMark(Copied, Marked);
    const std::int64_t markWrite = Marked + 30'000; // the mark's own write moved ctime
    struct Case
    {
        const char *What;
        TArchiveStamp Now;
        bool Holds;
    };
    // The margin includes its last nanosecond: Marked + ArchiveMarkMarginNs holds, one more does
    // not. Size and modification time can be set back after a rewrite, but doing so moves ctime,
    // which gives the change away. A ctime without a fraction of a second is refused, although it
    // lies before the mark here.
    const Case cases[] = {
        {"unchanged since the mark", With(1234, Copied.MTimeNs, markWrite, 4711), true},
        {"ctime at the edge of the margin", With(1234, Copied.MTimeNs, Marked + ArchiveMarkMarginNs, 4711), true},
        {"appended", With(1300, Copied.MTimeNs, markWrite, 4711), false},
        {"written, other time", With(1234, Copied.MTimeNs + 1, markWrite, 4711), false},
        {"rewritten with size and time set back", With(1234, Copied.MTimeNs, Marked + ArchiveMarkMarginNs + 1, 4711),
         false},
        {"replaced by another file", With(1234, Copied.MTimeNs, markWrite, 4712), false},
        {"whole-second file system", With(1234, Copied.MTimeNs, 1700000000000000000, 4711), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ArchiveMarkHolds(mark, c.Now), c.Holds) << c.What;
}

// A mark whose own write came after the margin may be written again, but
// only while nothing else of the file changed.
TEST(ArchiveMark, OnlyALateOwnWriteIsWrittenAgain)
{
    const QByteArray mark = EncodeArchiveMark(Copied, Marked);
    // 50 ms beyond the margin, so the mark no longer holds by time alone.
    const std::int64_t late = Marked + ArchiveMarkMarginNs + 50'000'000;
    struct Case
    {
        const char *What;
        TArchiveStamp Now;
        bool Late;
    };
    // Size, modification time and inode must all equal the copied stamp; a late ctime alone is not
    // enough. The second row is false because a mark that holds needs no second write.
    const Case cases[] = {
        {"held up past the margin", With(1234, Copied.MTimeNs, late, 4711), true},
        {"in time: it holds", With(1234, Copied.MTimeNs, Marked + 30'000, 4711), false},
        {"appended meanwhile", With(1300, Copied.MTimeNs, late, 4711), false},
        {"written meanwhile", With(1234, Copied.MTimeNs + 1, late, 4711), false},
        {"replaced meanwhile", With(1234, Copied.MTimeNs, late, 4712), false},
        {"whole-second file system", With(1234, Copied.MTimeNs, 1700000001000000000, 4711), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ArchiveMarkCameLate(mark, Copied, c.Now), c.Late) << c.What;
}

TEST(ArchiveMark, MarksThatAreNotOursLeaveTheBitSet)
{
    const TArchiveStamp now = With(1234, Copied.MTimeNs, Marked, 4711);
    const QByteArray ours = EncodeArchiveMark(Copied, Marked);
    // Shows that the stamp is acceptable, so each refusal below is due to the mark itself.
    ASSERT_TRUE(ArchiveMarkHolds(ours, now));
    // The altered marks have one field too many, or a last field that is no number.
    const QByteArray others[] = {
        QByteArray(),
        QByteArray("x"),
        // An earlier version's mark: time and size only.
        QByteArray::number(qlonglong(Copied.MTimeNs)) + " 1234",
        ours + " 5",
        ours.left(ours.lastIndexOf(' ')) + " soon",
        // Far past and future mark times must not overflow.
        EncodeArchiveMark(Copied, INT64_MIN),
    };
    for (const QByteArray &m : others)
        EXPECT_FALSE(ArchiveMarkHolds(m, now)) << m.constData();
    // With the latest possible mark time any ctime lies before the end of the margin, so the mark
    // holds; adding the margin to it plainly would exceed 64 bits.
    EXPECT_TRUE(ArchiveMarkHolds(EncodeArchiveMark(Copied, INT64_MAX), now));
}

} // namespace
