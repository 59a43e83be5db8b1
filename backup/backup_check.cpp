// SPDX-License-Identifier: MIT
#include "backup/backup_check.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

#include "backup/device_folder.h"

namespace tx::backup {

namespace {

constexpr size_t kChunk = 1024 * 1024;

class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    int get() const { return fd_; }

  private:
    int fd_;
};

// Every folder and file is opened with open_untouched(): the check leaves even the access times
// as they were where the system allows.

// The device folder and the backup folder's name of the folder as named; nothing for a path
// that names no folder below another ("/", "").
struct Place {
    std::string device, name;
};

std::optional<Place> place_of(std::string folder, int& error) {
    error = EINVAL;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    size_t slash = folder.rfind('/');
    std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
    if (name == "." || name == "..") {
        // "." names the folder it stands in: its own name is needed for the manifest's.
        char resolved[PATH_MAX];
        if (!::realpath(folder.c_str(), resolved)) {
            error = errno;
            return std::nullopt;
        }
        folder = resolved;
        slash = folder.rfind('/');
        name = folder.substr(slash + 1);
    }
    if (name.empty() || name == "/") return std::nullopt;
    std::string device = slash == std::string::npos ? "."
                         : slash == 0               ? "/"
                                                    : folder.substr(0, slash);
    return Place{device, name};
}

// Whether a backup run holds the device folder now. The lock is only tried, never kept, so a
// run that starts a moment later is not stopped by the check.
bool backup_running(int device_fd) {
    Descriptor lock(open_untouched(device_fd, kLockFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
    if (lock.get() < 0) return false;
    if (::flock(lock.get(), LOCK_SH | LOCK_NB) == 0) {
        ::flock(lock.get(), LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

// The manifest as it stood: a run that replaced it during the check changed it.
struct ManifestStamp {
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec changed {};
    bool operator==(const ManifestStamp& other) const {
        return device == other.device && inode == other.inode &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

ManifestStamp stamp_of(int device_fd, const std::string& manifest) {
    struct stat st {};
    if (::fstatat(device_fd, manifest.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
    return {st.st_dev, st.st_ino, st.st_ctim};
}

// A run withdrew the manifest (manifest.h) and did not end with a new one.
bool withdrawn(int device_fd, const std::string& manifest) {
    struct stat st {};
    return ::fstatat(device_fd, withdrawn_manifest_name(manifest).c_str(), &st,
                     AT_SYMLINK_NOFOLLOW) == 0;
}

// What stands in the backup folder, keyed by its path relative to the device folder.
struct Found {
    enum Kind { file, folder, other } kind = file;
    uint64_t size = 0;
    int error = 0;  // a folder that could not be listed
};
using FoundMap = std::map<std::string, Found>;

// False when the tree goes deeper than kMaxCheckDepth: such a tree is refused as a whole, the
// stack of the walk bounded.
bool walk(int dir_fd, const std::string& prefix, FoundMap& found, size_t depth = 1) {
    if (depth > kMaxCheckDepth) return false;
    int listing_fd = ::dup(dir_fd);
    DIR* dir = listing_fd < 0 ? nullptr : ::fdopendir(listing_fd);
    if (!dir) {
        if (listing_fd >= 0) ::close(listing_fd);
        found[prefix.substr(0, prefix.size() - 1)] = {Found::folder, 0, errno};
        return true;
    }
    std::vector<std::string> folders;
    for (;;) {
        errno = 0;
        dirent* e = ::readdir(dir);
        if (!e) {
            if (errno != 0) found[prefix.substr(0, prefix.size() - 1)].error = errno;
            break;
        }
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        Found item;
        if (::fstatat(dir_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            item.kind = Found::other;
        } else if (S_ISREG(st.st_mode)) {
            item.size = static_cast<uint64_t>(st.st_size);
        } else if (S_ISDIR(st.st_mode)) {
            item.kind = Found::folder;
            folders.emplace_back(name);
        } else {
            item.kind = Found::other;
        }
        found[prefix + std::string(name)] = item;
    }
    ::closedir(dir);
    for (const std::string& name : folders) {
        const std::string path = prefix + name;
        Descriptor sub(
            open_untouched(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK));
        if (sub.get() < 0) {
            found[path].error = errno;
            continue;
        }
        if (!walk(sub.get(), path + "/", found, depth + 1)) return false;
    }
    return true;
}

// The folders of the path being hashed, opened one component at a time from the backup folder
// without following a link; kept open for the next path, which is usually in the same folder.
class FolderChain {
  public:
    explicit FolderChain(int root) : root_(root) {}

    // Opens `path`'s file (relative to the device folder, the backup folder's name first).
    int open_file(const std::string& path, int& error) {
        std::vector<std::string> parts;
        for (size_t start = path.find('/') + 1;;) {
            size_t slash = path.find('/', start);
            parts.push_back(path.substr(start, slash - start));
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
        const size_t folders = parts.size() - 1;
        size_t keep = 0;
        while (keep < folders && keep < names_.size() && names_[keep] == parts[keep])
            ++keep;
        names_.resize(keep);
        fds_.resize(keep);
        for (size_t i = keep; i < folders; ++i) {
            int fd = open_untouched(current(), parts[i].c_str(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK);
            if (fd < 0) {
                error = errno;
                return -1;
            }
            names_.push_back(parts[i]);
            fds_.emplace_back(fd);
        }
        int fd = open_untouched(current(), parts.back().c_str(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) error = errno;
        return fd;
    }

  private:
    int current() const { return fds_.empty() ? root_ : fds_.back().get(); }

    int root_;
    std::vector<std::string> names_;
    std::vector<Descriptor> fds_;
};

bool later(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

class Check {
  public:
    Check(const CheckCallbacks& callbacks, CheckSummary& summary)
        : callbacks_(callbacks), summary_(summary) {}

    // A quick check: files written to after `written` count as changed.
    void quick(const struct timespec& written) { quick_ = written; }

    void report(const CheckItem& item) {
        switch (item.state) {
            case CheckState::matches:
                ++summary_.matching;
                break;
            case CheckState::changed:
                ++summary_.changed;
                break;
            case CheckState::missing:
                ++summary_.missing;
                break;
            case CheckState::not_listed:
                ++summary_.not_listed;
                break;
            case CheckState::unreadable:
                ++summary_.unreadable;
                break;
            case CheckState::bad_line:
            case CheckState::refused_line:
                ++summary_.bad_lines;
                break;
        }
        if (callbacks_.item) callbacks_.item(item);
    }

    // False when the caller asked to stop.
    bool progress() {
        return !callbacks_.progress || callbacks_.progress(summary_.bytes_checked, total_);
    }

    // Hashes one file; false when the caller asked to stop.
    bool hash(FolderChain& chain, const ManifestEntry& entry) {
        CheckItem item{CheckState::unreadable, entry.path, entry.line};
        Descriptor fd(chain.open_file(entry.path, item.error));
        struct stat st {};
        if (fd.get() >= 0 && ::fstat(fd.get(), &st) != 0) item.error = errno;
        if (fd.get() < 0 || item.error != 0 || !S_ISREG(st.st_mode)) {
            report(item);
            return true;
        }
        if (quick_) {
            // Written to after its checksums: its content time and its inode time both later.
            // A copy of the backup elsewhere (cp -a, rsync -a) renews only the inode time; a
            // device whose clock is ahead gives a later content time only.
            item.state = later(st.st_mtim, *quick_) && later(st.st_ctim, *quick_)
                             ? CheckState::changed
                             : CheckState::matches;
            report(item);
            return true;
        }
        Sha256 sha;
        for (;;) {
            ssize_t n = ::read(fd.get(), buffer_.data(), buffer_.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                item.error = errno;
                report(item);
                return true;
            }
            if (n == 0) break;
            sha.update(buffer_.data(), static_cast<size_t>(n));
            summary_.bytes_checked += static_cast<uint64_t>(n);
            if (!progress()) return false;
        }
        auto digest = sha.finish();
        if (!digest) {
            item.error = ENOMEM;
        } else {
            item.state = *digest == entry.digest ? CheckState::matches : CheckState::changed;
        }
        report(item);
        return true;
    }

    // Every line's file and every file of the folder, by path; false when stopped.
    bool compare(int backup_fd, const std::vector<ManifestEntry>& entries, const FoundMap& found) {
        for (const ManifestEntry& entry : entries) {
            auto at = found.find(entry.path);
            if (at != found.end() && at->second.kind == Found::file) total_ += at->second.size;
        }
        if (!progress()) return false;
        buffer_.resize(kChunk);
        FolderChain chain(backup_fd);
        auto next = entries.begin();
        auto here = found.begin();
        while (next != entries.end() || here != found.end()) {
            if (here == found.end() || (next != entries.end() && next->path <= here->first)) {
                const bool there = here != found.end() && next->path == here->first;
                if (there && here->second.kind == Found::file) {
                    if (!hash(chain, *next)) return false;
                } else if (there) {
                    report({CheckState::unreadable, next->path, next->line, here->second.error});
                } else {
                    report(absent(*next, found));
                }
                if (there) ++here;
                ++next;
                if (!progress()) return false;
                continue;
            }
            const Found& item = here->second;
            if (item.kind != Found::folder) {
                report({CheckState::not_listed, here->first});
            } else if (item.error != 0) {
                report({CheckState::unreadable, here->first, 0, item.error});
            }
            ++here;
        }
        return true;
    }

  private:
    // A line's file not found: missing, unless a folder on its way could not be listed. The
    // backup folder itself is in the map only when it could not be listed.
    static CheckItem absent(const ManifestEntry& entry, const FoundMap& found) {
        const size_t first = entry.path.find('/');
        for (size_t slash = first; slash != std::string::npos;
             slash = entry.path.find('/', slash + 1)) {
            auto folder = found.find(entry.path.substr(0, slash));
            if (folder == found.end() && slash == first) continue;
            if (folder == found.end() || folder->second.kind != Found::folder) break;
            if (folder->second.error != 0)
                return {CheckState::unreadable, entry.path, entry.line, folder->second.error};
        }
        return {CheckState::missing, entry.path, entry.line};
    }

    const CheckCallbacks& callbacks_;
    CheckSummary& summary_;
    std::optional<struct timespec> quick_;
    uint64_t total_ = 0;
    std::vector<uint8_t> buffer_;
};

CheckSummary fail(CheckSummary summary, CheckOutcome outcome, int error) {
    summary.outcome = outcome;
    summary.error = error;
    return summary;
}

}  // namespace

CheckSummary check_backup_folder(const std::string& backup_folder, const CheckCallbacks& callbacks,
                                 CheckDepth depth) {
    CheckSummary summary;
    int error = 0;
    auto place = place_of(backup_folder, error);
    if (!place) return fail(summary, CheckOutcome::failed, error);
    const std::string manifest = manifest_name(place->name);
    summary.manifest = (place->device == "/" ? "" : place->device) + "/" + manifest;

    Descriptor device(open_untouched(AT_FDCWD, place->device.c_str(), O_RDONLY | O_DIRECTORY));
    if (device.get() < 0) return fail(summary, CheckOutcome::failed, errno);
    if (backup_running(device.get())) return fail(summary, CheckOutcome::busy, 0);
    const ManifestStamp stamp_before = stamp_of(device.get(), manifest);
    // The folder as named, a link included: the user chose it. Nothing below it is followed.
    Descriptor folder(open_untouched(device.get(), place->name.c_str(), O_RDONLY | O_DIRECTORY));
    if (folder.get() < 0) return fail(summary, CheckOutcome::failed, errno);

    std::string text;
    switch (read_manifest_file(device.get(), manifest, text, error)) {
        case ReadResult::ok:
            break;
        case ReadResult::missing:
            return fail(summary,
                        withdrawn(device.get(), manifest) ? CheckOutcome::withdrawn
                                                          : CheckOutcome::no_manifest,
                        0);
        case ReadResult::not_a_file:
            return fail(summary, CheckOutcome::failed, EINVAL);
        case ReadResult::too_large:
            return fail(summary, CheckOutcome::failed, EFBIG);
        case ReadResult::failed:
            return fail(summary, CheckOutcome::failed, error);
    }
    ParsedManifest parsed = parse_manifest(text, place->name);
    text = std::string();

    Check check(callbacks, summary);
    if (depth == CheckDepth::quick) {
        struct stat written {};
        if (::fstatat(device.get(), manifest.c_str(), &written, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(summary, CheckOutcome::failed, errno);
        check.quick(written.st_mtim);
    }
    for (const BadLine& bad : parsed.bad) {
        CheckItem item;
        item.state = bad.problem == LineProblem::outside || bad.problem == LineProblem::not_plain
                         ? CheckState::refused_line
                         : CheckState::bad_line;
        item.path = bad.path;
        item.line = bad.line;
        item.problem = bad.problem;
        check.report(item);
    }
    FoundMap found;
    if (!walk(folder.get(), place->name + "/", found))
        return fail(summary, CheckOutcome::too_deep, 0);
    if (!check.compare(folder.get(), parsed.entries, found)) {
        summary.outcome = CheckOutcome::cancelled;
        return summary;
    }
    // A run that began during the check, or began and ended, makes what was found no finding.
    if (backup_running(device.get()) || !(stamp_of(device.get(), manifest) == stamp_before))
        return fail(summary, CheckOutcome::busy, 0);
    summary.outcome = summary.matching == parsed.entries.size() && summary.not_listed == 0 &&
                              summary.unreadable == 0 && summary.bad_lines == 0
                          ? CheckOutcome::ok
                          : CheckOutcome::differs;
    return summary;
}

}  // namespace tx::backup
