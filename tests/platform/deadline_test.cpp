// The coarse check of a deadline: cheap, a tick late at most, never early.

#include "platform/deadline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tx::platform {
namespace {

using namespace std::chrono_literals;

TEST(Deadline, CoarseCheckIsNeverEarly) {
    const Deadline until = Deadline::after(30ms);
    while (!until.expired_coarse())
        std::this_thread::sleep_for(1ms);
    EXPECT_GE(Deadline::Clock::now(), until.when());
}

TEST(Deadline, CoarseCheckSeesAPassedLimitAndNoLimit) {
    EXPECT_TRUE(Deadline::at(Deadline::Clock::now() - 1s).expired_coarse());
    EXPECT_FALSE(Deadline::after(1h).expired_coarse());
    EXPECT_FALSE(Deadline::never().expired_coarse());
}

}  // namespace
}  // namespace tx::platform
