// SPDX-License-Identifier: MIT
// MirloSTX: the Driver's exchange against the simulator's own frame codec, its card and its
// fault table, over loopback TCP (and, for the identification requests, over a pseudo-terminal
// and the in-process line too).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "driver/errors.h"
#include "integration/integration_support.h"
#include "stx/error_query.h"
#include "stx/exchange.h"
#include "wait_checks.h"

namespace tx::integration {
namespace {

using namespace std::chrono_literals;
using stx::make_field;

constexpr uint32_t kAnswerSeconds = 10;  // an answer is expected: room for a loaded machine
constexpr uint32_t kTimeoutSeconds = 1;  // a time-out is expected
using ::tx::wait_checks::waited_out;

// Each test builds a simulated "stx-150" device, optionally adjusting its profile, then calls
// connect before any exchange. connect creates the line, associates the Driver with protocol kind
// 2 and opens the channel. TearDown closes the channel after every test.
class StxDevice : public ::testing::Test {
  protected:
    explicit StxDevice(const SimDevice::Tweak& tweak = {}) : sim_("stx-150", tweak) {}

    // Each call replaces line_. A failed ASSERT here returns from this helper only, printing the
    // Driver's error number, and the calling test goes on.
    void connect(Line line = Line::tcp, uint32_t timeout_s = kAnswerSeconds) {
        line_ = std::make_unique<SimLine>(sim_, line);
        line_->associate(d_, 2, timeout_s);
        ASSERT_TRUE(open_test_channel(d_)) << int(d_.error.number);
    }
    void TearDown() override { close_test_channel(d_); }

    // The field's text; records 23 (and gives nothing) when it is not there exactly once.
    std::optional<std::string> text_of(uint8_t tag) {
        auto field = stx::answer_field(d_, tag);
        return field ? std::optional(field->text) : std::nullopt;
    }

    SimDevice sim_;
    std::unique_ptr<SimLine> line_;
    Driver d_;
};

struct IdentityCase {
    const char* name;
    Line line;
    bool full_header;  // answers with "SA", direction "d" and sender "FP"
};

// The same identification test runs once per line kind. Only the TCP line is also tried with the
// full answer header.
const IdentityCase kIdentityCases[] = {
    {"Tcp", Line::tcp, false},
    {"TcpFullHeader", Line::tcp, true},
    {"Pty", Line::pty, false},
    {"InProcess", Line::inproc, false},
};

class StxIdentity : public StxDevice, public ::testing::WithParamInterface<IdentityCase> {
  protected:
    // The tweak lambda reads the current parameter while the fixture is being constructed, so the
    // simulator's profile is settled before connect runs.
    StxIdentity() : StxDevice([](sim::Profile& p) { p.full_header = GetParam().full_header; }) {}
};

TEST_P(StxIdentity, TypeAnswerAndStatusPageReadThroughTheFieldReaders) {
    connect(GetParam().line);
    // "XTR" with an empty '^' field asks the device to identify itself. The map below lists the
    // fields its answer must carry.
    ASSERT_TRUE(stx::exchange(d_, "XTR", {make_field("", '^')})) << int(d_.error.number);
    const std::map<uint8_t, std::string> expected = {
        {'B', "Mirlo Vento"}, {'C', "150"}, {'D', "MirloSTX"}, {'E', "2"},
        {'F', "1.07"},        {'^', "C"},   {'G', "FP"},
    };
    for (const auto& [tag, text] : expected)
        EXPECT_EQ(text_of(tag), text) << "field " << char(tag);
    auto type = stx::answer_field(d_, 'C');
    ASSERT_TRUE(type);
    // field_number parses the field's text "150" and accepts it when it lies within 0..UINT32_MAX.
    EXPECT_EQ(stx::field_number(*type, 0, UINT32_MAX), 150u);

    // "YSR" with field R "4" asks for status page 4. The answer's S field holds subfields: A
    // repeats the page number and B is an eight-character mask.
    ASSERT_TRUE(stx::exchange(d_, "YSR", {make_field("4", 'R')})) << int(d_.error.number);
    auto page = stx::answer_field(d_, 'S');
    ASSERT_TRUE(page);
    auto number = stx::subfield(d_, *page, 'A');
    auto mask = stx::subfield(d_, *page, 'B');
    ASSERT_TRUE(number && mask);
    EXPECT_EQ(stx::field_number(*number, 0, 255), 4u);
    EXPECT_EQ(mask->text, "00010000");
    // Asking for a subfield the page lacks gives nothing and records kBadAnswer in d_.error, which
    // the next line checks.
    EXPECT_FALSE(stx::subfield(d_, *page, 'C'));
    EXPECT_EQ(d_.error.number, err::kBadAnswer);

    // Two requests have been sent, so the Driver's command id counter stands at 2. is_answer_to
    // confirms that the last answer carries that id.
    EXPECT_EQ(d_.stx.command_id, 2u);
    EXPECT_TRUE(stx::is_answer_to(d_.stx.answer, 2));
    // The simulator logs each request it served as mnemonic, fields and outcome, in order.
    EXPECT_EQ(sim_.served(), (std::vector<std::string>{"XTR ^ -> ok", "YSR R4 -> ok"}));
}

INSTANTIATE_TEST_SUITE_P(Lines, StxIdentity, ::testing::ValuesIn(kIdentityCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct Entry {
    bool folder = false;
    uint32_t size = 0;
    std::string date;  // YYMMDDhhmmss
    bool operator==(const Entry&) const = default;
};

// Lets gtest print Entry values when two listings differ.
std::ostream& operator<<(std::ostream& out, const Entry& e) {
    return out << (e.folder ? "folder " : "file ") << e.size << " " << e.date;
}

// The card as it lies on disk, keyed by the path the device writes in its listing.
std::map<std::string, Entry> card_on_disk(const std::string& root) {
    namespace fs = std::filesystem;
    // Walks the card folder recursively. Each path gets its folder flag, its size (0 for folders)
    // and its modification time in local time. For example, root/A/B.BIN becomes key "/A/B.BIN".
    std::map<std::string, Entry> out;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        stat(item.path().c_str(), &st);
        std::tm local{};
        localtime_r(&st.st_mtime, &local);
        char date[16];
        // "%y%m%d%H%M%S" yields twelve digits, such as 240301153000, which fit the 16-byte buffer
        // with its terminator.
        std::strftime(date, sizeof date, "%y%m%d%H%M%S", &local);
        bool folder = item.is_directory();
        out["/" + fs::relative(item.path(), root).string()] = {
            folder, folder ? 0u : static_cast<uint32_t>(st.st_size), date};
    }
    return out;
}

struct CardCase {
    const char* name;
    bool full_header;
    uint32_t last_id;  // the command id counter before the first request
    size_t blocks;
};

const CardCase kCardCases[] = {
    // Three receipts of 500 + 500 + 234 bytes, ALL.BIN of 500 + 500, EMPTY.BIN none.
    {"PlainHeader", false, 0, 11},
    // The longest answers: a full header with nine-digit command ids leaves 496 bytes a block
    // (496 + 496 + 242 and 496 + 496 + 8).
    {"FullHeaderLongIds", true, 999999900, 12},
};

class StxCard : public StxDevice, public ::testing::WithParamInterface<CardCase> {
  protected:
    StxCard() : StxDevice([](sim::Profile& p) { p.full_header = GetParam().full_header; }) {}
};

TEST_P(StxCard, WholeCardListedAndReadBlockByBlockMatchesTheFilesOnDisk) {
    connect();
    // Starting the counter at 999999900 makes this case's requests carry nine-digit command ids,
    // which is what shortens its blocks.
    d_.stx.command_id = GetParam().last_id;
    ASSERT_TRUE(stx::exchange(d_, "DIR"));
    EXPECT_EQ(text_of('A'), "EFG99887766");
    EXPECT_EQ(text_of('B'), "EJ_20240301_0007");
    EXPECT_EQ(text_of('C'), "0");

    std::map<std::string, Entry> listed;
    // The first "DPR" sends D1 to start the listing, and each later one sends D0 to continue it.
    // The loop ends when an answer's data section is empty, or once 100 distinct paths have been
    // listed.
    for (int first = 1; listed.size() < 100; first = 0) {
        ASSERT_TRUE(stx::exchange(d_, "DPR", {make_field(std::to_string(first), 'D')}))
            << int(d_.error.number);
        if (d_.stx.answer.data.text.empty()) break;
        auto size = stx::answer_field(d_, 'E');
        auto kind = text_of('G');
        auto path = text_of('H');
        auto date = text_of('F');
        ASSERT_TRUE(size && kind && path && date);
        auto bytes = stx::field_number(*size, 0, UINT32_MAX);
        ASSERT_TRUE(bytes);
        // A kind field G of "1" marks a folder.
        listed[*path] = {*kind == "1", *bytes, *date};
    }
    const auto on_disk = card_on_disk(sim_.card());
    // Paths, sizes, folder flags and dates down to the second must all match the files on disk.
    EXPECT_EQ(listed, on_disk);

    size_t blocks = 0;
    for (const auto& [path, entry] : on_disk) {
        if (entry.folder) continue;
        Bytes content;
        // "DFR" with D1 and the path opens the file and returns its first block. Each following
        // "DFR" with D0 returns the next block, and an empty data section ends the file. n caps
        // the loop at 100 blocks per file.
        ASSERT_TRUE(stx::exchange(d_, "DFR", {make_field("1", 'D'), make_field(path, 'H')}));
        for (int n = 0; !d_.stx.answer.data.text.empty() && n < 100; ++n) {
            auto hex = text_of('I');
            Bytes block;
            ASSERT_TRUE(hex && decode_hex(*hex, block) && !block.empty()) << path;
            EXPECT_LE(block.size(), 500u);
            content.insert(content.end(), block.begin(), block.end());
            ++blocks;
            ASSERT_TRUE(stx::exchange(d_, "DFR", {make_field("0", 'D')})) << path;
        }
        const std::string file = read_file(sim_.card() + path);
        EXPECT_EQ(std::string(content.begin(), content.end()), file) << path;
    }
    // The test counts blocks and so does the simulator, and both totals must agree with the case.
    // For example, PlainHeader reads three receipts of three blocks each, plus two for ALL.BIN,
    // which gives 11. FullHeaderLongIds needs three blocks for ALL.BIN (496 + 496 + 8), which
    // gives 12.
    EXPECT_EQ(blocks, GetParam().blocks);
    EXPECT_EQ(sim_.device().stats().blocks.load(), GetParam().blocks);
}

INSTANTIATE_TEST_SUITE_P(Headers, StxCard, ::testing::ValuesIn(kCardCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct FaultCase {
    const char* name;
    const char* fault;
    uint32_t timeout_s;
    uint8_t error;
    bool reconnect = false;  // the device hung up: the next request needs a new connection
};

// The first three faults are recovered from, giving error 0. A bad CRC gives kBadAnswer. The
// others end with error 64 after the one-second limit.
const FaultCase kFaultCases[] = {
    {"NoiseBeforeTheFrame", "noise:XTR:1:7", kAnswerSeconds, 0},
    {"ForeignCommandIdFirst", "foreign-id:XTR:1", kAnswerSeconds, 0},
    {"UpperCaseDirectionFirst", "upper-direction:XTR:1", kAnswerSeconds, 0},
    {"BadCrc", "crc:XTR:1", kAnswerSeconds, err::kBadAnswer},
    {"NoAnswer", "stall:XTR:1", kTimeoutSeconds, 64},
    // The late answer reaches the next request, which must drop it. It is late by far more than
    // the limit, so a Driver kept off the processor after sending does not take it in.
    {"AnswerPastTheLimit", "stall:XTR:1:2500", kTimeoutSeconds, 64},
    // A closed connection is waited out to the limit, as if the device were silent.
    {"ConnectionDropped", "drop:XTR:1", kTimeoutSeconds, 64, true},
};

// Uses the default simulator profile; each case's fault is added to the simulator before
// connecting.
class StxFault : public StxDevice, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(StxFault, FirstRequestEndsAsExpectedAndTheNextOneIsAnswered) {
    const FaultCase& c = GetParam();
    sim_.add_fault(c.fault);
    connect(Line::tcp, c.timeout_s);

    // The first request is timed so that time-out cases can be shown to have waited out their
    // whole limit.
    auto start = std::chrono::steady_clock::now();
    bool ok = stx::exchange(d_, "XTR", {make_field("", '^')});
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(ok, c.error == 0);
    EXPECT_EQ(d_.error.number, c.error);
    // In every case the extended number and the detail stay empty.
    EXPECT_EQ(d_.error.extended, 0u);
    EXPECT_EQ(d_.error.detail, "");
    if (c.error == 0) {
        EXPECT_TRUE(stx::is_answer_to(d_.stx.answer, 1));
        EXPECT_EQ(text_of('C'), "150");
    }
    // Only the time-out cases use kTimeoutSeconds, so only they check that the full 1000 ms
    // passed.
    if (c.timeout_s == kTimeoutSeconds) {
        EXPECT_TRUE(waited_out(elapsed, 1000ms));
    }

    // After the device hung up, the channel is closed and opened again before the next request.
    if (c.reconnect) {
        close_test_channel(d_);
        ASSERT_TRUE(open_test_channel(d_)) << int(d_.error.number);
    }
    // The second request gets the ten-second limit back and starts with the first request's error
    // cleared.
    set_tcp_timeout(d_, kAnswerSeconds);
    clear_error(d_);
    ASSERT_TRUE(stx::exchange(d_, "XTR", {make_field("", '^')})) << int(d_.error.number);
    // The counter advanced even when the first request failed, so the second answer must carry id
    // 2. The simulator has counted exactly two requests.
    EXPECT_TRUE(stx::is_answer_to(d_.stx.answer, 2));
    EXPECT_EQ(text_of('C'), "150");
    EXPECT_EQ(sim_.device().stats().requests.load(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Faults, StxFault, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct DeviceErrorCase {
    const char* name;
    const char* mnemonic;
    std::vector<std::pair<std::string, uint8_t>> fields;  // text and tag
    uint32_t extended;
    const char* detail;
    const char* served;
    const char* device_text;  // as "YER" gives it, in CP1250 lower case
};

// clang-format off
const std::vector<DeviceErrorCase>& device_error_cases() {
    // A function-local static table serves both the Range in the instantiation below and each
    // test, which indexes it by its parameter.
    static const std::vector<DeviceErrorCase> cases = {
        {"UnknownMnemonic", "SQR", {{"7", 'A'}}, 1, "SQR",
         "SQR A7 -> unknown", "nieznany rozkaz"},
        {"RefusedField", "DFR", {{"5", 'D'}}, 12, "D",
         "DFR D5 -> 12 D", "niepoprawne pole"},
        {"MissingFile", "DFR", {{"1", 'D'}, {"/NOPE.TXT", 'H'}}, 4002, "",
         "DFR D1 H/NOPE.TXT -> error 4002", "b\xB3\xB9" "d otwarcia pliku"},
        {"ListingOutOfSequence", "DPR", {{"0", 'D'}}, 717, "",
         "DPR D0 -> error 717", "niepoprawna kolejno\x9C" "c rozkaz\xF3w"},
    };
    return cases;
}
// clang-format on

// The device does not know "SQR".
class StxDeviceError : public StxDevice, public ::testing::WithParamInterface<size_t> {
  protected:
    // Marks "SQR" unknown so that the first case is refused as an unknown mnemonic. The other
    // cases rely on the simulator's own checks.
    StxDeviceError() : StxDevice([](sim::Profile& p) { p.unknown_requests.insert("SQR"); }) {}
};

TEST_P(StxDeviceError, Gives236AndTheDeviceDescribesItsError) {
    const DeviceErrorCase& c = device_error_cases()[GetParam()];
    connect();
    std::vector<stx::Field> fields;
    for (const auto& [text, tag] : c.fields)
        fields.push_back(make_field(text, tag));
    // A refused request fails with kStxData. Extended holds the device's code and detail holds the
    // mnemonic, the refused tag or nothing. For example, RefusedField gives 12 and "D".
    EXPECT_FALSE(stx::exchange(d_, c.mnemonic, fields));
    EXPECT_EQ(d_.error.number, err::kStxData);
    EXPECT_EQ(d_.error.extended, c.extended);
    EXPECT_EQ(d_.error.detail, c.detail);

    const std::string text =
        "b\xB3\xB9"
        "d nr " +
        std::to_string(c.extended) + " sekcji dane protoko\xB3u MirloSTX";
    std::string described = text;
    // describe_data_error appends the device's own text in parentheses. It gets that text through
    // two further requests, "XHR w" and "YER T<code>", which appear in the served log. The
    // recorded error is left unchanged.
    stx::describe_data_error(d_, described);
    EXPECT_EQ(described, text + " (" + c.device_text + ")");
    EXPECT_EQ(d_.error.number, err::kStxData);
    EXPECT_EQ(d_.error.extended, c.extended);
    EXPECT_EQ(d_.error.detail, c.detail);
    EXPECT_EQ(sim_.served(),
              (std::vector<std::string>{c.served, "XHR w -> ok",
                                        "YER T" + std::to_string(c.extended) + " -> ok"}));
}

// Instantiates one test per table index. The name lambda maps each index to its case name.
INSTANTIATE_TEST_SUITE_P(Cases, StxDeviceError,
                         ::testing::Range<size_t>(0, device_error_cases().size()),
                         [](const auto& info) {
                             return std::string(device_error_cases()[info.param].name);
                         });

}  // namespace
}  // namespace tx::integration
