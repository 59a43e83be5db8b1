// SPDX-License-Identifier: MIT
#pragma once
// A small INI reader for device profiles: "[section]", "key = value", comments with ";" or
// "#" at the start of a line. A value in double quotes keeps its blanks.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tx::sim {

class Ini {
  public:
    // Nothing when the text has a line that is neither a section, a key nor a comment;
    // error then names the line.
    static std::optional<Ini> parse(std::string_view text, std::string& error);

    // Section and key names ignore case.
    const std::string* find(std::string_view section, std::string_view key) const;

  private:
    std::map<std::string, std::string> values_;
};

}  // namespace tx::sim
