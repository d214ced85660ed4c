#pragma once
// Names of Vantel's shared blocks, to see from outside whether one exists.

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace testsupport {

inline std::string blockName(unsigned short port) { return "ZEP_MEM_DATA_" + std::to_string(port); }
inline std::string blockPath(unsigned short port) { return "/dev/shm/" + blockName(port); }
inline bool blockExists(unsigned short port) {
    struct stat st {};
    return ::stat(blockPath(port).c_str(), &st) == 0;
}
inline void removeBlock(unsigned short port) { ::unlink(blockPath(port).c_str()); }

}  // namespace testsupport
