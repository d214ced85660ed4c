#pragma once
// A FormatSink that behaves like the decoder base (adopting a format makes it
// known unless refuseFormats is set) and records what it was asked, for the
// parser tests and the fuzz target.

#include <cstdint>
#include <vector>

#include "FormatSink.h"
#include "VideoInfo.h"

namespace nettest {

class FakeFormatSink : public vantel::FormatSink {
public:
    bool refuseFormats = false;  // as when no converter can be made
    std::vector<zepVideoInfo> adopted;

    bool formatNeedsAdopting(const zepVideoInfo& format, uint32_t compression,
                             uint8_t reserved) override {
        return !m_known || !vantel::sameFormat(format, m_format) || compression != m_compression ||
               reserved != m_reserved;
    }
    void adoptFormat(const zepVideoInfo& format, uint32_t compression, uint8_t reserved) override {
        adopted.push_back(format);
        m_format = format;
        m_compression = compression;
        m_reserved = reserved;
        m_known = !refuseFormats;
    }
    bool canStoreFrames() override { return m_known; }

private:
    bool m_known = false;
    zepVideoInfo m_format{};
    uint32_t m_compression = 0;
    uint8_t m_reserved = 0;
};

}  // namespace nettest
