// SPDX-License-Identifier: MIT
// What the last command left for its caller: the text of its error, its result with the
// extended value, detail and result path, and the result line of RAPORT.TXT.

#include <algorithm>
#include <string>

#include "driver/errors.h"
#include "platform/guarded.h"
#include "tavrinex/tavrinex.h"

namespace {

// Into a buffer of TAVRINEX_TEXT_BUFFER bytes.
void copy_text(const std::string& text, char* buffer) noexcept {
    const size_t n = std::min<size_t>(text.size(), TAVRINEX_TEXT_BUFFER - 1);
    text.copy(buffer, n);
    buffer[n] = '\0';
}

}  // namespace

extern "C" {

const char* OpisTekstowyOstatniegoNumeruBledu(uint8_t mode) {
    static char buffer[TAVRINEX_TEXT_BUFFER];
    buffer[0] = '\0';
    tx::platform::guarded_void([&] {
        std::string text = tx::process_driver().error.last_text;
        if (!tx::convert_polish_letters(text, 1, 1, mode))
            tx::convert_polish_letters(text, 1, 1, 0);
        copy_text(text, buffer);
    });
    return buffer;
}

void TxLastCommandResult(TavrinexCommandResult* result) {
    if (!result) return;
    const tx::Driver& d = tx::process_driver();
    result->error = d.error.number;
    result->extended = d.error.extended;
    result->protocol_kind = d.assoc.protocol_kind;
    result->com_port = d.assoc.com;
    copy_text(d.error.detail, result->detail);
    copy_text(d.result_path, result->result_path);
}

int TxLastBackupFigures(TavrinexBackupFigures* figures) {
    if (!figures || figures->size < sizeof(TavrinexBackupFigures)) return 0;
    const tx::Driver& d = tx::process_driver();
    const tx::BackupFigures& f = d.backup_figures;
    figures->card_files = f.card_files;
    figures->card_bytes = f.card_bytes;
    figures->copied_files = f.copied_files;
    figures->copied_bytes = f.copied_bytes;
    const std::string unique = d.device.unique_number.value_or(std::string());
    const size_t n = std::min(unique.size(), sizeof figures->unique_number - 1);
    unique.copy(figures->unique_number, n);
    figures->unique_number[n] = '\0';
    return 1;
}

int TxLastResultLine(char* line) {
    if (!line) return 0;
    copy_text(tx::process_driver().header[1], line);
    return 1;
}

}  // extern "C"
