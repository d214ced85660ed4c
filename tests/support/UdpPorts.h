#pragma once
// UDP ports on the loopback address for tests of programs that listen.

#include "UniqueFd.h"

namespace testsupport {

// A UDP socket bound to a port the system picked on 127.0.0.1, held until
// this goes: the port is busy for anyone else meanwhile.
class BusyUdpPort {
public:
    BusyUdpPort();
    BusyUdpPort(const BusyUdpPort&) = delete;
    BusyUdpPort& operator=(const BusyUdpPort&) = delete;

    // The port held; 0 when no socket could be bound.
    int port() const { return m_port; }

private:
    tamber::UniqueFd m_fd;
    int m_port = 0;
};

// A loopback UDP port that was free a moment ago (0 when none could be had).
int freeUdpPort();

}  // namespace testsupport
