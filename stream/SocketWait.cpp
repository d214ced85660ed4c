/*
 * Connects and sends on a non-blocking socket with waits bounded by steady-clock deadlines. Both
 * functions try the operation first and poll for writability only when it cannot proceed at once.
 * Connecting then reads the socket's pending error, while sending retries with the parts that
 * remain.
 */
#include "SocketWait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace vantel {

namespace {

using Clock = std::chrono::steady_clock;

// Waits until fd is writable or the deadline passes; false on timeout/error.
bool waitWritable(int fd, Clock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLOUT, 0};
        // Capped so the count fits an int: 2500 ms left is waited as 1000, 1000 and about 500.
        const int r = ::poll(&p, 1, int(std::min<long long>(left.count(), 1000)));
        if (r > 0) return true;  // writable, or an error the next call reports
        if (r < 0 && errno != EINTR) return false;
    }
}

}  // namespace

bool connectWithin(int fd, const sockaddr* address, socklen_t length,
                   std::chrono::milliseconds limit) {
    if (::connect(fd, address, length) == 0) return true;
    if (errno != EINPROGRESS && errno != EINTR) return false;
    if (!waitWritable(fd, Clock::now() + limit)) return false;
    // Writable only means the attempt has ended; SO_ERROR tells how.
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return false;
    return error == 0;
}

bool sendAllWithin(int fd, std::span<iovec> parts, SendLimits limits) {
    const auto start = Clock::now();
    auto lastProgress = start;
    while (!parts.empty()) {
        // Sending only empty parts would return 0 and make no progress.
        if (parts.front().iov_len == 0) {
            parts = parts.subspan(1);
            continue;
        }
        msghdr msg{};
        msg.msg_iov = parts.data();
        msg.msg_iovlen = std::min<size_t>(parts.size(), IOV_MAX);
        const ssize_t sent = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
        if (sent > 0) {
            lastProgress = Clock::now();
            size_t n = size_t(sent);
            // With parts of 10 and 20 bytes and 15 sent, the first is dropped and the second keeps
            // its last 15.
            while (n > 0 && !parts.empty()) {
                iovec& part = parts.front();
                const size_t take = std::min(n, part.iov_len);
                part.iov_base = static_cast<char*>(part.iov_base) + take;
                part.iov_len -= take;
                n -= take;
                if (part.iov_len == 0) parts = parts.subspan(1);
            }
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        // Progress moves the stall limit but not the total, and the earlier one ends the wait.
        const auto deadline = std::min(lastProgress + limits.stall, start + limits.total);
        if (!waitWritable(fd, deadline)) return false;
    }
    return true;
}

}  // namespace vantel
