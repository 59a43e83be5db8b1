// SPDX-License-Identifier: MIT
#include "fuzz/device_harness.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "backup/card_paths.h"
#include "device/identify.h"
#include "device/queries.h"
#include "driver/errors.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/played_device.h"

namespace tx::fuzz {

namespace {

constexpr unsigned kBatches = 6;  // listing batches asked for at most
constexpr unsigned kBlocks = 6;   // blocks of one file asked for at most
constexpr const char* kDataFolder = "DATA";

// The descriptor is opened on the first call and then kept for the whole process. Every input's
// Driver shares it as its output file.
int null_output() {
    static int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    return fd;
}

void check_error(const Driver& d) {
    require(d.error.detail.size() <= 64 * 1024, "detail text of a sane size");
}

// g_results points at the result vector of the run in progress. run_device_steps sets it for the
// length of its run and nulls it afterwards, so next_step outside a run records nothing.
std::vector<uint8_t>* g_results = nullptr;

// What a step left, then a clean start for the next one.
void next_step(Driver& d) {
    check_error(d);
    if (g_results) g_results->push_back(d.error.number);
    // The error and the result path are cleared after each step. A failed step therefore does not
    // stop or colour the steps after it.
    clear_error(d);
    d.result_path.clear();
}

void identify_and_query(Driver& d) {
    device::identify_device(d);
    next_step(d);
    device::verify_device_number(d);
    next_step(d);
    device::write_device_number(d);
    next_step(d);
    device::write_unique_number(d);
    next_step(d);
    device::write_status(d);
    next_step(d);
}

// Asks for up to kBatches batches, marking only the first as the start, and stops at a failed or
// empty batch. Every entry's PC path must begin with the folder plus "/" and contain no "/../".
// The last file entry (not a folder) seen supplies the card path for the block reads; with none,
// "/A/B.TXT" is returned so the reads still run.
std::string list_card(Driver& d, const backup::CardAccess& access, const std::string& folder) {
    std::string some_file = "/A/B.TXT";
    backup::EntryBatch batch;
    for (unsigned n = 0; n < kBatches; ++n) {
        if (!backup::list_entries(d, access, n == 0, folder, batch)) break;
        require(batch.size() <= backup::kBatchMax, "batch within its size");
        if (batch.empty()) break;
        for (const auto& entry : batch) {
            require(entry.pc.path.rfind(folder + "/", 0) == 0, "entry below the backup folder");
            require(entry.pc.path.find("/../") == std::string::npos, "no way up");
            if (!entry.folder) some_file = entry.card_path;
        }
    }
    // A failed listing must leave an empty batch.
    require(!failed(d) || batch.empty(), "no entries after a failed listing");
    next_step(d);
    return some_file;
}

// Reads up to kBlocks blocks, marking only the first as the start, with the checksum carried
// across the calls. It stops at a failed read or an empty block.
void read_file(Driver& d, const backup::CardAccess& access, const std::string& card_path) {
    backup::FileBlock block;
    uint32_t checksum = 0;
    for (unsigned n = 0; n < kBlocks; ++n) {
        if (!backup::read_file_block(d, access, n == 0, card_path, block, checksum)) break;
        require(block.count <= backup::kBlockMax, "block within its size");
        if (block.count == 0) break;
    }
    next_step(d);
}

void read_card(Driver& d, const backup::CardAccess& access) {
    backup::check_card(d, access);
    next_step(d);
    std::string folder = kDataFolder;
    if (backup::read_card_names(d, access, folder)) {
        // Two plain folder names below the data folder, nothing else.
        const std::string below = folder.substr(std::string(kDataFolder).size());
        const size_t second = below.find('/', 1);
        require(below.size() > 1 && below[0] == '/' && second != std::string::npos,
                "two names below the data folder");
        require(backup::plain_folder_name(below.substr(1, second - 1)) &&
                    backup::plain_folder_name(below.substr(second + 1)),
                "plain folder names");
    } else {
        require(folder == kDataFolder, "refused names leave the path alone");
    }
    next_step(d);
    // The listing runs before the reads because it supplies the path of the file to read.
    read_file(d, access, list_card(d, access, folder));
}

}  // namespace

void prepare_driver(Driver& d, uint8_t options) {
    static const std::string buffer = scratch_path("ECRTBUF.TXT");
    ::unlink(buffer.c_str());
    d.paths.ecrtbuf = buffer;
    d.files.output = null_output();
    d.requested_number = "1";
    d.device.options.read_largest_goods = options & 0x02;
    d.device.options.verify_number = options & 0x04;
}

std::vector<uint8_t> run_device_steps(Driver& d, uint8_t options, uint8_t type,
                                      const backup::CardAccess& access) {
    std::vector<uint8_t> results;
    g_results = &results;
    d.link.retry = true;
    d.link.first_exchange = true;
    // Without bit 0 the device is not asked. It is taken as known, with the second input byte as
    // its type code, version 1 and no letter.
    if (options & 0x01) {
        identify_and_query(d);
    } else {
        d.device.type_code = type;
        d.device.type_known = true;
        d.device.version = 1;
        d.device.letter = "";
    }
    read_card(d, access);
    // The output is set back to -1 before returning, so the Driver drops its reference to the
    // descriptor that null_output keeps for later inputs.
    d.files.output = -1;
    g_results = nullptr;
    return results;
}

void play_device(std::span<const uint8_t> input, uint8_t protocol_kind,
                 const backup::CardAccess& access) {
    Input in(input);
    const uint8_t options = in.byte();
    const uint8_t type = in.byte();
    Driver d;
    prepare_driver(d, options);
    // The channel is opened on the input after the two leading bytes, with 0 as the channel
    // argument and the protocol kind given by the caller.
    open_played_channel(d, in.rest(), 0, protocol_kind);
    auto results = run_device_steps(d, options, type, access);
    // How far an input gets, for whoever checks a seed: TAVRINEX_FUZZ_STEPS=1 TARGET SEED
    static const bool show = std::getenv("TAVRINEX_FUZZ_STEPS") != nullptr;
    if (!show) return;
    std::fprintf(stderr, "steps:");
    for (uint8_t r : results)
        std::fprintf(stderr, " %u", r);
    std::fprintf(stderr, "\n");
}

}  // namespace tx::fuzz
