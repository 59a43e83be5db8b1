// SPDX-License-Identifier: MIT
#include "stx/collector.h"

#include <algorithm>

namespace tx::stx {

void FrameCollector::reset() {
    count_ = 0;
    complete_ = false;
}

bool FrameCollector::feed(uint8_t byte) {
    if (complete_) reset();
    if (byte == kStx)
        count_ = 0;
    else if (count_ == 0)
        return false;  // noise before a frame, an ETX among it too
    if (count_ < kept_.size()) kept_[count_] = byte;
    // A device that never sends ETX is stopped by the exchange's time bound, not by this count.
    if (count_ < SIZE_MAX) ++count_;
    complete_ = byte == kEtx;
    return complete_;
}

size_t FrameCollector::feed(std::span<const uint8_t> bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        if (count_ > 0 && !complete_) {
            // Inside a frame the bytes up to the next STX or ETX go in as one piece.
            size_t end = i;
            while (end < bytes.size() && bytes[end] != kStx && bytes[end] != kEtx)
                ++end;
            keep(bytes.subspan(i, end - i));
            i = end;
            if (i == bytes.size()) break;
        }
        if (feed(bytes[i++])) return i;
    }
    return bytes.size();
}

void FrameCollector::keep(std::span<const uint8_t> bytes) {
    if (count_ < kept_.size()) {
        size_t room = std::min(bytes.size(), kept_.size() - count_);
        std::copy_n(bytes.begin(), room, kept_.begin() + static_cast<ptrdiff_t>(count_));
    }
    count_ = bytes.size() > SIZE_MAX - count_ ? SIZE_MAX : count_ + bytes.size();
}

std::span<const uint8_t> FrameCollector::frame() const {
    return {kept_.data(), std::min(count_, kept_.size())};
}

}  // namespace tx::stx
