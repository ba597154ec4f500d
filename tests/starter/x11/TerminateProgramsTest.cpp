// Ending the other programs of the user before a run, on a real X server:
// the test stands in for the window manager and keeps the EWMH client list.
#include "platform/AppWindows.h"
#include "starter/StarterRun.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks that TerminatePrograms ends the windowed programs of the current user and leaves those of
// others alone. StartWindow launches a helper that prints its window id, SetClientList publishes
// the ids on the root window, and the code under test finds its programs through that list. The
// helper's mark file then tells whether it was asked to end. The second test takes the X display
// away and checks how the failure is logged.
xcb_atom_t Atom(xcb_connection_t *C, const char *Name)
{
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(C, xcb_intern_atom(C, 0, uint16_t(strlen(Name)), Name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
}

// Publishes Windows (bottom to top) as the window manager would.
void SetClientList(const std::vector<xcb_window_t> &Windows)
{
    int screenNo = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &screenNo);
    ASSERT_FALSE(xcb_connection_has_error(c));
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Properties on the root window stay after the connection that set them closes, so the list
    // can still be read once this function has returned.
    for (const char *name : {"_NET_CLIENT_LIST_STACKING", "_NET_CLIENT_LIST"})
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, it.data->root, Atom(c, name), XCB_ATOM_WINDOW, 32,
                            uint32_t(Windows.size()), Windows.data());
    // xcb buffers requests, so they have to be sent before the connection is closed.
    xcb_flush(c);
    xcb_disconnect(c);
}

struct TWindowProgram
{
    QProcess Process;
    xcb_window_t Window = 0;
};

// Waits for the helper's first output line, its window id in decimal, so the window exists before
// it is listed. Text that is no number converts to 0 and counts as a failure.
bool StartWindow(TWindowProgram &P, const QString &Mark, const QString &Title, bool OtherUser)
{
    const QString helper = QCoreApplication::applicationDirPath() + "/vx_test_window";
    if (OtherUser)
        P.Process.start("/usr/bin/setpriv",
                        {"--reuid=65534", "--regid=65534", "--clear-groups", vxtest::ReachableProgram(helper), Mark, Title});
    else
        P.Process.start(helper, {Mark, Title});
    if (!P.Process.waitForReadyRead(20000))
        return false;
    P.Window = xcb_window_t(P.Process.readLine().trimmed().toUInt());
    return P.Window != 0;
}

TEST(StarterTerminatePrograms, SameUserOnly)
{
    QTemporaryDir tmp;
    // The other user's helper must be able to write its mark here; otherwise a missing mark would
    // prove nothing.
    chmod(tmp.path().toLocal8Bit().constData(), 0777);
    const bool root = geteuid() == 0;
    if (root) {
        // The other user reaches the X server through a cookie it can read.
        const QString auth = qEnvironmentVariable("XAUTHORITY");
        if (!auth.isEmpty()) {
            QFile::copy(auth, tmp.filePath("xauth"));
            chmod(tmp.filePath("xauth").toLocal8Bit().constData(), 0644);
            qputenv("XAUTHORITY", tmp.filePath("xauth").toLocal8Bit());
        }
    }
    TWindowProgram mine, other;
    ASSERT_TRUE(StartWindow(mine, tmp.filePath("mine"), "Mine", false));
    const bool withOther = root && StartWindow(other, tmp.filePath("other"), "Other", true);
    std::vector<xcb_window_t> list = {mine.Window};
    // The list runs from bottom to top, so putting the other window in front leaves "Mine"
    // topmost, as the checks on the first and top window expect.
    if (withOther)
        list.insert(list.begin(), other.Window);
    SetClientList(list);

    QList<TAppWindow> windows;
    QString desktop;
    ASSERT_TRUE(GetAppWindowList(windows, desktop));
    ASSERT_EQ(windows.size(), qsizetype(list.size()));
    EXPECT_EQ(windows.first().Title, "Mine");
    EXPECT_EQ(windows.first().Pid, mine.Process.processId());
    EXPECT_EQ(GetTopAppWindow(), mine.Window);

    TStarterRun run;
    run.TerminatePrograms(false);
    EXPECT_EQ(run.ErrCount, 0) << run.LogList.join('\n').toStdString();
    EXPECT_TRUE(mine.Process.waitForFinished(20000));
    // The helper got to write its mark, so it was asked to end and not simply killed.
    EXPECT_EQ(vxtest::ReadFile(tmp.filePath("mine")), "terminated");
    if (withOther) {
        EXPECT_EQ(other.Process.state(), QProcess::Running);
        EXPECT_FALSE(QFile::exists(tmp.filePath("other")));
        // Left running by design, so the test has to end it itself.
        other.Process.kill();
        other.Process.waitForFinished();
    }
}

TEST(StarterTerminatePrograms, NoWindowListIsOneFailureLine)
{
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    qputenv("WAYLAND_DISPLAY", "wayland-9");
    TStarterRun run;
    run.TerminatePrograms(false);
    // One failure counts once, although it takes two log lines: the heading and the line after it.
    EXPECT_EQ(run.ErrCount, 1);
    ASSERT_EQ(run.LogList.size(), 2);
    EXPECT_EQ(run.LogList[0], "  *** Terminating of \"Wayland\" failed:");
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("DISPLAY", display);
}

} // namespace
