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
    for (size_t i = 0; i < bytes.size(); ++i)
        if (feed(bytes[i])) return i + 1;
    return bytes.size();
}

std::span<const uint8_t> FrameCollector::frame() const {
    return {kept_.data(), std::min(count_, kept_.size())};
}

}  // namespace tx::stx
