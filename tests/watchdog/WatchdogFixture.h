// A temporary tree with task files written by the task file's own writer,
// for the watchdog's tests.
#pragma once

#include "engine/task/BuTask.h"
#include "engine/task/ExtensionList.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace vxtest {

class WatchdogTest : public ::testing::Test
{
protected:
    QTemporaryDir Tmp;
    QString Root;

    void SetUp() override
    {
        ASSERT_TRUE(Tmp.isValid());
        Root = Tmp.path();
    }
    QString Path(const QString &Rel) const { return Root + QLatin1Char('/') + Rel; }
    void MkDir(const QString &Rel) { ASSERT_TRUE(QDir().mkpath(Path(Rel))); }
    void Write(const QString &Rel, const QByteArray &Data) { WriteFile(Path(Rel), Data); }

    // Writes a task with the source folders Sources to Rel; Change sets
    // what differs from a plain copy to Dest with method 1.
    QString WriteTask(const QString &Rel, const QStringList &Sources, const QString &Dest,
                      const std::function<void(TBuTask &)> &Change = {})
    {
        TBuTask t;
        t.BuZiel = Dest;
        t.DestMode = 1;
        for (const QString &s : Sources) {
            auto entry = std::make_unique<TExtensionList>(TTimePeriod(), sdmNormal);
            entry->SPath = s;
            entry->VPath = s;
            t.DirList.push_back(std::move(entry));
        }
        if (Change)
            Change(t);
        const QString file = Path(Rel);
        QDir().mkpath(QFileInfo(file).path());
        EXPECT_TRUE(t.SaveTaskFile(file));
        return file;
    }
};

} // namespace vxtest
