// SPDX-License-Identifier: MIT
#pragma once
// The link's way of recording: the first error of an operation stands.

#include "driver/errors.h"

namespace tx::link {

inline void record_first(Driver& d, uint8_t number) {
    if (!failed(d)) record(d, number);
}

}  // namespace tx::link
