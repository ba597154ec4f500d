// Calls from worker threads into windows: carried out on the GUI thread
// while the caller waits.
#pragma once

#include <QCoreApplication>
#include <QThread>

#include <type_traits>

template <typename TCall>
auto OnGuiThread(TCall &&Call) -> decltype(Call())
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return Call();
    if constexpr (std::is_void_v<decltype(Call())>) {
        QMetaObject::invokeMethod(app, Call, Qt::BlockingQueuedConnection);
    } else {
        decltype(Call()) result{};
        QMetaObject::invokeMethod(app, [&] { result = Call(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}
