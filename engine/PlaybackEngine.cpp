#include "PlaybackEngine.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <utility>

#include "Performance.h"
#include "kestrine.h"
#include "movira.h"

TickInputs PlaybackEngine::Inputs(const EngineNow& now) {
    TickInputs in;
    in.nowMs = now.tickMs;
    void* const video = m_model.m_video.get();
    in.hasVideo = video != nullptr;
    if (!video) return in;
    in.frameCount = qlGetFrameCount(video);
    in.playing = m_model.IsPlaying();
    if (in.playing) {
        in.frameRate = qlGetFrameRate(video);
        in.clipTime = now.clipTime;
        in.beatCount = m_model.BeatCount();
        in.position = [this](double phase) -> std::optional<double> {
            void* store = m_model.GetGlobalStore();
            if (!store) return std::nullopt;
            return tbGetCurrentPos(store, phase);
        };
    } else {
        // GTK gives no slider an empty range: a one-frame video's slider
        // runs 0..1. Only frames the video has are shown, and its one frame
        // stands at position 0.
        const int lastFrame = static_cast<int>(
            std::min<unsigned>(in.frameCount > 0 ? in.frameCount - 1 : 0, INT_MAX));
        in.sliderValue = std::min(m_model.Frame(), lastFrame);
        in.sliderMax = std::min(m_model.FrameMax(), lastFrame);
    }
    return in;
}

TickResult PlaybackEngine::Tick(const EngineNow& now, std::function<uint32_t(uint32_t)> pick) {
    m_in = Inputs(now);
    m_in.pick = std::move(pick);
    return m_clock.Tick(m_in, m_model.Clock());
}
