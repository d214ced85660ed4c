#pragma once
// Helpers for the shared-memory tests: block names, deadline polling (never
// timing assertions) and child processes that are always reaped.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace shmtest {

// Every test uses its own block number, so tests can run in parallel.
constexpr unsigned short kBasePort = 40000;

inline std::string blockName(unsigned short port) {
    return "ZEP_MEM_DATA_" + std::to_string(port);
}
inline std::string blockPath(unsigned short port) { return "/dev/shm/" + blockName(port); }
inline bool blockExists(unsigned short port) {
    struct stat st{};
    return ::stat(blockPath(port).c_str(), &st) == 0;
}
inline void removeBlock(unsigned short port) { ::unlink(blockPath(port).c_str()); }

// Polls until pred holds or a generous deadline passes ("recovers", not "is
// fast": the machines are shared and noisy).
inline bool eventually(const std::function<bool()>& pred, double seconds = 10.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pred();
}

// A child process, killed and reaped when the object goes.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            wait();
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return m_pid > 0; }
    void signal(int sig) {
        if (m_pid > 0) ::kill(m_pid, sig);
    }
    // Waits for the end; the exit status, or -1 when killed or not running.
    int wait() {
        if (m_pid <= 0) return -1;
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    bool hasEnded() {
        if (m_pid <= 0) return true;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_lastStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return true;
        }
        return false;
    }
    int lastStatus() const { return m_lastStatus; }

private:
    pid_t m_pid = -1;
    int m_lastStatus = -1;
};

}  // namespace shmtest
