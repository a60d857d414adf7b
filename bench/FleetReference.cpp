// The least a fleet read needs, for the fleet benchmark to measure tovrelctl
// against: C++ and POSIX sockets, no Qt. Reads the inventory (one
// a.b.c.d:port a line), binds UDP port 6869, sends each converter the
// read-all request with at most WINDOW in flight, takes each reply to the
// converter it came from, and prints one line a converter. A converter
// that has not answered within TIMEOUT ms of its request counts as silent.
// Usage: fleet_reference INVENTORY [WINDOW=256] [TIMEOUT=500]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Converter {
    std::uint32_t address = 0;  // host order
    std::uint16_t port = 0;
    int replyBytes = -1;  // -1: no reply yet
    Clock::time_point sent{};
};

bool ParseTarget(const char* line, Converter& c)
{
    unsigned a, b, d, e, port;
    if (std::sscanf(line, "%u.%u.%u.%u:%u", &a, &b, &d, &e, &port) != 5 || a > 255 || b > 255 || d > 255 ||
        e > 255 || port > 65535)
        return false;
    c.address = (a << 24) | (b << 16) | (d << 8) | e;
    c.port = static_cast<std::uint16_t>(port);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: fleet_reference INVENTORY [WINDOW] [TIMEOUT_MS]\n");
        return 2;
    }
    const std::size_t window = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 256;
    const auto timeout = std::chrono::milliseconds(argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 500);

    std::vector<Converter> fleet;
    if (FILE* f = std::fopen(argv[1], "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            Converter c;
            if (ParseTarget(line, c))
                fleet.push_back(c);
        }
        std::fclose(f);
    } else {
        std::perror(argv[1]);
        return 2;
    }
    std::unordered_map<std::uint64_t, std::size_t> byPeer;
    byPeer.reserve(fleet.size() * 2);
    for (std::size_t i = 0; i < fleet.size(); ++i)
        byPeer[(static_cast<std::uint64_t>(fleet[i].address) << 16) | fleet[i].port] = i;

    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(6869);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        std::perror("bind 6869");
        return 4;
    }
    int size = 1 << 22;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);

    static const unsigned char request[] = {0xA0, '0', '0', 'A', 0xFF};
    std::size_t next = 0, inFlight = 0, done = 0;
    std::deque<std::size_t> waiting;  // sent, in the order sent
    unsigned char buffer[2048];
    while (done < fleet.size()) {
        while (inFlight < window && next < fleet.size()) {
            Converter& c = fleet[next];
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(c.port);
            to.sin_addr.s_addr = htonl(c.address);
            ::sendto(fd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            c.sent = Clock::now();
            waiting.push_back(next++);
            ++inFlight;
        }
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 10);
        for (;;) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0)
                break;
            const auto it = byPeer.find((static_cast<std::uint64_t>(ntohl(from.sin_addr.s_addr)) << 16) |
                                        ntohs(from.sin_port));
            if (it == byPeer.end() || fleet[it->second].replyBytes >= 0 || fleet[it->second].sent == Clock::time_point{})
                continue;
            fleet[it->second].replyBytes = static_cast<int>(n);
            --inFlight;
            ++done;
        }
        // The oldest requests past their deadline are silent converters.
        const auto now = Clock::now();
        while (!waiting.empty() && (fleet[waiting.front()].replyBytes >= 0 || now - fleet[waiting.front()].sent > timeout)) {
            Converter& c = fleet[waiting.front()];
            if (c.replyBytes < 0) {
                c.replyBytes = 0;
                --inFlight;
                ++done;
            }
            waiting.pop_front();
        }
    }
    std::string out;
    out.reserve(fleet.size() * 40);
    std::size_t silent = 0;
    for (const Converter& c : fleet) {
        char line[64];
        std::snprintf(line, sizeof line, "%u.%u.%u.%u:%u: %d bytes\n", c.address >> 24, (c.address >> 16) & 255,
                      (c.address >> 8) & 255, c.address & 255, c.port, c.replyBytes);
        out += line;
        silent += c.replyBytes <= 0;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    ::close(fd);
    return silent == 0 ? 0 : 3;
}
