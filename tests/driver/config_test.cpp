// SPDX-License-Identifier: MIT
#include "driver/config.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "driver/textfile.h"

namespace {

using tx::Association;

// ---- channel field ----

struct ChannelRow {
    const char* text;
    uint8_t com;
    uint32_t speed;
    // Parity codes the rows bear out are N 0, O 1, E 2, m 3 and S 4; a MUX line without the
    // sub-field, or with it empty, gets 2, and STX lines get 0.
    uint8_t link, channel_kind, protocol_kind, mux_kind, mux_channel, parity;
    // -1 means a MUX line gave no CTS sub-field; STX lines default to 0, except link 2, which gets
    // 1; an explicit 1, y, 0 or N overrides either default.
    int cts;
    // Stays 1 unless the third optional sub-field is 0 or N; Y and t both leave it at 1.
    uint8_t block_write;
    // In these rows it is true only for links 0, 1 and 6 with a non-zero channel; channel 0 on
    // those links still yields mux channel 1 but clears the flag.
    bool lan_mux;
    // 0 on plain serial links; links 2 and 8 run the port at 57600 on mux channel 2 and keep the
    // field's speed and channel here, link 5 copies both, the link 7 row keeps 4800 on the port
    // with 9600 here, and STX on link 2 runs the port at 115200 and leaves these at 0.
    uint32_t device_speed;
    uint8_t device_channel;
};

// Each row parses one accepted field: COM and MUX in any case, a trailing ';' comment and blanks
// around the whole field are tolerated, and '$' marks hexadecimal, so $2580 is 9600 and $8 is 8.
TEST(ParseChannel, AcceptedFields) {
    // text, com, speed, link, channel kind, protocol kind, mux kind, mux channel, parity, cts,
    // block write, LAN mux, device-side speed, device-side channel
    const ChannelRow rows[] = {
        {"COM1:9600:MUX0:1", 1, 9600, 0, 0, 0, 0, 1, 2, -1, 1, true, 0, 0},
        {"com1:9600:mux0:1 ;a comment", 1, 9600, 0, 0, 0, 0, 1, 2, -1, 1, true, 0, 0},
        {" \tCOM1:9600:MUX0:1\t ", 1, 9600, 0, 0, 0, 0, 1, 2, -1, 1, true, 0, 0},
        {"COM1:9600:MUX0:0", 1, 9600, 0, 0, 0, 0, 1, 2, -1, 1, false, 0, 0},
        {"COM1:9600:MUX1:2", 1, 9600, 1, 0, 0, 1, 2, 2, -1, 1, true, 0, 0},
        {"COM1:9600:MUX1:0", 1, 9600, 1, 0, 0, 1, 1, 2, -1, 1, false, 0, 0},
        {"COM3:19200:MUX3:1", 3, 19200, 3, 0, 0, 3, 1, 2, -1, 1, false, 0, 0},
        {"COM255:115200:MUX4:8", 255, 115200, 4, 0, 0, 2, 8, 2, -1, 1, false, 0, 0},
        {"COM1:$2580:MUX4:$8", 1, 9600, 4, 0, 0, 2, 8, 2, -1, 1, false, 0, 0},
        // Modem: the port runs at 57600 on channel 2, the device side keeps the field's values.
        {"COM2:19200:MUX2:1", 2, 57600, 2, 1, 1, 1, 2, 0, -1, 1, false, 19200, 1},
        {"COM2:9600:MUX2:5", 2, 57600, 2, 1, 1, 1, 2, 0, -1, 1, false, 9600, 5},
        {"COM1:9600:MUX8:16", 1, 57600, 8, 1, 1, 2, 2, 0, -1, 1, false, 9600, 16},
        {"COM1:19200:MUX5:2", 1, 19200, 5, 2, 1, 1, 2, 2, -1, 1, false, 19200, 2},
        {"COM1:9600:MUX6:0", 1, 9600, 6, 2, 0, 1, 1, 2, -1, 1, false, 0, 0},
        {"COM1:4800:MUX7:3", 1, 4800, 7, 0, 1, 1, 3, 2, -1, 1, false, 9600, 3},
        // MirloSTX: no parity, no CTS unless a modem line.
        {"COM1:9600:STX0:1", 1, 9600, 0, 0, 2, 0, 1, 0, 0, 1, true, 0, 0},
        {"COM1:9600:STX6:1", 1, 9600, 6, 2, 2, 1, 1, 0, 0, 1, true, 0, 0},
        {"COM1:9600:STX2:3", 1, 115200, 2, 1, 2, 1, 2, 0, 1, 1, false, 0, 0},
        {"COM1:9600:STX4:8:E", 1, 9600, 4, 0, 2, 2, 8, 2, 0, 1, false, 0, 0},
        // Parity, CTS and block write sub-fields.
        {"COM1:9600:MUX0:1::1", 1, 9600, 0, 0, 0, 0, 1, 2, 1, 1, true, 0, 0},
        {"COM1:9600:MUX0:1:O:0:0", 1, 9600, 0, 0, 0, 0, 1, 1, 0, 0, true, 0, 0},
        {"COM1:9600:MUX0:1:m:y:t", 1, 9600, 0, 0, 0, 0, 1, 3, 1, 1, true, 0, 0},
        {"COM1:9600:MUX0:1:N", 1, 9600, 0, 0, 0, 0, 1, 0, -1, 1, true, 0, 0},
        {"COM1:9600:MUX0:1:S", 1, 9600, 0, 0, 0, 0, 1, 4, -1, 1, true, 0, 0},
        {"COM1:9600:MUX0:1:::N", 1, 9600, 0, 0, 0, 0, 1, 2, -1, 0, true, 0, 0},
        {"COM1:9600:MUX0:1:E:N:Y:more:and more", 1, 9600, 0, 0, 0, 0, 1, 2, 0, 1, true, 0, 0},
        {"COM1:9600:STX0:1::1", 1, 9600, 0, 0, 2, 0, 1, 0, 1, 1, true, 0, 0},
    };
    // ASSERT_TRUE ends the test at the first refused row, so the field checks never run on an
    // Association the parse did not fill.
    for (const ChannelRow& r : rows) {
        SCOPED_TRACE(r.text);
        Association a;
        a.cts = 1;  // left over from an earlier line: each parse starts afresh
        // Set against the expected default of 1, so a row passes only if the parse writes
        // block_write itself.
        a.block_write = 0;
        ASSERT_TRUE(tx::parse_channel(r.text, a));
        EXPECT_EQ(a.com, r.com);
        EXPECT_EQ(a.speed, r.speed);
        EXPECT_EQ(a.link_type, r.link);
        EXPECT_EQ(a.channel_kind, r.channel_kind);
        EXPECT_EQ(a.protocol_kind, r.protocol_kind);
        EXPECT_EQ(a.mux_kind, r.mux_kind);
        EXPECT_EQ(a.mux_channel, r.mux_channel);
        EXPECT_EQ(a.parity, r.parity);
        EXPECT_EQ(a.cts, r.cts);
        EXPECT_EQ(a.block_write, r.block_write);
        EXPECT_EQ(a.lan_mux, r.lan_mux);
        EXPECT_EQ(a.device_speed, r.device_speed);
        EXPECT_EQ(a.device_channel, r.device_channel);
    }
}

// Refused are empty or commented text, fewer than four sub-fields or an empty one, leading zeros
// in port or link, a port outside 1 to 255, a speed of 0 or above 115200, an unknown family or
// link, and a blank before a colon.
TEST(ParseChannel, RefusedFields) {
    const char* rows[] = {
        "",
        ";COM1:9600:MUX0:1",
        "COM1:9600:MUX0",
        "COM1:9600:MUX0:",
        "COM1:9600::1",
        "COM1::MUX0:1",
        ":9600:MUX0:1",
        // port
        "COM01:9600:MUX0:1",
        "COM0:9600:MUX0:1",
        "COM256:9600:MUX0:1",
        "COM:9600:MUX0:1",
        "COM+1:9600:MUX0:1",
        "LPT1:9600:MUX0:1",
        "COM1 :9600:MUX0:1",
        // speed
        "COM1:0:MUX0:1",
        "COM1:115201:MUX0:1",
        "COM1:fast:MUX0:1",
        // link
        "COM1:9600:MUX9:1",
        "COM1:9600:MUX9:0",
        "COM1:9600:MUX255:1",
        "COM1:9600:MUX256:1",
        "COM1:9600:MUX00:1",
        "COM1:9600:MUX:1",
        "COM1:9600:MUX 0:1",
        "COM1:9600:ABC0:1",
        "COM1:9600:STX5:1",
        "COM1:9600:STX7:1",
        "COM1:9600:STX8:1",
        // channel range
        "COM1:9600:MUX0:2",
        "COM1:9600:MUX1:5",
        "COM1:9600:MUX2:0",
        "COM1:9600:MUX3:9",
        "COM1:9600:MUX6:5",
        "COM1:9600:MUX8:17",
        "COM1:9600:MUX0:256",
        // speeds of the adapter links
        "COM1:4800:MUX2:1",
        "COM1:38400:MUX2:1",
        "COM1:14400:MUX5:1",
        "COM1:4800:MUX5:1",
        // parity, CTS, block write
        "COM1:9600:MUX0:1:X",
        "COM1:9600:MUX0:1:NO",
        "COM1:9600:MUX0:1:NONE",
        "COM1:9600:MUX0:1: :1",
        "COM1:9600:MUX0:1:N:2",
        "COM1:9600:MUX0:1:N:11",
        "COM1:9600:MUX0:1:N:1:X",
        "COM1:9600:MUX0:1:N:1:01",
    };
    for (const char* text : rows) {
        SCOPED_TRACE(text);
        Association a;
        // A port no row names, so any partial write before the refusal would show.
        a.com = 9;
        EXPECT_FALSE(tx::parse_channel(text, a));
        EXPECT_EQ(a.com, 9);  // a refused field changes nothing
    }
}

// Every row of the link table: kinds, the protocol with "MUX" and with "STX", the channel range.
TEST(ParseChannel, LinkTable) {
    // One row per link number, indexed 0 to 8; low and high bound the channels that link accepts.
    struct Row {
        uint8_t channel_kind, mux_protocol;
        int stx_protocol;  // -1: "STX" not allowed
        uint8_t mux_kind, low, high;
    };
    // Read across, link 8 is modem channel kind 1, protocol 1 with MUX, no STX, mux kind 2,
    // channels 1 to 16.
    const Row rows[] = {
        {0, 0, 2, 0, 0, 1}, {0, 0, 2, 1, 0, 4},  {1, 1, 2, 1, 1, 8},
        {0, 0, 2, 3, 1, 8}, {0, 0, 2, 2, 1, 8},  {2, 1, -1, 1, 1, 4},
        {2, 0, 2, 1, 0, 4}, {0, 1, -1, 1, 1, 4}, {1, 1, -1, 2, 1, 16},
    };
    for (int link = 0; link < 9; ++link) {
        const Row& r = rows[link];
        for (std::string family : {"MUX", "STX"}) {
            int protocol = family == "MUX" ? r.mux_protocol : r.stx_protocol;
            // Channels 0 to 17 run below every low bound and one past the widest range, link 8's
            // 16.
            for (int channel = 0; channel <= 17; ++channel) {
                std::string text =
                    "COM1:9600:" + family + std::to_string(link) + ":" + std::to_string(channel);
                SCOPED_TRACE(text);
                Association a;
                bool in_range = channel >= r.low && channel <= r.high;
                // The parse must succeed exactly when the family is allowed for the link and the
                // channel lies inside its bounds; at 9600 no other check intervenes for any link.
                ASSERT_EQ(tx::parse_channel(text, a), protocol >= 0 && in_range);
                // A refused line leaves nothing worth comparing, so only accepted lines have their
                // kinds checked.
                if (protocol < 0 || !in_range) continue;
                EXPECT_EQ(a.link_type, link);
                EXPECT_EQ(a.channel_kind, r.channel_kind);
                EXPECT_EQ(a.protocol_kind, protocol);
                EXPECT_EQ(a.mux_kind, r.mux_kind);
            }
        }
    }
}

// Link 5 takes each of these six speeds as both port and device speed, while 14400 and 4800 are
// refused for it in RefusedFields.
TEST(ParseChannel, TcpSpeedsOfTheAdapterLink) {
    for (uint32_t speed : {9600u, 19200u, 28800u, 38400u, 57600u, 115200u}) {
        Association a;
        EXPECT_TRUE(tx::parse_channel("COM1:" + std::to_string(speed) + ":MUX5:1", a)) << speed;
        EXPECT_EQ(a.speed, speed);
        EXPECT_EQ(a.device_speed, speed);
    }
}

// ---- device numbers ----

TEST(DeviceNumbers, Matching) {
    // One pair of device numbers and whether they must be taken as the same device.
    struct Row {
        const char* a;
        const char* b;
        bool match;
    };
    // Digit strings match by value once leading zeros and surrounding spaces go, so 007 matches 7;
    // a letter makes the match exact and case-sensitive, a tab is not trimmed, an empty number
    // matches only another empty one, and the 23-digit pair, beyond the 64-bit range, must still
    // match.
    const Row rows[] = {
        {"7", "7", true},    {"007", "7", true},
        {"7", "007", true},  {"7 ", "7", true},
        {"007", "7 ", true}, {" 7", "7", true},
        {"000", "0", true},  {"0", "", false},
        {"A7", "A7", true},  {"A7", "7", false},
        {"A7", "a7", false}, {"A7", "A07", false},
        {"7", "8", false},   {"17", "7", false},
        {"70", "7", false},  {" ", "", false},
        {"7\t", "7", false}, {"12345678901234567890123", "0012345678901234567890123", true},
        {"", "", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string("[") + r.a + "] [" + r.b + "]");
        EXPECT_EQ(tx::device_numbers_match(r.a, r.b), r.match);
        // Each pair is checked in both orders, so the match must be symmetric.
        EXPECT_EQ(tx::device_numbers_match(r.b, r.a), r.match);
    }
}

// ---- KONFIG files ----

class TempFolder {
  public:
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern is copied into a writable,
    // NUL-terminated buffer first.
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tx-config-XXXXXX");
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        path_ = mkdtemp(name.data());
    }
    // Removes the folder together with every file written into it.
    ~TempFolder() { std::filesystem::remove_all(path_); }

    // Overwrites any file of that name and returns its full path, ready to be opened.
    std::string write(const std::string& name, const std::string& bytes) const {
        std::string path = path_ + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

  private:
    std::string path_;
};

// Every line, the last included, gets the terminator, so an empty list yields an empty file.
std::string lines(const std::vector<std::string>& each, const std::string& end = "\r\n") {
    std::string out;
    for (const std::string& line : each)
        out += line + end;
    return out;
}

class FindAssociation : public ::testing::Test {
  protected:
    // Closes whatever descriptor the last find left open.
    ~FindAssociation() override { close_konfig(); }

    // Searches a KONFIG file with this content for the device number.
    uint8_t find(const std::string& content, const std::string& device = "1") {
        close_konfig();
        fd_ = ::open(folder_.write("KONFIG.TXT", content).c_str(), O_RDONLY);
        EXPECT_GE(fd_, 0);
        d_.error = {};  // as at the start of a command
        tx::find_association(d_, fd_, device);
        return d_.error.number;
    }

    // Setting -1 marks no descriptor as open, so a second call closes nothing.
    void close_konfig() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    TempFolder folder_;
    tx::Driver d_;
    int fd_ = -1;
};

TEST_F(FindAssociation, ResolvesTheApplicationsLine) {
    // The content has no terminator, so a last line without one is still read; the stored line
    // drops the leading '$', and its fields are device number, channel, time-out and identifier.
    ASSERT_EQ(find("$1\tCOM3:19200:MUX0:1\t5\tMIRLO"), 0);
    EXPECT_EQ(d_.assoc.device_number, "1");
    EXPECT_EQ(d_.assoc.com, 3);
    EXPECT_EQ(d_.assoc.speed, 19200u);
    EXPECT_EQ(d_.assoc.timeout, 5u);
    EXPECT_EQ(d_.assoc.identifier, "MIRLO");
    EXPECT_EQ(d_.assoc.line, "1\tCOM3:19200:MUX0:1\t5\tMIRLO");
}

TEST_F(FindAssociation, WithoutIdentifierTheDefaultStandsIn) {
    ASSERT_EQ(find(lines({"$1\tCOM1:9600:STX0:1\t2"})), 0);
    EXPECT_EQ(d_.assoc.identifier, "");  // the frame writes "Mirlo (identyfikator domyslny)"
    EXPECT_EQ(d_.assoc.protocol_kind, 2);
    EXPECT_EQ(d_.assoc.cts, 0);
}

TEST_F(FindAssociation, SkipsOtherDevicesCommentsAndEmptyLines) {
    // The first line whose number matches wins: 007 matches 7, so the later $7 line is never used,
    // and text after the identifier is kept in the line without failing this serial link.
    std::string konfig = lines({
        "; associations",
        "$2\tCOM1:9600:MUX0:1\t5\tOTHER",
        "",
        "$007\tCOM2:19200:MUX1:3\t9\tWANTED\tignored\textra",
        "$7\tCOM4:9600:MUX0:1\t5\tLATER",
    });
    ASSERT_EQ(find(konfig, "7"), 0);
    EXPECT_EQ(d_.assoc.com, 2);
    EXPECT_EQ(d_.assoc.identifier, "WANTED");
    EXPECT_EQ(d_.assoc.device_number, "007");
    EXPECT_EQ(d_.assoc.line, "007\tCOM2:19200:MUX1:3\t9\tWANTED\tignored\textra");
}

TEST_F(FindAssociation, ReadsFromTheStartWhereverTheDescriptorStands) {
    std::string konfig = lines({"$1\tCOM1:9600:MUX0:1\t5"});
    fd_ = ::open(folder_.write("KONFIG.TXT", konfig).c_str(), O_RDONLY);
    ASSERT_GE(fd_, 0);
    ASSERT_EQ(lseek(fd_, 0, SEEK_END), static_cast<off_t>(konfig.size()));
    tx::find_association(d_, fd_, "1");
    EXPECT_EQ(d_.error.number, 0);
    EXPECT_EQ(d_.assoc.com, 1);
}

TEST_F(FindAssociation, FollowsTheDriversTerminator) {
    // With the driver's terminator set to LF, LF-only lines split correctly and the second line is
    // chosen.
    d_.terminator = "\n";
    ASSERT_EQ(find(lines({"$2\tCOM1:9600:MUX0:1\t5", "$1\tCOM5:9600:MUX0:1\t5"}, "\n")), 0);
    EXPECT_EQ(d_.assoc.com, 5);
}

struct Outcome {
    const char* name;
    std::vector<std::string> konfig;
    // Error numbers seen here are 13 when no line could be used, 14 when the device is not found,
    // and 16 for a malformed file.
    uint8_t error;
    uint32_t line;  // error location in the KONFIG file
    // 1 device number, 2 channel, 3 time-out, 4 identifier, 5 extras; 0 when the line as a whole
    // is at fault or no line was read.
    uint8_t field;
    const char* text;
};

TEST_F(FindAssociation, FailuresAndTheirLocation) {
    // A malformed line ends the search even for another device and even after a valid one, and the
    // location points at it; otherwise the location is the last line read, and a stray line turns
    // not-found into 16.
    const Outcome rows[] = {
        {"malformed line before the wanted one",
         {"$2\tCOM1:9600:MUX9:1\t5", "$1\tCOM1:9600:MUX0:1\t5"},
         16,
         1,
         2,
         "$2\tCOM1:9600:MUX9:1\t5"},
        {"malformed line for another device after a valid one",
         {"$2\tCOM1:9600:MUX0:1\t5", ";", "$3\tCOM1:9600:MUX0:1\t70000", "$1\tCOM1:9600:MUX0:1\t5"},
         16,
         3,
         3,
         "$3\tCOM1:9600:MUX0:1\t70000"},
        {"no channel field", {"$1"}, 16, 1, 2, "$1"},
        {"no time-out", {"$1\tCOM1:9600:MUX0:1"}, 16, 1, 3, "$1\tCOM1:9600:MUX0:1"},
        {"adapter link without identifier",
         {"$1\tCOM1:9600:MUX7:1\t5\t\tABCDEFGH:5:3"},
         16,
         1,
         4,
         "$1\tCOM1:9600:MUX7:1\t5\t\tABCDEFGH:5:3"},
        {"modem without extras",
         {"$1\tCOM1:9600:MUX2:1\t5\tM"},
         16,
         1,
         5,
         "$1\tCOM1:9600:MUX2:1\t5\tM"},
        {"no device number", {"$\tCOM1:9600:MUX0:1\t5"}, 16, 1, 1, "$\tCOM1:9600:MUX0:1\t5"},
        {"empty file", {}, 13, 0, 0, ""},
        {"only comments and empty lines", {";a", "", ";b"}, 13, 3, 0, ";b"},
        {"only header lines are stray",
         {"#1\tCOM1:9600:MUX0:1\t5"},
         16,
         1,
         0,
         "#1\tCOM1:9600:MUX0:1\t5"},
        {"device not found",
         {"$2\tCOM1:9600:MUX0:1\t5", "$3\tCOM1:9600:MUX0:1\t5"},
         14,
         2,
         1,
         "$3\tCOM1:9600:MUX0:1\t5"},
        {"stray line and device not found",
         {"$2\tCOM1:9600:MUX0:1\t5", "X", "$3\tCOM1:9600:MUX0:1\t5"},
         16,
         3,
         1,
         "$3\tCOM1:9600:MUX0:1\t5"},
    };
    for (const Outcome& r : rows) {
        SCOPED_TRACE(r.name);
        // Cleared per row because find resets only the error, not the location.
        d_.other_location = {};
        EXPECT_EQ(find(lines(r.konfig)), r.error);
        EXPECT_EQ(d_.other_location.line, r.line);
        EXPECT_EQ(d_.other_location.field, r.field);
        EXPECT_EQ(d_.other_location.text, r.text);
    }
}

TEST_F(FindAssociation, StrayLineBeforeTheWantedOneDoesNotStopTheSearch) {
    // A stray line only taints a search that fails; a later match still succeeds, unlike the
    // malformed $2 line above.
    EXPECT_EQ(find(lines({"X", "$1\tCOM1:9600:MUX0:1\t5"})), 0);
}

TEST_F(FindAssociation, OverlongLineIsAMalformedFile) {
    std::string huge = "$2\tCOM1:9600:MUX0:1\t5\t" + std::string(tx::kLineMax, 'x');
    // Too long for kLineMax, the line fails the file with 16 both before the wanted line and as
    // the last line, where 14 would otherwise come.
    EXPECT_EQ(find(lines({huge, "$1\tCOM1:9600:MUX0:1\t5"})), 16);
    EXPECT_EQ(find(lines({"$2\tCOM1:9600:MUX0:1\t5", huge})), 16);
    // A line of exactly the longest length is read.
    std::string longest = "$1\tCOM1:9600:MUX0:1\t5\t";
    // Pads to exactly kLineMax characters, the terminator not counted.
    longest += std::string(tx::kLineMax - longest.size(), 'x');
    EXPECT_EQ(find(lines({longest})), 0);
}

TEST_F(FindAssociation, CountsLinesFromOneOnAReusedDescriptor) {
    std::string konfig = lines({"$2\tCOM1:9600:MUX0:1\t5"});
    fd_ = ::open(folder_.write("KONFIG.TXT", konfig).c_str(), O_RDONLY);
    d_.other_fd = fd_;  // a file read before under the same number
    d_.other_location = {40, 2, "$old"};
    tx::find_association(d_, fd_, "1");
    EXPECT_EQ(d_.error.number, 14);
    EXPECT_EQ(d_.other_location.line, 1u);
}

TEST_F(FindAssociation, SecondSearchAfterNoDataOrNoDeviceStartsAfresh) {
    std::string path = folder_.write("KONFIG.TXT", lines({"$1\tCOM1:9600:MUX0:1\t5"}));
    fd_ = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd_, 0);
    // Errors 13 and 14 are cleared so the search runs again; 7 is kept and prevents any search.
    for (uint8_t earlier : {13, 14, 7}) {
        d_.error.number = earlier;
        tx::find_association(d_, fd_, "1");
        // Any other error stays and nothing is searched.
        EXPECT_EQ(d_.error.number, earlier == 7 ? 7 : 0);
    }
}

// Field 5 by channel kind: modem, TCP/IP, and the adapter on a serial line (link 7).
TEST_F(FindAssociation, ChannelExtras) {
    struct Row {
        const char* channel;
        const char* extras;
        bool ok;
    };
    // Modem links take five sub-fields: dial text starting with upper-case T or P, an
    // eight-character password, a dial time-out below 65536, a numeric time-out and tries below
    // 256. Link 5 takes seven, with a non-empty first text and host, ports below 65536 and an
    // eight-character password. Link 6 allows any password with MUX but eight characters with STX.
    // Link 7 takes password, time-out and tries, and tolerates more.
    const Row rows[] = {
        {"COM1:19200:MUX2:3", "T123456:ABCDEFGH:50:10:3", true},
        {"COM1:19200:MUX2:3", "P123456:ABCDEFGH:50:10:3", true},
        {"COM1:19200:MUX2:3", "T:ABCDEFGH:50:10:3", true},  // the modem dials "ATD" alone
        {"COM1:19200:MUX2:3", "t123456:ABCDEFGH:50:10:3", false},
        {"COM1:19200:MUX2:3", "X123456:ABCDEFGH:50:10:3", false},
        {"COM1:19200:MUX2:3", ":ABCDEFGH:50:10:3", false},
        {"COM1:19200:MUX2:3", "T12\r3:ABCDEFGH:50:10:3", false},  // no control characters
        {"COM1:19200:MUX2:3", "T123456:ABCDEFG:50:10:3", false},
        {"COM1:19200:MUX2:3", "T123456:ABCDEFGHI:50:10:3", false},
        {"COM1:19200:MUX2:3", "T123456:ABCDEFGH:65536:10:3", false},
        {"COM1:19200:MUX2:3", "T123456:ABCDEFGH:50:x:3", false},
        {"COM1:19200:MUX2:3", "T123456:ABCDEFGH:50:10:256", false},
        {"COM1:19200:MUX2:3", "T123456:ABCDEFGH:50:10", false},
        {"COM1:9600:MUX8:3", "T1:ABCDEFGH:50:10:3", true},
        {"COM1:9600:STX2:3", "T1:ABCDEFGH:50:10:3", true},
        {"COM1:9600:MUX5:2", "AnyString:3001:10.0.0.5:1001:KWTRPZQA:10:3", true},
        {"COM1:9600:MUX5:2", "AnyString:3001:10.0.0.5:1001:KWTRPZQ:10:3", false},
        {"COM1:9600:MUX5:2", ":3001:10.0.0.5:1001:KWTRPZQA:10:3", false},
        {"COM1:9600:MUX5:2", "AnyString:65536:10.0.0.5:1001:KWTRPZQA:10:3", false},
        {"COM1:9600:MUX5:2", "AnyString:3001::1001:KWTRPZQA:10:3", false},
        {"COM1:9600:MUX5:2", "AnyString:3001:10.0.0.5:70000:KWTRPZQA:10:3", false},
        {"COM1:9600:MUX5:2", "AnyString:3001:10.0.0.5:1001:KWTRPZQA:10", false},
        {"COM1:9600:MUX5:2", "AnyString:3001:10.0.0.5:1001:KWTRPZQA:10:300", false},
        {"COM1:9600:MUX6:1", "AnyString:3001:host:1001:pw:10:3", true},  // classic: any length
        {"COM1:9600:MUX6:1", "AnyString:3001:host:1001::10:3", true},
        {"COM1:9600:STX6:1", "AnyString:3001:host:1001:HDNVXLYE:10:3", true},
        {"COM1:9600:STX6:1", "AnyString:3001:host:1001:pw:10:3", false},
        {"COM1:9600:MUX7:1", "ABCDEFGH:5:3", true},
        {"COM1:9600:MUX7:1", "ABCDEFG:5:3", false},
        {"COM1:9600:MUX7:1", "ABCDEFGH:5", false},
        {"COM1:9600:MUX7:1", "ABCDEFGH:5:3:extra", true},
    };
    for (const Row& r : rows) {
        // The time-out 5 and identifier ID are fixed, so only the channel and the extras vary.
        std::string line = std::string("$1\t") + r.channel + "\t5\tID\t" + r.extras;
        SCOPED_TRACE(line);
        EXPECT_EQ(find(lines({line})), r.ok ? 0 : 16);
        if (!r.ok) {
            // Every refused extras row is located at field 5.
            EXPECT_EQ(d_.other_location.field, 5);
        }
    }
}

TEST_F(FindAssociation, ExtrasGiveTheirValues) {
    // The fourth modem sub-field, 10, feeds both the write and the read time-out; the channel
    // field moves the port to 57600 while the device keeps 19200 and channel 3.
    ASSERT_EQ(find(lines({"$1\tCOM1:19200:MUX2:3\t5\tMIRLO\tT123456:ABCDEFGH:50:10:3"})), 0);
    EXPECT_EQ(d_.assoc.dial, "T123456");
    EXPECT_EQ(d_.assoc.password, "ABCDEFGH");
    EXPECT_EQ(d_.assoc.dial_timeout, 50u);
    EXPECT_EQ(d_.assoc.modem_write_timeout, 10u);
    EXPECT_EQ(d_.assoc.modem_read_timeout, 10u);
    EXPECT_EQ(d_.assoc.tries, 3);
    EXPECT_EQ(d_.assoc.speed, 57600u);
    EXPECT_EQ(d_.assoc.device_speed, 19200u);
    EXPECT_EQ(d_.assoc.device_channel, 3);

    // TCP sub-fields in order are a leading text, a port not checked here, host, tcp_port,
    // password, tcp_timeout and tries; the time-out 2 comes from field 3.
    ASSERT_EQ(find(lines({"$1\tCOM1:9600:STX6:1\t2\tMIRLO\tAnyString:3001:10.0.0.5:1001:HDNVXLYE:"
                          "10:3"})),
              0);
    EXPECT_EQ(d_.assoc.host, "10.0.0.5");
    EXPECT_EQ(d_.assoc.tcp_port, 1001u);
    EXPECT_EQ(d_.assoc.password, "HDNVXLYE");
    EXPECT_EQ(d_.assoc.tcp_timeout, 10u);
    EXPECT_EQ(d_.assoc.tries, 3);
    EXPECT_EQ(d_.assoc.timeout, 2u);

    // On link 7 the second sub-field, 7, likewise sets both modem time-outs.
    ASSERT_EQ(find(lines({"$1\tCOM1:9600:MUX7:1\t5\tID\tABCDEFGH:7:4"})), 0);
    EXPECT_EQ(d_.assoc.password, "ABCDEFGH");
    EXPECT_EQ(d_.assoc.modem_write_timeout, 7u);
    EXPECT_EQ(d_.assoc.modem_read_timeout, 7u);
    EXPECT_EQ(d_.assoc.tries, 4);
}

// ---- server settings file ----

std::vector<std::string> good_settings() {
    // The thirteen lines in order: terminator bytes in hex with an h suffix, KONFIG, RAPORT,
    // KOMENT, MODKONF and ECRTBUF paths, message and client numbers, debug, suspended, name in
    // result, and the counter, lines and outlines periods.
    return {"$0dh:0ah",
            "$konfig/KONFIG.TXT",
            "$r/RAPORT.TXT",
            "$k/KOMENT.TXT",
            "$m/MODKONF.TXT",
            "$e/ECRTBUF.TXT",
            "$49153:1234567",
            "$0",
            "$1",
            "$1",
            "$10",
            "$1",
            "$0"};
}

class ServerSettings : public ::testing::Test {
  protected:
    bool read(const std::vector<std::string>& content, const std::string& end = "\r\n") {
        d_.error = {};
        // Writes serwer.txt with the chosen terminator and clears the error first, as a new
        // command would.
        return tx::read_server_settings(d_, folder_.write("serwer.txt", lines(content, end)));
    }

    TempFolder folder_;
    tx::Driver d_;
};

TEST_F(ServerSettings, GoodFileSetsEverything) {
    d_.output_share = tx::platform::Share::read_write;  // from an earlier file
    ASSERT_TRUE(read(good_settings()));
    EXPECT_EQ(d_.error.number, 0);
    EXPECT_EQ(d_.terminator, "\r\n");
    EXPECT_EQ(d_.paths.konfig, "konfig/KONFIG.TXT");
    EXPECT_EQ(d_.paths.raport, "r/RAPORT.TXT");
    EXPECT_EQ(d_.paths.koment, "k/KOMENT.TXT");
    EXPECT_EQ(d_.paths.modkonf, "m/MODKONF.TXT");
    EXPECT_EQ(d_.paths.ecrtbuf, "e/ECRTBUF.TXT");
    // The line $49153:1234567 splits into the message number and the client number.
    EXPECT_EQ(d_.server.message, 49153u);
    EXPECT_EQ(d_.server.client, 1234567u);
    EXPECT_FALSE(d_.server.debug);
    EXPECT_TRUE(d_.server.suspended);
    EXPECT_TRUE(d_.name_in_result);
    EXPECT_EQ(d_.server.counter_period, 10u);
    EXPECT_EQ(d_.server.lines_period, 1u);
    EXPECT_EQ(d_.server.outlines_period, 0u);
    EXPECT_EQ(d_.output_share, tx::platform::Share::none);  // line 14 absent
}

TEST_F(ServerSettings, TerminatorAppliesAfterTheWholeFile) {
    auto content = good_settings();
    content[0] = "$0ah";
    ASSERT_TRUE(read(content));  // read with the old CR LF
    EXPECT_EQ(d_.terminator, "\n");
    // Decimal byte values work too: 13, 10, 0 gives CR LF NUL, and this file is read with the LF
    // set by the previous read.
    content[0] = "$13:10:0";
    ASSERT_TRUE(read(content, "\n"));
    EXPECT_EQ(d_.terminator, std::string("\r\n\0", 3));
}

TEST_F(ServerSettings, SharingLine) {
    // An optional fourteenth line: 0, 1 or 2 picks the sharing and may carry a tab comment;
    // anything else fails with 54, keeps the terminator as it was, and still leaves the sharing at
    // none.
    const std::pair<const char*, std::optional<tx::platform::Share>> rows[] = {
        {"$0", tx::platform::Share::none},
        {"$1", tx::platform::Share::read},
        {"$2\tcomment", tx::platform::Share::read_write},
        {"$3", std::nullopt},
        {"$x", std::nullopt},
        {"$", std::nullopt},
        {"stray", std::nullopt},
        {"#2", std::nullopt},
    };
    for (const auto& [line, share] : rows) {
        SCOPED_TRACE(line);
        d_.output_share = tx::platform::Share::read_write;
        d_.terminator = "\r\n";
        auto content = good_settings();
        // A decimal 10 terminator, so only a successful read shows LF afterwards.
        content[0] = "$10";
        content.push_back(line);
        EXPECT_EQ(read(content), share.has_value());
        EXPECT_EQ(d_.error.number, share ? 0 : 54);
        EXPECT_EQ(d_.output_share, share.value_or(tx::platform::Share::none));
        EXPECT_EQ(d_.terminator, share ? "\n" : "\r\n");
    }
}

TEST_F(ServerSettings, EachBadLineGives54) {
    // Each row spoils one line, counted from 0: bytes above 255, empty or non-numeric values,
    // empty paths even before a tab comment, a hex message number past 32 bits, flags other than 0
    // or 1, periods past 16777215 or negative, and a header line in place of a value.
    const std::pair<size_t, const char*> rows[] = {
        {0, "$"},
        {0, "$0dh::0ah"},
        {0, "$256"},
        {0, "$0dh:"},
        {0, "$CR:LF"},
        {1, "$"},
        {2, "$\tRAPORT"},
        {3, "$"},
        {4, "$"},
        {5, "$"},
        {6, "$"},
        {6, "$x"},
        {6, "$1:x"},
        {6, "$$100000000"},
        {7, "$2"},
        {7, "$"},
        {8, "$yes"},
        {9, "$"},
        {10, "$16777216"},
        {11, "$-1"},
        {12, "$x"},
        {12, "stray"},
        {5, "#ECRTBUF.TXT"},
    };
    for (const auto& [index, bad] : rows) {
        SCOPED_TRACE(std::to_string(index + 1) + ": " + bad);
        auto content = good_settings();
        // An LF terminator line, so a file applied despite the bad line would change the
        // terminator checked below.
        content[0] = "$0ah";
        content[index] = bad;
        d_.terminator = "\r\n";
        // A marker only a read that applied its values could overwrite.
        d_.paths.konfig = "unchanged";
        EXPECT_FALSE(read(content));
        EXPECT_EQ(d_.error.number, 54);
        EXPECT_EQ(d_.terminator, "\r\n");
        EXPECT_EQ(d_.paths.konfig, "unchanged");
    }
}

TEST_F(ServerSettings, MissingLinesGive54) {
    auto full = good_settings();
    // Every prefix, from the empty file up to twelve lines, is too short to be accepted.
    for (size_t count = 0; count < full.size(); ++count) {
        SCOPED_TRACE(count);
        EXPECT_FALSE(read(std::vector<std::string>(full.begin(), full.begin() + count)));
        EXPECT_EQ(d_.error.number, 54);
    }
}

TEST_F(ServerSettings, CommentsAndEmptyLinesBetweenValues) {
    auto content = good_settings();
    // Inserted at 3 and then at 1, so the empty line follows the terminator line and the comment
    // sits between the RAPORT and KOMENT lines.
    content.insert(content.begin() + 3, "; comment");
    content.insert(content.begin() + 1, "");
    EXPECT_TRUE(read(content));
    EXPECT_EQ(d_.paths.koment, "k/KOMENT.TXT");
}

TEST_F(ServerSettings, LargestPeriodsAndTheProcessAsClient) {
    auto content = good_settings();
    // Without a client number the process id is used, as it is for an explicit client 0.
    content[6] = "$49153";
    content[10] = "$16777215";
    // $$FFFFFF is hexadecimal 16777215, the largest period accepted; one more is refused above.
    content[11] = "$$FFFFFF";
    ASSERT_TRUE(read(content));
    EXPECT_EQ(d_.server.client, static_cast<uint32_t>(getpid()));
    EXPECT_EQ(d_.server.counter_period, 16777215u);
    EXPECT_EQ(d_.server.lines_period, 16777215u);
    content[6] = "$49153:0";
    ASSERT_TRUE(read(content));
    EXPECT_EQ(d_.server.client, static_cast<uint32_t>(getpid()));
}

TEST_F(ServerSettings, MissingFileGives54) {
    // A file that cannot be opened fails with the same 54 as a malformed one.
    EXPECT_FALSE(tx::read_server_settings(d_, "/nonexistent/serwer.txt"));
    EXPECT_EQ(d_.error.number, 54);
}

TEST_F(ServerSettings, OverlongLineGives54) {
    auto content = good_settings();
    // A value line longer than kLineMax fails the file, as does an overlong fourteenth line that
    // would otherwise be optional.
    content[1] = "$" + std::string(tx::kLineMax + 10, 'k');
    EXPECT_FALSE(read(content));
    content = good_settings();
    content.push_back("$" + std::string(tx::kLineMax + 10, '1'));  // as line 14
    EXPECT_FALSE(read(content));
    EXPECT_EQ(d_.error.number, 54);
}

}  // namespace
