// "Stream:" through the window: the port locked while streaming, the
// encoder made at the first frame change and kept until the port or the
// video size changes, deleted when unticked and with the window; and a
// receiving program (vantel-recv, another process) that gets the played
// frames as packed R, G, B at the video's size. Shared blocks 43000 to
// 43009 are this file's own.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <wx/checkbox.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>

#include "AppTestSupport.h"
#include "PlaybackTestSupport.h"
#include "StreamOutput.h"
#include "clips.h"
#include "movira.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kTogglePort = 43000;
constexpr int kOtherPort = 43001;
constexpr int kReceiverPort = 43002;

bool BlockExists(int port) { return fs::exists("/dev/shm/ZEP_MEM_DATA_" + std::to_string(port)); }

fs::path Clip(const fs::path& dir, const std::string& name, int width, int height, int frames) {
    testsupport::ClipSpec spec;
    spec.width = width;
    spec.height = height;
    spec.frames = frames;
    return testsupport::makeClip(dir, name, spec);
}

// vantel-recv on one shared block, its frames read from a pipe; ended
// (by its own process id) with the test.
class ReceiverProcess {
public:
    ReceiverProcess(int port, const fs::path& errorLog) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        m_fd = fds[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorLog.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const std::string portText = std::to_string(port);
        std::vector<char*> argv = {const_cast<char*>(VANTEL_RECV),
                                   const_cast<char*>("--port"),
                                   const_cast<char*>(portText.c_str()),
                                   const_cast<char*>("--timeout"),
                                   const_cast<char*>("60"),
                                   nullptr};
        if (posix_spawn(&m_pid, VANTEL_RECV, &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
    }
    ~ReceiverProcess() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
        if (m_fd >= 0) close(m_fd);
    }
    ReceiverProcess(const ReceiverProcess&) = delete;
    ReceiverProcess& operator=(const ReceiverProcess&) = delete;

    bool Started() const { return m_pid > 0 && m_fd >= 0; }

    // One frame of bytes, or false when none came within seconds.
    bool Read(std::vector<uint8_t>& frame, double seconds) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        size_t got = 0;
        while (got < frame.size()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (got == 0 && left.count() <= 0) return false;
            pollfd p{m_fd, POLLIN, 0};
            // A frame begun is read to its end, however long it takes.
            if (poll(&p, 1, got == 0 ? static_cast<int>(left.count()) : 1000) <= 0) continue;
            const ssize_t n = read(m_fd, frame.data() + got, frame.size() - got);
            if (n <= 0) return false;
            got += static_cast<size_t>(n);
        }
        return true;
    }

private:
    pid_t m_pid = -1;
    int m_fd = -1;
};

// Frame n of the clip as it must arrive: Movira's rows in their order, each
// pixel's bytes turned from B, G, R into R, G, B, the row fill dropped.
std::vector<uint8_t> ExpectedFrame(void* video, unsigned n) {
    qlSetPositionFrame(video, n);
    const unsigned w = qlGetWidth(video);
    const unsigned h = qlGetHeight(video);
    const uint8_t* src = qlGetFrame(video);
    const size_t stride = static_cast<size_t>(testsupport::paddedRowBytes(static_cast<int>(w)));
    std::vector<uint8_t> out;
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            const uint8_t* p = src + y * stride + x * 3;
            out.insert(out.end(), {p[2], p[1], p[0]});
        }
    return out;
}

// The number a received frame carries (its rows come bottom row first).
int NumberOf(const std::vector<uint8_t>& frame, int w, int h) {
    std::vector<uint8_t> topDown(frame.size());
    const size_t row = static_cast<size_t>(w) * 3;
    for (int y = 0; y < h; ++y) std::copy_n(&frame[(h - 1 - y) * row], row, &topDown[y * row]);
    return testsupport::readFrameNumberPacked(topDown.data(), w, h, 3, 1);
}

}  // namespace

using StreamTest = AppTest;

// Catches a "Port:" left usable while streaming, an encoder made before a
// frame changes or remade at every frame, a port change or a new video
// size that keeps the old encoder (or a same-size video that drops it), and
// an encoder left alive when "Stream:" is unticked or the window goes (its
// shared block would stay).
TEST_F(StreamTest, EncoderLivesFromFirstFrameChangeUntilUntickedOrPortOrSizeChange) {
    FakeClocks clocks;
    EditorWindow* w = MakeWindow();
    OpenForTicking(w, Clip(m_dir, "a", 160, 120, 12));
    w->m_portSpin->SetValue(kTogglePort);
    Tick(w);
    const StreamOutput& output = StreamOutput::Process();
    const int made = output.EncodersCreated();

    SetStreaming(w, true);
    EXPECT_FALSE(w->m_portSpin->IsEnabled());
    Tick(w);  // the same frame: nothing made, nothing sent
    EXPECT_EQ(w->m_encoder, nullptr);
    EXPECT_FALSE(BlockExists(kTogglePort));

    for (int frame : {5, 6, 7}) {
        w->m_positionSlider->SetValue(frame);
        Tick(w);
    }
    EXPECT_NE(w->m_encoder, nullptr);
    EXPECT_EQ(output.EncodersCreated(), made + 1);
    EXPECT_TRUE(BlockExists(kTogglePort));

    SetStreaming(w, false);
    EXPECT_EQ(w->m_encoder, nullptr);
    EXPECT_TRUE(w->m_portSpin->IsEnabled());
    EXPECT_FALSE(BlockExists(kTogglePort));
    w->m_positionSlider->SetValue(8);
    Tick(w);
    EXPECT_EQ(w->m_encoder, nullptr) << "sent while not streaming";

    // A port set while not streaming counts from the next start.
    w->m_portSpin->SetValue(kOtherPort);
    SetStreaming(w, true);
    w->m_positionSlider->SetValue(9);
    Tick(w);
    EXPECT_EQ(output.EncodersCreated(), made + 2);
    EXPECT_TRUE(BlockExists(kOtherPort));
    EXPECT_FALSE(BlockExists(kTogglePort));

    OpenForTicking(w, Clip(m_dir, "same-size", 160, 120, 4));  // slider back at 0
    Tick(w);
    EXPECT_EQ(output.EncodersCreated(), made + 2) << "same size: the encoder stays";
    OpenForTicking(w, Clip(m_dir, "other-size", 96, 64, 4));
    w->m_positionSlider->SetValue(1);
    Tick(w);
    EXPECT_EQ(output.EncodersCreated(), made + 3) << "another size: a new encoder";
    EXPECT_NE(w->m_encoder, nullptr);

    DestroyWindow();
    EXPECT_FALSE(BlockExists(kOtherPort)) << "the window's end must delete the encoder";
}

// Catches frames that leave in the wrong byte order, with their row fill,
// at the wrong size or format, or not at all, when a 101-pixel-wide clip
// (rows of 303 bytes, 304 with fill) plays with "Stream:" ticked and
// vantel-recv takes them in another process.
TEST_F(StreamTest, ReceiverInAnotherProcessGetsThePlayedFramesAsPackedRgb) {
    constexpr int kWidth = 101;
    constexpr int kHeight = 75;
    constexpr int kFrames = 16;
    const fs::path clip = Clip(m_dir, "odd", kWidth, kHeight, kFrames);
    void* reference = qlOpen(clip.wstring().c_str());
    ASSERT_NE(reference, nullptr);
    std::unique_ptr<void, void (*)(void*)> closeReference(reference, qlClose);

    FakeClocks clocks;
    EditorWindow* w = MakeWindow();
    OpenForTicking(w, clip);
    w->m_portSpin->SetValue(kReceiverPort);
    SetStreaming(w, true);
    SetPlaying(w, true);
    ReceiverProcess receiver(kReceiverPort, m_dir / "recv.log");
    ASSERT_TRUE(receiver.Started());

    // Each tick moves the clip clock on by one frame (the middle of it).
    std::vector<int> played;
    const auto playNext = [&] {
        const int frame = static_cast<int>(played.size()) % kFrames;
        clocks.SetClipTime(kFrames / 25.0 * 1000 + (frame + 0.5) / 25.0);
        Tick(w);
        played.push_back(frame);
    };

    std::vector<int> received;
    std::vector<uint8_t> bytes(static_cast<size_t>(kWidth) * kHeight * 3);
    const auto check = [&] {
        const int n = NumberOf(bytes, kWidth, kHeight);
        ASSERT_GE(n, 0) << "a received frame carries no number";
        ASSERT_LT(n, kFrames);
        EXPECT_TRUE(bytes == ExpectedFrame(reference, static_cast<unsigned>(n)))
            << "frame " << n << " differs from the clip's";
        received.push_back(n);
    };
    // Until the receiver has attached: a new frame every tenth of a second.
    while (received.empty() && played.size() < 600) {
        playNext();
        if (receiver.Read(bytes, 0.1)) check();
    }
    ASSERT_FALSE(received.empty()) << "vantel-recv received nothing";
    while (receiver.Read(bytes, 0.5)) check();  // what was queued before
    // Then one frame at a time, each waited for: two whole loops of the clip.
    for (int i = 0; i < 2 * kFrames; ++i) {
        playNext();
        ASSERT_TRUE(receiver.Read(bytes, 30)) << "frame " << played.back() << " never came";
        check();
    }
    while (receiver.Read(bytes, 0.5)) check();  // one late from before, at most
    EXPECT_EQ(received.back(), played.back());
    // Received in the order played, each at most once per play.
    size_t at = 0;
    for (int n : received) {
        while (at < played.size() && played[at] != n) ++at;
        ASSERT_LT(at, played.size()) << "frame " << n << " came out of order";
        ++at;
    }

    std::ifstream log(m_dir / "recv.log");
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("format 101x75 depth 1 orientation 2"), std::string::npos)
        << text.str();
}
