// SPDX-License-Identifier: MIT
#include "viewer/status_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStringView>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/text_codec.h"
#include "platform/files.h"
#include "viewer/file_pages.h"

namespace tx::viewer {

namespace {

// Each field picks its own decoding: UTF-8 when its bytes are valid UTF-8, otherwise CP1250.
QString decode_field(std::string_view bytes) {
    return common::decode_text(
        bytes, common::is_valid_utf8(bytes) ? common::Encoding::utf8 : common::Encoding::cp1250);
}

// Always gives at least one part: an empty text gives one empty part and a trailing separator an
// empty last part.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// Data lines as the command-file reader sees them: "$" lines, skipping header, comment and
// empty lines. The terminator is CR LF unless the server settings chose another; a lone LF
// is taken as well.
std::vector<std::string_view> data_lines(std::string_view bytes) {
    std::vector<std::string_view> lines;
    for (std::string_view line : split(bytes, '\n')) {
        // One CR before the LF is dropped, so CR LF and lone LF ends read alike.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Only lines starting with '$' are data; the '$' itself is cut off.
        if (!line.empty() && line.front() == '$') lines.push_back(line.substr(1));
    }
    return lines;
}

std::string device_folder_of(const std::string& backup_folder) {
    char resolved[PATH_MAX];
    // realpath resolves links and relative parts, so the parent taken is the real folder above; on
    // failure errno says why.
    if (!realpath(backup_folder.c_str(), resolved)) return {};
    std::string path = resolved;
    size_t slash = path.find_last_of('/');
    // A backup folder directly under / has / as its device folder.
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

QString last_path_part(const QString& path) {
    QStringView view(path);
    while (view.endsWith(u'/') || view.endsWith(u'\\'))
        view.chop(1);
    // Trailing separators are dropped first, so "a/b/" gives "b"; with no separator cut is -1 and
    // the whole path remains.
    qsizetype cut = std::max(view.lastIndexOf(u'/'), view.lastIndexOf(u'\\'));
    return view.mid(cut + 1).toString();
}

StatusSummary parse_status(std::string_view bytes) {
    StatusSummary s;
    s.found = true;
    std::vector<std::string_view> lines = data_lines(bytes);
    s.data_lines = static_cast<int>(lines.size());
    if (lines.size() > 1) s.backup_folder = decode_field(lines[1]);
    if (lines.size() > 2 && !lines[2].empty()) {
        for (std::string_view line : split(lines[2], '\t'))
            s.header << decode_field(line);
    }
    if (lines.size() > 3) {
        std::vector<std::string_view> when = split(lines[3], '\t');
        // split always returns a part, so when[0] exists even for an empty line.
        s.date = decode_field(when[0]);
        if (when.size() > 1) s.time = decode_field(when[1]);
    }
    if (lines.size() > 4) {
        std::vector<std::string_view> counts = split(lines[4], '\t');
        s.reports = decode_field(counts[0]);
        if (counts.size() > 1) s.remaining = decode_field(counts[1]);
    }
    return s;
}

StatusSummary read_status(const std::string& backup_folder) {
    StatusSummary missing;
    std::string device = device_folder_of(backup_folder);
    if (device.empty()) {
        missing.error = QString::fromLocal8Bit(std::strerror(errno));
        return missing;
    }
    // Only the root skips its own slash, so "/" gives "/STATUS.TXT" and not a double slash.
    missing.path = platform::resolve((device == "/" ? "" : device) + "/STATUS.TXT");
    std::string bytes;
    missing.error = read_whole_file(missing.path, kStatusLimit, bytes);
    // On failure found stays false while path and error say what was looked for and why.
    if (!missing.error.isEmpty()) return missing;
    StatusSummary s = parse_status(bytes);
    s.path = missing.path;
    return s;
}

}  // namespace tx::viewer
