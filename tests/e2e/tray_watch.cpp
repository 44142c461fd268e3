// Watches an X display for a program's icon embedded in the tray (a window of the given WM_CLASS
// instance inside another client's window; a window manager's frame, which holds the program's
// own top-level windows, has no WM_CLASS).
//   tray-watch wait INSTANCE TIMEOUT_MS          prints the icon's window id once it is embedded
//   tray-watch gone INSTANCE TIMEOUT_MS          returns once no such icon is left
//   tray-watch start INSTANCE TIMEOUT_MS PROGRAM [ARGS...]
//                                                starts PROGRAM and prints "<ms> <pid> <window>":
//                                                the time from the start to the embedded icon
// Exit status 0 on success, 1 on timeout, 2 on a usage or display error.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : 0;
    std::free(reply);
    return result;
}

bool ownedBy(xcb_connection_t* c, xcb_window_t window, xcb_atom_t pidAtom, pid_t pid)
{
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    const bool result = reply && xcb_get_property_value_length(reply) == 4 &&
                        *static_cast<const uint32_t*>(xcb_get_property_value(reply)) == static_cast<uint32_t>(pid);
    std::free(reply);
    return result;
}

// The first embedded window of that class instance (and, given a pid, of that process), or 0.
xcb_window_t findEmbedded(xcb_connection_t* c, xcb_window_t root, const std::string& instance, pid_t pid = 0,
                          xcb_atom_t pidAtom = 0)
{
    struct Pending {
        xcb_window_t window;
        bool inClient; // some window between it and the root has a WM_CLASS
    };
    std::vector<Pending> pending{{root, false}};
    while (!pending.empty()) {
        const Pending parent = pending.back();
        pending.pop_back();
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, parent.window), nullptr);
        if (!tree)
            continue;
        const int n = xcb_query_tree_children_length(tree);
        const xcb_window_t* children = xcb_query_tree_children(tree);
        std::vector<xcb_get_property_cookie_t> cookies;
        for (int i = 0; i < n; ++i)
            cookies.push_back(xcb_get_property(c, 0, children[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256));
        xcb_window_t found = 0;
        for (int i = 0; i < n; ++i) {
            xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookies[i], nullptr);
            const int length = reply ? xcb_get_property_value_length(reply) : 0;
            if (length > 0 && !found && parent.inClient) {
                const char* value = static_cast<const char*>(xcb_get_property_value(reply));
                if (std::string(value, strnlen(value, static_cast<size_t>(length))) == instance &&
                    (pid == 0 || ownedBy(c, children[i], pidAtom, pid)))
                    found = children[i];
            }
            std::free(reply);
            pending.push_back({children[i], parent.inClient || length > 0});
        }
        std::free(tree);
        if (found)
            return found;
    }
    return 0;
}

int usage()
{
    std::fprintf(stderr,
                 "usage: tray-watch wait|gone INSTANCE TIMEOUT_MS | start INSTANCE TIMEOUT_MS PROGRAM [ARGS...]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return usage();
    const std::string mode = argv[1];
    const std::string instance = argv[2];
    const auto timeout = std::chrono::milliseconds(std::atol(argv[3]));
    if ((mode == "start" && argc < 5) || (mode != "start" && mode != "wait" && mode != "gone"))
        return usage();

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "tray-watch: cannot open the display\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;

    const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID");
    const auto start = Clock::now();
    pid_t child = 0;
    if (mode == "start") {
        child = fork();
        if (child == 0) {
            // Our output is someone's pipe; the program must not hold it open.
            dup2(STDERR_FILENO, STDOUT_FILENO);
            execvp(argv[4], argv + 4);
            std::perror("tray-watch: exec");
            _exit(127);
        }
    }
    for (;;) {
        const xcb_window_t window = findEmbedded(c, root, instance, child, pidAtom);
        if (mode == "gone" ? window == 0 : window != 0) {
            const auto ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (mode == "start")
                std::printf("%.1f %d 0x%x\n", ms, static_cast<int>(child), window);
            else if (mode == "wait")
                std::printf("0x%x\n", window);
            xcb_disconnect(c);
            return 0;
        }
        if (Clock::now() - start > timeout) {
            if (child)
                std::printf("timeout %d\n", static_cast<int>(child));
            xcb_disconnect(c);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}
