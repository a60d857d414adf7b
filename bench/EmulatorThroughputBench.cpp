// tovrel-emulator answering CLIENTS clients at once, against a bare server
// (bare_udp_server: one UDP socket, C++ without Qt, a canned reply): each
// client asks for the read-all, waits for the reply and asks again, EXCHANGES
// times. Per reply: the wall time (the clients' whole run over the replies
// they got) and the server's CPU time (user + system, from the kernel's
// per-thread accounting), for the bare server, the emulator's UDP front end
// (--udp) and its fleet (--fleet, each client asking a converter of its
// own), alternating in one run, a different one first each round; medians
// over the rounds. Then, where the machine has strace, the servers' system
// calls per reply over one more round each. Loopback only, ephemeral ports.
// Usage: emulator_throughput_bench [rounds=7] [exchanges=2000] [clients=8]
// (TOVREL_EMULATOR=path measures another build's emulator).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ProcessBench.h"

using namespace tovrel::bench;

namespace {

const unsigned char kReadAll[] = {0xA0, '0', '0', 'A', 0xFF};
constexpr std::size_t kReplySize = 83;

// CPU time of every thread of `pid` so far, in ms (the scheduler's
// nanosecond accounting, finer than the tick-counted times).
double CpuMs(pid_t pid)
{
    double ns = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        double onCpu = 0;
        if (in >> onCpu)
            ns += onCpu;
    }
    return ns / 1e6;
}

int ClientSocket(std::uint32_t server, unsigned port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(server);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        std::perror("client socket");
        return -1;
    }
    return fd;
}

// One request, its reply waited for; a lost one is asked again. False
// when the server stays silent for a second.
bool Exchange(int fd, std::vector<unsigned char>* reply = nullptr)
{
    unsigned char buffer[2048];
    for (int attempt = 0; attempt < 3; ++attempt) {
        ::send(fd, kReadAll, sizeof kReadAll, 0);
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n == static_cast<ssize_t>(kReplySize)) {
            if (reply)
                reply->assign(buffer, buffer + n);
            return true;
        }
    }
    return false;
}

struct Round {
    double wallUsPerReply = 0;
    double cpuUsPerReply = 0;
    bool ok = false;
};

// `clients` clients, client k asking `address(k)`:`port`, `exchanges` each
// after a short warm-up; the server's CPU time is taken over the timed part.
template <typename Address>
Round Load(pid_t server, unsigned port, int clients, int exchanges, Address address)
{
    std::vector<int> fds;
    for (int k = 0; k < clients; ++k)
        fds.push_back(ClientSocket(address(k), port));
    std::atomic<int> failed{0};
    std::barrier start(clients + 1), warmed(clients + 1), done(clients + 1);
    std::vector<std::thread> threads;
    for (int k = 0; k < clients; ++k)
        threads.emplace_back([&, fd = fds[static_cast<std::size_t>(k)]] {
            start.arrive_and_wait();
            for (int i = 0; i < 100; ++i)
                failed += !Exchange(fd);
            warmed.arrive_and_wait();
            for (int i = 0; i < exchanges; ++i)
                failed += !Exchange(fd);
            done.arrive_and_wait();
        });
    start.arrive_and_wait();
    warmed.arrive_and_wait();
    const double cpu0 = CpuMs(server);
    const auto t0 = std::chrono::steady_clock::now();
    done.arrive_and_wait();
    const auto t1 = std::chrono::steady_clock::now();
    const double cpu1 = CpuMs(server);
    for (auto& t : threads)
        t.join();
    for (int fd : fds)
        ::close(fd);
    const double replies = static_cast<double>(clients) * exchanges;
    Round r;
    r.wallUsPerReply = std::chrono::duration<double, std::micro>(t1 - t0).count() / replies;
    r.cpuUsPerReply = (cpu1 - cpu0) * 1e3 / replies;
    r.ok = failed == 0;
    return r;
}

std::string Hex(const std::vector<unsigned char>& bytes)
{
    std::string out;
    char two[3];
    for (unsigned char b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const int exchanges = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
    const int clients = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, 64) : 8;

    const std::string program = Program("TOVREL_EMULATOR", TOVREL_EMULATOR_PROGRAM);
    // The emulator's own read-all reply, for the bare server to send.
    std::vector<unsigned char> reply;
    {
        Server emulator;
        if (!emulator.Start({program, "--udp", "127.0.0.1:0", "--quiet"}))
            return 1;
        const int fd = ClientSocket(INADDR_LOOPBACK, emulator.Port());
        if (fd < 0 || !Exchange(fd, &reply)) {
            std::fprintf(stderr, "the emulator gave no read-all reply\n");
            return 1;
        }
        ::close(fd);
    }

    struct Kind {
        const char* name;
        std::vector<std::string> args;
        bool fleet;
    };
    const std::string fleetSize = std::to_string(clients);
    const Kind kinds[] = {
        {"bare_udp_server", {BARE_UDP_SERVER_PROGRAM, Hex(reply)}, false},
        {"tovrel-emulator --udp", {program, "--udp", "127.0.0.1:0", "--quiet"}, false},
        {"tovrel-emulator --fleet", {program, "--fleet", fleetSize, "--udp", "127.0.0.1:0", "--quiet"},
         true},
    };
    constexpr int kKinds = 3;
    const auto run = [&](const Kind& kind, SyscallCounts* calls) {
        Server server;
        if (!server.Start(kind.args))
            return Round{};
        SyscallWatch watch;
        const bool watching = calls && watch.Start(server.Pid(), "/tmp/emulator_throughput_bench." +
                                                                     std::to_string(::getpid()) + ".strace");
        const Round r = Load(server.Pid(), server.Port(), clients, exchanges, [&](int k) {
            return kind.fleet ? INADDR_LOOPBACK + static_cast<std::uint32_t>(k) : INADDR_LOOPBACK;
        });
        if (watching)
            *calls = watch.Finish();
        return r;
    };

    std::printf("%d clients, each asking for the read-all and waiting for its reply, %d times a round, %d rounds;\n"
                "per reply: wall time of the clients' run, server CPU time (user + system); medians; the\n"
                "servers alternate, a different one first each round.\n\n",
                clients, exchanges, rounds);
    std::vector<double> wall[kKinds], cpu[kKinds];
    int failures = 0;
    for (int r = 0; r < rounds; ++r) {
        for (int i = 0; i < kKinds; ++i) {
            const int which = (i + r) % kKinds;
            const Round got = run(kinds[which], nullptr);
            if (!got.ok) {
                std::fprintf(stderr, "round %d: %s left requests unanswered\n", r, kinds[which].name);
                ++failures;
            }
            wall[which].push_back(got.wallUsPerReply);
            cpu[which].push_back(got.cpuUsPerReply);
        }
    }
    std::printf("%-26s %14s %10s %16s %10s\n", "server", "wall us/reply", "x bare", "server cpu us", "x bare");
    for (int k = 0; k < kKinds; ++k)
        std::printf("%-26s %14.2f %10.2f %16.2f %10.2f\n", kinds[k].name, Median(wall[k]),
                    Median(wall[k]) / Median(wall[0]), Median(cpu[k]), Median(cpu[k]) / Median(cpu[0]));
    std::printf("aim: the emulator at %d clients within 1.2x the bare server's time per reply\n", clients);

    if (!Strace()) {
        std::printf("\n(no strace on this machine: system calls not counted)\n");
    } else {
        std::printf("\nsystem calls of the server per reply over one round (strace -f -c attached; not timed)\n");
        const double replies = static_cast<double>(clients) * (exchanges + 100);
        for (const Kind& kind : kinds) {
            SyscallCounts calls;
            run(kind, &calls);
            std::printf("  %-26s %6.2f in all   %6.2f recv*   %6.2f send*\n", kind.name,
                        static_cast<double>(calls.total) / replies, static_cast<double>(calls.Receives()) / replies,
                        static_cast<double>(calls.Of("sendto") + calls.Of("sendmsg") + calls.Of("send")) / replies);
        }
    }
    return failures == 0 ? 0 : 1;
}
