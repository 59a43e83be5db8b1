// SPDX-License-Identifier: MIT
// tavrinex-cmd killed with SIGKILL at random moments of a backup, each time followed by a run
// to the end: a file under its final name is always a complete copy of one version of the card
// file, and the run after it leaves the copy equal to the card.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "backup/backup_support.h"
#include "sim/servers.h"

namespace tx::backup::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kMoments = 20;
constexpr int kExtraFiles = 12;

// One access method: a device with a larger card, served with a turnaround that makes a whole
// backup last long enough to be cut anywhere, and a work folder for tavrinex-cmd.
struct Method {
    Method(const char* profile, bool mirlostx) : sim(profile) {
        for (int i = 0; i < kExtraFiles; ++i) {
            std::string name = sim.card() + "/MORE/F" + std::to_string(i) + ".TXT";
            fs::create_directories(sim.card() + "/MORE");
            write_file(name, content(i, 0));
            set_mtime(name, 1700000000 + 60 * i);
        }
        sim::ServeOptions options;
        options.turnaround = 1ms;
        std::string error;
        server = sim::Simulator::start_tcp(sim.device(), 0, options, error);
        if (!server) throw std::runtime_error(error);
        write_file(work.path() + "/KONFIG.TXT", tcp_konfig_line(server->port(), mirlostx) + "\r\n");
        const sim::Profile& p = sim.device().profile();
        backup_folder = data() + "/" + p.card_device_folder() + "/" + p.backup_folder;
    }

    static std::string content(int file, int version) {
        std::string text;
        while (text.size() < 2500u + 100u * static_cast<unsigned>(version))
            text += "file " + std::to_string(file) + " version " + std::to_string(version) + "\r\n";
        return text;
    }

    std::string data() const { return work.path() + "/data"; }

    // tavrinex-cmd X000034X in the work folder; its process id.
    pid_t start() const {
        write_file(work.path() + "/in", "#1\r\n#\r\n#\r\n$" + data() + "\t0");
        pid_t pid = fork();
        if (pid == 0) {
            int quiet = open("/dev/null", O_WRONLY);
            if (quiet < 0 || dup2(quiet, STDOUT_FILENO) < 0 || chdir(work.path().c_str()) != 0)
                _exit(250);
            execl(TX_CMD_PROGRAM, TX_CMD_PROGRAM, "X000034X", "in", static_cast<char*>(nullptr));
            _exit(251);
        }
        return pid;
    }

    static int wait_for(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }

    SimDevice sim;
    TempDir work;
    std::unique_ptr<sim::Simulator> server;
    std::string backup_folder;
    // Every version a card file has had, by its path below the card.
    std::map<std::string, std::set<std::string>> versions;
};

// Every file under its final name holds one whole version of its card file.
void expect_only_complete_files(Method& m) {
    if (!fs::exists(m.backup_folder)) return;
    for (const auto& [path, item] : tree_of(m.backup_folder)) {
        if (item.folder) continue;
        auto known = m.versions.find(path);
        ASSERT_NE(known, m.versions.end()) << path;
        EXPECT_TRUE(known->second.count(item.content)) << path << " is not a whole version";
    }
    std::string status = m.backup_folder + "/../STATUS.TXT";
    if (fs::exists(status)) {
        EXPECT_EQ(lines_of(integration::read_file(status)).size(), 8u);
    }
}

TEST(Interrupted, KilledAtTwentyMomentsTheNextRunCompletesTheCopy) {
    Method methods[] = {{"stx-150", true}, {"classic-116", false}, {"text-130", false}};
    Clock::duration whole[3];
    for (int k = 0; k < 3; ++k) {
        Method& m = methods[k];
        for (const auto& [path, item] : tree_of(m.sim.card()))
            if (!item.folder) m.versions[path].insert(item.content);
        auto start = Clock::now();
        ASSERT_EQ(Method::wait_for(m.start()), 0) << m.sim.device().profile().name;
        whole[k] = Clock::now() - start;
        ASSERT_EQ(tree_difference(expected_copy(m.sim.card()), tree_of(m.backup_folder)), "");
    }

    std::mt19937 random(20240102);
    for (int moment = 0; moment < kMoments; ++moment) {
        Method& m = methods[moment % 3];
        SCOPED_TRACE(m.sim.device().profile().name + ", moment " + std::to_string(moment));
        if (moment % 2 == 0) {
            fs::remove_all(m.data());  // a first copy is cut short
        } else {
            // Changed files on the card: their older copies are being replaced when the kill
            // comes.
            for (int i = moment % 4; i < kExtraFiles; i += 4) {
                std::string path = "MORE/F" + std::to_string(i) + ".TXT";
                std::string text = Method::content(i, moment);
                write_file(m.sim.card() + "/" + path, text);
                set_mtime(m.sim.card() + "/" + path, 1710000000 + 60 * moment + i);
                m.versions[path].insert(text);
            }
        }
        std::uniform_int_distribution<long long> pick(0, whole[moment % 3].count());
        pid_t pid = m.start();
        std::this_thread::sleep_for(Clock::duration(pick(random)));
        kill(pid, SIGKILL);
        Method::wait_for(pid);
        expect_only_complete_files(m);

        ASSERT_EQ(Method::wait_for(m.start()), 0);
        EXPECT_EQ(tree_difference(expected_copy(m.sim.card()), tree_of(m.backup_folder)), "");
    }
}

}  // namespace
}  // namespace tx::backup::test
