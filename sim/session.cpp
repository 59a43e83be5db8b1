// SPDX-License-Identifier: MIT
#include "sim/session.h"

#include "sim/classic.h"
#include "sim/stx_requests.h"
#include "sim/text_access.h"

namespace tx::sim {

namespace {

// text_ is allowed to grow to one byte past this limit, so on_text can tell an oversized envelope
// from one that exactly fits.
constexpr size_t kMaxText = 512;

// Repeats the six-byte pattern, so a count of 8 gives FF 00 55 AA 11 7E FF 00.
Bytes noise(uint32_t count) {
    static const uint8_t pattern[] = {0xFF, 0x00, 0x55, 0xAA, 0x11, 0x7E};
    Bytes out;
    for (uint32_t i = 0; i < count; ++i)
        out.push_back(pattern[i % sizeof pattern]);
    return out;
}

Bytes to_bytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

const char* frame_error_status(stx::FrameError e) {
    // Any frame error other than a bad CRC is reported as "FRAME".
    return e == stx::FrameError::bad_crc ? "CRC" : "FRAME";
}

// The command id of a frame that could not be read, so its refusal reaches the request.
uint32_t salvage_id(const std::string& frame) {
    stx::Request r;
    std::string head = frame.substr(0, frame.find_first_of("\x1C\x1D"));
    std::string probe = head + stx::FS;
    probe += "0000";
    stx::parse_request(probe, r);
    return r.command_id;
}

}  // namespace

// Only write actions contribute bytes; hold, pause and drop actions are skipped.
Bytes written(const Actions& actions) {
    Bytes out;
    for (const Action& a : actions) {
        if (a.kind == Action::Kind::write) out.insert(out.end(), a.bytes.begin(), a.bytes.end());
    }
    return out;
}

Actions Session::feed(std::span<const uint8_t> bytes) {
    Actions out;
    for (uint8_t b : bytes)
        on_byte(b, out);
    return out;
}

// Idle has nothing pending. A half-read frame is answered with "FRAME". Any classic or text state
// gets a refusal without noise, and the data state keeps the request name that on_code set.
// finish() then records the request and returns to idle.
Actions Session::expire() {
    Actions out;
    switch (state_) {
        case State::idle:
            return out;
        case State::frame:
            begin("stx", "(truncated frame)");
            reply_frame(out, salvage_id(frame_), "", "FRAME");
            served_.outcome = "refused";
            break;
        default:
            if (state_ == State::code) begin("classic", "(ESC alone)");
            if (state_ == State::text || state_ == State::text_escape) begin("text", "(truncated)");
            emit(out, classic::refuse(device_, served_), false);
            served_.request += " truncated";
            break;
    }
    finish();
    return out;
}

void Session::on_byte(uint8_t b, Actions& out) {
    switch (state_) {
        // While idle, bytes other than ESC, and STX for the MirloSTX family, are ignored, so stray
        // bytes between requests get no answer.
        case State::idle:
            if (b == classic::ESC) {
                state_ = State::code;
            } else if (b == stx::STX && device_.profile().family == Family::mirlostx) {
                frame_.clear();
                frame_bytes_ = 0;
                state_ = State::frame;
            }
            return;
        case State::code:
            on_code(b, out);
            return;
        case State::data:
            on_data(b, out);
            return;
        case State::text:
        case State::text_escape:
            on_text(b, out);
            return;
        case State::frame:
            // A new STX inside a frame restarts it. frame_bytes_ keeps counting past the stored
            // limit so on_frame_end can tell an overlong frame from one that fits.
            if (b == stx::STX) {
                frame_.clear();
                frame_bytes_ = 0;
            } else if (b == stx::ETX) {
                on_frame_end(out);
            } else if (++frame_bytes_ <= stx::kMaxRequest) {
                frame_ += static_cast<char>(b);
            }
            return;
    }
}

void Session::on_code(uint8_t code, Actions& out) {
    // ESC followed by TEXT_OPEN opens a text envelope instead of a classic command.
    if (code == classic::TEXT_OPEN) {
        text_.clear();
        state_ = State::text;
        return;
    }
    code_ = code;
    begin("classic", std::to_string(code));
    // Faults are looked up before anything is sent, so a hold, drop or stall can stop the
    // confirmation itself.
    look_up_faults(served_.request);
    if (!answer_now(out)) return;
    classic::Confirmation c = classic::confirm(device_, code, hits_, served_);
    emit(out, std::move(c.bytes));
    // A command with no data finishes here; otherwise the session waits for the data bytes.
    if (!c.data_follows) {
        finish();
        return;
    }
    data_.clear();
    data_needed_ = 0;
    state_ = State::data;
}

void Session::on_data(uint8_t b, Actions& out) {
    data_.push_back(b);
    // The first data byte decides how many bytes the command needs; until it arrives data_needed_
    // is 0.
    if (data_.size() == 1) data_needed_ = classic::data_length(code_, b);
    if (data_.size() < data_needed_) return;
    // The first data byte names the sub-function (or the line, the parameter set): "104.4" is
    // a request of its own for faults. Command 11 carries check bytes, 230 and 172 a number.
    if (code_ != 11 && code_ != 172 && code_ != 230) {
        std::string sub = std::to_string(code_) + "." + std::to_string(data_[0]);
        served_.request = sub;
        device_.faults().match(sub, false, hits_);
    }
    // answer_now runs a second time; a hold already honoured was erased, so it does not hold
    // again.
    if (!answer_now(out)) return;
    emit(out, classic::reply(device_, code_, data_, hits_, served_));
    finish();
}

void Session::on_text(uint8_t b, Actions& out) {
    if (state_ == State::text) {
        if (b == classic::ESC) {
            state_ = State::text_escape;
        } else if (text_.size() <= kMaxText) {
            text_ += static_cast<char>(b);
        }
        return;
    }
    // After an ESC inside the envelope, only TEXT_CLOSE ends it.
    if (b != classic::TEXT_CLOSE) {
        // A broken envelope: refuse it and take ESC and this byte as a new command.
        begin("text", "(broken envelope)");
        emit(out, classic::refuse(device_, served_), false);
        finish();
        state_ = State::code;
        // Re-entering on_code with this byte means ESC TEXT_OPEN starts a fresh envelope.
        on_code(b, out);
        return;
    }
    begin("text", std::string(text::command_word(text_)));
    look_up_faults(served_.request);
    // An oversized envelope is refused without going through answer_now, so hold, drop and stall
    // faults do not apply to it.
    if (text_.size() > kMaxText) {
        emit(out, classic::refuse(device_, served_), false);
        served_.request = "(too long)";
    } else if (answer_now(out)) {
        emit(out, text::answer(device_, text_, hits_, served_));
    } else {
        return;
    }
    finish();
}

void Session::on_frame_end(Actions& out) {
    stx::Request request;
    // Anything over kMaxRequest - 2 counted bytes is refused as too long without parsing.
    stx::FrameError error = frame_bytes_ > stx::kMaxRequest - 2
                                ? stx::FrameError::too_long
                                : stx::parse_request(frame_, request);
    if (error != stx::FrameError::none) {
        begin("stx", "(bad frame)");
        reply_frame(out, salvage_id(frame_), "", frame_error_status(error));
        served_.outcome = std::string("refused: ") + frame_error_status(error);
        finish();
        return;
    }
    std::string name = request.mnemonic;
    // The logged name is the mnemonic plus each field as its tag and value cut to 200 characters;
    // a field 'G' with "FP" adds " GFP".
    for (const auto& [tag, value] : request.fields)
        name += " " + std::string(1, tag) + value.substr(0, 200);
    begin("stx", name);
    look_up_faults(request.mnemonic);
    if (!answer_now(out)) return;
    // A NAK fault answers a frame request with the classic refusal bytes instead of a frame, and
    // noise is allowed before it.
    if (hits_.has(FaultKind::nak)) {
        emit(out, classic::refuse(device_, served_));
    } else {
        reply_frame(out, request.command_id, stx::answer(device_, request, hits_, served_), "");
    }
    finish();
}

void Session::reply_frame(Actions& out, uint32_t id, const std::string& data,
                          const std::string& status) {
    const Profile& p = device_.profile();
    stx::AnswerHeader h{id, status, "", ""};
    // A full header sends "SA" in place of an empty status, direction "d" and sender "FP".
    if (p.full_header) h = {id, status.empty() ? "SA" : status, "d", "FP"};
    // A frame with the id offset by 1000 goes out first, then the copy with direction "D", and the
    // real answer last. Only the real answer carries the CRC fault.
    if (hits_.has(FaultKind::foreign_id)) {
        stx::AnswerHeader other = h;
        other.command_id = id + 1000;
        emit(out, to_bytes(stx::answer_frame(other, data)));
    }
    if (hits_.has(FaultKind::upper_direction)) {
        stx::AnswerHeader other = h;
        other.direction = "D";
        emit(out, to_bytes(stx::answer_frame(other, data)));
    }
    emit(out, to_bytes(stx::answer_frame(h, data, hits_.has(FaultKind::crc))));
}

void Session::begin(const char* protocol, std::string request) {
    // Each request starts with a fresh record, no fault hits and no lateness.
    served_ = Served{protocol, std::move(request), "", false};
    hits_ = {};
    late_ = std::chrono::milliseconds(0);
}

void Session::look_up_faults(const std::string& key) {
    device_.faults().match(key, true, hits_);
}

// Faults are handled in the order hold, drop, stall. Drop and a zero-millisecond stall call
// finish() themselves and return false, so callers must return without finishing again. A nonzero
// stall adds a pause and is erased, so finish() reports it as lateness instead of by name.
bool Session::answer_now(Actions& out) {
    if (const Fault* f = hits_.find(FaultKind::hold)) {
        out.push_back({Action::Kind::hold, {}, {}, 0, &device_.holds()});
        // Held once: a classic request is looked at again when its data has come.
        hits_.faults.erase(hits_.faults.begin() + (f - hits_.faults.data()));
    }
    if (hits_.has(FaultKind::drop)) {
        served_.outcome = "connection dropped";
        out.push_back({Action::Kind::drop, {}, {}});
        finish();
        return false;
    }
    if (const Fault* f = hits_.find(FaultKind::stall)) {
        uint32_t ms = f->number_arg(0);
        if (ms == 0) {
            served_.outcome = "no answer (stall)";
            finish();
            return false;
        }
        late_ = std::chrono::milliseconds(ms);
        out.push_back({Action::Kind::pause, {}, late_});
        // The same request asked again later is answered in time.
        hits_.faults.erase(hits_.faults.begin() + (f - hits_.faults.data()));
    }
    return true;
}

void Session::emit(Actions& out, Bytes bytes, bool may_add_noise) {
    // At most one noise burst per request: the fault is erased after its first use, so only the
    // first emitted bytes are preceded by noise.
    if (may_add_noise) {
        if (const Fault* f = hits_.find(FaultKind::noise)) {
            out.push_back({Action::Kind::write, noise(f->number_arg(3)), {}});
            hits_.faults.erase(hits_.faults.begin() + (f - hits_.faults.data()));
        }
    }
    out.push_back({Action::Kind::write, std::move(bytes), {}});
}

void Session::finish() {
    // Faults still in hits_ are the ones not erased, and they are listed by name with any
    // lateness. An outcome of "refused" becomes "refused [fault <names> late 300 ms]".
    if (!hits_.faults.empty() || late_.count() > 0) {
        std::string note;
        for (const Fault& f : hits_.faults)
            note += std::string(" ") + fault_kind_name(f.kind);
        if (late_.count() > 0) note += " late " + std::to_string(late_.count()) + " ms";
        served_.outcome += " [fault" + note + "]";
    }
    device_.record(served_);
    // Always returns to idle, so the next byte is read as the start of a new request.
    state_ = State::idle;
}

}  // namespace tx::sim
