// Starts the program on the X display it is given (run under xvfb-run), waits for
// its main window, checks its size and that it lies on the screen, asks it to close
// through the close box's own message and expects the program to end by itself with
// status 0.
//
//   rindel_window_probe PROGRAM TITLE [NAME...]
//
// The window is known by its class, "Rindel" (the program's name), and must come to
// show TITLE. Each NAME is made as a small picture in a fresh folder and given to the
// program on its command line, as a file manager does; they must be left unchanged.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStartTimeout = std::chrono::seconds(30);
constexpr auto kCloseTimeout = std::chrono::seconds(10);
constexpr auto kPoll = std::chrono::milliseconds(50);
constexpr char kClass[] = "Rindel";

// A 2 x 2 picture, 24 bits, rows padded to 4 bytes.
const std::vector<unsigned char> kBitmap = {
    // BITMAPFILEHEADER: "BM", bfSize 70, bfOffBits 54
    'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,
    // BITMAPINFOHEADER: 40 bytes, 2 x 2, one plane, 24 bits, biSizeImage 16
    40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 16, 0, 0, 0, //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // bottom row red, green; top row blue, white (each blue, green, red)
    0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0};

// The title as the window manager shows it: the UTF-8 name, else the old one.
std::string WindowName(Display* display, Window window) {
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* value = nullptr;
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &value) == Success &&
        value != nullptr) {
        std::string name(reinterpret_cast<const char*>(value), count);
        XFree(value);
        if (type == utf8)
            return name;
    }
    XTextProperty property{};
    if (XGetWMName(display, window, &property) == 0 || property.value == nullptr)
        return {};
    std::string name(reinterpret_cast<const char*>(property.value), property.nitems);
    XFree(property.value);
    return name;
}

bool OfClass(Display* display, Window window) {
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint) == 0)
        return false;
    const bool same = hint.res_class != nullptr && std::strcmp(hint.res_class, kClass) == 0;
    XFree(hint.res_name);
    XFree(hint.res_class);
    return same;
}

// The first viewable window of the program's class showing title, searched depth
// first from window.
std::optional<Window> FindWindow(Display* display, Window window, const std::string& title) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) != 0 &&
        attributes.map_state == IsViewable && OfClass(display, window) &&
        WindowName(display, window) == title)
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

std::vector<unsigned char> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The pictures given to the program, in a folder of their own, removed at the end.
class Pictures {
public:
    bool Make(const std::vector<std::string>& names) {
        char folder[] = "/tmp/rindel-probe-XXXXXX";
        if (mkdtemp(folder) == nullptr)
            return false;
        m_folder = folder;
        for (const std::string& name : names) {
            Paths.push_back(m_folder + "/" + name);
            std::ofstream out(Paths.back(), std::ios::binary);
            out.write(reinterpret_cast<const char*>(kBitmap.data()),
                      static_cast<std::streamsize>(kBitmap.size()));
            if (!out.flush())
                return false;
        }
        return true;
    }
    bool Unchanged() const {
        for (const std::string& path : Paths)
            if (ReadAll(path) != kBitmap)
                return false;
        return true;
    }
    ~Pictures() {
        for (const std::string& path : Paths)
            unlink(path.c_str());
        if (!m_folder.empty())
            rmdir(m_folder.c_str());
    }
    std::vector<std::string> Paths;

private:
    std::string m_folder;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PROGRAM TITLE [NAME...]\n", argv[0]);
        return 2;
    }
    const std::string title = argv[2];
    Pictures pictures;
    if (!pictures.Make({argv + 3, argv + argc}))
        return Fail(0, "the pictures could not be made");
    std::vector<char*> command{argv[1]};
    for (std::string& path : pictures.Paths)
        command.push_back(path.data());
    command.push_back(nullptr);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return Fail(0, "no X display (run under xvfb-run)");
    XSetErrorHandler(ErrorHandler);

    const pid_t child = fork();
    if (child < 0)
        return Fail(0, "fork failed");
    if (child == 0) {
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        execv(argv[1], command.data());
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
    if (attributes.width < 550 || attributes.height < 380)
        return Fail(child, "the window is smaller than 550 x 380");
    // Whole on the screen, wherever the screen is small.
    int left = 0;
    int top = 0;
    Window ignored = 0;
    XTranslateCoordinates(display, *window, DefaultRootWindow(display), 0, 0, &left, &top,
                          &ignored);
    const int screenWidth = DisplayWidth(display, DefaultScreen(display));
    const int screenHeight = DisplayHeight(display, DefaultScreen(display));
    std::printf("at %d, %d on a screen of %d x %d\n", left, top, screenWidth, screenHeight);
    if (left < 0 || top < 0 || left + attributes.width > screenWidth ||
        top + attributes.height > screenHeight)
        return Fail(child, "the window does not lie on the screen");

    RequestClose(display, *window);
    for (const auto deadline = Clock::now() + kCloseTimeout;;) {
        if (const auto status = Ended(child)) {
            XCloseDisplay(display);
            if (*status != 0)
                return Fail(0, "the program did not end with status 0");
            if (!pictures.Unchanged())
                return Fail(0, "a picture given was changed");
            std::printf("closed by its close box, status 0\n");
            return 0;
        }
        if (Clock::now() > deadline)
            return Fail(child, "the program did not end after the close request");
        std::this_thread::sleep_for(kPoll);
    }
}
