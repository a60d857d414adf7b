// Start-up of Tovrel against a bare Qt window of the same title, size and
// Qt: the time from starting the process to its first painted frame, and
// the peak memory (maximum resident set) of the whole start. Also measured:
// the same bare window with one label, the floor of any window that shows
// text. Runs the three in alternating rounds in one run - the order turns
// every round, so that a drift of the machine's load falls on all alike -
// under the offscreen platform and, when Xvfb is installed, under a private
// Xvfb server.
//
// Usage: startup_bench [ROUNDS] [--no-xvfb]     (ROUNDS: default 30)
// The programs it runs, startup_tovrel (Tovrel's own main with a probe) and
// startup_bare_window, are found next to it.
//
// Windows mode: startup_bench [ROUNDS] --windows LAUNCHER DIR
// runs DIR/startup_tovrel.exe and DIR/startup_bare_window.exe (the same
// programs, cross-built with the Windows toolchain) through LAUNCHER (the
// Windows build's wine-run) under a private Xvfb server, alternating as
// above. Wine's clock is not the one the benchmark starts processes by, so
// there the first frame is when its line arrives on the pipe (the probe
// flushes it at once).
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

long long NowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

struct Sample {
    double ms = 0;      // start to first painted frame
    long maxRssKb = 0;  // peak resident set
    std::string size;   // the window's size, WIDTHxHEIGHT
};

// How the programs are started: directly, or through a launcher (Wine).
struct Launch {
    std::vector<std::string> prefix;  // launcher and its arguments, before the program
    std::string suffix;               // of the programs' file names (".exe")
    bool arrivalClock = false;        // the first frame is when its line arrives
};

// Starts `argv`, waits for its "first-frame NS SIZE" line (at most 30 s) and
// for its end. Nothing on failure.
std::optional<Sample> RunOnce(const std::vector<std::string>& args, bool arrivalClock = false)
{
    int out[2];
    if (pipe(out) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    const long long start = NowNs();
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        std::fprintf(stderr, "cannot start %s: %s\n", argv[0], std::strerror(rc));
        return std::nullopt;
    }

    std::string text;
    long long arrival = 0;
    const long long deadline = start + 30'000'000'000LL;
    for (;;) {
        const long long left = (deadline - NowNs()) / 1'000'000;
        if (left <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        char buf[256];
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0)
            break;
        text.append(buf, static_cast<size_t>(n));
        if (arrival == 0 && text.find('\n', text.find("first-frame ")) != std::string::npos &&
            text.find("first-frame ") != std::string::npos)
            arrival = NowNs();
    }
    close(out[0]);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }

    long long frameNs = 0;
    char size[64] = {};
    const size_t at = text.find("first-frame ");
    if (at == std::string::npos || std::sscanf(text.c_str() + at, "first-frame %lld %63s", &frameNs, size) != 2) {
        std::fprintf(stderr, "%s painted no frame\n", argv[0]);
        return std::nullopt;
    }
    if (arrivalClock)
        frameNs = arrival;
    return Sample{static_cast<double>(frameNs - start) / 1e6, usage.ru_maxrss, size};
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Quantile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

// One platform: a warm-up of each program (which also tells the bare
// windows Tovrel's size), then `rounds` rounds of the three programs, the
// order turned by one every round.
bool Measure(const char* label, const std::string& dir, int rounds, const Launch& launch = {})
{
    const std::string tovrel = dir + "/startup_tovrel" + launch.suffix;
    const std::string bare = dir + "/startup_bare_window" + launch.suffix;
    const auto run = [&launch](std::vector<std::string> args) {
        args.insert(args.begin(), launch.prefix.begin(), launch.prefix.end());
        return RunOnce(args, launch.arrivalClock);
    };
    const std::optional<Sample> first = run({tovrel});
    if (!first)
        return false;
    struct Program {
        const char* name;
        std::vector<std::string> args;
        std::vector<double> ms, kb;
    };
    std::vector<Program> programs = {
        {"bare window", {bare, first->size}, {}, {}},
        {"bare + 1 label", {bare, first->size, "label"}, {}, {}},
        {"tovrel", {tovrel}, {}, {}},
    };
    for (Program& p : programs)
        if (!run(p.args))
            return false;

    for (int i = 0; i < rounds; ++i) {
        for (size_t k = 0; k < programs.size(); ++k) {
            Program& p = programs[(k + static_cast<size_t>(i)) % programs.size()];
            const std::optional<Sample> s = run(p.args);
            if (!s)
                return false;
            p.ms.push_back(s->ms);
            p.kb.push_back(static_cast<double>(s->maxRssKb));
        }
    }

    std::printf("%s: %d rounds, window %s\n", label, rounds, first->size.c_str());
    std::printf("  first frame (ms)    median    min    p90   peak memory (MiB), median\n");
    for (const Program& p : programs)
        std::printf("    %-16s %7.1f %6.1f %6.1f   %7.1f\n", p.name, Median(p.ms), Quantile(p.ms, 0),
                    Quantile(p.ms, 0.9), Median(p.kb) / 1024);
    const Program& b = programs[0];
    const Program& l = programs[1];
    const Program& t = programs[2];
    std::printf("  ratio tovrel/bare: time %.2f, memory %.2f\n", Median(t.ms) / Median(b.ms),
                Median(t.kb) / Median(b.kb));
    std::printf("  ratio label/bare (the floor of any window with text): time %.2f, memory %.2f\n",
                Median(l.ms) / Median(b.ms), Median(l.kb) / Median(b.kb));
    std::printf("  ratio tovrel/label: time %.2f, memory %.2f\n", Median(t.ms) / Median(l.ms),
                Median(t.kb) / Median(l.kb));
    std::fflush(stdout);
    return true;
}

std::string FindInPath(const char* name)
{
    const char* path = std::getenv("PATH");
    std::string all = path ? path : "/usr/bin:/bin";
    size_t begin = 0;
    while (begin <= all.size()) {
        const size_t end = std::min(all.find(':', begin), all.size());
        const std::string candidate = all.substr(begin, end - begin) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        begin = end + 1;
    }
    return {};
}

// A private Xvfb server on the first free display from :90; its pid, or 0.
pid_t StartXvfb(const std::string& xvfb, std::string& display)
{
    for (int n = 90; n < 200; ++n) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        struct stat st{};
        if (stat(socket.c_str(), &st) == 0 || stat(lock.c_str(), &st) == 0)
            continue;
        display = ":" + std::to_string(n);
        const std::vector<std::string> args{xvfb, display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            return 0;
        // The server is ready once its socket exists (at most 10 s).
        for (int i = 0; i < 500; ++i) {
            if (stat(socket.c_str(), &st) == 0)
                return pid;
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
                break;
            const timespec pause{0, 20'000'000};
            nanosleep(&pause, nullptr);
        }
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return 0;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 30;
    bool useXvfb = true;
    std::optional<Launch> windows;
    std::string windowsDir;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-xvfb") == 0) {
            useXvfb = false;
        } else if (std::strcmp(argv[i], "--windows") == 0 && i + 2 < argc) {
            windows = Launch{{argv[i + 1]}, ".exe", true};
            windowsDir = argv[i + 2];
            i += 2;
        } else {
            rounds = std::max(1, std::atoi(argv[i]));
        }
    }
    std::string dir = argv[0];
    dir = dir.find('/') == std::string::npos ? "." : dir.substr(0, dir.rfind('/'));

    if (windows) {
        // Under Wine on Xvfb only: Wine's own X11 driver draws the windows.
        const std::string xvfb = FindInPath("Xvfb");
        std::string display;
        const pid_t server = xvfb.empty() ? 0 : StartXvfb(xvfb, display);
        if (server == 0) {
            std::printf("Windows mode needs Xvfb\n");
            return 1;
        }
        unsetenv("QT_QPA_PLATFORM");
        setenv("DISPLAY", display.c_str(), 1);
        const bool ok = Measure(("Windows under Wine, Xvfb " + display).c_str(), windowsDir, rounds, *windows);
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
        return ok ? 0 : 1;
    }

    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    bool ok = Measure("offscreen", dir, rounds);

    const std::string xvfb = useXvfb ? FindInPath("Xvfb") : std::string();
    if (xvfb.empty()) {
        std::printf("Xvfb: not measured (%s)\n", useXvfb ? "Xvfb not installed" : "--no-xvfb");
    } else {
        std::string display;
        const pid_t server = StartXvfb(xvfb, display);
        if (server == 0) {
            std::printf("Xvfb: could not be started\n");
            ok = false;
        } else {
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            setenv("DISPLAY", display.c_str(), 1);
            ok = Measure(("Xvfb " + display).c_str(), dir, rounds) && ok;
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
    }
    return ok ? 0 : 1;
}
