// SPDX-License-Identifier: MIT
#pragma once
// The in-process stand-in for registered window messages: names registered to numbers, one
// queue per thread that attaches, broadcast posts to every attached queue, peeking by number
// range, and a wait for a new message. Any thread may post; a queue is read by its own thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tx::platform {

struct Message {
    uint32_t message = 0;
    uintptr_t wparam = 0;
    intptr_t lparam = 0;
};

// The numbers that registered names get, as the window system gives them.
inline constexpr uint32_t kFirstRegisteredMessage = 0xC000;
inline constexpr uint32_t kLastRegisteredMessage = 0xFFFF;

// Messages a queue holds before posts to it fail (a thread that stopped reading must not make
// its queue grow without end).
inline constexpr size_t kQueueLimit = 10000;

// The same name, ignoring ASCII case as window message names do, always gives the same number
// in kFirstRegisteredMessage..kLastRegisteredMessage. 0 for an empty name or a full table.
uint32_t register_message(std::string_view name);

using NotifyFunction = void (*)(void* context);

// Gives the calling thread a queue that receives broadcasts from now on; attaching again
// keeps the queue and replaces the notify function. `notify` (may be null) runs on the posting
// thread right after a message was queued here. Returns true.
bool attach_queue(NotifyFunction notify, void* context);

// Drops the calling thread's queue and its messages. When it returns, no post calls the notify
// function any more (except one this thread is running itself). A thread that ends detaches.
void detach_queue();

// True when the calling thread has a queue.
bool has_queue();

// Queues the message for every attached thread, the caller's own included. False when some
// queue was full (the others still got it).
bool post_broadcast(const Message& message);

// The oldest message of the calling thread's queue with first <= number <= last (both 0: any),
// taken out when `remove`. Nothing without a queue.
std::optional<Message> peek_message(uint32_t first, uint32_t last, bool remove);

// Blocks until a message was queued that was not there at the calling thread's last peek.
// Returns at once for a thread without a queue, which nothing could wake.
void wait_message();

}  // namespace tx::platform
