// A notification area for the X server of a test: owns the system tray
// selection of screen 0, takes the icons the programs dock (each shown in a
// small window of its own, so a test can click it) and tells on standard
// output what happens to them:
//   ready
//   dock <window> <pid>      an icon docked (pid from _NET_WM_PID, 0 if none)
//   gone <window>            the icon's window was destroyed or taken away
// A line "close <window>" on standard input asks that window to close as a
// window manager's close box does (WM_DELETE_WINDOW). It runs until the X
// connection ends or standard input closes.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

// The opcode sits in the second data field of a _NET_SYSTEM_TRAY_OPCODE message; the window to
// dock is in the third.
constexpr std::uint32_t SystemTrayRequestDock = 0;
constexpr std::uint16_t IconSize = 24;
constexpr std::uint16_t SlotSize = 32;

// Each call is a round trip to the server. The atom is created when it does not exist yet, and a
// failed request gives XCB_ATOM_NONE.
xcb_atom_t Intern(xcb_connection_t *C, const char *Name)
{
    xcb_intern_atom_reply_t *R = xcb_intern_atom_reply(C, xcb_intern_atom(C, 0, std::uint16_t(std::strlen(Name)), Name),
                                                      nullptr);
    const xcb_atom_t Atom = R ? R->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(R);
    return Atom;
}

// At most one 32-bit value is requested. The result stays 0 when the window is gone, the property
// is missing, or it has another type, since the server then returns no value bytes.
std::uint32_t WindowPid(xcb_connection_t *C, xcb_window_t W, xcb_atom_t PidAtom)
{
    xcb_get_property_reply_t *R =
        xcb_get_property_reply(C, xcb_get_property(C, 0, W, PidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    std::uint32_t Pid = 0;
    if (R && xcb_get_property_value_length(R) >= 4)
        std::memcpy(&Pid, xcb_get_property_value(R), sizeof Pid);
    std::free(R);
    return Pid;
}

void Tell(const std::string &Line)
{
    std::printf("%s\n", Line.c_str());
    // Output to a pipe is buffered in blocks, so without the flush a waiting test would not see
    // the line.
    std::fflush(stdout);
}

} // namespace

int main()
{
    int ScreenNumber = 0;
    xcb_connection_t *C = xcb_connect(nullptr, &ScreenNumber);
    if (xcb_connection_has_error(C)) {
        std::fprintf(stderr, "tray host: no X server\n");
        return 2;
    }
    // Walks to the screen the display name chose; screen 1, for example, leads to the selection
    // _NET_SYSTEM_TRAY_S1.
    xcb_screen_iterator_t It = xcb_setup_roots_iterator(xcb_get_setup(C));
    for (int i = 0; i < ScreenNumber; ++i)
        xcb_screen_next(&It);
    xcb_screen_t *Screen = It.data;
    const std::string SelectionName = "_NET_SYSTEM_TRAY_S" + std::to_string(ScreenNumber);
    const xcb_atom_t Selection = Intern(C, SelectionName.c_str());
    const xcb_atom_t Opcode = Intern(C, "_NET_SYSTEM_TRAY_OPCODE");
    const xcb_atom_t Manager = Intern(C, "MANAGER");
    const xcb_atom_t PidAtom = Intern(C, "_NET_WM_PID");
    const xcb_atom_t Protocols = Intern(C, "WM_PROTOCOLS");
    const xcb_atom_t DeleteWindow = Intern(C, "WM_DELETE_WINDOW");

    // The tray's own window; the icons are shown in slots along its top.
    const xcb_window_t Tray = xcb_generate_id(C);
    // The values must stand in the order of their mask bits, back pixel before event mask. The
    // substructure events report icons that are destroyed or moved out of the tray.
    const std::uint32_t TrayValues[] = {Screen->black_pixel,
                                        XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(C, XCB_COPY_FROM_PARENT, Tray, Screen->root, 0, 0, SlotSize * 8, SlotSize, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, Screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                      TrayValues);
    // Set before the window is mapped, so that a window manager neither frames nor places it.
    const std::uint32_t OverrideRedirect = 1;
    xcb_change_window_attributes(C, Tray, XCB_CW_OVERRIDE_REDIRECT, &OverrideRedirect);
    xcb_map_window(C, Tray);
    xcb_set_selection_owner(C, Tray, Selection, XCB_CURRENT_TIME);
    // Taking a selection has no reply of its own, so the server is asked who owns it before the
    // tray is announced.
    xcb_get_selection_owner_reply_t *Owner =
        xcb_get_selection_owner_reply(C, xcb_get_selection_owner(C, Selection), nullptr);
    const bool Owned = Owner && Owner->owner == Tray;
    std::free(Owner);
    if (!Owned) {
        std::fprintf(stderr, "tray host: another tray owns %s\n", SelectionName.c_str());
        return 2;
    }
    // Programs that started before the tray learn of it.
    xcb_client_message_event_t Announce{};
    Announce.response_type = XCB_CLIENT_MESSAGE;
    Announce.format = 32;
    Announce.window = Screen->root;
    Announce.type = Manager;
    Announce.data.data32[0] = XCB_CURRENT_TIME;
    Announce.data.data32[1] = Selection;
    Announce.data.data32[2] = Tray;
    xcb_send_event(C, 0, Screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char *>(&Announce));
    xcb_flush(C);
    // The server has already confirmed the owner, so a program started after this line finds the
    // tray.
    Tell("ready");

    // With an empty event mask the server delivers the message to the client that created W. It is
    // only a request: the window goes when its program decides so, and "gone" is told only if that
    // event arrives.
    const auto AskToClose = [&](xcb_window_t W) {
        xcb_client_message_event_t Close{};
        Close.response_type = XCB_CLIENT_MESSAGE;
        Close.format = 32;
        Close.window = W;
        Close.type = Protocols;
        Close.data.data32[0] = DeleteWindow;
        Close.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(C, 0, W, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&Close));
        xcb_flush(C);
    };
    // Holds the bytes read so far that do not yet end in a line break.
    std::string Input;
    std::map<xcb_window_t, int> Slots; // docked icon -> slot
    // Only counts up: the slot of an icon that went is not given out again.
    int NextSlot = 0;
    // One end can be reported twice, by the icon's own events and by those of the tray. Only the
    // call that really erases the entry tells it, and windows that were never docked are passed
    // over.
    const auto Forget = [&](xcb_window_t W) {
        if (Slots.erase(W) > 0)
            Tell("gone " + std::to_string(W));
    };
    pollfd Fds[] = {{xcb_get_file_descriptor(C), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        xcb_generic_event_t *E;
        // The queue is emptied before poll, because xcb may have read events from the socket while
        // it waited for a reply; poll would not wake for those.
        while ((E = xcb_poll_for_event(C)) != nullptr) {
            // The top bit marks events sent by another client, as dock requests are: 33 arrives as
            // 161 and would match no case unmasked.
            switch (E->response_type & 0x7f) {
            case XCB_CLIENT_MESSAGE: {
                const auto *M = reinterpret_cast<xcb_client_message_event_t *>(E);
                if (M->type != Opcode || M->data.data32[1] != SystemTrayRequestDock)
                    break;
                const xcb_window_t Icon = M->data.data32[2];
                // A repeated request from a docked icon keeps its slot and prints no second "dock"
                // line.
                if (Slots.count(Icon) != 0)
                    break;
                const int Slot = NextSlot++;
                Slots[Icon] = Slot;
                // Selected before the reparenting, so an icon destroyed from here on is noticed.
                const std::uint32_t Mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                xcb_change_window_attributes(C, Icon, XCB_CW_EVENT_MASK, &Mask);
                // Slot 2 puts the icon at x = 2 * 32 + 4 = 68 and y = 4, centred in its slot.
                xcb_reparent_window(C, Icon, Tray, std::int16_t(Slot * SlotSize + (SlotSize - IconSize) / 2),
                                    (SlotSize - IconSize) / 2);
                const std::uint32_t Size[] = {IconSize, IconSize};
                xcb_configure_window(C, Icon, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, Size);
                xcb_map_window(C, Icon);
                xcb_flush(C);
                // The pid query waits for a reply, and the server handles a client's requests in
                // order, so the icon's requests above have been handled when the line appears.
                Tell("dock " + std::to_string(Icon) + " " + std::to_string(WindowPid(C, Icon, PidAtom)));
                break;
            }
            case XCB_DESTROY_NOTIFY:
                Forget(reinterpret_cast<xcb_destroy_notify_event_t *>(E)->window);
                break;
            case XCB_REPARENT_NOTIFY: {
                const auto *R = reinterpret_cast<xcb_reparent_notify_event_t *>(E);
                // Docking itself causes this event with the tray as parent; only another parent
                // means the icon was taken away.
                if (R->parent != Tray)
                    Forget(R->window);
                break;
            }
            default: break;
            }
            std::free(E);
        }
        // An empty queue and a broken connection both end the inner loop, so the connection is
        // checked before waiting without a time limit.
        if (xcb_connection_has_error(C) || poll(Fds, 2, -1) < 0)
            break;
        // Any flag counts, not only POLLIN: a closed pipe may report just a hang-up, and the read
        // then returns 0 and ends the loop.
        if (Fds[1].revents != 0) {
            char Buffer[256];
            const ssize_t Got = read(STDIN_FILENO, Buffer, sizeof Buffer);
            if (Got <= 0)
                break;
            Input.append(Buffer, size_t(Got));
            // Handles each complete line and keeps the rest: "close 12" with its line break
            // followed by "clo" closes window 12 and leaves "clo" for the next read.
            for (size_t End; (End = Input.find('\n')) != std::string::npos; Input.erase(0, End + 1)) {
                const std::string Line = Input.substr(0, End);
                if (Line.rfind("close ", 0) == 0)
                    AskToClose(xcb_window_t(std::strtoul(Line.c_str() + 6, nullptr, 10)));
            }
        }
    }
    xcb_disconnect(C);
    return 0;
}
