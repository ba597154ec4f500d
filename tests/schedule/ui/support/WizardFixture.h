// A home of its own for the scheduled-task wizard's tests: settings and
// state folders, a task folder "Jobs/", the recording scheduler service with
// its unit folder, a connected scheduler and a wizard on it; the schedule
// clock at 2026-03-02 08:30.
#pragma once

#include "platform/WinTaskScheduler.h"
#include "schedule/ui/TaskSchedDlg.h"
#include "tests/schedule/support/TestClock.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vxtest {

class TWizardFixture : public ::testing::Test
{
protected:
    QTemporaryDir Home;
    QString Jobs;
    std::shared_ptr<TRecordingSchedulerService> Service;
    std::unique_ptr<TWinTaskScheduler> Scheduler;
    std::unique_ptr<TTaskScheduleDialog> Dialog;
    TTestClock Clock{At(2026, 3, 2, 8, 30)};

    void SetUp() override
    {
        ASSERT_TRUE(Home.isValid());
        qputenv("XDG_CONFIG_HOME", Home.filePath("config").toUtf8());
        qputenv("XDG_STATE_HOME", Home.filePath("state").toUtf8());
        Jobs = Home.filePath("Jobs") + "/";
        QDir().mkpath(Jobs);
        Service = std::make_shared<TRecordingSchedulerService>(Units());
        SetSchedulerService(Service);
        Scheduler = std::make_unique<TWinTaskScheduler>();
        ASSERT_EQ(Scheduler->Init(), 0u);
        Dialog = std::make_unique<TTaskScheduleDialog>();
        Dialog->InitTaskScheduler(Scheduler.get());
    }
    void TearDown() override
    {
        Dialog.reset();
        Scheduler.reset();
        SetSchedulerService(nullptr);
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_STATE_HOME");
    }
    QString Units() const { return Home.filePath("config/systemd/user"); }

    // Runs Execute; OnShown acts on the wizard once it is up, then it is
    // confirmed page by page (Cancel when it does not close). The poll ends
    // with the call, so a wizard that never opened leaves nothing behind.
    TModalResult RunWizard(std::function<void(TTaskScheduleDialog *)> OnShown, int AIndex, int ATrg,
                           TVxAction Action, const QString &Task, int &Nr, int &Trg, bool Retry = false,
                           const QString &Options = QString())
    {
        QTimer poll;
        poll.setInterval(10);
        TTaskScheduleDialog *d = Dialog.get();
        QObject::connect(&poll, &QTimer::timeout, [&poll, d, OnShown] {
            if (!d->isVisible())
                return;
            poll.stop();
            if (OnShown)
                OnShown(d);
            for (int i = 0; i < 4 && d->isVisible(); ++i)
                d->btnNext->click();
            if (d->isVisible())
                d->btnCancel->click();
        });
        poll.start();
        return Dialog->Execute(AIndex, ATrg, Action, Jobs, Task, Options, Nr, Trg, Retry);
    }
};

} // namespace vxtest
