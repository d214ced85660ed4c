#include "PrivateNetwork.h"

#include <sched.h>
#include <unistd.h>

#include <cstdlib>

namespace testsupport {

std::string enterPrivateNetwork() {
    if (geteuid() != 0) return "needs root to make a network namespace";
    if (unshare(CLONE_NEWNET) != 0) return "unshare(CLONE_NEWNET) failed";
    // The new namespace's loopback is down and routes no multicast until told.
    if (std::system("ip link set lo up multicast on") != 0 ||
        std::system("ip route add 224.0.0.0/4 dev lo") != 0)
        return "could not set up multicast on the namespace's loopback (ip)";
    return {};
}

}  // namespace testsupport
