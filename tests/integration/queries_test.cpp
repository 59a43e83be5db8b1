// SPDX-License-Identifier: MIT
// The connection test's commands end to end against every simulated device, over TCP, a
// pseudo-terminal and the in-process line: ONrKasy, ONrUnik and OStatus through their frame,
// their output files byte for byte, and ECRTBUF.TXT as the identification keeps it.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "commands/device_commands.h"
#include "commands/run_command.h"
#include "integration/integration_support.h"

namespace tx::integration {
namespace {

constexpr uint32_t kTimeoutSeconds = 5;
constexpr const char* kFromDevice = "identyfikator odczytany z urzadzenia";
constexpr const char* kFromBuffer = "identyfikator odczytany z urzadzenia i pliku ECRTBUF.TXT";

struct DeviceCase {
    const char* name;
    const char* profile;
    const char* family;  // the association's link: "MUX" (classic) or "STX"
    const char* number;  // the device number, also the input file's
    const char* identifier;
    const char* unique_number;
    // Classic: 48 characters "0", "1" or "?" for "01".."48". MirloSTX: the bits 1, 2, ... of
    // every page the device has, "0" or "1".
    std::string status;
    bool numbered_by_page;  // MirloSTX numbering: 1, 2, ... without padding
    // ECRTBUF.TXT after ONrKasy (which has not read the device number), without "$" and CR LF;
    // empty for a device kept out of it.
    const char* buffer_line;
    uint8_t error = 0;  // what every command ends with
};

// Page by page, the bits of the stx-150 device: page 2 bit 1 and page 4 bit 17.
std::string stx_150_status() {
    std::string bits(6 * 32, '0');
    bits[32 + 0] = '1';
    bits[96 + 16] = '1';
    return bits;
}

// clang-format off
const std::vector<DeviceCase>& device_cases() {
    static const std::vector<DeviceCase> cases = {
        {"Classic116Blocks", "classic-116", "MUX", "01",
         "Ovu 2000 PLU II gen. ver. 05", "ABC 12345678",
         "00011010" "00000000" "00000000" "00000000" "00000000" "????????", false,
         "ABC 12345678\txx\t116\tOvu\t2000\tII\t05\tOvu 2000 PLU II gen. ver. 05"},
        {"Classic100NoBlocks", "classic-100", "MUX", "07",
         "Brisa 1500 PLU II gen. ver. 03", "BCA 87654321",
         "00011100" "00001000" "00000000" "01000000" "????????" "????????", false,
         "BCA 87654321\txx\t100\tBrisa\t1500\tII\t03\tBrisa 1500 PLU II gen. ver. 03"},
        {"Classic101Unique12", "classic-101", "MUX", "02",
         "Brisa 4000 PLU II gen. ver. 01", "DEF123456789",
         "10010000" "00000001" "00000000" "00000000" "????????" "????????", false,
         "DEF123456789\txx\t101\tBrisa\t4000\tII\t01\tBrisa 4000 PLU II gen. ver. 01"},
        {"Classic132ShownAs107", "classic-132", "MUX", "04",
         "Tilo 1800 PLU II gen. ver. 104", "GHI 1234567890",
         "00010010" "00000000" "00100000" "00000000" "????????" "????????", false,
         "GHI 1234567890\txx\t107\tTilo\t1800\tII\t104\tTilo 1800 PLU II gen. ver. 104"},
        {"Classic118Unique9", "classic-118", "MUX", "06",
         "Falin Ovu Prof 2500 PLU ver. 03", "JKL 123456",
         "00010000" "00000000" "00000000" "00000000" "10000001" "01000000", false,
         "JKL 123456\txx\t118\tFalin Ovu Prof\t2500\tII\t03\tFalin Ovu Prof 2500 PLU ver. 03"},
        {"Classic31TypeThrough255", "classic-031", "MUX", "08",
         "Vorta 999 PLU I gen. ver. 02", "MNO11112222",
         "00010100" "00000000" "00000000" "10000000" "????????" "????????", false,
         "MNO11112222\txx\t31\tVorta\t999\tI\t02\tVorta 999 PLU I gen. ver. 02"},
        {"PriceChecker109", "classic-109", "MUX", "09",
         "Sprawdzarka cen 500 PLU ver. 02", "PQR 33334444",
         "01010000" "00000000" "00000000" "00000000" "????????" "????????", false,
         ""},
        {"TextAccess130", "text-130", "MUX", "03",
         "KolnaF E ver. 01", "CDE 11223344",
         "00011000" "00000000" "00000000" "00000000" "????????" "????????", false,
         "CDE 11223344\txx\t130\tKolnaF E\t?????\t0\t01\tKolnaF E ver. 01"},
        {"Resync151", "resync-151", "MUX", "05",
         "Quenta NPB family 3000 PLU ver. 03", "HIJ123456",
         "00011100" "00000000" "00000000" "00000000" "00000000" "10000000", false,
         "HIJ123456\txx\t151\tQuenta NPB family\t3000\tII\t03\tQuenta NPB family 3000 PLU ver. 03"},
        {"Stx150", "stx-150", "STX", "12",
         "Mirlo Vento ver. 02", "EFG99887766", stx_150_status(), true,
         "EFG99887766\txx\t150\tMirlo Vento\t?????\t0\t02\tMirlo Vento ver. 02"},
        {"Stx150OnClassicLink", "stx-150", "MUX", "12",
         "Mirlo Vento ver. 02", "EFG99887766", stx_150_status(), true,
         "EFG99887766\txx\t150\tMirlo Vento\t?????\t0\t02\tMirlo Vento ver. 02"},
        {"Classic104UniqueNumberRefused", "classic-104-no113", "MUX", "10",
         "", "", "", false, "", 101},
    };
    return cases;
}
// clang-format on

struct QueriesParam {
    Line line;
    size_t index;
};

class Queries : public ::testing::TestWithParam<QueriesParam> {
  protected:
    Queries()
        : c_(device_cases()[GetParam().index]), sim_(c_.profile), line_(sim_, GetParam().line) {
        konfig_ = konfig_line(line_, c_.number, c_.family, kTimeoutSeconds);
        folder_.write("KONFIG.TXT", konfig_.text);
        folder_.write("in1", std::string("#") + c_.number + "\r\n#\r\n#\r\n");
    }

    // The output file the command should leave: its header (line 3 the identification, or the
    // association's identifier when it failed) and the data lines.
    std::string expected_output(const char* command, const std::string& source,
                                const std::vector<std::string>& data) const {
        std::string out = std::string("#") + c_.number + "\t" + konfig_.channel + "\t" +
                          std::to_string(kTimeoutSeconds) + "\tDATE\tTIME\t" + command +
                          "\tWIN 10.21.2016\tin1\tout\r\n#\r\n#";
        out += c_.error == 0 ? std::string(c_.identifier) + " (" + source + ")"
                             : "MIRLO (identyfikator z pliku KONFIG.TXT)";
        if (!konfig_.extras.empty()) out += "\t" + konfig_.extras;
        out += "\r\n";
        if (c_.error == 0) {
            for (const auto& line : data)
                out += "$" + line + "\r\n";
        }
        return out;
    }

    std::vector<std::string> status_lines() const {
        std::vector<std::string> out;
        for (size_t i = 0; i < c_.status.size(); ++i) {
            char number[16];
            std::snprintf(number, sizeof number, c_.numbered_by_page ? "%zu" : "%02zu", i + 1);
            out.push_back(std::string(number) + "\t" + c_.status[i]);
        }
        return out;
    }

    // Runs the command and compares its output file.
    void run(const CommandSpec& command, const std::string& source,
             const std::vector<std::string>& data) {
        SCOPED_TRACE(command.name);
        EXPECT_EQ(run_command(d_, command, "in1", "out"), c_.error);
        EXPECT_EQ(without_date_and_time(folder_.read("out")),
                  expected_output(command.name, source, data));
    }

    std::string buffer() const { return folder_.read("ECRTBUF.TXT"); }

    const DeviceCase& c_;
    SimDevice sim_;
    SimLine line_;
    CommandFolder folder_;
    KonfigLine konfig_;
    Driver d_;
};

TEST_P(Queries, CommandsAndTheirOutputFiles) {
    const bool buffered = *c_.buffer_line != '\0';
    run(kONrKasy, kFromDevice, {c_.number});
    EXPECT_EQ(buffer(), buffered ? std::string("$") + c_.buffer_line + "\r\n" : "");

    // Found again by the next commands.
    const std::string again = buffered ? kFromBuffer : kFromDevice;
    run(kONrUnik, again, {c_.unique_number});
    run(kOStatus, again, status_lines());
    EXPECT_EQ(buffer(), buffered ? std::string("$") + c_.buffer_line + "\r\n" : "");
}

// A line of this unique number whose identifier no longer fits its items is dropped with the
// whole file and the device read again; ONrUnik checks the device number, so the fresh line
// carries it. A device that cannot be identified leaves the file as it was.
TEST_P(Queries, StaleBufferLineIsReplaced) {
    const std::string file = std::string("$OTHER\txx\t1\tX\t?????\tI\t01\tX ver. 01\r\n$") +
                             c_.unique_number + "\txx\t1\tX\t?????\tI\t01\tY\r\n";
    folder_.write("ECRTBUF.TXT", file);
    run(kONrUnik, kFromDevice, {c_.unique_number});

    std::string fresh = c_.buffer_line;
    if (!fresh.empty()) {
        fresh.replace(fresh.find("\txx\t"), 4, std::string("\t") + c_.number + "\t");
        fresh = "$" + fresh + "\r\n";
    }
    EXPECT_EQ(buffer(), c_.error != 0 ? file : fresh);
    EXPECT_EQ(folder_.exists("ECRTBUF.TXT"), c_.error != 0 || !fresh.empty());
}

std::vector<QueriesParam> queries_params() {
    std::vector<QueriesParam> out;
    for (Line line : {Line::tcp, Line::pty, Line::inproc}) {
        for (size_t i = 0; i < device_cases().size(); ++i)
            out.push_back({line, i});
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Devices, Queries, ::testing::ValuesIn(queries_params()),
                         [](const auto& info) {
                             return std::string(device_cases()[info.param.index].name) + "_" +
                                    line_name(info.param.line);
                         });

}  // namespace
}  // namespace tx::integration
