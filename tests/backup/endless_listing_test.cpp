// SPDX-License-Identifier: MIT
// A card listing that does not end, in each access method: a device that starts its listing
// over or lists an entry again is stopped at the first entry it repeats, one that lists new
// entries for ever at the listing's time bound; either way the run ends with 23 naming the
// place, and neither checksums nor a status file are written.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "backup/backup_support.h"
#include "backup/sd_card.h"
#include "sim/card.h"
#include "wait_checks.h"

namespace tx::backup::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The listing's time bound while it lives.
class ListingLimit {
  public:
    explicit ListingLimit(std::chrono::milliseconds limit) { set_listing_limit(limit); }
    ~ListingLimit() { set_listing_limit(kListingLimit); }
    ListingLimit(const ListingLimit&) = delete;
    ListingLimit& operator=(const ListingLimit&) = delete;
};

struct LoopCase {
    const char* name;
    const char* profile;
    const char* fault;
    bool endless;  // new entries for ever: only the time bound ends it
};

// clang-format off
const LoopCase kLoopCases[] = {
    {"ClassicStartsOver", "classic-116", "loop-listing:104.2:*", false},
    {"ClassicListsAnEntryAgain", "classic-116", "loop-listing:104.2:3:repeat", false},
    {"ClassicListsNewEntriesForEver", "classic-116", "loop-listing:104.2:*:endless", true},
    {"StxStartsOver", "stx-150", "loop-listing:DPR:*", false},
    {"StxListsAnEntryAgain", "stx-150", "loop-listing:DPR:3:repeat", false},
    {"StxListsNewEntriesForEver", "stx-150", "loop-listing:DPR:*:endless", true},
    {"TextStartsOver", "text-130", "loop-listing:LeLC:*", false},
    {"TextListsAnEntryAgain", "text-130", "loop-listing:LeLC:1:repeat", false},
    {"TextListsNewEntriesForEver", "text-130", "loop-listing:LeLC:*:endless", true},
};
// clang-format on

class EndlessListing : public ::testing::TestWithParam<LoopCase> {};

TEST_P(EndlessListing, EndsWith23NamingThePlace) {
    const LoopCase& c = GetParam();
    // A repeat is caught long before this bound; an endless listing runs into it.
    const auto limit = c.endless ? 300ms : 20'000ms;
    ListingLimit bound(limit);
    SimDevice sim(c.profile);
    sim.add_fault(c.fault);
    SimLine line(sim, Line::tcp);
    Work work(line, std::string(c.profile).rfind("stx", 0) == 0);
    const sim::Profile& profile = sim.device().profile();
    const std::string device_folder = work.at("data/" + profile.card_device_folder());
    const std::string backup_folder = device_folder + "/" + profile.backup_folder;

    const auto start = Clock::now();
    EXPECT_EQ(work.backup(work.at("data")), 23) << work.result_line();
    const auto took = Clock::now() - start;

    if (c.endless) {
        EXPECT_EQ(work.d.result_path, backup_folder);
        EXPECT_EQ(work.d.error.detail.rfind("listing not ended after ", 0), 0u)
            << work.d.error.detail;
        EXPECT_TRUE(wait_checks::waited_out(took, limit));
    } else {
        // The card path of an entry of the card, as the device lists it.
        std::set<std::string> listed;
        for (const auto& [path, item] : tree_of(sim.card()))
            listed.insert(sim::card_path_text(path, profile.path_style));
        EXPECT_EQ(listed.count(work.d.result_path), 1u) << work.d.result_path;
        EXPECT_EQ(work.d.error.detail, "entry listed twice");
        EXPECT_LT(took, limit);
    }
    const std::string line_text = work.result_line();
    EXPECT_EQ(line_text.rfind("23\t; ", 0), 0u) << line_text;
    EXPECT_NE(line_text.find(" (" + work.d.result_path + ")"), std::string::npos) << line_text;
    EXPECT_FALSE(fs::exists(backup_folder + ".sha256"));
    EXPECT_FALSE(fs::exists(device_folder + "/STATUS.TXT"));
}

INSTANTIATE_TEST_SUITE_P(Cases, EndlessListing, ::testing::ValuesIn(kLoopCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ListingLimit, IsFourHoursOfAnswersUnlessATestShortensIt) {
    EXPECT_EQ(listing_limit(), std::chrono::hours(4));
}

}  // namespace
}  // namespace tx::backup::test
