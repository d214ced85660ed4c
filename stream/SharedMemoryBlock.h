#pragma once
// One attachment to a named POSIX shared-memory object (Boost.Interprocess),
// mapped whole: the descriptor, the mapping, and the cross-process lock and
// liveness marks that go with them.
//
// The block layout has no room to record who is alive, so liveness lives
// outside it, in open-file-description locks on the object's descriptor
// (released by the kernel when the holder dies, and distinct per open even
// inside one process):
//   byte 0  write lock: held by the living sender for its whole attachment
//   byte 1  read locks: held by every living receiver
//   byte 2  write lock: held around every hold of the lock word at offset 0
// The lock word itself stays the lock: a peer that follows only the block's
// own protocol takes the word without the guard. So the guard's holder still
// waits for the word, and takes it over only when it has stayed set for
// about a second (its holder died, or never lets go). Every wait is bounded.
//
// The peer can also shrink the object under the mapping: the mapping is
// guarded (FaultGuard.h), and faulted() tells that it no longer shows the
// object, after which the block is to be given up.

#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "FaultGuard.h"
#include "SharedFrameBlock.h"

namespace vantel {

class SharedMemoryBlock {
public:
    // Creates the named object (mode 0600) of size bytes as its sender. A
    // name left behind by a dead sender is replaced; a name held by a living
    // one gives null, as does any other failure; why (when given) then
    // says what stood in the way, in a few words.
    static std::unique_ptr<SharedMemoryBlock> create(const std::string& name, size_t size,
                                                     std::string* why = nullptr);
    // Opens an existing object as a receiver; null when there is none or it
    // cannot be mapped.
    static std::unique_ptr<SharedMemoryBlock> open(const std::string& name);

    // Unmaps; the sender also removes the name (when it still names this
    // object). The descriptor's locks go with it.
    ~SharedMemoryBlock();
    SharedMemoryBlock(const SharedMemoryBlock&) = delete;
    SharedMemoryBlock& operator=(const SharedMemoryBlock&) = delete;

    // Sender: gives the name and the sender mark up now (as the destructor
    // would) but keeps the mapping, for memory of it still lent out; a new
    // block may then be made under the same name.
    void leave();

    SharedFrameBlock view() const { return SharedFrameBlock(m_base, m_size); }
    size_t size() const { return m_size; }

    // Takes the lock word (compare-and-swap 0 -> 1; after retrying on the
    // spot for up to kSpinBound, 1 ms between tries). Waiting for the guard
    // of a stuck peer of ours: the first wait on an attachment may last
    // about a second; after one that timed out, waits are single tries until
    // the lock is had again, so such a peer costs at most about a second
    // once. With the guard had, a word found set is waited for, and taken
    // over when it stayed set at every try for kLockBound (so a dead holder
    // costs about a second, once). False: not taken.
    bool lock();
    void unlock();

    // A SIGBUS was absorbed inside the mapping (the object was shrunk):
    // nothing read from it since can be trusted; give the block up.
    bool faulted() const { return m_guard.faulted(); }
    // The object is still at least as large as the mapping, and no fault
    // was absorbed.
    bool isWhole() const;

    // Sleeps until the word no longer holds expected, a wake on it, or the
    // timeout (a futex on the shared mapping, so it works across processes).
    static void waitOnWord(uint32_t* word, uint32_t expected, std::chrono::microseconds timeout);
    // Wakes every receiver sleeping on the word.
    static void wakeWord(uint32_t* word);

    // Whether a living sender holds this object (from the receiver's side).
    bool isSenderAlive() const;
    // Whether any living receiver holds this object (from the sender's side).
    bool areReceiversAlive() const;

    // How long a wait may last before it gives up.
    static constexpr std::chrono::milliseconds kLockBound{1000};
    // How long a wait retries on the spot before it sleeps between tries.
    static constexpr std::chrono::microseconds kSpinBound{50};

private:
    struct Key {
        explicit Key() = default;
    };

public:
    // Use create or open.
    SharedMemoryBlock(Key, std::string name, boost::interprocess::shared_memory_object object);

private:
    bool map();
    int fd() const;
    bool stillNamesThisObject() const;

    std::string m_name;
    boost::interprocess::shared_memory_object m_object;
    boost::interprocess::mapped_region m_region;
    uint8_t* m_base = nullptr;
    size_t m_size = 0;
    GuardedMapping m_guard;  // after m_region: unregistered before the unmapping
    bool m_isSender = false;
    bool m_isStalled = false;
};

}  // namespace vantel
