// The memory the process may still take, read from made-up /proc and
// cgroup trees in a scratch folder: v1 and v2, a parent's limit tighter
// than the group's own, "max", garbage and missing files, a container's
// view of the hierarchy, and the budget made of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "MemoryLimit.h"
#include "TempDir.h"
#include "files.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t MiB = uint64_t{1} << 20;
constexpr uint64_t GiB = uint64_t{1} << 30;

const std::string kMeminfo =
    "MemTotal:       16777216 kB\n"  // 16 GiB
    "MemFree:         1048576 kB\n"
    "MemAvailable:   10485760 kB\n"  // 10 GiB
    "Buffers:           12345 kB\n";

const std::string kV1Mounts =
    "25 20 0:22 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw\n"
    "36 25 0:33 / /sys/fs/cgroup/cpu,cpuacct rw,relatime shared:9 - cgroup cgroup rw,cpu,cpuacct\n"
    "40 25 0:36 / /sys/fs/cgroup/memory rw,relatime shared:13 - cgroup cgroup rw,memory\n"
    "46 25 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";

const std::string kV2Mounts =
    "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
    "30 22 0:26 / /sys/fs/cgroup rw,nosuid,nodev shared:4 - cgroup2 cgroup2 rw,nsdelegate\n";

// A tree: files relative to the root, with their text.
using Tree = std::map<std::string, std::string>;

memorylimit::Memory ReadTree(const testsupport::TempDir& dir, const Tree& tree) {
    for (const auto& [name, text] : tree) {
        fs::create_directories((dir / name).parent_path());
        testsupport::writeFile(dir / name, text);
    }
    return memorylimit::Read(dir.path());
}

std::string Bytes(uint64_t n) { return std::to_string(n) + "\n"; }

}  // namespace

// Catches a limit that is not found (the group's folder put together
// wrongly, v1 or v2 not read, only the group's own limit and not a
// parent's), a reclaimable page counted as in use, "max" or junk taken for
// a number, and a missing file that breaks the reading: each tree gives
// what the process may use at most and what it may still take.
TEST(MemoryLimit, ReadsTheTightestLimitOfTheGroupAndItsAncestors) {
    const std::string v1 = "sys/fs/cgroup/memory/";
    const std::string v2 = "sys/fs/cgroup/";
    const struct Case {
        const char* name;
        Tree tree;
        uint64_t total;
        uint64_t available;
    } cases[] = {
        {"no groups: the machine's memory", {{"proc/meminfo", kMeminfo}}, 16 * GiB, 10 * GiB},
        {"v1: the group's limit, less its use without inactive file pages",
         {{"proc/self/cgroup", "5:cpu,cpuacct:/\n4:memory:/app/run\n0::/\n"},
          {"proc/self/mountinfo", kV1Mounts},
          {v1 + "memory.limit_in_bytes", "9223372036854771712\n"},
          {v1 + "app/memory.limit_in_bytes", "9223372036854771712\n"},
          {v1 + "app/run/memory.limit_in_bytes", Bytes(1536 * MiB)},
          {v1 + "app/run/memory.usage_in_bytes", Bytes(600 * MiB)},
          {v1 + "app/run/memory.stat",
           "cache 1\ninactive_file 7\ntotal_inactive_file " + Bytes(100 * MiB)}},
         1536 * MiB,
         1036 * MiB},
        {"v1: a parent's limit binds tighter than the group's own",
         {{"proc/self/cgroup", "4:memory:/app/run\n"},
          {"proc/self/mountinfo", kV1Mounts},
          {v1 + "app/memory.limit_in_bytes", Bytes(2 * GiB)},
          {v1 + "app/memory.usage_in_bytes", Bytes(1800 * MiB)},
          {v1 + "app/run/memory.limit_in_bytes", Bytes(3 * GiB)},
          {v1 + "app/run/memory.usage_in_bytes", Bytes(500 * MiB)}},
         2 * GiB,
         248 * MiB},
        {"v1: the hierarchical limit of ancestors out of view",
         {{"proc/self/cgroup", "4:memory:/run\n"},
          {"proc/self/mountinfo", kV1Mounts},
          {v1 + "run/memory.usage_in_bytes", Bytes(200 * MiB)},
          {v1 + "run/memory.stat", "hierarchical_memory_limit " + Bytes(1 * GiB)}},
         1 * GiB,
         824 * MiB},
        {"v2: memory.high below memory.max, a parent's max",
         {{"proc/self/cgroup", "0::/user.slice/app.scope\n"},
          {"proc/self/mountinfo", kV2Mounts},
          {v2 + "user.slice/memory.max", Bytes(3 * GiB)},
          {v2 + "user.slice/memory.high", "max\n"},
          {v2 + "user.slice/memory.current", Bytes(2900 * MiB)},
          {v2 + "user.slice/memory.stat", "anon 5\ninactive_file " + Bytes(400 * MiB)},
          {v2 + "user.slice/app.scope/memory.max", "max\n"},
          {v2 + "user.slice/app.scope/memory.high", Bytes(2 * GiB)},
          {v2 + "user.slice/app.scope/memory.current", Bytes(1 * GiB)}},
         2 * GiB,
         572 * MiB},
        {"v2: use over the limit leaves no room",
         {{"proc/self/cgroup", "0::/a\n"},
          {"proc/self/mountinfo", kV2Mounts},
          {v2 + "a/memory.max", Bytes(1 * GiB)},
          {v2 + "a/memory.current", Bytes(2 * GiB)}},
         1 * GiB,
         0},
        {"garbage and missing files set no limit",
         {{"proc/self/cgroup", "garbage\n::\n4:memory:relative\n4:memory:/g\n"},
          {"proc/self/mountinfo", "junk line\n- cgroup\n" + kV1Mounts},
          {v1 + "g/memory.limit_in_bytes", "12abc\n"},
          {v1 + "g/memory.usage_in_bytes", "-5\n"},
          {v1 + "memory.limit_in_bytes", "99999999999999999999999\n"},
          {v1 + "memory.stat", "hierarchical_memory_limit 0x40000000\n"}},
         16 * GiB,
         10 * GiB},
        {"the group's path below the mount's root (a container's view)",
         {{"proc/self/cgroup", "4:memory:/docker/abc\n"},
          {"proc/self/mountinfo",
           "40 25 0:36 /docker/abc /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n"},
          {v1 + "memory.limit_in_bytes", Bytes(1 * GiB)},
          {v1 + "memory.usage_in_bytes", Bytes(100 * MiB)}},
         1 * GiB,
         924 * MiB},
        {"a mount point with a space in its name",
         {{"proc/self/cgroup", "0::/g\n"},
          {"proc/self/mountinfo", "30 22 0:26 / /my\\040cgroups rw - cgroup2 none rw\n"},
          {"my cgroups/g/memory.max", Bytes(1 * GiB)}},
         1 * GiB,
         1 * GiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir("memory-limit");
        Tree tree = c.tree;
        tree.emplace("proc/meminfo", kMeminfo);
        const memorylimit::Memory memory = ReadTree(dir, tree);
        EXPECT_EQ(memory.totalBytes / MiB, c.total / MiB);
        EXPECT_EQ(memory.availableBytes / MiB, c.available / MiB);
    }
}

// Catches ancestors left out or walked past the top of the mount (a
// parent's limit ignored, or folders read that are not groups).
TEST(MemoryLimit, GroupsAreTheOwnThenEachAncestorUpToTheMount) {
    testsupport::TempDir dir("memory-groups");
    fs::create_directories(dir / "proc/self");
    testsupport::writeFile(dir / "proc/self/cgroup", "4:memory:/a/b/c\n0::/x\n");
    testsupport::writeFile(dir / "proc/self/mountinfo", kV1Mounts);
    const fs::path v1 = dir / "sys/fs/cgroup/memory";
    const fs::path v2 = dir / "sys/fs/cgroup/unified";
    const std::vector<fs::path> want = {v1 / "a/b/c", v1 / "a/b", v1 / "a", v1, v2 / "x", v2};
    EXPECT_EQ(memorylimit::Groups(dir.path()), want);
}

// Catches a budget that reaches into the reserve, counts the caller's own
// frames as someone else's (a budget that shrinks as it fills), or wraps
// below zero.
TEST(MemoryLimit, BudgetIsAShareCappedByWhatIsLeft) {
    const struct {
        uint64_t total, available;
        double share;
        std::size_t own;
        uint64_t budget;
    } cases[] = {
        {16 * GiB, 10 * GiB, 0.25, 0, 4 * GiB},
        {1536 * MiB, 1100 * MiB, 0.25, 0, 384 * MiB},
        {1536 * MiB, 700 * MiB, 0.25, 0, 188 * MiB},
        {1536 * MiB, 500 * MiB, 0.25, 0, 0},
        {1536 * MiB, 400 * MiB, 0.25, 300 * MiB, 188 * MiB},
        {1536 * MiB, 1100 * MiB, 1.0, 0, 588 * MiB},
        {1536 * MiB, 1100 * MiB, -1.0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.total / MiB) + " MiB, " + std::to_string(c.available / MiB) +
                     " MiB left, own " + std::to_string(c.own / MiB));
        EXPECT_EQ(memorylimit::Budget({c.total, c.available}, c.share, c.own, 512 * MiB) / MiB,
                  c.budget / MiB);
    }
}
