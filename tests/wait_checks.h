// SPDX-License-Identifier: MIT
#pragma once
// Time checks that hold on a loaded machine: a time limit is checked from below, since it must
// never be cut short; from above there is only a hang guard of seconds, since a busy machine
// may wake a test late by any amount short of a hang.

#include <gtest/gtest.h>

#include <chrono>

namespace tx::wait_checks {

inline constexpr std::chrono::seconds kHangGuard{5};

// A wait that had to run its limit out: it lasted at least `limit`, and it ended.
inline ::testing::AssertionResult waited_out(std::chrono::steady_clock::duration took,
                                             std::chrono::steady_clock::duration limit) {
    using std::chrono::milliseconds;
    auto ms = [](auto d) { return std::chrono::duration_cast<milliseconds>(d).count(); };
    if (took < limit)
        return ::testing::AssertionFailure()
               << "ended after " << ms(took) << " ms, before its limit of " << ms(limit) << " ms";
    if (took >= limit + kHangGuard)
        return ::testing::AssertionFailure()
               << "ended only after " << ms(took) << " ms: hung past its limit of " << ms(limit)
               << " ms";
    return ::testing::AssertionSuccess();
}

}  // namespace tx::wait_checks
