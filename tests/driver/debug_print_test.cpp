// SPDX-License-Identifier: MIT
// The debug printer: conversions, the part limit and debug.txt.

#include "driver/debug_print.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <vector>

#include "driver/work_dir_support.h"

namespace tx {
namespace {

// Each test gets the working-directory fixture, whose read() returns a file's contents by name, so
// debug.txt can be checked next to the captured stdout.
class DebugPrint : public test::WorkDir {};

TEST_F(DebugPrint, ConversionsGoToStdoutAndDebugTxt) {
    // Five arguments for the five conversions, in order: three texts, a long for %d, then the
    // closing text.
    std::vector<DebugArg> args = {std::string("###DRIVER: "), std::string("X000034X"),
                                  std::string(", PID="), 42L,
                                  std::string(" poslal komunikat AVAILABLE do Serwera ###\n")};
    testing::internal::CaptureStdout();
    debug_print("%s%s%s%d%s", args);
    std::string out = testing::internal::GetCapturedStdout();
    std::string text =
        "***DEBUG*###DRIVER: X000034X, PID=42 poslal komunikat AVAILABLE do Serwera ###\n";
    EXPECT_EQ(out, text);
    // debug.txt gets the same text as stdout, followed by three CRLF pairs.
    EXPECT_EQ(read("debug.txt"), text + "\r\n\r\n\r\n");
}

TEST_F(DebugPrint, WidthsCharactersAndFileNames) {
    std::vector<DebugArg> args = {7L, 'c', std::string("_a")};
    testing::internal::CaptureStdout();
    // %F takes the next text argument, "_a", and prints nothing; it only names the file, so this
    // call writes debug.txt_a instead of debug.txt.
    debug_print("n=%03d ch=%c%F end", args);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "***DEBUG*n=007 ch=c end");
    EXPECT_EQ(read("debug.txt_a"), "***DEBUG*n=007 ch=c end\r\n\r\n\r\n");
    testing::internal::CaptureStdout();
    // With no arguments the text passes unchanged, and debug.txt ends with a single CRLF rather
    // than the three written after the calls above.
    debug_print("plain", {});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "***DEBUG*plain");
    EXPECT_EQ(read("debug.txt"), "***DEBUG*plain\r\n");
}

TEST_F(DebugPrint, WidthCountsDigitsNotTheSign) {
    struct Case {
        const char* format;
        long value;
        const char* printed;
    } cases[] = {
        {"%d", 0, "0"},       {"%d", -5, "-5"},    {"%03d", 7, "007"},
        {"%03d", -7, "-007"}, {"%2d", 123, "123"}, {"%10d", -42, "-0000000042"},
    };
    // The width pads the digits with zeros after the sign. So "%03d" of -7 gives "-007" and "%10d"
    // of -42 gives eleven characters, while a width smaller than the digits cuts nothing ("%2d" of
    // 123).
    for (const auto& c : cases) {
        std::vector<DebugArg> args = {c.value};
        testing::internal::CaptureStdout();
        debug_print(c.format, args);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("***DEBUG*") + c.printed)
            << c.format << " " << c.value;
    }
}

// The console pause is left out of the library: a key waiting on a terminal stays there for the
// program that owns it.
TEST_F(DebugPrint, ReadsNothingFromATerminalOnStandardInput) {
    // The device end of a pseudo-terminal becomes standard input, and "k\n" is written into the
    // other end, so input is waiting before debug_print runs.
    int terminal = -1, device = -1;
    ASSERT_EQ(openpty(&terminal, &device, nullptr, nullptr, nullptr), 0);
    // stdin is saved here and restored at the end, so later tests read from the process's own
    // standard input again.
    const int saved = dup(STDIN_FILENO);
    ASSERT_EQ(dup2(device, STDIN_FILENO), STDIN_FILENO);
    ASSERT_EQ(::write(terminal, "k\n", 2), 2);
    std::vector<DebugArg> args = {1L};
    testing::internal::CaptureStdout();
    debug_print("n=%d", args);
    testing::internal::GetCapturedStdout();
    pollfd waiting{STDIN_FILENO, POLLIN, 0};
    // poll and read confirm that both bytes are still queued after the call, so debug_print
    // consumed nothing; the 2000 ms timeout turns a failure into an error instead of a hang.
    EXPECT_EQ(poll(&waiting, 1, 2000), 1);
    char key[2] = {};
    EXPECT_EQ(::read(STDIN_FILENO, key, 2), 2);
    EXPECT_EQ(key[0], 'k');
    EXPECT_EQ(read("debug.txt"), "***DEBUG*n=1\r\n\r\n\r\n");
    dup2(saved, STDIN_FILENO);
    close(saved);
    close(device);
    close(terminal);
}

TEST_F(DebugPrint, TooManyPartsPrintOnlyTheError) {
    std::string format;
    for (int i = 0; i < 18; ++i)
        format += "%d";
    // Eighteen %d parts with eighteen arguments is the largest call that still prints. The leading
    // "x" in the second call adds a nineteenth, literal part, which counts against the same limit
    // even though it takes no argument.
    std::vector<DebugArg> args(18, 1L);
    testing::internal::CaptureStdout();
    debug_print(format, args);  // 18 parts print
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "***DEBUG*" + std::string(18, '1'));
    testing::internal::CaptureStdout();
    debug_print("x" + format, args);  // 19 parts do not
    // Past the limit only the error text reaches stdout, without the ***DEBUG* prefix.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR: funkcji Printf, za duzo parametrow !!!");
}

}  // namespace
}  // namespace tx
