#pragma once
// What the benchmarks that time whole programs share (POSIX): running a
// program to its end with its wall and CPU time (user + system) and peak
// memory, starting a server that names its port on its first line and
// stopping it with its CPU time, and counting a program's system calls
// with strace when the machine has it.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace tovrel::bench {

struct Usage {
    double wallMs = 0;
    double cpuMs = 0;  // user + system
    long maxRssKiB = 0;
    int exit = -1;
};

// The program `built` (a path compiled in), or the one the environment
// variable `variable` names: to measure another build's programs with this
// benchmark (for instance main's, before and after a change).
inline std::string Program(const char* variable, const char* built)
{
    const char* other = std::getenv(variable);
    return other && *other ? std::string(other) : std::string(built);
}

inline double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

namespace detail {

inline std::vector<char*> Argv(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

inline double Ms(const timeval& t)
{
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

inline Usage Reap(pid_t pid, std::chrono::steady_clock::time_point start)
{
    Usage u;
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    u.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    u.cpuMs = Ms(usage.ru_utime) + Ms(usage.ru_stime);
    u.maxRssKiB = usage.ru_maxrss;
    u.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return u;
}

}  // namespace detail

// Runs `args` (args[0] a path) with its input and output on /dev/null and
// waits for its end.
inline Usage Run(const std::vector<std::string>& args)
{
    std::vector<char*> argv = detail::Argv(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return {};
    return detail::Reap(pid, start);
}

// A program that serves until stopped and names what it serves on its
// first line of output ("udp 127.0.0.1:PORT", "fleet A-B:PORT N").
class Server {
public:
    Server() = default;
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    ~Server() { Stop(); }

    // False, with the reason on stderr, when it does not start or names nothing.
    bool Start(const std::vector<std::string>& args)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        std::vector<char*> argv = detail::Argv(args);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        m_start = std::chrono::steady_clock::now();
        const int spawned = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (spawned != 0) {
            ::close(fds[0]);
            m_pid = 0;
            std::fprintf(stderr, "%s: %s\n", args[0].c_str(), std::strerror(spawned));
            return false;
        }
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n' && m_line.size() < 256)
            m_line += c;
        ::close(fds[0]);
        if (Port() == 0) {
            std::fprintf(stderr, "%s did not start: %s\n", args[0].c_str(), m_line.c_str());
            Stop();
            return false;
        }
        return true;
    }

    pid_t Pid() const { return m_pid; }
    const std::string& FirstLine() const { return m_line; }

    // The port after the first line's last colon.
    unsigned Port() const
    {
        const auto colon = m_line.rfind(':');
        return colon == std::string::npos ? 0 : static_cast<unsigned>(std::atoi(m_line.c_str() + colon + 1));
    }

    // SIGTERM, then its CPU time and peak memory over its whole life.
    Usage Stop()
    {
        if (m_pid <= 0)
            return {};
        ::kill(m_pid, SIGTERM);
        const Usage u = detail::Reap(m_pid, m_start);
        m_pid = 0;
        return u;
    }

private:
    pid_t m_pid = 0;
    std::string m_line;
    std::chrono::steady_clock::time_point m_start{};
};

// System calls by name, and their total, from strace's summary (-c).
struct SyscallCounts {
    long total = 0;
    std::map<std::string, long> calls;

    long Of(const std::string& name) const
    {
        const auto it = calls.find(name);
        return it == calls.end() ? 0 : it->second;
    }
    // Datagram reads of every kind (a peek is one too).
    long Receives() const { return Of("recvfrom") + Of("recvmsg") + Of("recvmmsg") + Of("recv"); }
};

inline std::optional<std::string> Strace()
{
    for (const char* path : {"/usr/bin/strace", "/bin/strace", "/usr/local/bin/strace"})
        if (::access(path, X_OK) == 0)
            return std::string(path);
    return std::nullopt;
}

inline SyscallCounts ParseStraceSummary(const std::string& file)
{
    SyscallCounts counts;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string x; words >> x;)
            w.push_back(x);
        // % time, seconds, usecs/call, calls, [errors,] name
        if (w.size() < 5 || w[0].find_first_not_of("0123456789.") != std::string::npos)
            continue;
        const long calls = std::atol(w[3].c_str());
        if (w.back() == "total")
            counts.total = calls;
        else
            counts.calls[w.back()] = calls;
    }
    return counts;
}

// Runs `args` under strace -f -c and returns its counts; nothing when the
// machine has no strace.
inline std::optional<SyscallCounts> CountSyscalls(const std::vector<std::string>& args, const std::string& scratch)
{
    const auto strace = Strace();
    if (!strace)
        return std::nullopt;
    std::vector<std::string> traced{*strace, "-f", "-c", "-o", scratch, "--"};
    traced.insert(traced.end(), args.begin(), args.end());
    Run(traced);
    SyscallCounts counts = ParseStraceSummary(scratch);
    std::remove(scratch.c_str());
    return counts;
}

// Counts the system calls of the running process `pid` (and its threads)
// from Start to Finish, strace attached to it meanwhile.
class SyscallWatch {
public:
    bool Start(pid_t pid, const std::string& scratch)
    {
        const auto strace = Strace();
        if (!strace)
            return false;
        m_scratch = scratch;
        const std::vector<std::string> args{*strace, "-f", "-c", "-o", scratch, "-p", std::to_string(pid)};
        std::vector<char*> argv = detail::Argv(args);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return false;
        // strace has attached once the process shows a tracer.
        const std::string status = "/proc/" + std::to_string(pid) + "/status";
        for (int i = 0; i < 500; ++i) {
            std::ifstream in(status);
            std::string line;
            while (std::getline(in, line))
                if (line.rfind("TracerPid:", 0) == 0 && std::atoi(line.c_str() + 10) != 0)
                    return true;
            ::usleep(10000);
        }
        return true;
    }

    SyscallCounts Finish()
    {
        if (m_pid <= 0)
            return {};
        ::kill(m_pid, SIGINT);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = 0;
        SyscallCounts counts = ParseStraceSummary(m_scratch);
        std::remove(m_scratch.c_str());
        return counts;
    }

private:
    pid_t m_pid = 0;
    std::string m_scratch;
};

}  // namespace tovrel::bench
