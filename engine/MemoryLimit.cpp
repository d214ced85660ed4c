#include "MemoryLimit.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

namespace memorylimit {

namespace {

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

// Decimal digits alone, as a number; nothing for anything else or an
// overflow.
std::optional<uint64_t> Digits(std::string_view text) {
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// A whole file holding one decimal number (and a line end); nothing for
// "max", a missing file or anything else.
std::optional<uint64_t> ReadNumber(const fs::path& path) {
    std::string text = ReadText(path);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return Digits(text);
}

// The value of `key` in a file of "key value" lines (memory.stat), or
// nothing.
std::optional<uint64_t> StatValue(const std::string& stat, std::string_view key) {
    std::istringstream in(stat);
    std::string name;
    std::string value;
    while (in >> name >> value)
        if (name == key) return Digits(value);
    return std::nullopt;
}

// mountinfo writes a space, tab, newline or backslash in a path as \ and
// three octal digits.
std::string Unescape(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string_view digits(field.data() + i + 1, 3);
            if (std::all_of(digits.begin(), digits.end(),
                            [](char c) { return c >= '0' && c <= '7'; })) {
                out += static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 +
                                         (digits[2] - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

struct Mount {
    std::string root;  // the hierarchy's folder seen at the mount point
    fs::path point;
};

// Where the memory hierarchy (v1: a "cgroup" mount with the memory
// controller; v2: the "cgroup2" mount) is mounted.
std::optional<Mount> FindMount(const std::string& mountInfo, bool v2) {
    for (const std::string& line : Split(mountInfo, '\n')) {
        std::istringstream in(line);
        std::vector<std::string> fields;
        std::string field;
        while (in >> field) fields.push_back(field);
        // id parent major:minor root point options [optional...] - type source super
        const auto dash = std::find(fields.begin(), fields.end(), "-");
        if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 4) continue;
        const std::string& type = dash[1];
        if (v2 ? type != "cgroup2" : type != "cgroup") continue;
        if (!v2) {
            const std::vector<std::string> options = Split(dash[3], ',');
            if (std::find(options.begin(), options.end(), "memory") == options.end()) continue;
        }
        return Mount{Unescape(fields[3]), Unescape(fields[4])};
    }
    return std::nullopt;
}

// The mount point, under the root.
fs::path MountFolder(const fs::path& root, const Mount& mount) {
    return (root / mount.point.relative_path()).lexically_normal();
}

// The group's folder: the mount point, and below it the group's path
// relative to the mount's root. A group outside what the mount shows (a
// container's view) is taken as the mount point itself, the nearest folder
// there is of it.
fs::path GroupFolder(const fs::path& root, const Mount& mount, const std::string& group) {
    const fs::path point = MountFolder(root, mount);
    const fs::path hierarchyRoot = fs::path(mount.root).lexically_normal();
    const fs::path path = fs::path(group).lexically_normal();
    const fs::path below = path.lexically_relative(hierarchyRoot);
    if (below.empty() || below == "." || *below.begin() == "..") return point;
    return (point / below).lexically_normal();
}

// Room under one limit: the limit less what the group holds, without the
// pages the kernel takes back first.
uint64_t RoomUnder(uint64_t limit, std::optional<uint64_t> usage,
                   std::optional<uint64_t> reclaimable) {
    uint64_t used = usage.value_or(0);
    used -= std::min(used, reclaimable.value_or(0));
    return limit - std::min(limit, used);
}

}  // namespace

std::vector<fs::path> Groups(const fs::path& root) {
    std::vector<fs::path> groups;
    const std::string mountInfo = ReadText(root / "proc/self/mountinfo");
    for (const std::string& line : Split(ReadText(root / "proc/self/cgroup"), '\n')) {
        // hierarchy-id:controllers:path; v2's line is "0::path".
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string id = line.substr(0, first);
        const std::vector<std::string> controllers =
            Split(line.substr(first + 1, second - first - 1), ',');
        const bool v2 = id == "0" && controllers.empty();
        if (!v2 && std::find(controllers.begin(), controllers.end(), "memory") == controllers.end())
            continue;
        const std::string group = line.substr(second + 1);
        if (group.empty() || group.front() != '/') continue;
        const std::optional<Mount> mount = FindMount(mountInfo, v2);
        if (!mount) continue;
        const fs::path top = MountFolder(root, *mount);
        for (fs::path dir = GroupFolder(root, *mount, group);; dir = dir.parent_path()) {
            groups.push_back(dir);
            if (dir == top || !dir.has_relative_path() || dir.parent_path() == dir) break;
        }
    }
    return groups;
}

Memory Read(const fs::path& root) {
    Memory memory;
    {
        std::istringstream meminfo(ReadText(root / "proc/meminfo"));
        std::string key;
        uint64_t value = 0;
        std::string unit;
        while (meminfo >> key >> value) {
            std::getline(meminfo, unit);
            if (key == "MemTotal:") memory.totalBytes = value * 1024;
            if (key == "MemAvailable:") memory.availableBytes = value * 1024;
        }
    }
    for (const fs::path& dir : Groups(root)) {
        const std::string stat = ReadText(dir / "memory.stat");
        // v1 counts the group's own descendants under total_*; v2 always.
        std::optional<uint64_t> reclaimable = StatValue(stat, "total_inactive_file");
        if (!reclaimable) reclaimable = StatValue(stat, "inactive_file");
        const std::optional<uint64_t> v1Usage = ReadNumber(dir / "memory.usage_in_bytes");
        const std::optional<uint64_t> usage =
            v1Usage ? v1Usage : ReadNumber(dir / "memory.current");
        // v1 also tells the lowest limit of the group's ancestors, those
        // outside the mount's view among them (what a container's own
        // usage is measured against there is not seen).
        const std::optional<uint64_t> limits[] = {
            ReadNumber(dir / "memory.limit_in_bytes"), ReadNumber(dir / "memory.max"),
            ReadNumber(dir / "memory.high"), StatValue(stat, "hierarchical_memory_limit")};
        for (const std::optional<uint64_t>& limit : limits) {
            if (!limit) continue;
            memory.totalBytes = std::min(memory.totalBytes, *limit);
            memory.availableBytes =
                std::min(memory.availableBytes, RoomUnder(*limit, usage, reclaimable));
        }
    }
    return memory;
}

std::size_t Budget(const Memory& memory, double share, std::size_t ownBytes,
                   uint64_t reserveBytes) {
    const double wanted = static_cast<double>(memory.totalBytes) * std::max(share, 0.0);
    const uint64_t free = memory.availableBytes + ownBytes;
    const double cap = free > reserveBytes ? static_cast<double>(free - reserveBytes) : 0.0;
    return static_cast<std::size_t>(std::min(wanted, cap));
}

}  // namespace memorylimit
