#pragma once

// The harness of the checks that build without Qt or a test framework, so
// that any compiler (a Windows cross-compiler under Wine too) can build and
// run them: a check that does not hold says so and the run goes on; main
// returns CheckResult.

#include <cstdio>
#include <string>

namespace quillora::testsupport {

inline int& FailedChecks() {
    static int failed = 0;
    return failed;
}

// Notes `what` (and `detail`) as failed unless `holds`.
inline void Check(bool holds, const char* what, const std::string& detail = {}) {
    if (!holds) {
        ++FailedChecks();
        std::printf("FAIL: %s %s\n", what, detail.c_str());
    }
}

// What main returns once every check of `suite` has run: 0 when all held.
inline int CheckResult(const char* suite) {
    if (FailedChecks() != 0) {
        std::printf("%d checks failed\n", FailedChecks());
        return 1;
    }
    std::printf("all %s checks passed\n", suite);
    return 0;
}

} // namespace quillora::testsupport
