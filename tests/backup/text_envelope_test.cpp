// SPDX-License-Identifier: MIT
// The text-access answer judged without a channel: how long it is, as far as its first bytes
// tell, and what it holds.

#include "backup/text_envelope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tx::backup {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::string_literals;

Bytes bytes_of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

TEST(TextAnswerLength, GrowsWithWhatTheFirstBytesTell) {
    struct Case {
        Bytes head;
        size_t length;
    };
    const Case cases[] = {
        {{}, 1},
        {{0x06}, 1},
        {{0x15}, 1},
        {{0x41}, 1},
        {{0x1B}, 4},
        {{0x1B, 'r'}, 4},
        {{0x1B, 'r', 0x00}, 4},
        {{0x1B, 'r', 0x00, 0x00}, 4},
        {{0x1B, 'r', 0x00, 0x05}, 9},
        {{0x1B, 'x', 0x01, 0x02}, 262},
        {{0x1B, 'r', 0xFF, 0xFF}, 65539},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_answer_length(c.head), c.length) << c.head.size();
}

TEST(JudgeTextAnswer, AckNakAndTheEnvelope) {
    struct Case {
        Bytes answer;
        uint8_t error;
        std::string payload;
    };
    const Case cases[] = {
        {{0x06}, 0, ""},
        {{0x15}, 24, ""},
        {{0x41}, 23, ""},
        {{}, 23, ""},
        {bytes_of("\x1Br\x00\x03LeS"s), 0, "LeS"},
        {{0x1B, 'r', 0x00, 0x00}, 0, ""},
        // Another mark, a length the bytes do not have, or bytes after a single ACK.
        {bytes_of("\x1Bx\x00\x03LeS"s), 23, ""},
        {bytes_of("\x1Br\x00\x04LeS"s), 23, ""},
        {bytes_of("\x1Br\x00\x02LeS"s), 23, ""},
        {{0x06, 0x06}, 23, ""},
        {{0x1B, 'r', 0x00}, 23, ""},
    };
    for (const auto& c : cases) {
        TextAnswer got = judge_text_answer(c.answer);
        EXPECT_EQ(got.error, c.error) << c.answer.size();
        EXPECT_EQ(got.payload, c.payload) << c.answer.size();
    }
}

}  // namespace
}  // namespace tx::backup
