// SPDX-License-Identifier: MIT
// X000034X through what stands between the PC and the device: a multiplexer with two devices
// behind it, a LAN multiplexer, the adapter's packets over TCP with damaged packets, and a modem
// pair dialled before and hung up after. Each copy equals the card of the device that answers.

#include <gtest/gtest.h>
#include <stdlib.h>

#include "backup/backup_support.h"
#include "commands/device_commands.h"
#include "commands/run_command.h"
#include "sim/adapter.h"
#include "sim/lan_mux.h"
#include "sim/modem.h"
#include "sim/mux.h"

namespace tx::backup::test {
namespace {

using integration::associate;
using integration::CommandFolder;
using integration::DevicesBehindMux;

// An environment variable set for the life of a test.
class Env {
  public:
    Env(const char* name, const std::string& value) : name_(name) {
        setenv(name, value.c_str(), 1);
    }
    ~Env() { unsetenv(name_); }

  private:
    const char* name_;
};

int command(const CommandSpec& which, const char* input) {
    Driver d;
    return run_command(d, which, input);
}

// X000034X of device 1 into the folder "data" of the work folder.
int backup(const CommandFolder& work) {
    work.write("in", "#1\r\n#\r\n#\r\n$" + work.path() + "/data\t0");
    return command(kX000034X, "in");
}

// What differs between the device's card and its copy in "data"; empty when they are equal.
std::string copy_difference(const CommandFolder& work, SimDevice& device) {
    const sim::Profile& p = device.device().profile();
    return tree_difference(
        expected_copy(device.card()),
        tree_of(work.path() + "/data/" + p.card_device_folder() + "/" + p.backup_folder));
}

TEST(BackupThroughEquipment, EightChannelMultiplexerOnChannelFive) {
    CommandFolder work;
    associate(work, "COM7:9600:MUX4:5");
    DevicesBehindMux mux(sim::MuxSwitch::byte, 5, 3);
    ASSERT_EQ(backup(work), 0) << work.read("RAPORT.TXT");
    EXPECT_EQ(copy_difference(work, mux.wanted), "");
    // Both cards are alike: the device that answered is told by what each one served.
    EXPECT_GT(mux.wanted.device().stats().requests.load(), 0u);
    EXPECT_EQ(mux.other.device().stats().requests.load(), 0u);
}

TEST(BackupThroughEquipment, LanMultiplexer) {
    CommandFolder work;
    associate(work, "COM7:19200:MUX1:2");
    sim::Journal journal;
    std::string error;
    auto lan = sim::LanMux::start(sim::LanMuxAnswer::a, &journal, error);
    ASSERT_TRUE(lan) << error;
    Env address("TAVRINEX_COM7_IP", lan->address());
    DevicesBehindMux mux(sim::MuxSwitch::external, 2, 1, [&lan] { return lan->channel(); });
    ASSERT_EQ(backup(work), 0) << work.read("RAPORT.TXT");
    EXPECT_EQ(copy_difference(work, mux.wanted), "");
    // Both cards are alike: the device that answered is told by what each one served.
    EXPECT_GT(mux.wanted.device().stats().requests.load(), 0u);
    EXPECT_EQ(mux.other.device().stats().requests.load(), 0u);
}

TEST(BackupThroughEquipment, AdapterPacketsWithDamagedPackets) {
    CommandFolder work;
    SimDevice device("classic-116");
    for (const char* fault : {"crc:packet:6", "nak:packet:15", "crc:packet:30", "crc:packet:60"})
        device.add_fault(fault);
    sim::Journal journal;
    std::string error;
    auto adapter = sim::Simulator::start_tcp(
        [&] {
            return std::make_unique<sim::Adapter>(device.device(), sim::AdapterOptions{}, &journal);
        },
        0, {}, error);
    ASSERT_TRUE(adapter) << error;
    associate(work, "COM1:9600:MUX5:1",
              "AnyString:3001:127.0.0.1:" + std::to_string(adapter->port()) + ":12345678:10:3");
    ASSERT_EQ(backup(work), 0) << work.read("RAPORT.TXT");
    EXPECT_EQ(copy_difference(work, device), "");
    // Each damaged answer was asked for again.
    size_t repeats = 0;
    for (const auto& line : journal.lines_starting("adapter command"))
        repeats += line == "adapter command 6";
    EXPECT_EQ(repeats, 3u);
}

TEST(BackupThroughEquipment, ModemDialledThenHungUp) {
    CommandFolder work;
    SimDevice device("classic-116");
    sim::Journal journal;
    auto line = sim::InProcessDevice::start(
        [&](link::InProcessLine&) {
            auto far =
                std::make_unique<sim::Adapter>(device.device(), sim::AdapterOptions{}, &journal);
            return std::make_unique<sim::ModemPair>(std::move(far), sim::ModemOptions{}, &journal);
        },
        "modem", {}, sim::kModemIdleLines);
    Env port("TAVRINEX_COM7", line->device_path());
    associate(work, "COM7:19200:MUX2:1", "T123456:12345678:3:1:3");
    work.write("MODKONF.TXT", "$AT&F0\r\n");

    ASSERT_EQ(command(kModStart, "in1"), 0) << work.read("RAPORT.TXT");
    EXPECT_EQ(command(kModStart, "in1"), 29);
    EXPECT_EQ(backup(work), 0) << work.read("RAPORT.TXT");
    EXPECT_EQ(command(kModStop, "in1"), 0) << work.read("RAPORT.TXT");
    EXPECT_EQ(copy_difference(work, device), "");
    line->stop();
}

}  // namespace
}  // namespace tx::backup::test
