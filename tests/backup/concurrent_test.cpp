// SPDX-License-Identifier: MIT
// Two backups of one card into one data folder at once, as the window and a scheduled run (or
// two tavrinex-cmd) would make them: the second run meets the first at every moment of a table,
// held there by the device; a run that returns 0 leaves a copy equal to the card, a run that
// meets the other's lock ends with 234/0x000F before touching a file, and no file under its
// final name is ever incomplete. Then a run killed in the middle of a file, followed by a run
// on a card without that file: no partial file stays.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "backup/backup_support.h"
#include "sim/servers.h"

namespace tx::backup::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kHeldWithin = 30s;  // hang guard: a run reaches its held request

// One run of tavrinex-cmd X000034X: a device of its own on the shared card, served on a TCP
// port of its own, and a work folder whose input names the shared data folder.
class Run {
  public:
    Run(const sim::Profile& profile, const std::string& card, bool mirlostx,
        const std::string& data, const std::string& hold = "")
        : device_(profile, card) {
        std::string error;
        if (!hold.empty()) device_.faults().add(*sim::parse_fault(hold, error));
        server_ = sim::Simulator::start_tcp(device_, 0, {}, error);
        if (!server_) throw std::runtime_error(error);
        // A held answer must not run the channel's time-out out.
        write_file(work_.path() + "/KONFIG.TXT",
                   tcp_konfig_line(server_->port(), mirlostx, 60) + "\r\n");
        write_file(work_.path() + "/in", "#1\r\n#\r\n#\r\n$" + data + "\t0");
    }
    ~Run() {
        device_.holds().release();
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            wait();
        }
    }

    void start() {
        pid_ = fork();
        if (pid_ == 0) {
            int quiet = open("/dev/null", O_WRONLY);
            if (quiet < 0 || dup2(quiet, STDOUT_FILENO) < 0 || chdir(work_.path().c_str()) != 0)
                _exit(250);
            execl(TX_CMD_PROGRAM, TX_CMD_PROGRAM, "X000034X", "in", static_cast<char*>(nullptr));
            _exit(251);
        }
    }
    // Its exit status, or minus the signal that ended it.
    int wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    int run() {
        start();
        return wait();
    }
    bool held() { return device_.holds().wait_held(1, platform::Deadline::after(kHeldWithin)); }
    void release() { device_.holds().release(); }
    void kill_it() { kill(pid_, SIGKILL); }

    std::vector<std::string> report() const {
        return lines_of(integration::read_file(work_.path() + "/RAPORT.TXT"));
    }

  private:
    sim::Device device_;
    TempDir work_;
    std::unique_ptr<sim::Simulator> server_;
    pid_t pid_ = -1;
};

// A card of the access method, with versions of its files that the rounds put on it.
class SharedCard {
  public:
    SharedCard(const char* profile, bool mirlostx) : sim_(profile), mirlostx_(mirlostx) {
        const sim::Profile& p = sim_.device().profile();
        device_folder_ = work_.path() + "/data/" + p.card_device_folder();
        backup_folder_ = device_folder_ + "/" + p.backup_folder;
        note_versions();
    }

    // Every card file gets a new version: each is copied again by the next run.
    void new_versions(int round) {
        for (const auto& [path, item] : tree_of(sim_.card())) {
            if (item.folder) continue;
            std::string text = item.content + "version " + std::to_string(round) + "\r\n";
            write_file(sim_.card() + "/" + path, text);
            set_mtime(sim_.card() + "/" + path, 1710000000 + 60 * round);
        }
        note_versions();
    }

    std::unique_ptr<Run> run(const std::string& hold = "") {
        return std::make_unique<Run>(sim_.device().profile(), sim_.card(), mirlostx_, data(), hold);
    }

    std::string data() const { return work_.path() + "/data"; }
    const std::string& device_folder() const { return device_folder_; }
    const std::string& backup_folder() const { return backup_folder_; }
    std::string card() const { return sim_.card(); }

    // Every file under its final name holds one whole version of its card file.
    std::string incomplete_files() const {
        std::string out;
        if (!fs::exists(backup_folder_)) return out;
        for (const auto& [path, item] : tree_of(backup_folder_)) {
            if (item.folder) continue;
            auto known = versions_.find(path);
            if (known == versions_.end() || !known->second.count(item.content))
                out += path + " (" + std::to_string(item.content.size()) + " bytes)\n";
        }
        return out;
    }

    // The copy equals the card, STATUS.TXT is whole and no work folder is left.
    std::string equal_to_card() const {
        std::string out = tree_difference(expected_copy(sim_.card()), tree_of(backup_folder_));
        if (lines_of(integration::read_file(device_folder_ + "/STATUS.TXT")).size() != 8)
            out += "STATUS.TXT is not whole\n";
        if (fs::exists(device_folder_ + "/.tavrinex-partial")) out += "a work folder is left\n";
        return out;
    }

  private:
    void note_versions() {
        for (const auto& [path, item] : tree_of(sim_.card()))
            if (!item.folder) versions_[path].insert(item.content);
    }

    SimDevice sim_;
    bool mirlostx_;
    TempDir work_;
    std::string device_folder_, backup_folder_;
    std::map<std::string, std::set<std::string>> versions_;
};

struct Method {
    const char* name;
    const char* profile;
    bool mirlostx;
    // The requests at which the first run is held, in the order of a backup: the card's state
    // or names (before the lock), the listing, the first file, a second block of it, a later
    // file, the device's status after the copy.
    const char* moments[6];
};

// clang-format off
const Method kMethods[] = {
    {"Stx", "stx-150", true,
     {"hold:DIR:1", "hold:DPR:1", "hold:DFR:1", "hold:DFR:2", "hold:DFR:5", "hold:YHR:1"}},
    {"Classic", "classic-116", false,
     {"hold:244:1", "hold:104.1:1", "hold:104.3:1", "hold:104.4:1", "hold:104.3:3",
      "hold:91:1"}},
    {"Text", "text-130", false,
     {"hold:LeS:1", "hold:LeLBT:1", "hold:LeBRAW:1", "hold:LeC:1", "hold:LeBRAW:3",
      "hold:91:1"}},
};
// clang-format on
constexpr int kBeforeTheLock = 1;  // moments before the first run holds the device folder

std::string result_line(const std::vector<std::string>& report) {
    return report.size() > 1 ? report[1].substr(1) : "";
}

class TwoRunsAtOnce : public ::testing::TestWithParam<Method> {};

TEST_P(TwoRunsAtOnce, OneCopiesTheOtherEndsBeforeTouchingAFile) {
    const Method& m = GetParam();
    SharedCard card(m.profile, m.mirlostx);
    int round = 0;
    for (bool fresh : {true, false}) {
        for (int k = 0; k < 6; ++k, ++round) {
            SCOPED_TRACE(std::string(m.moments[k]) + (fresh ? ", a first copy" : ", new versions"));
            if (fresh)
                fs::remove_all(card.data());
            else
                card.new_versions(round);

            auto first = card.run(m.moments[k]);
            first->start();
            ASSERT_TRUE(first->held()) << "the first run never reached " << m.moments[k];
            EXPECT_EQ(card.incomplete_files(), "");

            const Tree before = tree_of(card.data());
            auto second = card.run();
            int result = second->run();
            if (k < kBeforeTheLock) {
                EXPECT_EQ(result, 0) << result_line(second->report());
                EXPECT_EQ(card.equal_to_card(), "");
            } else {
                EXPECT_EQ(result, 234);
                auto report = second->report();
                ASSERT_EQ(report.size(), 11u);
                EXPECT_EQ(result_line(report),
                          "234\t; blad rozszerzony 000F (inny program wykonuje wlasnie kopie tego "
                          "urzadzenia do tego folderu - sprobuj ponownie pozniej) (" +
                              card.device_folder() + ")");
                EXPECT_EQ(report[10], "$000F");
                // Not a file touched: the first run's partial file and lock included.
                EXPECT_EQ(tree_difference(before, tree_of(card.data())), "");
            }
            EXPECT_EQ(card.incomplete_files(), "");

            first->release();
            EXPECT_EQ(first->wait(), 0) << result_line(first->report());
            EXPECT_EQ(card.equal_to_card(), "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, TwoRunsAtOnce, ::testing::ValuesIn(kMethods),
                         [](const auto& info) { return std::string(info.param.name); });

class KilledRun : public ::testing::TestWithParam<Method> {};

// The request in the middle of the first file: a partial file of it is in the work folder.
TEST_P(KilledRun, LeavesNoPartialFileOnceItsFileHasLeftTheCard) {
    const Method& m = GetParam();
    SharedCard card(m.profile, m.mirlostx);
    auto killed = card.run(m.moments[3]);
    killed->start();
    ASSERT_TRUE(killed->held());
    const std::string work_folder = card.device_folder() + "/.tavrinex-partial";
    std::vector<std::string> partial;
    for (const auto& e : fs::directory_iterator(work_folder))
        partial.push_back(e.path().filename().string());
    ASSERT_EQ(partial.size(), 1u);
    killed->kill_it();
    EXPECT_EQ(killed->wait(), -SIGKILL);
    killed.reset();

    // The file that was being copied leaves the card.
    int removed = 0;
    for (const auto& [path, item] : tree_of(card.card())) {
        if (!item.folder && fs::path(path).filename() == partial[0]) {
            fs::remove(card.card() + "/" + path);
            ++removed;
        }
    }
    ASSERT_EQ(removed, 1);

    auto next = card.run();
    EXPECT_EQ(next->run(), 0) << result_line(next->report());
    EXPECT_EQ(card.equal_to_card(), "");
    // Nothing in the data folder but the copy, STATUS.TXT and the lock file.
    const std::string device = fs::path(card.device_folder()).filename().string();
    const std::string backup = fs::path(card.backup_folder()).filename().string();
    for (const auto& [path, item] : tree_of(card.data())) {
        bool known = path == device || path == device + "/.tavrinex.lock" ||
                     path == device + "/STATUS.TXT" || path.rfind(device + "/" + backup, 0) == 0;
        EXPECT_TRUE(known) << path;
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, KilledRun, ::testing::ValuesIn(kMethods),
                         [](const auto& info) { return std::string(info.param.name); });

// The lock held by another program: the run ends before it makes or changes anything.
TEST(DeviceFolderLock, HeldByAnotherProgramEndsTheRunAtOnce) {
    SimDevice sim("stx-150");
    SimLine line(sim, Line::tcp);
    Work work(line, true);
    const sim::Profile& p = sim.device().profile();
    const std::string device_folder = work.at("data/" + p.card_device_folder());
    ASSERT_EQ(work.backup(work.at("data")), 0) << work.result_line();
    write_file(sim.card() + "/BIN/ALL.BIN", "changed");
    const Tree before = tree_of(work.at("data"));
    const uint64_t blocks = sim.device().stats().blocks.load();

    int lock = open((device_folder + "/.tavrinex.lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(work.backup(work.at("data")), 234);
    EXPECT_EQ(work.d.error.extended, 0x000Fu);
    EXPECT_EQ(work.d.result_path, device_folder);
    EXPECT_EQ(tree_difference(before, tree_of(work.at("data"))), "");
    EXPECT_EQ(sim.device().stats().blocks.load(), blocks);
    close(lock);

    EXPECT_EQ(work.backup(work.at("data")), 0) << work.result_line();
    EXPECT_EQ(integration::read_file(work.at("data/" + p.card_device_folder() + "/" +
                                             p.backup_folder + "/BIN/ALL.BIN")),
              "changed");
}

}  // namespace
}  // namespace tx::backup::test
