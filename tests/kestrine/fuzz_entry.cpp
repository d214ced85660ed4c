/*
 * Parses a byte string as a store and aborts if the result breaks a rule that must hold for every
 * accepted store. Rejected bytes end the check at once with false. Accepted ones have their names,
 * positions and curves tested, then go through a write, a second parse and a second write that
 * must give the same text.
 */
#include "fuzz_entry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "curve.h"
#include "store_xml.h"
#include "text.h"

namespace kestrine_test {

namespace {

[[noreturn]] void broken(const char* promise) {
    std::fprintf(stderr, "kestrine loader broke its promise: %s\n", promise);
    std::abort();
}

void checkCurve(const tbSequence& seq) {
    // Runs from -3/64 to 67/64, so phases just outside 0..1 are tried as well.
    for (int i = -3; i <= 67; ++i) {
        const double v = kestrine::evaluateCurve(seq, i / 64.0);
        // Written as a negated range test so that NaN, which fails both comparisons, aborts too.
        if (!(v >= 0.0 && v <= 1.0)) broken("curve stays in 0..1");
    }
}

}  // namespace

bool checkStoreBytes(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<kestrine::StoreData> store = kestrine::parseStore(bytes);
    if (!store) return false;

    for (const auto& kf : store->keyFrames) {
        if (!kestrine::isValidName(kf.name)) broken("keyframe names are valid");
        if (!(kf.position >= 0.0 && kf.position <= 1.0)) broken("keyframe positions in 0..1");
    }
    for (const auto& s : store->sequences) {
        if (!kestrine::isValidName(s.name)) broken("sequence names are valid");
        checkCurve(s.sequence);
    }
    checkCurve(store->current);

    // What was read is written back and reads again to the same thing.
    const std::string text = kestrine::writeStore(*store);
    const std::optional<kestrine::StoreData> again = kestrine::parseStore(text);
    if (!again) broken("a written store reads back");
    if (kestrine::writeStore(*again) != text) broken("writing is stable");
    if (std::memcmp(&again->current, &store->current, sizeof store->current) != 0) {
        broken("the current sequence survives");
    }
    return true;
}

}  // namespace kestrine_test
