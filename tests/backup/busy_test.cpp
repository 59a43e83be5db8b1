// SPDX-License-Identifier: MIT
// A card that says it is busy: command 104 is asked up to ten times, the card-state polls
// ("LeS", command 244) for as long as the busy limit allows, with a pause between two; a card
// that stays busy then ends the backup with 234/0x6801, the error of a card that does not
// answer.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "backup/backup_support.h"
#include "backup/sd_card.h"
#include "wait_checks.h"

namespace tx::backup::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct BusyCase {
    const char* name;
    const char* profile;
    const char* fault;
    uint8_t error;
    uint32_t extended;
};

// clang-format off
const BusyCase kBusyCases[] = {
    {"NineBusyAnswersToTheProbe", "classic-116", "busy:104:1:9", 0, 0},
    {"TenBusyAnswersToTheProbe", "classic-116", "busy:104:1:10", 234, 0x6801},
    {"NineBusyAnswersToABlock", "classic-116", "busy:104.4:1:9", 0, 0},
    {"TenBusyAnswersToABlock", "classic-116", "busy:104.4:1:10", 234, 0x6801},
    {"CardStateBusyForAWhile", "classic-116", "busy:244:1:50", 0, 0},
    {"LeSBusyForAWhile", "text-130", "busy:LeS:1:50", 0, 0},
};
// clang-format on

class BusyCard : public ::testing::TestWithParam<BusyCase> {};

TEST_P(BusyCard, IsAskedAgainAsFarAsItsBoundAllows) {
    const BusyCase& c = GetParam();
    SimDevice sim(c.profile);
    sim.add_fault(c.fault);
    SimLine line(sim, Line::tcp);
    Work work(line, false);
    EXPECT_EQ(work.backup(work.at("data")), c.error) << work.result_line();
    EXPECT_EQ(work.d.error.extended, c.extended);
    if (c.error == 0) {
        const sim::Profile& p = sim.device().profile();
        EXPECT_EQ(tree_difference(
                      expected_copy(sim.card()),
                      tree_of(work.at("data/" + p.card_device_folder() + "/" + p.backup_folder))),
                  "");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BusyCard, ::testing::ValuesIn(kBusyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Stops the device when the run has outlived its limit by the hang guard: a run that would
// never end then fails instead of hanging the suite.
class HangGuard {
  public:
    HangGuard(SimLine& line, Clock::duration after)
        : thread_([this, &line, after] {
              std::unique_lock lock(mutex_);
              if (!ended_.wait_for(lock, after, [this] { return done_; })) line.stop();
          }) {}
    ~HangGuard() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        thread_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread thread_;
};

// The limit in force while it lives.
class BusyLimit {
  public:
    explicit BusyLimit(std::chrono::milliseconds limit) { set_card_busy_limit(limit); }
    ~BusyLimit() { set_card_busy_limit(kCardBusyLimit); }
};

TEST(BusyCardForEver, TheCardStatePollsEndAtTheLimit) {
    // A minute, unless a test shortens it; a second here.
    EXPECT_EQ(card_busy_limit(), std::chrono::milliseconds(60'000));
    constexpr auto kLimit = 1000ms;
    BusyLimit limit(kLimit);
    struct Poll {
        const char* profile;
        const char* fault;
    };
    for (Poll poll : {Poll{"classic-116", "busy:244:*"}, Poll{"text-130", "busy:LeS:*"}}) {
        SCOPED_TRACE(poll.fault);
        SimDevice sim(poll.profile);
        sim.add_fault(poll.fault);
        SimLine line(sim, Line::tcp);
        Work work(line, false);
        auto start = Clock::now();
        int result = 0;
        {
            HangGuard guard(line, kLimit + wait_checks::kHangGuard);
            result = work.backup(work.at("data"));
        }
        EXPECT_EQ(result, 234) << work.result_line();
        // The whole command: the card was asked for at least the limit, and no longer than a
        // hang guard beyond it.
        EXPECT_TRUE(wait_checks::waited_out(Clock::now() - start, kLimit));
        EXPECT_EQ(work.d.error.extended, 0x6801u);
        EXPECT_EQ(work.result_line(), "234\t; blad rozszerzony 6801");
        EXPECT_GT(sim.device().stats().requests.load(), 10u);
        // A pause between two polls: no more of them than the pauses leave room for (besides
        // the few requests before the polls), however fast the device answers.
        EXPECT_LE(sim.device().stats().requests.load(), uint64_t{kLimit / kCardBusyPause + 15});
        EXPECT_FALSE(std::filesystem::exists(work.at("data")));
    }
}

}  // namespace
}  // namespace tx::backup::test
