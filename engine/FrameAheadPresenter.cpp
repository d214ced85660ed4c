// The presenter: turns the compact frames due first into bitmaps, off the
// GUI thread, into bitmaps it writes again and again (fresh memory for each
// would cost more than the expansion), so that a tick only picks them.
#include <algorithm>
#include <mutex>

#include "FrameAheadShared.h"
#include "movira.h"

using namespace frameahead;
using Pixels = FrameAhead::Pixels;

namespace {

// Below the GUI thread (a tick must not wait behind an expansion), above
// the worker (a frame due now matters more than one decoded for later).
constexpr int kPresenterNiceness = 5;

// With nothing to expand yet (the clip has just been opened), a bitmap
// made now spares a tick the fresh memory. Called and returns with the
// lock held; false when there was no memory or a stop came meanwhile.
bool MakeBlank(FrameAhead::Shared& s, std::unique_lock<std::mutex>& lock) {
    s.presenterIdle = false;
    ++s.presentedMaking;
    lock.unlock();
    Pixels made = framememory::Allocate(s.frameBytes);
    lock.lock();
    --s.presentedMaking;
    if (!made || s.stop) return false;
    framememory::Count(made, true);
    s.blank.push_back(std::move(made));
    return true;
}

}  // namespace

std::optional<uint32_t> FrameAhead::Shared::NextToPresent() const {
    if (owedCompact && !HasBitmap(owedFrame)) return owedFrame;
    const std::size_t ahead = std::min(coming.size(), kPresentAhead);
    for (std::size_t i = 0; i < ahead; ++i) {
        const uint32_t f = coming[i];
        const auto kept = frames.find(f);
        if (kept != frames.end() && kept->second.isCompact && !HasBitmap(f)) return f;
    }
    return std::nullopt;
}

FrameAhead::Pixels FrameAhead::Shared::CompactOf(uint32_t frame) const {
    // The shown frame may have left the kept ones since.
    if (owedCompact && frame == owedFrame) return owedCompact;
    return frames.at(frame).pixels;
}

bool FrameAhead::Shared::HasBitmap(uint32_t frame) const {
    return std::any_of(presented.begin(), presented.end(),
                       [frame](const Presented& p) { return p.frame == frame; });
}

FrameAhead::Pixels FrameAhead::Shared::FindPresented(uint32_t frame) {
    for (Presented& p : presented) {
        if (p.frame != frame) continue;
        p.lastUse = ++useClock;
        return p.bitmap;
    }
    return nullptr;
}

bool FrameAhead::Shared::RoomForBitmap() const {
    return presented.size() + blank.size() + presentedMaking < presentedCapacity;
}

FrameAhead::Pixels FrameAhead::Shared::TakeBitmap(bool forShowingNow, bool& allocate) {
    allocate = false;
    if (!blank.empty()) {
        Pixels bitmap = std::move(blank.back());
        blank.pop_back();
        framememory::Count(bitmap, false);
        return bitmap;
    }
    auto oldest = presented.end();
    for (auto it = presented.begin(); it != presented.end(); ++it) {
        // Held by the GUI thread (shown, or about to be), or made for a
        // frame due in a moment: not to be written over.
        if (it->bitmap.use_count() != 1) continue;
        if (!forShowingNow && rank[it->frame] < kPresentAhead) continue;
        if (oldest == presented.end() || it->lastUse < oldest->lastUse) oldest = it;
    }
    if (oldest != presented.end()) {
        Pixels bitmap = std::move(oldest->bitmap);
        presented.erase(oldest);
        framememory::Count(bitmap, false);
        return bitmap;
    }
    if (RoomForBitmap()) {
        allocate = true;
        ++presentedMaking;
    }
    return nullptr;
}

void FrameAhead::Shared::Present(uint32_t frame, Pixels bitmap, bool wasAllocated) {
    if (wasAllocated) --presentedMaking;
    if (frame == owedFrame) owedCompact.reset();
    if (!bitmap) return;
    framememory::Count(bitmap, true);
    presented.push_back({frame, std::move(bitmap), ++useClock});
}

FrameAhead::Pixels FrameAhead::Shared::TakeSpare() {
    if (spare.empty()) return nullptr;
    Pixels buffer = std::move(spare.back());
    spare.pop_back();
    framememory::Count(buffer, false);
    return buffer;
}

void FrameAhead::Shared::AddSpare(Pixels buffer) {
    if (!buffer || spare.size() >= kMaxSpare) return;
    framememory::Count(buffer, true);
    spare.push_back(std::move(buffer));
}

bool FrameAhead::Shared::Expand(const Pixels& compact, const Pixels& bitmap) const {
    return compact && bitmap &&
           qlExpandFrame(compact.get(), static_cast<unsigned>(compactBytes),
                         framememory::Writable(bitmap), static_cast<unsigned>(frameBytes)) == 1;
}

void frameahead::RunPresenter(std::shared_ptr<FrameAhead::Shared> s) {
    LowerThisThread(kPresenterNiceness);
    std::unique_lock<std::mutex> lock(s->mutex);
    while (!s->stop) {
        const std::optional<uint32_t> frame = s->NextToPresent();
        bool allocate = false;
        Pixels bitmap = frame ? s->TakeBitmap(false, allocate) : nullptr;
        if (!frame && s->RoomForBitmap() && MakeBlank(*s, lock)) continue;
        if (s->stop) break;
        if (!bitmap && !allocate) {
            // Nothing to expand, or every bitmap is in use: the next
            // wishes, or the next frame kept, wake it.
            s->presenterIdle = true;
            s->wake.wait(lock);
            continue;
        }
        s->presenterIdle = false;
        Pixels compact = s->CompactOf(*frame);
        s->presenting = true;
        lock.unlock();
        if (!bitmap) bitmap = framememory::Allocate(s->frameBytes);
        const bool made = s->Expand(compact, bitmap);
        lock.lock();
        s->presenting = false;
        if (s->stop) {
            // The stop waits until the frame is let go of.
            compact.reset();
            s->wake.notify_all();
            break;
        }
        s->Present(*frame, made ? bitmap : nullptr, allocate);
        if (!made) {
            // No memory, or a compact frame that does not expand (which the
            // library's own frames always do): the frame goes, so that it
            // is not tried again and again.
            if (bitmap) {
                const auto kept = s->frames.find(*frame);
                if (kept != s->frames.end() && kept->second.pixels == compact) {
                    s->frames.erase(kept);
                    s->state[*frame] = kFailed;
                }
            } else {
                compact.reset();  // a stop meanwhile finds nothing held
                s->presenterIdle = true;
                s->wake.wait(lock);
            }
        }
    }
    lock.unlock();
    s->presenterEnded = true;
}
