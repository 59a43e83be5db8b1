// SPDX-License-Identifier: MIT
#include "sim/lan_mux.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tx::sim {

std::unique_ptr<LanMux> LanMux::start(LanMuxAnswer answer, Journal* journal, std::string& error) {
    std::unique_ptr<LanMux> mux(new LanMux);
    mux->answer_ = answer;
    mux->journal_ = journal;
    // The socket is nonblocking, so run() waits for readability through wait_readable instead of
    // blocking in recvfrom, which lets stop() end the loop.
    mux->fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (mux->fd_ < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return nullptr;
    }
    for (int host = 1; host <= 254; ++host) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(kPort);
        addr.sin_addr.s_addr = htonl((127u << 24) | static_cast<uint32_t>(host));
        if (bind(mux->fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            mux->address_ = "127.0.0." + std::to_string(host);
            // The serving thread starts only once the bind succeeds, and it gets a raw pointer, so
            // the object must stay alive until stop() has joined that thread.
            mux->thread_ = std::thread([m = mux.get()] { m->run(); });
            return mux;
        }
    }
    error = "no loopback address with a free UDP port 65535";
    return nullptr;
}

LanMux::~LanMux() {
    stop();
    // stop() joins the thread before the descriptor is closed, so run() never reads a closed
    // socket.
    if (fd_ >= 0) close(fd_);
}

void LanMux::stop() {
    stop_.trigger();
    if (thread_.joinable()) thread_.join();
}

std::vector<std::string> LanMux::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

void LanMux::run() {
    // The loop ends once wait_readable returns zero or less, which includes a stop triggered
    // through stop_.
    while (wait_readable(fd_, stop_, platform::Deadline::never()) > 0) {
        char buffer[512];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        ssize_t n =
            recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        // A failed receive, such as a spurious wakeup on the nonblocking socket, is skipped.
        if (n < 0) continue;
        on_message(std::string(buffer, static_cast<size_t>(n)));
        // answered_ counts every message, including the ones that get no reply, so burst_once
        // answers only the very first one.
        std::string reply = reply_to(answered_++);
        if (!reply.empty())
            sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
    }
}

std::string LanMux::reply_to(unsigned earlier) const {
    switch (answer_) {
        case LanMuxAnswer::a:
            return "A";
        case LanMuxAnswer::other:
            return "N";
        case LanMuxAnswer::silent:
            return {};
        case LanMuxAnswer::burst_once:
            return earlier == 0 ? "AAAAAA" : "";
        case LanMuxAnswer::a_and_more:
            return "AXYZ";
    }
    // This is reached only by a value outside the listed enumerators.
    return {};
}

void LanMux::on_message(const std::string& message) {
    {
        std::lock_guard lock(mutex_);
        messages_.push_back(message);
    }
    if (journal_) journal_->add("lan mux " + message);
    // A select command is exactly four characters: "PS", a pin from 0 to 3 and a level of 0 or 1.
    // Pins 2 and 3 are stored but do not change the channel.
    if (message.size() == 4 && message.rfind("PS", 0) == 0 && message[2] >= '0' &&
        message[2] <= '3' && (message[3] == '0' || message[3] == '1')) {
        pins_[message[2] - '0'] = message[3] == '1';
        static constexpr uint8_t kChannels[2][2] = {{2, 1}, {4, 3}};  // [line 0][line 1]
        // Pins 0 and 1 index the table. The defaults {false, true} give channel 1, the same as
        // channel_'s initial value, and "PS01" then gives kChannels[1][1] = 3.
        channel_.store(kChannels[pins_[0]][pins_[1]]);
    }
}

}  // namespace tx::sim
