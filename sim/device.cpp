// SPDX-License-Identifier: MIT
#include "sim/device.h"

#include "sim/crc.h"

namespace tx::sim {

// Keeps one device's state between requests. record counts and logs each request, and the listing
// cursor walks a copy of the card's entries. open_file and read_block stream one file while
// folding a running CRC-32 over its bytes. The classic-protocol members hold the extended status
// and the resync challenge. Log writes its lines under its own mutex.
void Log::line(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (!out_) return;
    std::fputs(text.c_str(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

void Log::set_output(FILE* out) {
    std::lock_guard lock(mutex_);
    out_ = out;
}

Device::Device(Profile profile, std::string card_root)
    : profile_(std::move(profile)), card_(std::move(card_root)) {}

void Device::record(const Served& served) {
    uint64_t n = ++stats_.requests;
    // The block counter rises only for block answers, and its new value numbers the block in the
    // log line.
    uint64_t blocks = served.block ? ++stats_.blocks : stats_.blocks.load();
    if (!log_) return;
    std::string text = "#" + std::to_string(n) + " " + served.protocol + " " + served.request +
                       " -> " + served.outcome;
    if (served.block) text += " [block " + std::to_string(blocks) + "]";
    log_->line(text);
}

void Device::start_listing() {
    // A freshly initialised card holds no copy yet.
    entries_ = profile_.card_state == CardState::fresh ? std::vector<CardEntry>{} : card_.list();
    // Each start takes a fresh copy of the entries, so card changes show only at the next start.
    next_ = 0;
    listing_active_ = true;
}

void Device::rewind_listing(bool one_step) {
    if (!listing_active_) return;
    if (one_step) {
        if (next_ > 0) --next_;
    } else if (next_ >= entries_.size()) {
        // Without one_step, the listing starts over only once it is exhausted; in mid-listing it
        // is left where it is.
        next_ = 0;
    }
}

bool Device::next_entry(ListedEntry& entry) {
    if (!listing_active_ || next_ >= entries_.size()) return false;
    const CardEntry& e = entries_[next_++];
    entry.folder = e.folder;
    entry.card_path = card_path_text(e.path, profile_.path_style);
    entry.size = e.folder ? 0 : e.size;
    entry.mtime = e.mtime;
    return true;
}

Device::OpenResult Device::open_file(std::string_view card_path) {
    // The earlier file is closed and the checksum restarted first, so the checksum covers only
    // this file, even when the open fails.
    close_file();
    checksum_ = 0;
    std::vector<std::string> components;
    switch (parse_card_path(card_path, components)) {
        case PathCheck::empty:
            return OpenResult::empty_path;
        case PathCheck::refused:
            return OpenResult::refused;
        case PathCheck::ok:
            break;
    }
    OpenFailure failure = OpenFailure::none;
    file_ = card_.open(components, failure);
    if (failure == OpenFailure::refused) return OpenResult::refused;
    return file_.is_open() ? OpenResult::ok : OpenResult::missing;
}

bool Device::read_block(size_t max, Bytes& block) {
    block.resize(max);
    long n = file_.read(block);
    if (n < 0) {
        block.clear();
        return false;
    }
    // The block shrinks to what was read; zero bytes marks the end of the file.
    block.resize(static_cast<size_t>(n));
    for (uint8_t b : block)
        checksum_ = crc32_step(checksum_, b);
    return true;
}

void Device::set_extended(uint16_t code) {
    extended_ = code;
    extended_pending_ = true;
}

void Device::note_nak() {
    if (profile_.resync_after_nak) needs_resync_ = true;
}

const std::array<uint8_t, 26>& Device::new_challenge() {
    // A fixed sequence per device, so that a trace of a test is the same every run.
    uint32_t x = 0x9E3779B9u ^ ++challenge_counter_ * 0x85EBCA6Bu;
    // Each call seeds a 32-bit xorshift from the incremented counter and keeps the top byte after
    // each round. Successive challenges differ, but a device repeats the same sequence every run.
    for (uint8_t& b : challenge_) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x >> 24);
    }
    challenged_ = true;
    return challenge_;
}

bool Device::accept_resync(std::span<const uint8_t> answer) {
    if (!challenged_ || answer.size() != 4) return false;
    uint8_t even = 0, odd = 0;
    // The expected answer is the XOR of the even-index bytes, the XOR of the odd-index bytes, then
    // the CRC-16/ARC of all 26 bytes, low byte first.
    for (size_t i = 0; i < challenge_.size(); i += 2) {
        even ^= challenge_[i];
        odd ^= challenge_[i + 1];
    }
    uint16_t crc = crc16_arc(challenge_);
    bool good = answer[0] == even && answer[1] == odd && answer[2] == (crc & 0xFF) &&
                answer[3] == (crc >> 8);
    if (good) {
        needs_resync_ = false;
        challenged_ = false;
    }
    return good;
}

}  // namespace tx::sim
