// tovrelctl read of N = 1, 100, 1,000 and 10,000 converters, all served by
// one tovrel-emulator --fleet process, against a minimal reference
// (fleet_reference: one UDP socket on 6869, C++ without Qt) asking the same
// converters the same request: CPU time (user + system) and wall time from
// process start to exit and peak memory (maximum resident set) of each run,
// the reference, the text output and --json alternating in one run; then,
// at N = 10,000, the system calls of each (and of the fleet while it
// serves one read), counted by strace where the machine has it. Output goes
// to /dev/null for all three. Binds UDP port 6869 through the programs: run
// it in a private network namespace. Usage: fleet_read_bench [runs at 10,000 = 5]
// (TOVRELCTL=path and TOVREL_EMULATOR=path measure other builds' programs).

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ProcessBench.h"

using namespace tovrel::bench;

int main(int argc, char** argv)
{
    const int bigRuns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::size_t sizes[] = {1, 100, 1000, 10000};

    // The fleet, in a process of its own; its first line names its port.
    const std::string tovrelctl = Program("TOVRELCTL", TOVRELCTL_PROGRAM);
    Server fleet;
    if (!fleet.Start({Program("TOVREL_EMULATOR", TOVREL_EMULATOR_PROGRAM), "--fleet", "10000", "--udp", "127.0.0.1:0", "--quiet"}) ||
        fleet.FirstLine().rfind("fleet ", 0) != 0)
        return 1;
    const unsigned port = fleet.Port();

    std::printf("tovrelctl read of a fleet served by one tovrel-emulator --fleet process (port %u),\n"
                "against fleet_reference (C++, POSIX sockets, no Qt, at most 256 in flight as tovrelctl);\n"
                "medians of the CPU time (user + system) and the wall time, process start to exit, and peak\n"
                "resident memory; the three alternate, a different one first each time.\n\n",
                port);
    std::printf("%7s %5s | %8s %8s %8s | %8s %8s %8s | %8s %8s %8s | %8s %8s %8s | %8s %8s %8s\n", "N", "runs",
                "ref cpu", "txt cpu", "json cpu", "txt/ref", "json/ref", "json/txt", "ref ms", "text ms", "json ms",
                "txt/ref", "json/ref", "json/txt", "ref KiB", "text KiB", "json KiB");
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
        const std::vector<std::string> text{tovrelctl, "read", "--inventory", inventory, "--no-progress",
                                            "--wait", "0"};
        std::vector<std::string> json = text;
        json.push_back("--json");
        const int runs = n >= 10000 ? bigRuns : n >= 1000 ? 9 : 15;
        // Per program: wall, CPU, peak memory.
        std::vector<double> wall[3], cpu[3];
        long rss[3] = {0, 0, 0};
        const std::vector<std::string>* programs[3] = {&ref, &text, &json};
        for (int r = 0; r < runs; ++r) {
            for (int i = 0; i < 3; ++i) {
                const int which = (i + r) % 3;
                const Usage u = Run(*programs[which]);
                if (u.exit != 0) {
                    std::fprintf(stderr, "N=%zu: %s exited %d\n", n, (*programs[which])[0].c_str(), u.exit);
                    ++failures;
                }
                wall[which].push_back(u.wallMs);
                cpu[which].push_back(u.cpuMs);
                rss[which] = std::max(rss[which], u.maxRssKiB);
            }
        }
        const double cr = Median(cpu[0]), ct = Median(cpu[1]), cj = Median(cpu[2]);
        const double r = Median(wall[0]), t = Median(wall[1]), j = Median(wall[2]);
        std::printf("%7zu %5d | %8.1f %8.1f %8.1f | %8.2f %8.2f %8.2f | %8.1f %8.1f %8.1f | %8.2f %8.2f %8.2f | %8ld "
                    "%8ld %8ld\n",
                    n, runs, cr, ct, cj, ct / cr, cj / cr, cj / ct, r, t, j, t / r, j / r, j / t, rss[0], rss[1],
                    rss[2]);
        std::fflush(stdout);
        if (n == 1) {
            rssRef1 = rss[0];
            rssText1 = rss[1];
            rssJson1 = rss[2];
        }
        if (n == 10000) {
            std::printf("\nmemory growth per converter, N=1 to N=10,000: text %.2f KiB, json %.2f KiB, reference %.2f "
                        "KiB (aim: at most 2 KiB)\n",
                        static_cast<double>(rss[1] - rssText1) / 9999.0, static_cast<double>(rss[2] - rssJson1) / 9999.0,
                        static_cast<double>(rss[0] - rssRef1) / 9999.0);
            std::printf("aims at N=10,000: CPU time of the text within 1.5x the reference's (%.2f), of --json within "
                        "1.3x the text's (%.2f)\n",
                        ct / cr, cj / ct);
            std::printf("                  wall time of the text within 2x the reference's (%.2f), of --json within "
                        "1.2x the text's (%.2f)\n",
                        t / r, j / t);

            // System calls, counted once each by strace (which slows the
            // program it watches: these runs are not timed).
            SyscallWatch emulatorCalls;
            const bool watching = emulatorCalls.Start(fleet.Pid(), dir + "/emulator.strace");
            const auto textCalls = CountSyscalls(text, dir + "/text.strace");
            const SyscallCounts fleetCalls = watching ? emulatorCalls.Finish() : SyscallCounts{};
            const auto jsonCalls = CountSyscalls(json, dir + "/json.strace");
            const auto refCalls = CountSyscalls(ref, dir + "/ref.strace");
            if (!textCalls || !jsonCalls || !refCalls) {
                std::printf("\n(no strace on this machine: system calls not counted)\n");
            } else {
                const double dn = static_cast<double>(n);
                std::printf("\nsystem calls at N=10,000 (strace -f -c): total, datagram reads of any kind (recv*) per "
                            "converter\n");
                const auto line = [&](const char* who, const SyscallCounts& c) {
                    std::printf("  %-28s %8ld total   %6ld recv*   %.3f recv* per datagram\n", who, c.total,
                                c.Receives(), static_cast<double>(c.Receives()) / dn);
                };
                line("fleet_reference", *refCalls);
                line("tovrelctl read", *textCalls);
                line("tovrelctl read --json", *jsonCalls);
                if (watching)
                    line("tovrel-emulator --fleet", fleetCalls);
                std::printf("aim: one system call per datagram read\n");
            }
        }
        std::remove(inventory.c_str());
    }
    ::rmdir(dir.c_str());
    fleet.Stop();
    return failures == 0 ? 0 : 1;
}
