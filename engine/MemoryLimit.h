#pragma once
// How much memory the process may still take: the machine's (/proc/meminfo)
// and that of the memory cgroups it lives in (a container, a systemd slice,
// a desktop that confines its apps), whose limit the kernel enforces by
// killing the process. A group's limit binds its members, and so does each
// ancestor's: all of them are read, every time (a few small files), so that
// a caller asking now and then sees memory run short while it runs.
//
// Read from the files under a root folder ("/" for the real ones), so that
// a made-up tree in a scratch folder stands in for them in tests: the
// process's groups from proc/self/cgroup, where each hierarchy is mounted
// from proc/self/mountinfo (mount points taken under the root), and
// proc/meminfo. cgroup v1 (memory.limit_in_bytes, memory.usage_in_bytes)
// and v2 (memory.max and memory.high, memory.current) are both read; in use
// is what a group holds less its inactive file pages (memory.stat), which
// the kernel takes back before it kills. A file that is missing or does not
// read as a number (v2's "max") sets no limit.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace memorylimit {

// The folders of the process's memory groups, its own first, then each
// ancestor up to the top of the mount it is seen through.
std::vector<std::filesystem::path> Groups(const std::filesystem::path& root);

struct Memory {
    uint64_t totalBytes = 0;      // what the process may use at most
    uint64_t availableBytes = 0;  // what it may still take
};

// The machine's memory (MemTotal, MemAvailable), less what the groups'
// limits leave: the lowest limit, and the least room left under any limit.
// Zero when proc/meminfo does not read.
Memory Read(const std::filesystem::path& root = "/");

// A budget for memory the caller holds, ownBytes of which it holds already
// (they count as in use in `memory`): min(total x share, available +
// ownBytes - reserveBytes), at least 0. The reserve is left to everything
// else.
std::size_t Budget(const Memory& memory, double share, std::size_t ownBytes, uint64_t reserveBytes);

}  // namespace memorylimit
