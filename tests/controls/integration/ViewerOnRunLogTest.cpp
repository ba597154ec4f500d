// The text viewer on the log a real backup run wrote: Voskarex -force on a
// small tree, then the log opened at its end and searched by its sections.
#include "controls/ShowMemo.h"
#include "core/text/Translate.h"

#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBlock>
#include <gtest/gtest.h>

namespace {

TEST(ViewerOnRunLogTest, ARunsLogOpensAtItsEnd)
{
    // The viewer runs in this process, and its status note is compared with the English text at
    // the end.
    SetTranslationLanguage(QStringLiteral("en"));
    QTemporaryDir Dir;
    const auto Path = [&](const QString &Name) { return Dir.filePath(Name); };
    vxtest::WriteFile(Path("src/a.txt"), "alpha");
    vxtest::WriteFile(Path("src/sub/b.txt"), "beta");
    // Both paths go into one arg call, which fills %1 and %2 in a single pass; a percent sign
    // within the first path is then not taken for a place marker.
    vxtest::WriteFile(Path("task.buj"), QStringLiteral("[Global]\r\nDestination=%1\r\nDestMode=2\r\nCompress=0\r\n"
                                                       "CompressAsZip=0\r\nDirCount=1\r\n[Dir000]\r\nEnabled=1\r\n"
                                                       "BackupMode=1\r\nSource=%2\r\n")
                                            .arg(Path("dest"), Path("src"))
                                            .toUtf8());
    QProcess P;
    vxtest::PrepareHeadlessStart(P, Dir.path());
    // The settings file lies in the temporary folder too, so the run does not depend on the user's
    // own.
    P.start(QCoreApplication::applicationDirPath() + QStringLiteral("/Voskarex"),
            {"-ini:" + Path("settings/Voskarex.ini"), "-force", Path("task.buj")});
    QString Output;
    ASSERT_EQ(vxtest::FinishStart(P, 120000, Output), 0) << Output.toStdString();

    QString Log;
    // The log's place is not assumed: the first *.log below the folder counts, hidden ones
    // included, except in the source and the backup.
    QDirIterator It(Dir.path(), {QStringLiteral("*.log")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (It.hasNext() && Log.isEmpty()) {
        const QString Name = It.next();
        if (!Name.contains(QStringLiteral("/src/")) && !Name.contains(QStringLiteral("/dest/")))
            Log = Name;
    }
    ASSERT_FALSE(Log.isEmpty()) << "no log written";

    TPrinterSettings Printer;
    InitPrinterSettings(Printer);
    ShowTextFileEx(QStringLiteral("Log"), Log, {}, {}, QStringLiteral("==>"), {}, {}, {}, {}, QPoint(-1, 0), -1,
                   stShow, ShowButton(sbSection), Printer, 0);
    TShowTextDialog *Viewer = ShownTextViewer();
    ASSERT_NE(Viewer, nullptr);
    const QTextCursor End = Viewer->Memo->textCursor();
    // Blocks count from 0, so in a log of 40 blocks the cursor has to be in block 39.
    EXPECT_EQ(End.blockNumber(), Viewer->Memo->blockCount() - 1) << "opened at the end";
    EXPECT_TRUE(Viewer->Memo->toPlainText().contains(Path("task.buj")));
    // The run's start and end lines are its sections.
    Viewer->Memo->moveCursor(QTextCursor::Start);
    // Each search goes on from where the last one left the cursor, so the order matters: first the
    // start line, then the end line, then a failure that leaves a note in the status line.
    ASSERT_TRUE(Viewer->GotoSection(false, true));
    EXPECT_TRUE(Viewer->Memo->textCursor().block().text().contains(QStringLiteral("Start:")));
    ASSERT_TRUE(Viewer->GotoSection(false, true));
    EXPECT_TRUE(Viewer->Memo->textCursor().block().text().contains(QStringLiteral("End:")));
    EXPECT_FALSE(Viewer->GotoSection(false, true));
    EXPECT_EQ(Viewer->StatusNote->text(), QStringLiteral("No further sections!"));
    // The viewer is still there after the call that opened it, and the test disposes of it.
    delete Viewer;
}

} // namespace
