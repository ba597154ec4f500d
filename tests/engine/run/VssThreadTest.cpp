/*
 * Drives the snapshot worker thread against a backend that records its calls, and checks results,
 * log file and status texts. The usual path is to install the backend, create the thread, set log
 * and callback, start it and wait; then the device name is read, the backup document saved and the
 * snapshot deleted. Other tests leave this path through a failing backend, an owner that gives up
 * early or a thread that was not started. The fixture holds the backend, a temporary folder for
 * the log and the recorded status texts.
 */
#include "engine/run/VssThread.h"

#include "core/fs/PathUtils.h"
#include "core/sys/SyncObjs.h"
#include "core/fs/WinDevUtils.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

constexpr int WaitMs = 20000; // never reached unless the worker hangs

class VssThreadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        SetShadowCopyBackend(Backend);
    }
    // The backend is set for the whole process. Passing nullptr brings back the system's own, so
    // later tests do not meet this one.
    void TearDown() override { SetShadowCopyBackend(nullptr); }

    QString LogName() const { return Dir.filePath("VxVss.log"); }
    QString Log() const { return QString::fromUtf8(vxtest::ReadFile(LogName())); }

    // A started thread for Drive that logs and records its status texts
    // with the thread they arrived on.
    std::unique_ptr<TVssThread> StartThread(const QString &Drive)
    {
        auto t = CreateVssThread(Drive, true);
        t->SetLogFileName(LogName());
        t->SetWriteLog(true);
        // The callback writes into the fixture, which outlives the thread object because that is
        // local to the test.
        t->SetOnStatusMessage([this](const QString &Text) {
            Status.append(Text);
            StatusThreads.append(QThread::currentThread());
        });
        // Log and callback have to be set by now, as the worker may write its first line at once.
        t->Start();
        // Written by the owner while the worker may be logging too, so both threads' lines have to
        // reach the same file.
        t->WriteLineToLog("Voskara is creating a Volume Shadow Copy: now");
        return t;
    }

    QTemporaryDir Dir;
    std::shared_ptr<TRecordingShadowCopyBackend> Backend = std::make_shared<TRecordingShadowCopyBackend>();
    QStringList Status;
    QList<QThread *> StatusThreads;
};

TEST_F(VssThreadTest, SnapshotOfTheDriveIsMadeSavedAndDeletedOnce)
{
    // The snapshot covers the whole volume, whichever folder was asked for. The expected "create"
    // call therefore names this mount point in both cases.
    const QString volume = GetVolumeMountPoint(Dir.path());
    ASSERT_FALSE(volume.isEmpty());
    // The drive at the volume root reads from the snapshot's root; a folder
    // below it from the same place below the snapshot.
    const struct
    {
        QString Drive;
        QString Device;
    } cases[] = {
        {volume, Backend->DeviceName},
        {AddTrailingDelimiter(Dir.path()), Backend->DeviceName + "/" + MakeRelativePath(volume, Dir.path())},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Drive.toStdString());
        // The log is appended to, so lines of the first case would otherwise satisfy the checks of
        // the second.
        QFile::remove(LogName());
        auto t = StartThread(c.Drive);
        ASSERT_TRUE(t->WaitUntilDone(WaitMs));
        EXPECT_TRUE(t->Success());
        EXPECT_EQ(t->ShadowDeviceName(), c.Device);

        const QString doc = Dir.filePath("VssBackupDoc.xml");
        Backend->Document = QStringLiteral("<Doc name=\"ä\"/>");
        ASSERT_TRUE(t->SaveBackupComponentsDocument(doc));
        // The document is written as UTF-16 with the low byte first and no byte order mark, so its
        // 15 characters take 30 bytes. The length is given because the text is full of zero bytes,
        // at which a plain C string would end.
        EXPECT_EQ(vxtest::ReadFile(doc), QByteArray("<\0D\0o\0c\0 \0n\0a\0m\0e\0=\0\"\0\xE4\0\"\0/\0>\0", 30));
        // The missing folder makes the write fail after the backend was asked for the document.
        // That explains the second "document" call and the single error in the log.
        EXPECT_FALSE(t->SaveBackupComponentsDocument(Dir.filePath("missing/VssBackupDoc.xml")));

        EXPECT_TRUE(t->DeleteShadowCopy());
        // A repeated deletion succeeds without reaching the backend again. The recorded calls show
        // one "delete", also after the thread object is gone.
        EXPECT_TRUE(t->DeleteShadowCopy());
        t.reset();
        const QString dev = Backend->DeviceName;
        EXPECT_EQ(Backend->Calls(), (QStringList{"create " + volume, "document " + dev, "document " + dev,
                                                 "delete " + dev + " ok"}));
        // A fresh backend starts with an empty list of calls. The expected Device values were
        // taken from the first one, so they hold only while a new backend reports the same
        // DeviceName.
        Backend = std::make_shared<TRecordingShadowCopyBackend>();
        SetShadowCopyBackend(Backend);

        const QString log = Log();
        for (const QString &line :
             {"Starting snapshot creation for \"" + c.Drive + "\"", QStringLiteral("Voskara is creating a Volume Shadow Copy: now"),
              QStringLiteral("Initializing IVssBackupComponents Interface ..."),
              "- Adding volume " + volume + " [", QStringLiteral("Creating the shadow copy ..."),
              QStringLiteral("Shadow copy set successfully created"), QStringLiteral("List of created shadow copies:"),
              "   - Shadow copy device name: " + dev, QStringLiteral("Saving the backup components document ..."),
              QStringLiteral("ERROR : Error writing to"), QStringLiteral("- Mark all writers as successfully backed up"),
              QStringLiteral("\r\n\r\nCompleting the backup ...\r\n")})
            EXPECT_TRUE(log.contains(line)) << line.toStdString();
        EXPECT_EQ(log.count("ERROR : "), 1) << log.toStdString(); // the document in a missing folder
    }
}

TEST_F(VssThreadTest, FailuresLeaveNoSnapshot)
{
    const struct
    {
        const char *Name;
        std::shared_ptr<TRecordingShadowCopyBackend> Backend; // nullptr: this system's backend
        QStringList LogLines;
    } cases[] = {
        {"this system", nullptr,
         {"- No snapshot service is available on this system",
          "ERROR : Volume Shadow Copy could not be initialized on this system!"}},
        {"unavailable", [] {
             auto b = std::make_shared<TRecordingShadowCopyBackend>();
             b->Available = false;
             return b;
         }(),
         {"ERROR : Volume Shadow Copy could not be initialized on this system!"}},
        {"creation fails", [] {
             auto b = std::make_shared<TRecordingShadowCopyBackend>();
             b->CreateFailText = "VSS: Insufficient storage available";
             return b;
         }(),
         {"Creating the shadow copy ...", "ERROR : VSS: Insufficient storage available"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(LogName());
        // Replaces the backend that SetUp installed; each row brings its own.
        SetShadowCopyBackend(c.Backend);
        auto t = StartThread(Dir.path());
        ASSERT_TRUE(t->WaitUntilDone(WaitMs));
        EXPECT_FALSE(t->Success());
        EXPECT_EQ(t->ShadowDeviceName(), "");
        EXPECT_FALSE(t->SaveBackupComponentsDocument(Dir.filePath("VssBackupDoc.xml")));
        EXPECT_FALSE(QFile::exists(Dir.filePath("VssBackupDoc.xml")));
        // Once the worker has finished without a snapshot, deletion counts as done. Before a start
        // the same call returns false.
        EXPECT_TRUE(t->DeleteShadowCopy()); // nothing to delete
        t.reset();
        const QString log = Log();
        for (const QString &line : c.LogLines)
            EXPECT_TRUE(log.contains(line)) << line.toStdString() << "\n" << log.toStdString();
        EXPECT_FALSE(log.contains("Shadow copy set successfully created"));
        // The row for this system has no recording backend to ask.
        if (c.Backend) {
            for (const QString &call : c.Backend->Calls())
                EXPECT_FALSE(call.startsWith("delete")) << call.toStdString();
        }
    }
}

TEST_F(VssThreadTest, StatusTextsArriveInOrderOnTheOwnersThread)
{
    // Runs inside the creation, so step 16 must appear between 14 and 15 in the status texts, and
    // the log line among the worker's own.
    Backend->OnCreate = [](TShadowCopyProgress &Progress) {
        Progress.Step(16);
        Progress.Log("backend line");
    };
    auto t = StartThread("/");
    ASSERT_TRUE(t->WaitUntilDone(WaitMs));
    ASSERT_TRUE(t->Success());
    // A copy taken before the deletion adds its text: eight of the nine belong to the creation,
    // and 19 comes from DeleteShadowCopy.
    const QStringList creation = Status;
    EXPECT_TRUE(t->DeleteShadowCopy());

    ASSERT_EQ(Status.size(), 9);
    const QRegularExpression guid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    // The id is not known beforehand, so it is read from the second text and then expected again
    // in the eighth. The size check above makes the access by index valid.
    const QString id = guid.match(Status[1]).captured();
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(Status, (QStringList{VssStatusText(1, true), VssStatusText(18, true, id), VssStatusText(12, true),
                                   VssStatusText(13, true), VssStatusText(14, true), VssStatusText(16, true),
                                   VssStatusText(15, true), VssStatusText(17, true, id), VssStatusText(19, true)}));
    EXPECT_EQ(creation.size(), 8); // all delivered by the time WaitUntilDone returned
    for (QThread *th : StatusThreads)
        EXPECT_EQ(th, QThread::currentThread());
    EXPECT_TRUE(Log().contains("\r\nbackend line\r\n"));
}

TEST_F(VssThreadTest, SnapshotOfAnAbandonedThreadIsDeleted)
{
    auto gate = std::make_shared<TEvent>(false);
    // Holds the worker in the middle of the creation until the gate opens. The lambda shares
    // ownership of the gate because the worker can outlive the thread object.
    Backend->OnCreate = [gate](TShadowCopyProgress &) { gate->WaitFor(WaitMs); };
    auto t = StartThread(Dir.path());
    // The worker is held at the gate, so these 20 ms are bound to run out.
    EXPECT_FALSE(t->WaitUntilDone(20));
    EXPECT_FALSE(t->Done());
    // The owner gives up; the snapshot made afterwards must not be left.
    t.reset();
    gate->SetEvent();
    // The deletion is recorded with "failed", where a normal run has "ok", because no backup was
    // completed from this snapshot.
    EXPECT_TRUE(Backend->WaitForCall("delete " + Backend->DeviceName + " failed", WaitMs)) << Backend->Calls().join("|").toStdString();
    // The worker drops its requester (and with it the backend) as it ends.
    const QDeadlineTimer deadline(WaitMs);
    // The call is recorded while the worker still holds the backend, so the count may drop a
    // little later. The two references that remain are the fixture's and that of the installed
    // setting.
    while (Backend.use_count() > 2 && !deadline.hasExpired())
        QThread::msleep(5);
    EXPECT_EQ(Backend.use_count(), 2);
}

TEST_F(VssThreadTest, LogIsAppendedAndWrittenOnlyWhenOn)
{
    vxtest::WriteFile(LogName(), "earlier run\r\n");
    {
        // The inner block ends the thread object before the log is read.
        auto t = StartThread("/");
        ASSERT_TRUE(t->WaitUntilDone(WaitMs));
    }
    const QString log = Log();
    EXPECT_TRUE(log.startsWith("earlier run\r\n\r\n")) << log.toStdString();
    EXPECT_TRUE(log.contains("\r\nStarting snapshot creation for \"/\"\r\n"));
    EXPECT_TRUE(log.contains("\r\nVoskara is creating a Volume Shadow Copy: now\r\n"));

    // With the old file gone, the mere existence of a log shows whether something was written.
    QFile::remove(LogName());
    auto t = CreateVssThread("/", true);
    t->SetLogFileName(LogName());
    t->SetWriteLog(false);
    t->Start();
    t->WriteLineToLog("not written");
    ASSERT_TRUE(t->WaitUntilDone(WaitMs));
    EXPECT_FALSE(QFile::exists(LogName()));
}

TEST_F(VssThreadTest, NotStartedIsNeverDone)
{
    auto t = CreateVssThread("/", true);
    EXPECT_FALSE(t->WaitUntilDone(0));
    EXPECT_FALSE(t->Done());
    // There is no finished worker whose snapshot could be deleted, so the answer is false, unlike
    // after a failed creation.
    EXPECT_FALSE(t->DeleteShadowCopy());
    // Dropping a thread that was not started must not reach the backend at all.
    t.reset();
    EXPECT_TRUE(Backend->Calls().isEmpty());
}

} // namespace
