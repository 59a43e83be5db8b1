// Collecting an answer frame from the channel's bytes.

#include "stx/collector.h"

#include <gtest/gtest.h>

#include "stx/stx_support.h"

namespace tx::stx {
namespace {

using test::answer;
using test::Bytes;
using test::bytes_of;

// Feeds the bytes one at a time; returns the frames completed, as the collector kept them.
std::vector<Bytes> frames_of(const Bytes& input) {
    FrameCollector c;
    std::vector<Bytes> frames;
    for (uint8_t b : input)
        if (c.feed(b)) frames.emplace_back(c.frame().begin(), c.frame().end());
    return frames;
}

TEST(FrameCollector, NoiseBeforeTheFrameIsDropped) {
    Bytes good = answer("", "0");
    Bytes input = bytes_of("noise\x03\x1C\x1D\x03 ");  // an ETX among the noise too
    input.insert(input.end(), good.begin(), good.end());
    EXPECT_EQ(frames_of(input), std::vector<Bytes>{good});
}

TEST(FrameCollector, StxRestartsTheFrame) {
    Bytes good = answer("4", "0");
    Bytes input = bytes_of(
        "\x02"
        "4\x1C"
        "0\x1D"
        "A1");
    input.insert(input.end(), good.begin(), good.end());
    EXPECT_EQ(frames_of(input), std::vector<Bytes>{good});
}

TEST(FrameCollector, FramesFollowOneAnother) {
    Bytes first = answer("1", "0");
    Bytes second = answer("2", "0");
    Bytes input = first;
    input.push_back('x');
    input.insert(input.end(), second.begin(), second.end());
    EXPECT_EQ(frames_of(input), (std::vector<Bytes>{first, second}));
}

TEST(FrameCollector, KeepsOnly1024BytesButCountsToEtx) {
    FrameCollector c;
    Bytes big = answer("", "0\x1D" + std::string(2000, 'x'));
    EXPECT_EQ(c.feed(big), big.size());
    ASSERT_TRUE(c.complete());
    EXPECT_EQ(c.count(), big.size());
    ASSERT_EQ(c.frame().size(), 1024u);
    EXPECT_TRUE(std::equal(c.frame().begin(), c.frame().end(), big.begin()));
}

TEST(FrameCollector, ExactlyTheLimitIsKeptWhole) {
    FrameCollector c;
    Bytes largest = answer("", "0\x1D" + std::string(1024 - 9, 'x'));
    ASSERT_EQ(largest.size(), 1024u);
    c.feed(largest);
    ASSERT_TRUE(c.complete());
    EXPECT_EQ(c.count(), 1024u);
    EXPECT_EQ(Bytes(c.frame().begin(), c.frame().end()), largest);
}

TEST(FrameCollector, ChunkFeedStopsAfterTheEtx) {
    FrameCollector c;
    Bytes first = answer("1", "0");
    Bytes input = first;
    input.insert(input.end(), {'t', 'a', 'i', 'l'});
    EXPECT_EQ(c.feed(input), first.size());
    EXPECT_TRUE(c.complete());
    EXPECT_EQ(c.feed(std::span<const uint8_t>(input).subspan(first.size())), 4u);
    EXPECT_FALSE(c.complete());
    EXPECT_EQ(c.count(), 0u);
}

TEST(FrameCollector, UnfinishedFrameIsNotComplete) {
    FrameCollector c;
    Bytes good = answer("", "0");
    good.pop_back();
    EXPECT_EQ(c.feed(good), good.size());
    EXPECT_FALSE(c.complete());
    EXPECT_EQ(c.count(), good.size());
}

}  // namespace
}  // namespace tx::stx
