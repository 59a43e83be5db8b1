// SPDX-License-Identifier: MIT
#include "commands/frame.h"

#include "commands/report.h"
#include "commands/work_files.h"
#include "device/identify.h"
#include "driver/config.h"
#include "driver/errors.h"
#include "driver/server.h"
#include "driver/textfile.h"
#include "driver/translog.h"
#include "link/channel.h"
#include "platform/files.h"

namespace tx {

namespace {

// Logging to TRANS.TXT is on only when that file already exists. The start line points at the last
// logged line when there is one, else it is a fresh time-stamped START line; it later heads each
// trace copy.
void start_logging(Driver& d) {
    d.trans_on = platform::file_exists(d.paths.trans);
    log_trans(d, d.command + " START (" + kVersionText + ")");
    d.start_line = !d.last_logged.empty() ? d.last_logged + " <- patrz " + d.paths.trans
                                          : time_stamp_prefix() + d.command + " START";
}

// The checks run in order and the first failure sets its number: 1–2 for the input name, then 3–5
// only for commands with an output file. E.g. input and output both "A.TXT" gives 5. Reserved
// names are compared by name part, ignoring case.
void check_arguments(Driver& d) {
    if (d.input_name.empty()) return record(d, 1);
    if (is_reserved_name(d, d.input_name)) return record(d, 2);
    if (!d.descriptor.has_output) return;
    if (d.output_name.empty()) return record(d, 3);
    if (is_reserved_name(d, d.output_name)) return record(d, 4);
    if (d.input_name == d.output_name) return record(d, 5);
}

// konfig_in_use is set only on a successful open, so it names the file actually being read.
int open_konfig(Driver& d, const std::string& path) {
    int fd = open_command_file(d, path, 0);
    if (fd >= 0) d.paths.konfig_in_use = path;
    return fd;
}

void open_files(Driver& d) {
    d.files.input = open_command_file(d, d.input_name, 0);
    if (d.files.input < 0) return record(d, 6);
    // KONFIG.$$$ is tried before KONFIG.TXT; 7 is recorded only when neither opens.
    d.files.konfig = open_konfig(d, d.paths.konfig_alt);
    if (d.files.konfig < 0) d.files.konfig = open_konfig(d, d.paths.konfig);
    if (d.files.konfig < 0) return record(d, 7);
    if (d.descriptor.has_output) {
        // Created and closed once first, so a file that cannot be made is told apart from
        // one that is made but held by someone else.
        int probe = open_command_file(d, d.output_name, 1);
        if (probe < 0 || !close_command_file(probe)) return record(d, 8);
        d.files.output = open_command_file(d, d.output_name, 1);
        if (d.files.output < 0) return record(d, 8);
    }
    // RAPORT.TXT is opened last. An earlier failure leaves files.raport closed, and write_report
    // then creates the report itself.
    d.files.raport = open_command_file(d, d.paths.raport, 1);
    if (d.files.raport < 0) return record(d, 9);
}

// 10 at the end of the input file, 11 at a line of another kind.
bool read_input_header(Driver& d, std::string& line) {
    bool stray = false;
    if (read_header_line(d, d.files.input, line, stray)) return true;
    record(d, stray ? 11 : 10);
    return false;
}

std::string association_field(const Driver& d, unsigned n) {
    std::string out;
    field_of(d.assoc.line, n, out);
    return out;
}

void build_header_lines(Driver& d) {
    std::string& h1 = d.header[0];
    h1.clear();
    for (unsigned n = 1; n <= 3; ++n)
        h1 += association_field(d, n) + "\t";
    h1 += date_text() + "\t" + hour_minute_text() + "\t" + d.command + "\t" + kVersionText + "\t" +
          d.input_name;
    if (d.descriptor.has_output) h1 += "\t" + d.output_name;

    std::string& h3 = d.header[2];
    if (d.assoc.identifier.empty())
        h3 = "Mirlo (identyfikator domyslny)";
    else
        h3 = d.assoc.identifier + " (identyfikator z pliku " + d.paths.konfig_in_use + ")";
    if (d.assoc.mux_kind != 0) h3 += "\t" + association_field(d, 5);
    cap_text(h1);
    cap_text(h3);
}

// KONFIG.$$$ first; a search there that finds no data or no device falls back to KONFIG.TXT.
void find_device_association(Driver& d, const std::string& device_number) {
    find_association(d, d.files.konfig, device_number);
    bool from_alt = d.paths.konfig_in_use == d.paths.konfig_alt;
    // The fallback runs only when the search went through KONFIG.$$$ and ended in 13 or 14. The
    // error is cleared so the KONFIG.TXT search decides. If KONFIG.TXT does not open, the 13 or 14
    // stands and the old handle stays.
    if (from_alt && (d.error.number == 13 || d.error.number == 14)) {
        int fd = open_konfig(d, d.paths.konfig);
        if (fd >= 0) {
            close_command_file(d.files.konfig);
            d.files.konfig = fd;
            clear_error(d);
            find_association(d, d.files.konfig, device_number);
        }
    }
    if (failed(d)) return;
    // A negative cts leaves cts_flag as it was.
    if (d.assoc.cts >= 0) d.cts_flag = static_cast<uint8_t>(d.assoc.cts);
    build_header_lines(d);
}

void write_output_header(Driver& d) {
    // 17 is recorded only when write_header failed without recording an error of its own.
    if (d.descriptor.has_output && !write_header(d, d.files.output) && !failed(d)) record(d, 17);
}

void open_association_channel(Driver& d) {
    link::open_channel(d);
    // An open that records no error but leaves the channel closed still fails the command.
    if (!failed(d) && !d.link.channel_open) record(d, err::kChannelNotOpen);
}

// The channel that a server may take away and give back while the command runs.
const ChannelControl kLinkChannel{open_association_channel, link::close_channel};

void open_and_identify(Driver& d) {
    open_association_channel(d);
    if (!failed(d) && d.descriptor.identify) device::identify_device(d);
    // A failed open or identification still gives the output file its header, unless one was
    // already written.
    if (failed(d) && d.descriptor.has_output && !d.output_header_written) {
        write_header(d, d.files.output);
    }
    if (!failed(d) && d.descriptor.verify_number) device::verify_device_number(d);
}

void prepare_command(Driver& d) {
    check_arguments(d);
    if (failed(d)) return;
    open_files(d);
    if (failed(d)) return;
    announce_available(d);

    std::string line, device_number;
    if (!read_input_header(d, line)) return;
    // Field 1 of the first header line is the device number; without it the line counts as one of
    // another kind (11).
    if (!take_field(d, line, 1, device_number)) return record(d, 11);
    d.requested_number = device_number;
    find_device_association(d, device_number);
    if (failed(d)) return;
    // Commands that identify the device do not write the output header here.
    if (!d.descriptor.identify) write_output_header(d);
    if (failed(d)) return;
    // The two remaining header lines must be present (10 or 11 otherwise) before the channel is
    // opened.
    for (int i = 0; i < 2; ++i) {
        if (!read_input_header(d, line)) return;
    }
    open_and_identify(d);
}

}  // namespace

void begin_command(Driver& d, std::string_view name, const CommandDescriptor& descriptor,
                   std::string_view first_argument, std::string_view output_name) {
    // The driver is the process's own and serves every command, so the reset must come before
    // anything is set.
    d.reset_for_command();
    d.channel = &kLinkChannel;
    d.command = name;
    d.descriptor = descriptor;
    d.input_name = first_argument;
    if (descriptor.has_output) d.output_name = output_name;
    // Splitting comes before resolving because the paths depend on the input and server settings
    // names it may set.
    split_file_names(d, first_argument);
    resolve_work_files(d);
    // A failure here (54) skips logging and the prologue. end_command still writes a report,
    // falling back to RAPORT.TXT.
    if (failed(d)) return;
    start_logging(d);
    prepare_command(d);
}

// Closes the command's files, then writes the report, log and trace copies, and only after that
// closes the channel and ends server cooperation. An output close failure becomes kOutputWrite
// only if nothing was recorded before.
int end_command(Driver& d) {
    close_if_open(d.files.input);
    // An output file that did not reach the disk in full is not written.
    if (d.files.output >= 0 && !close_command_file(d.files.output) && !failed(d))
        record(d, err::kOutputWrite);
    close_if_open(d.files.konfig);
    close_if_open(d.files.server);
    for (int& fd : d.files.extra)
        close_if_open(fd);
    finish_report(d);
    link::close_channel(d);
    end_server_cooperation(d);
    return d.error.number;
}

}  // namespace tx
