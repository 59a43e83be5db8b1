// SPDX-License-Identifier: MIT
#include "sim/profile.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "sim/ini.h"

namespace tx::sim {

namespace {

// Reads the values of one profile, remembering the first bad one.
class Reader {
  public:
    // Only a reference is kept, so the Ini must outlive the Reader.
    explicit Reader(const Ini& ini) : ini_(ini) {}

    // A missing key leaves out at its default. The value is parsed as uint64_t and checked against
    // the largest value of T, so "300" for a uint8_t fails and out keeps its previous value.
    template <typename T>
    void number(const char* section, const char* key, T& out) {
        const std::string* v = ini_.find(section, key);
        if (!v) return;
        uint64_t value = 0;
        if (!parse_number(*v, value) || value > static_cast<uint64_t>(T(~T(0)))) {
            fail(section, key);
            return;
        }
        out = static_cast<T>(value);
    }

    // Presence only: a key with an empty value still counts.
    bool has(const char* section, const char* key) const { return ini_.find(section, key); }

    void text(const char* section, const char* key, std::string& out) {
        if (const std::string* v = ini_.find(section, key)) out = *v;
    }

    // The current value seeds the parse so an absent key keeps the default. Only 0 and 1 are
    // accepted, and a larger number records a failure and leaves out false.
    void flag(const char* section, const char* key, bool& out) {
        uint8_t value = out ? 1 : 0;
        number(section, key, value);
        if (value > 1) fail(section, key);
        out = value == 1;
    }

    // A comma-separated list; each item goes through add, which says whether it is valid.
    template <typename F>
    void list(const char* section, const char* key, F add) {
        const std::string* v = ini_.find(section, key);
        if (!v) return;
        std::stringstream items(*v);
        std::string item;
        while (std::getline(items, item, ',')) {
            size_t a = item.find_first_not_of(" \t"), b = item.find_last_not_of(" \t");
            if (a == std::string::npos) continue;
            if (!add(item.substr(a, b - a + 1))) fail(section, key);
        }
    }

    // Matching is exact and case-sensitive. An unknown name records a failure and leaves out
    // unchanged.
    template <typename E, size_t N>
    void choice(const char* section, const char* key, E& out,
                const std::pair<const char*, E> (&names)[N]) {
        const std::string* v = ini_.find(section, key);
        if (!v) return;
        for (const auto& [name, value] : names) {
            if (*v == name) {
                out = value;
                return;
            }
        }
        fail(section, key);
    }

    // A "0x" or "0X" prefix switches to base 16 only when digits follow it, so "0x" alone is read
    // as decimal and fails at 'x'. The whole text must be consumed: "12 " fails, and an empty
    // string fails through p != end.
    static bool parse_number(const std::string& text, uint64_t& value) {
        int base = 10;
        const char* p = text.data();
        const char* end = p + text.size();
        if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
            base = 16;
            p += 2;
        }
        auto [ptr, ec] = std::from_chars(p, end, value, base);
        return ec == std::errc() && ptr == end && p != end;
    }

    const std::string& error() const { return error_; }

  private:
    // Later failures are ignored, so the message names the first bad key in reading order.
    void fail(const char* section, const char* key) {
        if (error_.empty()) error_ = std::string("bad value of [") + section + "] " + key;
    }

    const Ini& ini_;
    std::string error_;
};

void read_device(Reader& r, Profile& p) {
    static const std::pair<const char*, Family> families[] = {
        {"classic", Family::classic},
        {"classic-text", Family::classic_text},
        {"mirlostx", Family::mirlostx}};
    r.text("device", "name", p.name);
    r.choice("device", "family", p.family, families);
    r.number("device", "type", p.type);
    r.number("device", "version", p.version);
    // The letter is read as text seeded with the current value, so an absent key keeps 'A'. An
    // empty value becomes a space, and only the first character of a longer value is used.
    std::string letter(1, p.letter);
    r.text("device", "letter", letter);
    p.letter = letter.empty() ? ' ' : letter[0];
    r.text("device", "model", p.model);
    r.text("device", "unique_number", p.unique_number);
    r.number("device", "unique_length", p.unique_length);
    r.text("device", "device_number", p.device_number);
    r.list("device", "info_blocks", [&](const std::string& item) {
        // Each branch returns the assigned true, marking the item valid; any other item is
        // rejected.
        if (item == "0") return p.block0 = true;
        if (item == "1") return p.block1 = true;
        if (item == "128") return p.block128 = true;
        return false;
    });
    r.number("device", "largest_goods", p.largest_goods);
    r.number("device", "goods_programmed", p.goods_programmed);
    r.list("device", "refuse", [&](const std::string& item) {
        uint64_t code = 0;
        // Codes outside 0..255 or not parseable are rejected; duplicates collapse in the set.
        if (!Reader::parse_number(item, code) || code > 255) return false;
        p.refused_commands.insert(static_cast<int>(code));
        return true;
    });
    r.flag("device", "resync_after_nak", p.resync_after_nak);
}

void read_status(Reader& r, Profile& p) {
    // The key order matches the status array order documented in Profile: 91, 84, 85, 86, 87, 83.
    static const char* keys[] = {"91", "84", "85", "86", "87", "83"};
    for (size_t i = 0; i < 6; ++i)
        r.number("status", keys[i], p.status[i]);
    r.flag("status", "no_reports", p.no_reports_flag);
}

void read_mirlostx(Reader& r, Profile& p) {
    r.text("mirlostx", "kind", p.kind);
    r.text("mirlostx", "field_d", p.xtr_d);
    r.text("mirlostx", "field_f", p.xtr_f);
    r.text("mirlostx", "code_page", p.code_page);
    r.list("mirlostx", "unknown", [&](const std::string& item) {
        p.unknown_requests.insert(item);
        return true;
    });
    // Six zero pages are the default. The list replaces them only when at least one non-blank item
    // was seen, because blank items never reach the callback and so never set listed.
    p.status_pages = {0, 0, 0, 0, 0, 0};
    std::vector<uint32_t> pages;
    bool listed = false;
    r.list("mirlostx", "status_pages", [&](const std::string& item) {
        listed = true;
        uint64_t mask = 0;
        if (!Reader::parse_number(item, mask) || mask > 0xFFFFFFFFu) return false;
        pages.push_back(static_cast<uint32_t>(mask));
        return true;
    });
    if (listed) p.status_pages = pages;
    r.flag("mirlostx", "full_header", p.full_header);
    r.number("mirlostx", "block", p.stx_block);
}

void read_header_and_reports(Reader& r, Profile& p) {
    r.number("header", "width", p.header_width);
    // Lines may be sparse. With line1 and line3 present the vector has three entries, the second
    // one empty, because it is resized to each present index in turn.
    for (int i = 1; i <= 16; ++i) {
        std::string key = "line" + std::to_string(i);
        if (!r.has("header", key.c_str())) continue;
        p.header_lines.resize(i);
        r.text("header", key.c_str(), p.header_lines[i - 1]);
    }
    r.number("reports", "count", p.report_count);
    r.number("reports", "limit", p.report_limit);
}

void read_card(Reader& r, Profile& p) {
    static const std::pair<const char*, CardState> states[] = {
        {"ok", CardState::ok},
        {"fresh", CardState::fresh},
        {"missing", CardState::missing},
        {"uninitialised", CardState::uninitialised},
        {"verifying", CardState::verifying},
        {"bad", CardState::bad}};
    static const std::pair<const char*, PathStyle> styles[] = {{"slash", PathStyle::slash},
                                                               {"backslash", PathStyle::backslash},
                                                               {"drive", PathStyle::drive}};
    r.text("card", "device_folder", p.device_folder);
    r.text("card", "backup_folder", p.backup_folder);
    r.choice("card", "state", p.card_state, states);
    r.flag("card", "closed", p.card_closed);
    r.choice("card", "path_style", p.path_style, styles);
    r.number("card", "classic_block", p.classic_block);
    r.number("card", "text_block", p.text_block);
    r.number("card", "text_list_entries", p.text_list_entries);
}

// Limits that keep every answer inside its wire format.
std::string check_limits(const Profile& p) {
    // Runs only when every value was read, and reports the first limit broken in this order.
    if (p.classic_block < 1 || p.classic_block > 212) return "[card] classic_block must be 1..212";
    if (p.text_block < 1 || p.text_block > 2048) return "[card] text_block must be 1..2048";
    if (p.text_list_entries < 1 || p.text_list_entries > 26) {
        return "[card] text_list_entries must be 1..26";
    }
    if (p.stx_block < 1 || p.stx_block > 500) return "[mirlostx] block must be 1..500";
    if (p.unique_length < 1 || p.unique_length > 200)
        return "[device] unique_length must be 1..200";
    // Measured through card_device_folder, so an empty device_folder is checked as the length of
    // unique_number.
    if (p.card_device_folder().size() > 180) return "[card] device_folder is longer than 180";
    if (p.backup_folder.size() > 30) return "[card] backup_folder is longer than 30";
    return {};
}

}  // namespace

uint8_t Profile::status_91() const {
    // Bit 0x08 is set when the flag is false. With status[0] = 0x01, the flag false gives 0x09 and
    // the flag true gives 0x01.
    return static_cast<uint8_t>((status[0] & ~0x08) | (no_reports_flag ? 0 : 0x08));
}

std::optional<uint32_t> Profile::status_page(uint32_t page) const {
    // Pages are numbered from 1. Page 6 uses the opposite sense to command 91, so the flag true
    // sets 0x08 there. A profile with fewer than six pages never gets that adjustment.
    if (page < 1 || page > status_pages.size()) return std::nullopt;
    uint32_t mask = status_pages[page - 1];
    if (page == 6) mask = (mask & ~0x08u) | (no_reports_flag ? 0x08u : 0);
    return mask;
}

const std::string& Profile::card_device_folder() const {
    // Returns a reference to a member, valid while the Profile lives.
    return device_folder.empty() ? unique_number : device_folder;
}

std::optional<Profile> parse_profile(const std::string& text, std::string& error) {
    auto ini = Ini::parse(text, error);
    if (!ini) return std::nullopt;
    Profile p;
    Reader r(*ini);
    read_device(r, p);
    read_status(r, p);
    read_mirlostx(r, p);
    read_header_and_reports(r, p);
    read_card(r, p);
    // A read error wins over the limit check, and error is cleared to empty on success.
    error = r.error().empty() ? check_limits(p) : r.error();
    if (!error.empty()) return std::nullopt;
    return p;
}

std::optional<Profile> load_profile(const std::string& path, std::string& error) {
    // Binary mode keeps the file's bytes unchanged, and the whole file is read into memory before
    // parsing.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    auto p = parse_profile(text.str(), error);
    // The path is prefixed to both parse and limit errors, but the open-failure message already
    // names the path.
    if (!p) error = path + ": " + error;
    return p;
}

}  // namespace tx::sim
