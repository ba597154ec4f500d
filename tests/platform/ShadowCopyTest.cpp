/*
 * Checks the status texts of the snapshot run, the backend that answers when none is installed,
 * and the exchange of backends. The installed backend is shared by the whole process, so the tests
 * put the default back with a null pointer before relying on it.
 */
#include "platform/ShadowCopy.h"

#include <gtest/gtest.h>

namespace {

// Drops all progress, since the snapshot calls need an object to report to and no test here looks
// at the reports.
class NullProgress : public TShadowCopyProgress
{
public:
    void Step(int, const QString &) override {}
    void Log(const QString &) override {}
};

TEST(ShadowCopyStatus, LogAndDisplayTexts)
{
    // Number 8 is listed twice because its log and display texts differ. Arg is put into the text:
    // 17 with "1234" ends in "SnapshotSetID 1234 ...". The numbers just outside the range, -1 and
    // VssStatusCount, give an empty text.
    struct Case
    {
        int No;
        bool ForDisplay;
        const char *Arg;
        const char *Expected;
    } cases[] = {
        {0, false, "", "Volume Shadow Copy could not be initialized on this system!"},
        {8, false, "", "Discover excluded writes ..."},
        {8, true, "", "Discover excluded writers ..."},
        {14, true, "", "Creating the shadow copy ..."},
        {17, false, "1234", "Querying all shadow copies with the SnapshotSetID 1234 ..."},
        {18, true, "ab-cd", "Creating shadow set {ab-cd} ..."},
        {19, false, "", "Completing the backup ..."},
        {-1, false, "", ""},
        {VssStatusCount, true, "", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VssStatusText(c.No, c.ForDisplay, QString::fromUtf8(c.Arg)), QString::fromUtf8(c.Expected))
            << c.No << " display " << c.ForDisplay;
}

TEST(ShadowCopyBackend, ThisSystemHasNoSnapshotService)
{
    SetShadowCopyBackend(nullptr);
    EXPECT_FALSE(IsVssAvailable());
    auto backend = GetShadowCopyBackend();
    EXPECT_EQ(backend->Name(), "none");
    QString reason;
    EXPECT_FALSE(backend->IsAvailable(reason));
    EXPECT_EQ(reason, "No snapshot service is available on this system");

    NullProgress progress;
    try {
        backend->CreateSnapshot("/", QUuid::createUuid(), progress);
        // Reached only if CreateSnapshot returns. FAIL leaves the test without throwing, so the
        // handler below does not swallow it.
        FAIL() << "a snapshot was reported";
    } catch (const EVssError &e) {
        // The error carries the same reason that IsAvailable gave.
        EXPECT_EQ(e.Message(), reason);
    }
    EXPECT_THROW(backend->BackupDocument(TShadowSnapshot()), EVssError);
    EXPECT_THROW(backend->DeleteSnapshot(TShadowSnapshot(), true, progress), EVssError);
}

TEST(ShadowCopyBackend, InstalledBackendServesUntilReset)
{
    auto recorder = std::make_shared<TRecordingShadowCopyBackend>();
    SetShadowCopyBackend(recorder);
    EXPECT_EQ(GetShadowCopyBackend(), recorder);
    EXPECT_TRUE(IsVssAvailable());
    // Availability is asked of the backend anew, so a change shows at the next call.
    recorder->Available = false;
    EXPECT_FALSE(IsVssAvailable());
    SetShadowCopyBackend(nullptr);
    EXPECT_EQ(GetShadowCopyBackend()->Name(), "none");
}

TEST(ShadowCopyBackend, AddTrailingDelimiterKeepsEmpty)
{
    // A delimiter added to an empty path would turn it into the root folder. A path that already
    // ends in one gets no second.
    EXPECT_EQ(AddTrailingDelimiter(""), "");
    EXPECT_EQ(AddTrailingDelimiter("/media/usb"), "/media/usb/");
    EXPECT_EQ(AddTrailingDelimiter("/"), "/");
}

} // namespace
