// A temporary log folder, temporary folder and task folder for tests of the
// task log and of what writes to it; the program-wide variables they touch
// are restored afterwards.
#pragma once

#include "core/settings/BuConsts.h"
#include "core/settings/LogMode.h"
#include "core/sys/RunFolders.h"
#include "tests/core/FileTestTree.h"

#include <QRegularExpression>
#include <QStringList>

namespace vxtest {

class TaskLogTest : public FileTree
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Tmp.isValid());
        SavedSettings = ProgSettings;
        SavedIniDir = IniDir;
        SavedTempDir = TempDir;
        SavedDefTempDir = DefTempDir;
        SavedDefLogName = DefLogName;
        SavedTaskDir = TaskDir;
        SavedUserName = UserName;
        SavedErrorCount = ErrorCount;
        SavedErrorStatus = TaskErrorStatus;
        SavedEventLog = EventLogAvailable;

        ProgSettings.LogSettings.LogSize = 1000;
        ProgSettings.LogSettings.DecimalSizes = true;
        ProgSettings.LogSettings.MailLogPrefix = QStringLiteral("VX");
        ProgSettings.OtherSettings.MaxWaitTime = 0;
        ProgSettings.Directories.LogDir = Path("logs");
        IniDir.clear();
        TempDir = Path("temp");
        DefTempDir = Path("deftemp");
        DefLogName = Path("logs/Voskarex.log");
        TaskDir = Path("tasks");
        MkDir("tasks");
        ErrorCount = 0;
        TaskErrorStatus = 0;
        EventLogAvailable = false;
    }

    void TearDown() override
    {
        ProgSettings = SavedSettings;
        IniDir = SavedIniDir;
        TempDir = SavedTempDir;
        DefTempDir = SavedDefTempDir;
        DefLogName = SavedDefLogName;
        TaskDir = SavedTaskDir;
        UserName = SavedUserName;
        ErrorCount = SavedErrorCount;
        TaskErrorStatus = SavedErrorStatus;
        EventLogAvailable = SavedEventLog;
        FileTree::TearDown();
    }

    // The lines of a log file written as the log writes them: the UTF-8
    // mark, then lines ended by CR LF. Fails the test otherwise.
    static QStringList LogLines(const QString &FileName)
    {
        const QByteArray data = ReadFile(FileName);
        EXPECT_TRUE(data.startsWith("\xEF\xBB\xBF")) << FileName.toStdString();
        EXPECT_TRUE(data.size() <= 3 || data.endsWith("\r\n")) << FileName.toStdString();
        QString text = QString::fromUtf8(data.mid(3));
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[^\r]\n|^\n"))))
            << "a line ends without CR LF";
        if (text.endsWith(QStringLiteral("\r\n")))
            text.chop(2);
        return text.isEmpty() && data.size() <= 3 ? QStringList() : text.split(QStringLiteral("\r\n"));
    }

private:
    TVxSettings SavedSettings;
    QString SavedIniDir, SavedTempDir, SavedDefTempDir, SavedDefLogName, SavedTaskDir, SavedUserName;
    int SavedErrorCount = 0;
    int SavedErrorStatus = 0;
    bool SavedEventLog = false;
};

} // namespace vxtest
