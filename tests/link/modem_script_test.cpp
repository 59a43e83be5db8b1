// SPDX-License-Identifier: MIT
// The lines of MODKONF.TXT as the modem script takes them, without a modem.

#include <gtest/gtest.h>

#include <string>

#include "link/modem.h"

namespace tx::link {
namespace {

using Kind = ScriptLine::Kind;

// A leading '$' marks a command, and its text is uppercased. Lines starting with ';', empty lines
// and the end are skipped. Any other start, or a too-long line, is refused. A command of 254
// characters is accepted, and 255 is refused.
TEST(ModemScriptLine, DataLinesAreCommandsCommentsAndEmptyLinesAreSkipped) {
    struct Case {
        RawLine raw;
        std::string line;
        Kind kind;
        std::string command;
    };
    const Case cases[] = {
        {RawLine::line, "$AT&F0", Kind::command, "AT&F0"},
        {RawLine::line, "$at+cpin=1234", Kind::command, "AT+CPIN=1234"},
        {RawLine::line, "$", Kind::command, ""},
        {RawLine::line, ";ATZ", Kind::skip, ""},
        {RawLine::empty_line, "", Kind::skip, ""},
        {RawLine::end, "", Kind::skip, ""},
        {RawLine::line, "ATZ", Kind::refused, ""},
        {RawLine::line, "#header", Kind::refused, ""},
        {RawLine::too_long, "", Kind::refused, ""},
        {RawLine::line, "$" + std::string(254, 'A'), Kind::command, std::string(254, 'A')},
        {RawLine::line, "$" + std::string(255, 'A'), Kind::refused, ""},
    };
    for (const auto& c : cases) {
        ScriptLine got = modem_script_line(c.raw, c.line);
        // Streams the line so a failure names its case.
        EXPECT_EQ(got.kind, c.kind) << c.line;
        EXPECT_EQ(got.command, c.command) << c.line;
    }
}

}  // namespace
}  // namespace tx::link
