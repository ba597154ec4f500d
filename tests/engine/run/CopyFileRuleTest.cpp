/*
 * Tests the decision whether a source file is copied, left alone, given new attributes only or
 * refused as too large. Small builders make the facts about source and copy and the rules of a
 * task; tables pair them with the expected action and reason, and CopyFileAction is run on each
 * row. Separate tables cover plain copies, extreme times and links in place of a copy. The last
 * test counts the calls to the two callbacks in the facts, since they stand for reads of the
 * destination that should happen only when the answer depends on them.
 */
#include "engine/run/CopyFileRule.h"
#include "tests/engine/run/CompareRules.h"

#include "core/fs/FileUtils.h"

#include <gtest/gtest.h>

namespace {

using A = TCopyFileAction;
using R = TCopyReason;

// Whole seconds since 1970, so rows add and subtract plain seconds.
constexpr std::int64_t T0 = 1'700'000'000;
// 5 GiB, 5,368,709,120 bytes, which is above the FAT limit. The LL is needed because the shift
// would overflow a 32-bit int.
constexpr std::int64_t Big = 5LL << 30;

// The reason is checked for files left alone too. There it names the rule that settled the matter,
// and Missing also stands where none gave a reason: a source 2 s newer is UpToDate with Missing,
// although its copy exists.
struct TCase
{
    const char *Name;
    TCopyFileFacts Facts;
    TCopyFileRules Rules;
    A Action;
    R Reason;
};

// A source file and a copy at the destination; StoredSize: what the copy holds.
TCopyFileFacts Copied(std::int64_t Time, std::int64_t DestTime, std::int64_t Size = 10, std::int64_t StoredSize = 10,
                      std::uint32_t Attr = 0, std::uint32_t DestAttr = 0)
{
    // PlainSize is left unset, so a size difference counts only in the modes that compare sizes.
    // Plain sets it.
    TCopyFileFacts f;
    f.Attr = Attr;
    f.Time = Time;
    f.Size = Size;
    f.DestExists = true;
    f.DestAttr = DestAttr;
    f.DestTime = DestTime;
    // Captured by value, because the parameter is gone by the time the rule calls this.
    f.StoredSize = [StoredSize] { return StoredSize; };
    f.EncryptionChanged = [] { return false; };
    return f;
}

// A plain copy: what it holds is its own listed size.
TCopyFileFacts Plain(std::int64_t Time, std::int64_t DestTime, std::int64_t Size, std::int64_t DestSize)
{
    TCopyFileFacts f = Copied(Time, DestTime, Size, DestSize);
    // This alone makes another size count in the modes that compare times. With equal times, sizes
    // 10 and 20 and CompareNewerOnly, Copied gives UpToDate and Plain gives Copy.
    f.PlainSize = DestSize;
    return f;
}

// There is no copy to ask, so both callbacks stay unset, and DestExists keeps its default, which
// the rows take as no copy.
TCopyFileFacts Missing(std::uint32_t Attr = 0, std::int64_t Size = 10)
{
    TCopyFileFacts f;
    f.Attr = Attr;
    f.Time = T0;
    f.Size = Size;
    return f;
}

using vxtest::Compare;

// Under this rule the times do not matter: a source 60 s newer with a clear bit stays UpToDate.
// OnlyMarked settles the case of a missing copy with a clear bit, which is made when it is false
// and left out when it is true.
TCopyFileRules ArchiveBit(bool OnlyMarked)
{
    TCopyFileRules r;
    r.ByArchiveBit = true;
    r.OnlyMarked = OnlyMarked;
    return r;
}

// Compress lifts the limit: the 5 GiB source is TooLarge without it and is copied with it.
TCopyFileRules Fat(bool Compress)
{
    TCopyFileRules r = Compare(CompareNewerOnly);
    r.FatLimit = true;
    r.Compress = Compress;
    return r;
}

TCopyFileRules NoAttributes()
{
    TCopyFileRules r = Compare(CompareNewerOnly);
    r.IgnoreAttributes = true;
    return r;
}

// The times are equal, so a copy can come only from the changed encryption.
TCopyFileFacts EncryptedOtherwise()
{
    TCopyFileFacts f = Copied(T0, T0);
    f.EncryptionChanged = [] { return true; };
    return f;
}

// ZipCopies makes the rule ask about encryption. Without it the same facts are UpToDate.
TCopyFileRules Zip()
{
    TCopyFileRules r = Compare(CompareNewerOnly);
    r.ZipCopies = true;
    return r;
}

TEST(CopyFileRule, DecisionTable)
{
    // The tolerance is 2 s and must be exceeded: T0 + 2 is current, T0 + 3 is copied. An ignored
    // hour is taken off first, so 3601 s leaves 1 s and counts as current. A size of 0 on either
    // side decides nothing. Attributes are fixed on their own only when the content is current; a
    // newer source is copied, or refused if too large for FAT, whatever its attributes.
    const TCase cases[] = {
        {"no copy yet", Missing(), Compare(CompareNewerOnly), A::Copy, R::Missing},
        {"newer by more than the delta", Copied(T0 + 3, T0), Compare(CompareNewerOnly), A::Copy, R::Time},
        {"newer within the delta", Copied(T0 + 2, T0), Compare(CompareNewerOnly), A::UpToDate, R::Missing},
        {"older, newer-only mode", Copied(T0 - 100, T0), Compare(CompareNewerOnly), A::UpToDate, R::Missing},
        {"one hour newer counts", Copied(T0 + 3600, T0), Compare(CompareNewerOnly), A::Copy, R::Time},
        {"one hour newer ignored", Copied(T0 + 3601, T0), Compare(CompareNewerOnly, 2, true), A::UpToDate, R::Missing},
        {"older, any-time mode", Copied(T0 - 100, T0), Compare(CompareOtherTime), A::Copy, R::Time},
        {"one hour older ignored", Copied(T0 - 3600, T0), Compare(CompareOtherTime, 2, true), A::UpToDate, R::Missing},
        {"same time, sizes differ, time-only mode", Copied(T0, T0, 10, 20), Compare(CompareOtherTime), A::UpToDate, R::Missing},
        {"same time, sizes differ", Copied(T0, T0, 10, 20), Compare(CompareOtherTimeOrSize), A::Copy, R::Size},
        {"same time, same size", Copied(T0, T0, 10, 10), Compare(CompareOtherTimeOrSize), A::UpToDate, R::Size},
        {"other time wins over size", Copied(T0 + 60, T0, 10, 10), Compare(CompareOtherTimeOrSize), A::Copy, R::Time},
        {"size mode ignores time", Copied(T0 + 60, T0, 10, 10), Compare(CompareOtherSize), A::UpToDate, R::Size},
        {"size mode, sizes differ", Copied(T0, T0, 10, 11), Compare(CompareOtherSize), A::Copy, R::Size},
        {"stored size unknown never copies", Copied(T0, T0, 10, 0), Compare(CompareOtherSize), A::UpToDate, R::Size},
        {"empty source never copies by size", Copied(T0, T0, 0, 5), Compare(CompareOtherSize), A::UpToDate, R::Size},
        {"archive bit set", Copied(T0, T0, 10, 10, faArchive), ArchiveBit(false), A::Copy, R::Archive},
        {"archive bit clear, copy there", Copied(T0 + 60, T0), ArchiveBit(false), A::UpToDate, R::Archive},
        {"archive bit clear, no copy", Missing(), ArchiveBit(false), A::Copy, R::Archive},
        {"archive bit clear, no copy, marked only", Missing(), ArchiveBit(true), A::UpToDate, R::Archive},
        {"attributes differ, content current", Copied(T0, T0, 10, 10, faReadOnly, 0), Compare(CompareNewerOnly),
         A::FixAttributes, R::Missing},
        {"attributes differ, ignored", Copied(T0, T0, 10, 10, faHidden, 0), NoAttributes(), A::UpToDate, R::Missing},
        {"archive attribute alone is no difference", Copied(T0, T0, 10, 10, faArchive, 0), Compare(CompareNewerOnly),
         A::UpToDate, R::Missing},
        {"attributes differ and content changed", Copied(T0 + 60, T0, 10, 10, faReadOnly, 0),
         Compare(CompareNewerOnly), A::Copy, R::Time},
        {"zip copy encrypted otherwise", EncryptedOtherwise(), Zip(), A::Copy, R::Missing},
        {"encryption ignored for other copies", EncryptedOtherwise(), Compare(CompareNewerOnly), A::UpToDate, R::Missing},
        {"over 4 GiB to FAT", Missing(0, Big), Fat(false), A::TooLarge, R::Missing},
        {"over 4 GiB to FAT, compressed", Missing(0, Big), Fat(true), A::Copy, R::Missing},
        {"exactly 4 GiB - 1 to FAT", Missing(0, MaxFatFileSize), Fat(false), A::Copy, R::Missing},
        // The new content cannot be copied: an error, not a quiet attribute fix.
        {"over 4 GiB to FAT, attributes differ", Copied(T0 + 60, T0, Big, Big, faReadOnly, 0), Fat(false),
         A::TooLarge, R::Time},
    };
    for (const TCase &c : cases) {
        const TCopyFileDecision d = CopyFileAction(c.Facts, c.Rules);
        EXPECT_EQ(d.Action, c.Action) << c.Name;
        EXPECT_EQ(d.Reason, c.Reason) << c.Name;
    }
}

// A plain copy of another size is never current, whatever the times and
// the compare mode say (an empty source excepted, as in "sizes only");
// other forms keep the mode's rule.
TEST(CopyFileRule, PlainCopyOfOtherSizeIsChanged)
{
    // The time is judged before the size, and the reason shows which one decided: with sizes 10
    // and 20, a source 60 s newer gives Time, while one second newer, with other sizes, gives
    // Size. An emptied source stays UpToDate in both modes shown, with the reason Missing when
    // times are compared and Size when sizes are.
    const TCase cases[] = {
        {"saved twice within the delta", Plain(T0 + 1, T0, 22262, 397810), Compare(CompareNewerOnly), A::Copy, R::Size},
        {"same second, other size", Plain(T0, T0, 10, 11), Compare(CompareNewerOnly), A::Copy, R::Size},
        {"older version put back", Plain(T0 - 100, T0, 10, 20), Compare(CompareNewerOnly), A::Copy, R::Size},
        {"within the delta, any-time mode", Plain(T0 - 2, T0, 10, 20), Compare(CompareOtherTime), A::Copy, R::Size},
        {"one hour ignored, other size", Plain(T0 + 3600, T0, 10, 20), Compare(CompareNewerOnly, 2, true), A::Copy,
         R::Size},
        {"emptied file, within the delta", Plain(T0 + 1, T0, 0, 5), Compare(CompareNewerOnly), A::UpToDate,
         R::Missing},
        {"emptied file, size mode", Plain(T0, T0, 0, 5), Compare(CompareOtherSize), A::UpToDate, R::Size},
        {"within the delta, same size", Plain(T0 + 1, T0, 10, 10), Compare(CompareNewerOnly), A::UpToDate, R::Missing},
        {"newer, other size: the time decides first", Plain(T0 + 60, T0, 10, 20), Compare(CompareNewerOnly), A::Copy,
         R::Time},
        {"archive bit rule unchanged", Plain(T0, T0, 10, 20), ArchiveBit(true), A::UpToDate, R::Archive},
        {"compressed copy: its size tells nothing", Copied(T0 + 1, T0, 10, 20), Compare(CompareNewerOnly),
         A::UpToDate, R::Missing},
    };
    for (const TCase &c : cases) {
        const TCopyFileDecision d = CopyFileAction(c.Facts, c.Rules);
        EXPECT_EQ(d.Action, c.Action) << c.Name;
        EXPECT_EQ(d.Reason, c.Reason) << c.Name;
    }
    // The log line shows what the copy holds.
    EXPECT_EQ(CopyFileAction(Plain(T0, T0, 10, 11), Compare(CompareNewerOnly)).StoredSize, 11);
}

// Times decades apart and past 2038-01-19 03:14:07 UTC compare as any
// other. A source time the copy could not take (past FutureFrom, where the
// copy took its backup's time) decides nothing: nothing changed is copied
// again, a plain copy of another size still is.
TEST(CopyFileRule, TimesFarApartAndAheadOfTheClock)
{
    // 74,753 s past 2147483647, the last second a signed 32-bit time can hold.
    constexpr std::int64_t Y2038 = 2147558400; // 2038-01-20
    // Its distance from T0, 2,402,444,800 s, does not fit a signed 32-bit int either, so the
    // difference has to be taken in 64 bits as well.
    constexpr std::int64_t Y2100 = 4102444800;
    // Times before 1970 are negative and must still compare as older.
    constexpr std::int64_t Y1965 = -157766400;
    const auto ahead = [](int Mode) {
        TCopyFileRules r = Compare(Mode);
        // One day after T0. The limit itself still counts as a normal time: the last row, a source
        // at exactly T0 + 86400, is copied because of its time, while the later sources decide
        // nothing by theirs.
        r.FutureFrom = T0 + 86400;
        return r;
    };
    const TCase cases[] = {
        {"2100 against a copy of today", Copied(Y2100, T0), Compare(CompareNewerOnly), A::Copy, R::Time},
        {"2038 against a copy of today", Copied(Y2038, T0), Compare(CompareNewerOnly), A::Copy, R::Time},
        {"2100 copy of a source of today, any-time mode", Copied(T0, Y2100), Compare(CompareOtherTime), A::Copy,
         R::Time},
        {"1965 source, copy of 2100", Copied(Y1965, Y2100), Compare(CompareOtherTime), A::Copy, R::Time},
        {"1965 copy of a source of 2038", Copied(Y2038, Y1965), Compare(CompareNewerOnly), A::Copy, R::Time},
        {"2100 kept by its copy", Copied(Y2100, Y2100), Compare(CompareOtherTime), A::UpToDate, R::Missing},
        {"2038, copy has the backup's time", Copied(Y2038, T0), ahead(CompareNewerOnly), A::UpToDate, R::Missing},
        {"2100, copy has the backup's time", Copied(Y2100, T0), ahead(CompareNewerOnly), A::UpToDate, R::Missing},
        {"2038, plain copy of another size", Plain(Y2038, T0, 10, 11), ahead(CompareNewerOnly), A::Copy, R::Size},
        {"a day ahead is no wrong clock", Copied(T0 + 86400, T0 - 10), ahead(CompareNewerOnly), A::Copy, R::Time},
    };
    for (const TCase &c : cases) {
        const TCopyFileDecision d = CopyFileAction(c.Facts, c.Rules);
        EXPECT_EQ(d.Action, c.Action) << c.Name;
        EXPECT_EQ(d.Reason, c.Reason) << c.Name;
    }
}

// A link planted under the name of a copy (a packed copy's name, or any
// other) is never taken for the copy: newer, of the same size or not, the
// source is copied over it.
TEST(CopyFileRule, LinkUnderTheCopysNameIsNoCopy)
{
    // With this bit in the copy's attributes the file is treated as if no copy were there, hence
    // the reason Missing even for equal times and sizes. The archive rule keeps its own reason
    // and, with OnlyMarked, still leaves an unmarked source alone, just as it does for a missing
    // copy.
    const std::uint32_t link = faReparsePoint;
    const TCase cases[] = {
        {"newer link, packed copy", Copied(T0, T0 + 600, 10, 10, 0, link), Compare(CompareNewerOnly), A::Copy,
         R::Missing},
        {"same time and size", Copied(T0, T0, 10, 10, 0, link), Compare(CompareOtherTimeOrSize), A::Copy, R::Missing},
        {"size mode", Copied(T0, T0, 10, 10, 0, link), Compare(CompareOtherSize), A::Copy, R::Missing},
        {"archive bit clear, marked only", Copied(T0, T0, 10, 10, 0, link), ArchiveBit(true), A::UpToDate,
         R::Archive},
        {"archive bit clear", Copied(T0, T0, 10, 10, 0, link), ArchiveBit(false), A::Copy, R::Archive},
        {"a link to a folder", Copied(T0, T0 + 600, 10, 10, 0, link | faDirectory), Compare(CompareNewerOnly), A::Copy,
         R::Missing},
    };
    for (const TCase &c : cases) {
        const TCopyFileDecision d = CopyFileAction(c.Facts, c.Rules);
        EXPECT_EQ(d.Action, c.Action) << c.Name;
        EXPECT_EQ(d.Reason, c.Reason) << c.Name;
    }
}

TEST(CopyFileRule, DestinationIsReadOnlyWhenNeeded)
{
    int sizeReads = 0;
    int encryptionReads = 0;
    TCopyFileFacts f = Copied(T0 + 60, T0);
    // The callbacks now count their calls. They refer to the local counters, so these facts must
    // not outlive the test.
    f.StoredSize = [&] { ++sizeReads; return std::int64_t(10); };
    f.EncryptionChanged = [&] { ++encryptionReads; return false; };
    // The times decide: neither the copy's content nor its archive is read.
    CopyFileAction(f, Compare(CompareOtherTimeOrSize));
    EXPECT_EQ(sizeReads, 0);
    EXPECT_EQ(encryptionReads, 0);

    // With equal times the question stays open, so the zip rule has to ask once about encryption.
    // The size is still not read, because this mode compares times and PlainSize is unset.
    f.Time = T0;
    const TCopyFileDecision d = CopyFileAction(f, Zip());
    EXPECT_EQ(d.Action, A::UpToDate);
    EXPECT_EQ(sizeReads, 0);
    EXPECT_EQ(encryptionReads, 1);

    // Here the size has to be read, and the decision hands on the value it got.
    const TCopyFileDecision bySize = CopyFileAction(Copied(T0, T0, 10, 25), Compare(CompareOtherSize));
    EXPECT_EQ(bySize.StoredSize, 25); // for the log line
}

} // namespace
