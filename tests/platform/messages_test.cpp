// SPDX-License-Identifier: MIT
// The message layer: registered numbers, queues per thread, broadcasts, peeking by range, and
// waiting that blocks until something new arrives.

#include "platform/messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>
#include <vector>

namespace tx::platform {
namespace {

// A thread of its own with a queue; the test's thread may or may not have one.
class Receiver {
  public:
    Receiver() {
        thread_ = std::thread([this] {
            attach_queue(nullptr, nullptr);
            attached_.set_value();
            done_.get_future().wait();
        });
        attached_.get_future().wait();
    }
    ~Receiver() {
        done_.set_value();
        thread_.join();
    }

  private:
    std::promise<void> attached_, done_;
    std::thread thread_;
};

std::vector<uint32_t> take_all(uint32_t first = 0, uint32_t last = 0) {
    std::vector<uint32_t> out;
    while (auto m = peek_message(first, last, true))
        out.push_back(m->message);
    return out;
}

class Messages : public ::testing::Test {
  protected:
    void TearDown() override { detach_queue(); }
};

TEST_F(Messages, NamesGiveStableNumbersInTheRegisteredRange) {
    uint32_t a = register_message("JXZSJDNBEUTQ954g");
    uint32_t b = register_message("tavrinex-test-other");
    EXPECT_GE(a, kFirstRegisteredMessage);
    EXPECT_LE(a, kLastRegisteredMessage);
    EXPECT_GE(b, kFirstRegisteredMessage);
    EXPECT_LE(b, kLastRegisteredMessage);
    EXPECT_NE(a, b);
    EXPECT_EQ(register_message("JXZSJDNBEUTQ954g"), a);
    EXPECT_EQ(register_message("jxzsjdnbeutq954G"), a);  // case ignored, as window messages do
    EXPECT_EQ(register_message(""), 0u);

    // Threads registering one new name at once all get one number.
    std::vector<std::future<uint32_t>> numbers;
    for (int i = 0; i < 4; ++i)
        numbers.push_back(
            std::async(std::launch::async, [] { return register_message("tavrinex-test-race"); }));
    std::set<uint32_t> distinct;
    for (auto& n : numbers)
        distinct.insert(n.get());
    EXPECT_EQ(distinct.size(), 1u);
    EXPECT_NE(*distinct.begin(), 0u);
}

TEST_F(Messages, BroadcastReachesEveryAttachedThreadOnly) {
    EXPECT_FALSE(has_queue());
    EXPECT_TRUE(post_broadcast({0xC100, 1, 2}));  // nobody listening: still a success
    EXPECT_EQ(peek_message(0, 0, true), std::nullopt);

    ASSERT_TRUE(attach_queue(nullptr, nullptr));
    EXPECT_TRUE(has_queue());
    EXPECT_EQ(peek_message(0, 0, true), std::nullopt);  // posted before attaching

    // Another attached thread receives the same messages, in order.
    std::promise<std::vector<uint32_t>> seen;
    std::promise<void> go;
    std::promise<void> ready;
    std::thread other([&] {
        attach_queue(nullptr, nullptr);
        ready.set_value();
        go.get_future().wait();
        seen.set_value(take_all());
    });
    ready.get_future().wait();
    EXPECT_TRUE(post_broadcast({0xC101, 7, 8}));
    EXPECT_TRUE(post_broadcast({0xC102, 0, 0}));
    go.set_value();
    other.join();
    EXPECT_EQ(seen.get_future().get(), (std::vector<uint32_t>{0xC101, 0xC102}));

    auto m = peek_message(0, 0, true);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->message, 0xC101u);
    EXPECT_EQ(m->wparam, 7u);
    EXPECT_EQ(m->lparam, 8);
    EXPECT_EQ(take_all(), std::vector<uint32_t>{0xC102});

    // The other thread ended without detaching: its queue went with it.
    EXPECT_TRUE(post_broadcast({0xC103, 0, 0}));
    detach_queue();
    EXPECT_FALSE(has_queue());
    EXPECT_TRUE(post_broadcast({0xC104, 0, 0}));
    EXPECT_EQ(peek_message(0, 0, true), std::nullopt);
}

TEST_F(Messages, PeekFindsTheOldestInItsRangeAndRemovesOnlyWhenAsked) {
    ASSERT_TRUE(attach_queue(nullptr, nullptr));
    for (uint32_t n : {0xC005u, 0xC001u, 0xC009u, 0xC003u, 0xC001u})
        post_broadcast({n, n, 0});

    struct Case {
        uint32_t first, last;
        bool found;
        uint32_t number;
    };
    const Case cases[] = {
        {0, 0, true, 0xC005},            // any
        {0xC001, 0xC001, true, 0xC001},  // exactly one number
        {0xC002, 0xC004, true, 0xC003},  // inside a range
        {0xC006, 0xFFFF, true, 0xC009},  // above
        {0, 0xC000, false, 0},           // below all
        {0xC004, 0xC004, false, 0},      // between
    };
    for (const Case& c : cases) {
        auto m = peek_message(c.first, c.last, false);
        ASSERT_EQ(m.has_value(), c.found) << std::hex << c.first << ".." << c.last;
        if (m) {
            EXPECT_EQ(m->message, c.number) << std::hex << c.first << ".." << c.last;
        }
    }
    EXPECT_EQ(take_all(0xC001, 0xC003), (std::vector<uint32_t>{0xC001, 0xC003, 0xC001}));
    EXPECT_EQ(take_all(), (std::vector<uint32_t>{0xC005, 0xC009}));
}

TEST_F(Messages, WaitReturnsOnlyForAMessageNewSinceTheLastPeek) {
    detach_queue();
    wait_message();  // no queue: nothing could wake it, so it does not block

    std::promise<void> peeked;
    std::promise<std::vector<uint32_t>> after_wait;
    std::thread waiter([&] {
        attach_queue(nullptr, nullptr);
        post_broadcast({0xC201, 0, 0});
        peek_message(0, 0, false);  // sees 0xC201 and leaves it
        peeked.set_value();
        wait_message();
        after_wait.set_value(take_all());
    });
    peeked.get_future().wait();
    // The old message does not end the wait; only this one does.
    post_broadcast({0xC202, 0, 0});
    auto seen = after_wait.get_future().get();
    waiter.join();
    EXPECT_EQ(seen, (std::vector<uint32_t>{0xC201, 0xC202}));
}

TEST_F(Messages, ProducersOnSeveralThreadsLoseAndReorderNothing) {
    ASSERT_TRUE(attach_queue(nullptr, nullptr));
    constexpr int kEach = 2000;
    std::vector<std::thread> producers;
    for (uintptr_t p = 0; p < 2; ++p) {
        producers.emplace_back([p] {
            for (int i = 0; i < kEach; ++i)
                post_broadcast({0xC300, p, i});
        });
    }
    // Read while they post, waiting whenever the queue runs dry.
    intptr_t next[2] = {0, 0};
    int received = 0;
    while (received < 2 * kEach) {
        auto m = peek_message(0, 0, true);
        if (!m) {
            wait_message();
            continue;
        }
        ASSERT_LT(m->wparam, 2u);
        EXPECT_EQ(m->lparam, next[m->wparam]++);
        ++received;
    }
    for (auto& t : producers)
        t.join();
    EXPECT_EQ(next[0], kEach);
    EXPECT_EQ(next[1], kEach);
}

TEST_F(Messages, NotifyRunsOnThePosterAndAttachingAgainReplacesIt) {
    struct Seen {
        std::atomic<int> calls{0};
        std::thread::id thread;
    } seen;
    auto notify = [](void* context) {
        auto* s = static_cast<Seen*>(context);
        s->thread = std::this_thread::get_id();
        ++s->calls;
    };
    ASSERT_TRUE(attach_queue(notify, &seen));
    std::thread([] { post_broadcast({0xC400, 0, 0}); }).join();
    EXPECT_EQ(seen.calls.load(), 1);
    EXPECT_NE(seen.thread, std::this_thread::get_id());
    EXPECT_TRUE(peek_message(0xC400, 0xC400, true));  // queued before the notify ran

    // Attaching again swaps the function and keeps the queue.
    ASSERT_TRUE(attach_queue(nullptr, nullptr));
    post_broadcast({0xC401, 0, 0});
    EXPECT_EQ(seen.calls.load(), 1);
    EXPECT_TRUE(peek_message(0xC401, 0xC401, true));
}

TEST_F(Messages, DetachWaitsForANotifyInFlight) {
    struct Gate {
        std::promise<void> entered, release;
        std::atomic<bool> detached{false};
        bool detached_inside = false;
    } gate;
    auto notify = [](void* context) {
        auto* g = static_cast<Gate*>(context);
        g->entered.set_value();
        g->release.get_future().wait();
        g->detached_inside = g->detached.load();
    };
    std::promise<void> attached;
    std::promise<void> detach_now;
    std::thread owner([&] {
        attach_queue(notify, &gate);
        attached.set_value();
        detach_now.get_future().wait();
        detach_queue();
        gate.detached = true;
    });
    attached.get_future().wait();
    std::thread poster([] { post_broadcast({0xC500, 0, 0}); });
    gate.entered.get_future().wait();
    detach_now.set_value();
    // Give the owner every chance to finish early; a correct detach cannot.
    for (int i = 0; i < 100 && !gate.detached; ++i)
        std::this_thread::yield();
    gate.release.set_value();
    poster.join();
    owner.join();
    EXPECT_FALSE(gate.detached_inside);
    EXPECT_TRUE(gate.detached);
}

TEST_F(Messages, AFullQueueRefusesThePostAndOthersStillGetIt) {
    Receiver idle;  // attached, never reads
    ASSERT_TRUE(attach_queue(nullptr, nullptr));
    for (size_t i = 0; i < kQueueLimit; ++i)
        ASSERT_TRUE(post_broadcast({0xC600, 0, 0}));
    take_all();
    EXPECT_FALSE(post_broadcast({0xC601, 0, 0}));
    EXPECT_EQ(take_all(), std::vector<uint32_t>{0xC601});
}

}  // namespace
}  // namespace tx::platform
