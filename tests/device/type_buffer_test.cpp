// SPDX-License-Identifier: MIT
// ECRTBUF.TXT: which line is found, which content makes the file go, and what an append leaves.

#include "device/type_buffer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "driver/errors.h"
#include "link/link_support.h"

namespace tx::device {
namespace {

constexpr const char* kOurs =
    "$ABC 12345678\t01\t116\tOvu\t2000\tII\t05\tOvu 2000 PLU II gen. ver. 05";
constexpr const char* kOther =
    "$XYZ 00000001\txx\t100\tBrisa\t?????\tII\t03\tBrisa II gen. ver. 03";

class TypeBuffer : public ::testing::Test {
  protected:
    void SetUp() override {
        static int n = 0;
        d_.paths.ecrtbuf = link::test::temp_path("ECRTBUF" + std::to_string(++n) + ".TXT");
        std::filesystem::remove(d_.paths.ecrtbuf);
    }
    void write(const std::string& bytes) {
        std::ofstream(d_.paths.ecrtbuf, std::ios::binary) << bytes;
    }
    std::string read() const {
        std::ifstream in(d_.paths.ecrtbuf, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    bool exists() const { return std::filesystem::exists(d_.paths.ecrtbuf); }

    Driver d_;
};

struct LookUpCase {
    const char* name;
    std::string file;
    bool found;
    bool kept;  // the file is still there afterwards
};

const std::string kLong(5000, 'x');

// clang-format off
const std::vector<LookUpCase> kLookUps = {
    {"Found", std::string(kOurs) + "\r\n", true, true},
    {"FoundAfterAnotherDeviceCommentsAndEmptyLines",
     std::string(";cache\r\n") + kOther + "\r\n\r\n" + kOurs + "\r\n", true, true},
    {"FoundInALastLineWithoutItsEnd", std::string(kOther) + "\r\n" + kOurs, true, true},
    {"AnotherDeviceOnly", std::string(kOther) + "\r\n", false, true},
    {"NoFile", "", false, false},
    {"StaleIdentifier",
     "$ABC 12345678\t01\t116\tOvu\t2000\tII\t05\tOvu 1000 PLU II gen. ver. 05\r\n", false, false},
    {"FieldMissing", std::string(kOther) + "\r\n$ABC 12345678\t01\t116\tOvu\t2000\tII\t05\r\n",
     false, false},
    {"EmptyField", "$ABC 12345678\t01\t116\t\t2000\tII\t05\tOvu 2000 PLU II gen. ver. 05\r\n",
     false, false},
    {"TypeNotANumber", "$ABC 12345678\t01\t11x\tOvu\t2000\tII\t05\tOvu 2000 PLU II gen. ver. 05\r\n",
     false, false},
    {"GoodsNeitherNumberNorUnknown",
     "$ABC 12345678\t01\t116\tOvu\t20O0\tII\t05\tOvu 20O0 PLU II gen. ver. 05\r\n", false, false},
    // A malformed line of another device ends the search before ours.
    {"MalformedLineBeforeOurs", "$XYZ\txx\r\n" + std::string(kOurs) + "\r\n", false, false},
    {"HeaderLine", "#ECRTBUF\r\n" + std::string(kOurs) + "\r\n", false, false},
    {"Garbage", std::string("\x01\x02garbage\r\n") + kOurs + "\r\n", false, false},
    // A line too long to be read would hide every line appended after it.
    {"OverLongLine", "$" + kLong + "\r\n" + kOurs + "\r\n", false, false},
};
// clang-format on

class LookUp : public TypeBuffer, public ::testing::WithParamInterface<size_t> {};

TEST_P(LookUp, FindsTheDeviceOrGivesTheFileUp) {
    const LookUpCase& c = kLookUps[GetParam()];
    if (!c.file.empty()) write(c.file);
    auto entry = type_buffer::look_up(d_, "ABC 12345678", 116, true);
    EXPECT_EQ(entry.has_value(), c.found);
    EXPECT_EQ(exists(), c.kept);
    if (c.kept) {
        EXPECT_EQ(read(), c.file);
    }
    if (entry) {
        EXPECT_EQ(entry->largest_goods, 2000u);
        EXPECT_EQ(entry->device_number, "01");
        EXPECT_EQ(entry->type, 116u);
    }
    EXPECT_EQ(d_.error.number, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, LookUp, ::testing::Range<size_t>(0, kLookUps.size()),
                         [](const auto& info) { return std::string(kLookUps[info.param].name); });

// The identifier is checked as the identification would compose it now: with the goods number
// no longer shown, a line that shows it is stale; an unknown goods number never shows.
TEST_F(TypeBuffer, IdentifierFollowsTheGoodsOption) {
    write(std::string(kOurs) + "\r\n");
    EXPECT_FALSE(type_buffer::look_up(d_, "ABC 12345678", 116, false));
    EXPECT_FALSE(exists());

    write("$ABC 12345678\txx\t130\tKolnaF E\t?????\t0\t01\tKolnaF E ver. 01\r\n");
    for (bool show_goods : {true, false}) {
        auto entry = type_buffer::look_up(d_, "ABC 12345678", 130, show_goods);
        ASSERT_TRUE(entry);
        EXPECT_FALSE(entry->largest_goods);
    }
}

TEST_F(TypeBuffer, AppendEndsAnUnendedLastLineFirst) {
    const type_buffer::Entry e{"ABC 12345678", "01", 116,  "Ovu",
                               2000,           "II", "05", "Ovu 2000 PLU II gen. ver. 05"};
    ASSERT_TRUE(type_buffer::append(d_, e));
    EXPECT_EQ(read(), std::string(kOurs) + "\r\n");

    write(kOther);
    ASSERT_TRUE(type_buffer::append(d_, e));
    EXPECT_EQ(read(), std::string(kOther) + "\r\n" + kOurs + "\r\n");

    type_buffer::Entry unknown = e;
    unknown.device_number.clear();
    unknown.largest_goods.reset();
    unknown.identifier = "Ovu II gen. ver. 05";
    ASSERT_TRUE(type_buffer::append(d_, unknown));
    EXPECT_EQ(read(),
              std::string(kOther) + "\r\n" + kOurs +
                  "\r\n$ABC 12345678\txx\t116\tOvu\t?????\tII\t05\tOvu II gen. ver. 05\r\n");
    EXPECT_EQ(d_.error.number, 0);
}

TEST_F(TypeBuffer, AppendFailures) {
    const type_buffer::Entry e{"ABC 12345678", "01", 116, "Ovu", 2000, "II", "05", "Ovu"};
    d_.paths.ecrtbuf = link::test::temp_path("no-such-folder") + "/ECRTBUF.TXT";
    EXPECT_FALSE(type_buffer::append(d_, e));
    EXPECT_EQ(d_.error.number, err::kTypeBufferOpen);

    // A device node is no work file: it is not opened, let alone written.
    clear_error(d_);
    d_.paths.ecrtbuf = "/dev/full";
    EXPECT_FALSE(type_buffer::append(d_, e));
    EXPECT_EQ(d_.error.number, err::kTypeBufferOpen);

    // A write that fails: no byte may grow a file in this process for the moment.
    clear_error(d_);
    d_.paths.ecrtbuf = link::test::temp_path("ecrtbuf-full.txt");
    std::filesystem::remove(d_.paths.ecrtbuf);
    struct rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit none = previous;
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
    const bool appended = type_buffer::append(d_, e);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previous_handler);
    EXPECT_FALSE(appended);
    EXPECT_EQ(d_.error.number, err::kTypeBufferWrite);
}

}  // namespace
}  // namespace tx::device
