#include "ThreadRegistry.h"

#include <algorithm>

namespace vantel {

namespace {

enum SlotState : int { kNoRecord = 0, kLive = 1, kEnded = 2 };

// Trivially destructible, so it can be read at any time, also after the slot
// below has been destroyed at thread end.
thread_local int t_state = kNoRecord;

struct Slot {
    std::unique_ptr<ThreadRegistry> record;
    ~Slot() {
        // Calls made while the handles go down find no record.
        t_state = kEnded;
        record.reset();
    }
};
thread_local Slot t_slot;

template <class T>
void destroyFrom(std::vector<std::unique_ptr<T>>& list, const void* handle) {
    std::vector<std::unique_ptr<T>> doomed;
    for (auto& p : list)
        if (p.get() == handle) doomed.push_back(std::move(p));
    std::erase(list, nullptr);
    // Destroyed after the list is consistent again: a destructor may call in.
    doomed.clear();
}

template <class T>
void destroyInOrder(std::vector<std::unique_ptr<T>>& list) {
    std::vector<std::unique_ptr<T>> doomed;
    doomed.swap(list);
    for (auto& p : doomed) p.reset();
}

}  // namespace

ThreadRegistry::~ThreadRegistry() { destroyAll(); }

ThreadRegistry* ThreadRegistry::current() {
    if (t_state == kEnded) return nullptr;
    if (!t_slot.record) {
        try {
            t_slot.record = std::make_unique<ThreadRegistry>();
        } catch (...) {
            return nullptr;
        }
        t_state = kLive;
    }
    return t_slot.record.get();
}

void ThreadRegistry::endCurrentThread() {
    if (t_state == kLive && t_slot.record) t_slot.record->destroyAll();
}

StreamEncoder* ThreadRegistry::add(std::unique_ptr<StreamEncoder> encoder) {
    m_encoders.push_back(std::move(encoder));
    return m_encoders.back().get();
}

StreamDecoder* ThreadRegistry::add(std::unique_ptr<StreamDecoder> decoder) {
    m_decoders.push_back(std::move(decoder));
    return m_decoders.back().get();
}

void ThreadRegistry::destroyEncoder(const void* handle) { destroyFrom(m_encoders, handle); }
void ThreadRegistry::destroyDecoder(const void* handle) { destroyFrom(m_decoders, handle); }

void ThreadRegistry::destroyAll() {
    destroyInOrder(m_decoders);
    destroyInOrder(m_encoders);
}

}  // namespace vantel
