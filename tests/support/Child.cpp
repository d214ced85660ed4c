/*
 * Runs a program through posix_spawn with its output sent to a pipe, a file or /dev/null, and
 * reaps it exactly once. A positive m_pid means a process still to be reaped. wait() and
 * hasEnded() both reset it to -1, so no later signal() or destructor can hit a process id the
 * system has given to something else.
 */
#include "Child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

extern char** environ;

namespace testsupport {

namespace {

int statusOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

Child::Child(const std::vector<std::string>& argv, const Options& options) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    tamber::Pipe output;  // the write end closes here once the child has it
    if (options.pipeStdout) {
        // Close-on-exec keeps both pipe ends out of the new program; the dup2 below gives it a
        // copy without that flag as its standard output.
        output = tamber::makePipe(O_CLOEXEC);
        if (!output.readEnd) return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.pipeStdout)
        posix_spawn_file_actions_adddup2(&actions, output.writeEnd.get(), STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (!options.stderrFile.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.stderrFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Does no PATH search, and reports failure by its return value, not errno.
    if (posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    m_stdout = std::move(output.readEnd);
}

Child::~Child() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        wait();
    }
}

void Child::signal(int sig) {
    if (m_pid > 0) ::kill(m_pid, sig);
}

int Child::wait() {
    if (m_pid <= 0) return -1;
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    return statusOf(status);
}

bool Child::hasEnded() {
    if (m_pid <= 0) return true;
    int status = 0;
    // WNOHANG gives 0 while the process still runs. The status is kept in m_lastStatus because a
    // later wait() finds nothing to reap and returns -1.
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        m_lastStatus = statusOf(status);
        return true;
    }
    return false;
}

bool Child::read(std::vector<uint8_t>& bytes, double seconds) {
    if (!m_stdout) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    size_t got = 0;
    while (got < bytes.size()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (got == 0 && left.count() <= 0) return false;
        pollfd p{m_stdout.get(), POLLIN, 0};
        // Before the first byte poll waits only for the time left; after it, one second at a time
        // with no deadline.
        if (::poll(&p, 1, got == 0 ? static_cast<int>(left.count()) : 1000) <= 0) continue;
        const ssize_t n = ::read(m_stdout.get(), bytes.data() + got, bytes.size() - got);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace testsupport
