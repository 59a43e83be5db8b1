// SPDX-License-Identifier: MIT
#pragma once
// One simulated device: its profile, its card and the state that outlives a single request
// (the card cursor, the pending extended status, the re-synchronisation demand). Connections
// come and go; the device stays. Only the thread that serves the device touches its state;
// the counters may be read from anywhere.

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "sim/card.h"
#include "sim/faults.h"
#include "sim/holds.h"
#include "sim/profile.h"

namespace tx::sim {

using Bytes = std::vector<uint8_t>;

// One line per request served, to stderr or a log file.
class Log {
  public:
    explicit Log(FILE* out = stderr) : out_(out) {}
    void line(const std::string& text);
    void set_output(FILE* out);

  private:
    std::mutex mutex_;
    FILE* out_;
};

// What one request amounted to, for the log.
struct Served {
    std::string protocol;  // "classic", "text", "stx"
    std::string request;   // "104.4", "LeC", "DFR D0"
    std::string outcome;   // "ok", "NAK", "status 134 ext 6805", ...
    bool block = false;    // a file block was served
};

// What the device has served, for tests and benchmarks. With a line speed, the time the line
// needs at least is (bytes_in + bytes_out) x 11 / baud + exchanges x turnaround.
struct Stats {
    std::atomic<uint64_t> requests{0};
    std::atomic<uint64_t> blocks{0};     // file blocks in answers
    std::atomic<uint64_t> exchanges{0};  // answers given, each after one turnaround
    std::atomic<uint64_t> bytes_in{0};   // bytes from the PC, noise and broken requests too
    std::atomic<uint64_t> bytes_out{0};  // bytes to the PC
};

// An entry as the device lists it (hostile entries carry paths no card folder could have).
struct ListedEntry {
    bool folder = false;
    std::string card_path;
    uint32_t size = 0;
    std::time_t mtime = 0;
};

class Device {
  public:
    Device(Profile profile, std::string card_root);

    const Profile& profile() const { return profile_; }
    const Card& card() const { return card_; }
    FaultTable& faults() { return faults_; }
    Stats& stats() { return stats_; }
    // The answers that "hold" faults keep back until a test lets them go.
    Holds& holds() { return holds_; }
    void set_log(Log* log) { log_ = log; }

    // Logs the request and counts it (and its block).
    void record(const Served& served);

    // ---- the card cursor, one for every access method as on the device itself ----
    void start_listing();
    bool listing_active() const { return listing_active_; }
    // The next entry, or false at the end of the listing.
    bool next_entry(ListedEntry& entry);
    void end_listing() { listing_active_ = false; }
    // A listing that does not end (loop-listing faults): back to its first entry once it has
    // given its last one, or (`one_step`) back to the entry it gave last.
    void rewind_listing(bool one_step);
    // The number of the next new entry of an endless listing.
    uint64_t next_endless_number() { return ++endless_; }

    enum class OpenResult { ok, empty_path, refused, missing };
    OpenResult open_file(std::string_view card_path);
    bool reading() const { return file_.is_open(); }
    // Up to max bytes of the open file (empty at its end), false on a read error. Adds the
    // bytes to the running file checksum.
    bool read_block(size_t max, Bytes& block);
    uint32_t file_checksum() const { return checksum_; }
    void close_file() { file_ = CardFile(); }

    // ---- classic protocol state ----
    // The extended status that command 29 reads after a status 134.
    void set_extended(uint16_t code);
    uint16_t extended() const { return extended_; }
    bool extended_pending() const { return extended_pending_; }
    void clear_extended() { extended_pending_ = false; }

    // A NAK was sent: devices that demand it now accept only commands 10 and 11.
    void note_nak();
    bool needs_resync() const { return needs_resync_; }
    const std::array<uint8_t, 26>& new_challenge();
    // True when the four bytes answer the last challenge; the device is then in step again.
    bool accept_resync(std::span<const uint8_t> answer);

  private:
    Profile profile_;
    Card card_;
    FaultTable faults_;
    Stats stats_;
    Holds holds_;
    Log* log_ = nullptr;

    std::vector<CardEntry> entries_;
    size_t next_ = 0;
    bool listing_active_ = false;
    uint64_t endless_ = 0;
    CardFile file_;
    uint32_t checksum_ = 0;

    uint16_t extended_ = 0;
    bool extended_pending_ = false;
    bool needs_resync_ = false;
    bool challenged_ = false;
    uint32_t challenge_counter_ = 0;
    std::array<uint8_t, 26> challenge_{};
};

}  // namespace tx::sim
