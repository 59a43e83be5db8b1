// SPDX-License-Identifier: MIT
#include "offsite/offsite_run.h"

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "offsite/json_value.h"
#include "tavrinex/tavrinex.h"

namespace tx::offsite {

namespace {

// classify matches restic's English error text as substrings of everything restic wrote on stderr.
bool has(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// Every call starts with the work folder's password file. prepare_repository replaces it with the
// candidate file.
ResticCall call_for(const Options& options, std::vector<std::string> arguments,
                    Clock::time_point deadline) {
    ResticCall call;
    call.repository = options.repository;
    call.password_file = options.work.password_file();
    call.arguments = std::move(arguments);
    call.deadline = deadline;
    return call;
}

// Each operation computes this once and gives it to all its restic calls, so the time limit covers
// the whole operation, not each call separately.
Clock::time_point deadline_of(const Options& options) {
    return Clock::now() + options.time_limit;
}

template <typename T>
T failed(const ResticExit& exit) {
    T outcome;
    outcome.failure = classify(exit);
    outcome.reason = restic_reason(exit.errors);
    return outcome;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool is_folder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// restic takes a name without a scheme as a local folder.
bool local_repository(const std::string& repository) {
    const auto colon = repository.find(':');
    return colon == std::string::npos || repository.find('/') < colon;
}

// Examples: "/mnt/usb/repo/" gives "/mnt/usb", "/repo" gives "/", and "repo" gives ".".
std::string parent_of(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The folders in `folder`, by name, without hidden ones.
std::vector<std::string> subfolders(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        if (is_folder(folder + "/" + e->d_name)) names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// Example: "/data/dev1/" gives "dev1".
std::string name_of(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Relative paths are resolved against the current directory. If getcwd fails, the path is returned
// unchanged.
std::string absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char here[4096];
    if (!::getcwd(here, sizeof here)) return path;
    return std::string(here) + "/" + path;
}

std::string without_trailing_slash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The backup folders are read-only, and so are their copies restored: every folder is made
// writable again on the way down, then everything is removed from the bottom up.
int make_writable(const char* path, const struct stat* st, int type, FTW*) {
    if (type == FTW_D) ::chmod(path, (st->st_mode & 07777) | S_IRWXU);
    return 0;
}
// With FTW_DEPTH, contents come before their folder, so remove finds each folder already empty.
// Errors are ignored.
int remove_entry(const char* path, const struct stat*, int, FTW*) {
    ::remove(path);
    return 0;
}
// FTW_PHYS keeps nftw from following symbolic links, so nothing outside the tree is changed or
// removed. 16 is the most descriptors nftw keeps open.
void remove_tree(const std::string& path) {
    ::nftw(path.c_str(), make_writable, 16, FTW_PHYS);
    ::nftw(path.c_str(), remove_entry, 16, FTW_PHYS | FTW_DEPTH);
}

// The three plural forms chosen by the count: 1 takes `one`, counts ending in 2–4 take `few`
// except 12–14, and the rest take `many`. Examples: 22 gives few, 12 gives many, 5 gives many.
std::string plural(uint64_t n, const char* one, const char* few, const char* many) {
    if (n == 1) return std::to_string(n) + " " + one;
    const uint64_t tens = n % 100;
    const uint64_t units = n % 10;
    const bool is_few = units >= 2 && units <= 4 && !(tens >= 12 && tens <= 14);
    return std::to_string(n) + " " + (is_few ? few : many);
}

}  // namespace

// A failed backup's own number takes precedence. kOffsiteFailedStatus is returned only when the
// backup succeeded and an attempted copy failed. A null `offsite` means no copy was attempted and
// gives 0.
int silent_status(int backup_result, const Outcome* offsite) {
    if (backup_result != 0) return backup_result;
    return offsite == nullptr || offsite->ok() ? 0 : kOffsiteFailedStatus;
}

// Order matters. Spawn errors and timeouts are checked before the exit status, and specific
// messages before the general "Is there a repository" one. Exit status 3 counts only when no
// message matched.
Failure classify(const ResticExit& exit) {
    if (exit.spawn_error == ENOENT) return Failure::kNotInstalled;
    if (exit.timed_out) return Failure::kTimeLimit;
    if (exit.spawn_error != 0) return Failure::kOther;
    if (exit.status == 0) return Failure::kNone;
    const std::string& e = exit.errors;
    if (has(e, "wrong password")) return Failure::kWrongPassword;
    if (has(e, "already locked")) return Failure::kLocked;
    if (has(e, "no space left on device")) return Failure::kDiskFull;
    // restic asks "Is there a repository...?" after any failure to read the config file, a
    // server that does not answer included.
    if (has(e, "connection refused") || has(e, "connection reset") || has(e, "no such host") ||
        has(e, "i/o timeout") || has(e, "network is unreachable") || has(e, "dial tcp") ||
        has(e, ": EOF"))
        return Failure::kUnreachable;
    if (has(e, "permission denied") || has(e, "read-only file system"))
        return Failure::kNotWritable;
    if (has(e, "Is there a repository at the following location?")) return Failure::kNoRepository;
    if (exit.status == 3) return Failure::kSourceUnreadable;
    return Failure::kOther;
}

// The user-facing Polish text for each failure. kOther falls through to the generic message.
std::string failure_text(Failure failure) {
    switch (failure) {
        case Failure::kNone:
            return "OK";
        case Failure::kNotInstalled:
            return "restic nie jest zainstalowany (zainstaluj go: sudo apt install restic); "
                   "kopia poza sklepem nie została zrobiona";
        case Failure::kNotSetUp:
            return "repozytorium nie jest przygotowane (Przygotuj repozytorium)";
        case Failure::kTimeLimit:
            return "przekroczony limit czasu; restic zatrzymany";
        case Failure::kWrongPassword:
            return "złe hasło repozytorium";
        case Failure::kLocked:
            return "repozytorium zablokowane przez inny proces restic";
        case Failure::kNoRepository:
            return "repozytorium nie istnieje pod podaną nazwą";
        case Failure::kUnreachable:
            return "repozytorium nieosiągalne";
        case Failure::kDiskFull:
            return "brak miejsca na dysku repozytorium";
        case Failure::kNotWritable:
            return "brak prawa zapisu do repozytorium";
        case Failure::kSourceUnreadable:
            return "nie wszystkie pliki kopii dało się odczytać";
        case Failure::kOther:
            break;
    }
    return "restic zakończył się błędem";
}

// Prefers the last line that starts with "Fatal: ", with the prefix removed, and otherwise takes
// the last non-empty line. Trailing CRs are dropped. Example: "a\nFatal: x\nb\n" gives "x".
std::string restic_reason(const std::string& errors) {
    std::string last;
    std::string fatal;
    std::size_t start = 0;
    while (start < errors.size()) {
        auto end = errors.find('\n', start);
        if (end == std::string::npos) end = errors.size();
        std::string line = errors.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) last = line;
        if (line.rfind("Fatal: ", 0) == 0) fatal = line.substr(7);
        start = end + 1;
    }
    return fatal.empty() ? last : fatal;
}

Options options_from(const WorkFolder& work, const OffsiteSettings& settings) {
    Options options;
    options.work = work;
    options.repository = settings.repository;
    options.time_limit = std::chrono::minutes(settings.time_limit_minutes);
    return options;
}

// The reason is left out for kNotInstalled, whose text already tells the user what to do.
std::string Outcome::text() const {
    if (ok()) return "OK";
    std::string text = failure_text(failure);
    if (!reason.empty() && failure != Failure::kNotInstalled) text += " (" + reason + ")";
    return text;
}

// Shows the first 8 characters of the snapshot id, then the counts in Polish plural forms.
std::string CopyOutcome::text() const {
    if (!ok()) return Outcome::text();
    return "snapshot " + snapshot_id.substr(0, 8) + ": " +
           plural(files_new, "nowy plik", "nowe pliki", "nowych plików") + ", " +
           plural(files_changed, "zmieniony", "zmienione", "zmienionych") + ", " +
           std::to_string(bytes_added) + " B dodane";
}

// The password is, in order of preference, the given one, the kept one, or a new random one.
// new_password marks that it differs from the kept file. The repository is opened with the
// candidate, created only if it does not exist, and the candidate replaces the kept file only
// after restic accepted it.
PrepareOutcome prepare_repository(const Options& options, const std::string& password) {
    PrepareOutcome outcome;
    if (options.repository.empty()) {
        outcome.failure = Failure::kNotSetUp;
        outcome.reason = "nie podano repozytorium";
        return outcome;
    }
    // A USB disk that is not mounted must not get a repository on the PC's own disk.
    if (local_repository(options.repository) && !exists(options.repository) &&
        !is_folder(parent_of(options.repository))) {
        outcome.failure = Failure::kNoRepository;
        outcome.reason = "folder " + parent_of(options.repository) + " nie istnieje";
        return outcome;
    }
    const std::string password_file = options.work.password_file();
    const std::string kept = read_password_file(password_file);
    outcome.password = !password.empty() ? password : !kept.empty() ? kept : new_password();
    outcome.new_password = outcome.password != kept;
    if (outcome.password.empty()) {
        outcome.failure = Failure::kOther;
        outcome.reason = "nie można wylosować hasła";
        return outcome;
    }
    // restic reads the password from a file only: the candidate waits beside the kept one until
    // the repository has accepted it.
    Options trial = options;
    const std::string candidate = password_file + ".candidate";
    if (const int error = write_password_file(candidate, outcome.password); error != 0) {
        outcome.failure = Failure::kNotWritable;
        outcome.reason = candidate + ": " + std::strerror(error);
        return outcome;
    }
    const auto deadline = deadline_of(options);
    ResticCall open = call_for(options, {"cat", "config"}, deadline);
    open.password_file = candidate;
    ResticExit exit = run_restic(open);
    Failure failure = classify(exit);
    // Only a missing repository is created. A wrong password or an unreachable server never leads
    // to init.
    if (failure == Failure::kNoRepository) {
        ResticCall init = call_for(options, {"init"}, deadline);
        init.password_file = candidate;
        exit = run_restic(init);
        failure = classify(exit);
        outcome.created = failure == Failure::kNone;
    }
    if (failure != Failure::kNone) {
        ::unlink(candidate.c_str());
        outcome.failure = failure;
        outcome.reason = restic_reason(exit.errors);
        // The kept password file is unchanged, so no new password is in use.
        outcome.new_password = false;
        return outcome;
    }
    // If this rename fails, the outcome is kNotWritable, even when `created` is already true.
    if (::rename(candidate.c_str(), password_file.c_str()) != 0) {
        outcome.failure = Failure::kNotWritable;
        outcome.reason = password_file + ": " + std::strerror(errno);
        ::unlink(candidate.c_str());
    }
    return outcome;
}

namespace {

// A repository name and a non-empty password file are both required. Otherwise the outcome is
// kNotSetUp, with the missing item as the reason.
Outcome ready(const Options& options) {
    Outcome outcome;
    if (options.repository.empty() || read_password_file(options.work.password_file()).empty()) {
        outcome.failure = Failure::kNotSetUp;
        outcome.reason = options.repository.empty() ? "nie podano repozytorium"
                                                    : "brak pliku " + options.work.password_file();
    }
    return outcome;
}

// Lines that are not JSON are ignored. For "status", percent_done (0..1) is scaled, floored and
// clamped: 0.4567 gives 45, and a missing field reads as 0. For "summary", the snapshot id and the
// counts are taken, with missing counts as 0.
void read_backup_line(std::string_view line, CopyOutcome& outcome,
                      const std::function<void(int)>& progress) {
    const auto message = parse_json(line);
    if (!message) return;
    const std::string type = (*message)["message_type"].string_or();
    if (type == "status" && progress) {
        const double done = (*message)["percent_done"].number;
        progress(static_cast<int>(std::clamp(std::floor(done * 100), 0.0, 100.0)));
    } else if (type == "summary") {
        const Json& m = *message;
        outcome.snapshot_id = m["snapshot_id"].string_or();
        outcome.files_new = m["files_new"].count_or();
        outcome.files_changed = m["files_changed"].count_or();
        outcome.files_unmodified = m["files_unmodified"].count_or();
        outcome.bytes_added = m["data_added"].count_or();
    }
}

}  // namespace

// The snapshot is tagged with the device folder's name and, when given, the backup's name. Success
// needs both a successful exit and a summary with a snapshot id.
CopyOutcome send_copy(const Options& options, const std::string& device_folder,
                      const std::string& backup_name,
                      const std::function<void(int percent)>& progress) {
    if (Outcome setup = ready(options); !setup.ok()) {
        CopyOutcome outcome;
        static_cast<Outcome&>(outcome) = setup;
        return outcome;
    }
    // restic records the absolute path, with no trailing slash, as the snapshot's path.
    // latest_snapshots and restore_check rely on this form.
    const std::string folder = without_trailing_slash(absolute(device_folder));
    std::vector<std::string> arguments{"backup", "--json",       "--host", options.work.host(),
                                       "--tag",  name_of(folder)};
    if (!backup_name.empty()) arguments.insert(arguments.end(), {"--tag", backup_name});
    arguments.push_back(folder);
    CopyOutcome outcome;
    ResticCall call = call_for(options, std::move(arguments), deadline_of(options));
    call.on_line = [&](std::string_view line) { read_backup_line(line, outcome, progress); };
    const ResticExit exit = run_restic(call);
    if (exit.succeeded() && !outcome.snapshot_id.empty()) return outcome;
    CopyOutcome failure = failed<CopyOutcome>(exit);
    // restic exited successfully but no summary arrived, so this is still reported as a failure.
    if (failure.failure == Failure::kNone) {
        failure.failure = Failure::kOther;
        failure.reason = "brak podsumowania kopii";
    }
    return failure;
}

// One copy for each non-hidden device subfolder. A failure is recorded for that folder and the
// loop goes on. Each send_copy sets its own deadline.
std::vector<FolderCopy> send_data_folder(const Options& options, const std::string& data_folder,
                                         const std::function<void(int percent)>& progress) {
    std::vector<FolderCopy> copies;
    for (const std::string& device : subfolders(data_folder)) {
        const std::string folder = data_folder + "/" + device;
        const std::vector<std::string> backups = subfolders(folder);
        // The last name in sorted order is passed as the backup tag. A device with no backups gets
        // no second tag.
        const std::string newest = backups.empty() ? std::string() : backups.back();
        copies.push_back({folder, send_copy(options, folder, newest, progress)});
    }
    return copies;
}

// Backups without a manifest do not make the check fail. Every other count must be 0, and at least
// one backup must have been found.
bool DeviceCheck::ok() const {
    return !snapshot_id.empty() && restore_errors.empty() && backups > 0 && changed == 0 &&
           missing == 0 && not_listed == 0 && unreadable == 0 && bad_lines == 0;
}

// No devices at all counts as no match.
bool CheckOutcome::all_match() const {
    if (!ok() || devices.empty()) return false;
    return std::all_of(devices.begin(), devices.end(), [](const DeviceCheck& d) { return d.ok(); });
}

namespace {

// One snapshot's id and time, as restic lists them.
struct Latest {
    std::string id;
    std::string time;
};

// The latest snapshot of each path this host sent.
std::map<std::string, Latest> latest_snapshots(const Json& list) {
    std::map<std::string, Latest> latest;
    for (const Json& s : list.items) {
        const Json& paths = s["paths"];
        if (paths.items.size() != 1) continue;
        const std::string path = paths.items[0].string_or();
        const std::string time = s["time"].string_or();
        Latest& known = latest[path];
        if (known.id.empty() || time > known.time) known = {s["id"].string_or(), time};
    }
    return latest;
}

// Called by TxVerifyBackup for each item. Matches are skipped. The kind is clamped to 0..6 so it
// always indexes kWords.
void note_item(const TavrinexVerifyItem* item, void* context) {
    auto& device = *static_cast<DeviceCheck*>(context);
    static constexpr const char* kWords[] = {
        "OK", "ZMIENIONY", "BRAK", "NADMIAROWY", "NIECZYTELNY", "ZŁA LINIA", "ODRZUCONA LINIA"};
    if (item->kind == TAVRINEX_VERIFY_MATCHES) return;
    const int kind = std::clamp(item->kind, 0, 6);
    device.problems.push_back(std::string(kWords[kind]) + " " + item->path);
}

// Each subfolder of the restored device folder is one backup. A backup without a manifest is only
// counted. Any other result except OK and DIFFERS counts as unreadable, with s.error, or EIO when
// that is 0. The summary counts are added up across backups.
void check_backups(const std::string& restored, DeviceCheck& device) {
    for (const std::string& backup : subfolders(restored)) {
        TavrinexVerifySummary s{};
        const int result =
            TxVerifyBackup((restored + "/" + backup).c_str(), note_item, nullptr, &device, &s);
        ++device.backups;
        if (result == TAVRINEX_VERIFY_NO_MANIFEST) {
            ++device.without_manifest;
            continue;
        }
        if (result != TAVRINEX_VERIFY_OK && result != TAVRINEX_VERIFY_DIFFERS) {
            ++device.unreadable;
            device.problems.push_back("NIECZYTELNY " + backup + ": " +
                                      std::strerror(s.error ? s.error : EIO));
            continue;
        }
        device.matching += s.matching;
        device.changed += s.changed;
        device.missing += s.missing;
        device.not_listed += s.not_listed;
        device.unreadable += s.unreadable;
        device.bad_lines += s.bad_lines;
    }
}

}  // namespace

// Lists this host's snapshots, then restores the newest one for each device into scratch/N and
// verifies its backups. A time-out or a failure to start restic ends the whole check. Other
// restore errors are recorded for that device, and the files that were restored are still checked.
CheckOutcome restore_check(const Options& options, const std::string& data_folder,
                           const std::function<void(int percent)>& progress) {
    CheckOutcome outcome;
    if (Outcome setup = ready(options); !setup.ok()) {
        static_cast<Outcome&>(outcome) = setup;
        return outcome;
    }
    const auto deadline = deadline_of(options);
    std::string listing;
    // Without restic's local cache, which holds the trees and the index: the check proves what
    // the repository itself holds.
    ResticCall list = call_for(
        options, {"--no-cache", "snapshots", "--json", "--host", options.work.host()}, deadline);
    // `snapshots --json` prints one document, so all lines are gathered and parsed together.
    list.on_line = [&](std::string_view line) { listing.append(line).append("\n"); };
    const ResticExit listed = run_restic(list);
    const auto snapshots = parse_json(listing);
    if (!listed.succeeded() || !snapshots) {
        static_cast<Outcome&>(outcome) = failed<Outcome>(listed);
        // restic may exit successfully while the listing still fails to parse. This makes that
        // case a failure too.
        if (outcome.ok()) outcome.failure = Failure::kOther;
        return outcome;
    }
    std::map<std::string, Latest> latest = latest_snapshots(*snapshots);
    if (!data_folder.empty()) {
        const std::string data = without_trailing_slash(absolute(data_folder));
        for (const std::string& device : subfolders(data))
            latest[data + "/" + device];
    }
    // mkdtemp fills the X's in place in `scratch`.
    std::string scratch = options.work.path + "/offsite-check.XXXXXX";
    if (!::mkdtemp(scratch.data())) {
        outcome.failure = Failure::kOther;
        outcome.reason = options.work.path + ": " + std::strerror(errno);
        return outcome;
    }
    int done = 0;
    for (const auto& [path, snapshot] : latest) {
        DeviceCheck device;
        device.device_folder = path;
        device.snapshot_id = snapshot.id;
        device.snapshot_time = snapshot.time;
        if (!snapshot.id.empty()) {
            const std::string target = scratch + "/" + std::to_string(done);
            const ResticExit restored = run_restic(call_for(
                options, {"--no-cache", "restore", snapshot.id, "--target", target}, deadline));
            if (restored.timed_out || restored.spawn_error != 0) {
                static_cast<Outcome&>(outcome) = failed<Outcome>(restored);
                remove_tree(scratch);
                return outcome;
            }
            if (restored.status != 0)
                device.restore_errors = restic_reason(restored.errors).empty()
                                            ? "restic: " + std::to_string(restored.status)
                                            : restic_reason(restored.errors);
            // restic restores the snapshot's absolute path below the target, so the device folder
            // is at target + path.
            check_backups(target + path, device);
        }
        outcome.devices.push_back(std::move(device));
        ++done;
        // The percentage counts devices. Example: with 3 devices, the second one done gives 66.
        if (progress) progress(static_cast<int>(100 * done / latest.size()));
    }
    remove_tree(scratch);
    return outcome;
}

// The snapshot time is cut to 19 characters, and the not-listed, unreadable and bad-line counts
// are reported together as other errors.
std::string check_text(const DeviceCheck& d) {
    if (d.snapshot_id.empty())
        return d.device_folder + ": BRAK KOPII POZA SKLEPEM (brak snapshotu)";
    std::string text = d.device_folder + ": snapshot " + d.snapshot_id.substr(0, 8) + " z " +
                       d.snapshot_time.substr(0, 19) + ": " + std::to_string(d.matching) +
                       " zgodnych, " + std::to_string(d.changed) + " zmienionych, " +
                       std::to_string(d.missing) + " brakujących";
    if (d.not_listed + d.unreadable + d.bad_lines > 0)
        text += ", " + std::to_string(d.not_listed + d.unreadable + d.bad_lines) + " innych błędów";
    if (d.without_manifest > 0)
        text += "; " + std::to_string(d.without_manifest) + " kopii bez sum kontrolnych";
    if (d.backups == 0) text += "; brak kopii w snapshocie";
    if (!d.restore_errors.empty()) text += "; odtworzenie z błędami: " + d.restore_errors;
    text += d.ok() ? " - ZGODNA" : " - NIEZGODNA";
    return text;
}

}  // namespace tx::offsite
