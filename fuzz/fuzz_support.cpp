// SPDX-License-Identifier: MIT
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace tx::fuzz {

namespace {

struct ScratchFolder {
    // In memory where there is such a folder: a file rewritten for every input would otherwise
    // wait for the disk (a truncated file is flushed when it is closed).
    ScratchFolder() {
        // The folder goes in /dev/shm only when that is writable and TMPDIR is unset. A set TMPDIR
        // keeps the system's temporary folder. mkdtemp replaces the XXXXXX in the pattern with a
        // fresh name.
        std::filesystem::path base = std::filesystem::temp_directory_path();
        if (::access("/dev/shm", W_OK) == 0 && !std::getenv("TMPDIR")) base = "/dev/shm";
        std::string pattern = (base / "txfuzzXXXXXX").string();
        require(mkdtemp(pattern.data()) != nullptr, "scratch folder made");
        path = pattern;
    }
    // The folder is made on first use through the static in scratch_folder and removed with
    // everything in it at process exit.
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

}  // namespace

// Failed checks abort after naming the check, and the fuzzer reports the abort as a crash for that
// input.
void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

const std::string& scratch_folder() {
    static ScratchFolder folder;
    return folder.path;
}

std::string scratch_path(const std::string& name) {
    return scratch_folder() + "/" + name;
}

// Any earlier content is truncated. write is repeated until every byte is out, because one call
// may write only part of them.
void write_scratch(const std::string& path, std::span<const uint8_t> bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    require(fd >= 0, "scratch file opened");
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        require(n > 0, "scratch file written");
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

// Past the end it returns 0 and consumes nothing, so reading never fails on a short input.
uint8_t Input::byte() {
    if (rest_.empty()) return 0;
    uint8_t b = rest_.front();
    rest_ = rest_.subspan(1);
    return b;
}

// Big-endian: the bytes 0x12, 0x34 give 0x1234. The high byte is read in its own statement because
// the two operands of | are unsequenced.
uint16_t Input::word() {
    uint16_t high = byte();
    return static_cast<uint16_t>(high << 8 | byte());
}

// Near the end it returns fewer than count bytes, and an empty span once nothing is left.
std::span<const uint8_t> Input::take(size_t count) {
    auto part = rest_.first(std::min(count, rest_.size()));
    rest_ = rest_.subspan(part.size());
    return part;
}

// The separator is consumed but not returned. For example, "ab\ncd" gives "ab" and leaves "cd".
// When there is no separator, the whole rest is returned and nothing is left.
std::span<const uint8_t> Input::until(uint8_t separator) {
    size_t n = 0;
    while (n < rest_.size() && rest_[n] != separator)
        ++n;
    auto part = rest_.first(n);
    rest_ = rest_.subspan(std::min(n + 1, rest_.size()));
    return part;
}

}  // namespace tx::fuzz
