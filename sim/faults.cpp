// SPDX-License-Identifier: MIT
#include "sim/faults.h"

#include <charconv>

namespace tx::sim {

namespace {

// Parses KIND:REQUEST:OCCURRENCE[:ARG[:ARG2]] specifications into Fault records and matches them
// against requests. parse_fault splits on colons, maps the kind through this table, reads the
// occurrence range and checks the arguments for each kind. FaultTable::match counts each request
// against every fault that names it and copies into Hits the faults whose count lies within
// first..last. The seen counters live in the table, so the number and order of match calls decide
// which occurrence fires.
const std::pair<const char*, FaultKind> kKinds[] = {
    {"noise", FaultKind::noise},
    {"crc", FaultKind::crc},
    {"nak", FaultKind::nak},
    {"busy", FaultKind::busy},
    {"card-change", FaultKind::card_change},
    {"foreign-id", FaultKind::foreign_id},
    {"upper-direction", FaultKind::upper_direction},
    {"status", FaultKind::status},
    {"drop", FaultKind::drop},
    {"stall", FaultKind::stall},
    {"hostile-name", FaultKind::hostile_name},
    {"hostile-entry", FaultKind::hostile_entry},
    {"oversize", FaultKind::oversize},
    {"undersize", FaultKind::undersize},
    {"loop-listing", FaultKind::loop_listing},
    {"hold", FaultKind::hold},
};

// Always yields at least one part. An empty text gives one empty part, and "a::b" gives "a", ""
// and "b".
std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    while (true) {
        size_t cut = text.find(sep);
        parts.push_back(text.substr(0, cut));
        if (cut == std::string_view::npos) return parts;
        text.remove_prefix(cut + 1);
    }
}

// Reads decimal, or hex after 0x or 0X; the whole text must be digits. So "12ms", "", "-1" and
// values above 32 bits fail, and a bare "0x" is read in base 10 and fails at the x.
bool read_number(std::string_view text, uint32_t& value) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return !text.empty() && ec == std::errc() && ptr == text.data() + text.size();
}

bool read_occurrence(std::string_view text, Fault& f) {
    if (text == "*") {
        f.first = 1;
        f.last = UINT32_MAX;
        return true;
    }
    if (!text.empty() && text.back() == '+') {
        f.last = UINT32_MAX;
        // "4+" means occurrences 4 through UINT32_MAX. A first occurrence of zero is refused here
        // and in every other form, since counting starts at 1.
        return read_number(text.substr(0, text.size() - 1), f.first) && f.first > 0;
    }
    size_t dash = text.find('-');
    if (dash == std::string_view::npos) {
        bool ok = read_number(text, f.first);
        f.last = f.first;
        return ok && f.first > 0;
    }
    // Both ends must parse and first must not exceed last, so "5-2" fails, and "-3" fails on its
    // empty first part.
    return read_number(text.substr(0, dash), f.first) &&
           read_number(text.substr(dash + 1), f.last) && f.first > 0 && f.first <= f.last;
}

// Only the kinds listed check their ARG; all other kinds accept any ARG, and ARG2 is never checked
// here.
bool valid_arguments(const Fault& f) {
    uint32_t n = 0;
    switch (f.kind) {
        case FaultKind::noise:
        case FaultKind::busy:
        case FaultKind::stall:
        case FaultKind::oversize:
        case FaultKind::undersize:
            return f.arg.empty() || read_number(f.arg, n);
        case FaultKind::loop_listing:
            return f.arg.empty() || f.arg == "again" || f.arg == "repeat" || f.arg == "endless";
        case FaultKind::status:
            // status needs a numeric ARG; unlike the kinds above, an empty ARG fails.
            return read_number(f.arg, n);
        case FaultKind::hostile_name:
            return f.arg == "dotdot" || f.arg == "absolute" || f.arg == "separator";
        case FaultKind::hostile_entry:
            return f.arg == "dotdot" || f.arg == "absolute" || f.arg == "separator" ||
                   f.arg == "linebreak";
        default:
            return true;
    }
}

}  // namespace

uint32_t Fault::number_arg(uint32_t fallback) const {
    uint32_t n = 0;
    return read_number(arg, n) ? n : fallback;
}

uint32_t Fault::number_arg2(uint32_t fallback) const {
    uint32_t n = 0;
    return read_number(arg2, n) ? n : fallback;
}

const char* fault_kind_name(FaultKind kind) {
    for (const auto& [name, k] : kKinds) {
        if (k == kind) return name;
    }
    return "?";
}

std::optional<Fault> parse_fault(std::string_view text, std::string& error) {
    auto parts = split(text, ':');
    Fault f;
    bool known = false;
    for (const auto& [name, kind] : kKinds) {
        if (parts[0] == name) {
            f.kind = kind;
            known = true;
        }
    }
    // An unknown kind, fewer than three or more than five parts, or an empty REQUEST all give the
    // same format error.
    if (!known || parts.size() < 3 || parts.size() > 5 || parts[1].empty()) {
        error =
            "fault \"" + std::string(text) + "\": expected KIND:REQUEST:OCCURRENCE[:ARG[:ARG2]]";
        return std::nullopt;
    }
    f.request = std::string(parts[1]);
    if (parts.size() > 3) f.arg = std::string(parts[3]);
    if (parts.size() > 4) f.arg2 = std::string(parts[4]);
    if (!read_occurrence(parts[2], f) || !valid_arguments(f)) {
        error = "fault \"" + std::string(text) + "\": bad occurrence or argument";
        return std::nullopt;
    }
    // A busy fault on a single occurrence becomes a run of ARG occurrences. "busy:104:3:4" fires
    // on occurrences 3 to 6, while an ARG of 0 or none keeps occurrence 3 alone. Explicit ranges
    // are left as given.
    if (f.kind == FaultKind::busy && f.first == f.last) {
        uint32_t times = f.number_arg(1);
        f.last = times == 0 ? f.first : f.first + times - 1;
    }
    return f;
}

const Fault* Hits::find(FaultKind kind) const {
    for (const Fault& f : faults) {
        if (f.kind == kind) return &f;
    }
    return nullptr;
}

void FaultTable::match(std::string_view key, bool first_look, Hits& hits) {
    for (Fault& f : faults_) {
        bool wildcard = f.request == "*";
        // A wildcard fault ignores the key and counts only on first looks. Every other fault
        // counts only on an exact key match, so "104" and "104.4" are counted apart.
        if (wildcard ? !first_look : f.request != key) continue;
        ++f.seen;
        // Hits gets a copy of the fault, seen included; later counting in the table leaves that
        // copy unchanged.
        if (f.seen >= f.first && f.seen <= f.last) hits.faults.push_back(f);
    }
}

}  // namespace tx::sim
