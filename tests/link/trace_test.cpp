// SPDX-License-Identifier: MIT
#include "link/trace.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "link/classic.h"
#include "link_support.h"

namespace tx::link::test {
namespace {

using Lines = std::vector<std::string>;

// Each entry is three characters, a direction letter and two hex digits. Entries in the same
// direction join one line with '|', and a change of direction starts a new line: "S1BR06S05R00"
// gives four lines. With protocol_kind 1, 'S'/'R' lines start with blanks where kind 0 writes
// "PC", but '>'/'<' entries still show "PC".
TEST(ClassicTraceLines, Table) {
    struct Row {
        const char* entries;
        uint8_t protocol_kind;
        Lines lines;
    };
    const Row rows[] = {
        {"S1BS1D", 0, {"PC > x1B|x1D"}},
        {"S1BS41S01S02R00RFFR7A", 0, {"PC > x1B|x41|x01|x02", "PC < x00|xFF|x7A"}},
        {"S1BR06S05R00", 0, {"PC > x1B", "PC < x06", "PC > x05", "PC < x00"}},
        {"S1BS1DR06", 1, {"   > x1B|x1D", "   < x06"}},
        {">4D>49<4D", 1, {"PC > x4D|x49", "PC < x4D"}},
        {"", 0, {}},
        {"S1", 0, {}},  // less than one entry
    };
    // A remainder shorter than one entry, as in "S1", gives no line at all rather than a partial
    // one.
    for (const auto& r : rows)
        EXPECT_EQ(classic_trace_lines(r.entries, r.protocol_kind), r.lines);
}

TEST(FrameTraceLine, Table) {
    struct Row {
        std::string frame;
        bool sent;
        std::string line;
    };
    // The literals are split so that a hex escape such as "\x1C" cannot swallow the following
    // text: "\x1C0" would read as one escape. Control bytes show as xHH fields, and text runs
    // split where the rows show it, e.g. "A1A2B3" becomes "A1|A2B3".
    const Row rows[] = {
        {"\x02"
         "7\x1C"
         "DIR\x1DP/\x1D"
         "ABCD\x03",
         true, "PC > x02|7|x1C|DIR|x1D|P/|x1D|ABCD|x03"},
        {"\x02\x1C"
         "0\x1D"
         "A1A2B3\x03",
         false, "PC < x02|x1C|0|x1D|A1|A2B3|x03"},
        {"\x02"
         "1A2B\x03",
         true, "PC > x02|1A2B|x03"},
        {"ABCDEFG", true, "PC > AB|CDEFG"},
        {"", false, "PC < "},
    };
    for (const auto& r : rows) {
        // The frame goes in as raw bytes, so every byte of the literal, control bytes included,
        // reaches frame_trace_line.
        Bytes frame(r.frame.begin(), r.frame.end());
        // An empty frame still gives the direction prefix, "PC < ".
        EXPECT_EQ(frame_trace_line(frame, r.sent), r.line);
    }
}

// A default Driver has trans_on off, so neither 'S' nor '>' entries reach the classic or the
// adapter buffer.
TEST(TraceBuffer, NothingIsCollectedWhileTracingIsOff) {
    Driver d;
    trace_byte(d, 'S', 0x1B);
    trace_byte(d, '>', 0x1B);
    EXPECT_TRUE(d.link.classic_trace.empty());
    EXPECT_TRUE(d.link.adapter_trace.empty());
}

TEST(TraceBuffer, NeverOverflows) {
    Driver d;
    d.trans_on = true;
    // 3000 three-character entries would be 9000 characters, far more than the buffer keeps.
    for (int i = 0; i < 3000; ++i)
        trace_byte(d, i % 2 ? 'S' : 'R', static_cast<uint8_t>(i));
    EXPECT_LE(d.link.classic_trace.size(), kTraceMax);
    // The buffer is cut only at entry boundaries: 4095 is 1365 whole entries, and no half entry
    // remains.
    EXPECT_EQ(d.link.classic_trace.size() % 3, 0u);
    EXPECT_EQ(d.link.classic_trace.size(), 4095u);
}

// TRANS.TXT lines without their time stamps; every line must carry one.
Lines logged_lines(const std::string& path) {
    // The file is read raw and whole, so the "\r\n" endings stay visible and can be checked.
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    Lines lines;
    // The stamp is "[YYYY.MM.DD hh:mm:ss]: " at the line start; only that prefix is stripped.
    const std::regex stamp(R"(^\[\d{4}\.\d\d\.\d\d \d\d:\d\d:\d\d\]: )");
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        // A last line without "\r\n" is kept and marked rather than dropped, so a test comparing
        // lines fails on it.
        if (end == std::string::npos) {
            lines.push_back("unterminated: " + text.substr(at));
            break;
        }
        std::string line = text.substr(at, end - at);
        std::smatch m;
        // A line without a stamp is kept with a marker, so the comparison names the faulty line.
        lines.push_back(std::regex_search(line, m, stamp) ? line.substr(m.length())
                                                          : "no stamp: " + line);
        // Skip the two bytes of "\r\n" to the next line's start.
        at = end + 2;
    }
    return lines;
}

TEST(TransLog, ClassicCommandWritesItsTraceLines) {
    SerialRig rig;
    rig.d.trans_on = true;
    rig.d.paths.trans = temp_path("TRANS-classic.TXT");
    // These request bytes follow ESC and the command byte in the played exchange: 1B 41 01 02,
    // answered by three bytes.
    rig.d.link.request[1] = 0x01;
    rig.d.link.request[2] = 0x02;
    rig.play({{{0x1B, 0x41, 0x01, 0x02}, {0x00, 0xFF, 0x7A}}},
             [&] { classic_command(rig.d, 0x41, 0, 2, 3); });
    // Sent bytes and received bytes land on separate lines, as classic_trace_lines splits them.
    EXPECT_EQ(logged_lines(rig.d.paths.trans), (Lines{"PC > x1B|x41|x01|x02", "PC < x00|xFF|x7A"}));
}

// Two scripted tries both get no answer; with retry on, the command goes out twice and each try is
// logged as its own line.
TEST(TransLog, EveryTryShows) {
    SerialRig rig(0, 250);
    rig.d.trans_on = true;
    rig.d.paths.trans = temp_path("TRANS-tries.TXT");
    rig.d.link.retry = true;
    rig.d.link.first_exchange = true;
    rig.play({{{0x1B, 0x50}, {}}, {{0x1B, 0x50}, {}}},
             [&] { classic_command(rig.d, 0x50, 0, 0, 1); });
    EXPECT_EQ(logged_lines(rig.d.paths.trans), (Lines{"PC > x1B|x50", "PC > x1B|x50"}));
}

TEST(TransLog, FrameLine) {
    Driver d;
    d.trans_on = true;
    d.paths.trans = temp_path("TRANS-frame.TXT");
    const std::string frame = "\x02\x1CYSR\x1DR4ABCD\x03";
    write_frame_trace(d, Bytes(frame.begin(), frame.end()), true);
    EXPECT_EQ(logged_lines(d.paths.trans), (Lines{"PC > x02|x1C|YSR|x1D|R4|ABCD|x03"}));
}

TEST(TransLog, NothingWhenTracingIsOff) {
    SerialRig rig;
    rig.d.paths.trans = temp_path("TRANS-off.TXT");
    rig.play({{{0x1B, 0x41}, {0x00}}}, [&] { classic_command(rig.d, 0x41, 0, 0, 1); });
    // Tracing off means no file is written; an unopened file reads as no lines.
    EXPECT_TRUE(logged_lines(rig.d.paths.trans).empty());
}

}  // namespace
}  // namespace tx::link::test
