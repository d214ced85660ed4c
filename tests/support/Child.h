#pragma once
// A child process started by the tests, killed and reaped when the object
// goes (a failed assertion never leaves one running).

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "UniqueFd.h"

namespace testsupport {

class Child {
public:
    struct Options {
        // Standard output to a pipe that read() takes from; otherwise it is
        // dropped.
        bool pipeStdout = false;
        // Standard error into this file (made or truncated); otherwise it
        // stays the test's.
        std::filesystem::path stderrFile;
    };

    // argv[0] is the program's path.
    explicit Child(const std::vector<std::string>& argv) : Child(argv, Options{}) {}
    Child(const std::vector<std::string>& argv, const Options& options);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return m_pid > 0; }
    void signal(int sig);
    // Waits for the end; the exit status, or -1 when killed or not running.
    int wait();
    // True once the process has ended (lastStatus() then holds its status).
    bool hasEnded();
    int lastStatus() const { return m_lastStatus; }

    // Fills bytes from the stdout pipe. False when nothing came within
    // seconds or the pipe ended; a read once begun is finished however long
    // it takes.
    bool read(std::vector<uint8_t>& bytes, double seconds);

private:
    pid_t m_pid = -1;
    int m_lastStatus = -1;
    tamber::UniqueFd m_stdout;
};

}  // namespace testsupport
