// SPDX-License-Identifier: MIT
// TxDetectDevice: the detection of device/detect behind the C interface.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "device/detect.h"
#include "driver/errors.h"
#include "platform/guarded.h"
#include "tavrinex/tavrinex.h"

namespace {

// Copies at most N-1 bytes and always ends the buffer with a NUL, so a longer string is cut short;
// e.g. with N=8, a 20-character channel name keeps its first 7 characters and to[7] is set to
// '\0'.
template <size_t N>
void copy_text(char (&to)[N], const std::string& from) {
    const size_t n = std::min(from.size(), N - 1);
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

// The record is zeroed first because one record is reused for every report. A report that has not
// finished therefore shows outcome, error, byte count, time and detail as zero rather than values
// from an earlier try.
void fill_try(TavrinexDetectTry& out, const tx::device::TryReport& r) {
    std::memset(&out, 0, sizeof out);
    out.index = static_cast<uint32_t>(r.index);
    out.count = static_cast<uint32_t>(r.count);
    out.finished = r.finished ? 1 : 0;
    out.protocol_kind = r.candidate.protocol_kind;
    // A candidate whose speed is 0 is reported as tcp=1; any other speed gives tcp=0.
    out.tcp = r.candidate.speed == 0 ? 1 : 0;
    out.parity = r.candidate.parity;
    out.speed = r.candidate.speed;
    copy_text(out.channel, r.channel);
    if (!r.finished) return;
    out.outcome = static_cast<uint8_t>(r.outcome);
    out.error = r.error;
    out.extended = r.extended;
    // The byte count is clamped rather than wrapped; e.g. 5,000,000,000 bytes is reported as
    // 4294967295.
    out.bytes_received = static_cast<uint32_t>(std::min<uint64_t>(r.bytes, UINT32_MAX));
    out.elapsed_ms = static_cast<uint32_t>(r.elapsed.count());
    copy_text(out.detail, r.detail);
}

// The fields set only for a found device depend on the caller having zeroed the record, as
// TxDetectDevice does. A device that is not found then leaves identity and candidate fields at
// zero.
void fill_result(TavrinexDetectResult& out, const tx::device::DetectResult& r) {
    out.found = r.found ? 1 : 0;
    out.cancelled = r.cancelled ? 1 : 0;
    out.error = r.error;
    out.extended = r.extended;
    out.tries = static_cast<uint32_t>(r.tries);
    out.elapsed_ms = static_cast<uint32_t>(r.elapsed.count());
    copy_text(out.detail, r.detail);
    if (!r.found) return;
    out.protocol_kind = r.candidate.protocol_kind;
    out.tcp = r.candidate.speed == 0 ? 1 : 0;
    out.parity = r.candidate.parity;
    out.speed = r.candidate.speed;
    out.type_code = r.identity.type_code;
    out.version = r.identity.version;
    copy_text(out.letter, r.identity.letter);
    copy_text(out.model, r.identity.model);
    copy_text(out.unique_number, r.identity.unique_number);
    copy_text(out.device_number, r.identity.device_number);
    copy_text(out.konfig_line, r.line);
    copy_text(out.com_assignment, r.assignment);
}

// Put into result->error when the port and com arguments do not parse into a detection target.
constexpr uint8_t kBadCall = 255;

}  // namespace

extern "C" int TxDetectDevice(const char* port, uint8_t com, TavrinexDetectObserver observer,
                              void* context, TavrinexDetectResult* result) {
    // With no result record nothing is done and the observer is never called.
    if (!result) return 0;
    std::memset(result, 0, sizeof *result);
    // A null port is passed as an empty string, so parse_detect_port decides whether it is usable.
    auto target = tx::device::parse_detect_port(port ? port : "", com);
    if (!target) {
        result->error = kBadCall;
        return 0;
    }
    tx::Driver& d = tx::process_driver();
    return tx::platform::guarded(0, [&] {
        // One record for every report: the detail buffer is large.
        auto attempt = std::make_unique<TavrinexDetectTry>();
        // With no observer every report returns true. Otherwise the observer's int becomes the
        // bool handed back to detect_device, nonzero giving true. The observer always gets the
        // same pointer, holding only the latest report.
        auto observe = [&](const tx::device::TryReport& r) {
            if (!observer) return true;
            fill_try(*attempt, r);
            return observer(attempt.get(), context) != 0;
        };
        tx::device::DetectResult found;
        try {
            found = tx::device::detect_device(d, *target, observe);
        } catch (...) {
            // The error recorded on the driver is kept if there is one, else kBadAnswer; the other
            // fields keep their default-constructed values.
            found.error = tx::failed(d) ? d.error.number : tx::err::kBadAnswer;
        }
        fill_result(*result, found);
        // Returns 1 only when a device was found; the result record holds the details in both
        // cases.
        return found.found ? 1 : 0;
    });
}
