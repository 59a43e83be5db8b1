// SPDX-License-Identifier: MIT
#pragma once
// A cash-register server played by a thread of its own on the message layer: it records the
// Driver's reports and answers them with the commands of a script, as a real server would
// from another window.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "platform/messages.h"

namespace tx::test {

struct Report {
    uint32_t number = 0;  // the message number it came under
    char code = 0;
    uint32_t value = 0;
    uintptr_t client = 0;
    bool operator==(const Report&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Report& r);

// While reactions are pending, whoever posts to the server is held (in the queue's notify
// function) until the server's thread has taken the message and run its reaction, as a
// server answering at once would: so a command cannot run ahead of the server's answer, on
// however loaded a machine.
class ServerPeer {
  public:
    // Ready (its queue attached) when the constructor returns.
    explicit ServerPeer(uint32_t message);
    ~ServerPeer();
    ServerPeer(const ServerPeer&) = delete;
    ServerPeer& operator=(const ServerPeer&) = delete;

    // Posts a command under the server's message number now.
    void send(char command, uintptr_t client);
    // Runs `action` on the server's thread once the report `after` comes in; the reactions
    // fire in the order given, each once.
    void on(char after, std::function<void()> action);
    // Posts `command` once the report `after` comes in.
    void on(char after, char command, uintptr_t client);

    // Every message with an upper-case code that reached the server (its own posts excepted)
    // and was posted before this call: a marker posted behind them shows when all are in.
    std::vector<Report> reports();

  private:
    struct Reaction {
        char after;
        std::function<void()> action;
    };
    static void queued(void* self);
    void hold_poster();
    void run();
    void handle(const platform::Message& m);
    // Records the message; returns the reaction it triggers, if any.
    std::function<void()> take(const platform::Message& m);
    void post(const platform::Message& m);

    const uint32_t message_;
    const uint32_t marker_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread::id thread_id_;
    std::vector<Report> reports_;
    std::deque<Reaction> script_;
    std::vector<platform::Message> echoes_;  // own posts on their way back to this queue
    uint64_t queued_ = 0, handled_ = 0;      // messages queued here and taken by the thread
    intptr_t markers_posted_ = 0, markers_seen_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace tx::test
