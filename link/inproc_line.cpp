// SPDX-License-Identifier: MIT
#include "link/inproc_line.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace tx::link {

using Clock = platform::Deadline::Clock;

// Shared through shared_ptr by the InProcessLine and every backend that open_pc_end() returns, so
// the state outlives whichever end is destroyed first. Every field is read and written only with
// `mutex` held.
struct InProcessLine::State {
    // A byte toward the PC and the time it becomes readable. read() hands over only bytes whose
    // time has come, which is how pacing holds them back.
    struct Arrival {
        Clock::time_point at;
        uint8_t byte;
    };

    // mutable so that the const accessors such as pc_lines() can lock it.
    mutable std::mutex mutex;
    std::condition_variable to_pc_changed;
    std::condition_variable to_device_changed;
    // Signalled when held output is purged or released, or when the line closes; drain() waits on
    // it.
    std::condition_variable output_left;
    std::condition_variable lines_changed;
    std::deque<Arrival> to_pc;
    std::deque<uint8_t> to_device;
    std::deque<uint8_t> held_output;  // written by the PC while its output is held
    bool output_held = false;
    uint8_t modem = 0;
    uint8_t pc = 0;
    LineErrorCounts errors;
    // Each injected error makes exactly one later read return EIO, ahead of any byte that is due.
    int pending_errors = 0;
    uint32_t pacing = 0;
    // Due time of the last paced byte; the next paced byte is due one byte time after this, or
    // after now if that is later.
    Clock::time_point last_arrival;
    LineSettings settings;
    size_t pc_waits = 0;
    size_t pc_reads = 0;
    bool closed = false;
};

namespace {

using Lock = std::unique_lock<std::mutex>;

// A wait on a condition until the deadline; never-ending deadlines wait without a limit.
template <class Ready>
bool wait_for(std::condition_variable& cv, Lock& lock, platform::Deadline deadline, Ready ready) {
    // A deadline at the clock's maximum waits without a limit, and the wait then always ends with
    // the condition true.
    if (deadline.when() == Clock::time_point::max()) {
        cv.wait(lock, ready);
        return true;
    }
    return cv.wait_until(lock, deadline.when(), ready);
}

// 11 bits per byte: 11,000,000 µs divided by the speed, rounded down; at 9600 bit/s that is 1145
// µs. It is only called with a non-zero pacing.
Clock::duration byte_time(uint32_t baud) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(11'000'000) /
                                                       baud);
}

// The PC's end of the line; it returns errno values, and 0 on success.
class InProcessBackend final : public SerialBackend {
  public:
    explicit InProcessBackend(std::shared_ptr<InProcessLine::State> state)
        : state_(std::move(state)) {}

    // Only stored, for pc_settings(); the speed set here does not pace anything.
    int configure(const LineSettings& settings) override {
        Lock lock(state_->mutex);
        state_->settings = settings;
        return 0;
    }

    // Never blocks, so the deadline is unused. While output is held the bytes wait in held_output,
    // otherwise device_read() can take them at once.
    int write(std::span<const uint8_t> bytes, platform::Deadline, size_t& written) override {
        written = 0;
        Lock lock(state_->mutex);
        if (state_->closed) return EIO;
        auto& queue = state_->output_held ? state_->held_output : state_->to_device;
        queue.insert(queue.end(), bytes.begin(), bytes.end());
        written = bytes.size();
        state_->to_device_changed.notify_all();
        return 0;
    }

    // Every call counts in pc_reads. A pending error fails this read with nothing taken; on
    // time-out the result is 0 with got 0.
    int read(std::span<uint8_t> into, platform::Deadline deadline, size_t& got) override {
        got = 0;
        Lock lock(state_->mutex);
        ++state_->pc_reads;
        wait_for_arrival(lock, deadline);
        if (state_->pending_errors > 0) {
            --state_->pending_errors;
            return EIO;
        }
        // After close() what is left is handed over without pacing.
        auto now = state_->closed ? Clock::time_point::max() : Clock::now();
        auto& queue = state_->to_pc;
        while (got < into.size() && !queue.empty() && queue.front().at <= now) {
            into[got++] = queue.front().byte;
            queue.pop_front();
        }
        return 0;
    }

    // Drops bytes not yet read by the PC and held output, but not bytes the device has still to
    // read; drain() waiters are woken.
    int purge() override {
        Lock lock(state_->mutex);
        state_->to_pc.clear();
        state_->held_output.clear();
        state_->output_left.notify_all();
        return 0;
    }

    // ETIMEDOUT when the deadline passes first; EIO when close() ended the wait with held bytes
    // still there.
    int drain(platform::Deadline deadline) override {
        Lock lock(state_->mutex);
        auto& s = *state_;
        if (!wait_for(s.output_left, lock, deadline,
                      [&] { return s.closed || s.held_output.empty(); }))
            return ETIMEDOUT;
        return s.held_output.empty() ? 0 : EIO;
    }

    int modem_lines(uint8_t& lines) override {
        Lock lock(state_->mutex);
        lines = state_->modem;
        return 0;
    }

    int set_line(OutputLine line, bool on) override {
        Lock lock(state_->mutex);
        uint8_t bit = line == OutputLine::dtr ? kLineDtr : kLineRts;
        state_->pc = on ? (state_->pc | bit) : (state_->pc & ~bit);
        return 0;
    }

    int line_errors(LineErrorCounts& counts) override {
        Lock lock(state_->mutex);
        counts = state_->errors;
        return 0;
    }

    // No operating-system descriptor stands behind this backend.
    int descriptor() const override { return -1; }

  private:
    // Until the first queued byte is due, the line closes or the deadline passes.
    void wait_for_arrival(Lock& lock, platform::Deadline deadline) {
        auto& s = *state_;
        // pc_waits counts calls, not wake-ups: once per read that will really wait, because
        // nothing is due, the line is open and time is left.
        const bool nothing_due = s.to_pc.empty() || s.to_pc.front().at > Clock::now();
        if (nothing_due && !s.closed && !deadline.expired()) ++s.pc_waits;
        for (;;) {
            // Both end the wait at once, so that read() can report them.
            if (s.closed || s.pending_errors > 0) return;
            if (s.to_pc.empty()) {
                if (!wait_for(s.to_pc_changed, lock, deadline,
                              [&] { return s.closed || s.pending_errors > 0 || !s.to_pc.empty(); }))
                    return;
                continue;
            }
            auto due = s.to_pc.front().at;
            // A byte is queued but not yet due. Sleep until its time or the deadline, whichever is
            // first; a new byte, an error or close() wakes it earlier, and the loop checks again.
            // A byte due in 1 ms with a 5 ms deadline returns after about 1 ms.
            if (due <= Clock::now()) return;
            auto until = std::min(due, deadline.when());
            s.to_pc_changed.wait_until(lock, until);
            if (deadline.expired()) return;
        }
    }

    std::shared_ptr<InProcessLine::State> state_;
};

// Guards the name map; the map itself is a function-local static.
std::mutex registry_mutex;
std::map<std::string, std::shared_ptr<InProcessLine>>& registry() {
    static std::map<std::string, std::shared_ptr<InProcessLine>> lines;
    return lines;
}

}  // namespace

InProcessLine::InProcessLine() : state_(std::make_shared<State>()) {}

// Closing wakes backends blocked on the line; the state itself stays alive while a backend still
// holds it.
InProcessLine::~InProcessLine() {
    close();
}

// All bytes of one call share one `now`. With pacing at 9600, three bytes on an idle line are due
// at now plus 1145, 2290 and 3435 µs.
void InProcessLine::device_write(std::span<const uint8_t> bytes) {
    Lock lock(state_->mutex);
    auto& s = *state_;
    auto now = Clock::now();
    for (uint8_t b : bytes) {
        auto at = now;
        if (s.pacing != 0) {
            at = std::max(now, s.last_arrival) + byte_time(s.pacing);
            s.last_arrival = at;
        }
        s.to_pc.push_back({at, b});
    }
    s.to_pc_changed.notify_all();
}

// After close() it still returns the bytes left, then 0 once none remain.
size_t InProcessLine::device_read(std::span<uint8_t> into, platform::Deadline deadline) {
    Lock lock(state_->mutex);
    auto& s = *state_;
    wait_for(s.to_device_changed, lock, deadline, [&] { return s.closed || !s.to_device.empty(); });
    size_t n = std::min(into.size(), s.to_device.size());
    std::copy_n(s.to_device.begin(), n, into.begin());
    s.to_device.erase(s.to_device.begin(), s.to_device.begin() + static_cast<ptrdiff_t>(n));
    return n;
}

void InProcessLine::set_modem_lines(uint8_t lines) {
    Lock lock(state_->mutex);
    // Only the device-side lines are kept; any DTR or RTS bits passed here are dropped.
    state_->modem = lines & (kLineCts | kLineDsr | kLineRing | kLineCarrier);
    state_->lines_changed.notify_all();
}

// All bits must match exactly, and true comes at once when they already do. close() does not
// signal lines_changed, so this wait ends only on a match or on the deadline.
bool InProcessLine::wait_modem_lines(uint8_t lines, platform::Deadline deadline) const {
    Lock lock(state_->mutex);
    return wait_for(state_->lines_changed, lock, deadline, [&] { return state_->modem == lines; });
}

uint8_t InProcessLine::pc_lines() const {
    Lock lock(state_->mutex);
    return state_->pc;
}

// The counter goes up immediately, so line_errors() shows it even before the failing read; a read
// that is waiting is woken.
void InProcessLine::inject_line_error(LineError error) {
    Lock lock(state_->mutex);
    auto& counts = state_->errors;
    switch (error) {
        case LineError::overrun:
            ++counts.overrun;
            break;
        case LineError::parity:
            ++counts.parity;
            break;
        case LineError::framing:
            ++counts.framing;
            break;
    }
    ++state_->pending_errors;
    state_->to_pc_changed.notify_all();
}

// Only bytes written after this call are affected; queued bytes keep their due times.
void InProcessLine::set_pacing(uint32_t baud) {
    Lock lock(state_->mutex);
    state_->pacing = baud;
}

// On release the held bytes go after those already queued for the device, keeping the order of the
// PC's writes.
void InProcessLine::hold_output(bool held) {
    Lock lock(state_->mutex);
    auto& s = *state_;
    s.output_held = held;
    if (held) return;
    s.to_device.insert(s.to_device.end(), s.held_output.begin(), s.held_output.end());
    s.held_output.clear();
    s.to_device_changed.notify_all();
    s.output_left.notify_all();
}

LineSettings InProcessLine::pc_settings() const {
    Lock lock(state_->mutex);
    return state_->settings;
}

size_t InProcessLine::pc_waits() const {
    Lock lock(state_->mutex);
    return state_->pc_waits;
}

size_t InProcessLine::pc_reads() const {
    Lock lock(state_->mutex);
    return state_->pc_reads;
}

// The queues are not cleared; both ends go on reading what is left.
void InProcessLine::close() {
    Lock lock(state_->mutex);
    state_->closed = true;
    state_->to_pc_changed.notify_all();
    state_->to_device_changed.notify_all();
    state_->output_left.notify_all();
}

// Each call makes another backend on the same state.
std::unique_ptr<SerialBackend> InProcessLine::open_pc_end() {
    return std::make_unique<InProcessBackend>(state_);
}

// The registry holds a reference, which keeps the line alive until it is unregistered or replaced.
void register_inprocess_line(const std::string& name, std::shared_ptr<InProcessLine> line) {
    std::lock_guard lock(registry_mutex);
    registry()[name] = std::move(line);
}

void unregister_inprocess_line(const std::string& name) {
    std::lock_guard lock(registry_mutex);
    registry().erase(name);
}

// Null when no line is registered under that name.
std::shared_ptr<InProcessLine> find_inprocess_line(const std::string& name) {
    std::lock_guard lock(registry_mutex);
    auto it = registry().find(name);
    return it == registry().end() ? nullptr : it->second;
}

}  // namespace tx::link
