// The remote's figures at a real X server (the DISPLAY given; scripts/bench
// starts a private Xvfb), each beside its floor from the same run:
//   6 click-to-wire: clicks injected with XTest on "OK" until the receiver
//     has the whole request, with the window already active, and with the
//     click also activating it (the input focus moves to it as a window
//     manager moves it on a click), against a minimal Qt window with one
//     push button that sends the same request with blocking sockets;
//   7 start-up: from fork to the window's MapNotify and to its first
//     damage (first pixels), and peak RSS, against a bare window with one
//     label;
//   8 idle cost: wake-ups and CPU time over 30 s once settled.
//   vxbench_x REMOTE FLOOR_BUTTON BARE RECEIVER
// Prints "ROWS" and the rows it will measure, each on a line, then
// "TABLE", its table rows, then "METHODS" and how each was measured. Fails
// naming what failed; whatever fails, no process or folder of its own is
// left behind.
#include "BlockingClient.h"
#include "Clock.h"
#include "Table.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double Ms = 1e6;

// The rows, as the table names them.
const char *const ActiveClickRow = "6 click-to-wire, X, window active (ms)";
const char *const ActivatingClickRow = "6 click-to-wire, X, activates window (ms)";
const char *const MappedRow = "7 start to window mapped, X (ms)";
const char *const PixelsRow = "7 start to first pixels, X (ms)";
const char *const PeakRow = "7 peak RSS, X (MiB)";
const char *const WakeUpsRow = "8 idle wake-ups in 30 s";
const char *const IdleCpuRow = "8 idle CPU time in 30 s (ms)";
const char *const Rows[] = {ActiveClickRow, ActivatingClickRow, MappedRow, PixelsRow, PeakRow, WakeUpsRow, IdleCpuRow};

// What the bench made, gone however it ends.
std::vector<pid_t> children;
std::vector<std::string> folders;

void cleanUp()
{
    for (const pid_t pid : children)
        kill(pid, SIGKILL);
    for (const pid_t pid : children)
        waitpid(pid, nullptr, 0);
    children.clear();
    std::error_code ignored;
    for (const std::string &folder : folders)
        std::filesystem::remove_all(folder, ignored);
    folders.clear();
}

[[noreturn]] void fail(const std::string &why)
{
    std::fprintf(stderr, "vxbench_x: %s\n", why.c_str());
    cleanUp();
    std::exit(1);
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

pid_t spawn(const std::vector<std::string> &args, int *out = nullptr)
{
    int pipeFds[2] = {-1, -1};
    if (out && pipe(pipeFds) != 0)
        fail("pipe");
    static const std::string runtime = [] {
        char dir[] = "/tmp/vxbench_x_runtime.XXXXXX";  // Qt wants one, private
        if (!mkdtemp(dir))
            fail("no runtime folder");
        folders.push_back(dir);
        return std::string(dir);
    }();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        if (out) {
            dup2(pipeFds[1], 1);
            close(pipeFds[0]);
        }
        unsetenv("QT_QPA_PLATFORM");
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0)
        fail("fork");
    children.push_back(pid);
    if (out) {
        close(pipeFds[1]);
        *out = pipeFds[0];
    }
    return pid;
}

void stop(pid_t pid)
{
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    children.erase(std::remove(children.begin(), children.end(), pid), children.end());
}

std::string readLine(int fd)
{
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

// The bench receiver, in a process of its own.
struct Receiver {
    explicit Receiver(const std::string &program)
    {
        pid = spawn({program}, &out);
        port = std::uint16_t(std::stoi(readLine(out)));
    }
    ~Receiver() { stop(pid); }
    std::vector<std::int64_t> arrivals() const
    {
        std::string reply;
        blockingGet(port, "GET /dump HTTP/1.0\r\n\r\n", &reply);
        std::vector<std::int64_t> times;
        std::istringstream body(reply.substr(reply.find("\r\n\r\n") + 4));
        for (std::string line; std::getline(body, line);)
            times.push_back(std::stoll(line));
        return times;
    }
    pid_t pid;
    int out = -1;
    std::uint16_t port;
};

// What /proc says of a process, summed over its threads.
struct ProcessFigures {
    long wakeUps = 0;    // voluntary context switches: a thread slept and woke
    double cpuMs = 0;    // user and system time
    double peakMiB = 0;  // VmHWM
};

// A process that has ended reads as one that never wakes and holds no
// memory, which would pass the idle and memory goals: that fails instead,
// as does a figure /proc did not give.
ProcessFigures figuresOf(pid_t pid)
{
    const std::string base = "/proc/" + std::to_string(pid);
    siginfo_t ended{};
    if (waitid(P_PID, id_t(pid), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 || ended.si_pid != 0)
        fail(base + " ended before it was measured");
    ProcessFigures f;
    int threads = 0;
    if (DIR *tasks = opendir((base + "/task").c_str())) {
        while (dirent *t = readdir(tasks)) {
            if (t->d_name[0] == '.')
                continue;
            std::ifstream status(base + "/task/" + t->d_name + "/status");
            for (std::string line; std::getline(status, line);) {
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                    f.wakeUps += std::stol(line.substr(24));
                    ++threads;
                }
            }
        }
        closedir(tasks);
    }
    std::ifstream stat(base + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::vector<std::string> v;
    for (std::string x; fields >> x;)
        v.push_back(x);
    if (v.size() > 12)
        f.cpuMs = double(std::stol(v[11]) + std::stol(v[12])) * 1000.0 / double(sysconf(_SC_CLK_TCK));
    std::ifstream status(base + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            f.peakMiB = std::stod(line.substr(6)) / 1024.0;
    }
    if (threads == 0 || v.size() <= 12 || f.peakMiB <= 0)
        fail(base + ": no wake-ups, CPU time or VmHWM to read");
    return f;
}

// What the X server answers with an error. Where the bench asks about a
// window that may have gone meanwhile, a BadWindow, BadMatch or BadDrawable
// passes that window over; any other error fails the bench, named.
bool passingOver = false, passedOver = false;

int xError(Display *display, XErrorEvent *e)
{
    const bool gone = e->error_code == BadWindow || e->error_code == BadMatch || e->error_code == BadDrawable;
    if (passingOver && gone) {
        passedOver = true;
        return 0;
    }
    char text[256] = "";
    XGetErrorText(display, e->error_code, text, sizeof text);
    char where[128];
    std::snprintf(where, sizeof where, " (request %d.%d, resource 0x%lx)", e->request_code, e->minor_code,
                  e->resourceid);
    fail(std::string("X error: ") + text + where);
}

class XServer
{
public:
    XServer()
    {
        display_ = XOpenDisplay(nullptr);
        if (!display_)
            fail("no X server (DISPLAY)");
        XSetErrorHandler(xError);
        int event, error, major, minor;
        if (!XTestQueryExtension(display_, &event, &error, &major, &minor))
            fail("the X server has no XTEST");
        if (!XDamageQueryExtension(display_, &damageEvent_, &error))
            fail("the X server has no DAMAGE");
        root_ = DefaultRootWindow(display_);
        XSelectInput(display_, root_, SubstructureNotifyMask);
        XSync(display_, False);
    }
    ~XServer() { XCloseDisplay(display_); }

    struct Appearance {
        Window window = 0;
        std::int64_t mapped = 0, drawn = 0;  // ns
    };

    // Waits for the next top-level window to be mapped and drawn.
    Appearance nextWindow(int timeoutMs = 20000)
    {
        Appearance a;
        std::map<Window, Damage> damages;
        const std::int64_t deadline = nowNs() + std::int64_t(timeoutMs) * 1000000;
        while (!a.drawn) {
            if (!XPending(display_)) {
                pollfd p{ConnectionNumber(display_), POLLIN, 0};
                const int left = int((deadline - nowNs()) / 1000000);
                if (left <= 0 || poll(&p, 1, left) <= 0)
                    fail("no window appeared");
            }
            XEvent e;
            XNextEvent(display_, &e);
            const std::int64_t now = nowNs();
            if (e.type == CreateNotify && e.xcreatewindow.parent == root_) {
                if (const std::optional<Damage> damage = watch(e.xcreatewindow.window))
                    damages[e.xcreatewindow.window] = *damage;
            } else if (e.type == MapNotify && e.xmap.event == root_ && !a.mapped && damages.count(e.xmap.window)) {
                a.window = e.xmap.window;
                a.mapped = now;
            } else if (e.type == damageEvent_ + XDamageNotify) {
                const auto *d = reinterpret_cast<XDamageNotifyEvent *>(&e);
                if (a.mapped && d->drawable == a.window)
                    a.drawn = now;
            }
        }
        for (const auto &[window, damage] : damages)
            XDamageDestroy(display_, damage);
        XSync(display_, False);
        // What was queued meanwhile is of no further use.
        while (XPending(display_)) {
            XEvent e;
            XNextEvent(display_, &e);
        }
        return a;
    }

    void position(Window w, int x, int y, int &rootX, int &rootY)
    {
        Window child;
        XTranslateCoordinates(display_, w, root_, x, y, &rootX, &rootY, &child);
    }

    // A click at a point of the root window; with focus, the input focus
    // first moves to that window, as a window manager moves it on a click.
    // Returns the time just before the first request to the server.
    std::int64_t click(Window focus, int rootX, int rootY)
    {
        const std::int64_t started = nowNs();
        if (focus)
            XSetInputFocus(display_, focus, RevertToPointerRoot, CurrentTime);
        XTestFakeMotionEvent(display_, -1, rootX, rootY, CurrentTime);
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XFlush(display_);
        return started;
    }

    void discardEvents()
    {
        XSync(display_, False);
        while (XPending(display_)) {
            XEvent e;
            XNextEvent(display_, &e);
        }
    }

private:
    // DAMAGE on a new top-level window that shows pixels; none on one that
    // takes input only (the 10 x 10 one Qt makes for each connection),
    // which DAMAGE refuses, or on one gone meanwhile.
    std::optional<Damage> watch(Window window)
    {
        passingOver = true;
        passedOver = false;
        XWindowAttributes attributes;
        std::optional<Damage> damage;
        if (XGetWindowAttributes(display_, window, &attributes) && attributes.c_class == InputOutput) {
            damage = XDamageCreate(display_, window, XDamageReportNonEmpty);
            XSync(display_, False);
        }
        passingOver = false;
        return passedOver ? std::nullopt : damage;
    }

    Display *display_;
    Window root_;
    int damageEvent_ = 0;
};

struct Programs {
    std::string remote, floorButton, bare, receiver;
    std::string folder;  // a copy of the remote with its settings beside it
};

void writeSettings(const Programs &p, std::uint16_t port)
{
    std::ofstream ini(p.folder + "/vxremote.ini", std::ios::binary);
    ini << "[Box1]\r\nLabel=Bench\r\nIP=127.0.0.1:" << port << "\r\n";
}

// 6. Clicks on "OK" of the remote and on the floor's button, in alternating
//    blocks of ten: the first click of a block moves the focus from the
//    other window, the other nine find their window active.
void clickToWire(XServer &x, const Programs &p)
{
    constexpr int Blocks = 40, PerBlock = 10;
    Receiver receiver(p.receiver);
    writeSettings(p, receiver.port);
    const pid_t remote = spawn({p.folder + "/vxremote"});
    const Window remoteWindow = x.nextWindow().window;
    const pid_t floor = spawn({p.floorButton, std::to_string(receiver.port)});
    const Window floorWindow = x.nextWindow().window;
    sleepMs(500);
    int okX[2], okY[2];
    x.position(remoteWindow, 72, 214, okX[0], okY[0]);
    x.position(floorWindow, 72, 214, okX[1], okY[1]);
    const Window windows[2] = {remoteWindow, floorWindow};

    struct Click {
        int program;  // 0 ours, 1 floor
        bool activates;
        std::int64_t at;
    };
    std::vector<Click> clicks;
    for (int b = 0; b < Blocks + 2; ++b) {  // two blocks to warm up
        const int which = b % 2;
        for (int k = 0; k < PerBlock; ++k) {
            const std::int64_t at = x.click(k == 0 ? windows[which] : 0, okX[which], okY[which]);
            if (b >= 2)
                clicks.push_back({which, k == 0, at});
            sleepMs(k == 0 ? 120 : 40);  // the exchange, and after a focus change any repaints, are over
            x.discardEvents();
        }
    }
    std::vector<std::int64_t> arrivals = receiver.arrivals();
    stop(remote);
    stop(floor);
    if (arrivals.size() != size_t((Blocks + 2) * PerBlock))
        fail("the receiver saw " + std::to_string(arrivals.size()) + " requests for "
             + std::to_string((Blocks + 2) * PerBlock) + " clicks");
    arrivals.erase(arrivals.begin(), arrivals.begin() + 2 * PerBlock);

    std::vector<double> latency[2][2];  // [activates][program]
    for (size_t i = 0; i < clicks.size(); ++i)
        latency[clicks[i].activates][clicks[i].program].push_back(double(arrivals[i] - clicks[i].at) / Ms);
    for (int activates : {0, 1}) {
        const Stats o = statsOf(latency[activates][0]), f = statsOf(latency[activates][1]);
        row(activates ? ActivatingClickRow : ActiveClickRow, o, f,
            goal("median <= floor + 0.1", o.median <= f.median + 0.1),
            activates ? "XTest click on \"OK\" right after the input focus moves to the window (XSetInputFocus), "
                        "until the receiver has the request; the floor's push button the same way; 40 alternating "
                        "blocks, the first click of each"
                      : "XTest click on \"OK\" of the window that has the focus, until the receiver has the request; "
                        "the floor's push button the same way; the other 9 clicks of the same 40 blocks");
    }
}

// 7. Start-up of the remote and of the bare window, in turn.
void startUp(XServer &x, const Programs &p)
{
    constexpr int Runs = 31;
    Receiver receiver(p.receiver);
    writeSettings(p, receiver.port);
    std::vector<double> mapped[2], drawn[2], peak[2], mapRatios, drawRatios, peakRatios;
    for (int run = -1; run < Runs; ++run) {  // one to warm the caches
        for (int which : {0, 1}) {
            const std::int64_t started = nowNs();
            const pid_t pid = which == 0 ? spawn({p.folder + "/vxremote"}) : spawn({p.bare, "stay"});
            const XServer::Appearance a = x.nextWindow();
            sleepMs(300);
            const ProcessFigures f = figuresOf(pid);
            stop(pid);
            if (run < 0)
                continue;
            mapped[which].push_back(double(a.mapped - started) / Ms);
            drawn[which].push_back(double(a.drawn - started) / Ms);
            peak[which].push_back(f.peakMiB);
        }
        if (run >= 0) {
            mapRatios.push_back(mapped[0].back() / mapped[1].back());
            drawRatios.push_back(drawn[0].back() / drawn[1].back());
            peakRatios.push_back(peak[0].back() / peak[1].back());
        }
    }
    const Stats m = overRuns(mapped[0]), mf = overRuns(mapped[1]);
    const Stats d = overRuns(drawn[0]), df = overRuns(drawn[1]);
    const Stats r = overRuns(peak[0]), rf = overRuns(peak[1]);
    row(MappedRow, m, mf, goal("ratio <= 1.10", m.median <= 1.10 * mf.median),
        "from fork to the window's MapNotify at the X server, against a plain window of 37 stock push buttons and a "
        "label; 31 runs each in turn",
        spreadOf(mapRatios));
    row(PixelsRow, d, df, goal("ratio <= 1.10", d.median <= 1.10 * df.median),
        "from fork to the first DAMAGE event of that window, same runs", spreadOf(drawRatios));
    row(PeakRow, r, rf, goal("ratio <= 1.10", r.median <= 1.10 * rf.median),
        "VmHWM 300 ms after the first pixels, same runs", spreadOf(peakRatios));
}

// 8. Both shown side by side, settled for 35 s, then watched for 30 s.
void idleCost(XServer &x, const Programs &p)
{
    Receiver receiver(p.receiver);
    writeSettings(p, receiver.port);
    const pid_t remote = spawn({p.folder + "/vxremote"});
    x.nextWindow();
    const pid_t bare = spawn({p.bare, "stay"});
    x.nextWindow();
    sleepMs(35000);
    const ProcessFigures r0 = figuresOf(remote), b0 = figuresOf(bare);
    sleepMs(30000);
    const ProcessFigures r1 = figuresOf(remote), b1 = figuresOf(bare);
    stop(remote);
    stop(bare);
    const double wakeUps = double(r1.wakeUps - r0.wakeUps), floorWakeUps = double(b1.wakeUps - b0.wakeUps);
    const double cpu = r1.cpuMs - r0.cpuMs, floorCpu = b1.cpuMs - b0.cpuMs;
    row(WakeUpsRow, {0, wakeUps, wakeUps, 0}, {0, floorWakeUps, floorWakeUps, 0}, goal("0 wake-ups", wakeUps == 0),
        "voluntary context switches of all the remote's threads over 30 s, shown and settled for 35 s, beside the "
        "plain window watched at the same time");
    row(IdleCpuRow, {0, cpu, cpu, 0}, {0, floorCpu, floorCpu, 0}, goal("0 ms", cpu == 0),
        "user and system time of the same processes over the same 30 s (in clock ticks of 10 ms)");
}

}  // namespace

int main(int argc, char *argv[])
{
    if (argc != 5)
        fail("usage: vxbench_x REMOTE FLOOR_BUTTON BARE RECEIVER");
    std::atexit(cleanUp);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal, [](int) { std::exit(1); });
    std::printf("ROWS\n");
    for (const char *name : Rows)
        std::printf("%s\n", name);
    std::printf("TABLE\n");
    std::fflush(stdout);
    Programs p{argv[1], argv[2], argv[3], argv[4], {}};
    char folder[] = "/tmp/vxbench_x.XXXXXX";
    if (!mkdtemp(folder))
        fail("no temporary folder");
    folders.push_back(folder);
    p.folder = folder;
    {
        std::ifstream in(p.remote, std::ios::binary);
        std::ofstream out(p.folder + "/vxremote", std::ios::binary);
        out << in.rdbuf();
    }
    chmod((p.folder + "/vxremote").c_str(), 0755);

    XServer x;
    clickToWire(x, p);
    startUp(x, p);
    idleCost(x, p);
    // For vxbench, which puts these rows into its table and list.
    std::printf("METHODS\n");
    for (const std::string &m : methods())
        std::printf("%s\n", m.c_str());
    return 0;
}
