// SPDX-License-Identifier: MIT
#pragma once
// Fixtures of the viewer's tests: backup folders in the layout the backup command leaves
// (data folder / device folder / backup folder, STATUS.TXT in the device folder), with the
// card made by the simulator's card generator, and texts turned into CP1250 by iconv, so that
// no fixture passes through the code under test.

#include <QTemporaryDir>
#include <cstdint>
#include <string>
#include <string_view>

namespace tx::test {

// UTF-8 text as CP1250 bytes (iconv); aborts on a character CP1250 lacks.
std::string cp1250(std::string_view utf8);

// Writes the bytes, creating missing folders; aborts when it cannot.
void write_file(const std::string& path, std::string_view bytes);

// A file of `size` bytes: `head`, zero bytes (a hole, so no disk is used) and `tail` at the end.
void write_sparse(const std::string& path, std::string_view head, uint64_t size,
                  std::string_view tail);

struct Backup {
    std::string data;                      // data folder
    std::string device;                    // data/EFG99887766
    std::string folder;                    // the backup folder: device/20240301_0007
    std::string status;                    // device/STATUS.TXT
    std::string status_date, status_time;  // written into STATUS.TXT: "YYYY.MM.DD", "hh:mm"
};

// The receipt header of the fixture's STATUS.TXT, as UTF-8.
extern const char* const kHeaderLines[4];
// A CP1250 invoice beside the receipts: relative path and text (as UTF-8).
extern const char* const kInvoicePath;
extern const char* const kInvoiceText;

// A backup of a card of `files` receipts under `root`, with the invoice, and STATUS.TXT
// (CR LF lines, CP1250) unless `with_status` is false. Card files are read-only, as the
// backup leaves them.
Backup make_backup(const std::string& root, uint32_t files, bool with_status = true);

// STATUS.TXT written by the backup's own writer: the header lines above, 150 daily reports and
// 1950 remaining; its date and time are those of the writing (kept in `backup`).
void write_status(Backup& backup);

}  // namespace tx::test
