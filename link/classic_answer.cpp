// SPDX-License-Identifier: MIT
#include "link/classic_answer.h"

#include "driver/crc16.h"
#include "driver/error_numbers.h"
#include "platform/ascii.h"

namespace tx::link {

namespace {

using platform::one_of;

constexpr uint8_t kStatusContinues = 122;  // records 222 and still sends its two bytes
constexpr unsigned kLastChecked104 = 215;  // the XOR of positions 2..215 is 0

// Commands whose first confirmation byte is not required to be ACK.
bool unchecked_confirmation(uint8_t code) {
    return one_of(code, {93, 148, 149, 150, 151, 155});
}

uint8_t reply_length_of_229(uint8_t lead) {
    // Indexed by lead - 250, and judge_lead passes only leads 250..254. For example, a lead of 251
    // gives 18 reply bytes.
    static constexpr uint8_t kLengths[] = {43, 18, 9, 1, 1};
    return kLengths[lead - 250];
}

// The error of a non-ACK lead where commands 158, 166 and 169 without a confirmation demand ACK.
// Unlike confirmation_error, it has no entries for 108, 101 or 200.
uint8_t acknowledgement_error(uint8_t lead) {
    if (lead == 1) return 101;
    if (lead == kNak) return err::kNakAnswer;
    if (lead == 22) return 122;
    return err::kBadAnswer;
}

}  // namespace

ClassicAnswer::ClassicAnswer(const ClassicRequest& request, uint32_t type_code,
                             uint8_t protocol_kind)
    : request_(request), type_code_(type_code), protocol_kind_(protocol_kind) {
    // Nothing is wanted until begin_reply.
    if (request_.confirmation == 0) stage_ = Stage::between;
}

void ClassicAnswer::begin_reply() {
    // An answer that has already ended, or whose confirmation is still being read, is left as it
    // is.
    if (stage_ != Stage::between) return;
    stage_ = request_.reply == 0 ? Stage::done : Stage::lead;
}

size_t ClassicAnswer::wanted() const {
    switch (stage_) {
        case Stage::first_confirmation:
        case Stage::lead:
            return 1;
        case Stage::confirmation:
        case Stage::reply:
            // A list may end at any byte: nothing after its end is read.
            return request_.record_length != 0 ? 1 : last_ - next_ + 1;
        default:
            return 0;
    }
}

std::span<uint8_t> ClassicAnswer::space(ReplyBuffer& reply) {
    size_t n = wanted();
    // Position bytes land from next_ onward in the reply buffer. The first confirmation byte and
    // the lead land in single_ so they can be judged.
    if (stage_ == Stage::confirmation || stage_ == Stage::reply)
        return std::span(reply).subspan(next_, n);
    return std::span(&single_, n);
}

void ClassicAnswer::took(ReplyBuffer& reply) {
    switch (stage_) {
        case Stage::first_confirmation:
            return take_first_confirmation();
        case Stage::confirmation:
        case Stage::reply:
            return take_positions(reply);
        case Stage::lead:
            return take_lead(reply);
        default:
            return;
    }
}

void ClassicAnswer::end(uint8_t error) {
    // The first error wins, and done makes wanted() return 0, which stops receive_part.
    if (error_ == 0) error_ = error;
    stage_ = Stage::done;
}

void ClassicAnswer::take_first_confirmation() {
    if (!unchecked_confirmation(request_.code) && single_ != kAck)
        return end(confirmation_error(single_));
    // A confirmation of 1 is the ACK alone. A longer one fills positions 2..confirmation; for
    // example, 27 gives 26 bytes.
    if (request_.confirmation < 2) {
        stage_ = Stage::between;
        return;
    }
    stage_ = Stage::confirmation;
    next_ = 2;
    last_ = request_.confirmation;
}

void ClassicAnswer::take_positions(ReplyBuffer& reply) {
    const bool confirmation = stage_ == Stage::confirmation;
    bool complete = false;
    // Without a record length, the whole run of wanted bytes has already arrived.
    if (request_.record_length == 0) {
        next_ = last_ + 1;
        complete = true;
    } else {
        // With a record length, each byte came alone and is tested at its own position.
        complete = ends_list(reply[next_], next_, request_.record_length);
        // The last position must itself end the list.
        if (!complete && next_ == last_) return end(err::kListLength);
        ++next_;
    }
    if (!complete) return;
    // A complete confirmation waits for the data to be sent; a complete reply is checked.
    if (confirmation)
        stage_ = Stage::between;
    else
        reply_complete(reply);
}

// The lead byte: a status, or data kept at position 256. False when the exchange ends here.
bool ClassicAnswer::judge_lead(ReplyBuffer& reply) {
    auto& r = request_;
    const uint8_t lead = single_;
    // The lead of command 229 announces the reply length.
    if (r.code == 229) {
        if (lead < 250 || lead > 254) {
            end(err::kBadAnswer);
            return false;
        }
        r.reply = reply_length_of_229(lead);
    }
    // Command 160 on types below 116 must lead with ACK. is_lead_byte_command then keeps that ACK
    // at position 256.
    if (r.code == 160 && type_code_ < 116 && lead != kAck) {
        end(lead == kNak ? err::kNakAnswer : err::kBadAnswer);
        return false;
    }
    bool must_acknowledge = one_of(r.code, {158, 166, 169}) && r.confirmation == 0;
    if (must_acknowledge && lead != kAck) {
        end(acknowledgement_error(lead));
        return false;
    }
    uint8_t status = lead;
    if (r.code == 77 || must_acknowledge || is_lead_byte_command(r.code, r.reply, type_code_)) {
        reply[kLeadPosition] = lead;
        status = 0;
    }
    if (status == 0) return true;
    // A non-zero status ends the exchange, except 122 whose two further bytes still come.
    error_ = status_error(status);
    if (status != kStatusContinues || (protocol_kind_ == 1 && r.reply != 3)) {
        end(error_);
        return false;
    }
    r.reply = 3;
    return true;
}

void ClassicAnswer::take_lead(ReplyBuffer& reply) {
    // Kept even when judge_lead ends the exchange, so receive_part still passes a NAK lead on.
    lead_ = single_;
    if (!judge_lead(reply)) return;
    // Command 114's lead byte is its whole reply. It is copied to position 2, and the check of
    // reply_complete is skipped.
    if (request_.code == 114) {
        reply[2] = reply[kLeadPosition];
        stage_ = Stage::done;
        return;
    }
    // A reply of 0 or 1 byte is the lead alone.
    if (request_.reply < 2) return reply_complete(reply);
    stage_ = Stage::reply;
    next_ = 2;
    last_ = request_.reply;
}

void ClassicAnswer::reply_complete(const ReplyBuffer& reply) {
    stage_ = Stage::done;
    // Only command 104 without an error is checked.
    if (request_.code != 104 || error_ != 0) return;
    uint8_t sum = 0;
    for (unsigned k = 2; k <= kLastChecked104; ++k)
        sum ^= reply[k];
    if (sum != 0) error_ = err::kChecksum;
}

// ---- the rules ----

bool is_npb_type(uint32_t type) {
    return one_of(type, {117, 118, 127, 151, 152, 153, 156, 157});
}

bool is_npb_family(uint32_t type) {
    return one_of(type, {151, 152, 153, 156, 157});
}

std::optional<uint8_t> block_record_length(uint8_t code, uint8_t confirmation, uint8_t data,
                                           uint8_t reply, uint8_t selector, uint32_t type_code) {
    switch (code) {
        case 10:
        case 11:
            // Commands 10 and 11 have a list only with a 110-byte confirmation and no data or
            // reply. The 27-byte resync confirmation has none.
            if (confirmation == 110 && data == 0 && reply == 0) return 27;
            return std::nullopt;
        case 71:
        case 72:
            return 13;
        case 138:
            return 10;
        case 161:
            // A selector with bit 7 set gives the same length as the selector without it. Selector
            // 2 gives 33 on NPB types and 30 on others.
            switch (selector) {
                case 0:
                case 128:
                    return 17;
                case 1:
                case 129:
                    return 21;
                case 2:
                case 130:
                    return is_npb_type(type_code) ? 33 : 30;
                case 3:
                case 131:
                    return 38;
                case 4:
                case 132:
                    return 43;
                case 16:
                case 17:
                case 144:
                case 145:
                    return 12;
                default:
                    return 0;
            }
        case 162:
        case 163:
        case 165:
            return 11;
        case 173:
        case 174:
            return 16;
        case 213:
        case 214:
            return 29;
        case 231:
            return 4;
        case 233:
        case 238:
            return 20;
        case 234:
            return 8;
        default:
            return std::nullopt;
    }
}

uint8_t confirmation_error(uint8_t byte) {
    switch (byte) {
        case 1:
            return 101;
        case kNak:
        case 108:
            return err::kNakAnswer;
        case 22:
            return 122;
        case 101:
            return 201;
        case 200:
            return 26;
        default:
            return err::kBadAnswer;
    }
}

uint8_t status_error(uint8_t status) {
    // Each listed status maps to itself plus 100; for example, 122 becomes 222 and 5 becomes 105.
    // Any other status gives kBadAnswer.
    if (status == 19) return err::kChecksum;
    bool plus_100 = (status >= 2 && status <= 5) || (status >= 7 && status <= 18) || status == 20 ||
                    status == 22 || (status >= 100 && status <= 109) || status == 111 ||
                    status == 112 || status == 115 || status == 117 ||
                    (status >= 120 && status <= 132) || status == 134 || status == 140;
    return plus_100 ? static_cast<uint8_t>(status + 100) : err::kBadAnswer;
}

bool is_lead_byte_command(uint8_t code, uint8_t reply, uint32_t type_code) {
    // These codes lead with data only when the reply has at least two bytes. Command 160 does so
    // only up to type 115, the same types judge_lead holds to ACK.
    if (one_of(code, {2, 4, 7, 158, 166, 169, 190})) return reply >= 2;
    if (one_of(code, {17, 49, 92, 94, 114, 154, 229, 249, 252})) return true;
    return code == 160 && type_code <= 115;
}

bool ends_list(uint8_t byte, unsigned position, uint8_t record_length) {
    // The list end is 0xFF at the first position of a record. With record length 13 that is
    // positions 2, 15, 28 and so on, so an end at position 2 means an empty list.
    return byte == kEndOfList && record_length != 0 && (position - 1) % record_length == 1;
}

std::array<uint8_t, 4> resync_answer(const ReplyBuffer& reply) {
    // The even positions 2..26 and the odd positions 3..27 are XORed separately. The CRC-16/ARC of
    // positions 2..27 follows, low byte first.
    uint8_t even = 0, odd = 0;
    for (unsigned k = 2; k <= 26; k += 2)
        even ^= reply[k];
    for (unsigned k = 3; k <= 27; k += 2)
        odd ^= reply[k];
    uint16_t crc = crc16_arc(std::span(reply.data() + 2, 26));
    return {even, odd, static_cast<uint8_t>(crc & 0xFF), static_cast<uint8_t>(crc >> 8)};
}

std::optional<uint8_t> extended_status_reply_length(uint8_t announced) {
    // The announced value plus the status byte; for example, 254 gives 255.
    const unsigned length = announced + 1u;
    if (length > UINT8_MAX) return std::nullopt;
    return static_cast<uint8_t>(length);
}

}  // namespace tx::link
