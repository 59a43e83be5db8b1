// SPDX-License-Identifier: MIT
#pragma once
// The edge of the exported C interface: nothing thrown inside an exported function leaves it.
// Each body runs through one of these; what it throws (out of memory, a length error while
// building a text) ends it with the function's failure value.

namespace tx::platform {

template <class Result, class Body>
Result guarded(Result fallback, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

template <class Body>
void guarded_void(Body&& body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

}  // namespace tx::platform
