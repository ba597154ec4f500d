// The application windows of the user's X11 session, from the window
// manager's EWMH lists: _NET_CLIENT_LIST_STACKING (topmost first), with the
// owning process from _NET_WM_PID and the title from _NET_WM_NAME (WM_NAME
// where that is missing). Under Wayland, or without a window manager that
// keeps the list, there is none.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>

struct TAppWindow
{
    std::uint32_t Window = 0;
    qint64 Pid = 0; // 0 when the window names no process
    QString Title;
};

// The windows with a title, topmost first. False when the desktop keeps no
// such list; Desktop then names it ("Wayland", the X display, or "no display").
bool GetAppWindowList(QList<TAppWindow> &List, QString &Desktop);
// The topmost and the second application window; 0 when there is none.
std::uint32_t GetTopAppWindow();
std::uint32_t GetSecondAppWindow();
