#pragma once
// What the UDP and TCP decoders share: opening on the port at the first poll
// (and again at the first poll after a change of port), polls that never
// block, handing out the waiting frame, and the gate that keeps completion
// handlers off a decoder that was closed or destroyed.
//
// Choices the wire format leaves open:
// - A new port takes effect at the next poll (the sockets are closed and
//   opened again), unless the reader holds a frame: then at the first poll
//   after it gave the frame back.
// - An open that fails (port in use) closes again; the next poll retries.
// - A transport that meets an error a retry on the worker would only meet
//   again at once (no descriptor left to accept with) asks for the retry at
//   the reader's next poll instead, so the worker never spins on it.
// - Handlers reach the decoder only through the gate (a mutex and a
//   generation, HandlerGate.h) they share with it: closing or destroying
//   moves the generation on under the mutex, so a handler that completes
//   later touches nothing of the decoder. Each transport's destructor calls
//   shutDown() before its sockets go.

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "FormatSink.h"
#include "HandlerGate.h"
#include "StreamDecoder.h"
#include "StreamThread.h"

namespace vantel {

class NetworkDecoder : public StreamDecoder, protected FormatSink {
public:
    bool hasNewFrame() final;
    bool waitForNewFrame(uint32_t timeoutMs) final;

    // For tests: the local port listened on, 0 while closed.
    uint16_t boundPort() const { return m_boundPort.load(); }

protected:
    explicit NetworkDecoder(const zepVideoInfo& outFormat);
    ~NetworkDecoder() override = default;

    uint8_t* lockFrame(uint32_t timeoutMs, uint32_t& size) final;
    void unlockFrame() final;

    // The transport's part, under the gate's mutex.
    // Opens on port, arms the first receive; throws when it cannot.
    virtual void openLocked(uint16_t port) = 0;
    // Closes the sockets and forgets every frame.
    virtual void closeLocked() = 0;
    // The frame that waits for the reader. Called on the reader's thread
    // without the mutex, only while one waits: the worker leaves that frame
    // alone until it is given back.
    virtual uint8_t* waitingFrame(uint32_t& size) = 0;
    // The reader gave the waiting frame back: acknowledge it, let the next
    // in, publish() whether one waits now.
    virtual void releaseLocked() = 0;
    // At a poll after retryAtNextPoll(), while open: arm again what the
    // worker left unarmed.
    virtual void retryLocked() {}

    // Under the gate's mutex: handler wrapped to run under the mutex and
    // only while the decoder was not closed since (HandlerGate::guard).
    template <class Handler>
    auto gated(Handler handler) const {
        return HandlerGate::guard(m_gate, std::move(handler));
    }
    // Handlers' view: whether the decoder is open.
    bool isOpen() const { return m_open; }
    void setBoundPort(uint16_t port) { m_boundPort = port; }
    // Tells the reader's thread whether a frame waits (worker or reader,
    // under the gate's mutex).
    void publish(bool frameWaiting) { m_complete.store(frameWaiting, std::memory_order_release); }
    // Worker, under the gate's mutex: retryLocked() at the reader's next
    // poll.
    void retryAtNextPoll() { m_retryWanted.store(true, std::memory_order_release); }
    // Closes for good; the transport's destructor calls it first.
    void shutDown();

    StreamThread m_worker;  // before the transports' sockets, which live on its io_context

private:
    bool formatNeedsAdopting(const zepVideoInfo& format, uint32_t compression,
                             uint8_t reserved) final {
        return needsRecvFormat(format, compression, reserved);
    }
    void adoptFormat(const zepVideoInfo& format, uint32_t compression, uint8_t reserved) final {
        setRecvFormat(format, compression, reserved);
    }
    bool canStoreFrames() final { return isFormatKnown(); }

    // Reader's thread.
    bool needsOpen() const { return !m_open || (hasAddressChanged() && !m_held); }
    bool open();
    // What every poll does first: open when needed (false: not open, or
    // just opened), then the retry asked for, if any.
    bool prepareForPoll();
    void closeAllLocked();

    std::shared_ptr<HandlerGate> m_gate = std::make_shared<HandlerGate>();
    std::atomic<bool> m_complete{false};
    std::atomic<bool> m_retryWanted{false};
    std::atomic<uint16_t> m_boundPort{0};
    bool m_open = false;  // written by the reader's thread under the gate
    bool m_held = false;  // reader's thread only: lockFrame handed the frame out
};

}  // namespace vantel
