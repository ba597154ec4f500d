/*
 * Reads the list of client windows from the root window of the X server named by DISPLAY, over a
 * connection that lasts for one call, and turns it into titled entries, topmost first. Atom
 * resolves the property names and Property fetches raw bytes; GetAppWindowList joins them with a
 * title and process lookup per window. The two functions at the end build a new list on each call
 * and pick one entry by position.
 */
#include "platform/AppWindows.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {
template <typename T> using TReply = std::unique_ptr<T, decltype(&free)>;

// The 1 asks for existing atoms only, so a name no client has used yet gives XCB_ATOM_NONE, which
// Property answers with empty bytes.
xcb_atom_t Atom(xcb_connection_t *C, const char *Name)
{
    TReply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(C, xcb_intern_atom(C, 1, uint16_t(strlen(Name)), Name), nullptr),
                                      &free);
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The property as raw bytes of Type (any type for XCB_GET_PROPERTY_TYPE_ANY).
QByteArray Property(xcb_connection_t *C, xcb_window_t W, xcb_atom_t Prop, xcb_atom_t Type, int &Format)
{
    if (Prop == XCB_ATOM_NONE)
        return QByteArray();
    TReply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(C, xcb_get_property(C, 0, W, Prop, Type, 0, 1 << 20), nullptr), &free);
    // A property the window lacks has type none in the reply. Format then keeps the caller's
    // value, which is why callers start it at 0 or check the bytes as well.
    if (!r || r->type == XCB_ATOM_NONE)
        return QByteArray();
    Format = r->format;
    const int len = xcb_get_property_value_length(r.get());
    return QByteArray(static_cast<const char *>(xcb_get_property_value(r.get())), len);
}
} // namespace

bool GetAppWindowList(QList<TAppWindow> &List, QString &Desktop)
{
    List.clear();
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty()) {
        Desktop = qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? QStringLiteral("no display")
                                                                  : QStringLiteral("Wayland");
        return false;
    }
    Desktop = QStringLiteral("X11 ") + QString::fromLocal8Bit(display);
    int screenNo = 0;
    xcb_connection_t *c = xcb_connect(display.constData(), &screenNo);
    // xcb wants a failed connection released too, so the guard stands before the error check.
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> conn(c, &xcb_disconnect);
    if (!c || xcb_connection_has_error(c))
        return false;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNo && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem)
        return false;
    const xcb_window_t root = it.data->root;
    const xcb_atom_t stacking = Atom(c, "_NET_CLIENT_LIST_STACKING");
    const xcb_atom_t pidAtom = Atom(c, "_NET_WM_PID");
    const xcb_atom_t nameAtom = Atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = Atom(c, "UTF8_STRING");
    int format = 0;
    QByteArray ids = Property(c, root, stacking, XCB_ATOM_WINDOW, format);
    if (ids.isEmpty() || format != 32)
        ids = Property(c, root, Atom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, format);
    // A list property that exists but holds no windows sets format to 32 and counts as success
    // with an empty List; a format still 0 here means neither list exists.
    if (format != 32 && ids.isEmpty())
        return false;
    const auto *w = reinterpret_cast<const xcb_window_t *>(ids.constData());
    // Items of format 32 take 4 bytes: 12 bytes are 3 windows, visited as 2, 1, 0.
    const int n = int(ids.size() / sizeof(xcb_window_t));
    // The stacking list runs bottom to top.
    for (int i = n - 1; i >= 0; --i) {
        TAppWindow a;
        a.Window = w[i];
        int f = 0;
        QByteArray t = Property(c, w[i], nameAtom, utf8, f);
        a.Title = t.isEmpty() ? QString::fromLatin1(Property(c, w[i], XCB_ATOM_WM_NAME, XCB_ATOM_STRING, f))
                              : QString::fromUtf8(t);
        const QByteArray pid = Property(c, w[i], pidAtom, XCB_ATOM_CARDINAL, f);
        if (f == 32 && pid.size() >= 4)
            a.Pid = *reinterpret_cast<const quint32 *>(pid.constData());
        if (!a.Title.isEmpty())
            List.append(a);
    }
    return true;
}

std::uint32_t GetTopAppWindow()
{
    QList<TAppWindow> l;
    QString d;
    return GetAppWindowList(l, d) && !l.isEmpty() ? l.first().Window : 0;
}

std::uint32_t GetSecondAppWindow()
{
    QList<TAppWindow> l;
    QString d;
    return GetAppWindowList(l, d) && l.size() > 1 ? l.at(1).Window : 0;
}
