// SPDX-License-Identifier: MIT
#include "link/serial_port.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "link/inproc_line.h"
#include "link/termios_backend.h"
#include "platform/env.h"

namespace tx::link::port {

namespace {

// A name with this prefix is looked up in the in-process line registry under the rest of the name,
// so "inproc:A" opens the line registered as "A".
constexpr std::string_view kInProcessPrefix = "inproc:";
// Each refill reads into a buffer of this size, so one pending() run never holds more than 4096
// bytes.
constexpr size_t kInputQueue = 4096;
// The handle of a record whose line has no file descriptor (an in-process line).
constexpr int32_t kLineWithoutDescriptor = 0x40000000;

// Every per-port operation goes through the selector, so changing it between calls moves the later
// calls to another record.
PortRecord& current(Driver& d) {
    return d.link.serial->ports[d.link.serial->selector];
}

// A zero pause skips the sleep call entirely.
void pause_ms(uint32_t ms) {
    if (ms != 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The delay is shared by all records; uninitialize resets it to 100 ms.
void port_delay(Driver& d) {
    pause_ms(d.link.serial->port_delay);
}

// For an in-process name, refusal carries ENOENT when no line is registered and 0 otherwise; the
// termios backend fills it for device paths.
std::unique_ptr<SerialBackend> open_backend(const std::string& device, PortRefusal& refusal) {
    if (device.starts_with(kInProcessPrefix)) {
        auto line = find_inprocess_line(device.substr(kInProcessPrefix.size()));
        refusal = {line ? 0 : ENOENT, 0, {}, 0};
        return line ? line->open_pc_end() : nullptr;
    }
    return open_termios_backend(device, refusal);
}

// Why the port did not open, for the message of error 62 that follows: the path and the
// system's reason. An error recorded earlier keeps its own detail.
void note_refusal(Driver& d, const std::string& device, const PortRefusal& refusal) {
    // An error recorded earlier keeps its own detail text.
    if (d.error.number != 0) return;
    d.error.detail = port_refusal_text(device, refusal);
    cap_text(d.error.detail);
}

// A time limit in ms as the port applies it; 0 means none for writes.
platform::Deadline write_deadline(const PortRecord& r) {
    if (r.write_limit_ms == 0) return platform::Deadline::never();
    return platform::Deadline::after(std::chrono::milliseconds(r.write_limit_ms));
}

// Each read and write starts with clear flags, so the flags afterwards describe only that call.
void clear_flags(Driver& d) {
    d.link.line_errors = {};
}

// The line errors counted since the last look, as flags; false when there were none.
bool take_line_errors(PortRecord& r, LineErrorFlags& flags) {
    // Once the backend has answered kNotApplicable, later calls skip the query until
    // initialize_any resets the latch.
    if (r.no_error_counts) return false;
    LineErrorCounts now;
    if (int result = r.backend->line_errors(now); result != 0) {
        // Only kNotApplicable latches; any other failure is retried on the next look.
        r.no_error_counts = result == kNotApplicable;
        return false;
    }
    // The counts are compared with the last look, not summed: overrun going from 3 to 4 sets the
    // flag, and an unchanged count leaves it clear.
    flags.overrun = now.overrun != r.seen_errors.overrun;
    flags.parity = now.parity != r.seen_errors.parity;
    flags.framing = now.framing != r.seen_errors.framing;
    // The new counts become the baseline, so the next look reports only errors that came after
    // this one.
    r.seen_errors = now;
    return flags.overrun || flags.parity || flags.framing;
}

// Like ClearCommError outside a failure: the errors so far are forgotten.
void forget_line_errors(PortRecord& r) {
    // The flags are dropped; only the updated baseline matters.
    LineErrorFlags ignored;
    take_line_errors(r, ignored);
}

void drop_input(PortRecord& r) {
    r.input.clear();
    r.input_pos = 0;
}

// Sleeps while the line delivers the bytes the reader still misses, then adds what has come,
// until they are all in, a sleep brought nothing or `until` has come. Each sleep is the line
// time of the missing bytes (at most gather_sleep_most()), so it ends about when the last of
// them could be in. 0, or the backend's failure.
int gather(PortRecord& r, size_t expected, size_t& got, platform::Deadline until) {
    // Without a speed there is no line time to pace the sleeps, so nothing more is gathered.
    if (r.baud == 0) return 0;
    // The wait is capped by the buffer: expecting 5000 bytes still waits for at most 4096.
    const size_t wanted = std::min(expected, r.input.size());
    const auto most = gather_sleep_most(r.baud);
    while (got < wanted) {
        const auto left = until.when() - platform::Deadline::Clock::now();
        if (left <= std::chrono::nanoseconds::zero()) return 0;
        // The sleep is the shortest of three times: the missing bytes' line time, the longest
        // sleep, and the time left. For example, 10 missing bytes at 9600 baud give 11,458,334 ns.
        std::this_thread::sleep_for(std::min({line_time(r.baud, wanted - got), most, left}));
        size_t more = 0;
        const int result =
            r.backend->read(std::span(r.input).subspan(got),
                            platform::Deadline::at(platform::Deadline::Clock::now()), more);
        got += more;
        // A sleep that brought nothing ends the gathering, and a backend failure is passed up.
        if (result != 0 || more == 0) return result;
    }
    return 0;
}

// One wait and one read: what has arrived lands in the record's buffer, with what a reader
// that expects more lets arrive after it. Bytes a device is sending now are let in before the
// first look; the read limit still counts from the call. A line error counted meanwhile fails
// the read, as abort-on-error does on Windows.
bool fill_input(Driver& d, PortRecord& r, size_t expected, bool streaming) {
    // fill_input is reached only when the previous run has been fully taken, so nothing unread is
    // lost.
    drop_input(r);
    r.input.resize(kInputQueue);
    size_t got = 0;
    const auto limit = std::chrono::milliseconds(r.read_limit_ms);
    const auto deadline = platform::Deadline::after(limit);
    // When streaming, bytes gathered here skip the blocking read below.
    int result = streaming ? gather(r, expected, got, deadline) : 0;
    if (result == 0 && got == 0) {
        result = r.backend->read(r.input, deadline, got);
        if (result == 0 && got > 0)
            result = gather(r, expected, got, platform::Deadline::after(limit));
    }
    // Shrinking to got makes input.size() the end of the run that pending() hands out.
    r.input.resize(got);
    // If a line error fails the read, the received bytes stay in the buffer, and the next
    // pending() hands them out without reading.
    bool line_error = take_line_errors(r, d.link.line_errors);
    return result == 0 && !line_error && got > 0;
}

bool set_output_line(Driver& d, OutputLine line, bool on) {
    auto& r = current(d);
    if (!r.backend) return false;
    int result = r.backend->set_line(line, on);
    // A line without modem lines counts as success.
    return result == 0 || result == kNotApplicable;
}

void apply_limits_from_seconds(PortRecord& r) {
    // Widening to 64 bits keeps seconds × 1000 from wrapping. A timeout of 5 becomes 5000 ms.
    r.write_limit_ms = uint64_t{r.write_timeout} * 1000;
    r.read_limit_ms = uint64_t{r.read_timeout} * 1000;
}

}  // namespace

std::string device_path_of(const std::string& name) {
    std::string_view rest = name;
    // The Windows device prefix "\\.\" is stripped before the COM/LPT test.
    if (rest.starts_with("\\\\.\\")) rest.remove_prefix(4);
    bool com = rest.starts_with("COM");
    if (!com && !rest.starts_with("LPT")) return name;
    rest.remove_prefix(3);
    // One to three digits must follow, so "COM" and "COM1234" come back unchanged.
    if (rest.empty() || rest.size() > 3) return name;
    unsigned number = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return name;
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    // "COM0" and "COM256" stay unchanged; "COM007" is accepted as port 7.
    if (number == 0 || number > 255) return name;
    return com ? platform::com_device_path(number) : platform::lpt_device_path(number);
}

int initialize_any(Driver& d, const std::string& device, uint8_t number, uint8_t cts, uint32_t baud,
                   uint8_t parity, uint32_t stop_bits, uint32_t byte_size, uint32_t write_timeout,
                   uint32_t read_timeout) {
    auto& r = current(d);
    // The old line is released: an exclusive device would refuse to open twice.
    if (r.backend) r.backend->close();
    r.backend.reset();
    // Bytes buffered from the old line are discarded with it.
    drop_input(r);
    r.device = device;
    r.number = number;
    r.cts = cts;
    r.baud = baud;
    r.parity = parity;
    r.stop_bits = stop_bits;
    r.byte_size = byte_size;
    r.write_timeout = write_timeout;
    r.read_timeout = read_timeout;
    PortRefusal refusal;
    r.backend = open_backend(device, refusal);
    if (!r.backend) {
        // A handle of -1 is what clear() takes to mean the port is closed.
        r.handle = -1;
        note_refusal(d, device, refusal);
        return 1;
    }
    int fd = r.backend->descriptor();
    // A record without a descriptor gets a handle tied to its selector: selector 3 gives
    // 0x40000003.
    r.handle = fd >= 0 ? fd : kLineWithoutDescriptor + d.link.serial->selector;
    // Taking the current counts as the baseline keeps errors from before the open from being
    // reported later.
    r.seen_errors = {};
    r.no_error_counts = false;
    forget_line_errors(r);
    // The limits derived from seconds replace any earlier set_timeouts_ms values.
    apply_limits_from_seconds(r);
    port_delay(d);
    return 0;
}

int set_serial_parameters(Driver& d) {
    auto& r = current(d);
    if (!r.open() || !r.backend) return 2;
    LineSettings settings;
    settings.baud = r.baud;
    settings.parity = r.parity;
    // The record stores these as 32-bit values; LineSettings takes only the low byte.
    settings.stop_bits = static_cast<uint8_t>(r.stop_bits);
    settings.byte_size = static_cast<uint8_t>(r.byte_size);
    settings.cts_flow = r.cts != 0;
    // Line errors are forgotten on both sides of configure, so errors caused by reconfiguring the
    // line are never reported.
    forget_line_errors(r);
    if (int error = r.backend->configure(settings); error != 0) return error;
    // Each reconfiguration, including change_parity and change_speed, overwrites millisecond
    // limits set by set_timeouts_ms.
    apply_limits_from_seconds(r);
    forget_line_errors(r);
    port_delay(d);
    return 0;
}

int initialize(Driver& d, uint8_t number, uint32_t baud, uint32_t write_timeout,
               uint32_t read_timeout, uint8_t parity) {
    return initialize_device(d, platform::com_device_path(number), number, baud, write_timeout,
                             read_timeout, parity);
}

int initialize_device(Driver& d, const std::string& device, uint8_t number, uint32_t baud,
                      uint32_t write_timeout, uint32_t read_timeout, uint8_t parity) {
    // The 0 and 8 mean one stop bit and 8 data bits, in the LineSettings encoding.
    int opened = initialize_any(d, device, number, d.cts_flag, baud, parity, 0, 8, write_timeout,
                                read_timeout);
    if (opened != 0) return opened;
    const int applied = set_serial_parameters(d);
    // The record stays open; only the configure error is noted as the reason.
    if (applied != 0) note_refusal(d, device, {applied, 0, {}});
    return applied;
}

int initialize_lpt(Driver& d, uint8_t number, uint32_t baud, uint32_t write_timeout,
                   uint32_t read_timeout) {
    // An LPT record gets CTS flow on, even parity, one stop bit and 8 data bits; a configure
    // failure here is not noted in the detail text.
    int opened = initialize_any(d, platform::lpt_device_path(number), number, 1, baud, 2, 0, 8,
                                write_timeout, read_timeout);
    if (opened != 0) return opened;
    return set_serial_parameters(d);
}

bool set_timeouts_ms(Driver& d, uint32_t write_ms, uint32_t read_ms) {
    auto& r = current(d);
    if (!r.open()) return false;
    // These limits hold until the next set_serial_parameters or initialization.
    r.write_limit_ms = write_ms;
    r.read_limit_ms = read_ms;
    return true;
}

uint64_t read_limit_ms(const Driver& d) {
    return d.link.serial->ports[d.link.serial->selector].read_limit_ms;
}

int uninitialize(Driver& d) {
    // The shared delay is reset before any check, so the reset also happens when there is no line
    // or the close fails.
    d.link.serial->port_delay = 100;
    auto& r = current(d);
    if (!r.backend) return EBADF;
    // On a close failure, the backend and handle are kept.
    if (int error = r.backend->close(); error != 0) return error;
    r.backend.reset();
    r.handle = -1;
    drop_input(r);
    return 0;
}

void set_cts(Driver& d, uint8_t cts) {
    current(d).cts = cts;
}

int clear(Driver& d) {
    auto& r = current(d);
    // A record marked closed gives 2; a record with a handle but no backend gives EBADF.
    if (r.handle == -1) return 2;
    if (!r.backend) return EBADF;
    drop_input(r);
    return r.backend->purge();
}

bool change_parity(Driver& d, uint8_t parity) {
    // The result of clear is ignored; the new parity is stored and then applied.
    clear(d);
    port_delay(d);
    current(d).parity = parity;
    return set_serial_parameters(d) == 0;
}

bool change_speed(Driver& d, uint32_t baud) {
    clear(d);
    port_delay(d);
    current(d).baud = baud;
    return set_serial_parameters(d) == 0;
}

// Like a Win32 write with a total time-out: done when the bytes have left, not when they are
// queued.
bool write_bytes(Driver& d, std::span<const uint8_t> bytes) {
    clear_flags(d);
    auto& r = current(d);
    if (!r.backend) return false;
    // One deadline covers both the write and the drain, so together they never exceed the write
    // limit.
    auto deadline = write_deadline(r);
    size_t written = 0;
    if (r.backend->write(bytes, deadline, written) != 0) {
        take_line_errors(r, d.link.line_errors);
        return false;
    }
    // Queuing fewer than all the bytes fails without a drain.
    return written == bytes.size() && r.backend->drain(deadline) == 0;
}

bool write_byte(Driver& d, uint8_t byte) {
    return write_bytes(d, std::span(&byte, 1));
}

std::chrono::nanoseconds line_time(uint32_t baud, size_t bytes) {
    if (baud == 0) return std::chrono::nanoseconds::zero();
    // Each byte takes 11 bits, and the division rounds up: 1 byte at 9600 baud gives 1,145,834 ns.
    return std::chrono::nanoseconds((uint64_t{bytes} * 11 * 1'000'000'000 + baud - 1) / baud);
}

std::chrono::nanoseconds gather_sleep_most(uint32_t baud) {
    // At 115200 baud, 256 bytes take 24,444,445 ns, so the 100 ms floor applies; at 9600 baud they
    // take 293,333,334 ns, which wins.
    return std::max<std::chrono::nanoseconds>(line_time(baud, kGatherMost), kGatherLongest);
}

bool pending(Driver& d, std::span<const uint8_t>& run, size_t expected, bool streaming) {
    clear_flags(d);
    auto& r = current(d);
    run = {};
    if (!r.backend) return false;
    // Leftover bytes are returned at once, without waiting, and then expected and streaming have
    // no effect.
    if (r.input_pos >= r.input.size() && !fill_input(d, r, expected, streaming)) return false;
    run = std::span(r.input).subspan(r.input_pos);
    return true;
}

void take(Driver& d, size_t count) {
    auto& r = current(d);
    // A count past the end of the run only empties it.
    r.input_pos += std::min(count, r.input.size() - r.input_pos);
}

bool read_byte(Driver& d, uint8_t& byte) {
    std::span<const uint8_t> run;
    if (!pending(d, run)) return false;
    // The run is never empty here, because fill_input succeeds only when got > 0.
    byte = run.front();
    take(d, 1);
    return true;
}

bool char_sent(Driver& d) {
    auto& r = current(d);
    if (!r.backend || r.backend->drain(write_deadline(r)) != 0) return false;
    pause_ms(char_sent_pause_ms(r.baud));
    return true;
}

uint32_t char_sent_pause_ms(uint32_t baud) {
    // The pause halves as the speed doubles; 14400 shares the 2 ms of 9600, and any other speed
    // gets 1 ms.
    switch (baud) {
        case 300:
            return 64;
        case 600:
            return 32;
        case 1200:
            return 16;
        case 2400:
            return 8;
        case 4800:
            return 4;
        case 9600:
        case 14400:
            return 2;
        default:
            return 1;
    }
}

uint8_t modem_status(Driver& d) {
    auto& r = current(d);
    uint8_t lines = 0;
    if (!r.backend || r.backend->modem_lines(lines) != 0) return 0;
    // Only the four input-line bits are kept; a failure or kNotApplicable reports 0.
    return lines & (kLineCts | kLineDsr | kLineRing | kLineCarrier);
}

bool set_dtr(Driver& d, bool on) {
    return set_output_line(d, OutputLine::dtr, on);
}

bool set_rts(Driver& d, bool on) {
    return set_output_line(d, OutputLine::rts, on);
}

bool select_switched_channel(Driver& d, uint8_t channel) {
    struct Lines {
        bool dtr, rts;
    };
    // Channels 1 to 4: DTR off with RTS on, both on, both off, then DTR on with RTS off.
    static constexpr Lines kChannels[] = {
        {false, true}, {true, true}, {false, false}, {true, false}};
    bool done = false;
    if (channel >= 1 && channel <= 4) {
        const auto& lines = kChannels[channel - 1];
        // If DTR fails, RTS is left untouched.
        done = set_dtr(d, lines.dtr) && set_rts(d, lines.rts);
    }
    // The 50 ms pause follows even an invalid channel.
    pause_ms(50);
    return done;
}

void set_selector(Driver& d, uint8_t selector) {
    d.link.serial->selector = selector;
}

uint8_t selector(const Driver& d) {
    return d.link.serial->selector;
}

uint8_t com_number(const Driver& d, uint8_t selector) {
    const auto& r = d.link.serial->ports[selector];
    // A closed record reports 0 here, -1 as its handle, and 0 as its speed.
    return r.open() ? r.number : 0;
}

int32_t com_handle(const Driver& d, uint8_t selector) {
    const auto& r = d.link.serial->ports[selector];
    return r.open() ? r.handle : -1;
}

uint32_t speed(const Driver& d, uint8_t selector) {
    const auto& r = d.link.serial->ports[selector];
    return r.open() ? r.baud : 0;
}

// Opens and closes without taking the port: a port this process holds is still present.
bool present(uint8_t number) {
    const std::string device = platform::com_device_path(number);
    if (device.starts_with(kInProcessPrefix)) {
        PortRefusal refusal;
        // The backend is released as soon as it is checked.
        return open_backend(device, refusal) != nullptr;
    }
    return termios_device_opens(device);
}

void set_delay(Driver& d, uint8_t milliseconds) {
    // The delay is shared by every record and is at most 255 ms.
    d.link.serial->port_delay = milliseconds;
}

bool send_byte(Driver& d, uint8_t byte) {
    bool ok = write_byte(d, byte);
    // The flag is overwritten on each call, so a success clears an earlier failure.
    d.link.link_error = !ok;
    return ok;
}

bool receive_byte(Driver& d, uint8_t& byte) {
    bool ok = read_byte(d, byte);
    d.link.link_error = !ok;
    return ok;
}

bool wait_sent(Driver& d) {
    bool ok = char_sent(d);
    d.link.link_error = !ok;
    return ok;
}

}  // namespace tx::link::port
