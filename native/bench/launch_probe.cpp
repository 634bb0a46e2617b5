// Launches a GUI program on the current X display and measures, from the
// moment before exec: when its first window is mapped, when the page in that
// window has first drawn, and the memory of the whole process tree
// (proportional set size, so shared pages count once) a while after the
// paint. Then it closes the window as a window manager would and waits for
// the program to end. Prints one JSON line.
//
// A new window without a background of its own shows whatever the screen held
// where it maps, which after an earlier launch is that launch's page: so the
// probe first clears the screen to one colour, keeps the window's content as
// it is when it maps (blank, or the shell's plain background), and counts the
// page as drawn once the window differs from that frame over a good share of
// it and shows more than a few distinct colours (text and controls; a plain
// background has one or two).
//   launch_probe [--settle-ms N] -- <program> [args...]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::set<int> process_tree(int root);

// The window's _NET_WM_PID, or -1.
int window_pid(Display* display, Window window)
{
    Atom property = XInternAtom(display, "_NET_WM_PID", True);
    if (property == None)
        return -1;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    int pid = -1;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data)
            == Success
        && data && count == 1 && format == 32)
        pid = static_cast<int>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}

// A mapped top-level window of the launched program (not of another client on the display).
std::optional<Window> program_window(Display* display, int root_pid)
{
    Window root = DefaultRootWindow(display), parent, *children = nullptr;
    unsigned count = 0;
    std::optional<Window> found;
    if (!XQueryTree(display, root, &root, &parent, &children, &count))
        return found;
    std::set<int> tree;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable
            || attributes.width <= 100 || attributes.height <= 100)
            continue;
        if (tree.empty())
            tree = process_tree(root_pid);
        if (tree.contains(window_pid(display, children[i])))
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

// The window's pixels on a sparse grid, row by row.
std::vector<unsigned long> sample(Display* display, Window window)
{
    std::vector<unsigned long> pixels;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes))
        return pixels;
    XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image)
        return pixels;
    for (int y = 0; y < attributes.height; y += 6)
        for (int x = 0; x < attributes.width; x += 6)
            pixels.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    return pixels;
}

std::size_t distinct_colours(std::vector<unsigned long> const& pixels)
{
    return std::set<unsigned long>(pixels.begin(), pixels.end()).size();
}

// The share of points that differ between two samples of one window; a
// resized window differs everywhere.
double changed_share(std::vector<unsigned long> const& before, std::vector<unsigned long> const& now)
{
    if (now.empty())
        return 0;
    if (before.size() != now.size())
        return 1;
    std::size_t changed = 0;
    for (std::size_t i = 0; i < now.size(); ++i)
        changed += before[i] != now[i];
    return static_cast<double>(changed) / static_cast<double>(now.size());
}

// Paints the whole screen one colour, so that no earlier window's pixels are
// left where the next one maps.
void clear_screen(Display* display)
{
    Window root = DefaultRootWindow(display);
    XSetWindowBackground(display, root, BlackPixel(display, DefaultScreen(display)));
    XClearWindow(display, root);
    XSync(display, False);
}

void request_close(Display* display, Window window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

int parent_of(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream rest(text.substr(close + 2));
    char state;
    int ppid = -1;
    rest >> state >> ppid;
    return ppid;
}

long pss_kb(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("Pss:"))
            return std::strtol(line.c_str() + 4, nullptr, 10);
    }
    return 0;
}

// The root and every descendant.
std::set<int> process_tree(int root)
{
    std::vector<std::pair<int, int>> processes;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            int pid = std::atoi(entry->d_name);
            if (pid > 0)
                processes.emplace_back(pid, parent_of(pid));
        }
        closedir(proc);
    }
    std::set<int> tree { root };
    for (bool grew = true; grew;) {
        grew = false;
        for (auto [pid, ppid] : processes) {
            if (tree.contains(ppid) && tree.insert(pid).second)
                grew = true;
        }
    }
    return tree;
}

// The tree's size and summed PSS.
std::pair<int, long> tree_pss_kb(int root)
{
    auto tree = process_tree(root);
    long total = 0;
    for (int pid : tree)
        total += pss_kb(pid);
    return { static_cast<int>(tree.size()), total };
}
} // namespace

int main(int argc, char** argv)
{
    int settle_ms = 2000;
    int first = 1;
    for (; first < argc; ++first) {
        if (std::strcmp(argv[first], "--settle-ms") == 0 && first + 1 < argc)
            settle_ms = std::atoi(argv[++first]);
        else if (std::strcmp(argv[first], "--") == 0) {
            ++first;
            break;
        }
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: %s [--settle-ms N] -- <program> [args...]\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "launch_probe: no X display\n");
        return 2;
    }
    // Windows come and go while they are looked at: a failed request just answers nothing.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });

    clear_screen(display);
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        // Standard output carries the probe's own line only.
        dup2(STDERR_FILENO, STDOUT_FILENO);
        execvp(argv[first], argv + first);
        _exit(127);
    }

    std::optional<Window> window;
    std::vector<unsigned long> blank;
    double window_ms = -1, paint_ms = -1, changed = 0;
    std::size_t blank_colours = 0, colours = 0;
    while (ms_since(start) < 60000) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            std::fprintf(stderr, "launch_probe: the program ended before painting\n");
            return 1;
        }
        if (!window) {
            window = program_window(display, pid);
            if (window) {
                window_ms = ms_since(start);
                blank = sample(display, *window);
                blank_colours = distinct_colours(blank);
            }
        } else {
            auto now = sample(display, *window);
            colours = distinct_colours(now);
            changed = changed_share(blank, now);
            if (colours > 8 && changed >= 0.05) {
                paint_ms = ms_since(start);
                break;
            }
        }
        std::this_thread::sleep_for(2ms);
    }
    if (paint_ms < 0) {
        std::fprintf(stderr, "launch_probe: no paint within 60 s\n");
        kill(-pid, SIGKILL);
        return 1;
    }

    std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
    auto [processes, pss] = tree_pss_kb(pid);

    request_close(display, *window);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 1000 && !ended; ++i) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended)
            std::this_thread::sleep_for(10ms);
    }
    if (!ended) {
        kill(-pid, SIGTERM);
        waitpid(pid, &status, 0);
    }
    XCloseDisplay(display);
    std::printf("{\"window_ms\": %.1f, \"paint_ms\": %.1f, \"blank_colours\": %zu, \"colours\": %zu, "
                "\"changed\": %.2f, \"processes\": %d, \"tree_pss_kb\": %ld, \"exit\": %d}\n",
        window_ms, paint_ms, blank_colours, colours, changed, processes, pss,
        WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return 0;
}
