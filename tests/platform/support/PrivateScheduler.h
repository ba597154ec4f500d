// A private configuration folder for the task store, the unit folder and
// the autostart folder, with the recording service manager installed as
// the scheduler's service, for the life of the object.
#pragma once

#include "platform/SchedulerService.h"

#include <QTemporaryDir>

#include <memory>

namespace vxtest {

class TPrivateScheduler
{
public:
    TPrivateScheduler()
    {
        qputenv("XDG_CONFIG_HOME", Home.filePath("config").toUtf8());
        qputenv("XDG_STATE_HOME", Home.filePath("state").toUtf8());
        Service = std::make_shared<TRecordingSchedulerService>(Units());
        SetSchedulerService(Service);
    }
    ~TPrivateScheduler()
    {
        SetSchedulerService(nullptr);
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_STATE_HOME");
    }
    TPrivateScheduler(const TPrivateScheduler &) = delete;
    TPrivateScheduler &operator=(const TPrivateScheduler &) = delete;

    QString Store() const { return Home.filePath("config/Voskara6/scheduler"); }
    QString Units() const { return Home.filePath("config/systemd/user"); }
    QString Autostart() const { return Home.filePath("config/autostart"); }

    QTemporaryDir Home;
    std::shared_ptr<TRecordingSchedulerService> Service;
};

} // namespace vxtest
