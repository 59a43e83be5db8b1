// SPDX-License-Identifier: MIT
#include "backup/copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "backup/manifest.h"
#include "backup/safe_file.h"
#include "driver/errors.h"
#include "platform/files.h"

namespace tx::backup {

namespace {

constexpr std::time_t kOneHour = 3600;

void record_commit_failure(Driver& d, SafeFile::Failure failure) {
    switch (failure) {
        case SafeFile::Failure::none:
            return;
        case SafeFile::Failure::flush:
            return record_extended(d, ext::kNotWritten);
        case SafeFile::Failure::time:
            return record_extended(d, ext::kTimeNotSet);
        case SafeFile::Failure::read_only:
            return record_extended(d, ext::kReadOnlyState);
        case SafeFile::Failure::rename:
            return record_extended(d, ext::kFileNotCreated);
    }
}

// Reads the file from the card into the work folder; it takes its final name once complete.
// Its digest is computed from the bytes as they are written.
void copy_file(Driver& d, const CardAccess& access, const SdEntry& entry,
               const std::string& work_folder, ManifestDraft* manifest) {
    SafeFile file;
    if (!file.create(entry.pc.path, work_folder)) return record_extended(d, ext::kFileNotCreated);
    std::optional<Sha256> hash;
    if (manifest) hash.emplace();
    FileBlock block;
    uint32_t checksum = 0;
    uint64_t received = 0;
    for (bool first = true;; first = false) {
        block.left = entry.size - received;
        if (!read_file_block(d, access, first, entry.card_path, block, checksum)) return;
        if (block.count == 0) break;
        received += block.count;
        // More than the listing gave: a device gone wrong could fill the disk.
        if (received > entry.size) return record(d, err::kBadAnswer);
        if (!file.write(block.bytes.data(), block.count))
            return record_extended(d, ext::kNotWritten);
        if (hash) hash->update(block.bytes.data(), block.count);
    }
    std::optional<Digest> digest;
    if (hash && !(digest = hash->finish())) return record_extended(d, ext::kNotWritten);
    const std::string key = manifest ? manifest->key(entry.pc.path) : std::string();
    record_commit_failure(d, file.commit(entry.time, /*read_only=*/true, [&] {
        if (manifest) manifest->before_replacing(key);
    }));
    if (!failed(d) && manifest) manifest->set(key, *digest);
}

// A copy made before checksums were written, or whose line was lost, is hashed from the PC
// once; false when it cannot be read (it is then copied again from the card).
bool hash_pc_copy(const SdEntry& entry, ManifestDraft& manifest) {
    int fd;
    do {
        fd = ::open(entry.pc.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    struct stat st {};
    int error = 0;
    std::vector<uint8_t> buffer;
    std::optional<Digest> digest;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == entry.size)
        digest = hash_file(fd, error, buffer);
    ::close(fd);
    if (digest) manifest.set(manifest.key(entry.pc.path), *digest);
    return digest.has_value();
}

// The PC copy can stand: the entry's size, and a time that differs from the entry's by nothing
// or by exactly one hour.
bool unchanged(const SdEntry& entry, const struct stat& st) {
    std::time_t pc_time = st.st_mtime;
    std::time_t difference = pc_time > entry.time ? pc_time - entry.time : entry.time - pc_time;
    return S_ISREG(st.st_mode) && st.st_size == entry.size &&
           (difference == 0 || difference == kOneHour);
}

// `ensured` is the folder last found or made: a folder's entries come one after another, so
// its folder is looked at once, not once per file.
bool copy_entry(Driver& d, const CardAccess& access, const SdEntry& entry,
                const std::string& work_folder, std::string& ensured, ManifestDraft* manifest) {
    if (entry.pc.folder != ensured) {
        if (!ensure_folder(d, entry.pc.folder)) return false;
        ensured = entry.pc.folder;
    }
    if (entry.folder) return true;  // folder dates are not set
    d.backup_figures.card_files += 1;
    d.backup_figures.card_bytes += entry.size;
    d.result_path = entry.pc.path;
    struct stat st {};
    if (::stat(entry.pc.path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            record_extended(d, ext::kNotAFile);
            return false;
        }
        if (unchanged(entry, st)) {
            if (!make_read_only(entry.pc.path)) record_extended(d, ext::kReadOnlyState);
            // A file not read again keeps the digest of the bytes it was written with.
            if (failed(d) || !manifest || manifest->keep_previous(manifest->key(entry.pc.path)) ||
                hash_pc_copy(entry, *manifest))
                return !failed(d);
        }
    }
    copy_file(d, access, entry, work_folder, manifest);
    if (failed(d)) return false;
    d.backup_figures.copied_files += 1;
    d.backup_figures.copied_bytes += entry.size;
    return true;
}

}  // namespace

bool ensure_folder(Driver& d, const std::string& folder) {
    d.result_path = folder;
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        if (platform::make_directories(folder)) return true;
        record_extended(d, ext::kFolderNotCreated);
        return false;
    }
    if (S_ISDIR(st.st_mode)) return true;
    record_extended(d, ext::kNotAFolder);
    return false;
}

void copy_card(Driver& d, const CardAccess& access, const std::string& backup_folder,
               const std::string& work_folder, ManifestDraft* manifest) {
    EntryBatch batch;
    std::string ensured = backup_folder;  // made before the copy begins
    for (bool first = true; list_entries(d, access, first, backup_folder, batch); first = false) {
        if (batch.empty()) return;
        for (const SdEntry& entry : batch) {
            if (!copy_entry(d, access, entry, work_folder, ensured, manifest)) return;
        }
    }
}

void write_manifest(Driver& d, const ManifestDraft& manifest, const std::string& work_folder) {
    if (failed(d)) return;
    d.result_path = manifest.path();
    SafeFile file;
    if (!file.create(manifest.path(), work_folder)) return record_extended(d, ext::kFileNotCreated);
    const std::string text = manifest.text();
    if (!file.write(reinterpret_cast<const uint8_t*>(text.data()), text.size()))
        return record_extended(d, ext::kNotWritten);
    // Read-only, as the files it proves: an accidental edit would make it lie.
    record_commit_failure(d, file.commit(std::nullopt, /*read_only=*/true));
}

}  // namespace tx::backup
