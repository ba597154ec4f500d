/*
 * Checks that the headless status sink records what it is told and returns without waiting for a
 * user, and that the list functions reach whichever sink is installed.
 */
#include "core/seams/StatusSink.h"

#include <gtest/gtest.h>

namespace {

TEST(StatusSinkTest, HeadlessSinkKeepsLinesAndNeverBlocks)
{
    THeadlessStatusSink sink;
    sink.ShowStatus(QPoint(-1, 0), "Scan", "Scanning /data", true, 10);
    EXPECT_TRUE(sink.Visible());
    EXPECT_FALSE(sink.Stopped());
    sink.SetStopped(true); // as the Cancel button would
    EXPECT_TRUE(sink.Stopped());
    sink.ShowStatus(QPoint(-1, 0), "", "next", true, 10);
    // Showing a new status clears an earlier stop.
    EXPECT_FALSE(sink.Stopped());
    sink.SetInfo("file.txt");
    EXPECT_EQ(sink.ShowStringListDialog(QPoint(-1, 0), "Files", "", "", {"a", "b"}), mrCancel);
    sink.Close();
    EXPECT_FALSE(sink.Visible());

    QList<TStatusSinkRecord> recs = sink.Records();
    // Two status lines, one info and three for the list dialog, its title and two entries: 2 + 1 +
    // 3. Stopping and closing add none.
    ASSERT_EQ(recs.size(), 6);
    EXPECT_EQ(recs[0].Text, "Scanning /data");
    EXPECT_EQ(recs[2].Kind, TStatusSinkRecord::skInfo);
    EXPECT_EQ(recs[3].Kind, TStatusSinkRecord::skListDialog);
    EXPECT_EQ(recs[5].Text, "b");
}

TEST(StatusSinkTest, ListFunctionsGoToTheInstalledSink)
{
    THeadlessStatusSink sink;
    QStringList logged;
    sink.SetLogProc([&](const QString &Line) { logged << Line; });
    SetStatusSink(&sink);
    ShowStatusList(spBottomRight, "Errors", "");
    // The line break and the indent after it shrink to one space in the log.
    AddStatusListLine("copy failed:\r\n  access denied");
    CloseStatusList();
    SetStatusSink(nullptr);
    EXPECT_NE(GetStatusSink(), &sink);
    EXPECT_EQ(logged, QStringList({"Errors", "copy failed: access denied"}));
}

} // namespace
