#pragma once
// Everything a store holds and its file keeps.

#include <string>
#include <vector>

#include "kestrine.h"
#include "sequence.h"

namespace kestrine {

struct KeyFrame {
    std::wstring name;
    double position = 0.0;  // 0..1
};

struct NamedSequence {
    std::wstring name;  // unique within a store
    tbSequence sequence{};
};

struct StoreData {
    double frameRate = 0.0;  // finite, >= 0
    unsigned frameCount = 0;
    std::vector<KeyFrame> keyFrames;       // in the order added; names may repeat
    std::vector<NamedSequence> sequences;  // in the order first saved
    tbSequence current = defaultSequence();
};

}  // namespace kestrine
