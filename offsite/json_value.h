// SPDX-License-Identifier: MIT
#pragma once
// A JSON value as restic's --json output gives one: a line (backup's messages) or a document
// (snapshots). Parsing never throws; text that is not JSON gives nullopt.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tx::offsite {

struct Json {
    enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
    Kind kind = Kind::kNull;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json, std::less<>> members;

    // A member of an object, or a null value when there is none.
    const Json& operator[](std::string_view key) const;
    std::string string_or(std::string_view fallback = {}) const;
    uint64_t count_or(uint64_t fallback = 0) const;
};

std::optional<Json> parse_json(std::string_view text);

}  // namespace tx::offsite
