// SPDX-License-Identifier: MIT
#pragma once
// The device a simulator plays: plain data read from a profile INI file. Every answer the
// simulator gives is derived from these values and the card folder.

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tx::sim {

// Which requests the device understands beyond the classic basics.
enum class Family {
    classic,       // card through commands 104 and 244
    classic_text,  // card through the "Le" text commands in their escape envelope
    mirlostx,      // MirloSTX frames ("XTR", "DIR", ...); classic basics for the type probe
};

enum class CardState { ok, fresh, missing, uninitialised, verifying, bad };

// How card paths are written in listings: "/a/b", "\a\b" or "A:\a\b".
enum class PathStyle { slash, backslash, drive };

struct Profile {
    std::string name;
    Family family = Family::classic;
    uint32_t type = 116;
    uint8_t version = 1;
    char letter = 'A';
    std::string model = "Mirlo";
    std::string unique_number = "ABC12345678";
    size_t unique_length = 11;  // bytes in the answer to command 113
    std::string device_number = "01";
    bool block0 = false, block1 = false, block128 = false;
    uint32_t largest_goods = 2000;
    uint32_t goods_programmed = 0;   // below this a goods probe answers plainly, else status 102
    std::set<int> refused_commands;  // classic command codes answered with NAK
    bool resync_after_nak = false;   // after a NAK only commands 10 and 11 are accepted

    // Status bytes of commands 91, 84, 85, 86, 87, 83.
    std::array<uint8_t, 6> status{};
    // The device says it holds no daily report: bit 0x08 of command 91 clear, of page 6 set.
    bool no_reports_flag = false;

    // MirloSTX.
    std::string kind = "FP";  // field G of "XTR"
    std::string xtr_d = "MirloSTX";
    std::string xtr_f = "1.00";
    std::string code_page = "CP1250";
    std::set<std::string> unknown_requests;  // answered with result code 1
    std::vector<uint32_t> status_pages;      // "YSR" pages 1..n
    bool full_header = false;                // answers carry "SA", a direction and a sender
    size_t stx_block = 500;

    // Receipt header.
    uint8_t header_width = 40;
    std::vector<std::string> header_lines;

    // Daily reports.
    uint32_t report_count = 0;
    uint32_t report_limit = 0;  // 0: the device has no "daily.records.limit" parameter

    // Card.
    std::string device_folder;  // empty: the unique number
    std::string backup_folder = "00000001";
    CardState card_state = CardState::ok;
    bool card_closed = false;
    PathStyle path_style = PathStyle::slash;
    size_t classic_block = 200;
    size_t text_block = 1024;
    size_t text_list_entries = 26;

    // Status bytes with the report flag applied.
    uint8_t status_91() const;
    std::optional<uint32_t> status_page(uint32_t page) const;
    const std::string& card_device_folder() const;
};

std::optional<Profile> parse_profile(const std::string& text, std::string& error);
std::optional<Profile> load_profile(const std::string& path, std::string& error);

}  // namespace tx::sim
