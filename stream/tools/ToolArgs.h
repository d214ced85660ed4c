#pragma once
// What both tools share: strict parsing of their command lines (numbers must
// be whole and in range, so a typo cannot quietly select another port) and a
// clean stop on SIGINT or SIGTERM.

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "vantel.h"

namespace vantel::tools {

class ArgReader {
public:
    ArgReader(int argc, char** argv) : m_argc(argc), m_argv(argv) {}
    bool more() const { return m_index < m_argc; }
    std::string next() { return m_argv[m_index++]; }
    // The value after an option; marks failure when there is none.
    std::string value() {
        if (m_index >= m_argc) {
            m_failed = true;
            return {};
        }
        return m_argv[m_index++];
    }
    bool failed() const { return m_failed; }

private:
    int m_argc;
    char** m_argv;
    int m_index = 1;
    bool m_failed = false;
};

inline bool parseInt(const std::string& text, long lo, long hi, long& out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

inline bool parseDouble(const std::string& text, double lo, double hi, double& out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !(v >= lo && v <= hi)) return false;
    out = v;
    return true;
}

inline bool parseProtocol(const std::string& text, int& out) {
    if (text == "udp")
        out = ZEP_PROTOCOL_UDP;
    else if (text == "tcp")
        out = ZEP_PROTOCOL_TCP;
    else if (text == "memory")
        out = ZEP_PROTOCOL_MEMORY;
    else
        return false;
    return true;
}

// Set by SIGINT or SIGTERM once installStopHandler() ran; the tool's loop
// ends and it lets go of its stream (a sender removes its shared block).
inline std::atomic<bool> stopRequested{false};

inline void installStopHandler() {
    struct sigaction sa {};
    sa.sa_handler = [](int) { stopRequested = true; };
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace vantel::tools
