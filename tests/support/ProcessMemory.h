#pragma once
// This process's memory, to check that what a peer merely claims costs no
// memory, and to cut the address space short (sizes, never times).

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

namespace detail {
inline uint64_t statusKilobytes(const std::string& key) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind(key + ":", 0) != 0) continue;
        std::istringstream in(line.substr(key.size() + 1));
        uint64_t kb = 0;
        in >> kb;
        return kb;
    }
    return 0;
}
}  // namespace detail

// Starts a new peak: the kernel's high-water mark of resident memory drops
// to what is resident now. False when the kernel refuses.
inline bool resetPeakResident() {
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
    f.flush();
    return bool(f);
}

// Peak resident bytes since the last reset, and resident bytes now.
inline uint64_t peakResidentBytes() { return detail::statusKilobytes("VmHWM") * 1024; }
inline uint64_t residentBytes() { return detail::statusKilobytes("VmRSS") * 1024; }
// The address space in bytes, as RLIMIT_AS counts it.
inline uint64_t virtualBytes() { return detail::statusKilobytes("VmSize") * 1024; }

}  // namespace testsupport
