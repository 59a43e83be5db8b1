// SPDX-License-Identifier: MIT
#include "platform/messages.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ascii.h"

namespace tx::platform {

namespace {

struct Queue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Message> messages;
    uint64_t posted = 0;  // messages queued so far
    uint64_t seen = 0;    // `posted` at the owner's last peek
    NotifyFunction notify = nullptr;
    void* context = nullptr;
    int notifying = 0;  // posts running the notify function now
    bool attached = true;
};

struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<Queue>> queues;
    std::unordered_map<std::string, uint32_t> names;  // upper-cased
};

// Never destroyed: threads may still post while the process exits.
Registry& registry() {
    static Registry* instance = new Registry;
    return *instance;
}

// The calling thread's queue; a thread that ends without detaching detaches here.
struct ThreadQueue {
    std::shared_ptr<Queue> queue;
    ~ThreadQueue() { detach_queue(); }
};
thread_local ThreadQueue current;

// The notify functions this thread is inside, innermost first (a notify may post again). Kept
// on the stack, so nothing here needs destroying when the thread ends.
struct NotifyFrame {
    const Queue* queue;
    NotifyFrame* outer;
};
thread_local NotifyFrame* notifying_here = nullptr;

// Waits until no other thread runs the queue's notify function.
void wait_for_notifies(Queue& q, std::unique_lock<std::mutex>& lock) {
    int own = 0;
    for (const NotifyFrame* f = notifying_here; f; f = f->outer)
        own += f->queue == &q;
    q.changed.wait(lock, [&] { return q.notifying <= own; });
}

bool deliver(Queue& q, const Message& message) {
    NotifyFunction notify;
    void* context;
    {
        std::lock_guard lock(q.mutex);
        if (!q.attached) return true;  // left meanwhile: no longer a receiver
        if (q.messages.size() >= kQueueLimit) return false;
        q.messages.push_back(message);
        ++q.posted;
        q.changed.notify_all();
        if (!q.notify) return true;
        notify = q.notify;
        context = q.context;
        ++q.notifying;
    }
    // Called unlocked, so that it may post or peek itself.
    NotifyFrame frame{&q, notifying_here};
    notifying_here = &frame;
    notify(context);
    notifying_here = frame.outer;
    std::lock_guard lock(q.mutex);
    if (--q.notifying == 0) q.changed.notify_all();
    return true;
}

bool in_range(uint32_t number, uint32_t first, uint32_t last) {
    return (first == 0 && last == 0) || (first <= number && number <= last);
}

}  // namespace

uint32_t register_message(std::string_view name) {
    if (name.empty()) return 0;
    std::string key = ascii_upper(name);
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto found = r.names.find(key);
    if (found != r.names.end()) return found->second;
    if (r.names.size() > kLastRegisteredMessage - kFirstRegisteredMessage) return 0;
    uint32_t number = kFirstRegisteredMessage + static_cast<uint32_t>(r.names.size());
    r.names.emplace(std::move(key), number);
    return number;
}

bool attach_queue(NotifyFunction notify, void* context) {
    if (auto& q = current.queue) {
        std::unique_lock lock(q->mutex);
        wait_for_notifies(*q, lock);
        q->notify = notify;
        q->context = context;
        return true;
    }
    auto q = std::make_shared<Queue>();
    q->notify = notify;
    q->context = context;
    Registry& r = registry();
    {
        std::lock_guard lock(r.mutex);
        r.queues.push_back(q);
    }
    current.queue = std::move(q);
    return true;
}

void detach_queue() {
    std::shared_ptr<Queue> q = std::move(current.queue);
    if (!q) return;
    Registry& r = registry();
    {
        std::lock_guard lock(r.mutex);
        std::erase(r.queues, q);
    }
    std::unique_lock lock(q->mutex);
    q->attached = false;
    q->messages.clear();
    // The notify function and its context belong to the caller again once this returns.
    wait_for_notifies(*q, lock);
}

bool has_queue() {
    return current.queue != nullptr;
}

bool post_broadcast(const Message& message) {
    std::vector<std::shared_ptr<Queue>> receivers;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        receivers = r.queues;
    }
    bool all = true;
    for (const auto& q : receivers) {
        if (!deliver(*q, message)) all = false;
    }
    return all;
}

std::optional<Message> peek_message(uint32_t first, uint32_t last, bool remove) {
    Queue* q = current.queue.get();
    if (!q) return std::nullopt;
    std::lock_guard lock(q->mutex);
    q->seen = q->posted;
    auto it = std::find_if(q->messages.begin(), q->messages.end(),
                           [&](const Message& m) { return in_range(m.message, first, last); });
    if (it == q->messages.end()) return std::nullopt;
    Message found = *it;
    if (remove) q->messages.erase(it);
    return found;
}

void wait_message() {
    Queue* q = current.queue.get();
    if (!q) return;
    std::unique_lock lock(q->mutex);
    q->changed.wait(lock, [&] { return q->posted != q->seen; });
}

}  // namespace tx::platform
