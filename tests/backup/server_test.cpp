// SPDX-License-Identifier: MIT
// The backup under a cash-register server: suspended in the middle of the card, it lets go of
// the device, resumes on a new connection and still leaves a whole copy.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "backup/backup_support.h"
#include "commands/device_commands.h"
#include "commands/run_command.h"
#include "driver/server_peer_support.h"
#include "platform/messages.h"

namespace tx::backup::test {
namespace {

// The client number appears in the settings file and filters the server's reports.
constexpr uintptr_t kClient = 7654321;

struct ServerCase {
    const char* name;
    const char* profile;
    bool mirlostx;
};
const ServerCase kServerCases[] = {{"Stx", "stx-150", true}, {"Classic", "classic-116", false}};

class BackupUnderServer : public ::testing::TestWithParam<ServerCase> {
  protected:
    // The settings line built from number_ and kClient sends the reports to this test's message
    // and client.
    void SetUp() override {
        // As the application writes it before a backup.
        write_file(work_.at("serwer.txt"),
                   "$0dh:0ah\r\n$KONFIG.TXT\r\n$RAPORT.TXT\r\n$KOMENT.TXT\r\n$MODKONF.TXT\r\n"
                   "$ECRTBUF.TXT\r\n$" +
                       std::to_string(number_) +
                       ":7654321\r\n$0\r\n$0\r\n$1\r\n$10\r\n$1\r\n$0\r\n$0\r\n");
        work_.write_input(work_.at("data"));
    }

    std::vector<char> report_codes() {
        std::vector<char> out;
        // Reports are kept in the order they arrived, which the order checks below rely on.
        for (const tx::test::Report& r : server_.reports())
            if (r.number == number_ && r.client == kClient) out.push_back(r.code);
        return out;
    }

    const uint32_t number_ = platform::register_message("TavrinexBackupServerTest");
    // Members initialise in declaration order: the line needs the device, and the work needs the
    // line.
    SimDevice sim_{GetParam().profile};
    SimLine line_{sim_, Line::tcp};
    Work work_{line_, GetParam().mirlostx};
    tx::test::ServerPeer server_{number_};
};

TEST_P(BackupUnderServer, SuspendedInTheMiddleResumesAndCopiesTheWholeCard) {
    bool let_go = false;
    server_.on('C', 's', kClient);
    // On 'S', the handler waits up to 20 seconds for the first TCP connection to end, then sends
    // 'r' so the backup can go on.
    server_.on('S', [&] {
        let_go = line_.tcp_connections()->wait_ended(
            1, platform::Deadline::after(std::chrono::seconds(20)));
        server_.send('r', kClient);
    });

    ASSERT_EQ(run_command(work_.d, kX000034X, "in;serwer.txt"), 0) << work_.result_line();
    EXPECT_TRUE(let_go) << "the device was let go while suspended";
    // Two connections: the one before the suspension and the new one after 'r'.
    EXPECT_EQ(line_.tcp_connections()->accepted_count(), 2u);
    const sim::Profile& p = sim_.device().profile();
    // An empty difference means the saved folder matches the card's expected copy exactly.
    EXPECT_EQ(tree_difference(
                  expected_copy(sim_.card()),
                  tree_of(work_.at("data/" + p.card_device_folder() + "/" + p.backup_folder))),
              "");
    std::vector<char> codes = report_codes();
    auto suspended = std::find(codes.begin(), codes.end(), 'S');
    ASSERT_NE(suspended, codes.end());
    EXPECT_EQ(codes.front(), 'A');
    // 'R' must come directly after 'S', and at least one 'C' must follow, so the work resumed.
    EXPECT_EQ(*std::next(suspended), 'R');
    EXPECT_GT(std::count(std::next(suspended), codes.end(), 'C'), 0) << "work went on after";
}

INSTANTIATE_TEST_SUITE_P(Cases, BackupUnderServer, ::testing::ValuesIn(kServerCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tx::backup::test
