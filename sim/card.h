// SPDX-License-Identifier: MIT
#pragma once
// The SD card: a folder on disk. Its folders and files are listed with their sizes and local
// modification times, and its files are read without ever leaving the folder.

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/profile.h"

namespace tx::sim {

struct CardEntry {
    bool folder = false;
    std::string path;  // below the card folder, components joined by "/", no leading "/"
    uint32_t size = 0;
    std::time_t mtime = 0;
};

// "YYYYMMDDhhmmss" in local time.
std::string local_date14(std::time_t t);

// The path as the device writes it in a listing.
std::string card_path_text(std::string_view path, PathStyle style);

enum class PathCheck { ok, empty, refused };

// Reads a card path from a request: "/a/b", "\a\b" or "X:/a/b". Refuses what could leave the
// card folder or is no plain name: ".", "..", empty components, ":" and control characters.
PathCheck parse_card_path(std::string_view card_path, std::vector<std::string>& components);

// An open card file; moves, closes on destruction.
class CardFile {
  public:
    CardFile() = default;
    explicit CardFile(int fd) : fd_(fd) {}
    CardFile(CardFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    CardFile& operator=(CardFile&& other) noexcept;
    ~CardFile();

    bool is_open() const { return fd_ >= 0; }
    // Bytes read (fewer only at the end of the file), or -1 on a read error.
    long read(std::span<uint8_t> into);

  private:
    int fd_ = -1;
};

enum class OpenFailure { none, missing, refused };

class Card {
  public:
    explicit Card(std::string root) : root_(std::move(root)) {}
    const std::string& root() const { return root_; }

    // Every folder and file below the root, each folder before its contents, names in byte
    // order. Symbolic links and special files are not part of a card.
    std::vector<CardEntry> list() const;

    // Opens a regular file; no component may be a symbolic link.
    CardFile open(const std::vector<std::string>& components, OpenFailure& failure) const;

  private:
    std::string root_;
};

}  // namespace tx::sim
