#include "controls/DialogOwner.h"

#include "controls/ScreenFit.h"
#include "controls/WinUtils.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {

QWidget *ShownOther(QWidget *Candidate, const QWidget *Dialog)
{
    if (!Candidate)
        return nullptr;
    Candidate = Candidate->window();
    // A tray icon's window takes the input when the notification area
    // activates it, but a dialog over it is over nothing the user sees.
    return Candidate != Dialog && Candidate->isVisible() && !IsUnmanagedWindow(Candidate) ? Candidate : nullptr;
}

// Dialogs and sheets are what the window manager keeps over a window;
// popups, tool tips and plain windows are not.
bool IsDialogWindow(const QWidget *W)
{
    const Qt::WindowType type = W->windowType();
    return W->isWindow() && (type == Qt::Dialog || type == Qt::Sheet);
}

class TDialogBinder : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        // The show event comes after the native window is made and before
        // it is mapped: the window manager reads the parent on the map.
        if (Event->type() == QEvent::Show && Watched->isWidgetType()) {
            auto *w = static_cast<QWidget *>(Watched);
            // Without a shown opener none: Qt's default, the parent widget's
            // window, may be hidden, and the dialog with it.
            if (IsDialogWindow(w) && w->windowHandle()) {
                QWidget *opener = DialogOpener(w, w->parentWidget());
                w->windowHandle()->setTransientParent(opener ? opener->windowHandle() : nullptr);
            }
        }
        return QObject::eventFilter(Watched, Event);
    }
};

} // namespace

QWidget *DialogOpener(const QWidget *Dialog, const QWidget *Parent)
{
    for (QWidget *candidate : {QApplication::activeModalWidget(), QApplication::activeWindow(),
                               const_cast<QWidget *>(Parent), GetMainForm()})
        if (QWidget *shown = ShownOther(candidate, Dialog))
            return shown;
    // No window has the input yet (none was activated): the program's shown
    // main window, never a hidden stand-in.
    for (QWidget *candidate : QApplication::topLevelWidgets())
        if (candidate->windowType() == Qt::Window && ShownOther(candidate, Dialog))
            return candidate;
    return nullptr;
}

void CentreOverOpener(QWidget *Dialog)
{
    const QWidget *Opener = DialogOpener(Dialog, Dialog->parentWidget());
    const QScreen *Screen = Opener ? Opener->screen() : Dialog->screen();
    if (!Screen)
        Screen = QGuiApplication::primaryScreen();
    if (!Screen)
        return;
    const QRect Area = Screen->availableGeometry();
    // A top-level window's position is that of its frame (known once it was
    // shown before).
    QRect Frame(QPoint(), Dialog->frameGeometry().size());
    Frame.moveCenter((Opener ? Opener->frameGeometry() : Area).center());
    Dialog->move(KeepFrameInside(Frame, Area).topLeft());
}

void KeepDialogsOverOpeners()
{
    static TDialogBinder *binder = nullptr;
    if (binder)
        return;
    binder = new TDialogBinder(qApp);
    qApp->installEventFilter(binder);
}
