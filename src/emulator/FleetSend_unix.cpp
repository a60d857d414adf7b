#include "emulator/FleetSend.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace tovrel::emulator {

bool FleetSupported()
{
    return true;
}

// Qt names the sender of a datagram in a way Linux overrides with the
// interface's first address, so the source is set here, by IP_PKTINFO's
// ipi_spec_dst.
bool SendFrom(qintptr fd, const QByteArray& bytes, std::uint32_t from, std::uint32_t to, quint16 port,
              std::string& error)
{
    sockaddr_in dest{};
    dest.sin_family = AF_INET;
    dest.sin_port = htons(port);
    dest.sin_addr.s_addr = htonl(to);
    iovec iov{const_cast<char*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr msg{};
    msg.msg_name = &dest;
    msg.msg_namelen = sizeof dest;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_spec_dst.s_addr = htonl(from);
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
    for (;;) {
        if (::sendmsg(static_cast<int>(fd), &msg, 0) == static_cast<ssize_t>(bytes.size()))
            return true;
        if (errno != EINTR) {
            error = std::strerror(errno);
            return false;
        }
    }
}

}  // namespace tovrel::emulator
