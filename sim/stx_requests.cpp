// SPDX-License-Identifier: MIT
#include "sim/stx_requests.h"

#include <cstdio>
#include <map>

#include "sim/card_answers.h"

namespace tx::sim::stx {

namespace {

using Fields = std::vector<std::pair<char, std::string>>;

// Holds only references, so it lives no longer than the answer call that builds it. served is the
// only member handlers write through, to record what they did.
struct Context {
    Device& device;
    const Request& request;
    const Hits& hits;
    Served& served;
    const Profile& profile() const { return device.profile(); }
};

std::string ok(const Fields& fields) {
    return answer_data(0, fields);
}

// Answers result 12 with the offending tag and an empty value, and records "12 " plus the tag as
// the outcome.
std::string refuse_field(Context& c, char tag) {
    c.served.outcome = "12 " + std::string(1, tag);
    return answer_data(REFUSED_FIELD, {{tag, ""}});
}

std::string error(Context& c, unsigned code) {
    c.served.outcome = "error " + std::to_string(code);
    return answer_data(code, {});
}

// The value of the one field with this tag; nothing when it is missing or repeated.
const std::string* field(const Request& r, char tag) {
    // A tag sent twice counts as missing, so handlers refuse it the same way as an absent field.
    const std::string* found = nullptr;
    for (const auto& [t, value] : r.fields) {
        if (t != tag) continue;
        if (found) return nullptr;
        found = &value;
    }
    return found;
}

// Spaces at both ends are skipped, but not inside the number; an empty or all-blank value is
// refused, and so is any value above 4294967295, checked after each digit.
bool number_field(const Request& r, char tag, uint32_t& value) {
    const std::string* text = field(r, tag);
    if (!text) return false;
    size_t a = text->find_first_not_of(' '), b = text->find_last_not_of(' ');
    if (a == std::string::npos) return false;
    uint64_t v = 0;
    for (size_t i = a; i <= b; ++i) {
        char ch = (*text)[i];
        if (ch < '0' || ch > '9') return false;
        v = v * 10 + static_cast<unsigned>(ch - '0');
        if (v > 0xFFFFFFFFu) return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

std::string hex8(uint32_t v) {
    char text[16];
    snprintf(text, sizeof text, "%08X", v);
    return text;
}

std::string xtr(Context& c) {
    const Profile& p = c.profile();
    return ok({{'B', p.model},
               {'C', std::to_string(p.type)},
               {'D', p.xtr_d},
               {'E', std::to_string(p.version)},
               {'F', p.xtr_f},
               {'^', std::string(1, p.letter)},
               {'G', p.kind}});
}

// The page must be one the profile knows. Field S holds "A", the page, RS, "B" and the mask as
// eight uppercase hex digits; for example, page 2 with mask 0x1F gives A2 RS B0000001F.
std::string ysr(Context& c) {
    uint32_t page = 0;
    if (!number_field(c.request, 'R', page)) return refuse_field(c, 'R');
    auto mask = c.profile().status_page(page);
    if (!mask) return refuse_field(c, 'R');
    return ok({{'S', "A" + std::to_string(page) + RS + "B" + hex8(*mask)}});
}

std::string fnr(Context& c) {
    return ok({{'B', c.profile().unique_number}});
}
std::string ynr(Context& c) {
    return ok({{'F', c.profile().device_number}});
}

std::string air(Context& c) {
    // Besides the goods: departments, tax rates and cashiers.
    return ok(
        {{'R', std::to_string(c.profile().largest_goods)}, {'S', "99"}, {'T', "7"}, {'U', "9"}});
}

// Lines are numbered from 1, so 0 and anything past the count are refused; with three header
// lines, A=3 returns lines[2].
std::string yhr(Context& c) {
    uint32_t i = 0;
    const auto& lines = c.profile().header_lines;
    if (!number_field(c.request, 'A', i) || i < 1 || i > lines.size()) return refuse_field(c, 'A');
    return ok({{'A', std::to_string(i)}, {'B', lines[i - 1]}, {'C', "0"}, {'D', "0"}, {'E', "0"}});
}

// Gives the number the next report would take, one past the count made so far.
std::string rnr(Context& c) {
    return ok({{'A', std::to_string(c.profile().report_count + 1)}});
}

// Only query 7 is answered. It reports the reports left, which is 0 once the count has reached or
// passed the limit, so the unsigned subtraction never wraps.
std::string sqr(Context& c) {
    uint32_t what = 0;
    if (!number_field(c.request, 'A', what) || what != 7) return refuse_field(c, 'A');
    const Profile& p = c.profile();
    uint32_t left = p.report_limit > p.report_count ? p.report_limit - p.report_count : 0;
    return ok({{'A', "7"}, {'B', std::to_string(left)}});
}

std::string xhr(Context& c) {
    return ok({{'w', "A" + c.profile().code_page}});
}

// Descriptions in the device's code page (CP1250 here: 0xB3 is "l" with a stroke).
const std::map<unsigned, std::string>& error_texts() {
    static const std::map<unsigned, std::string> texts = {
        {1, "Nieznany rozkaz"},
        {12, "Niepoprawne pole"},
        {NO_CARD, "Brak karty SD"},
        {BAD_DATA, "Uszkodzone dane na karcie"},
        {VERIFYING, "Trwa weryfikacja karty"},
        {NO_DATA, "Brak danych na karcie"},
        {BAD_PARAMETER, "Niepoprawny parametr"},
        {LIST_SEQUENCE, "Niepoprawna kolejno\x9c\x63 rozkaz\xf3w"},
        {CARD_CHANGED, "Karta zosta\xb3\x61 wymieniona"},
        {READ_SEQUENCE, "Niepoprawna kolejno\x9c\x63 odczytu"},
        {OPEN_FAILED, "B\xb3\xb9\x64 otwarcia pliku"},
        {READ_FAILED, "B\xb3\xb9\x64 odczytu pliku"},
    };
    return texts;
}

// An unknown error number is not refused; it comes back with an empty U field.
std::string yer(Context& c) {
    uint32_t n = 0;
    if (!number_field(c.request, 'T', n)) return refuse_field(c, 'T');
    auto it = error_texts().find(n);
    return ok({{'T', std::to_string(n)}, {'U', it == error_texts().end() ? "" : it->second}});
}

// The card's own refusal, when it cannot be used.
unsigned card_problem(const Profile& p) {
    // A result of 0 means the card can be used, and answer tests it as a plain condition.
    switch (p.card_state) {
        case CardState::missing:
            return NO_CARD;
        case CardState::uninitialised:
            return NO_DATA;
        case CardState::verifying:
            return VERIFYING;
        case CardState::bad:
            return BAD_DATA;
        default:
            return 0;
    }
}

// The names come from card_names together with the hits, so faults can alter them; C is "1" for a
// closed card.
std::string dir(Context& c) {
    CardNames n = card_names(c.profile(), c.hits);
    return ok({{'A', n.device_folder},
               {'B', n.backup_folder},
               {'C', c.profile().card_closed ? "1" : "0"}});
}

// D=1 restarts the listing and D=0 continues it; continuing with no active listing gives
// LIST_SEQUENCE. Entries from hostile_entry or looping_entry take precedence over the device's own
// next entry. When nothing is left, the data section is empty and the outcome is "end of listing".
std::string dpr(Context& c) {
    uint32_t d = 0;
    if (!number_field(c.request, 'D', d) || d > 1) return refuse_field(c, 'D');
    if (d == 1) c.device.start_listing();
    if (!c.device.listing_active()) return error(c, LIST_SEQUENCE);
    ListedEntry e;
    if (!hostile_entry(c.hits, e) && !looping_entry(c.device, c.hits, e) &&
        !c.device.next_entry(e)) {
        c.served.outcome = "end of listing";
        return "";
    }
    apply_oversize(c.hits, e);
    c.served.outcome = e.card_path;
    return ok({{'E', std::to_string(e.size)},
               {'F', local_date14(e.mtime).substr(2)},
               {'G', e.folder ? "1" : "0"},
               {'H', e.card_path}});
}

// A failed read closes the file and answers READ_FAILED. An empty block means end of file: the
// file is closed and the data section is empty. Each byte becomes two uppercase hex digits, so
// bytes 0x0A 0xFF give "0AFF".
std::string block(Context& c) {
    Bytes bytes;
    if (!c.device.read_block(block_limit(c.profile()), bytes)) {
        c.device.close_file();
        return error(c, READ_FAILED);
    }
    if (bytes.empty()) {
        c.device.close_file();
        c.served.outcome = "end of file";
        return "";
    }
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (uint8_t b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    c.served.block = true;
    c.served.outcome = std::to_string(bytes.size()) + " bytes";
    return ok({{'I', hex}});
}

// D=0 reads the next block of the open file. D=1 opens path H and returns its first block. Any
// open result other than ok or missing gives BAD_PARAMETER.
std::string dfr(Context& c) {
    uint32_t d = 0;
    if (!number_field(c.request, 'D', d) || d > 1) return refuse_field(c, 'D');
    if (d == 0) return c.device.reading() ? block(c) : error(c, READ_SEQUENCE);
    const std::string* path = field(c.request, 'H');
    if (!path) return refuse_field(c, 'H');
    switch (c.device.open_file(*path)) {
        case Device::OpenResult::ok:
            return block(c);
        case Device::OpenResult::missing:
            return error(c, OPEN_FAILED);
        default:
            return error(c, BAD_PARAMETER);
    }
}

using Handler = std::string (*)(Context&);

// The lookup matches the mnemonic exactly, case included.
const std::map<std::string, Handler>& handlers() {
    static const std::map<std::string, Handler> table = {
        {"XTR", xtr}, {"YSR", ysr}, {"FNR", fnr}, {"YNR", ynr}, {"AIR", air},
        {"YHR", yhr}, {"RNR", rnr}, {"SQR", sqr}, {"XHR", xhr}, {"YER", yer},
        {"DIR", dir}, {"DPR", dpr}, {"DFR", dfr}};
    return table;
}

bool card_request(const std::string& mnemonic) {
    return mnemonic == "DIR" || mnemonic == "DPR" || mnemonic == "DFR";
}

// Echoes the mnemonic back as a field, with its first character as the tag; "ABC" gives result 1
// with field A "BC".
std::string unknown(Context& c) {
    c.served.outcome = "unknown";
    const std::string& m = c.request.mnemonic;
    if (m.empty()) return answer_data(UNKNOWN_REQUEST, {});
    return answer_data(UNKNOWN_REQUEST, {{m[0], m.substr(1)}});
}

// A status fault: result code ARG, its detail fields written out in ARG2 ("R", "A").
std::string forced_result(Context& c, const Fault& f) {
    Fields detail;
    if (!f.arg2.empty()) detail.emplace_back(f.arg2[0], f.arg2.substr(1));
    c.served.outcome = "forced " + f.arg + (f.arg2.empty() ? "" : " " + f.arg2);
    return answer_data(f.number_arg(0), detail);
}

}  // namespace

// Each byte takes two hex digits, so 500 bytes fill 1000 characters, and a full header leaves room
// for only 496. The profile's stx_block is used whenever it is smaller.
size_t block_limit(const Profile& p) {
    // Hexadecimal doubles a block; the header of a full answer takes up to 21 bytes.
    return std::min<size_t>(p.stx_block, p.full_header ? 496 : 500);
}

// Checks run in a fixed order. A status fault overrides everything, unknown mnemonics included.
// Next, mnemonics without a handler or disabled by the profile get the unknown answer. For card
// requests, a card change ends any listing and closes any file before refusing, and then the
// card's own state is checked. Only after all of these does the handler run.
std::string answer(Device& device, const Request& request, const Hits& hits, Served& served) {
    Context c{device, request, hits, served};
    served.outcome = "ok";
    if (const Fault* f = hits.find(FaultKind::status)) return forced_result(c, *f);
    auto it = handlers().find(request.mnemonic);
    if (it == handlers().end() || device.profile().unknown_requests.count(request.mnemonic)) {
        return unknown(c);
    }
    if (card_request(request.mnemonic)) {
        if (hits.has(FaultKind::card_change)) {
            device.end_listing();
            device.close_file();
            return error(c, CARD_CHANGED);
        }
        if (unsigned problem = card_problem(device.profile())) return error(c, problem);
    }
    return it->second(c);
}

}  // namespace tx::sim::stx
