// SPDX-License-Identifier: MIT
#include "sim/inproc.h"

namespace tx::sim {

// Serves a device on an in-process serial line. start registers the line under a name, sets its
// modem lines and pacing, and starts a thread that serves the line through a LineStream. That
// thread makes a fresh endpoint each time a session ends dropped. LineStream adapts the line to
// ByteStream and models a hang-up as lowered modem lines. stop triggers the stop signal, closes
// the line, joins the thread and unregisters the name.
ByteStream::ReadEnd LineStream::read(Bytes& into, platform::Deadline deadline) {
    into.resize(4096);
    size_t n = line_->device_read(into, deadline);
    into.resize(n);
    // A stop takes precedence over data read in the same call.
    if (stop_.triggered()) return ReadEnd::stopped;
    if (n > 0) {
        // The lines are raised again only after a hang-up, so lines a test set through set_lines
        // are not overwritten by every read.
        if (down_) line_->set_modem_lines(kLinesUp);
        down_ = false;
        return ReadEnd::data;
    }
    // device_read returns nothing early only when the line was closed.
    return deadline.expired() ? ReadEnd::timeout : ReadEnd::closed;
}

bool LineStream::write(std::span<const uint8_t> bytes) {
    line_->device_write(bytes);
    return true;
}

bool LineStream::wait(platform::Deadline deadline) {
    return wait_readable(-1, stop_, deadline) >= 0;
}

bool LineStream::wait_for(int fd) {
    return wait_readable(fd, stop_, platform::Deadline::never()) > 0;
}

void LineStream::hang_up() {
    line_->set_modem_lines(0);
    down_ = true;
}

bool LineStream::paces(uint32_t baud) {
    line_->set_pacing(baud);
    return true;
}

void LineStream::set_lines(uint8_t lines) {
    line_->set_modem_lines(lines);
    down_ = false;
}

std::unique_ptr<InProcessDevice> InProcessDevice::start(Device& device, const std::string& name,
                                                        const ServeOptions& options) {
    return start([&device](link::InProcessLine&) { return std::make_unique<Session>(device); },
                 name, options);
}

std::unique_ptr<InProcessDevice> InProcessDevice::start(LineEndpointFactory make,
                                                        const std::string& name,
                                                        const ServeOptions& options,
                                                        uint8_t lines) {
    std::unique_ptr<InProcessDevice> d(new InProcessDevice);
    d->name_ = name;
    d->line_ = std::make_shared<link::InProcessLine>();
    d->line_->set_modem_lines(lines);
    d->line_->set_pacing(options.baud);
    link::register_inprocess_line(name, d->line_);
    // The thread holds a raw pointer to the device object; stop, also run by the destructor, joins
    // the thread before that object goes.
    d->thread_ = std::thread([s = d.get(), make = std::move(make), options] {
        LineStream stream(s->line_, s->stop_);
        for (;;) {
            auto endpoint = make(*s->line_);
            if (serve(stream, *endpoint, options) != ServeEnd::dropped) return;
        }
    });
    return d;
}

InProcessDevice::~InProcessDevice() {
    stop();
}

void InProcessDevice::stop() {
    stop_.trigger();
    if (line_) line_->close();
    // The line is closed before the join so that a thread blocked in device_read returns.
    if (thread_.joinable()) thread_.join();
    if (!name_.empty()) link::unregister_inprocess_line(name_);
    name_.clear();
}

}  // namespace tx::sim
