// The least a converter's LAN side can be, for the emulator benchmark to
// measure tovrel-emulator against: C++ and POSIX sockets, no Qt. One UDP
// socket on 127.0.0.1 (a free port, named on the first line as the emulator
// names its own: "udp 127.0.0.1:PORT"); every datagram that is exactly the
// read-all request is answered, to its sender, with REPLY; anything else is
// dropped. Runs until it is killed.
// Usage: bare_udp_server REPLY_HEX

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2 || std::strlen(argv[1]) % 2 != 0) {
        std::fprintf(stderr, "usage: bare_udp_server REPLY_HEX\n");
        return 2;
    }
    std::vector<unsigned char> reply;
    for (const char* p = argv[1]; *p; p += 2) {
        unsigned byte = 0;
        if (std::sscanf(p, "%2x", &byte) != 1)
            return 2;
        reply.push_back(static_cast<unsigned char>(byte));
    }

    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        std::perror("bind");
        return 4;
    }
    std::printf("udp 127.0.0.1:%u\n", ntohs(local.sin_port));
    std::fflush(stdout);

    static const unsigned char request[] = {0xA0, '0', '0', 'A', 0xFF};
    unsigned char buffer[2048];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, -1);
        for (;;) {
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n =
                ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n < 0)
                break;
            if (n == static_cast<ssize_t>(sizeof request) && std::memcmp(buffer, request, sizeof request) == 0)
                ::sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
        }
    }
}
