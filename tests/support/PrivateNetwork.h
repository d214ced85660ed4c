#pragma once
// A network namespace of the test's own, with only a loopback that carries
// multicast: peers that find each other by multicast (the tempo session)
// meet inside it, and nothing leaves the machine.

#include <string>

namespace testsupport {

// Moves the calling thread into a new network namespace and sets up its
// loopback. Must run before any thread starts: only threads made afterwards
// share the namespace. Returns why it could not be done; empty when done.
std::string enterPrivateNetwork();

}  // namespace testsupport
