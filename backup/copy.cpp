// SPDX-License-Identifier: MIT
#include "backup/copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "backup/device_folder.h"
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
        case SafeFile::Failure::not_a_file:
            return record_extended(d, ext::kNotAFile);
    }
}

std::string name_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads the file from the card into the work folder; it takes its final name once complete.
// Its digest is computed from the bytes as they are written.
void copy_file(Driver& d, const CardAccess& access, const SdEntry& entry, const DeviceFolder& tree,
               ManifestDraft* manifest) {
    SafeFile file;
    if (!file.create(tree.work_fd(), name_of(entry.pc.path)))
        return record_extended(d, ext::kFileNotCreated);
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
    // Fewer bytes than the listing gave: the device ended the file early, and a checksum of
    // what came would vouch for a copy that is not the card's file.
    if (received != entry.size) {
        d.error.detail = "file ended after " + std::to_string(received) + " of " +
                         std::to_string(entry.size) + " bytes";
        return record(d, err::kBadAnswer);
    }
    std::optional<Digest> digest;
    if (hash && !(digest = hash->finish())) return record_extended(d, ext::kNotWritten);
    const std::string key = manifest ? manifest->key(entry.pc.path) : std::string();
    // The folder is opened again now, not before the file was read: one moved away or replaced
    // by a link while the device sent the file is found here, not written through.
    if (!tree.work_folder_kept(d)) return;
    OpenFolder folder(tree.open_folder(d, entry.pc.folder, true));
    if (!folder.ok()) return;
    d.result_path = entry.pc.path;
    record_commit_failure(
        d, file.commit(entry.time, /*read_only=*/true, folder.fd(), name_of(entry.pc.path), [&] {
            if (manifest) manifest->before_replacing(key);
        }));
    if (!failed(d) && manifest) manifest->set(key, *digest);
}

// A copy made before checksums were written, or whose line was lost, is hashed from the PC
// once; false when it cannot be read (it is then copied again from the card).
bool hash_pc_copy(const SdEntry& entry, int folder, ManifestDraft& manifest) {
    int fd;
    do {
        fd = ::openat(folder, name_of(entry.pc.path).c_str(),
                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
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

// The entry's folder is opened from the device folder for every entry, without following a
// link: a folder replaced by a link since the last entry is found, not followed.
bool copy_entry(Driver& d, const CardAccess& access, const SdEntry& entry, const DeviceFolder& tree,
                ManifestDraft* manifest) {
    OpenFolder folder(tree.open_folder(d, entry.pc.folder, true));
    if (!folder.ok()) return false;
    if (entry.folder) return true;  // folder dates are not set
    d.backup_figures.card_files += 1;
    d.backup_figures.card_bytes += entry.size;
    d.result_path = entry.pc.path;
    const std::string name = name_of(entry.pc.path);
    struct stat st {};
    if (look_at(folder.fd(), name, st)) {
        // A link is refused whatever it leads to: a folder or file of the copy is never one.
        if (!S_ISREG(st.st_mode)) {
            record_extended(d, ext::kNotAFile);
            return false;
        }
        if (unchanged(entry, st)) {
            if (!make_read_only(folder.fd(), name)) record_extended(d, ext::kReadOnlyState);
            // A file not read again keeps the digest of the bytes it was written with.
            if (failed(d) || !manifest || manifest->keep_previous(manifest->key(entry.pc.path)) ||
                hash_pc_copy(entry, folder.fd(), *manifest))
                return !failed(d);
        }
    }
    copy_file(d, access, entry, tree, manifest);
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
               const DeviceFolder& tree, ManifestDraft* manifest) {
    EntryBatch batch;
    Listing listing(access, backup_folder);
    while (listing.next(d, batch)) {
        if (batch.empty()) return;
        for (const SdEntry& entry : batch) {
            if (!copy_entry(d, access, entry, tree, manifest)) return;
        }
    }
}

void write_manifest(Driver& d, const ManifestDraft& manifest, const DeviceFolder& tree) {
    if (failed(d)) return;
    d.result_path = manifest.path();
    SafeFile file;
    if (!file.create(tree.work_fd(), name_of(manifest.path())))
        return record_extended(d, ext::kFileNotCreated);
    const std::string text = manifest.text();
    if (!file.write(reinterpret_cast<const uint8_t*>(text.data()), text.size()))
        return record_extended(d, ext::kNotWritten);
    if (!tree.work_folder_kept(d)) return;
    d.result_path = manifest.path();
    // Read-only, as the files it proves: an accidental edit would make it lie.
    record_commit_failure(
        d, file.commit(std::nullopt, /*read_only=*/true, tree.fd(), name_of(manifest.path())));
    if (!failed(d))
        ::unlinkat(tree.fd(), withdrawn_manifest_name(name_of(manifest.path())).c_str(), 0);
}

}  // namespace tx::backup
