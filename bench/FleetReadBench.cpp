// tovrelctl read of N = 1, 100, 1,000 and 10,000 converters, all served by
// one tovrel-emulator --fleet process, against a minimal reference
// (fleet_reference: one UDP socket on 6869, C++ without Qt) asking the same
// converters the same request: wall time from process start to exit and
// peak memory (maximum resident set) of each run, the reference, the text
// output and --json alternating in one run. Output goes to /dev/null for
// all three. Binds UDP port 6869 through the programs: run it in a private
// network namespace. Usage: fleet_read_bench [runs at 10,000 = 5]

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Starts one emulator process, learns its port from the first line it prints, then times child
// processes that read from it, one fleet size after another. For each size, main writes an
// inventory file, passes three command lines in turn to Run, and reduces the results to a median
// time and a largest peak memory per command. The emulator has to be up first, because each
// inventory line carries its port. A child that fails is counted, not fatal, and the count decides
// the exit code.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    double ms = 0;
    long maxRssKiB = 0;
    // Stays -1 when the program could not be spawned or was ended by a signal, so main's test for
    // non-zero catches both.
    int exit = -1;
};

// Runs `argv` with stdout to `out` (a descriptor; -1: /dev/null) and waits.
Sample Run(const std::vector<std::string>& args)
{
    // The pointers borrow the strings in args, which outlive the spawn; the cast is there because
    // posix_spawn takes non-const char pointers, and the null entry added last marks the end of
    // the list.
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only stdin and stdout are redirected, so a child's error messages still reach the terminal.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    Sample s;
    // Taken before the spawn, so that process creation and program loading count in the wall time.
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return s;
    }
    int status = 0;
    // wait4 reports the usage of this one child; getrusage with RUSAGE_CHILDREN would give the
    // largest of all children so far, and a small run after a big one would show the big one's
    // peak.
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    s.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    s.maxRssKiB = usage.ru_maxrss;
    s.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    posix_spawn_file_actions_destroy(&actions);
    return s;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // For an even count this is the upper of the two middle values: with 4 samples, index 2. The
    // list must not be empty, which holds as each size runs at least once.
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    // Text that is not a number gives 0 from atoi and is raised to 1.
    const int bigRuns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::size_t sizes[] = {1, 100, 1000, 10000};

    // The fleet, in a process of its own; its first line names its port.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<std::string> emuArgs{TOVREL_EMULATOR_PROGRAM, "--fleet", "10000", "--udp", "127.0.0.1:0", "--quiet"};
    std::vector<char*> emuArgv;
    for (auto& a : emuArgs)
        emuArgv.push_back(a.data());
    emuArgv.push_back(nullptr);
    pid_t emulator = 0;
    if (posix_spawn(&emulator, emuArgv[0], &actions, nullptr, emuArgv.data(), environ) != 0) {
        std::perror("tovrel-emulator");
        return 1;
    }
    ::close(pipeFds[1]);
    char line[256] = {};
    std::size_t got = 0;
    // Reads a byte at a time, up to the newline or end of file. At most 255 bytes are stored, so
    // the last byte of the zeroed buffer remains as terminator.
    while (got + 1 < sizeof line) {
        const ssize_t n = ::read(pipeFds[0], line + got, 1);
        if (n <= 0 || line[got] == '\n')
            break;
        ++got;
    }
    // The port is what follows the last colon; atoi stops at the newline still in the buffer. No
    // colon gives 0, which is refused below.
    const char* colon = std::strrchr(line, ':');
    const unsigned port = colon ? static_cast<unsigned>(std::atoi(colon + 1)) : 0;
    if (std::strncmp(line, "fleet ", 6) != 0 || port == 0) {
        std::fprintf(stderr, "the fleet did not start: %s\n", line);
        return 1;
    }

    std::printf("tovrelctl read of a fleet served by one tovrel-emulator --fleet process (port %u),\n"
                "against fleet_reference (C++, POSIX sockets, no Qt, at most 256 in flight as tovrelctl);\n"
                "median wall time, process start to exit, and peak resident memory; the three alternate.\n\n",
                port);
    std::printf("%7s %5s | %10s %10s %10s | %9s %9s %9s | %8s %8s %8s\n", "N", "runs", "ref ms", "text ms",
                "json ms", "text/ref", "json/ref", "json/txt", "ref KiB", "text KiB", "json KiB");
    const std::string dir = "/tmp/fleet_read_bench." + std::to_string(::getpid());
    ::mkdir(dir.c_str(), 0700);
    long rssText1 = 0, rssJson1 = 0, rssRef1 = 0;
    int failures = 0;
    for (const std::size_t n : sizes) {
        const std::string inventory = dir + "/inventory-" + std::to_string(n);
        if (FILE* f = std::fopen(inventory.c_str(), "w")) {
            for (std::size_t k = 0; k < n; ++k) {
                const std::uint32_t a = 0x7F000001u + static_cast<std::uint32_t>(k);
                std::fprintf(f, "%u.%u.%u.%u:%u\n", a >> 24, (a >> 16) & 255, (a >> 8) & 255, a & 255, port);
            }
            std::fclose(f);
        }
        const std::vector<std::string> ref{FLEET_REFERENCE_PROGRAM, inventory};
        const std::vector<std::string> text{TOVRELCTL_PROGRAM, "read", "--inventory", inventory, "--no-progress",
                                            "--wait", "0"};
        std::vector<std::string> json = text;
        json.push_back("--json");
        const int runs = n >= 10000 ? bigRuns : n >= 1000 ? 9 : 15;
        std::vector<double> tr, tt, tj;
        long mr = 0, mt = 0, mj = 0;
        for (int r = 0; r < runs; ++r) {
            // A different one first each time.
            const std::vector<std::string>* order[3] = {&ref, &text, &json};
            // Shifts the starting program so that none always runs first or after the same pause:
            // r = 1 gives text, json, ref and r = 2 gives json, ref, text.
            std::rotate(order, order + r % 3, order + 3);
            for (const auto* which : order) {
                const Sample s = Run(*which);
                // The reference exits with 3 when a converter stayed silent, so an incomplete read
                // counts as a failure too.
                if (s.exit != 0) {
                    std::fprintf(stderr, "N=%zu: %s exited %d\n", n, (*which)[0].c_str(), s.exit);
                    ++failures;
                }
                // Compares addresses, not contents: the entries of order point at these three
                // vectors.
                if (which == &ref) {
                    tr.push_back(s.ms);
                    mr = std::max(mr, s.maxRssKiB);
                } else if (which == &text) {
                    tt.push_back(s.ms);
                    mt = std::max(mt, s.maxRssKiB);
                } else {
                    tj.push_back(s.ms);
                    mj = std::max(mj, s.maxRssKiB);
                }
            }
        }
        const double r = Median(tr), t = Median(tt), j = Median(tj);
        std::printf("%7zu %5d | %10.1f %10.1f %10.1f | %9.2f %9.2f %9.2f | %8ld %8ld %8ld\n", n, runs, r, t, j, t / r,
                    j / r, j / t, mr, mt, mj);
        std::fflush(stdout);
        // Kept as the baseline for the growth figures, so N = 1 has to come before N = 10,000 in
        // sizes.
        if (n == 1) {
            rssText1 = mt;
            rssJson1 = mj;
            rssRef1 = mr;
        }
        if (n == 10000) {
            // Subtracting the N = 1 peak removes the fixed cost of the process, leaving that of
            // the 9,999 added converters: 19,998 KiB more would print as 2.00.
            std::printf("\nmemory growth per converter, N=1 to N=10,000: text %.2f KiB, json %.2f KiB, reference %.2f "
                        "KiB (aim: at most 2 KiB)\n",
                        static_cast<double>(mt - rssText1) / 9999.0, static_cast<double>(mj - rssJson1) / 9999.0,
                        static_cast<double>(mr - rssRef1) / 9999.0);
            std::printf("aims at N=10,000: text within 2x the reference (%.2f), --json within 1.2x the text (%.2f)\n",
                        t / r, j / t);
        }
        // Each inventory is deleted once its size is done, since rmdir below only removes an empty
        // directory.
        std::remove(inventory.c_str());
    }
    ::rmdir(dir.c_str());
    ::kill(emulator, SIGTERM);
    ::waitpid(emulator, nullptr, 0);
    return failures == 0 ? 0 : 1;
}
