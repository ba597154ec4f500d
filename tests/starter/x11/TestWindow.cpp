// A window of another program for the tests of ending programs: maps one
// titled window that names its process (_NET_WM_PID), prints its id and
// waits. SIGTERM writes "terminated" to the file given as argument.
#include <xcb/xcb.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
const char *MarkFile = nullptr;

void OnTerm(int)
{
    const int fd = ::open(MarkFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        (void)!::write(fd, "terminated", 10);
        ::close(fd);
    }
    _exit(0);
}

xcb_atom_t Atom(xcb_connection_t *C, const char *Name)
{
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(C, xcb_intern_atom(C, 0, uint16_t(strlen(Name)), Name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    MarkFile = argv[1];
    std::signal(SIGTERM, OnTerm);
    int screenNo = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &screenNo);
    if (xcb_connection_has_error(c))
        return 3;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNo; ++i)
        xcb_screen_next(&it);
    const xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, it.data->root, 0, 0, 100, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      it.data->root_visual, 0, nullptr);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, Atom(c, "_NET_WM_NAME"), Atom(c, "UTF8_STRING"), 8,
                        uint32_t(strlen(argv[2])), argv[2]);
    const uint32_t pid = uint32_t(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, Atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_map_window(c, w);
    xcb_flush(c);
    std::printf("%u\n", unsigned(w));
    std::fflush(stdout);
    for (;;)
        pause();
}
