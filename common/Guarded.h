#pragma once
// The exported C functions of every library run their body inside guarded():
// nothing may be thrown across a C interface, so any exception becomes the
// function's fallback result. Header-only and internal, like WideUtf8.h.

namespace tamber {

// body() or, when it throws, fallback.
template <class R, class F>
R guarded(R fallback, F&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

// body(), with any exception swallowed (functions without a result).
template <class F>
void guarded(F&& body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

}  // namespace tamber
