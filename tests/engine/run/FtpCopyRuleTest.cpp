#include "engine/run/FtpCopyRule.h"

#include "core/fs/FileUtils.h"

#include <QSet>

#include <gtest/gtest.h>

// Failures name the steps.
void PrintTo(const TFtpRotationStep &Step, std::ostream *Os)
{
    *Os << (Step.From.isEmpty() ? "delete " : Step.From.toStdString() + " -> ") << Step.Name.toStdString();
}

namespace {

using A = TCopyFileAction;

constexpr std::int64_t T0 = 1'700'000'000;

TCopyFileFacts Remote(std::int64_t Time, std::int64_t RemoteTime, std::int64_t Size, std::int64_t RemoteSize,
                      std::uint32_t Attr = 0)
{
    TCopyFileFacts f;
    f.Attr = Attr;
    f.Time = Time;
    f.Size = Size;
    f.DestExists = true;
    f.DestAttr = faReadOnly; // servers tell no attributes
    f.DestTime = RemoteTime;
    f.StoredSize = [RemoteSize] { return RemoteSize; };
    f.EncryptionChanged = [] { return true; };
    return f;
}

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
        bool StoredAsIs;
        A Action;
    };
    TCopyFileFacts missing;
    missing.Time = T0;
    missing.Size = 10;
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

TEST(FtpCopyRule, UploadAndAsideNamesBelongToNoOtherFile)
{
    const QSet<QString> none;
    const QSet<QString> tmp{"a.txt.tmp"};
    const QSet<QString> both{"a.txt.tmp", "a.txt.~tmp", "a.txt.~tmp2", "a.txt.~old"};
    auto taken = [](const QSet<QString> &Stored) { return [Stored](const QString &Name) { return Stored.contains(Name); }; };
    EXPECT_EQ(FtpUploadName("a.txt", taken(none)), "a.txt.tmp");
    EXPECT_EQ(FtpUploadName("a.txt", taken(tmp)), "a.txt.~tmp");
    EXPECT_EQ(FtpUploadName("a.txt", taken(both)), "a.txt.~tmp3");
    EXPECT_EQ(FtpAsideName("a.txt", taken(none)), "a.txt.~old");
    EXPECT_EQ(FtpAsideName("a.txt", taken(both)), "a.txt.~old2");
    // Everything taken (an incomplete listing): still a name, no endless search.
    EXPECT_FALSE(FtpUploadName("a.txt", [](const QString &) { return true; }).isEmpty());
}

// Numbered security copies move up from the oldest: a copy deleted under a
// number always goes before the one moved onto that number.
TEST(FtpCopyRule, HistoryCopiesMoveUpOldestFirst)
{
    using S = TFtpRotationStep;
    const THistoryName name = [](int N, int Digits) { return QStringLiteral("a.%1.txt").arg(N, Digits, 10, QLatin1Char('0')); };
    struct TCase
    {
        const char *Name;
        int MaxHist;
        QSet<QString> Listed;
        QList<S> Steps;
    };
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
