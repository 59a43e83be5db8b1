// SPDX-License-Identifier: MIT
// Collecting an answer frame from the channel's bytes.

#include "stx/collector.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "stx/stx_support.h"

namespace tx::stx {
namespace {

using test::answer;
using test::Bytes;
using test::bytes_of;

// Feeds the bytes in pieces of `piece` bytes, each piece until it is used up; returns the
// frames completed, as the collector kept them.
std::vector<Bytes> frames_fed_by(const Bytes& input, size_t piece) {
    // feed on a span returns how many bytes it used and stops just after an ETX, so the inner loop
    // feeds the rest of a piece again. A complete frame is copied at once, before the next feed
    // starts a new one.
    FrameCollector c;
    std::vector<Bytes> frames;
    for (size_t at = 0; at < input.size(); at += piece) {
        // The last piece is shorter when the input does not divide evenly; min keeps the subspan
        // inside the input.
        auto rest = std::span<const uint8_t>(input).subspan(at, std::min(piece, input.size() - at));
        while (!rest.empty()) {
            rest = rest.subspan(c.feed(rest));
            if (c.complete()) frames.emplace_back(c.frame().begin(), c.frame().end());
        }
    }
    return frames;
}

// The frames of the input fed a byte at a time, which every other way of cutting it must give.
std::vector<Bytes> frames_of(const Bytes& input) {
    FrameCollector c;
    std::vector<Bytes> frames;
    // The single-byte feed returns true on the byte that completes a frame.
    for (uint8_t b : input)
        if (c.feed(b)) frames.emplace_back(c.frame().begin(), c.frame().end());
    // Pieces of 1, 2 and 7 bytes and the whole input cut frames at different points; each cut must
    // give the same frames as byte-at-a-time feeding.
    for (size_t piece : {size_t{1}, size_t{2}, size_t{7}, input.size()})
        EXPECT_EQ(frames_fed_by(input, piece), frames) << "in pieces of " << piece;
    return frames;
}

TEST(FrameCollector, NoiseBeforeTheFrameIsDropped) {
    Bytes good = answer("", "0");
    // The noise holds ETX, FS and GS but no STX, so none of it may start or end a frame.
    Bytes input = bytes_of("noise\x03\x1C\x1D\x03 ");  // an ETX among the noise too
    input.insert(input.end(), good.begin(), good.end());
    EXPECT_EQ(frames_of(input), std::vector<Bytes>{good});
}

TEST(FrameCollector, StxRestartsTheFrame) {
    Bytes good = answer("4", "0");
    // An STX starts a frame with no ETX; the STX of the good frame that follows must throw it away
    // and start again.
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
    // The stray 'x' between two frames comes before any STX, so it is dropped like other noise.
    input.push_back('x');
    input.insert(input.end(), second.begin(), second.end());
    EXPECT_EQ(frames_of(input), (std::vector<Bytes>{first, second}));
}

// The data is over 2000 bytes; the collector keeps only the first 1024 but still finds the ETX,
// and count() reports the full length so a check can refuse the frame by it.
TEST(FrameCollector, KeepsOnly1024BytesButCountsToEtx) {
    Bytes big = answer("", "0\x1D" + std::string(2000, 'x'));
    for (size_t piece : {size_t{1}, size_t{100}, big.size()}) {
        FrameCollector c;
        for (size_t at = 0; at < big.size(); at += piece)
            c.feed(std::span<const uint8_t>(big).subspan(at, std::min(piece, big.size() - at)));
        ASSERT_TRUE(c.complete()) << "in pieces of " << piece;
        EXPECT_EQ(c.count(), big.size());
        ASSERT_EQ(c.frame().size(), 1024u);
        EXPECT_TRUE(std::equal(c.frame().begin(), c.frame().end(), big.begin()));
    }
}

TEST(FrameCollector, ExactlyTheLimitIsKeptWhole) {
    FrameCollector c;
    // Nine framing bytes plus 1024 - 9 bytes of fill give a frame of exactly 1024 bytes, the
    // largest kept whole.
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
    // feed uses bytes only up to the ETX and leaves the 4 tail bytes for the caller.
    EXPECT_EQ(c.feed(input), first.size());
    EXPECT_TRUE(c.complete());
    // Feeding the tail uses all 4 bytes but starts no frame, and count() is 0, so bytes before an
    // STX are not counted.
    EXPECT_EQ(c.feed(std::span<const uint8_t>(input).subspan(first.size())), 4u);
    EXPECT_FALSE(c.complete());
    EXPECT_EQ(c.count(), 0u);
}

TEST(FrameCollector, UnfinishedFrameIsNotComplete) {
    FrameCollector c;
    Bytes good = answer("", "0");
    // Dropping the ETX leaves a frame that never ends: every byte is used and counted, yet
    // complete() stays false.
    good.pop_back();
    EXPECT_EQ(c.feed(good), good.size());
    EXPECT_FALSE(c.complete());
    EXPECT_EQ(c.count(), good.size());
}

}  // namespace
}  // namespace tx::stx
