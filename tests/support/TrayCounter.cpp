// A notification area for tests on an X server of their own: it owns the
// tray selection of screen 0 as a desktop's panel does and counts the icons
// that ask to be docked and are still there. After every change it writes
// "<icons now> <icons ever>" into the file named by its argument (through a
// temporary file, so a reader never sees half a line).
//
// Usage: vx_tray_counter COUNT_FILE
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

constexpr std::uint32_t RequestDock = 0; // SYSTEM_TRAY_REQUEST_DOCK

xcb_atom_t Atom(xcb_connection_t *C, const char *Name)
{
    xcb_intern_atom_reply_t *R = xcb_intern_atom_reply(C, xcb_intern_atom(C, 0, std::uint16_t(std::strlen(Name)), Name), nullptr);
    const xcb_atom_t A = R ? R->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(R);
    return A;
}

void WriteCount(const std::string &File, std::size_t Now, std::size_t Ever)
{
    const std::string Temp = File + ".tmp";
    if (FILE *F = std::fopen(Temp.c_str(), "w")) {
        std::fprintf(F, "%zu %zu\n", Now, Ever);
        std::fclose(F);
        std::rename(Temp.c_str(), File.c_str());
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vx_tray_counter COUNT_FILE\n");
        return 2;
    }
    const std::string File = argv[1];
    int ScreenNr = 0;
    xcb_connection_t *C = xcb_connect(nullptr, &ScreenNr);
    if (xcb_connection_has_error(C)) {
        std::fprintf(stderr, "vx_tray_counter: no X server\n");
        return 1;
    }
    xcb_screen_t *Screen = xcb_setup_roots_iterator(xcb_get_setup(C)).data;
    const xcb_atom_t Selection = Atom(C, "_NET_SYSTEM_TRAY_S0");
    const xcb_atom_t Opcode = Atom(C, "_NET_SYSTEM_TRAY_OPCODE");
    const xcb_atom_t Manager = Atom(C, "MANAGER");
    const xcb_atom_t Orientation = Atom(C, "_NET_SYSTEM_TRAY_ORIENTATION");
    const xcb_atom_t Visual = Atom(C, "_NET_SYSTEM_TRAY_VISUAL");

    const xcb_window_t Host = xcb_generate_id(C);
    xcb_create_window(C, XCB_COPY_FROM_PARENT, Host, Screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      Screen->root_visual, 0, nullptr);
    const std::uint32_t Horizontal = 0;
    xcb_change_property(C, XCB_PROP_MODE_REPLACE, Host, Orientation, XCB_ATOM_CARDINAL, 32, 1, &Horizontal);
    xcb_change_property(C, XCB_PROP_MODE_REPLACE, Host, Visual, XCB_ATOM_VISUALID, 32, 1, &Screen->root_visual);
    xcb_set_selection_owner(C, Host, Selection, XCB_CURRENT_TIME);

    // Tells the clients that wait for a tray that there is one now.
    xcb_client_message_event_t Announce{};
    Announce.response_type = XCB_CLIENT_MESSAGE;
    Announce.format = 32;
    Announce.window = Screen->root;
    Announce.type = Manager;
    Announce.data.data32[0] = XCB_CURRENT_TIME;
    Announce.data.data32[1] = Selection;
    Announce.data.data32[2] = Host;
    xcb_send_event(C, 0, Screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char *>(&Announce));
    xcb_flush(C);

    std::set<xcb_window_t> Icons;
    std::size_t Ever = 0;
    WriteCount(File, 0, 0);
    while (xcb_generic_event_t *E = xcb_wait_for_event(C)) {
        const std::uint8_t Type = E->response_type & 0x7f;
        if (Type == XCB_CLIENT_MESSAGE) {
            const auto *M = reinterpret_cast<xcb_client_message_event_t *>(E);
            if (M->type == Opcode && M->data.data32[1] == RequestDock) {
                const xcb_window_t Icon = M->data.data32[2];
                // An icon that goes is noticed by its end.
                const std::uint32_t Mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                xcb_change_window_attributes(C, Icon, XCB_CW_EVENT_MASK, &Mask);
                xcb_flush(C);
                if (Icons.insert(Icon).second)
                    ++Ever;
                WriteCount(File, Icons.size(), Ever);
            }
        } else if (Type == XCB_DESTROY_NOTIFY) {
            const auto *D = reinterpret_cast<xcb_destroy_notify_event_t *>(E);
            if (Icons.erase(D->window) > 0)
                WriteCount(File, Icons.size(), Ever);
        }
        std::free(E);
    }
    xcb_disconnect(C);
    return 0;
}
