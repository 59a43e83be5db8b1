// SPDX-License-Identifier: MIT
// The command frame end to end on real files: argument checks, working files, RAPORT.TXT,
// TRANS.TXT and the trace copies, byte for byte.

#include "commands/frame.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "commands/report.h"
#include "commands/run_command.h"
#include "commands/work_files.h"
#include "driver/errors.h"
#include "driver/textfile.h"
#include "driver/translog.h"
#include "driver/work_dir_support.h"
#include "platform/files.h"

namespace tx {
namespace {

const std::string kInput = "#1\r\n#\r\n#\r\n";
const std::string kOtherDevice = "$2\tCOM1:9600:MUX0:1\t5\r\n";

// RAPORT.TXT of a command that ended in the prologue, before any line was read.
std::string early_report(const std::string& result, const std::string& counts = "$0\r\n$0\r\n",
                         const std::string& location = "$0\t0\t") {
    return "#\r\n#" + result + "\r\n#\r\n$0\r\n$0\r\n$0\r\n" + counts + "$00000\t00000\r\n" +
           location + "\r\n$0000\r\n";
}

// Time stamps differ from run to run.
std::string without_time(const std::string& text) {
    static const std::regex stamp(R"(\[\d{4}\.\d\d\.\d\d \d\d:\d\d:\d\d\]: )");
    return std::regex_replace(text, stamp, "[T]: ");
}

// A command with an output file that identifies the device, as the queries are.
void no_body(Driver&) {}
const CommandSpec kQuery{"ONrKasy", {true, true, false}, no_body};

class Frame : public test::WorkDir {
  protected:
    void SetUp() override {
        WorkDir::SetUp();
        setenv("TAVRINEX_COM1", (dir_ + "/no-such-port").c_str(), 1);
    }
    int run(const std::string& in, const std::string& out = "OUT") {
        return run_command(d, kQuery, in, out);
    }
    Driver d;
};

TEST_F(Frame, NoInputNameStillWritesTheReport) {
    EXPECT_EQ(run("", "OUT"), 1);
    EXPECT_EQ(read("RAPORT.TXT"), early_report("1\t; brak nazwy pliku wejsciowego"));
}

TEST_F(Frame, MissingAssociationNamesTheKonfigFile) {
    write("IN", kInput);
    write("KONFIG.TXT", kOtherDevice);
    EXPECT_EQ(run("IN"), 14);
    EXPECT_EQ(read("RAPORT.TXT"),
              early_report("14\t; brak skojarzenia w pliku konfiguracji (KONFIG.TXT)",
                           "$1\r\n$0\r\n", "$1\t1\t$2\tCOM1:9600:MUX0:1\t5"));
    EXPECT_EQ(read("OUT"), "");  // created anew, no header before the association
}

TEST_F(Frame, MalformedKonfigLineBeforeTheWantedOne) {
    write("IN", kInput);
    write("KONFIG.TXT", "$X\r\n$1\tCOM1:9600:MUX0:1\t5\r\n");
    EXPECT_EQ(run("IN"), 16);
    EXPECT_EQ(read("RAPORT.TXT"),
              early_report("16\t; niepoprawny format pliku konfiguracji (KONFIG.TXT)",
                           "$1\r\n$0\r\n", "$1\t2\t$X"));
}

TEST_F(Frame, ArgumentAndFileChecks) {
    write("IN", kInput);
    write("KONFIG.TXT", kOtherDevice + "$1\tCOM1:9600:MUX0:1\t5\r\n");
    write("BADHDR", "$1\r\n");
    write("SHORT", "#1\r\n#\r\n");
    std::filesystem::create_directories("sub");
    struct Case {
        std::string in, out;
        int error;
    } cases[] = {
        {"sub/raport.txt", "OUT", 2}, {"IN", "", 3},
        {"IN", "x/KOMENT.TXT", 4},    {"IN", "IN", 5},
        {"MISSING", "OUT", 6},        {"IN", "nodir/OUT", 8},
        {"SHORT", "OUT", 10},         {"BADHDR", "OUT", 11},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.in, c.out), c.error) << c.in << " / " << c.out;
        EXPECT_TRUE(exists("RAPORT.TXT"));
    }
    std::filesystem::remove("KONFIG.TXT");
    EXPECT_EQ(run("IN"), 7);
}

// A server settings file for the working files of the current folder: file name in the result
// line on or off, and the output file's sharing.
std::string server_settings(int name_in_result, int sharing) {
    return "$0dh:0ah\r\n$KONFIG.TXT\r\n$RAPORT.TXT\r\n$KOMENT.TXT\r\n$MODKONF.TXT\r\n"
           "$ECRTBUF.TXT\r\n$0\r\n$0\r\n$0\r\n$" +
           std::to_string(name_in_result) + "\r\n$0\r\n$0\r\n$0\r\n$" + std::to_string(sharing) +
           "\r\n";
}

TEST_F(Frame, SameFileUnderAnotherCaseCannotBeTheOutput) {
    write("IN", kInput);
    write("KONFIG.TXT", kOtherDevice);
    EXPECT_EQ(run("IN", "in"), 8);  // passes the name check, but IN is held open
    EXPECT_EQ(read("IN"), kInput);  // and the refused output did not truncate it
    for (int sharing : {1, 2}) {
        write("SERW", server_settings(1, sharing));
        EXPECT_EQ(run("IN;in;SERW", ""), 8) << sharing;
        EXPECT_EQ(read("IN"), kInput) << sharing;
    }
}

TEST_F(Frame, ResultLineSeparatorFollowsTheChosenFileWhateverTheNameFlag) {
    write("IN", kInput);
    write("KONFIG.TXT", kOtherDevice);
    write("KOMENT.TXT", "13\tinny\r\n");  // no text for 14
    write("SERW", server_settings(0, 0));
    EXPECT_EQ(run("IN;OUT;SERW"), 14);
    EXPECT_EQ(read("RAPORT.TXT"),
              early_report("14\t;", "$1\r\n$0\r\n", "$1\t1\t$2\tCOM1:9600:MUX0:1\t5"));
    struct Case {
        uint8_t number;
        const char* text;
        bool name_flag;
        std::string line;
    } cases[] = {
        {14, "", false, "14\t;"},
        {14, "", true, "14\t; (K.TXT)"},
        {14, "tekst", false, "14\t; tekst"},
        {14, "tekst", true, "14\t; tekst (K.TXT)"},
        {25, "", true, "25"},
        {25, "tekst", false, "25\t; tekst"},
    };
    for (const auto& c : cases) {
        Driver x;
        x.paths.konfig = "K.TXT";
        x.error.number = c.number;
        x.error.last_text = c.text;
        x.name_in_result = c.name_flag;
        EXPECT_EQ(result_line(x), c.line) << c.line;
    }
}

TEST_F(Frame, ReportThatCannotBeOpened) {
    write("IN", kInput);
    write("KONFIG.TXT", kOtherDevice);
    std::filesystem::create_directories("RAPORT.TXT");
    EXPECT_EQ(run("IN"), 9);
}

// The reader of the header lines takes what the report writes, however long its parts are: a
// long KOMENT.TXT text in the result line, a long identifier in header line 3.
TEST_F(Frame, ReportLinesFitOneTextBuffer) {
    write("IN", kInput);
    struct Case {
        std::string konfig, koment;
        int error;
    } cases[] = {
        {kOtherDevice, "14\t" + std::string(4093, 'k') + "\r\n", 14},
        {"$1\tCOM1:9600:MUX0:1\t5\t" + std::string(4070, 'i') + "\r\n", "", 62},
    };
    for (const auto& c : cases) {
        write("KONFIG.TXT", c.konfig);
        std::filesystem::remove("KOMENT.TXT");
        if (!c.koment.empty()) write("KOMENT.TXT", c.koment);
        EXPECT_EQ(run("IN"), c.error);
        for (const std::string& h : d.header)
            EXPECT_LE(h.size(), kTextMax) << c.error;

        Driver reader;
        int fd = open_command_file(reader, "RAPORT.TXT", 0);
        std::string line;
        bool stray = false;
        for (int n = 0; n < 3; ++n) {
            ASSERT_TRUE(read_header_line(reader, fd, line, stray)) << c.error << " line " << n;
            EXPECT_EQ(line, d.header[n]);
        }
        close_command_file(fd);
    }
    EXPECT_EQ(d.header[2].size(), kTextMax);
}

// RAPORT.TXT may not grow past a size the limit is set to, so writing it fails.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit{bytes, old_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
        old_handler_ = signal(SIGXFSZ, SIG_IGN);  // a write past it fails instead of killing
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, old_handler_);
    }

  private:
    rlimit old_{};
    sighandler_t old_handler_{};
};

void quiet_body(Driver&) {}
const CommandSpec kNoIdentification{"ModStart", {false, false, false}, quiet_body};

// COM1 is a pseudo-terminal for as long as it lives.
class Terminal {
  public:
    Terminal() {
        char path[128] = {};
        if (openpty(&master_, &slave_, path, nullptr, nullptr) == 0)
            setenv("TAVRINEX_COM1", path, 1);
    }
    ~Terminal() {
        close(slave_);
        close(master_);
    }
    bool open() const { return master_ >= 0; }

  private:
    int master_ = -1, slave_ = -1;
};

TEST_F(Frame, AnyLineSpeedOpensThePort) {
    Terminal com1;
    ASSERT_TRUE(com1.open());
    d.link.serial->port_delay = 0;
    write("IN", kInput);
    for (const char* speed : {"28800", "14400"}) {
        write("KONFIG.TXT", std::string("$1\tCOM1:") + speed + ":MUX0:1\t5\r\n");
        EXPECT_EQ(run_command(d, kNoIdentification, "IN", ""), 0) << speed;
    }
}

TEST_F(Frame, ReportThatCannotBeWrittenFailsTheCommandInEveryPlace) {
    Terminal com1;
    ASSERT_TRUE(com1.open());
    d.link.serial->port_delay = 0;
    // Header line 1 holds the input name: with a long one the report's first line is over
    // the limit, while the TRANS.TXT lines stay under it.
    const std::string input(200, 'I');
    write(input, kInput);
    write("KONFIG.TXT", "$1\tCOM1:9600:MUX0:1\t5\r\n");
    write("TRANS.TXT", "");
    {
        FileSizeLimit limit(200);
        EXPECT_EQ(run_command(d, kNoIdentification, input, ""), 18);
    }
    EXPECT_FALSE(exists("RAPORT.TXT"));
    EXPECT_EQ(d.error.last_text, error_table_text(18));
    EXPECT_EQ(d.header[1], "18\t; nie mozna pisac do pliku raportu (RAPORT.TXT)");
    EXPECT_EQ(without_time(read("TRANS.TXT")),
              "[T]: ModStart START (WIN 10.21.2016)\r\n"
              "[T]: 18 ; nie mozna pisac do pliku raportu (RAPORT.TXT)\r\n"
              "[T]: ModStart STOP\r\n\r\n");
}

TEST_F(Frame, KonfigAltFallsBackToKonfigTxt) {
    write("IN", kInput);
    write("KONFIG.$$$", kOtherDevice);
    write("KONFIG.TXT", "$1\tCOM1:9600:MUX0:1\t5\r\n");
    // The association is found in KONFIG.TXT; the port does not exist.
    EXPECT_EQ(run("IN"), 62);
    EXPECT_EQ(d.paths.konfig_in_use, "KONFIG.TXT");
    // Header line 1 starts with the association's first three fields.
    EXPECT_EQ(d.header[0].substr(0, 23), "1\tCOM1:9600:MUX0:1\t5\t20");
    EXPECT_EQ(d.header[2], "Mirlo (identyfikator domyslny)");
}

TEST_F(Frame, WorkingFilesFollowTheInputFolderUnlessKonfigIsHere) {
    std::filesystem::create_directories("far");
    d.descriptor = {true, true, false};
    d.input_name = "far/IN";
    resolve_work_files(d);
    EXPECT_EQ(d.paths.raport, "far/RAPORT.TXT");
    EXPECT_EQ(d.paths.konfig_alt, "far/KONFIG.$$$");
    EXPECT_EQ(d.paths.trans, "far/TRANS.TXT");
    write("KONFIG.TXT", "");
    resolve_work_files(d);
    EXPECT_EQ(d.paths.raport, "RAPORT.TXT");
    EXPECT_TRUE(is_reserved_name(d, "elsewhere/raport.TXT"));
    EXPECT_FALSE(is_reserved_name(d, "RAPORT.TXT.bak"));
}

TEST_F(Frame, SemicolonSeparatedNames) {
    struct Case {
        bool has_output;
        std::string first, second, in, out, server;
    } cases[] = {
        {true, "IN;OUT;SERW", "", "IN", "OUT", "SERW"},
        {true, "IN;;SERW", "OUT2", "IN", "OUT2", "SERW"},
        {true, "IN", "OUT", "IN", "OUT", ""},
        {false, "IN;SERW", "", "IN", "", "SERW"},
        {false, "IN;", "", "IN", "", ""},
    };
    for (const auto& c : cases) {
        Driver x;
        x.descriptor.has_output = c.has_output;
        x.input_name = c.first;
        x.output_name = c.second;
        split_file_names(x, c.first);
        EXPECT_EQ(x.input_name, c.in) << c.first;
        EXPECT_EQ(x.output_name, c.out) << c.first;
        EXPECT_EQ(x.server_name, c.server) << c.first;
    }
}

TEST_F(Frame, MirloFolderLogsTheCommandAndKeepsTraceCopies) {
    make_mirlo();
    write("IN", kInput);
    write("KONFIG.TXT", kOtherDevice);
    EXPECT_EQ(run("IN"), 14);
    EXPECT_EQ(without_time(read("MIRLO/TRANS.TXT")),
              "[T]: ONrKasy START (WIN 10.21.2016)\r\n"
              "[T]: 14 ; brak skojarzenia w pliku konfiguracji (KONFIG.TXT)\r\n"
              "[T]: ONrKasy STOP\r\n\r\n");
    std::string trans = mirlo_ + "/TRANS.TXT";
    EXPECT_EQ(without_time(read("MIRLO/$$$/IN.TXT")),
              "[T]: ONrKasy START (WIN 10.21.2016) <- patrz " + trans + "\r\n" + kInput +
                  "[T]: ONrKasy STOP <- patrz " + trans + "\r\n\r\n");
    EXPECT_EQ(without_time(read("MIRLO/$$$/KONFIG.TXT")),
              "[T]: ONrKasy START (WIN 10.21.2016) <- patrz " + trans + "\r\n" + kOtherDevice +
                  "[T]: ONrKasy STOP <- patrz " + trans + "\r\n\r\n");
    EXPECT_TRUE(exists("MIRLO/$$$/RAPORT.TXT"));
    EXPECT_TRUE(exists("MIRLO/$$$/OUT.TXT"));
    EXPECT_FALSE(exists("MIRLO/$$$/SERWKONF.TXT"));

    // A second command appends to the same log and copies.
    EXPECT_EQ(run("IN"), 14);
    std::string log = read("MIRLO/TRANS.TXT");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 8);
}

// The copy holds the source's bytes: a line too long for the line reader is copied as it is,
// and a last line without a terminator gets one.
TEST_F(Frame, TraceCopyKeepsLinesTooLongForTheReader) {
    make_mirlo();
    const std::string input = kInput + "$" + std::string(5000, 'x') + "\r\n\r\n$after";
    write("IN", input);
    write("KONFIG.TXT", kOtherDevice);
    EXPECT_EQ(run("IN"), 14);
    std::string trans = mirlo_ + "/TRANS.TXT";
    EXPECT_EQ(without_time(read("MIRLO/$$$/IN.TXT")),
              "[T]: ONrKasy START (WIN 10.21.2016) <- patrz " + trans + "\r\n" + input +
                  "\r\n[T]: ONrKasy STOP <- patrz " + trans + "\r\n\r\n");
}

TEST_F(Frame, TraceCopiesOfTheReportTheOutputAndTheServerSettings) {
    make_mirlo();
    write("IN", kInput);
    write("KONFIG.TXT", kOtherDevice);
    std::string settings = server_settings(1, 0);
    write("SERW", settings);
    EXPECT_EQ(run("IN;OUT;SERW"), 14);
    std::string trans = mirlo_ + "/TRANS.TXT";
    auto copy = [&](const std::string& lines) {
        return "[T]: ONrKasy START (WIN 10.21.2016) <- patrz " + trans + "\r\n" + lines +
               "[T]: ONrKasy STOP <- patrz " + trans + "\r\n\r\n";
    };
    EXPECT_EQ(without_time(read("MIRLO/$$$/RAPORT.TXT")), copy(read("RAPORT.TXT")));
    EXPECT_EQ(without_time(read("MIRLO/$$$/OUT.TXT")), copy(""));
    EXPECT_EQ(without_time(read("MIRLO/$$$/SERWKONF.TXT")), copy(settings));
}

TEST_F(Frame, WithoutTransLogTheTraceLinesCarryTheirOwnStamp) {
    std::filesystem::create_directories("MIRLO/$$$");
    write("MIRLO/TRANS.TXT", "");
    write("IN", kInput);
    write("KONFIG.TXT", kOtherDevice);
    // Someone holds TRANS.TXT: no line reaches it, so the copies stamp their own lines.
    int holder =
        platform::open_file("MIRLO/TRANS.TXT", platform::OpenMode::read, platform::Share::none);
    ASSERT_GE(holder, 0);
    EXPECT_EQ(run("IN"), 14);
    platform::close_file(holder);
    EXPECT_EQ(read("MIRLO/TRANS.TXT"), "");
    EXPECT_EQ(without_time(read("MIRLO/$$$/IN.TXT")),
              "[T]: ONrKasy START\r\n" + kInput + "[T]: ONrKasy STOP\r\n\r\n");
}

TEST_F(Frame, LogLineIsForgottenWhenTransTxtDoesNotOpen) {
    d.trans_on = true;
    d.paths.trans = "TRANS.TXT";
    log_trans(d, "ONrKasy START (WIN 10.21.2016)");
    EXPECT_EQ(without_time(d.last_logged), "[T]: ONrKasy START (WIN 10.21.2016)");
    int holder = platform::open_file("TRANS.TXT", platform::OpenMode::read, platform::Share::none);
    ASSERT_GE(holder, 0);
    log_trans(d, "ONrKasy STOP");  // someone holds the log: the stop line gets its own stamp
    EXPECT_EQ(d.last_logged, "");
    platform::close_file(holder);
    EXPECT_EQ(without_time(read("TRANS.TXT")), "[T]: ONrKasy START (WIN 10.21.2016)\r\n");
}

}  // namespace
}  // namespace tx
