// SPDX-License-Identifier: MIT
// Nothing in the device folder is followed or trusted blindly: the lock file is refused unless
// it is a regular file (a FIFO never holds the run up), and a link planted in the place of the
// work folder, a folder of the copy or a copied file, before a run or while the device sends a
// file, ends the run with an error naming it; nothing outside the data folder changes. A device
// may not name a folder after the lock or the work folder.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>

#include "backup/backup_support.h"
#include "platform/deadline.h"
#include "sim/device.h"

namespace tx::backup::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Method {
    const char* name;
    const char* profile;
    bool mirlostx;
    const char* first_file_read;  // the fault that holds the first file's read
};

const Method kMethods[] = {
    {"Stx", "stx-150", true, "hold:DFR:1"},
    {"Classic", "classic-116", false, "hold:104.3:1"},
    {"Text", "text-130", false, "hold:LeBRAW:1"},
};

// A card copied once into "data"; "outside" is a folder beside the data folder that a planted
// link points at, holding files named like the card's.
struct Copied {
    explicit Copied(const Method& m)
        : sim(m.profile), line(sim, Line::tcp), work(line, m.mirlostx) {
        const sim::Profile& p = sim.device().profile();
        device_folder = work.at("data/" + p.card_device_folder());
        backup_folder = device_folder + "/" + p.backup_folder;
        outside = work.at("outside");
        fs::create_directories(outside);
        for (const char* name : {"ALL.BIN", "EMPTY.BIN", "STATUS.TXT"}) {
            write_file(outside + "/" + name, std::string("outside ") + name);
            ::chmod((outside + "/" + name).c_str(), 0644);
        }
    }

    int run() { return work.backup(work.at("data")); }

    // ALL.BIN changes on the card: the next run reads it again, and nothing else.
    void change_card_file() {
        write_file(sim.card() + "/BIN/ALL.BIN", "a new version of the file");
        set_mtime(sim.card() + "/BIN/ALL.BIN", 1710000000);
    }

    SimDevice sim;
    SimLine line;
    Work work;
    std::string device_folder, backup_folder, outside;
};

enum class Planted { work_folder, sub_folder, copied_file };

struct Place {
    const char* name;
    Planted what;
    uint32_t extended;  // 234 with this
};

const Place kPlaces[] = {
    {"WorkFolder", Planted::work_folder, 4},
    {"SubFolder", Planted::sub_folder, 4},
    {"CopiedFile", Planted::copied_file, 7},
};

// Puts a link in the place; returns the path the run must name.
std::string plant(Copied& c, Planted what) {
    switch (what) {
        case Planted::work_folder: {
            const std::string partial = c.device_folder + "/.tavrinex-partial";
            // During a run the folder is there: it is moved away first.
            if (fs::exists(partial)) fs::rename(partial, c.device_folder + "/moved-away");
            fs::create_directory_symlink(c.outside, partial);
            return partial;
        }
        case Planted::sub_folder: {
            const std::string bin = c.backup_folder + "/BIN";
            fs::rename(bin, c.work.at("moved-bin"));
            fs::create_directory_symlink(c.outside, bin);
            return bin;
        }
        case Planted::copied_file: {
            const std::string all = c.backup_folder + "/BIN/ALL.BIN";
            fs::remove(all);
            fs::create_symlink(c.outside + "/ALL.BIN", all);
            return all;
        }
    }
    return {};
}

class PlantedLink : public ::testing::TestWithParam<std::tuple<Method, Place, bool>> {};

TEST_P(PlantedLink, IsNamedAndNotFollowed) {
    const auto& [method, place, during] = GetParam();
    Copied c(method);
    ASSERT_EQ(c.run(), 0) << c.work.result_line();
    c.change_card_file();
    const Tree outside_before = tree_of(c.outside);
    std::string named;
    int result = -1;
    if (!during) {
        named = plant(c, place.what);
        result = c.run();
    } else {
        // Held at the first block of the changed file: its copy is being written in the work
        // folder when the link is planted.
        c.sim.add_fault(method.first_file_read);
        std::thread run([&] { result = c.run(); });
        const bool held = c.sim.device().holds().wait_held(1, platform::Deadline::after(30s));
        if (held) named = plant(c, place.what);
        c.sim.device().holds().release();
        run.join();
        ASSERT_TRUE(held);
    }
    EXPECT_EQ(result, 234) << c.work.result_line();
    EXPECT_EQ(c.work.d.error.extended, place.extended);
    EXPECT_EQ(c.work.d.result_path, named);
    EXPECT_NE(c.work.result_line().find("(" + named + ")"), std::string::npos)
        << c.work.result_line();
    // Nothing outside changed: no file removed, written, made read-only or added.
    EXPECT_EQ(tree_difference(outside_before, tree_of(c.outside)), "");
    EXPECT_TRUE(fs::is_symlink(named));
}

INSTANTIATE_TEST_SUITE_P(Cases, PlantedLink,
                         ::testing::Combine(::testing::ValuesIn(kMethods),
                                            ::testing::ValuesIn(kPlaces), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    std::get<1>(info.param).name +
                                    (std::get<2>(info.param) ? "DuringARun" : "BeforeARun");
                         });

// A FIFO, a folder or a link as the lock file: the run ends at once with 234 and 7 naming it,
// without waiting on the FIFO and without following the link.
TEST(LockFile, AnythingButARegularFileIsRefused) {
    enum class Kind { fifo, folder, link };
    for (Kind kind : {Kind::fifo, Kind::folder, Kind::link}) {
        SCOPED_TRACE(static_cast<int>(kind));
        Copied c(kMethods[0]);
        ASSERT_EQ(c.run(), 0) << c.work.result_line();
        const std::string lock = c.device_folder + "/.tavrinex.lock";
        fs::remove(lock);
        if (kind == Kind::fifo) {
            ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
        }
        if (kind == Kind::folder) fs::create_directory(lock);
        if (kind == Kind::link) fs::create_symlink(c.outside + "/STATUS.TXT", lock);
        const Tree outside_before = tree_of(c.outside);
        // The backup folder: the device folder's FIFO would hold a reader.
        const Tree copy_before = tree_of(c.backup_folder);
        EXPECT_EQ(c.run(), 234) << c.work.result_line();
        EXPECT_EQ(c.work.d.error.extended, 7u);
        EXPECT_EQ(c.work.d.result_path, lock);
        EXPECT_EQ(tree_difference(outside_before, tree_of(c.outside)), "");
        EXPECT_EQ(tree_difference(copy_before, tree_of(c.backup_folder)), "");
    }
}

// A device that names its backup folder or its device folder after the work folder or the
// lock is refused with 23 naming it, before anything in the device folder is touched: the copies
// and a work folder that a killed run left stay as they were.
TEST(ReservedNames, ANameOfTheDeviceFolderOwnFilesIsRefused) {
    for (const char* name : {".tavrinex-partial", ".tavrinex.lock"}) {
        SCOPED_TRACE(name);
        SimDevice sim("stx-150", [&](sim::Profile& p) { p.backup_folder = name; });
        SimLine line(sim, Line::tcp);
        Work work(line, true);
        const std::string device_folder =
            work.at("data/" + sim.device().profile().card_device_folder());
        fs::create_directories(device_folder + "/EJ_OLD/BIN");
        fs::create_directories(device_folder + "/.tavrinex-partial");
        write_file(device_folder + "/EJ_OLD/BIN/ALL.BIN", "an earlier copy");
        write_file(device_folder + "/.tavrinex-partial/ALL.BIN", "a killed run's file");
        const Tree before = tree_of(work.at("data"));
        EXPECT_EQ(work.backup(work.at("data")), 23) << work.result_line();
        EXPECT_EQ(work.d.result_path, device_folder + "/" + name);
        EXPECT_EQ(tree_difference(before, tree_of(work.at("data"))), "");
    }
}

}  // namespace
}  // namespace tx::backup::test
