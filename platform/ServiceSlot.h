// The one instance of a replaceable platform service: made on first use by
// its factory, replaced by tests, and back to the default after a reset.
#pragma once

#include <QMutex>
#include <QMutexLocker>

#include <functional>
#include <memory>

template <typename T>
class TServiceSlot
{
public:
    explicit TServiceSlot(std::function<std::shared_ptr<T>()> Factory) : FFactory(std::move(Factory)) {}

    std::shared_ptr<T> Get()
    {
        QMutexLocker lock(&FLock);
        if (!FService)
            FService = FFactory();
        return FService;
    }
    // nullptr returns to the default.
    void Set(std::shared_ptr<T> Service)
    {
        QMutexLocker lock(&FLock);
        FService = std::move(Service);
    }

private:
    QMutex FLock;
    std::function<std::shared_ptr<T>()> FFactory;
    std::shared_ptr<T> FService;
};
