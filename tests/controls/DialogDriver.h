// Drives a dialog that a call under test shows: Action runs once a window
// of the type is up and visible (modal or not), on the GUI thread, while
// the call waits in its event loop.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace vxtest {

template <typename TForm>
void WhenShown(std::function<void(TForm *)> Action)
{
    auto *poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, Action] {
        TForm *form = qobject_cast<TForm *>(QApplication::activeModalWidget());
        if (!form) {
            const auto windows = QApplication::topLevelWidgets();
            for (QWidget *w : windows)
                if (auto *f = qobject_cast<TForm *>(w); f && f->isVisible())
                    form = f;
        }
        if (!form || !form->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        Action(form);
    });
    poll->start();
}

// Types Text into Control as key presses carrying the characters (also
// those no key of a test keyboard has).
inline void TypeText(QWidget *Control, const QString &Text)
{
    for (QChar ch : Text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(Control, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(Control, &release);
    }
}

} // namespace vxtest
