// Starts the program on the X display it is given (run under xvfb-run), waits for
// its main window, checks its size, asks it to close through the close box's own
// message and expects the program to end by itself with status 0.
//
//   rindel_window_probe PROGRAM TITLE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStartTimeout = std::chrono::seconds(30);
constexpr auto kCloseTimeout = std::chrono::seconds(10);
constexpr auto kPoll = std::chrono::milliseconds(50);

std::string WindowName(Display* display, Window window) {
    XTextProperty property{};
    if (XGetWMName(display, window, &property) == 0 || property.value == nullptr)
        return {};
    std::string name(reinterpret_cast<const char*>(property.value), property.nitems);
    XFree(property.value);
    return name;
}

// The first viewable window named title, searched depth first from window.
std::optional<Window> FindWindow(Display* display, Window window, const std::string& title) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) != 0 &&
        attributes.map_state == IsViewable && WindowName(display, window) == title)
        return window;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0)
        return std::nullopt;
    std::optional<Window> found;
    for (unsigned int i = 0; i < count && !found; ++i)
        found = FindWindow(display, children[i], title);
    if (children != nullptr)
        XFree(children);
    return found;
}

// What the close box of a window manager sends.
void RequestClose(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

// The program's exit status once it has ended, or nothing while it runs.
std::optional<int> Ended(pid_t child) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) != child)
        return std::nullopt;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int Fail(pid_t child, const char* why) {
    std::fprintf(stderr, "window probe: %s\n", why);
    if (child > 0 && !Ended(child)) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    return 1;
}

int ErrorHandler(Display*, XErrorEvent*) {
    return 0; // a window may vanish while the tree is walked
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PROGRAM TITLE\n", argv[0]);
        return 2;
    }
    const std::string title = argv[2];
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return Fail(0, "no X display (run under xvfb-run)");
    XSetErrorHandler(ErrorHandler);

    const pid_t child = fork();
    if (child < 0)
        return Fail(0, "fork failed");
    if (child == 0) {
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        execl(argv[1], argv[1], static_cast<char*>(nullptr));
        std::perror("exec");
        _exit(127);
    }

    std::optional<Window> window;
    for (const auto deadline = Clock::now() + kStartTimeout; !window;) {
        if (Ended(child))
            return Fail(0, "the program ended before its window showed");
        if (Clock::now() > deadline)
            return Fail(child, "no window with the title appeared");
        std::this_thread::sleep_for(kPoll);
        window = FindWindow(display, DefaultRootWindow(display), title);
    }

    XWindowAttributes attributes{};
    XGetWindowAttributes(display, *window, &attributes);
    std::printf("window \"%s\" shown at %d x %d\n", title.c_str(), attributes.width,
                attributes.height);
    if (attributes.width < 550 || attributes.height < 550)
        return Fail(child, "the window is smaller than 550 x 550");

    RequestClose(display, *window);
    for (const auto deadline = Clock::now() + kCloseTimeout;;) {
        if (const auto status = Ended(child)) {
            XCloseDisplay(display);
            if (*status != 0)
                return Fail(0, "the program did not end with status 0");
            std::printf("closed by its close box, status 0\n");
            return 0;
        }
        if (Clock::now() > deadline)
            return Fail(child, "the program did not end after the close request");
        std::this_thread::sleep_for(kPoll);
    }
}
