// SPDX-License-Identifier: MIT
#include "viewer/viewer_support.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "backup/device_folder.h"
#include "backup/status_file.h"
#include "driver/errors.h"
#include "driver/translog.h"
#include "sim/make_card.h"

namespace tx::test {

namespace {

// A fixture failure prints its reason and aborts the whole test process, instead of failing one
// test.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "fixture: %s\n", what.c_str());
    std::abort();
}

// Only regular files get mode 0444. Folders keep their modes, so files in them can still be
// deleted.
void make_read_only(const std::string& root) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) chmod(entry.path().c_str(), 0444);
    }
}

}  // namespace

// The lines are UTF-8 text; write_status converts each to CP1250 and joins them with tabs.
const char* const kHeaderLines[4] = {
    "        PIEKARNIA ŚWIĘTOKRZYSKA",
    "    ul. Źródlana 5, 25-001 Kielce",
    "          NIP 657-123-45-67",
    "   Dziękujemy, zapraszamy ponownie!",
};
const char* const kInvoicePath = "2024/03/03/F0000012.TXT";
// Every line ends in CR LF. Each character must exist in CP1250, since make_backup writes this
// text through cp1250, which aborts otherwise.
const char* const kInvoiceText =
    "FAKTURA VAT nr 12/03/2024\r\n"
    "Nabywca: Zakład Usług Różnych „Łoś”\r\n"
    "Zażółć gęślą jaźń, 2 szt. x 12,50 = 25,00 zł\r\n"
    "ZAŻÓŁĆ GĘŚLĄ JAŹŃ\r\n";

// Converts with iconv and aborts on any character that CP1250 lacks. CP1250 uses one byte per
// character, so twice the input size plus 4 leaves room.
std::string cp1250(std::string_view utf8) {
    iconv_t cd = iconv_open("CP1250", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) fail("iconv has no CP1250");
    std::string in(utf8), out(in.size() * 2 + 4, '\0');
    char* src = in.data();
    char* dst = out.data();
    size_t src_left = in.size(), dst_left = out.size();
    if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1)) {
        fail("not CP1250: " + in);
    }
    iconv_close(cd);
    // dst_left is the part of the buffer iconv left unused, so this trims the output to the
    // converted bytes.
    out.resize(out.size() - dst_left);
    return out;
}

void write_file(const std::string& path, std::string_view bytes) {
    // Missing parent folders are created first.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // A failed open, a short write and a failed close all abort.
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
        std::fclose(f) != 0) {
        fail("cannot write " + path);
    }
}

void write_sparse(const std::string& path, std::string_view head, uint64_t size,
                  std::string_view tail) {
    // ftruncate sets the full length first, so everything between head and tail is a hole that
    // reads as zeros. The tail goes at size - tail.size(), so it must be no longer than size.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && ftruncate(fd, static_cast<off_t>(size)) == 0 &&
              pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
              pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(size - tail.size())) ==
                  static_cast<ssize_t>(tail.size());
    // The descriptor is closed whether or not a step failed, and only then is a failure reported.
    if (fd >= 0) close(fd);
    if (!ok) fail("cannot write " + path);
}

// Writes STATUS.TXT with the backup's own writer and records the date and minute of the write in
// backup, where the status test compares them with what it reads.
void write_status(Backup& backup) {
    std::string header;
    for (const char* line : kHeaderLines)
        header += (header.empty() ? "" : "\t") + cp1250(line);
    const backup::DeviceStatus status{header, 150, "1950"};
    Driver d;
    d.header[0] = "1\tCOM1:115200:STX6:1\t5\t2024.03.01\t14:32\tX000034X\tWIN 10.21.2016\tin";
    d.header[2] = "Mirlo (identyfikator domyslny)";
    // Written again when the minute turned during the writing, so that the time is known.
    do {
        backup.status_date = date_text();
        backup.status_time = hour_minute_text();
        // The error is cleared before each attempt, so a repeat does not inherit the error of the
        // one before.
        clear_error(d);
        // Written as a backup run writes it, holding the device folder.
        backup::DeviceFolder device_folder;
        // write_status_file runs only when take succeeds; any error left in d aborts the fixture.
        if (device_folder.take(d, backup.device))
            backup::write_status_file(d, backup.folder, status, device_folder);
        if (d.error.number != 0) fail("the backup could not write " + backup.status);
    } while (backup.status_date != date_text() || backup.status_time != hour_minute_text());
}

// Lays out data/device/backup folder, with STATUS.TXT in the device folder, one level above the
// backup folder. sim::make_card creates the card files, then the CP1250 invoice and, if asked, the
// status file are added.
Backup make_backup(const std::string& root, uint32_t files, bool with_status) {
    Backup b;
    b.data = root + "/data";
    b.device = b.data + "/EFG99887766";
    b.folder = b.device + "/20240301_0007";
    b.status = b.device + "/STATUS.TXT";
    std::string error;
    if (!sim::make_card({b.folder, files, 700, 3}, error)) fail(error);
    write_file(b.folder + "/" + kInvoicePath, cp1250(kInvoiceText));
    if (with_status) write_status(b);
    // Only files under the backup folder become read-only; STATUS.TXT in the device folder is left
    // as written.
    make_read_only(b.folder);
    return b;
}

}  // namespace tx::test
