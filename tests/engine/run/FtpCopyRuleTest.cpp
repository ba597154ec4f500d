/*
 * Checks the decisions behind an upload to an FTP server: whether a file is copied, when a listed
 * time is in doubt, which mode a copy gets and when it is set, the names used during an upload,
 * the cleanup after killed runs and the moving up of numbered copies. The rules get plain values,
 * and listings come in as lambdas over sets or lists, so no server takes part. Remote and Rules
 * build the inputs of the first two tables. The PrintTo overloads stand outside the unnamed
 * namespace so that gtest finds them by argument-dependent lookup when a list of steps does not
 * match.
 */
#include "engine/run/FtpCopyRule.h"

#include "core/fs/FileUtils.h"
#include "core/text/NameBytes.h"
#include "net/FtpNames.h"

#include <QSet>

#include <gtest/gtest.h>

#include <sys/stat.h>

// Failures name the steps.
void PrintTo(const TFtpRotationStep &Step, std::ostream *Os)
{
    *Os << (Step.From.isEmpty() ? "delete " : Step.From.toStdString() + " -> ") << Step.Name.toStdString();
}

// An empty RestoreAs marks a deletion: {"x.tmp", ""} prints as "delete x.tmp", {"x.~old", "x"} as
// "restore as x: x.~old".
void PrintTo(const TFtpLeftoverStep &Step, std::ostream *Os)
{
    *Os << (Step.RestoreAs.isEmpty() ? "delete " : "restore as " + Step.RestoreAs.toStdString() + ": ")
        << Step.Name.toStdString();
}

namespace {

using A = TCopyFileAction;

// Base time in seconds; the rows depend on distances from it, such as T0 + 3600 for one hour. It
// must not be 0, because a remote time of 0 stands for unknown.
constexpr std::int64_t T0 = 1'700'000'000;

// Facts of a source file that already has a copy on the server. Time, Size and Attr describe the
// source, RemoteTime and RemoteSize the copy.
TCopyFileFacts Remote(std::int64_t Time, std::int64_t RemoteTime, std::int64_t Size, std::int64_t RemoteSize,
                      std::uint32_t Attr = 0)
{
    TCopyFileFacts f;
    f.Attr = Attr;
    f.Time = Time;
    f.Size = Size;
    f.DestExists = true;
    // The source's Attr is 0 in nearly all rows, so the UpToDate rows also show that different
    // attributes alone cause no upload.
    f.DestAttr = faReadOnly; // servers tell no attributes
    f.DestTime = RemoteTime;
    // RemoteSize is captured by value because the lambda outlives this call inside the returned
    // facts; a reference would dangle.
    f.StoredSize = [RemoteSize] { return RemoteSize; };
    // Claims a change for each copy built here, so an UpToDate row holds only if this answer does
    // not force an upload.
    f.EncryptionChanged = [] { return true; };
    return f;
}

// Rules shared by the first two tables, with a tolerance of 2 seconds. IgnoreOneHour and FatLimit
// are on although the tables expect them to have no effect: a source 3600 seconds newer and a file
// of 5 GiB are both copied.
TCopyFileRules Rules(int Mode, bool Compress = false)
{
    TCopyFileRules r;
    r.CompareMode = Mode;
    r.DeltaTime = 2;
    r.IgnoreOneHour = true;
    r.FatLimit = true;
    r.Compress = Compress;
    r.ZipCopies = Compress;
    return r;
}

TEST(FtpCopyRule, WhatIsUploaded)
{
    struct TCase
    {
        const char *Name;
        TCopyFileFacts Facts;
        TCopyFileRules Rules;
        // True for a plain copy, whose stored size can be compared with the source's. The packed
        // rows pass false and switch on Compress as well.
        bool StoredAsIs;
        A Action;
    };
    // DestExists and StoredSize keep their defaults, which here stand for a file without a copy.
    TCopyFileFacts missing;
    missing.Time = T0;
    missing.Size = 10;
    // Times within the tolerance do not end the comparison: with T0 against T0 + 1 the times count
    // as equal, and 8 against 4 bytes still causes the copy. An empty source is the exception, as
    // 0 against 4 bytes stays UpToDate.
    const TCase Cases[] = {
        {"missing", missing, Rules(CompareNewerOnly), true, A::Copy},
        {"same time, other attributes", Remote(T0, T0, 10, 10, faReadOnly | faHidden), Rules(CompareNewerOnly), true,
         A::UpToDate},
        {"remote time unknown", Remote(T0, 0, 10, 10), Rules(CompareNewerOnly), true, A::Copy},
        {"one hour is a change", Remote(T0 + 3600, T0, 10, 10), Rules(CompareNewerOnly), true, A::Copy},
        {"remote newer, newer only", Remote(T0, T0 + 100, 10, 10), Rules(CompareNewerOnly), true, A::UpToDate},
        {"remote newer, other time", Remote(T0, T0 + 100, 10, 10), Rules(CompareOtherTime), true, A::Copy},
        {"plain, other size", Remote(T0, T0, 10, 11), Rules(CompareOtherTimeOrSize), true, A::Copy},
        {"plain, sizes only", Remote(T0, T0 + 100, 10, 10), Rules(CompareOtherSize), true, A::UpToDate},
        {"plain, sizes only, other size", Remote(T0, T0, 10, 11), Rules(CompareOtherSize), true, A::Copy},
        // A plain copy of another size holds other content, in every mode.
        {"plain, newer only, times equal, other size", Remote(T0, T0 + 1, 8, 4), Rules(CompareNewerOnly), true,
         A::Copy},
        {"plain, newer only, remote newer, other size", Remote(T0, T0 + 100, 8, 4), Rules(CompareNewerOnly), true,
         A::Copy},
        {"plain, other time only, other size", Remote(T0, T0, 8, 4), Rules(CompareOtherTime), true, A::Copy},
        {"plain, empty source, other size", Remote(T0, T0, 0, 4), Rules(CompareNewerOnly), true, A::UpToDate},
        {"packed, newer only, other size", Remote(T0, T0, 8, 4), Rules(CompareNewerOnly, true), false, A::UpToDate},
        // A packed copy's size tells nothing: its times decide.
        {"packed, sizes only, same time", Remote(T0, T0, 10, 99), Rules(CompareOtherSize, true), false, A::UpToDate},
        {"packed, sizes only, other time", Remote(T0 + 100, T0, 10, 99), Rules(CompareOtherSize, true), false,
         A::Copy},
        {"packed, time or size", Remote(T0, T0, 10, 99), Rules(CompareOtherTimeOrSize, true), false, A::UpToDate},
        {"no FAT limit", [] { TCopyFileFacts f; f.Time = T0; f.Size = 5LL << 30; return f; }(),
         Rules(CompareNewerOnly), true, A::Copy},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(FtpCopyFileAction(C.Facts, C.Rules, C.StoredAsIs).Action, C.Action);
    }
}

// A copy left as it is by a listed time its server may not have kept
// (its upload's): in doubt only where the times decided and no entry of the
// record tells the time it was meant to have.
TEST(FtpCopyRule, ListedTimeInDoubt)
{
    struct TCase
    {
        const char *Name;
        TCopyFileFacts Facts;
        TCopyFileRules Rules;
        bool StoredAsIs;
        // Whether the record has an entry for the file. The first and third rows have the same
        // facts, a copy listed a day newer, and differ only in this flag: without the entry the
        // time is in doubt, with it not.
        bool Recorded;
        bool Doubt;
    };
    TCopyFileFacts missing;
    missing.Time = T0;
    // When the archive bit decides, the listed time has no say, so even a copy listed a day newer
    // leaves no doubt.
    TCopyFileRules byBit = Rules(CompareNewerOnly);
    byBit.ByArchiveBit = true;
    // Doubt starts just past the tolerance and only on the newer side: T0 + 2 gives none, T0 + 3
    // does. A copy listed 100 seconds older gives none, because that time leads to a new upload
    // instead of leaving the copy as it is.
    const TCase Cases[] = {
        {"listed newer, no entry", Remote(T0, T0 + 86400, 10, 10), Rules(CompareNewerOnly), true, false, true},
        {"listed newer, packed copy", Remote(T0, T0 + 86400, 10, 99), Rules(CompareOtherSize, true), false, false,
         true},
        {"listed newer, an entry for it", Remote(T0, T0 + 86400, 10, 10), Rules(CompareNewerOnly), true, true, false},
        {"within the tolerance", Remote(T0, T0 + 2, 10, 10), Rules(CompareNewerOnly), true, false, false},
        {"just past the tolerance", Remote(T0, T0 + 3, 10, 10), Rules(CompareNewerOnly), true, false, true},
        {"same time", Remote(T0, T0, 10, 10), Rules(CompareNewerOnly), true, false, false},
        {"listed older", Remote(T0, T0 - 100, 10, 10), Rules(CompareNewerOnly), true, false, false},
        {"time unknown", Remote(T0, 0, 10, 10), Rules(CompareNewerOnly), true, false, false},
        {"no copy", missing, Rules(CompareNewerOnly), true, false, false},
        {"plain copy, sizes only", Remote(T0, T0 + 86400, 10, 10), Rules(CompareOtherSize), true, false, false},
        {"archive bit", Remote(T0, T0 + 86400, 10, 10), byBit, true, false, false},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(FtpListedTimeInDoubt(C.Facts, C.Rules, C.StoredAsIs, C.Recorded), C.Doubt);
    }
}

// A copy on a server is as private as a local one, and its owner can
// always replace it.
TEST(FtpCopyRule, ModeOfACopyOnTheServer)
{
    constexpr mode_t Umask022 = S_IWGRP | S_IWOTH;
    constexpr mode_t Script = S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;
    const struct
    {
        const char *What;
        std::optional<mode_t> Source;
        mode_t Umask;
        // Decides about the set-uid bit: 04755 goes up as 0755 when false and stays 04755 when
        // true.
        bool CopyPermissions;
        std::optional<mode_t> Expected;
    } Cases[] = {
        {"private file", S_IRUSR | S_IWUSR, Umask022, false, S_IRUSR | S_IWUSR},
        {"script", Script, Umask022, false, Script},
        {"open file under 077", S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH, S_IRWXG | S_IRWXO, false,
         S_IRUSR | S_IWUSR},
        {"read-only file", S_IRUSR | S_IRGRP | S_IROTH, Umask022, false, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH},
        {"set-uid without copy permissions", S_ISUID | Script, Umask022, false, Script},
        {"set-uid with copy permissions", S_ISUID | Script, Umask022, true, S_ISUID | Script},
        {"mode not read", std::nullopt, Umask022, false, std::nullopt},
    };
    // The expected mode is the source's without the umask bits, plus write for the owner: 0666
    // under 077 becomes 0600, and 0444 under 022 becomes 0644. A source mode that was not read
    // gives no mode instead of a guessed one.
    for (const auto &c : Cases)
        EXPECT_EQ(FtpCopyMode(c.Source, c.Umask, c.CopyPermissions), c.Expected) << c.What;
}

// A mode goes up only where the server would not give it to a new file,
// and before the data where it keeps from others what the default gives.
TEST(FtpCopyRule, ModeStepOfAnUpload)
{
    using M = TFtpModeStep;
    constexpr mode_t Default = S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH;             // 0644
    constexpr mode_t Private = S_IRUSR | S_IWUSR;                                  // 0600
    constexpr mode_t Group = S_IRUSR | S_IWUSR | S_IRGRP;                          // 0640
    constexpr mode_t Script = S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;     // 0755
    constexpr mode_t Shared = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH;     // 0664
    constexpr mode_t OpenDefault = Default | S_IWGRP | S_IWOTH;                    // 0666
    struct TCase
    {
        const char *What;
        std::optional<mode_t> Wanted;
        // Empty while the mode the server gives to new files is not known. Wanted alone then
        // decides: 0600 and 0640 keep others from reading and go before the data, 0644 and 0755
        // are readable by all and can wait until after it.
        std::optional<mode_t> Given;
        // Set for a server that keeps no modes. It outweighs the rest: even a private file then
        // gets no step.
        bool Refused;
        M Step;
    };
    // With a known default, what counts is whether it grants group or others a bit that the wanted
    // mode lacks. 0640 lacks the read for others in 0644, so it goes before the data; 0755 and
    // 0664 only add bits to 0644, so they go after it. Against 0666 even 0644 goes first, since it
    // takes write access away.
    const TCase Cases[] = {
        {"the server's own mode", Default, Default, false, M::None},
        {"private", Private, Default, false, M::BeforeData},
        {"group only", Group, Default, false, M::BeforeData},
        {"executable", Script, Default, false, M::AfterData},
        {"group write", Shared, Default, false, M::AfterData},
        {"a default open to all: writes kept from others", Default, OpenDefault, false, M::BeforeData},
        {"not known, readable by all: the upload tells it", Default, std::nullopt, false, M::AfterData},
        {"not known, executable", Script, std::nullopt, false, M::AfterData},
        {"not known, private: learnt before its data", Private, std::nullopt, false, M::BeforeData},
        {"not known, group only", Group, std::nullopt, false, M::BeforeData},
        {"no mode read", std::nullopt, Default, false, M::None},
        {"the server keeps no modes", Private, Default, true, M::None},
    };
    for (const TCase &C : Cases)
        EXPECT_EQ(FtpModeStep(C.Wanted, C.Given, C.Refused), C.Step) << C.What;
}

TEST(FtpCopyRule, UploadAndAsideNamesBelongToNoOtherFile)
{
    // Tag of one run, made of its process number 42 and its machine 0badf00d, the two parts
    // ParseFtpRunName reads back in the next test.
    const QString tag = "vx42-0badf00d";
    const QSet<QString> none;
    const QSet<QString> tmp{"a.txt.vx42-0badf00d.tmp"};
    // Upload and aside names are numbered apart from each other. With this set the upload name
    // moves past the plain one and -2 to -3, while the aside name only has to move to -2.
    const QSet<QString> both{"a.txt.vx42-0badf00d.tmp", "a.txt.vx42-0badf00d-2.tmp", "a.txt.vx42-0badf00d.~old"};
    // The inner lambda copies the set, so the predicate stays valid whatever happens to the
    // argument.
    auto taken = [](const QSet<QString> &Stored) { return [Stored](const QString &Name) { return Stored.contains(Name); }; };
    EXPECT_EQ(FtpUploadName("a.txt", tag, taken(none)), "a.txt.vx42-0badf00d.tmp");
    EXPECT_EQ(FtpUploadName("a.txt", tag, taken(tmp)), "a.txt.vx42-0badf00d-2.tmp");
    EXPECT_EQ(FtpUploadName("a.txt", tag, taken(both)), "a.txt.vx42-0badf00d-3.tmp");
    EXPECT_EQ(FtpAsideName("a.txt", tag, taken(none)), "a.txt.vx42-0badf00d.~old");
    EXPECT_EQ(FtpAsideName("a.txt", tag, taken(both)), "a.txt.vx42-0badf00d-2.~old");
    // Everything taken (an incomplete listing): still a name, no endless search.
    EXPECT_FALSE(FtpUploadName("a.txt", tag, [](const QString &) { return true; }).isEmpty());
    // Names without a tag tell neither process nor machine; the leftovers table below expects
    // files that bear them to be left alone.
    EXPECT_EQ(LegacyFtpRunNames("a.txt"), QStringList({"a.txt.tmp", "a.txt.~old"}));
}

// Every name a local folder can hold gets an upload name the server can
// make: where the mark would pass 255 bytes, a hash of the name stands in
// for it, in the same folder, still known as this run's upload, one for
// each name, numbered on where taken.
TEST(FtpCopyRule, UploadNamesOfLongNamesStayWithinTheBound)
{
    // The largest unsigned 32-bit number as process part gives a tag of 21 characters, against 13
    // for vx42-0badf00d, and so the longest mark.
    const QString longestTag = "vx4294967295-0badf00d";
    const QString u = QString::fromUtf8("\xc3\xbc"); // two bytes
    // The bound counts bytes, not characters: 127 letters and 64 two-byte ones make 255 bytes.
    // With the long tag the numbered mark takes 1 + 21 + 2 + 4 = 28 bytes, so a name of 227 just
    // fits. One of 230 is too long even without a number, as 230 + 26 = 256.
    const QString Names[] = {
        QString(200, 'a'),
        QString(255 - 28, 'b'), // fits with the longest mark, numbered
        QString(255 - 25, 'c'),
        QString(255, 'd'),
        QString(127, 'e') + u.repeated(64),
        QString(100, ' ') + ".txt",
        // Bytes that are no UTF-8 (kept as they came).
        BytesToName(QByteArray(240, '\xff')),
    };
    for (const QString &tag : {QString("vx42-0badf00d"), longestTag}) {
        QSet<QString> made;
        for (const QString &Name : Names) {
            SCOPED_TRACE(tag.toStdString() + " " + std::to_string(NameToBytes(Name).size()) + " bytes");
            for (const bool taken : {false, true}) {
                // ".", the mark, "-2" where numbered, ".tmp"
                const qsizetype marked = NameToBytes(Name).size() + 1 + tag.size() + (taken ? 2 : 0) + 4;
                // Without a predicate nothing counts as taken, which gives the first choice for
                // this name.
                const QString first = FtpUploadName(Name, tag, nullptr);
                // Only the first choice is reported as taken, so the second call has to move on to
                // another name. Where nothing is taken it must return the same name again.
                const QString name = FtpUploadName(Name, tag, [&](const QString &N) { return taken && N == first; });
                EXPECT_LE(NameToBytes(name).size(), MaxLocalNameBytes) << name.toStdString();
                EXPECT_FALSE(name.contains('/'));
                const TFtpRunName run = ParseFtpRunName(name);
                EXPECT_EQ(run.Kind, TFtpRunNameKind::Upload) << name.toStdString();
                EXPECT_EQ(QStringLiteral("vx%1-%2").arg(run.Pid).arg(run.Machine), tag);
                // The full name can be read back only where name and mark fitted together. 255
                // bytes with the short tag would need 255 + 18 = 273, so a hash stands in and
                // Final differs from Name.
                EXPECT_EQ(run.Final == Name, marked <= MaxLocalNameBytes) << name.toStdString();
                EXPECT_EQ(taken, name != first);
                made.insert(name);
            }
        }
        // The set is new for each tag and takes a free and a numbered name for each of the 7
        // files, so fewer than 14 entries mean that two files share an upload name.
        EXPECT_EQ(made.size(), 2 * std::size(Names)) << "one upload name a file";
    }
}

// What a run does with what killed runs left in a folder: only names of a
// process of this machine that is gone, never a stored name; an aside copy
// whose name is free is the only whole copy and takes it back.
TEST(FtpCopyRule, LeftoversOfKilledRuns)
{
    using S = TFtpLeftoverStep;
    const QString machine = "0badf00d";
    // Process 7 runs; every other is gone.
    const auto alive = [](qint64 Pid) { return Pid == 7; };
    struct TCase
    {
        const char *Name;
        QStringList Listed;
        // Names that belong to copies of the task, whether or not they are listed. A listed name
        // found here is left alone even if it looks like a leftover, and an aside copy gets its
        // name back when that name is stored but not listed.
        QStringList Stored;
        QList<S> Steps;
        // Final names of which an aside copy is deleted because the name is in use. Restoring an
        // aside copy or deleting an upload adds nothing here.
        QStringList Suspect;
    };
    // The order of the listing matters: of two aside copies of a.txt the first takes the free name
    // back, and the second then finds it in use and is deleted. Tags are matched without regard to
    // case, as a server may list them in capitals.
    const TCase Cases[] = {
        {"nothing left", {"a.txt", "b.txt"}, {"a.txt", "b.txt"}, {}, {}},
        {"an upload", {"a.txt", "a.txt.vx9-0badf00d.tmp"}, {"a.txt"}, {{"a.txt.vx9-0badf00d.tmp", ""}}, {}},
        {"killed between the renames", {"a.txt.vx9-0badf00d.~old", "a.txt.vx9-0badf00d.tmp"}, {"a.txt"},
         {{"a.txt.vx9-0badf00d.~old", "a.txt"}, {"a.txt.vx9-0badf00d.tmp", ""}}, {}},
        {"killed before the aside copy went", {"a.txt", "a.txt.vx9-0badf00d.~old"}, {"a.txt"},
         {{"a.txt.vx9-0badf00d.~old", ""}}, {"a.txt"}},
        {"two killed runs", {"a.txt.vx9-0badf00d.~old", "a.txt.vx8-0badf00d-2.~old"}, {"a.txt"},
         {{"a.txt.vx9-0badf00d.~old", "a.txt"}, {"a.txt.vx8-0badf00d-2.~old", ""}}, {"a.txt"}},
        {"case changed by the server", {"A.TXT", "A.TXT.VX9-0BADF00D.~OLD"}, {},
         {{"A.TXT.VX9-0BADF00D.~OLD", ""}}, {"A.TXT"}},
        {"a running process", {"a.txt", "a.txt.vx7-0badf00d.tmp", "a.txt.vx7-0badf00d.~old"}, {"a.txt"}, {}, {}},
        {"another machine", {"a.txt", "a.txt.vx9-12345678.~old"}, {"a.txt"}, {}, {}},
        {"a stored file of that name", {"x.vx9-0badf00d.tmp", "a.txt.vx9-0badf00d.~old"},
         {"x.vx9-0badf00d.tmp", "a.txt.vx9-0badf00d.~old"}, {}, {}},
        {"earlier versions' names", {"a.txt", "a.txt.tmp", "a.txt.~old"}, {"a.txt"}, {}, {}},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        const TFtpLeftovers left = FtpLeftovers(
            C.Listed, [&C](const QString &Name) { return C.Stored.contains(Name); }, machine, alive);
        EXPECT_EQ(left.Steps, C.Steps);
        EXPECT_EQ(left.Suspect, C.Suspect);
    }
}

// Numbered security copies move up from the oldest: a copy deleted under a
// number always goes before the one moved onto that number.
TEST(FtpCopyRule, HistoryCopiesMoveUpOldestFirst)
{
    using S = TFtpRotationStep;
    // Pads the number with zeros to the width the rotation asks for: 2 becomes a.2.txt with one
    // digit and a.02.txt with two.
    const THistoryName name = [](int N, int Digits) { return QStringLiteral("a.%1.txt").arg(N, Digits, 10, QLatin1Char('0')); };
    struct TCase
    {
        const char *Name;
        int MaxHist;
        QSet<QString> Listed;
        // An empty From deletes Name; otherwise From is renamed to Name. QList compares in order,
        // so a deletion that comes after the move onto the same number fails the row.
        QList<S> Steps;
    };
    // The steps leave number 1 free for the next copy. A gap ends the move: with 1 and 3 listed, 1
    // goes to 2 and 3 stays. Numbers above MaxHist are deleted, and copies named with one digit
    // get the new width on the way, so a.2.txt becomes a.03.txt when 10 are kept.
    const TCase Cases[] = {
        {"none yet", 3, {}, {}},
        {"one", 3, {"a.1.txt"}, {{"a.1.txt", "a.2.txt"}}},
        {"full", 3, {"a.1.txt", "a.2.txt", "a.3.txt"},
         {{"", "a.3.txt"}, {"a.2.txt", "a.3.txt"}, {"a.1.txt", "a.2.txt"}}},
        {"a gap", 3, {"a.1.txt", "a.3.txt"}, {{"a.1.txt", "a.2.txt"}}},
        {"lowered from 5", 2, {"a.1.txt", "a.2.txt", "a.3.txt", "a.4.txt"},
         {{"", "a.4.txt"}, {"", "a.3.txt"}, {"", "a.2.txt"}, {"a.1.txt", "a.2.txt"}}},
        {"two digits", 10, {"a.01.txt", "a.09.txt", "a.10.txt"},
         {{"", "a.10.txt"}, {"a.09.txt", "a.10.txt"}, {"a.01.txt", "a.02.txt"}}},
        {"beyond the last kept", 3, {"a.1.txt", "a.2.txt", "a.3.txt", "a.99.txt", "a.4.txt"},
         {{"", "a.99.txt"}, {"", "a.4.txt"}, {"", "a.3.txt"}, {"a.2.txt", "a.3.txt"}, {"a.1.txt", "a.2.txt"}}},
        {"one-digit names under two digits", 10, {"a.1.txt", "a.2.txt"},
         {{"a.2.txt", "a.03.txt"}, {"a.1.txt", "a.02.txt"}}},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        const auto listed = [&C](const QString &Name) { return C.Listed.contains(Name); };
        EXPECT_EQ(FtpHistoryRotation(C.MaxHist, name, listed), C.Steps);
    }
}

} // namespace
