// SPDX-License-Identifier: MIT
// BACKUP_FOLDER.sha256 on any bytes, as the check and an incremental backup read it: every
// line is an entry or a reported problem with its number; no entry's path leaves the backup
// folder or is not plain; entries are unique and sorted; written out again and read back they
// are the same entries.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "backup/manifest.h"
#include "fuzz/fuzz_support.h"

using namespace tx::backup;
using tx::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view kName = "20240301_0007";
    const ParsedManifest parsed = parse_manifest(text, kName);

    std::map<std::string, Digest> files;
    for (size_t i = 0; i < parsed.entries.size(); ++i) {
        const ManifestEntry& e = parsed.entries[i];
        if (i > 0) require(parsed.entries[i - 1].path < e.path, "sorted and unique");
        require(e.line >= 1, "a line number");
        require(e.path.size() > kName.size() + 1 && e.path.compare(0, kName.size(), kName) == 0 &&
                    e.path[kName.size()] == '/',
                "below the backup folder");
        const std::string_view rest = std::string_view(e.path).substr(kName.size());
        require(rest.find("/../") == std::string_view::npos && !rest.ends_with("/..") &&
                    rest.find("//") == std::string_view::npos &&
                    rest.find("/./") == std::string_view::npos && !rest.ends_with("/.") &&
                    !rest.ends_with("/") && rest.find('\0') == std::string_view::npos,
                "a plain path");
        files.emplace(e.path, e.digest);
    }
    for (size_t i = 1; i < parsed.bad.size(); ++i)
        require(parsed.bad[i - 1].line <= parsed.bad[i].line, "problems in line order");

    const ParsedManifest again = parse_manifest(manifest_text(files), kName);
    require(again.bad.empty() && again.entries.size() == parsed.entries.size(), "read back");
    for (size_t i = 0; i < again.entries.size(); ++i) {
        require(again.entries[i].path == parsed.entries[i].path &&
                    again.entries[i].digest == parsed.entries[i].digest,
                "the same entries");
    }
    return 0;
}
