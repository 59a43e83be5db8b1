// SPDX-License-Identifier: MIT
#include "stx/frame.h"

#include <cstdio>

#include "driver/crc16.h"
#include "platform/ascii.h"

namespace tx::stx {

// The names in header position order: field_message uses kHeaderNames[i] to name header[i] in a
// failed check's detail text.
const std::array<const char*, kHeaderFields> kHeaderNames = {
    "command_id",          "receiver_status", "frame_no", "max_frame_no",
    "data_transformation", "direction",       "sender"};

namespace {

// A view over the same bytes, not a copy, so the result is valid only while `bytes` is.
std::string_view as_text(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::span<const uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The three header positions read as numbers: header_field gives them 1 when empty, and
// build_header treats a text reading 1 as their default.
bool is_numeric_header(size_t position) {
    return position == kCommandId || position == kFrameNo || position == kMaxFrameNo;
}

bool holds_any(std::string_view text, std::string_view bytes) {
    return text.find_first_of(bytes) != std::string_view::npos;
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Detail text naming the failed field and its received text; position kFrameNo with text "x" gives
// MirloSTX:frame_from_dev->header->frame_no->"x".
std::string field_message(size_t position, std::string_view text) {
    std::string m = "MirloSTX:frame_from_dev->header->";
    m += kHeaderNames[position];
    m += "->\"";
    m += text;
    m += '"';
    return m;
}

// A header number: empty gives 1; otherwise a number within [low, 999999999].
bool header_number_ok(const Field& f, uint32_t low) {
    // The empty-gives-1 rule is applied earlier by header_field; here a non-numeric field fails,
    // and `low` is 0 for command_id and max_frame_no but 1 for frame_no.
    return f.is_number && f.number >= low && f.number <= kHeaderNumberMax;
}

Field header_field(std::string_view text, size_t position) {
    // Tag 0 because header fields carry no tag byte.
    Field f = make_field(text, 0);
    uint32_t value = 0;
    // A numeric header of nothing or spaces only becomes the number 1, so an omitted frame_no or
    // max_frame_no still passes header_number_ok.
    if (is_numeric_header(position) && read_number(text, value) == NumberRead::empty) {
        f.number = 1;
        f.is_number = true;
    }
    return f;
}

void split_header(std::string_view header, Frame& frame) {
    // piece returns empty for missing pieces, so a header with fewer GS-separated parts leaves the
    // later fields empty instead of failing here.
    for (size_t i = 0; i < kHeaderFields; ++i)
        frame.header[i] = header_field(piece(header, kGs, i), i);
}

// The header checks in the receiver's order; fills r with the first failure.
bool header_passes(FrameCheck& r) {
    const auto& h = r.frame.header;
    // The error stays at FrameCheck's initial 23 unless set before calling fail, which only the
    // receiver_status refusal does.
    auto fail = [&r](std::string detail) {
        r.detail_changed = true;
        r.detail = std::move(detail);
        return false;
    };
    if (!header_number_ok(h[kCommandId], 0))
        return fail(field_message(kCommandId, h[kCommandId].text));
    const std::string& status = h[kReceiverStatus].text;
    // The length check comes first, so an over-long status is reported as a field message with 23,
    // not as a refusal with 235.
    if (status.size() > kNameFieldMax) return fail(field_message(kReceiverStatus, status));
    // Any other short status is a refusal: error 235, and the detail is the bare status text
    // without the field message.
    if (!status.empty() && status != "SA") {
        r.error = 235;
        return fail(status);
    }
    if (!header_number_ok(h[kFrameNo], 1)) return fail(field_message(kFrameNo, h[kFrameNo].text));
    if (!header_number_ok(h[kMaxFrameNo], 0))
        return fail(field_message(kMaxFrameNo, h[kMaxFrameNo].text));
    // max_frame_no 0 sets no bound: frame_no 3 fails with max 2 and passes with max 0.
    if (h[kMaxFrameNo].number != 0 && h[kFrameNo].number > h[kMaxFrameNo].number)
        return fail(field_message(kFrameNo, h[kFrameNo].text) + " > " +
                    field_message(kMaxFrameNo, h[kMaxFrameNo].text));
    const std::string& transform = h[kDataTransformation].text;
    if (!transform.empty() && transform != "NDT")
        return fail(field_message(kDataTransformation, transform));
    const std::string& direction = h[kDirection].text;
    // direction is empty or one ASCII letter of either case; is_answer_to later tells lower from
    // upper case.
    if (direction.size() > 1 || (direction.size() == 1 && !is_ascii_letter(direction[0])))
        return fail(field_message(kDirection, direction));
    if (h[kSender].text.size() > kNameFieldMax)
        return fail(field_message(kSender, h[kSender].text));
    return true;
}

// Size, check digits, CRC and FS; on success `covered` is the text between STX and the digits.
bool envelope_passes(std::span<const uint8_t> bytes, Frame& frame, std::string_view& covered) {
    // A 6-byte frame passes this size check but has no room for FS, so it fails at the last step.
    if (bytes.size() < kAnswerMin || bytes.size() > kAnswerMax) return false;
    if (bytes.front() != kStx || bytes.back() != kEtx) return false;
    // With N bytes the four digits sit at N-5 to N-2, just before ETX at N-1.
    const size_t digits_at = bytes.size() - 5;
    uint16_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        int v = platform::hex_digit(static_cast<char>(bytes[digits_at + i]));
        if (v < 0) return false;
        // check_digits is filled as each digit is read, so a bad digit leaves the earlier ones
        // stored in the frame.
        frame.check_digits[i] = static_cast<char>(bytes[digits_at + i]);
        // Digits are taken most significant first: "12AB" gives 0x12AB.
        value = static_cast<uint16_t>(value << 4 | v);
    }
    frame.check_value = value;
    // The bytes after STX up to the first check digit; build_frame computes its CRC over this same
    // span.
    auto inner = bytes.subspan(1, digits_at - 1);
    if (crc16_arc(inner) != value) return false;
    covered = as_text(inner);
    return covered.find(static_cast<char>(kFs)) != std::string_view::npos;
}

}  // namespace

NumberRead read_number(std::string_view text, uint32_t& value) {
    // Leading and trailing spaces are cut; a space inside, a sign or any other byte makes the text
    // bad.
    size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return NumberRead::empty;
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return NumberRead::bad;
        v = v * 10 + static_cast<uint64_t>(c - '0');
        // Checked after every digit, so v stays far inside 64 bits; "4294967296" is bad.
        if (v > 0xFFFFFFFFu) return NumberRead::bad;
    }
    // value is written only here, so on empty or bad the caller's value is left untouched.
    value = static_cast<uint32_t>(v);
    return NumberRead::number;
}

Field make_field(std::string_view text, uint8_t tag) {
    Field f;
    f.tag = tag;
    f.text = std::string(text);
    f.present = true;
    f.is_number = read_number(text, f.number) == NumberRead::number;
    // read_number leaves number unchanged on failure, so it is zeroed here: a field that is not a
    // number reads 0.
    if (!f.is_number) f.number = 0;
    return f;
}

std::string join_fields(std::span<const Field> fields) {
    std::string out;
    for (const Field& f : fields) {
        // A field neither present nor holding text is skipped with no separator; a present empty
        // field still adds its tag and a GS.
        if (!f.present && f.text.empty()) continue;
        if (f.tag != 0) out += static_cast<char>(f.tag);
        out += f.text;
        out += static_cast<char>(kGs);
    }
    // Every trailing GS goes, so trailing empty tag-0 fields vanish: mnemonic "X" followed by a
    // present empty tag-0 field gives just "X".
    while (!out.empty() && out.back() == static_cast<char>(kGs))
        out.pop_back();
    return out;
}

std::string join_fields(std::initializer_list<Field> fields) {
    return join_fields(std::span<const Field>(fields.begin(), fields.size()));
}

std::string build_header(const Frame& frame) {
    std::string out;
    for (size_t i = 0; i < kHeaderFields; ++i) {
        const std::string& text = frame.header[i].text;
        uint32_t value = 0;
        // A field at its default is dropped together with its GS: empty text, a numeric field
        // reading 1 (" 1" too), receiver_status ALL, data_transformation NDT.
        bool at_default = text.empty() ||
                          (is_numeric_header(i) && read_number(text, value) == NumberRead::number &&
                           value == 1) ||
                          (i == kReceiverStatus && text == "ALL") ||
                          (i == kDataTransformation && text == "NDT");
        if (at_default) continue;
        // GS is written only between kept fields, so the header never starts or ends with one.
        if (!out.empty()) out += static_cast<char>(kGs);
        out += text;
    }
    return out;
}

BuildResult build_frame(const Frame& frame, std::vector<uint8_t>& out) {
    static constexpr std::string_view kEnders("\x02\x03\x1C", 3);
    static constexpr std::string_view kHeaderEnders("\x02\x03\x1C\x1D", 4);
    // Header texts may not hold GS, which cuts header fields; the data section may, since GS cuts
    // its fields.
    for (const Field& f : frame.header)
        if (holds_any(f.text, kHeaderEnders)) return BuildResult::framing_byte;
    const std::string& data = frame.data.text;
    if (holds_any(data, kEnders)) return BuildResult::framing_byte;
    std::string covered = build_header(frame);
    covered += static_cast<char>(kFs);
    covered += data;
    // The 6 counts STX, four check digits and ETX: a covered text of 4090 bytes makes a 4096-byte
    // frame, 4091 is refused.
    if (covered.size() + 6 > kRequestMax) return BuildResult::too_long;
    char digits[5];
    // "%.4X" writes exactly four upper-case hex digits of the 16-bit CRC; the fifth byte of digits
    // holds the terminating zero, which is not copied.
    std::snprintf(digits, sizeof digits, "%.4X",
                  static_cast<unsigned>(crc16_arc(as_bytes(covered))));
    // out is cleared only after all checks pass, so a refused frame leaves it as it was.
    out.clear();
    out.reserve(covered.size() + 6);
    out.push_back(kStx);
    out.insert(out.end(), covered.begin(), covered.end());
    out.insert(out.end(), digits, digits + 4);
    out.push_back(kEtx);
    return BuildResult::ok;
}

FrameCheck check_frame(std::span<const uint8_t> bytes) {
    FrameCheck r;
    std::string_view covered;
    // On an envelope failure r keeps error 23, detail_changed false, and a frame holding only the
    // check digits read so far.
    if (!envelope_passes(bytes, r.frame, covered)) return r;
    const size_t fs = covered.find(static_cast<char>(kFs));
    split_header(covered.substr(0, fs), r.frame);
    std::string_view data = covered.substr(fs + 1);
    // The data section runs from the first FS to the next FS or the end; anything after a second
    // FS is dropped.
    r.frame.data = make_field(data.substr(0, data.find(static_cast<char>(kFs))), 0);
    // On a header failure header_passes has already set the error and detail; on success the
    // detail is cleared explicitly so the caller's old text goes.
    if (header_passes(r)) {
        r.error = 0;
        r.detail_changed = true;
        r.detail.clear();
    }
    return r;
}

bool is_answer_to(const Frame& frame, uint32_t id) {
    const Field& command_id = frame.header[kCommandId];
    const std::string& direction = frame.header[kDirection].text;
    // An upper-case direction never matches, even with the right command_id.
    return command_id.is_number && command_id.number == id &&
           (direction.empty() || (direction[0] >= 'a' && direction[0] <= 'z'));
}

std::string_view piece(std::string_view text, uint8_t separator, size_t n) {
    const char sep = static_cast<char>(separator);
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
        size_t at = text.find(sep, start);
        // Fewer than n separators: there is no piece n, so the result is empty.
        if (at == std::string_view::npos) return {};
        start = at + 1;
    }
    // For the last piece find gives npos and substr stops at the end: piece("a" GS "b", GS, 1) is
    // "b".
    return text.substr(start, text.find(sep, start) - start);
}

TagLookup find_tag(std::string_view level, uint8_t separator, uint8_t tag) {
    TagLookup found;
    const char sep = static_cast<char>(separator);
    size_t start = 0;
    // Using <= makes an empty level, or one ending in a separator, yield a final empty piece,
    // which never matches a tag.
    while (start <= level.size()) {
        size_t end = level.find(sep, start);
        if (end == std::string_view::npos) end = level.size();
        std::string_view p = level.substr(start, end - start);
        // Every occurrence is counted but count++ == 0 stores only the first; the tag is compared
        // as an unsigned byte.
        if (!p.empty() && static_cast<uint8_t>(p[0]) == tag && found.count++ == 0)
            found.value = p.substr(1);
        start = end + 1;
    }
    return found;
}

std::optional<Field> single_tag(std::string_view level, uint8_t separator, uint8_t tag) {
    TagLookup found = find_tag(level, separator, tag);
    // Absent and repeated tags both give nothing, with no way to tell them apart here.
    if (found.count != 1) return std::nullopt;
    return make_field(found.value, tag);
}

}  // namespace tx::stx
