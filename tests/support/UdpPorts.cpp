/*
 * Gets loopback UDP port numbers by binding a socket to port 0 and asking the kernel which number
 * it chose.
 */
#include "UdpPorts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

BusyUdpPort::BusyUdpPort() {
    m_fd.reset(socket(AF_INET, SOCK_DGRAM, 0));
    if (!m_fd) return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (bind(m_fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(m_fd.get(), reinterpret_cast<sockaddr*>(&addr), &length) != 0)
        return;
    m_port = ntohs(addr.sin_port);
}

int freeUdpPort() {
    // The socket closes on return, so another process can take the port before the caller binds
    // it.
    const BusyUdpPort held;
    return held.port();
}

}  // namespace testsupport
