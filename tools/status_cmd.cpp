// SPDX-License-Identifier: MIT
#include "status_cmd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "tavrinex/tavrinex.h"

namespace tx::cmd {

namespace {

// The JSON document's version: a script reads "version" first.
constexpr int kStatusVersion = 1;

// manifest starts as "none" and good() is true only for "ok", so a device with no backup or no
// checksums counts as not good and makes the exit status 1.
struct BackupState {
    std::string device;                 // the device folder's name: the unique number
    std::optional<std::string> backup;  // the last backup folder's name
    std::optional<struct timespec> time;
    uint64_t files = 0, bytes = 0;
    const char* manifest = "none";
    TavrinexVerifySummary check{};
    bool good() const { return std::strcmp(manifest, "ok") == 0; }
};

// Avoids a doubled slash: join("/data/", "X") gives "/data/X", and an empty first part gives the
// second alone.
std::string join(const std::string& a, const std::string& b) {
    return a.empty() || a.back() == '/' ? a + b : a + "/" + b;
}

// The folders of `folder`, hidden ones (the backup's work folder) left out, in byte order.
std::optional<std::vector<std::string>> subfolders(const std::string& folder, int& error) {
    // error is set only when the folder cannot be opened; an empty folder gives an empty list, not
    // nullopt.
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        error = errno;
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        // Skips ".", ".." and every other name starting with a dot.
        if (entry->d_name[0] == '.') continue;
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW means a link to a folder is not listed.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(st.st_mode))
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// Strictly later: equal times return false, so among equal times the first name in byte order
// stays chosen.
bool later(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// Regular files below `folder`, no link followed.
void count_files(const std::string& folder, uint64_t& files, uint64_t& bytes) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            count_files(join(folder, entry->d_name), files, bytes);
        } else if (S_ISREG(st.st_mode)) {
            ++files;
            bytes += static_cast<uint64_t>(st.st_size);
        }
    }
    ::closedir(dir);
}

const char* manifest_state(int outcome, const TavrinexVerifySummary& s) {
    switch (outcome) {
        case TAVRINEX_VERIFY_OK:
            return "ok";
        case TAVRINEX_VERIFY_DIFFERS:
            // DIFFERS with no changed, unlisted, unreadable or bad lines leaves only missing
            // files, hence "missing".
            return s.changed + s.not_listed + s.unreadable + s.bad_lines > 0 ? "changed"
                                                                             : "missing";
        case TAVRINEX_VERIFY_NO_MANIFEST:
            return "none";
        case TAVRINEX_VERIFY_BUSY:
            return "busy";
        default:
            return "unreadable";
    }
}

// The last backup of a device folder: the one whose checksums (else the folder itself) were
// written last.
BackupState device_state(const std::string& data, const std::string& device, bool full) {
    // Each backup's time is that of NAME.sha256 beside it when that file exists, else that of the
    // folder. For example, A.sha256 at 10:00 and folder B at 11:00 with no checksums picks B. A
    // name with neither time is skipped, and an unreadable device folder gives no backup.
    BackupState state;
    state.device = device;
    const std::string device_folder = join(data, device);
    int error = 0;
    for (const std::string& name :
         subfolders(device_folder, error).value_or(std::vector<std::string>{})) {
        struct stat st {};
        if (::stat(join(device_folder, name + ".sha256").c_str(), &st) != 0 &&
            ::stat(join(device_folder, name).c_str(), &st) != 0)
            continue;
        if (!state.time || later(st.st_mtim, *state.time)) {
            state.backup = name;
            state.time = st.st_mtim;
        }
    }
    if (!state.backup) return state;
    const std::string folder = join(device_folder, *state.backup);
    count_files(folder, state.files, state.bytes);
    const int outcome =
        full ? TxVerifyBackup(folder.c_str(), nullptr, nullptr, nullptr, &state.check)
             : TxVerifyBackupQuick(folder.c_str(), nullptr, nullptr, nullptr, &state.check);
    state.manifest = manifest_state(outcome, state.check);
    return state;
}

// Formats the time in UTC to the second; the nanoseconds are dropped.
std::string iso_time(const struct timespec& t) {
    struct tm utc {};
    ::gmtime_r(&t.tv_sec, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// ---- JSON: the one writer of --status --json ----

// A JSON string; bytes that are not UTF-8 (a name in another code page) become U+FFFD.
std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else {
            size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
            bool valid = n > 0 && i + n <= text.size();
            for (size_t k = 1; valid && k < n; ++k)
                valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
            if (valid) {
                out.append(text, i, n);
                i += n;
            } else {
                out += "\xEF\xBF\xBD";
                ++i;
            }
        }
    }
    return out + "\"";
}

// Each device object goes on its own line, with a comma before every object but the first;
// offsite_snapshot is always written as null.
void print_json(const std::string& data, const std::vector<BackupState>& devices, bool full,
                bool good) {
    std::printf(
        "{\"version\": %d, \"data_folder\": %s, \"check\": \"%s\", \"good\": %s, "
        "\"devices\": [",
        kStatusVersion, json_string(data).c_str(), full ? "full" : "quick",
        good ? "true" : "false");
    for (size_t i = 0; i < devices.size(); ++i) {
        const BackupState& d = devices[i];
        const TavrinexVerifySummary& s = d.check;
        std::printf("%s\n  {\"device\": %s, \"last_backup\": %s, \"time\": %s, \"files\": %" PRIu64
                    ", \"bytes\": %" PRIu64
                    ", \"manifest\": \"%s\", \"matching\": %u, \"changed\": %u, \"missing\": %u, "
                    "\"not_in_manifest\": %u, \"unreadable\": %u, \"offsite_snapshot\": null}",
                    i ? "," : "", json_string(d.device).c_str(),
                    d.backup ? json_string(*d.backup).c_str() : "null",
                    d.time ? json_string(iso_time(*d.time)).c_str() : "null", d.files, d.bytes,
                    d.manifest, s.matching, s.changed, s.missing, s.not_listed, s.unreadable);
    }
    // An empty device list closes as "[]" with no newline inside.
    std::printf("%s]}\n", devices.empty() ? "" : "\n");
}

void print_text(const std::vector<BackupState>& devices) {
    if (devices.empty()) std::printf("no device folders\n");
    for (const BackupState& d : devices) {
        if (!d.backup) {
            std::printf("%s: no backup\n", d.device.c_str());
            continue;
        }
        std::printf("%s: %s, %s, %" PRIu64 " files, %" PRIu64 " bytes, manifest %s",
                    d.device.c_str(), d.backup->c_str(), iso_time(*d.time).c_str(), d.files,
                    d.bytes, d.manifest);
        // The counts follow only a manifest that is neither ok nor none.
        if (!d.good() && std::strcmp(d.manifest, "none") != 0)
            std::printf(" (%u changed, %u missing, %u not in manifest, %u unreadable)",
                        d.check.changed, d.check.missing, d.check.not_listed, d.check.unreadable);
        std::printf("\n");
    }
}

}  // namespace

int status(int argc, char** argv) {
    const char* data = nullptr;
    bool json = false, full = false;
    // argv[1] is the --status option itself. Options may come in any order; a second folder or an
    // unknown dash argument exits 255.
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0) {
            json = true;
        } else if (std::strcmp(argv[i], "--full") == 0) {
            full = true;
        } else if (!data && argv[i][0] != '-') {
            data = argv[i];
        } else {
            std::fprintf(stderr, "tavrinex-cmd: --status: unexpected %s\n", argv[i]);
            return 255;
        }
    }
    // An empty string given as the folder counts as missing.
    if (!data || !*data) {
        std::fprintf(stderr, "usage: tavrinex-cmd --status DATA_FOLDER [--json] [--full]\n");
        return 255;
    }
    int error = 0;
    auto names = subfolders(data, error);
    if (!names) {
        std::fprintf(stderr, "tavrinex-cmd: cannot read the data folder %s: %s\n", data,
                     std::strerror(error));
        return 2;
    }
    std::vector<BackupState> devices;
    bool good = true;
    for (const std::string& name : *names) {
        devices.push_back(device_state(data, name, full));
        // A data folder with no device folders leaves good true, so it exits 0.
        good = good && devices.back().good();
    }
    if (json) {
        print_json(data, devices, full, good);
    } else {
        print_text(devices);
    }
    // 0 when every device's manifest is ok, 1 when any is not, 2 (above) when the data folder
    // cannot be read.
    return good ? 0 : 1;
}

}  // namespace tx::cmd
