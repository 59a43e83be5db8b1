// SPDX-License-Identifier: MIT
#include "metrics/prom_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <type_traits>
#include <vector>

namespace tx::metrics {

namespace {

// The name and HELP text of one metric. Both point to string literals, so the constants below can
// be constexpr and last for the whole program.
struct Series {
    const char* name;
    const char* help;
};

// In the order of the file. All are gauges: each says what the last run left, and none counts
// up across runs.
constexpr Series kLastRun{"tavrinex_backup_last_run_timestamp_seconds",
                          "When the last backup run ended (success or not)."};
// Stays 0 until record_backup sees a run with result 0. After that, failed runs leave it at the
// last success.
constexpr Series kLastSuccess{"tavrinex_backup_last_success_timestamp_seconds",
                              "When the last successful backup ended; 0 before the first."};
constexpr Series kResult{"tavrinex_backup_last_result",
                         "The Driver's error number of the last backup run, 0 for success."};
constexpr Series kExtended{"tavrinex_backup_last_extended_result",
                           "The extended error value of the last backup run."};
constexpr Series kCopiedFiles{"tavrinex_backup_copied_files",
                              "Files copied from the card by the last backup run."};
constexpr Series kCopiedBytes{"tavrinex_backup_copied_bytes",
                              "Bytes copied from the card by the last backup run."};
// This and kCardBytes change only on a successful run, so a failed run still shows the card as the
// last good listing saw it.
constexpr Series kCardFiles{"tavrinex_card_files",
                            "Files on the card as the last successful backup listed them."};
constexpr Series kCardBytes{"tavrinex_card_bytes",
                            "Bytes on the card as the last successful backup listed them."};
constexpr Series kDuration{"tavrinex_backup_duration_seconds",
                           "How long the last backup run took."};
constexpr Series kOffsiteRun{"tavrinex_offsite_last_run_timestamp_seconds",
                             "When the last off-site copy ended (success or not)."};
constexpr Series kOffsiteSuccess{"tavrinex_offsite_last_success_timestamp_seconds",
                                 "When the last successful off-site copy ended; 0 before the "
                                 "first."};
// The three off-site series are written only once WorkMetrics::offsite is set. Before the first
// off-site copy the file has none of them.
constexpr Series kOffsiteResult{"tavrinex_offsite_last_result",
                                "The exit status of the last off-site copy, 0 for success."};

// Appends the HELP line, the TYPE line and one sample line. `labels` arrives already braced and
// escaped, e.g. `{device="7",work="a"}`, so the sample line reads `name{device="7",work="a"} 12`.
void add_series(std::string& out, const Series& s, const std::string& labels,
                const std::string& value) {
    out += "# HELP ";
    out += s.name;
    out += ' ';
    out += s.help;
    out += "\n# TYPE ";
    out += s.name;
    out += " gauge\n";
    out += s.name;
    out += labels;
    out += ' ';
    out += value;
    out += '\n';
}

// There are separate signed and unsigned overloads, so a value prints with its sign and full
// range. render casts int and uint32_t fields to pick one, because either of them would match both
// overloads ambiguously.
std::string number(uint64_t v) {
    return std::to_string(v);
}
std::string number(int64_t v) {
    return std::to_string(v);
}

// Fixed to three decimals: 12.3456 becomes "12.346". parse reads it back with strtod, so anything
// finer than a millisecond is lost between runs.
std::string seconds(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", v);
    return text;
}

// The values of one file by series name, and its labels.
struct Sample {
    // The two label values and the unparsed value text of one sample line.
    std::string device, work;
    std::string value;
};

// `name{device="...",work="..."} value`; false for anything else.
bool read_label(std::string_view& rest, std::string_view key, std::string& value) {
    if (rest.substr(0, key.size()) != key || rest.substr(key.size(), 2) != "=\"") return false;
    rest.remove_prefix(key.size() + 2);
    value.clear();
    while (!rest.empty() && rest.front() != '"') {
        char c = rest.front();
        rest.remove_prefix(1);
        if (c == '\\') {
            if (rest.empty()) return false;
            c = rest.front();
            rest.remove_prefix(1);
            if (c == 'n')
                c = '\n';
            else if (c != '\\' && c != '"')
                return false;
        }
        value += c;
    }
    // The text ended inside the quotes.
    if (rest.empty()) return false;
    rest.remove_prefix(1);
    return true;
}

// Accepts only render's own layout: the name up to '{', then device, a comma, work, then "} " and
// a non-empty value. Labels in another order, extra labels or missing spaces all fail, and parse
// then drops the whole file.
bool read_sample(std::string_view line, std::string& name, Sample& sample) {
    const size_t brace = line.find('{');
    if (brace == std::string_view::npos) return false;
    name = std::string(line.substr(0, brace));
    std::string_view rest = line.substr(brace + 1);
    if (!read_label(rest, "device", sample.device) || rest.substr(0, 1) != ",") return false;
    rest.remove_prefix(1);
    if (!read_label(rest, "work", sample.work) || rest.substr(0, 2) != "} ") return false;
    sample.value = std::string(rest.substr(2));
    return !sample.value.empty();
}

// Base-10 conversion of the named series, with strtoll for signed T and strtoull for unsigned T.
// errno is cleared first because strto* only sets it on error (ERANGE). The call succeeds only
// with at least one digit and the whole text used: "12" passes, "12x" and "" fail.
template <typename T>
bool to_integer(const std::map<std::string, Sample>& samples, const Series& s, T& out) {
    auto it = samples.find(s.name);
    if (it == samples.end()) return false;
    const char* text = it->second.value.c_str();
    char* end = nullptr;
    errno = 0;
    if constexpr (std::is_signed_v<T>) {
        long long v = std::strtoll(text, &end, 10);
        out = static_cast<T>(v);
    } else {
        unsigned long long v = std::strtoull(text, &end, 10);
        out = static_cast<T>(v);
    }
    return errno == 0 && end != text && *end == '\0';
}

// Like to_integer, but for a double: the whole value text must be a number.
bool to_seconds(const std::map<std::string, Sample>& samples, const Series& s, double& out) {
    auto it = samples.find(s.name);
    if (it == samples.end()) return false;
    const char* text = it->second.value.c_str();
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == '\0';
}

// O_NOFOLLOW makes the open fail when the file is a symbolic link. A missing or unopenable file
// gives nullopt, and so does a read error.
std::optional<std::string> read_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    ssize_t n;
    // read is retried when a signal interrupts it. The loop ends at end of file (n == 0) or on
    // another error.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) text.append(buffer, static_cast<size_t>(n));
        // Stops after a little more than 1 MiB (1 << 20 bytes). n is then positive, so the partial
        // text is returned and left for parse to judge.
        if (text.size() > (1u << 20)) break;  // not ours
    }
    ::close(fd);
    if (n < 0) return std::nullopt;
    return text;
}

// Avoids a doubled slash. An empty folder gives the bare name, which is relative to the current
// directory.
std::string join(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// Written beside the file under a name the collector skips (it reads "*.prom" only), then
// renamed over it: a scrape sees the old file or the new one, never a part. Not flushed to disk:
// a flush costs more than the rest of the step together (bench/metrics_scale), and every run
// writes the file again; a power cut can at worst take the last run's figures with it.
std::string replace_file(const std::string& folder, const std::string& name,
                         const std::string& text) {
    // The folder is checked before anything is created, so the caller gets a readable message for
    // a missing folder or one that is not a directory.
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return "the metrics folder " + folder + " cannot be used: " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return "the metrics folder " + folder + " is not a folder";
    // The leading '.' and the trailing random part keep the name from matching *.prom. mkostemp
    // fills the six X's in place, which needs a writable NUL-terminated buffer, hence the vector.
    std::string temp = join(folder, "." + name + ".XXXXXX");
    std::vector<char> pattern(temp.begin(), temp.end());
    pattern.push_back('\0');
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return "cannot write in the metrics folder " + folder + ": " + std::strerror(errno);
    // The name that was actually created, for the rename or the unlink.
    temp = pattern.data();
    size_t done = 0;
    int error = 0;
    // write may write less than asked, so the loop continues from `done`. EINTR is retried, and a
    // zero-byte write counts as EIO so the loop cannot spin forever.
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // The collector runs as another user: the file is readable by all, as node_exporter's
    // own examples make it.
    if (!error && ::fchmod(fd, 0644) != 0) error = errno;
    // A failure from close is reported too, but an earlier error takes precedence.
    if (::close(fd) != 0 && !error) error = errno;
    const std::string path = join(folder, name);
    // The temporary file sits in the same folder as the target, so rename replaces the file in one
    // step.
    if (!error && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    // On any failure the temporary file is removed, so failed runs leave no hidden files behind.
    // An empty string means success.
    if (error) {
        ::unlink(temp.c_str());
        return "cannot write " + path + ": " + std::strerror(error);
    }
    return {};
}

// The file's earlier content for this work folder, or a fresh one.
WorkMetrics previous(const std::string& folder, const std::string& work) {
    // A missing, unreadable or unparsable file gives a fresh WorkMetrics, and so does a file whose
    // work label differs. `work` is set in every case, so render always labels the file with the
    // folder being recorded.
    std::optional<std::string> text = read_file(join(folder, file_name(work)));
    std::optional<WorkMetrics> parsed = text ? parse(*text) : std::nullopt;
    WorkMetrics m = parsed && parsed->work == work ? *parsed : WorkMetrics{};
    m.work = work;
    return m;
}

}  // namespace

// The inverse of read_label. Example: a"b followed by a line feed becomes `a\"b\n`.
std::string escape_label(std::string_view value) {
    std::string out;
    for (char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// Example: "Sklep 1/a" becomes "tavrinex-Sklep%201%2Fa.prom". '%' is escaped as well (%25), so two
// different work names never share a file, and '/' can never form a path. Bytes of 0x80 and above
// are escaped one byte at a time.
std::string file_name(std::string_view work) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "tavrinex-";
    for (unsigned char c : work) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '.' || c == '_' || c == '-') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out + ".prom";
}

// Every line carries the same labels, which is what parse requires. The series come in the fixed
// order of the constants above.
std::string render(const WorkMetrics& m) {
    const std::string labels =
        "{device=\"" + escape_label(m.device) + "\",work=\"" + escape_label(m.work) + "\"}";
    std::string out;
    add_series(out, kLastRun, labels, number(m.last_run));
    add_series(out, kLastSuccess, labels, number(m.last_success));
    add_series(out, kResult, labels, number(static_cast<int64_t>(m.result)));
    add_series(out, kExtended, labels, number(static_cast<uint64_t>(m.extended)));
    add_series(out, kCopiedFiles, labels, number(m.copied_files));
    add_series(out, kCopiedBytes, labels, number(m.copied_bytes));
    add_series(out, kCardFiles, labels, number(m.card_files));
    add_series(out, kCardBytes, labels, number(m.card_bytes));
    add_series(out, kDuration, labels, seconds(m.duration_seconds));
    if (m.offsite) {
        add_series(out, kOffsiteRun, labels, number(m.offsite->last_run));
        add_series(out, kOffsiteSuccess, labels, number(m.offsite->last_success));
        add_series(out, kOffsiteResult, labels, number(static_cast<int64_t>(m.offsite->result)));
    }
    return out;
}

// Every line must end in '\n' (render ends each one that way), so a file cut short is rejected.
// Comment and blank lines are skipped. All samples must share the first sample's labels, and a
// repeated name keeps the later value.
std::optional<WorkMetrics> parse(std::string_view text) {
    std::map<std::string, Sample> samples;
    std::optional<Sample> first;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        if (end == std::string_view::npos) return std::nullopt;  // cut short
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (line.empty() || line.front() == '#') continue;
        std::string name;
        Sample sample;
        if (!read_sample(line, name, sample)) return std::nullopt;
        if (first && (first->device != sample.device || first->work != sample.work))
            return std::nullopt;
        if (!first) first = sample;
        samples[name] = sample;
    }
    // A text with no samples at all gives nullopt.
    if (!first) return std::nullopt;
    WorkMetrics m;
    m.device = first->device;
    m.work = first->work;
    int64_t result = 0;
    uint64_t extended = 0;
    // All nine backup series are required: if any one is missing or malformed, the whole file is
    // rejected.
    if (!to_integer(samples, kLastRun, m.last_run) ||
        !to_integer(samples, kLastSuccess, m.last_success) ||
        !to_integer(samples, kResult, result) || !to_integer(samples, kExtended, extended) ||
        !to_integer(samples, kCopiedFiles, m.copied_files) ||
        !to_integer(samples, kCopiedBytes, m.copied_bytes) ||
        !to_integer(samples, kCardFiles, m.card_files) ||
        !to_integer(samples, kCardBytes, m.card_bytes) ||
        !to_seconds(samples, kDuration, m.duration_seconds))
        return std::nullopt;
    // Narrowed back from the wider types that render wrote them with.
    m.result = static_cast<int>(result);
    m.extended = static_cast<uint32_t>(extended);
    WorkMetrics::Offsite offsite;
    int64_t offsite_result = 0;
    // The three off-site series count only as a set. If any one is missing, offsite stays empty
    // and the backup figures are still used.
    if (to_integer(samples, kOffsiteRun, offsite.last_run) &&
        to_integer(samples, kOffsiteSuccess, offsite.last_success) &&
        to_integer(samples, kOffsiteResult, offsite_result)) {
        offsite.result = static_cast<int>(offsite_result);
        m.offsite = offsite;
    }
    return m;
}

// Starts from the file's earlier content, so a failed run keeps the earlier success. Example: a
// success at T1, then a failure with result 5 at T2, gives last_run T2, result 5, last_success T1,
// and card figures from T1, but copied figures from the failed run.
std::string record_backup(const std::string& folder, const BackupRun& run) {
    WorkMetrics m = previous(folder, run.work);
    if (!run.device.empty()) m.device = run.device;
    m.last_run = run.time;
    m.result = run.result;
    m.extended = run.extended;
    m.copied_files = run.copied_files;
    m.copied_bytes = run.copied_bytes;
    m.duration_seconds = run.duration_seconds;
    if (run.result == 0) {
        m.last_success = run.time;
        m.card_files = run.card_files;
        m.card_bytes = run.card_bytes;
    }
    return replace_file(folder, file_name(run.work), render(m));
}

// Leaves every backup field as the file had it. The first recorded copy creates the off-site block
// with zeros, and a failed copy keeps the earlier last_success.
std::string record_offsite(const std::string& folder, const OffsiteRun& run) {
    WorkMetrics m = previous(folder, run.work);
    WorkMetrics::Offsite offsite = m.offsite.value_or(WorkMetrics::Offsite{});
    offsite.last_run = run.time;
    offsite.result = run.result;
    if (run.result == 0) offsite.last_success = run.time;
    m.offsite = offsite;
    return replace_file(folder, file_name(run.work), render(m));
}

// The configured value takes precedence over the environment variable, even when the variable is
// set.
std::string metrics_folder(const std::string& configured) {
    if (!configured.empty()) return configured;
    const char* env = std::getenv("TAVRINEX_METRICS_DIR");
    return env ? env : "";
}

}  // namespace tx::metrics
