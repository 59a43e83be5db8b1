// SPDX-License-Identifier: MIT
#include "stx/exchange.h"

#include <algorithm>
#include <string>
#include <vector>

#include "driver/errors.h"
#include "driver/server.h"
#include "link/channel.h"
#include "link/trace.h"
#include "stx/answer.h"
#include "stx/collector.h"

namespace tx::stx {

namespace {

uint8_t send_error(const Driver& d) {
    switch (d.assoc.channel_kind) {
        case link::kModemChannel:
            return err::kModemSendTimeout;
        case link::kTcpChannel:
            return err::kTcpSendTimeout;
        default:
            return err::kSendTimeout;
    }
}

uint8_t receive_error(const Driver& d) {
    switch (d.assoc.channel_kind) {
        case link::kModemChannel:
            return err::kModemReceiveTimeout;
        case link::kTcpChannel:
            return err::kTcpReceiveTimeout;
        default:
            return err::kReceiveTimeout;
    }
}

bool carrier_lost(Driver& d) {
    return d.assoc.channel_kind == link::kModemChannel &&
           (link::channel_modem_status(d) & link::kLineCarrier) == 0;
}

void send_built_frame(Driver& d) {
    if (carrier_lost(d)) return record(d, err::kNoCarrier);
    std::vector<uint8_t> bytes;
    if (build_frame(d.stx.request, bytes) != BuildResult::ok) return record(d, err::kNotOneFrame);
    if (!link::send_bytes_traced(d, bytes)) return record(d, send_error(d));
    link::write_frame_trace(d, bytes, true);
}

// Reads bytes until a frame is complete; false after a failed read or once `until` has passed
// (the receive error recorded). Up to `expected` bytes, the line is left to deliver what the
// frame still needs before the next look; beyond, a byte at a time until ETX.
bool collect_frame(Driver& d, FrameCollector& collector, platform::Deadline until,
                   size_t expected) {
    // Checked before each run, so frames of other requests that keep coming end it too.
    while (!until.expired()) {
        const size_t missing = collector.count() < expected ? expected - collector.count() : 1;
        auto run = link::peek_channel_bytes(d, missing);
        if (run.empty()) break;
        // Bytes after the frame's ETX stay in the channel for the next frame.
        link::take_channel_bytes(d, collector.feed(run));
        if (collector.complete()) return true;
    }
    record(d, receive_error(d));
    return false;
}

void apply_check(Driver& d, FrameCheck&& check) {
    d.stx.answer = std::move(check.frame);
    record(d, check.error);
    if (check.error == err::kNone) {
        d.error.extended = 0;
        d.error.detail.clear();
    } else if (check.detail_changed) {
        d.error.detail = std::move(check.detail);
    }
}

char mnemonic_first(const Frame& request) {
    const std::string& data = request.data.text;
    return data.empty() ? '\0' : data[0];
}

std::string mnemonic_of(const Frame& request) {
    const std::string& data = request.data.text;
    return data.substr(0, std::min(data.find(static_cast<char>(kGs)), data.size()));
}

// How many bytes the answer surely has, as far as answers so far tell: the typical length of
// answers to this mnemonic, or less where the caller said so; the shortest frame otherwise.
size_t expected_answer(const StxState& s) {
    const std::string mnemonic = mnemonic_of(s.request);
    size_t length = kAnswerMin;
    for (const auto& [known, typical] : s.typical_lengths)
        if (known == mnemonic) length = typical;
    if (s.next_answer_at_least != 0) length = std::min(length, s.next_answer_at_least);
    return length;
}

// A command uses a handful of mnemonics; a device that answers others is not worth more.
constexpr size_t kTypicalKept = 16;

void note_answer_length(StxState& s, size_t length) {
    std::string mnemonic = mnemonic_of(s.request);
    length = std::min(length, kAnswerMax);
    for (auto& [known, typical] : s.typical_lengths) {
        if (known != mnemonic) continue;
        typical = std::max(typical, length);
        return;
    }
    if (s.typical_lengths.size() < kTypicalKept) s.typical_lengths.emplace_back(mnemonic, length);
}

}  // namespace

void begin_request(Driver& d) {
    uint32_t id = d.stx.command_id + 1;
    if (id == 0) id = 1;
    d.stx.command_id = id;
    d.stx.request = Frame{};
    d.stx.request.header[kCommandId] = make_field(std::to_string(id), 0);
    d.stx.request.header[kFrameNo] = make_field("1", 0);
    d.stx.request.header[kMaxFrameNo] = make_field("1", 0);
    d.stx.answer = Frame{};
}

void send_request(Driver& d) {
    if (failed(d)) return;
    serve_server(d);
    if (failed(d)) return;
    send_built_frame(d);
    count_exchange(d);
}

void receive_frame(Driver& d, platform::Deadline until, size_t expected) {
    if (failed(d)) return;
    if (carrier_lost(d)) return record(d, err::kNoCarrier);
    FrameCollector collector;
    if (!collect_frame(d, collector, until, expected)) return;
    d.stx.last_frame_length = collector.count();
    link::write_frame_trace(d, collector.frame(), false);
    // The kept bytes of a frame over the limit are not the frame: refuse it unseen.
    apply_check(d, collector.count() > kAnswerMax ? FrameCheck{} : check_frame(collector.frame()));
}

platform::Deadline answer_deadline(const Driver& d) {
    return platform::Deadline::after(link::receive_allowance(d, 2 * kAnswerMax));
}

bool receive_answer(Driver& d) {
    const uint32_t id = d.stx.request.header[kCommandId].number;
    const platform::Deadline until = answer_deadline(d);
    const size_t expected = expected_answer(d.stx);
    d.stx.next_answer_at_least = 0;
    do {
        receive_frame(d, until, expected);
        if (failed(d)) return false;
    } while (!is_answer_to(d.stx.answer, id));
    note_answer_length(d.stx, d.stx.last_frame_length);
    AnswerResult result = judge_answer(d.stx.answer.data.text, mnemonic_first(d.stx.request));
    record(d, result.error);
    d.error.extended = result.extended;
    d.error.detail = std::move(result.detail);
    return !failed(d);
}

bool exchange(Driver& d, std::string_view mnemonic, std::span<const Field> fields) {
    if (failed(d)) return false;
    begin_request(d);
    std::vector<Field> all;
    all.reserve(fields.size() + 1);
    all.push_back(make_field(mnemonic, 0));
    all.insert(all.end(), fields.begin(), fields.end());
    d.stx.request.data = make_field(join_fields(all), 0);
    send_request(d);
    if (!failed(d)) receive_answer(d);
    d.stx.next_answer_at_least = 0;
    return !failed(d);
}

bool exchange(Driver& d, std::string_view mnemonic, std::initializer_list<Field> fields) {
    return exchange(d, mnemonic, std::span<const Field>(fields.begin(), fields.size()));
}

std::optional<Field> answer_field(Driver& d, uint8_t tag) {
    auto field = single_tag(d.stx.answer.data.text, kGs, tag);
    if (!field) record(d, err::kBadAnswer);
    return field;
}

std::optional<Field> subfield(Driver& d, const Field& field, uint8_t tag) {
    auto sub = single_tag(field.text, kRs, tag);
    if (!sub) record(d, err::kBadAnswer);
    return sub;
}

std::optional<uint32_t> answer_number(Driver& d, uint8_t tag, uint32_t low, uint32_t high) {
    auto field = answer_field(d, tag);
    return field ? field_number(*field, low, high) : std::nullopt;
}

std::optional<uint32_t> field_number(const Field& field, uint32_t low, uint32_t high,
                                     std::optional<uint32_t> empty_value) {
    uint32_t value = 0;
    switch (read_number(field.text, value)) {
        case NumberRead::empty:
            if (!empty_value) return std::nullopt;
            value = *empty_value;
            break;
        case NumberRead::bad:
            return std::nullopt;
        case NumberRead::number:
            break;
    }
    if (value < low || value > high) return std::nullopt;
    return value;
}

}  // namespace tx::stx
