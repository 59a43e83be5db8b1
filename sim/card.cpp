// SPDX-License-Identifier: MIT
#include "sim/card.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>

namespace tx::sim {

namespace {

// A name is usable as one path component only if it is non-empty, is not "." or "..", and holds no
// control byte, DEL or ':'. The caller has already split on "/" and "\", so neither reaches here.
bool plain_component(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F || c == ':';
    });
}

// Reads through a duplicate of dirfd because closedir also closes the descriptor that fdopendir
// took over, and the caller's dirfd must stay open. Returns an empty list if the duplicate or the
// stream can't be made. Sorting by std::string comparison gives a fixed byte order.
std::vector<std::string> sorted_names(int dirfd) {
    std::vector<std::string> names;
    int fd = dup(dirfd);
    if (fd < 0) return names;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return names;
    }
    while (dirent* e = readdir(dir)) {
        std::string_view n = e->d_name;
        if (n != "." && n != "..") names.emplace_back(n);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// Depth first: a folder entry is pushed before the recursion into it, so each folder precedes its
// contents, e.g. "a", "a/b.txt", "c". Names that vanish between readdir and fstatat are skipped.
void walk(int dirfd, const std::string& prefix, std::vector<CardEntry>& out) {
    for (const std::string& name : sorted_names(dirfd)) {
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW stats a link itself, so a symbolic link is neither S_ISREG nor
        // S_ISDIR and is left out, as are FIFOs, sockets and device nodes.
        if (fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        CardEntry entry;
        entry.path = prefix + name;
        entry.mtime = st.st_mtime;
        if (S_ISREG(st.st_mode)) {
            // Sizes past the 32-bit range are clamped rather than wrapped, e.g. a 5 GiB file is
            // listed as 4294967295 bytes.
            entry.size = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
            out.push_back(entry);
        } else if (S_ISDIR(st.st_mode)) {
            entry.folder = true;
            out.push_back(entry);
            // O_NOFOLLOW refuses the folder if it has become a link since the fstatat. A folder
            // that can't be opened is still listed, only without contents.
            int sub = openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) continue;
            walk(sub, entry.path + "/", out);
            close(sub);
        }
    }
}

}  // namespace

std::string local_date14(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    // The year is taken modulo 10000 so it never takes more than four digits and the text stays 14
    // characters long.
    snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", (tm.tm_year + 1900) % 10000,
             tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

std::string card_path_text(std::string_view path, PathStyle style) {
    // Drive style starts with "A:\", slash style with "/", any other with "\". Every style but
    // slash turns each "/" into "\", e.g. "DEV/a.txt" in drive style becomes "A:\DEV\a.txt".
    std::string out = style == PathStyle::drive ? "A:\\" : style == PathStyle::slash ? "/" : "\\";
    for (char c : path)
        out += (c == '/' && style != PathStyle::slash) ? '\\' : c;
    return out;
}

PathCheck parse_card_path(std::string_view card_path, std::vector<std::string>& components) {
    components.clear();
    // Any leading letter and colon, such as "C:", is dropped.
    if (card_path.size() >= 2 && card_path[1] == ':' &&
        std::isalpha(static_cast<unsigned char>(card_path[0]))) {
        card_path.remove_prefix(2);
    }
    // After the optional drive, the path must begin with a separator, so "a/b" and "" are refused.
    if (card_path.empty() || (card_path[0] != '/' && card_path[0] != '\\')) {
        return PathCheck::refused;
    }
    card_path.remove_prefix(1);
    // A lone "/" or "X:\" names the card root; it is reported as empty, with no components.
    if (card_path.empty()) return PathCheck::empty;
    while (true) {
        // Either separator splits, so "/a\b" gives "a" and "b". An empty component, from "//" or a
        // trailing "/", fails plain_component and refuses the whole path.
        size_t cut = card_path.find_first_of("/\\");
        std::string_view name = card_path.substr(0, cut);
        if (!plain_component(name)) return PathCheck::refused;
        components.emplace_back(name);
        if (cut == std::string_view::npos) return PathCheck::ok;
        card_path.remove_prefix(cut + 1);
    }
}

// Closes what this object held before taking over the other's descriptor. The self-check stops a
// self-move from closing the descriptor it would then keep.
CardFile& CardFile::operator=(CardFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

CardFile::~CardFile() {
    if (fd_ >= 0) close(fd_);
}

// Loops until the span is full, retrying after EINTR and stopping early only when read returns 0,
// so a short count means the file ended. Any other error returns -1, even if some bytes were
// already read.
long CardFile::read(std::span<uint8_t> into) {
    size_t got = 0;
    while (got < into.size()) {
        ssize_t n = ::read(fd_, into.data() + got, into.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<long>(got);
}

std::vector<CardEntry> Card::list() const {
    std::vector<CardEntry> out;
    // A missing or unreadable root gives an empty listing, not an error.
    int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return out;
    walk(fd, "", out);
    close(fd);
    return out;
}

CardFile Card::open(const std::vector<std::string>& components, OpenFailure& failure) const {
    // The file counts as missing until it has been opened. Only an ELOOP from openat, meaning
    // O_NOFOLLOW met a link, makes it refused.
    failure = OpenFailure::missing;
    int dirfd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Each component is opened relative to the previous descriptor, which is then closed, so at
    // most two are open at once. Every component but the last must be a directory. With no
    // components the root itself is left open, and the regular-file check below rejects it.
    for (size_t i = 0; dirfd >= 0 && i < components.size(); ++i) {
        bool last = i + 1 == components.size();
        int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? 0 : O_DIRECTORY);
        int next = openat(dirfd, components[i].c_str(), flags);
        if (next < 0 && errno == ELOOP) failure = OpenFailure::refused;
        close(dirfd);
        dirfd = next;
    }
    if (dirfd < 0) return CardFile();
    struct stat st {};
    // A last component that is a folder or a special file is reported as missing.
    if (fstat(dirfd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(dirfd);
        return CardFile();
    }
    failure = OpenFailure::none;
    // The descriptor now belongs to the CardFile, which closes it.
    return CardFile(dirfd);
}

}  // namespace tx::sim
