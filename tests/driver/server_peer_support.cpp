// SPDX-License-Identifier: MIT
#include "driver/server_peer_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>

namespace tx::test {

namespace {

// The longest wait for the server's thread before an expectation fails, so a stuck exchange ends
// the test instead of hanging it.
constexpr auto kHangGuard = std::chrono::seconds(20);

}  // namespace

std::ostream& operator<<(std::ostream& out, const Report& r) {
    // Prints the message number in hex, then the code, the value and the client, for gtest failure
    // messages.
    return out << std::hex << r.number << std::dec << ":" << r.code << r.value << "/" << r.client;
}

ServerPeer::ServerPeer(uint32_t message)
    : message_(message), marker_(platform::register_message("tavrinex-test-peer-marker")) {
    // ready lives on the constructor's stack, and the wait at the end keeps it alive until the
    // thread has stored its id and attached its queue. Posts made right after construction
    // therefore find the queue.
    std::promise<void> ready;
    thread_ = std::thread([this, &ready] {
        {
            std::lock_guard lock(mutex_);
            thread_id_ = std::this_thread::get_id();
        }
        // queued is called as each message is put into this queue, so posters can be held there.
        platform::attach_queue(&ServerPeer::queued, this);
        ready.set_value();
        run();
        platform::detach_queue();
    });
    ready.get_future().wait();
}

ServerPeer::~ServerPeer() {
    {
        // stop_ is set under the lock and the waiters are notified, so a poster held in
        // hold_poster is released.
        std::lock_guard lock(mutex_);
        stop_ = true;
        changed_.notify_all();
    }
    // Any message wakes the thread; this one nobody else takes for a command.
    platform::post_broadcast({platform::register_message("tavrinex-test-peer-stop"), 0, 0});
    // The thread sees stop_ after draining its queue and returns, and only then is it joined.
    thread_.join();
}

void ServerPeer::queued(void* self) {
    static_cast<ServerPeer*>(self)->hold_poster();
}

void ServerPeer::hold_poster() {
    std::unique_lock lock(mutex_);
    uint64_t ticket = ++queued_;
    // A post made by the server's own thread (a reaction's send), a post with no script left, or
    // one made while stopping is not held. Any other poster takes a ticket and waits until
    // handled_ reaches it, which means its message has been taken.
    if (std::this_thread::get_id() == thread_id_ || script_.empty() || stop_) return;
    bool taken = changed_.wait_for(lock, kHangGuard, [&] { return handled_ >= ticket || stop_; });
    EXPECT_TRUE(taken) << "the server did not take a message";
}

void ServerPeer::run() {
    for (;;) {
        // The whole queue is drained before stop_ is checked and wait_message blocks, so messages
        // queued together with the stop are still handled.
        while (auto m = platform::peek_message(0, 0, true))
            handle(*m);
        {
            std::lock_guard lock(mutex_);
            if (stop_) return;
        }
        platform::wait_message();
    }
}

void ServerPeer::handle(const platform::Message& m) {
    // The reaction runs outside the lock because it may post, and post takes the lock. handled_
    // rises only after it has run, so a held poster resumes after the answer is already out.
    if (auto reaction = take(m)) reaction();
    std::lock_guard lock(mutex_);
    ++handled_;
    changed_.notify_all();
}

std::function<void()> ServerPeer::take(const platform::Message& m) {
    // The low byte of lparam carries the code and the bits above it the value.
    char code = static_cast<char>(m.lparam & 0xFF);
    std::lock_guard lock(mutex_);
    if (m.message == marker_) {
        // Markers are only counted, never reported.
        markers_seen_ = std::max(markers_seen_, m.lparam);
        return {};
    }
    // The server's own posts come back through the broadcast. Each is matched once against echoes_
    // and removed, so it never shows up as a report.
    auto echo = std::find_if(echoes_.begin(), echoes_.end(), [&](const platform::Message& e) {
        return e.message == m.message && e.wparam == m.wparam && e.lparam == m.lparam;
    });
    if (echo != echoes_.end()) {
        echoes_.erase(echo);
        return {};
    }
    // Only 'A' to 'Z' are reports, so lower-case commands from other posters are dropped here.
    if (code < 'A' || code > 'Z') return {};
    reports_.push_back({m.message, code, static_cast<uint32_t>(m.lparam >> 8), m.wparam});
    // A reaction fires only under the server's message number, and only when the first pending
    // reaction waits for this code; later reactions wait their turn.
    if (m.message != message_ || script_.empty() || script_.front().after != code) return {};
    auto action = std::move(script_.front().action);
    script_.pop_front();
    return action;
}

void ServerPeer::post(const platform::Message& m) {
    {
        std::lock_guard lock(mutex_);
        // Noted before posting, so the echo is already known when the thread takes it.
        echoes_.push_back(m);
    }
    platform::post_broadcast(m);
}

void ServerPeer::send(char command, uintptr_t client) {
    post({message_, client, static_cast<uint8_t>(command)});
}

void ServerPeer::on(char after, std::function<void()> action) {
    std::lock_guard lock(mutex_);
    script_.push_back({after, std::move(action)});
}

void ServerPeer::on(char after, char command, uintptr_t client) {
    on(after, [this, command, client] { send(command, client); });
}

std::vector<Report> ServerPeer::reports() {
    intptr_t marker;
    {
        std::lock_guard lock(mutex_);
        // Each call posts a new, higher marker behind everything already queued. The queue is
        // handled in order, so once this marker is seen, all earlier reports have been recorded.
        marker = ++markers_posted_;
    }
    platform::post_broadcast({marker_, 0, marker});
    std::unique_lock lock(mutex_);
    bool came = changed_.wait_for(lock, kHangGuard, [&] { return markers_seen_ >= marker; });
    EXPECT_TRUE(came) << "the server's queue did not come round to the marker";
    return reports_;
}

}  // namespace tx::test
