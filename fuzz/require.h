#pragma once

// The fuzz targets' harness: an invariant that breaks ends the run, so that
// libFuzzer keeps the input.

#include <cstdio>
#include <cstdlib>

namespace quillora::fuzz {

// An invariant broke: say which, and abort so libFuzzer keeps the input.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

inline void Require(bool holds, const char* what) {
    if (!holds) {
        Fail(what);
    }
}

} // namespace quillora::fuzz
