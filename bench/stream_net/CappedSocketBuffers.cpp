// Preloaded into vantel_net_bench (LD_PRELOAD) by a root user, gives the run
// the socket buffers an unprivileged process gets: SO_SNDBUF / SO_RCVBUF no
// larger than net.core.wmem_max / rmem_max of a default kernel (212992
// bytes, or CAPPED_SOCKET_BUFFER_BYTES), and no SO_SNDBUFFORCE /
// SO_RCVBUFFORCE. Both the raw loops and the transports see it.

#include <dlfcn.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>

namespace {

using SetSockOpt = int (*)(int, int, int, const void*, socklen_t);

int cap() {
    const char* text = std::getenv("CAPPED_SOCKET_BUFFER_BYTES");
    const int value = text ? std::atoi(text) : 0;
    return value > 0 ? value : 212992;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int setsockopt(int fd, int level, int name,
                                                                 const void* value,
                                                                 socklen_t length) {
    static const auto real = reinterpret_cast<SetSockOpt>(dlsym(RTLD_NEXT, "setsockopt"));
    if (level == SOL_SOCKET && (name == SO_SNDBUFFORCE || name == SO_RCVBUFFORCE)) {
        errno = EPERM;
        return -1;
    }
    if (level == SOL_SOCKET && (name == SO_SNDBUF || name == SO_RCVBUF) && length == sizeof(int)) {
        int bytes = *static_cast<const int*>(value);
        if (bytes > cap()) bytes = cap();
        return real(fd, level, name, &bytes, sizeof bytes);
    }
    return real(fd, level, name, value, length);
}
