// SPDX-License-Identifier: MIT
#pragma once
// Fault injection from a table. Each fault names its kind, the request it hits and which
// occurrences of that request: "KIND:REQUEST:OCCURRENCE[:ARG[:ARG2]]".
//
//   REQUEST     a classic command code ("104"), a code with its first data byte ("104.4"),
//               a text command ("LeC"), a MirloSTX mnemonic ("DFR"), "packet" for an adapter's
//               answers (sim/adapter.h), or "*" for any request
//   OCCURRENCE  "3" (the third such request), "2-5", "4+" (from the fourth on), "*" (all)
//
// Kinds and their arguments:
//   noise            ARG bytes of noise (default 3) before the answer
//   crc              a wrong check: MirloSTX check digits, the XOR byte of command 104, the
//                    block CRC or end checksum of text access
//   nak              NAK instead of the answer
//   busy             the card is busy for ARG requests from this one on (default 1)
//   card-change      the card was changed: 0x6803, MirloSTX 719, a NAK in text access
//   foreign-id       an answer with another command id first, then the real one
//   upper-direction  an answer with an upper-case direction first, then the real one
//   status           classic: status (or confirmation) byte ARG, with extended code ARG2
//                    when ARG is 134; MirloSTX: result code ARG with detail fields ARG2
//   drop             the connection is dropped instead of answering
//   stall            no answer; with ARG, the answer comes ARG ms late
//   hostile-name     card names carrying ARG: "dotdot", "absolute" or "separator"
//   hostile-entry    a listing entry carrying ARG before the real ones ("linebreak": a file
//                    path with CR LF in it, which no card holds)
//   oversize         the files of this listing answer are listed ARG bytes smaller than they
//                    are (default: half their size), so reading one sends more than listed
//   undersize        the files of this listing answer are listed ARG bytes larger than they
//                    are (default: twice their size, 1 for an empty one), so a file ends
//                    before its listed size
//   loop-listing     a listing answer that keeps the listing going: ARG "again" (default)
//                    starts it over from its first entry at its end, "repeat" lists the
//                    entry before once more, "endless" lists a new folder never seen before
//   hold             the answer waits until a test lets it go (Device::holds())

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tx::sim {

enum class FaultKind {
    noise,
    crc,
    nak,
    busy,
    card_change,
    foreign_id,
    upper_direction,
    status,
    drop,
    stall,
    hostile_name,
    hostile_entry,
    oversize,
    undersize,
    loop_listing,
    hold,
};

struct Fault {
    FaultKind kind = FaultKind::nak;
    std::string request;
    uint32_t first = 1;  // occurrences first..last of the request, counted from 1
    uint32_t last = 1;
    std::string arg, arg2;
    uint32_t seen = 0;  // matching requests so far

    uint32_t number_arg(uint32_t fallback) const;
    uint32_t number_arg2(uint32_t fallback) const;
};

std::optional<Fault> parse_fault(std::string_view text, std::string& error);
const char* fault_kind_name(FaultKind kind);

// The faults that hit one request.
struct Hits {
    std::vector<Fault> faults;
    const Fault* find(FaultKind kind) const;
    bool has(FaultKind kind) const { return find(kind) != nullptr; }
};

class FaultTable {
  public:
    void add(Fault fault) { faults_.push_back(std::move(fault)); }
    bool empty() const { return faults_.empty(); }

    // Counts one request for every fault naming this key and adds the ones that fire.
    // "*" faults count only on a request's first look (so "104" then "104.4" counts once).
    void match(std::string_view key, bool first_look, Hits& hits);

  private:
    std::vector<Fault> faults_;
};

}  // namespace tx::sim
