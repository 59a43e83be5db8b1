// SPDX-License-Identifier: MIT
#include "commands/work_files.h"

#include "driver/config.h"
#include "driver/errors.h"
#include "driver/translog.h"
#include "platform/ascii.h"
#include "platform/env.h"
#include "platform/files.h"

namespace tx {

using platform::directory_part;
using platform::name_part;

namespace {

// Returns the k-th semicolon-separated part, counting from 1, or an empty string when there are
// fewer parts. E.g. in "IN.TXT;OUT.TXT;S.TXT", k=2 gives "OUT.TXT" and k=4 gives "".
std::string part(std::string_view text, unsigned k) {
    size_t pos = 0;
    for (unsigned i = 1; i < k; ++i) {
        size_t sep = text.find(';', pos);
        if (sep == std::string_view::npos) return {};
        pos = sep + 1;
    }
    size_t end = text.find(';', pos);
    return std::string(text.substr(pos, end == std::string_view::npos ? end : end - pos));
}

// A KONFIG.TXT in the current directory makes the base empty, so work files are relative.
// Otherwise they sit beside the input file.
std::string base_directory(const Driver& d) {
    if (platform::file_exists("KONFIG.TXT")) return {};
    return directory_part(d.input_name);
}

// The second file of the sales/returns buffer names: the output file, else the server
// settings file of a command without an output file.
std::string second_file_name(const Driver& d) {
    return name_part(d.descriptor.has_output ? d.output_name : d.server_name);
}

// Adds a trailing '/' unless the path is empty or already ends in one.
std::string with_separator(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

void create_trace_files(const Driver& d) {
    if (!platform::is_directory(d.paths.trace_dir)) platform::make_directories(d.paths.trace_dir);
    if (!platform::file_exists(d.paths.trans)) {
        int fd = open_log_file(d.paths.trans);
        if (fd >= 0) platform::close_file(fd);
    }
}

}  // namespace

// Parts are read from last to first, and an empty part leaves its name unchanged. E.g. a command
// without output given "A;S" gets server_name "S" and input_name "A". With output, "A;B;S" gives
// input A, output B, server S. A first argument without ';' becomes the whole input name.
void split_file_names(Driver& d, std::string_view first) {
    std::string* names[] = {&d.input_name, &d.output_name, &d.server_name};
    unsigned last = d.descriptor.has_output ? 3 : 2;
    for (unsigned k = last; k >= 1; --k) {
        std::string value = part(first, k);
        if (value.empty()) continue;
        // The last part names the server settings file whatever the command's arity.
        *(k == last ? names[2] : names[k - 1]) = value;
    }
}

void resolve_work_files(Driver& d) {
    WorkPaths& p = d.paths;
    // A missing input name leaves the base empty rather than looking for KONFIG.TXT.
    std::string base = d.input_name.empty() ? std::string() : base_directory(d);
    if (!d.server_name.empty()) {
        // A server settings file supplies the work paths itself; failing to read it records 54 and
        // stops resolution.
        if (!read_server_settings(d, d.server_name)) {
            record(d, 54);
            return;
        }
    } else {
        p.konfig = base + "KONFIG.TXT";
        p.raport = base + "RAPORT.TXT";
        p.koment = base + "KOMENT.TXT";
        p.modkonf = base + "MODKONF.TXT";
        p.ecrtbuf = base + "ECRTBUF.TXT";
    }
    // KONFIG.$$$ and the sales, returns, sorter and packer files go in RAPORT.TXT's folder. The
    // sorter and packer names come from the input file.
    std::string raport_dir = directory_part(p.raport);
    p.konfig_alt = raport_dir + "KONFIG.$$$";
    std::string second = second_file_name(d);
    std::string input = name_part(d.input_name);
    p.file_sales = raport_dir + "~FILE_SALES_" + second;
    p.flag_sales = raport_dir + "~FLAG_SALES_" + second;
    p.file_returns = raport_dir + "~FILE_RETURNS_" + second;
    p.flag_returns = raport_dir + "~FLAG_RETURNS_" + second;
    p.file_sorter = raport_dir + "~FILE_SORTER_" + input;
    p.file_paker = raport_dir + "~FILE_PAKER_" + input;
    // A MIRLO folder switches the TRANS.TXT log and the trace copies on for every command.
    std::string mirlo = platform::mirlo_dir();
    bool mirlo_present = platform::is_directory(mirlo);
    // Logs go to the MIRLO folder when it exists, else next to RAPORT.TXT.
    p.log_dir = mirlo_present ? with_separator(mirlo) : raport_dir;
    p.testydf = p.log_dir + "TESTYDF.TXT";
    p.trans = p.log_dir + "TRANS.TXT";
    p.trace_dir = p.log_dir + "$$$/";
    if (mirlo_present) create_trace_files(d);
}

// Only name parts are compared, ignoring case, so "x/raport.txt" matches a RAPORT.TXT in any
// folder. Unset paths are skipped.
bool is_reserved_name(const Driver& d, std::string_view name) {
    const WorkPaths& p = d.paths;
    const std::string* reserved[] = {
        &p.konfig,      &p.konfig_alt, &p.raport,     &p.koment,       &p.modkonf,
        &p.ecrtbuf,     &p.file_sales, &p.flag_sales, &p.file_returns, &p.flag_returns,
        &p.file_sorter, &p.file_paker, &p.testydf,    &p.trans};
    std::string wanted = name_part(name);
    for (const std::string* r : reserved) {
        if (!r->empty() && platform::equal_ignoring_case(name_part(*r), wanted)) return true;
    }
    return false;
}

}  // namespace tx
