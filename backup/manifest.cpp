// SPDX-License-Identifier: MIT
#include "backup/manifest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/files.h"

namespace tx::backup {

namespace {

constexpr char kHex[] = "0123456789abcdef";
// Two hex digits per byte of the 32-byte digest; also the position where the blank after the
// digest must stand.
constexpr size_t kHexDigits = 64;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool needs_escape(std::string_view path) {
    // Only these three characters make a line take the escaped form; every other byte, tabs
    // included, is written as it is.
    return path.find_first_of("\\\n\r") != std::string_view::npos;
}

// sha256sum's escapes: the only three it writes, and the only three it reads back.
std::optional<std::string> unescape(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '\\') {
            out += name[i];
            continue;
        }
        // A backslash at the very end, or before any letter other than the three below, rejects
        // the whole name as malformed.
        if (++i == name.size()) return std::nullopt;
        switch (name[i]) {
            case '\\':
                out += '\\';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            default:
                return std::nullopt;
        }
    }
    return out;
}

// A path the backup writes: the backup folder's name, "/", and plain components.
std::optional<LineProblem> path_problem(std::string_view path, std::string_view backup_name) {
    // With backup name B, B/x/y passes; B alone (the folder itself), C/x and /B/x are outside;
    // B//x and B/./x are not_plain; a .. returns outside at once, even after a not_plain
    // component, since not_plain is only returned after the loop.
    if (path.empty() || path.front() == '/') return LineProblem::outside;
    if (path.find('\0') != std::string_view::npos) return LineProblem::not_plain;
    std::optional<LineProblem> problem;
    size_t start = 0, index = 0;
    for (;; ++index) {
        size_t slash = path.find('/', start);
        std::string_view component = path.substr(start, slash - start);
        // ".." leaves wherever it stands; later components cannot bring the path back in.
        if (component == "..") return LineProblem::outside;
        if (component.empty() || component == ".") problem = LineProblem::not_plain;
        if (index == 0 && component != backup_name) return LineProblem::outside;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    if (index == 0) return LineProblem::outside;  // the backup folder itself
    return problem;
}

// One line without its LF: the entry, or why it is not one. `skip` for an empty line or a
// comment.
std::optional<LineProblem> parse_line(std::string_view line, std::string_view backup_name,
                                      ManifestEntry& entry, bool& skip) {
    skip = false;
    // A CR before the LF is dropped before the blank and comment test, so a line holding only a CR
    // is skipped.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') {
        skip = true;
        return std::nullopt;
    }
    // The leading backslash of an escaped name is removed first, so the digest still starts at
    // position 0.
    const bool escaped = line.front() == '\\';
    if (escaped) line.remove_prefix(1);
    // The shortest line is 67 characters: 64 digits, a blank, a blank or an asterisk, and one
    // character of path.
    if (line.size() < kHexDigits + 3 || line[kHexDigits] != ' ' ||
        (line[kHexDigits + 1] != ' ' && line[kHexDigits + 1] != '*'))
        return LineProblem::malformed;
    for (size_t i = 0; i < entry.digest.size(); ++i) {
        // Byte i comes from characters 2i and 2i+1, high half first: a then 5 give 0xa5.
        int high = hex_value(line[2 * i]), low = hex_value(line[2 * i + 1]);
        if (high < 0 || low < 0) return LineProblem::malformed;
        entry.digest[i] = static_cast<uint8_t>(high << 4 | low);
    }
    std::string_view name = line.substr(kHexDigits + 2);
    if (escaped) {
        auto plain = unescape(name);
        if (!plain) return LineProblem::malformed;
        entry.path = std::move(*plain);
    } else {
        entry.path = std::string(name);
    }
    // A path with a problem still fills entry.path, so the caller can report what was read.
    return path_problem(entry.path, backup_name);
}

}  // namespace

namespace {

// Fetched once: an implicit fetch on every start of a digest costs more than hashing a small
// file.
const EVP_MD* sha256_method() {
    // A function-local static, so the fetch runs once per process; a failed fetch stays null, and
    // every Sha256 is then not good.
    static EVP_MD* const method = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return method;
}

}  // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    // good_ is false when the context, the method or the start fails; updates then do nothing and
    // finish gives nothing.
    good_ =
        context_ && sha256_method() && EVP_DigestInit_ex(context_, sha256_method(), nullptr) == 1;
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(context_);
}

void Sha256::update(const void* bytes, size_t count) {
    if (good_ && count > 0) good_ = EVP_DigestUpdate(context_, bytes, count) == 1;
}

std::optional<Digest> Sha256::finish() {
    Digest digest{};
    unsigned int length = 0;
    bool done = good_ && EVP_DigestFinal_ex(context_, digest.data(), &length) == 1 &&
                length == digest.size();
    // The context is started again whatever the outcome, so one object can hash file after file.
    good_ =
        context_ && sha256_method() && EVP_DigestInit_ex(context_, sha256_method(), nullptr) == 1;
    if (!done) return std::nullopt;
    return digest;
}

std::string manifest_name(std::string_view backup_name) {
    return std::string(backup_name) + ".sha256";
}

std::string manifest_path(std::string_view backup_folder, std::string_view pc_path) {
    // With backup_folder /d/B and pc_path /d/B/./x, the prefix is the 3 characters of /d/ and the
    // result B/x; pc_path equal to /d/B, or /d/Bx/y, gives empty.
    const size_t slash = backup_folder.rfind('/');
    const size_t prefix = slash == std::string_view::npos ? 0 : slash + 1;
    if (pc_path.size() <= backup_folder.size() ||
        pc_path.substr(0, backup_folder.size()) != backup_folder ||
        pc_path[backup_folder.size()] != '/')
        return {};
    std::string out;
    std::string_view rest = pc_path.substr(prefix);
    for (size_t start = 0;;) {
        size_t end = rest.find('/', start);
        std::string_view component = rest.substr(start, end - start);
        // Empty components from doubled slashes and . components are dropped.
        if (component != "." && !component.empty()) {
            if (!out.empty()) out += '/';
            out += component;
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

std::string manifest_line(std::string_view path, const Digest& digest) {
    const bool escaped = needs_escape(path);
    std::string line;
    // Room for the leading backslash, two blanks and the LF beside digits and path; escapes may
    // still grow it.
    line.reserve(kHexDigits + path.size() + 5);
    if (escaped) line += '\\';
    for (uint8_t byte : digest) {
        line += kHex[byte >> 4];
        line += kHex[byte & 0x0F];
    }
    line += "  ";
    for (char c : path) {
        if (escaped && c == '\\') {
            line += "\\\\";
        } else if (escaped && c == '\n') {
            line += "\\n";
        } else if (escaped && c == '\r') {
            line += "\\r";
        } else {
            line += c;
        }
    }
    line += '\n';
    return line;
}

std::string manifest_text(const std::map<std::string, Digest>& files) {
    std::string text;
    for (const auto& [path, digest] : files)
        text += manifest_line(path, digest);
    return text;
}

ParsedManifest parse_manifest(std::string_view text, std::string_view backup_name) {
    ParsedManifest parsed;
    uint32_t number = 0;
    // Every line counts toward the number, skipped ones too, so numbers match the file; text
    // ending in LF yields no empty last line, as the loop stops when start reaches the end.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        ManifestEntry entry;
        bool skip = false;
        auto problem = parse_line(line, backup_name, entry, skip);
        if (skip) continue;
        if (problem) {
            parsed.bad.push_back(
                {number, *problem, *problem == LineProblem::malformed ? "" : entry.path});
            continue;
        }
        entry.line = number;
        parsed.entries.push_back(std::move(entry));
    }
    // A path named twice is taken from its first line.
    std::stable_sort(parsed.entries.begin(), parsed.entries.end(),
                     [](const auto& a, const auto& b) { return a.path < b.path; });
    // Entries were pushed in line order and the sort is stable, so the earliest line of a path
    // comes first and is kept; each later one is reported as duplicate under its own line number.
    std::vector<ManifestEntry> unique;
    unique.reserve(parsed.entries.size());
    for (ManifestEntry& entry : parsed.entries) {
        if (!unique.empty() && unique.back().path == entry.path) {
            parsed.bad.push_back({entry.line, LineProblem::duplicate, entry.path});
            continue;
        }
        unique.push_back(std::move(entry));
    }
    parsed.entries = std::move(unique);
    // Duplicates were appended after the parse problems, so the bad lines are sorted again by line
    // number.
    std::stable_sort(parsed.bad.begin(), parsed.bad.end(),
                     [](const auto& a, const auto& b) { return a.line < b.line; });
    return parsed;
}

int open_untouched(int dir_fd, const char* name, int flags) {
    int fd;
    // The first open asks for O_NOATIME; only EPERM brings a second open without it, and whatever
    // that one gives is returned.
    for (int with = O_NOATIME;; with = 0) {
        do {
            fd = ::openat(dir_fd, name, flags | with | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0 || errno != EPERM || with == 0) return fd;
    }
}

ReadResult read_manifest_file(int dir_fd, const std::string& name, std::string& text, int& error) {
    text.clear();
    error = 0;
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the regular-file check below
    // then refuses it.
    int fd = open_untouched(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        error = errno;
        // Only ENOENT counts as missing; any other errno, including ELOOP for a link under
        // O_NOFOLLOW, is failed.
        return error == ENOENT ? ReadResult::missing : ReadResult::failed;
    }
    struct stat st {};
    ReadResult result = ReadResult::ok;
    if (::fstat(fd, &st) != 0) {
        error = errno;
        result = ReadResult::failed;
    } else if (!S_ISREG(st.st_mode)) {
        result = ReadResult::not_a_file;
    } else if (static_cast<uint64_t>(st.st_size) > kManifestLimit) {
        result = ReadResult::too_large;
    }
    if (result == ReadResult::ok) {
        // The buffer starts at the size fstat gave; a 0-byte file grows to 64 KiB on the first
        // pass and ends when read returns 0.
        text.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        // Read to the end: a file that grew since fstat is read up to the limit.
        while (result == ReadResult::ok) {
            if (got == text.size()) {
                if (text.size() >= kManifestLimit) {
                    result = ReadResult::too_large;
                    break;
                }
                // Grows in 64 KiB steps, never past the limit; a buffer full at the limit ends
                // with too_large.
                text.resize(std::min(kManifestLimit, text.size() + 64 * 1024));
            }
            ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = errno;
                result = ReadResult::failed;
            } else if (n == 0) {
                break;
            } else {
                got += static_cast<size_t>(n);
            }
        }
        text.resize(got);
    }
    ::close(fd);
    // On any result but ok the caller gets no text.
    if (result != ReadResult::ok) text.clear();
    return result;
}

std::optional<Digest> hash_file(int fd, int& error, std::vector<uint8_t>& buffer) {
    constexpr size_t kChunk = 1024 * 1024;
    // The caller's buffer is reused across files and grown to 1 MiB only when smaller, so each
    // file needs no fresh allocation.
    if (buffer.size() < kChunk) buffer.resize(kChunk);
    Sha256 hash;
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            return std::nullopt;
        }
        if (n == 0) break;
        hash.update(buffer.data(), static_cast<size_t>(n));
    }
    auto digest = hash.finish();
    // A digest the library cannot produce is reported as ENOMEM.
    if (!digest) error = ENOMEM;
    return digest;
}

ManifestDraft::ManifestDraft(std::string backup_folder, int device_fd)
    : backup_folder_(std::move(backup_folder)), device_fd_(device_fd) {
    const size_t slash = backup_folder_.rfind('/');
    // With backup_folder /d/B the device folder is /d and path_ /d/B.sha256; a name without a
    // slash uses . as the device folder.
    device_folder_ = slash == std::string::npos ? "." : backup_folder_.substr(0, slash);
    const std::string name =
        slash == std::string::npos ? backup_folder_ : backup_folder_.substr(slash + 1);
    path_ = device_folder_ + "/" + manifest_name(name);
    // Duplicated so that the close below leaves the caller's device_fd open.
    int dir = device_fd_ >= 0 ? ::fcntl(device_fd_, F_DUPFD_CLOEXEC, 0)
                              : ::open(device_folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    std::string text;
    int error = 0;
    // Only a manifest read as ok is used; a missing, refused or oversize one leaves previous_
    // empty, and lines with a problem are dropped. Paths are unique after the parse, so each
    // emplace adds its entry.
    if (read_manifest_file(dir, manifest_name(name), text, error) == ReadResult::ok) {
        for (ManifestEntry& entry : parse_manifest(text, name).entries)
            previous_.emplace(std::move(entry.path), entry.digest);
    }
    ::close(dir);
}

bool ManifestDraft::keep_previous(const std::string& key) {
    auto found = previous_.find(key);
    // Without a previous line files_ is unchanged and the caller must hash the file.
    if (found == previous_.end()) return false;
    files_[key] = found->second;
    return true;
}

void ManifestDraft::before_replacing(const std::string& key) {
    // Only the first replaced file that had a previous line withdraws the manifest; files new to
    // this run leave it in place.
    if (withdrawn_ || !previous_.count(key)) return;
    // Should it stay (a folder that refuses), writing the new one fails the run as well.
    const std::string manifest = from_start(path_.substr(device_folder_.size() + 1));
    const int at = device_fd_ >= 0 ? device_fd_ : AT_FDCWD;
    ::renameat(at, manifest.c_str(), at, withdrawn_manifest_name(manifest).c_str());
    // Set even when the rename fails, so the rename is tried at most once per run.
    withdrawn_ = true;
}

void ManifestDraft::keep_previous_of_present_files() {
    for (const auto& [path, digest] : previous_) {
        // A file this run set or kept already has its line.
        if (files_.count(path)) continue;
        struct stat st {};
        if (device_fd_ < 0) {
            const std::string pc = device_folder_ + "/" + path;
            if (::lstat(pc.c_str(), &st) == 0 && S_ISREG(st.st_mode)) files_.emplace(path, digest);
            continue;
        }
        // No link on the way is followed: a linked folder holds no file of the copy.
        const size_t slash = path.rfind('/');
        size_t reached = 0;
        // A top-level path uses a duplicate of the device folder, so the close below applies to
        // both cases alike.
        const int folder =
            slash == std::string::npos
                ? ::fcntl(device_fd_, F_DUPFD_CLOEXEC, 0)
                : platform::open_folders_below(device_fd_, path.substr(0, slash), false, reached);
        // A folder that cannot be reached drops the line.
        if (folder < 0) continue;
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            files_.emplace(path, digest);
        ::close(folder);
    }
}

std::string ManifestDraft::from_start(const std::string& relative) const {
    // With a descriptor paths stay relative to it; without one they are prefixed with the device
    // folder and resolved from the working folder.
    return device_fd_ >= 0 ? relative : device_folder_ + "/" + relative;
}

}  // namespace tx::backup
