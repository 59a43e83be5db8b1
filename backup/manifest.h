// SPDX-License-Identifier: MIT
#pragma once
// The checksums of a backup folder: BACKUP_FOLDER.sha256 beside STATUS.TXT in the device
// folder, in the form sha256sum writes and checks, so that "cd DEVICE_FOLDER && sha256sum -c
// BACKUP_FOLDER.sha256" proves the copy with nothing but coreutils. One line per card file:
// the SHA-256 in lower-case hex, two blanks and the path relative to the device folder with
// "/", sorted by path (byte order), LF line ends. A path holding a backslash, a line feed or a
// carriage return is written as sha256sum writes it: the line begins with "\" and those
// characters become "\\", "\n" and "\r".

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct evp_md_ctx_st;

namespace tx::backup {

using Digest = std::array<uint8_t, 32>;

// SHA-256 (OpenSSL's libcrypto), fed piece by piece as the bytes pass.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* bytes, size_t count);
    // The digest of everything fed since the start (or the last finish); nothing when the
    // library failed. Starts anew.
    std::optional<Digest> finish();

  private:
    evp_md_ctx_st* context_;
    bool good_;
};

// "BACKUP_FOLDER.sha256": the file's name for a backup folder's name.
std::string manifest_name(std::string_view backup_name);

// The path of a file below the backup folder as the manifest writes it: relative to the device
// folder (the backup folder's name first), without "." components. Empty when `pc_path` is not
// below `backup_folder`.
std::string manifest_path(std::string_view backup_folder, std::string_view pc_path);

// One line, LF included.
std::string manifest_line(std::string_view path, const Digest& digest);
// The whole file: every line, sorted by path.
std::string manifest_text(const std::map<std::string, Digest>& files);

// Why a line is not taken.
enum class LineProblem {
    malformed,  // not "64 hex digits, two blanks (or a blank and "*"), path", or a bad escape
    duplicate,  // a path already named by an earlier line
    outside,    // the path would leave the backup folder: absolute, "..", another folder
    not_plain,  // an empty or "." component, a NUL: not a path the backup writes
};

struct ManifestEntry {
    std::string path;  // relative to the device folder, unescaped
    Digest digest{};
    uint32_t line = 0;  // from 1
};

struct BadLine {
    uint32_t line = 0;
    LineProblem problem = LineProblem::malformed;
    std::string path;  // what could be read of the path (empty for a malformed line)
};

struct ParsedManifest {
    std::vector<ManifestEntry> entries;  // sorted by path
    std::vector<BadLine> bad;            // in line order
};

// The lines of a manifest of the backup folder named `backup_name`. As sha256sum does, empty
// lines and "#" comments are skipped, upper-case digits and a CR before the LF are accepted.
ParsedManifest parse_manifest(std::string_view text, std::string_view backup_name);

// Largest manifest read: a card of 4 GB in files of 2 kB gives about 200 MB of lines.
inline constexpr size_t kManifestLimit = 256u * 1024 * 1024;

// openat() that leaves the access time as it was where the system allows (O_NOATIME is the
// owner's or root's); retried on EINTR.
int open_untouched(int dir_fd, const char* name, int flags);

enum class ReadResult { ok, missing, not_a_file, too_large, failed };
// Reads the manifest `name` in the folder `dir_fd` without following a link; `error` gets the
// errno of a failure.
ReadResult read_manifest_file(int dir_fd, const std::string& name, std::string& text, int& error);

// Hashes the regular file open on `fd` from its start; nothing when a read fails (`error`).
std::optional<Digest> hash_file(int fd, int& error, std::vector<uint8_t>& buffer);

// The manifest a backup run builds: a digest for every file it writes (computed while the
// bytes are written), the previous manifest's line for every file it does not read again, and
// the previous line of a file the card no longer lists that still stands in the backup folder.
// Where a run puts the manifest it withdraws: beside it, with ".withdrawn" added. It stays
// until a run writes a new manifest, so that a check can tell a withdrawn manifest from a backup
// made before checksums.
inline std::string withdrawn_manifest_name(const std::string& manifest_name) {
    return manifest_name + ".withdrawn";
}

class ManifestDraft {
  public:
    // Reads the previous manifest of the backup folder, when there is one; lines that cannot
    // be taken are left out (their files are hashed from the PC copy).
    // `device_fd` (when given) is the device folder, open: the manifest and the files are then
    // reached from it without following a link.
    explicit ManifestDraft(std::string backup_folder, int device_fd = -1);

    // The manifest path of a PC path of the copy.
    std::string key(std::string_view pc_path) const {
        return manifest_path(backup_folder_, pc_path);
    }
    // A file not read again keeps the previous line; false when there is none.
    bool keep_previous(const std::string& key);
    // Called before a file is put in place: when the previous manifest has a line for it, that
    // manifest is removed from the disk (its lines stay known to this run), so that a run that
    // fails from here on leaves no line that the files no longer match.
    void before_replacing(const std::string& key);
    void set(const std::string& key, const Digest& digest) { files_[key] = digest; }

    // The previous lines of files that this run did not meet but that still stand in the
    // backup folder as regular files.
    void keep_previous_of_present_files();

    const std::map<std::string, Digest>& files() const { return files_; }
    std::string text() const { return manifest_text(files_); }
    // DEVICE_FOLDER/BACKUP_FOLDER.sha256.
    const std::string& path() const { return path_; }

  private:
    // The manifest and a file of the device folder relative to the folder calls start from.
    std::string from_start(const std::string& relative) const;

    std::string backup_folder_, device_folder_, path_;
    int device_fd_ = -1;  // not owned; -1: the paths as they are
    std::map<std::string, Digest> previous_, files_;
    bool withdrawn_ = false;
};

}  // namespace tx::backup
