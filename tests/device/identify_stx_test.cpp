// SPDX-License-Identifier: MIT
// The identification's MirloSTX answers, right and wrong, from a scripted device on the
// in-process line: the items become known only from a whole good answer, and every missing,
// repeated or malformed field ends with 23.

#include "device/identify_stx.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/errors.h"
#include "link/channel.h"
#include "stx/peer_support.h"

namespace tx::device {
namespace {

using stx::test::answer_with;
using stx::test::Reply;

// A good answer's data section: result 0, then the fields (subfields joined with RS).
std::string data(const std::vector<std::string>& fields) {
    // Starts with result "0"; each field then follows a \x1D separator.
    std::string out = "0";
    for (const auto& f : fields)
        out += "\x1D" + f;
    return out;
}

// The status answer for page 4, whose mask after "B" must be exactly eight hexadecimal digits, as
// the bad cases show.
const std::string kPage4 =
    "SA4\x1E"
    "B0000ABCD";

// With the defaults, "C150" gives type 150, "E2" gives version 2 and "^C" gives letter C; index 6
// carries the kind that the tests vary.
std::vector<std::string> xtr_fields(const std::string& kind = "FPA") {
    return {"BMirlo Vento", "C150", "DMirloSTX", "E2", "F1.07", "^C", "G" + kind};
}

// Opens the Driver's channel on the in-process line and serves it with a script.
class StxIdentity : public ::testing::Test {
  protected:
    // The peer answers requests with the given replies in order. An ASSERT in this helper returns
    // only from start, so the calling test goes on after a failure.
    void start(std::vector<Reply> replies) {
        transport_ = stx::test::inproc_transport();
        transport_->set_up(d_, 5);
        peer_ =
            std::make_unique<stx::test::ScriptedPeer>(transport_->device_end(), std::move(replies));
        link::open_channel(d_);
        ASSERT_TRUE(d_.link.channel_open);
    }
    // Closes the channel before the peer and transport it talks to are destroyed; tests that loop
    // call it themselves to reuse the fixture.
    void TearDown() override {
        link::close_channel(d_);
        peer_.reset();
        transport_.reset();
    }
    // The number of requests the peer received once its script is finished.
    size_t requests() { return peer_->finish().size(); }

    Driver d_;
    std::unique_ptr<stx::test::Transport> transport_;
    std::unique_ptr<stx::test::ScriptedPeer> peer_;
};

struct KindCase {
    const char* kind;
    bool no_goods_limit, fpa;
};

// FPA sets both flags, FP sets only no_goods_limit, and SD sets neither.
TEST_F(StxIdentity, GoodAnswersMakeTheItemsKnown) {
    for (const KindCase& k :
         {KindCase{"FPA", true, true}, KindCase{"FP", true, false}, KindCase{"SD", false, false}}) {
        SCOPED_TRACE(k.kind);
        // Clears what the previous pass made known, since the same Driver is reused.
        d_.device.clear_items();
        start({answer_with(data(xtr_fields(k.kind))), answer_with(data({kPage4}))});
        ASSERT_TRUE(identify_stx(d_)) << int(d_.error.number);
        EXPECT_EQ(d_.device.type_code, 150u);
        EXPECT_EQ(d_.device.version, 2);
        EXPECT_EQ(d_.device.letter, "C");
        EXPECT_EQ(d_.device.model, "Mirlo Vento");
        EXPECT_EQ(d_.device.no_goods_limit, k.no_goods_limit);
        EXPECT_EQ(d_.device.fpa, k.fpa);
        // One request for the identity and one for the status page.
        EXPECT_EQ(requests(), 2u);
        TearDown();
    }
}

struct BadIdentityCase {
    const char* name;
    std::vector<std::string> xtr;
    std::string ysr;  // empty: "YSR" is not asked
};

// These helpers take the list by value and return a changed copy, so each case starts from an
// untouched xtr_fields().
std::vector<std::string> with(std::vector<std::string> fields, size_t at, std::string field) {
    fields[at] = std::move(field);
    return fields;
}

std::vector<std::string> without(std::vector<std::string> fields, size_t at) {
    fields.erase(fields.begin() + static_cast<long>(at));
    return fields;
}

std::vector<std::string> plus(std::vector<std::string> fields, std::string field) {
    fields.push_back(std::move(field));
    return fields;
}

// clang-format off
const std::vector<BadIdentityCase> kBadIdentity = {
    {"TypeMissing", without(xtr_fields(), 1), ""},
    {"ModelTwice", plus(xtr_fields(), "BOther"), ""},
    {"KindMissing", without(xtr_fields(), 6), ""},
    {"FieldDMissing", without(xtr_fields(), 2), ""},
    {"TypeNotANumber", with(xtr_fields(), 1, "C15x"), ""},
    {"TypeEmpty", with(xtr_fields(), 1, "C"), ""},
    {"VersionAbove255", with(xtr_fields(), 3, "E256"), ""},
    {"LetterEmpty", with(xtr_fields(), 5, "^"), ""},
    {"LetterTwoCharacters", with(xtr_fields(), 5, "^CD"), ""},
    {"StatusWithoutS", xtr_fields(), data({"TA4"})},
    {"StatusOfAnotherPage", xtr_fields(), data({"SA3\x1E" "B0000ABCD"})},
    {"StatusMaskOfSevenDigits", xtr_fields(), data({"SA4\x1E" "B000ABCD"})},
    {"StatusMaskOfNineDigits", xtr_fields(), data({"SA4\x1E" "B00000ABCD"})},
    {"StatusMaskNotHexadecimal", xtr_fields(), data({"SA4\x1E" "B0000ABCG"})},
    {"StatusMaskWithABlank", xtr_fields(), data({"SA4\x1E" "B0000 BCD"})},
    {"StatusPageTwice", xtr_fields(), data({"SA4\x1E" "A4\x1E" "B0000ABCD"})},
};
// clang-format on

class BadIdentity : public StxIdentity, public ::testing::WithParamInterface<size_t> {};

TEST_P(BadIdentity, Gives23AndLeavesTheItemsUnknown) {
    const BadIdentityCase& c = kBadIdentity[GetParam()];
    std::vector<Reply> replies{answer_with(data(c.xtr))};
    // Status cases get a second reply; the others must fail on the first answer alone.
    if (!c.ysr.empty()) replies.push_back(answer_with(c.ysr));
    start(std::move(replies));
    EXPECT_FALSE(identify_stx(d_));
    EXPECT_EQ(d_.error.number, err::kBadAnswer);
    EXPECT_FALSE(d_.device.type_known);
    EXPECT_FALSE(d_.device.model);
    // A bad first answer stops identification before the status page is asked for.
    EXPECT_EQ(requests(), c.ysr.empty() ? 1u : 2u);
}

// Each case is run by its index and named after its name field, so failures show the case.
INSTANTIATE_TEST_SUITE_P(Cases, BadIdentity, ::testing::Range<size_t>(0, kBadIdentity.size()),
                         [](const auto& info) {
                             return std::string(kBadIdentity[info.param].name);
                         });

TEST_F(StxIdentity, NumbersAndGoods) {
    // The answers are served in the order the three reads below are made.
    start({answer_with(data({"BEFG99887766"})), answer_with(data({"F12"})),
           answer_with(data({"R100000", "S99", "T7", "U9"}))});
    // The leading "B" is stripped from the field, leaving the number itself.
    EXPECT_EQ(stx_unique_number(d_), "EFG99887766");
    EXPECT_EQ(stx_device_number(d_), "12");
    // The goods answer needs all of R, S, T and U; R gives the largest goods number.
    EXPECT_EQ(stx_largest_goods(d_), 100000u);
    EXPECT_EQ(d_.error.number, 0);
}

struct BadItemCase {
    const char* name;
    std::string answer;
    int request;  // 0 unique number, 1 device number, 2 goods
};

const std::vector<BadItemCase> kBadItems = {
    {"UniqueNumberMissing", data({"A1"}), 0},
    {"DeviceNumberTwice", data({"F12", "F13"}), 1},
    {"GoodsNotANumber", data({"R1x", "S99", "T7", "U9"}), 2},
    {"GoodsCountOfCashiersMissing", data({"R100", "S99", "T7"}), 2},
    {"GoodsTaxRatesNotANumber", data({"R100", "S99", "T-", "U9"}), 2},
};

class BadItem : public StxIdentity, public ::testing::WithParamInterface<size_t> {};

// Runs the reader that the case's request index selects, against its single scripted answer.
TEST_P(BadItem, Gives23) {
    const BadItemCase& c = kBadItems[GetParam()];
    start({answer_with(c.answer)});
    bool read = c.request == 0   ? stx_unique_number(d_).has_value()
                : c.request == 1 ? stx_device_number(d_).has_value()
                                 : stx_largest_goods(d_).has_value();
    EXPECT_FALSE(read);
    EXPECT_EQ(d_.error.number, err::kBadAnswer);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadItem, ::testing::Range<size_t>(0, kBadItems.size()),
                         [](const auto& info) { return std::string(kBadItems[info.param].name); });

}  // namespace
}  // namespace tx::device
