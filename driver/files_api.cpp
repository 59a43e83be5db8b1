// SPDX-License-Identifier: MIT
// The exported command-file operations: a C skin over driver/textfile.h on the process's
// Driver state. Nothing thrown inside leaves through the C interface.

#include <algorithm>
#include <cstring>
#include <string>

#include "driver/textfile.h"
#include "platform/guarded.h"
#include "tavrinex/tavrinex.h"

namespace {

using tx::platform::guarded;

tx::Driver& driver() {
    return tx::process_driver();
}

// Copies a line into a caller's buffer of TAVRINEX_TEXT_BUFFER bytes.
void copy_out(const std::string& text, char* out) {
    if (!out) return;
    size_t n = std::min(text.size(), static_cast<size_t>(TAVRINEX_TEXT_BUFFER - 1));
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// A line that cannot be read whole (out of memory) comes back empty, as a failed read.
template <typename Reader>
int read_line(int32_t handle, char* line, uint8_t* stray, Reader reader) noexcept {
    if (line) line[0] = '\0';
    if (stray) *stray = 0;
    return guarded(0, [&] {
        std::string text;
        bool is_stray = false;
        bool ok = reader(driver(), handle, text, is_stray);
        copy_out(text, line);
        if (stray) *stray = is_stray ? 1 : 0;
        return ok ? 1 : 0;
    });
}

}  // namespace

extern "C" {

int OtwartoPlik(int32_t* handle, const char* name, uint8_t mode) {
    if (!handle) return 0;
    *handle = -1;
    return guarded(0, [&] {
        *handle = name ? tx::open_command_file(driver(), name, mode) : -1;
        return *handle >= 0 ? 1 : 0;
    });
}

int ZamknieciePliku(int32_t* handle) {
    if (!handle) return 0;
    return guarded(0, [&] {
        int fd = *handle;
        bool ok = tx::close_command_file(fd);
        *handle = fd;
        return ok ? 1 : 0;
    });
}

int Moje_feof(int32_t handle) {
    return guarded(0, [&] { return tx::at_end_of_file(handle) ? 1 : 0; });
}

int OdczytanoZPlikuKonkretnaLinie(int32_t handle, char marker, char* line, uint8_t* stray) {
    return read_line(handle, line, stray, [marker](tx::Driver& d, int fd, std::string& l, bool& s) {
        return tx::read_typed_line(d, fd, marker, l, s);
    });
}

int OdczytanoZPlikuLinieDanych(int32_t handle, char* line, uint8_t* stray) {
    return read_line(handle, line, stray, tx::read_data_line);
}

int OdczytanoZPlikuLinieNaglowka(int32_t handle, char* line, uint8_t* stray) {
    return read_line(handle, line, stray, tx::read_header_line);
}

int ZapisanoDoPlikuLinie(int32_t handle, const char* text) {
    return guarded(0, [&] { return text && tx::write_line(driver(), handle, text) ? 1 : 0; });
}

int ZapisanoDoPlikuNaglowek(int32_t handle) {
    return guarded(0, [&] { return tx::write_header(driver(), handle) ? 1 : 0; });
}

int ZapisanoDoPlikuLinieDanych(int32_t handle, const char* text) {
    return guarded(0, [&] { return text && tx::write_data_line(driver(), handle, text) ? 1 : 0; });
}

}  // extern "C"
