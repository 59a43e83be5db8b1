// SPDX-License-Identifier: MIT
// Writes the seeds of the targets that play a device or an adapter: the targets' own steps run
// against the simulator on an in-process line, and what the simulator answered, read by read,
// becomes the seed (raw answers, an empty one where a read timed out). Replayed, a seed drives
// the target through the same conversation, every step of it valid.
//   record_seeds PROFILES_FOLDER CORPUS_FOLDER
// Prints each seed with the error number every step ended with (all 0 for a good seed).

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "backup/sd_card.h"
#include "fuzz/adapter_harness.h"
#include "fuzz/device_harness.h"
#include "fuzz/fuzz_support.h"
#include "link/channel.h"
#include "link/serial_backend.h"
#include "link/serial_port.h"
#include "sim/adapter.h"
#include "sim/device.h"
#include "sim/inproc.h"
#include "sim/make_card.h"
#include "sim/profile.h"

namespace {

namespace fs = std::filesystem;
using namespace tx;
using Bytes = std::vector<uint8_t>;

// The port's own backend, with every read's bytes kept: the bytes read after one write and
// before the next are one answer.
class Recording final : public link::SerialBackend {
  public:
    explicit Recording(std::shared_ptr<link::SerialBackend> inner) : inner_(std::move(inner)) {}

    int configure(const link::LineSettings& s) override { return inner_->configure(s); }
    int write(std::span<const uint8_t> bytes, platform::Deadline deadline,
              size_t& written) override {
        int result = inner_->write(bytes, deadline, written);
        if (written > 0) answer_open_ = false;
        return result;
    }
    int read(std::span<uint8_t> into, platform::Deadline deadline, size_t& got) override {
        int result = inner_->read(into, deadline, got);
        if (got == 0) {
            answers_.emplace_back();  // a time-out
            answer_open_ = false;
            return result;
        }
        if (!answer_open_) answers_.emplace_back();
        answers_.back().insert(answers_.back().end(), into.begin(), into.begin() + got);
        answer_open_ = true;
        return result;
    }
    int purge() override { return inner_->purge(); }
    int drain(platform::Deadline deadline) override { return inner_->drain(deadline); }
    int modem_lines(uint8_t& lines) override { return inner_->modem_lines(lines); }
    int set_line(link::OutputLine line, bool on) override { return inner_->set_line(line, on); }
    int line_errors(link::LineErrorCounts& counts) override { return inner_->line_errors(counts); }
    int close() override { return inner_->close(); }
    int descriptor() const override { return inner_->descriptor(); }

    // The answers as the played device reads them.
    Bytes script() const {
        Bytes out;
        for (const auto& a : answers_) {
            out.push_back(0);  // raw
            out.push_back(static_cast<uint8_t>(a.size() >> 8));
            out.push_back(static_cast<uint8_t>(a.size() & 0xFF));
            out.insert(out.end(), a.begin(), a.end());
        }
        return out;
    }

  private:
    std::shared_ptr<link::SerialBackend> inner_;
    std::vector<Bytes> answers_;
    bool answer_open_ = false;
};

// A simulated device with a small card of its own, served on an in-process line as COM1.
class Served {
  public:
    Served(const std::string& profiles, const std::string& profile_name, bool adapter) {
        std::string error;
        auto profile = sim::load_profile(profiles + "/" + profile_name + ".ini", error);
        fuzz::require(profile.has_value(), "a shipped profile");
        card_ = fuzz::scratch_path("card-" + profile_name);
        fs::remove_all(card_);
        fuzz::require(sim::make_card({card_, 2, 300, 7}, error), "a card made");
        device_ = std::make_unique<sim::Device>(std::move(*profile), card_);
        if (adapter) {
            served_ = sim::InProcessDevice::start(
                [this](link::InProcessLine&) {
                    return std::make_unique<sim::Adapter>(*device_, sim::AdapterOptions{});
                },
                "seed");
        } else {
            served_ = sim::InProcessDevice::start(*device_, "seed");
        }
        setenv("TAVRINEX_COM1", served_->device_path().c_str(), 1);
    }
    ~Served() {
        served_->stop();
        unsetenv("TAVRINEX_COM1");
    }

  private:
    std::string card_;
    std::unique_ptr<sim::Device> device_;
    std::unique_ptr<sim::InProcessDevice> served_;
};

// Opens COM1 as a command would and puts the recording under the port.
std::shared_ptr<Recording> open_recorded(Driver& d, uint8_t protocol_kind) {
    d.assoc.channel_kind = link::kSerialChannel;
    d.assoc.protocol_kind = protocol_kind;
    d.assoc.com = 1;
    d.assoc.speed = 9600;
    d.assoc.parity = 2;
    d.assoc.timeout = 2;
    link::port::set_delay(d, 0);
    link::open_channel(d);
    fuzz::require(d.link.channel_open && d.error.number == 0, "the simulator's line opened");
    auto& port = d.link.serial->ports[d.link.serial->selector];
    auto recording = std::make_shared<Recording>(port.backend);
    port.backend = recording;
    return recording;
}

void write_seed(const std::string& folder, const std::string& name, const Bytes& seed,
                const std::vector<uint8_t>& results) {
    fs::create_directories(folder);
    const std::string path = folder + "/" + name;
    fuzz::write_scratch(path, seed);
    std::printf("%-48s %5zu bytes, steps:", path.c_str(), seed.size());
    for (uint8_t r : results)
        std::printf(" %u", r);
    std::printf("\n");
}

struct DeviceSeed {
    const char* target;
    const char* name;
    const char* profile;
    uint8_t protocol_kind;
    uint8_t options;
    uint8_t type;
    const backup::CardAccess* access;
};

void record_device(const std::string& profiles, const std::string& corpus, const DeviceSeed& s) {
    Served served(profiles, s.profile, false);
    Driver d;
    fuzz::prepare_driver(d, s.options);
    auto recording = open_recorded(d, s.protocol_kind);
    auto results = fuzz::run_device_steps(d, s.options, s.type, *s.access);
    link::set_keep_open(d, false);
    Bytes seed{s.options, s.type};
    Bytes script = recording->script();
    seed.insert(seed.end(), script.begin(), script.end());
    write_seed(corpus + "/" + s.target, s.name, seed, results);
}

void record_adapter(const std::string& profiles, const std::string& corpus, const char* name,
                    const Bytes& header) {
    Served served(profiles, "classic-116", true);
    fuzz::Input in(header);
    const fuzz::AdapterRun run = fuzz::read_adapter_run(in);
    Driver d;
    auto recording = open_recorded(d, 1);
    fuzz::prepare_adapter(d, run);
    auto results = fuzz::run_adapter_steps(d, run);
    link::set_keep_open(d, false);
    Bytes seed = header;
    Bytes script = recording->script();
    seed.insert(seed.end(), script.begin(), script.end());
    write_seed(corpus + "/adapter_exchange_fuzz", name, seed, results);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: record_seeds PROFILES_FOLDER CORPUS_FOLDER\n");
        return 2;
    }
    const std::string profiles = argv[1], corpus = argv[2];
    const DeviceSeed kDevices[] = {
        {"device_classic_fuzz", "identified", "classic-116", 0, 0x01, 0, &backup::kClassicAccess},
        {"device_classic_fuzz", "identified-goods-verified", "classic-116", 0, 0x07, 0,
         &backup::kClassicAccess},
        {"device_classic_fuzz", "old-type", "classic-100", 0, 0x03, 0, &backup::kClassicAccess},
        {"device_classic_fuzz", "card-only", "classic-116", 0, 0x00, 116, &backup::kClassicAccess},
        {"device_stx_fuzz", "identified", "stx-150", 2, 0x01, 0, &backup::kStxAccess},
        {"device_stx_fuzz", "identified-goods-verified", "stx-150", 2, 0x07, 0,
         &backup::kStxAccess},
        {"device_stx_fuzz", "card-only", "stx-150", 2, 0x00, 150, &backup::kStxAccess},
        {"device_stx_fuzz", "classic-side-first", "stx-150", 0, 0x01, 0, &backup::kStxAccess},
        {"device_text_fuzz", "identified", "text-130", 0, 0x01, 0, &backup::kTextAccess},
        {"device_text_fuzz", "identified-goods-verified", "text-130", 0, 0x07, 0,
         &backup::kTextAccess},
        {"device_text_fuzz", "card-only", "text-130", 0, 0x00, 130, &backup::kTextAccess},
    };
    for (const auto& s : kDevices)
        record_device(profiles, corpus, s);
    // Options (tries 2 or 3, line set-up first), then three picks of the commands' table.
    record_adapter(profiles, corpus, "set-up-block-type-status", {0x44, 0, 1, 4});
    record_adapter(profiles, corpus, "card-block-and-state", {0x46, 2, 3, 4});
    record_adapter(profiles, corpus, "without-set-up", {0x04, 4, 0, 6});
    return 0;
}
