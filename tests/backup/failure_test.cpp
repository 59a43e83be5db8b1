// SPDX-License-Identifier: MIT
// X000034X's failures as the simulator and the file system produce them: the error, its
// extended value, the result path it names, and a data folder that holds nothing it should
// not (nothing outside it, no half-written file under a final name, no partial file).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "backup/backup_support.h"
#include "commands/device_commands.h"
#include "commands/run_command.h"
#include "sim/card.h"

namespace tx::backup::test {
namespace {

namespace fs = std::filesystem;

// What the result path names after the failure.
enum class Named {
    nothing,
    device_folder,  // data/U
    backup_folder,  // data/U/B
    first_pc_file,  // the PC path of the card's first file
    first_card_file,
    pc_path,      // data/U/B/ + `path`
    card_path,    // `path` as the device gave it
    status_file,  // the backup folder, while the result line names data/U/STATUS.TXT
};

struct Paths {
    std::string data, device_folder, backup_folder;
};

struct FailureCase {
    const char* name;
    const char* profile;
    void (*tweak)(sim::Profile&);
    std::vector<std::string> faults;
    void (*prepare)(const Paths&);  // the PC side before the run
    uint8_t error;
    uint32_t extended;
    Named named;
    const char* path = "";
};

// Each tweak edits the profile that the fixture hands to the SimDevice constructor together with
// the case's profile name, so a case changes only the card state or the refused commands it names.
void missing_card(sim::Profile& p) {
    p.card_state = sim::CardState::missing;
}
void fresh_card(sim::Profile& p) {
    p.card_state = sim::CardState::fresh;
}
void verifying_card(sim::Profile& p) {
    p.card_state = sim::CardState::verifying;
}
void refuses_104(sim::Profile& p) {
    p.refused_commands.insert(104);
}
void whole_blocks(sim::Profile& p) {
    // A text block of 2048 holds every file of this card, so the first "LeC" answer already ends
    // the file and the damaged one ("crc:LeC:1") hits the end-of-file check rather than a block in
    // the middle.
    p.text_block = 2048;  // every file of the card in one block: the next "LeC" is the end
}

// Each prepare function puts an object of the wrong kind where the backup will later write: a file
// where a folder goes, or a folder where a file goes.
void backup_folder_is_a_file(const Paths& p) {
    fs::create_directories(p.device_folder);
    write_file(p.backup_folder, "");
}
void folder_entry_is_a_file(const Paths& p) {
    fs::create_directories(p.backup_folder);
    write_file(p.backup_folder + "/BIN", "");
}
void file_entry_is_a_folder(const Paths& p) {
    fs::create_directories(p.backup_folder + "/BIN/ALL.BIN");
}
// The test sees that prepare is this function and backs up into p.data + "/inner", so making that
// folder under a plain file fails and the case names the device folder.
void data_folder_under_a_file(const Paths& p) {
    write_file(p.data, "");  // the data folder of these cases is data/inner
}
void status_file_is_a_folder(const Paths& p) {
    fs::create_directories(p.device_folder + "/STATUS.TXT");
}

constexpr uint8_t k234 = 234, k236 = 236;

// clang-format off
const FailureCase kFailureCases[] = {
    // Classic access.
    {"ClassicBusyTenTimesAtTheProbe", "classic-116", nullptr, {"busy:104:1:10"}, nullptr,
     k234, 0x6801, Named::nothing},
    {"ClassicBusyTenTimesInAFile", "classic-116", nullptr, {"busy:104.4:1:10"}, nullptr,
     k234, 0x6801, Named::first_pc_file},
    {"ClassicCardChanged", "classic-116", nullptr, {"card-change:104.4:1"}, nullptr,
     k234, 0x6803, Named::first_pc_file},
    {"ClassicNoSuchFile", "classic-116", nullptr, {"status:104.3:1:134:0x6805"}, nullptr,
     k234, 0x6805, Named::first_card_file},
    {"ClassicCardMissing", "classic-116", missing_card, {}, nullptr,
     k234, 0x6802, Named::nothing},
    {"ClassicCardBeingVerified", "classic-116", verifying_card, {}, nullptr,
     k234, 0x6802, Named::nothing},
    {"ClassicCardFresh", "classic-116", fresh_card, {}, nullptr,
     k234, 13, Named::nothing},
    {"ClassicBadCheckByte", "classic-116", nullptr, {"crc:104.4:1"}, nullptr,
     46, 0, Named::first_pc_file},
    {"ClassicWithoutSdCommands", "classic-116", refuses_104, {}, nullptr,
     25, 0, Named::nothing},
    {"ClassicHostileNamesDotDot", "classic-116", nullptr, {"hostile-name:104.0:2:dotdot"}, nullptr,
     23, 0, Named::pc_path, "../.."},
    {"ClassicHostileEntryAbsolute", "classic-116", nullptr, {"hostile-entry:104.1:1:absolute"},
     nullptr, 23, 0, Named::card_path, "//escape.txt"},
    {"ClassicMoreThanListed", "classic-116", nullptr, {"oversize:104.1:*", "oversize:104.2:*"},
     nullptr, 23, 0, Named::first_pc_file},
    {"ClassicLessThanListed", "classic-116", nullptr, {"undersize:104.1:*", "undersize:104.2:*"},
     nullptr, 23, 0, Named::first_pc_file},
    {"ClassicOneByteLessThanListed", "classic-116", nullptr,
     {"undersize:104.1:*:1", "undersize:104.2:*:1"}, nullptr, 23, 0, Named::first_pc_file},
    {"ClassicEntryWithLineBreak", "classic-116", nullptr, {"hostile-entry:104.1:1:linebreak"},
     nullptr, k234, 0x6805, Named::card_path, "/line\r\nbreak.txt"},
    // STX access.
    {"StxCardMissing", "stx-150", missing_card, {}, nullptr, k236, 605, Named::nothing},
    {"StxCardBeingVerified", "stx-150", verifying_card, {}, nullptr, k236, 613, Named::nothing},
    {"StxCardFresh", "stx-150", fresh_card, {}, nullptr, k234, 13, Named::nothing},
    {"StxFileNotOpened", "stx-150", nullptr, {"status:DFR:1:4002"}, nullptr,
     k236, 4002, Named::first_card_file},
    {"StxFileNotRead", "stx-150", nullptr, {"status:DFR:2:4003"}, nullptr,
     k236, 4003, Named::first_card_file},
    {"StxCardChanged", "stx-150", nullptr, {"card-change:DPR:1"}, nullptr,
     k236, 719, Named::backup_folder},
    {"StxBadFrameCheck", "stx-150", nullptr, {"crc:DFR:1"}, nullptr,
     23, 0, Named::first_pc_file},
    {"StxHostileNamesAbsolute", "stx-150", nullptr, {"hostile-name:DIR:1:absolute"}, nullptr,
     23, 0, Named::pc_path, "EFG99887766//tmp/escape"},
    {"StxHostileEntryDotDot", "stx-150", nullptr, {"hostile-entry:DPR:1:dotdot"}, nullptr,
     23, 0, Named::card_path, "/../escape.txt"},
    {"StxMoreThanListed", "stx-150", nullptr, {"oversize:DPR:*"}, nullptr,
     23, 0, Named::first_pc_file},
    {"StxLessThanListed", "stx-150", nullptr, {"undersize:DPR:*"}, nullptr,
     23, 0, Named::first_pc_file},
    {"StxOneByteLessThanListed", "stx-150", nullptr, {"undersize:DPR:*:1"}, nullptr,
     23, 0, Named::first_pc_file},
    {"StxEntryWithLineBreak", "stx-150", nullptr, {"hostile-entry:DPR:1:linebreak"}, nullptr,
     k236, 716, Named::pc_path, "line\r\nbreak.txt"},
    // Text access.
    {"TextNakToLeS", "text-130", nullptr, {"nak:LeS:1"}, nullptr, 24, 0, Named::nothing},
    {"TextNakToLeI", "text-130", nullptr, {"nak:LeI:1"}, nullptr, k234, 1, Named::nothing},
    {"TextNakToLeLBT", "text-130", nullptr, {"nak:LeLBT:1"}, nullptr,
     k234, 10, Named::backup_folder},
    {"TextNakToLeLC", "text-130", nullptr, {"nak:LeLC:1"}, nullptr, k234, 10, Named::pc_path,
     "BIN/EMPTY.BIN"},
    {"TextNakToLeBRAW", "text-130", nullptr, {"nak:LeBRAW:1"}, nullptr,
     k234, 11, Named::first_pc_file},
    {"TextNakToLeC", "text-130", nullptr, {"nak:LeC:1"}, nullptr, k234, 12, Named::first_pc_file},
    {"TextBadBlockCrc", "text-130", nullptr, {"crc:LeC:1"}, nullptr, 46, 0, Named::first_pc_file},
    {"TextBadEndOfFileChecksum", "text-130", whole_blocks, {"crc:LeC:1"}, nullptr,
     46, 0, Named::first_pc_file},
    {"TextCardChanged", "text-130", nullptr, {"card-change:LeC:1"}, nullptr,
     k234, 12, Named::first_pc_file},
    {"TextCardMissing", "text-130", missing_card, {}, nullptr, k234, 0x6802, Named::nothing},
    {"TextCardFresh", "text-130", fresh_card, {}, nullptr, k234, 13, Named::nothing},
    {"TextHostileNamesSeparator", "text-130", nullptr, {"hostile-name:LeI:1:separator"}, nullptr,
     23, 0, Named::pc_path, "ABC/DEF/X\\Y"},
    {"TextHostileEntrySeparator", "text-130", nullptr, {"hostile-entry:LeLBT:1:separator"},
     nullptr, 23, 0, Named::card_path, "/sub\\..\\..\\escape.txt"},
    {"TextMoreThanListed", "text-130", nullptr, {"oversize:LeLBT:*", "oversize:LeLC:*"}, nullptr,
     23, 0, Named::first_pc_file},
    {"TextLessThanListed", "text-130", nullptr, {"undersize:LeLBT:*", "undersize:LeLC:*"},
     nullptr, 23, 0, Named::first_pc_file},
    {"TextOneByteLessThanListed", "text-130", nullptr,
     {"undersize:LeLBT:*:1", "undersize:LeLC:*:1"}, nullptr, 23, 0, Named::first_pc_file},
    // The PC side.
    {"BackupFolderIsAFile", "stx-150", nullptr, {}, backup_folder_is_a_file,
     k234, 4, Named::backup_folder},
    {"FolderEntryIsAFile", "stx-150", nullptr, {}, folder_entry_is_a_file,
     k234, 4, Named::pc_path, "BIN"},
    {"FileEntryIsAFolder", "stx-150", nullptr, {}, file_entry_is_a_folder,
     k234, 7, Named::pc_path, "BIN/ALL.BIN"},
    {"FolderNotCreated", "stx-150", nullptr, {}, data_folder_under_a_file,
     k234, 2, Named::device_folder},
    {"StatusFileNotWritten", "stx-150", nullptr, {}, status_file_is_a_folder,
     242, 1, Named::status_file},
};
// clang-format on

bool is_mirlostx(const char* profile) {
    // The profile name starts with "stx"; rfind with a start of 0 only matches at the front, so
    // "stx-150" gives true and "classic-116" false.
    return std::string(profile).rfind("stx", 0) == 0;
}

// Members are built in declaration order, and that order is needed: line_ takes sim_ and work_
// takes line_. Faults are added in the constructor body, after all three exist but before any test
// runs the backup.
class BackupFailure : public ::testing::TestWithParam<FailureCase> {
  protected:
    BackupFailure() : sim_(GetParam().profile, GetParam().tweak) {
        for (const auto& fault : GetParam().faults)
            sim_.add_fault(fault);
    }

    // The first file of the card, as the device lists it.
    std::string first_card_file() {
        for (const auto& [path, item] : tree_of(sim_.card())) {
            if (!item.folder) return sim::card_path_text(path, sim_.device().profile().path_style);
        }
        return "";
    }
    std::string first_pc_file(const Paths& p) const {
        for (const auto& [path, item] : tree_of(sim_.card())) {
            if (!item.folder) return p.backup_folder + "/" + path;
        }
        return "";
    }

    SimDevice sim_;
    SimLine line_{sim_, Line::tcp};
    Work work_{line_, is_mirlostx(GetParam().profile)};
};

// The test sets up the PC side, runs X000034X, then checks the error, the extended value, the
// named path, the result line, and what the work folder holds afterwards.
TEST_P(BackupFailure, EndsWithItsErrorNamingWhatFailed) {
    const FailureCase& c = GetParam();
    const sim::Profile& profile = sim_.device().profile();
    Paths p;
    p.data = work_.at("data");
    // The device and backup folders are built under the folder that is actually backed up into, so
    // for the data-folder case they lie under data/inner.
    std::string data_folder = c.prepare == data_folder_under_a_file ? p.data + "/inner" : p.data;
    p.device_folder = data_folder + "/" + profile.card_device_folder();
    p.backup_folder = p.device_folder + "/" + profile.backup_folder;
    if (c.prepare) c.prepare(p);

    EXPECT_EQ(work_.backup(data_folder), c.error) << work_.result_line();
    EXPECT_EQ(work_.d.error.extended, c.extended);

    std::string named;
    switch (c.named) {
        case Named::nothing:
            break;
        case Named::device_folder:
            named = p.device_folder;
            break;
        case Named::status_file:
        case Named::backup_folder:
            named = p.backup_folder;
            break;
        case Named::first_pc_file:
            named = first_pc_file(p);
            break;
        case Named::first_card_file:
            named = first_card_file();
            break;
        case Named::pc_path:
            // A pc_path with error 23 is taken from the data folder; any other error takes it from
            // the backup folder. For example, FolderEntryIsAFile (234) gives p.backup_folder +
            // "/BIN".
            named = c.error == 23 ? data_folder + "/" + c.path : p.backup_folder + "/" + c.path;
            break;
        case Named::card_path:
            named = c.path;
            break;
    }
    // A status-file case expects the backup folder here. Only the result line below names
    // STATUS.TXT.
    EXPECT_EQ(work_.d.result_path, named);
    // RAPORT.TXT names it too, with what a device sent that would break its lines made "?".
    std::string line = work_.result_line();
    // In a status-file case the line ends with the status file, not with the result path.
    std::string file = c.named == Named::status_file ? p.device_folder + "/STATUS.TXT" : named;
    for (char& ch : file) {
        if (static_cast<unsigned char>(ch) < 0x20) ch = '?';
    }
    // With nothing named, the end of the line is not checked.
    if (!file.empty()) {
        // " (" + file + ")" is file.size() + 3 characters long. For file "a/b", the last 6
        // characters must be " (a/b)".
        EXPECT_EQ(line.substr(line.size() - file.size() - 3), " (" + file + ")") << line;
    }
    // The line must start with the error number and then a tab and "; ", e.g. "46\t; ".
    EXPECT_EQ(line.rfind(std::to_string(c.error) + "\t; ", 0), 0u) << line;
    EXPECT_EQ(work_.report().size(), 11u);

    // Nothing beside the data folder but the command's own files, nothing half written in it.
    for (const auto& [path, item] : tree_of(work_.path())) {
        bool own = path == "KONFIG.TXT" || path == "in" || path == "RAPORT.TXT" ||
                   path == "ECRTBUF.TXT" || path.rfind("data", 0) == 0;
        EXPECT_TRUE(own) << path;
        // What was being written is gone with its work folder.
        EXPECT_EQ(path.find(".tavrinex-partial"), std::string::npos) << path;
        EXPECT_EQ(path.find("escape"), std::string::npos) << path;
    }
    // This is the absolute path that StxHostileNamesAbsolute tries to reach outside the work
    // folder.
    EXPECT_FALSE(fs::exists("/tmp/escape"));
    // Checksums are written only for a whole copy: a failure after them (the status file)
    // leaves them, any other none.
    EXPECT_EQ(fs::exists(p.backup_folder + ".sha256"), c.named == Named::status_file);
    // A file the device sent wrongly is not put in place.
    if (c.error == 23 && c.named == Named::first_pc_file) {
        EXPECT_FALSE(fs::exists(named)) << named;
    }
    // A file under its final name is a complete copy.
    if (fs::is_directory(p.backup_folder)) {
        Tree card = expected_copy(sim_.card());
        for (const auto& [path, item] : tree_of(p.backup_folder)) {
            if (item.folder || !card.count(path) || card[path].folder) continue;
            EXPECT_EQ(item, card[path]) << path;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BackupFailure, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each input holds three header lines and then one data line that is malformed. run_command must
// give the listed error, and no case may create the data folder.
TEST(BackupInput, MalformedDataLinesAreRefused) {
    SimDevice sim("stx-150");
    SimLine line(sim, Line::tcp);
    Work work(line, true);
    struct InputCase {
        const char* data_line;  // after the three header lines
        uint8_t error;
    };
    const InputCase cases[] = {
        {"", 10},        {"#4", 11},       {"$\t0", 11},     {"$data", 11},
        {"$data\t", 11}, {"$data\tX", 11}, {"$data\t2", 11},
    };
    for (const auto& c : cases) {
        // Writing the same "in" file again gives every case the same three header lines, so only
        // the data line changes from case to case.
        write_file(work.at("in"), std::string("#1\r\n#\r\n#\r\n") + c.data_line);
        EXPECT_EQ(run_command(work.d, kX000034X, "in"), c.error) << c.data_line;
    }
    EXPECT_FALSE(fs::exists(work.at("data")));
}

}  // namespace
}  // namespace tx::backup::test
