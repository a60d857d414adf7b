/* Under Wine, a UDP socket bound to 127.0.0.k (k > 1) sends from 127.0.0.1.
 *
 * Binds 127.0.0.5:7002, sends one datagram to 127.0.0.1:7003 and prints the
 * address getsockname() reports. A Linux receiver on 127.0.0.1:7003 sees
 * the sender:
 *   x86_64-w64-mingw32-gcc -o udpsource.exe UdpSourceAddress.c -lws2_32
 *   python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM);
 *     s.bind(("127.0.0.1", 7003)); print(s.recvfrom(64)[1])' &
 *   WINEDLLOVERRIDES=winemenubuilder.exe=d wine64 udpsource.exe
 * On Windows (and natively on Linux) the receiver prints ('127.0.0.5', 7002);
 * under Debian's wine64 8.0 it prints ('127.0.0.1', 7002), while getsockname
 * still says 127.0.0.5. The tests that tell converters or a stranger apart by
 * their loopback address are left out under Wine for this.
 */
#include <stdio.h>
#include <winsock2.h>

int main(void)
{
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    struct sockaddr_in local = {0};
    local.sin_family = AF_INET;
    local.sin_port = htons(7002);
    local.sin_addr.s_addr = inet_addr("127.0.0.5");
    if (bind(s, (struct sockaddr*)&local, sizeof local) != 0) {
        printf("bind failed: %d\n", WSAGetLastError());
        return 1;
    }
    struct sockaddr_in to = {0};
    to.sin_family = AF_INET;
    to.sin_port = htons(7003);
    to.sin_addr.s_addr = inet_addr("127.0.0.1");
    sendto(s, "x", 1, 0, (struct sockaddr*)&to, sizeof to);
    struct sockaddr_in name = {0};
    int len = sizeof name;
    getsockname(s, (struct sockaddr*)&name, &len);
    printf("bound to %s:%u\n", inet_ntoa(name.sin_addr), ntohs(name.sin_port));
    closesocket(s);
    return 0;
}
