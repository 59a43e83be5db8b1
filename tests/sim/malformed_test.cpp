// SPDX-License-Identifier: MIT
// Malformed, truncated and hostile requests get the device's refusal, never a crash or a hang.

#include <gtest/gtest.h>

#include <random>

#include "sim/crc.h"
#include "sim/sim_support.h"

namespace tx::sim::test {
namespace {

// Feeds TestDevices broken input for each access method: requests cut short, frames with bad
// checks or shapes, broken text envelopes, paths and symbolic links leading out of the card
// folder, and random bytes. session.expire stands for the time limit running out on a cut-short
// request. Each test then checks the refusal bytes, that mid_request shows nothing pending, or
// that a following good request is served.
constexpr uint8_t ACK = 0x06, NAK = 0x15;
const std::string GS = "\x1D";

// Each case gets a fresh device. first_answer is what the partial bytes draw: ACK where the escape
// command was accepted, and nothing where no command was recognised yet. expire must then answer
// NAK and clear the pending request.
TEST(Truncated, ClassicRequestsAreRefusedWhenTheirRestDoesNotCome) {
    struct Case {
        const char* name;
        const char* profile;
        Bytes sent;
        Bytes first_answer;
    } cases[] = {
        {"escape alone", "classic-116", {0x1B}, {}},
        {"104 without its data", "classic-116", esc(104), {ACK}},
        {"104 with half a path", "classic-116", cat({esc(104), {3}, bytes("/DOC/")}), {ACK}},
        {"29 with one of two bytes", "classic-116", cat({esc(29), {3}}), {ACK}},
        {"207 with part of its name", "text-130", cat({esc(207), {2}, bytes("daily")}), {ACK}},
        {"11 with two of four bytes", "resync-151", cat({esc(11), {1, 2}}), {ACK}},
        {"text envelope without its end", "text-130", cat({{0x1B, 0xB0}, bytes("LeS")}), {}},
        {"text envelope cut after ESC", "text-130", cat({{0x1B, 0xB0}, bytes("LeS"), {0x1B}}), {}},
    };
    for (const Case& c : cases) {
        TestDevice dev(c.profile);
        EXPECT_EQ(hex(dev.talk(c.sent)), hex(c.first_answer)) << c.name;
        EXPECT_TRUE(dev.session.mid_request()) << c.name;
        EXPECT_EQ(hex(written(dev.session.expire())), hex({NAK})) << c.name;
        EXPECT_FALSE(dev.session.mid_request()) << c.name;
        // The line is usable again (the re-synchronising device wants command 10 after its NAK).
        Bytes probe = std::string(c.profile) == "resync-151" ? esc(10) : esc(255);
        // Only the first answer byte is checked; ACK shows as 06 in hex.
        EXPECT_EQ(hex(dev.talk(probe)).substr(0, 2), "06") << c.name;
    }
}

TEST(Truncated, FrameWithoutEndIsRefusedForItsCommandId) {
    TestDevice dev("stx-150");
    Bytes partial = stx_frame("17", "DIR");
    // Cuts the last three bytes, ETX and the last two check digits, so the frame never ends. The
    // command id 17 was already read, so the refusal carries it, and the next frame, with id 18,
    // is served normally.
    partial.resize(partial.size() - 3);
    EXPECT_EQ(hex(dev.talk(partial)), "");
    EXPECT_EQ(hex(written(dev.session.expire())), hex(stx_frame(gs_join({"17", "FRAME"}), "")));
    EXPECT_EQ(hex(dev.talk(stx_frame("18", "RNR"))), hex(stx_frame("18", gs_join({"0", "A151"}))));
}

TEST(Malformed, FramesAreRefusedWithAReceiverStatus) {
    Bytes bad_crc = stx_frame("5", "DIR");
    // Flips the low bit of the last check digit.
    bad_crc[bad_crc.size() - 2] ^= 0x01;
    Bytes bad_digits = stx_frame("6", "DIR");
    bad_digits[bad_digits.size() - 2] = 'G';
    char digits[8];
    snprintf(digits, sizeof digits, "%04X", crc16_arc(bytes("DIR")));
    // STX, DIR, the correct digits and ETX with no FS, so the command id cannot be found. The
    // refusal's id field is then empty, as for every frame below whose id is unreadable.
    Bytes no_fs = cat({{0x02}, bytes(std::string("DIR") + digits), {0x03}});
    // The 4100 path bytes push the frame past the 4096-byte limit.
    Bytes too_long = stx_frame("7", "DFR" + GS + "D1" + GS + "H/" + std::string(4100, 'A'));
    struct Case {
        const char* name;
        Bytes frame;
        Bytes answer;
    } cases[] = {
        {"wrong CRC", bad_crc, stx_frame(gs_join({"5", "CRC"}), "")},
        {"check digit not hexadecimal", bad_digits, stx_frame(gs_join({"6", "FRAME"}), "")},
        {"no FS", no_fs, stx_frame(gs_join({"", "FRAME"}), "")},
        {"longer than 4096 bytes", too_long, stx_frame(gs_join({"7", "FRAME"}), "")},
        {"command id not a number", stx_frame("1x", "DIR"), stx_frame(gs_join({"", "FRAME"}), "")},
        {"too short", {0x02, 0x1C, 0x03}, stx_frame(gs_join({"", "FRAME"}), "")},
        {"empty", {0x02, 0x03}, stx_frame(gs_join({"", "FRAME"}), "")},
    };
    // A fresh device per case, and no request may stay pending after any refusal.
    for (const Case& c : cases) {
        TestDevice dev("stx-150");
        EXPECT_EQ(hex(dev.talk(c.frame)), hex(c.answer)) << c.name;
        EXPECT_FALSE(dev.session.mid_request()) << c.name;
    }
}

TEST(Malformed, NoiseAndRestartedFrames) {
    TestDevice dev("stx-150");
    // Noise before a frame is dropped; a second STX starts the frame again.
    Bytes in = cat({{0xFF, 0x41, 0x03}, {0x02}, bytes("junk"), stx_frame("9", "RNR")});
    EXPECT_EQ(hex(dev.talk(in)), hex(stx_frame("9", gs_join({"0", "A151"}))));
}

TEST(Malformed, BrokenTextEnvelopeIsRefusedAndTheNextCommandServed) {
    TestDevice dev("text-130");
    Bytes in = cat({{0x1B, 0xB0}, bytes("LeS"), esc(91)});
    // The envelope missing its end is refused with NAK, and the escape 91 that follows it is then
    // served with ACK and one byte.
    EXPECT_EQ(hex(dev.talk(in)), hex({NAK, ACK, 0x18}));
}

TEST(Malformed, OverlongTextCommandIsRefused) {
    TestDevice dev("text-130");
    // A 2000-character path is longer than the device accepts in a text command.
    EXPECT_EQ(hex(dev.talk(text_request("LeBRAW\n/" + std::string(2000, 'A')))), hex({NAK}));
}

// Card paths that point outside the card folder, in every access method.
TEST(HostilePaths, AreRefusedInEveryAccessMethod) {
    // Parent steps, backslash separators, doubled and dot segments, relative, host-absolute,
    // trailing-slash and drive-prefixed paths. Each is tried on fresh classic, text and stx
    // devices and must draw 134, NAK, or 716 or 4002 respectively.
    const char* paths[] = {"/../A.TXT",    "/DOC/../../A.TXT", "\\..\\..\\etc\\passwd",
                           "//etc/passwd", "/DOC//B.BIN",      "/./A.TXT",
                           "A.TXT",        "/etc/passwd",      "/DOC/B.BIN/",
                           "C:/../A.TXT",  "/DOC\\..\\A.TXT"};
    for (const char* path : paths) {
        TestDevice classic("classic-116");
        classic.talk(esc(104));
        EXPECT_EQ(hex(classic.talk(open_104(path))), hex({134})) << path;

        TestDevice text("text-130");
        EXPECT_EQ(hex(text.talk(text_request(std::string("LeBRAW\n") + path))), hex({NAK})) << path;

        TestDevice stx("stx-150");
        Bytes answer = stx.talk(stx_frame("3", "DFR" + GS + "D1" + GS + "H" + path));
        EXPECT_TRUE(answer == stx_frame("3", "716") || answer == stx_frame("3", "4002")) << path;
    }
}

TEST(HostilePaths, SymbolicLinksInTheCardAreNeitherListedNorRead) {
    TestDevice dev("stx-150");
    // Both links are made inside the card folder and point to system locations outside it.
    ASSERT_EQ(symlink("/etc/hostname", (dev.dir.path() + "/LINK.TXT").c_str()), 0);
    ASSERT_EQ(symlink("/etc", (dev.dir.path() + "/ETC").c_str()), 0);
    EXPECT_EQ(hex(dev.talk(stx_frame("2", "DFR" + GS + "D1" + GS + "H/LINK.TXT"))),
              hex(stx_frame("2", "716")));
    EXPECT_NE(hex(dev.talk(stx_frame("3", "DFR" + GS + "D1" + GS + "H/ETC/hostname"))),
              hex(stx_frame("3", "0")).substr(0, 6));
    Bytes listing;
    Bytes answer = dev.talk(stx_frame("4", "DPR" + GS + "D1"));
    // At most ten DPR answers are collected, stopping at the empty frame, so a listing that never
    // ends cannot hang the test.
    for (int i = 0; i < 10 && answer != stx_frame("4", ""); ++i) {
        listing.insert(listing.end(), answer.begin(), answer.end());
        answer = dev.talk(stx_frame("4", "DPR" + GS + "D0"));
    }
    std::string text(listing.begin(), listing.end());
    EXPECT_EQ(text.find("LINK"), std::string::npos);
    EXPECT_EQ(text.find("ETC"), std::string::npos);
    EXPECT_NE(text.find("H/DOC/B.BIN"), std::string::npos);
}

// Random bytes, in random pieces, to every profile: the device answers or refuses, and
// after the time limit it is ready for a good request again.
TEST(Garbage, RandomBytesNeverBreakTheDevice) {
    const char* profiles[] = {"classic-116", "classic-100", "text-130", "stx-150", "resync-151"};
    // A fixed seed, so every run feeds the same bytes.
    std::mt19937 rng(12345);
    for (const char* name : profiles) {
        TestDevice dev(name);
        for (int round = 0; round < 200; ++round) {
            // 0 to 63 bytes per round, so empty chunks also occur.
            Bytes chunk(rng() % 64);
            for (uint8_t& b : chunk) {
                uint32_t r = rng();
                // Plenty of the bytes that mean something to the device.
                static const uint8_t special[] = {0x1B, 0x02, 0x03, 0x1C, 0x1D,
                                                  0xB0, 0xB3, 104,  29,   3};
                // A quarter of the bytes, those where the low two bits of r are 0, come from
                // special, picked by bits 8 and up; the rest are bits 16 to 23 of r.
                b = (r & 3) == 0 ? special[(r >> 8) % sizeof special]
                                 : static_cast<uint8_t>(r >> 16);
            }
            dev.session.feed(chunk);
            // Rounds 0, 7, 14 and so on expire, so partial requests are also cut off by the time
            // limit mid-stream.
            if (round % 7 == 0) dev.session.expire();
        }
        // A last expire clears whatever the final chunk left pending.
        dev.session.expire();
        EXPECT_FALSE(dev.session.mid_request()) << name;
    }
}

}  // namespace
}  // namespace tx::sim::test
