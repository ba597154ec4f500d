// A backup task whose log and security-copy keys hold other than the
// default values, opened through each dialog and confirmed unchanged, is
// written back key for key as it was.
#include "core/seams/MsgDialogs.h"
#include "core/seams/StatusSink.h"
#include "core/settings/BuConsts.h"
#include "core/settings/LogMode.h"
#include "editor/LogDlg.h"
#include "editor/SuffixDlg.h"
#include "editor/SyncSuffixDlg.h"
#include "engine/task/BuTask.h"
#include "tests/controls/DialogDriver.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using vxtest::WhenShown;

// An unreadable file gives the same empty result as an empty one, so callers must check for
// emptiness before comparing.
QByteArray Content(const QString &File)
{
    QFile f(File);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ProgSettings is global, so the fixture works on its own defaults and puts the saved copy back
// for the tests that follow.
class OptionDialogsRoundTrip : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SavedSettings = ProgSettings;
        DefaultSettings(ProgSettings, Dir.path(), QStringLiteral("Drv?"));
        // Set after DefaultSettings, so this folder stands whatever the defaults put there.
        ProgSettings.Directories.LogDir = Dir.filePath("logs");
        SetMessageHandler(&Messages);
        SetStatusSink(&Status);
    }
    void TearDown() override
    {
        SetMessageHandler(nullptr);
        SetStatusSink(nullptr);
        ProgSettings = SavedSettings;
    }
    QTemporaryDir Dir;
    TVxSettings SavedSettings;
    THeadlessMessageHandler Messages;
    THeadlessStatusSink Status;
};

TEST_F(OptionDialogsRoundTrip, ConfirmedDialogsWriteTheTaskBackUnchanged)
{
    const QString first = Dir.filePath("first.buj");
    {
        // This task lives only in the inner block; the one loaded below starts fresh, and its
        // values have to come from the file.
        TBuTask t;
        t.SetTaskDefaults();
        t.TaskProtMode = llShort | LogWarnings | LogPrintAfterRun | LogDeletePrevious;
        t.ShowErrors = true;
        t.TaskLogName = "daily/%taskname%.log";
        t.KeepBakCB = t.KeepSyncCB = true;
        t.BakSec.DirMode = sdSepDir;
        t.BakSec.DirPrefix = "~old";
        t.BakSec.FileSuffix = "bak-#";
        t.BakSec.MaxHist = 5;
        t.BakSec.MinHist = 2;
        t.BakSec.AgeInWeeks = 4;
        t.SyncSec.DirMode = sdRootDir;
        t.SyncSec.DirPrefix = "_gone";
        t.SyncSec.DirSuffix = "%bdate%";
        t.SyncSec.FileSuffix = "+sync";
        ASSERT_TRUE(t.SaveTaskFile(first));
    }
    const QString second = Dir.filePath("second.buj");
    TBuTask t;
    ASSERT_TRUE(t.LoadTaskFile(first, true, iaQuiet));
    // Generic, so the same callback confirms all three dialog types through their OKBtn.
    const auto ok = [](auto *d) { d->OKBtn->click(); };
    // Each callback is registered just before the Edit call that opens its dialog, because that
    // call returns only with the dialog's result.
    WhenShown<TLogDialog>(ok);
    ASSERT_TRUE(EditLogSettings(QPoint(-1, -1), lkBackup, t.TaskProtMode, t.TaskLogName));
    WhenShown<TSuffixDialog>(ok);
    ASSERT_TRUE(EditBakSecSettings(boDefault, false, t.BakSec));
    WhenShown<TSyncSuffixDialog>(ok);
    ASSERT_TRUE(EditSyncSecSettings(false, false, t.SyncSec));
    ASSERT_TRUE(t.SaveTaskFile(second));
    // The task file names itself nowhere, so both files must be the same.
    const QByteArray a = Content(first), b = Content(second);
    // Without this check two files that could not be read would compare as equal.
    ASSERT_FALSE(a.isEmpty());
    EXPECT_EQ(a, b);
    // A dialog that complained about one of the stored values would have left a record here.
    EXPECT_TRUE(Messages.Records().isEmpty());
}

} // namespace
