#pragma once
// Survives a shared mapping that another process shrinks. Touching a page of
// a shared-memory mapping past the end of its object raises SIGBUS, and the
// peer at the other end of a block can truncate it at any moment. Every
// mapping of a block is registered here for its whole life; a SIGBUS whose
// address lies inside a registered mapping is absorbed: anonymous zero pages
// are mapped over the mapping from the faulting page to its end, the access
// goes on (reading zeros, writing into private memory), and the mapping is
// marked faulted. Its owner checks the mark after each access and gives the
// block up. Faults anywhere else go to the handler that was installed
// before (or end the process as they would have).
//
// The registry is a fixed table of lock-free slots, so the signal handler
// reads it without locks or allocation, whichever thread faulted (also the
// caller's own thread reading a frame handed out in place).

#include <cstddef>
#include <cstdint>

namespace vantel {

class GuardedMapping {
public:
    GuardedMapping() = default;
    // Registers [base, base + size); valid() is false when no slot is free
    // or the handler could not be installed.
    GuardedMapping(void* base, size_t size);
    ~GuardedMapping();
    GuardedMapping(GuardedMapping&& other) noexcept;
    GuardedMapping& operator=(GuardedMapping&& other) noexcept;
    GuardedMapping(const GuardedMapping&) = delete;
    GuardedMapping& operator=(const GuardedMapping&) = delete;

    bool valid() const { return m_slot >= 0; }
    // A fault was absorbed inside the mapping: its contents from the fault
    // on are no longer the shared object's.
    bool faulted() const;

    // Slots in the table (mappings registered at the same time).
    static constexpr int kSlots = 1024;

private:
    void release();
    int m_slot = -1;
};

}  // namespace vantel
