// SPDX-License-Identifier: MIT
// The check of a backup folder against its manifest: tavrinex-cmd --verify on a backup made by
// X000034X, with a byte flipped, a file deleted, a file added, lines that leave the folder or are
// malformed, no manifest at all, and a backup running; the same check in-process for what a
// program cannot easily cause (read errors, folders that cannot be listed, links, pipes) and
// for its progress and cancelling. A check changes nothing.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "backup/backup_check.h"
#include "backup/backup_support.h"
#include "backup/file_faults.h"

namespace tx::backup::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAbcHex = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Every folder's and file's content, mode, modification and access time below `root`, read
// without moving an access time (O_NOATIME: the tests run as the files' owner or root).
using Snapshot = std::map<std::string, std::tuple<std::string, mode_t, int64_t, int64_t>>;

void snapshot_into(int dir_fd, const std::string& path, Snapshot& out) {
    struct stat st {};
    ::fstat(dir_fd, &st);
    auto nanoseconds = [](const timespec& t) { return t.tv_sec * 1000000000ll + t.tv_nsec; };
    out[path] = {"", st.st_mode, nanoseconds(st.st_mtim), nanoseconds(st.st_atim)};
    DIR* dir = ::fdopendir(::dup(dir_fd));
    std::vector<std::string> names;
    while (dirent* e = dir ? ::readdir(dir) : nullptr) {
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            names.emplace_back(e->d_name);
    }
    if (dir) ::closedir(dir);
    for (const std::string& name : names) {
        const std::string child = path + "/" + name;
        ::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
        if (S_ISDIR(st.st_mode)) {
            int sub = ::openat(dir_fd, name.c_str(),
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NOATIME | O_CLOEXEC);
            snapshot_into(sub, child, out);
            ::close(sub);
            continue;
        }
        std::string content;
        if (S_ISREG(st.st_mode)) {
            int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_NOATIME | O_CLOEXEC);
            char buffer[65536];
            ssize_t n;
            while (fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0)
                content.append(buffer, static_cast<size_t>(n));
            if (fd >= 0) ::close(fd);
        }
        out[child] = {content, st.st_mode, nanoseconds(st.st_mtim), nanoseconds(st.st_atim)};
    }
}

Snapshot snapshot(const std::string& root) {
    Snapshot out;
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOATIME | O_CLOEXEC);
    if (fd < 0) return out;
    snapshot_into(fd, root, out);
    ::close(fd);
    return out;
}

struct Verified {
    int status = -1;
    std::string out, err;
};

// tavrinex-cmd --verify FOLDER: its exit status, standard output and standard error.
Verified verify(const std::string& folder, const std::string& scratch) {
    Verified v;
    const std::string err = scratch + "/verify.err";
    v.out = shell(shell_quoted(TX_CMD_PROGRAM) + " --verify " + shell_quoted(folder) + " 2>" +
                      shell_quoted(err),
                  v.status);
    v.err = integration::read_file(err);
    return v;
}

// A backup of the STX device's card (five files), made once per test.
class Check : public ::testing::Test {
  public:
    Check() {
        const sim::Profile& p = sim_.device().profile();
        name = p.backup_folder;
        device_folder = work_.at("data/" + p.card_device_folder());
        backup_folder = device_folder + "/" + name;
        manifest = device_folder + "/" + name + ".sha256";
    }
    void SetUp() override {
        ASSERT_EQ(work_.backup(work_.at("data")), 0) << work_.result_line();
        // Access times older than the files, so that a read would move them even under
        // relatime.
        for (const auto& e : fs::recursive_directory_iterator(work_.at("data"))) {
            if (!e.is_regular_file()) continue;
            const timespec times[2] = {{1000000000, 0}, {0, UTIME_OMIT}};
            ::utimensat(AT_FDCWD, e.path().c_str(), times, AT_SYMLINK_NOFOLLOW);
        }
    }

    std::string pc(const std::string& path) const { return backup_folder + "/" + path; }
    std::string line(const std::string& path) const { return name + "/" + path; }
    Verified run() const { return verify(backup_folder, work_.path()); }
    // Changes a read-only copy on the PC as a disk error or an edit would.
    void rewrite(const std::string& path, const std::string& content) {
        ::chmod(pc(path).c_str(), 0644);
        write_file(pc(path), content);
    }
    void append_to_manifest(const std::string& text) {
        ::chmod(manifest.c_str(), 0644);
        write_file(manifest, integration::read_file(manifest) + text);
    }
    CheckSummary check_collecting(std::vector<CheckItem>& items) const {
        CheckCallbacks callbacks;
        callbacks.item = [&](const CheckItem& item) { items.push_back(item); };
        return check_backup_folder(backup_folder, callbacks);
    }

    SimDevice sim_{"stx-150"};
    SimLine line_{sim_, Line::inproc};
    Work work_{line_, true};
    std::string name, device_folder, backup_folder, manifest;
};

TEST_F(Check, AFreshBackupMatchesAndTheCheckChangesNothing) {
    const Snapshot before = snapshot(work_.at("data"));
    Verified v = run();
    EXPECT_EQ(v.status, 0) << v.out << v.err;
    EXPECT_EQ(v.err, "");
    for (const char* path : {"BIN/ALL.BIN", "BIN/EMPTY.BIN"}) {
        EXPECT_NE(v.out.find(line(path) + ": OK\n"), std::string::npos) << v.out;
    }
    EXPECT_NE(v.out.find("the backup matches its checksums: 5 match, 0 changed, 0 missing, 0 not "
                         "in manifest, 0 unreadable, 0 bad manifest lines; 0.0 MB read\n"),
              std::string::npos)
        << v.out;
    EXPECT_EQ(snapshot(work_.at("data")), before);
    // A trailing "/" names the same folder.
    EXPECT_EQ(verify(backup_folder + "/", work_.path()).out, v.out);
}

struct Damage {
    const char* name;
    void (*apply)(Check& c);
    std::string shown;  // the line of tavrinex-cmd's output that tells it
};

class Damaged : public Check, public ::testing::WithParamInterface<Damage> {};

const Damage kDamages[] = {
    {"FlippedByte",
     [](Check& c) {
         std::string content = integration::read_file(c.pc("BIN/ALL.BIN"));
         content[123] ^= 0x10;
         c.rewrite("BIN/ALL.BIN", content);
     },
     "/BIN/ALL.BIN: CHANGED\n"},
    {"DeletedFile", [](Check& c) { ASSERT_EQ(::unlink(c.pc("BIN/ALL.BIN").c_str()), 0); },
     "/BIN/ALL.BIN: MISSING\n"},
    {"ExtraFile", [](Check& c) { write_file(c.pc("BIN/EXTRA.TXT"), "not from the card"); },
     "/BIN/EXTRA.TXT: NOT IN MANIFEST\n"},
    {"LineLeavingTheFolder",
     [](Check& c) {
         c.append_to_manifest(std::string(kAbcHex) + "  " + c.name + "/../../../in\n");
     },
     "manifest line 6: REFUSED "},
    {"MalformedLine", [](Check& c) { c.append_to_manifest("not a checksum line\n"); },
     "manifest line 6: MALFORMED"},
};

TEST_P(Damaged, IsReportedWithANonZeroExit) {
    GetParam().apply(*this);
    const Snapshot before = snapshot(work_.at("data"));
    Verified v = run();
    EXPECT_EQ(v.status, 1) << v.out << v.err;
    EXPECT_NE(v.out.find(GetParam().shown), std::string::npos) << v.out;
    EXPECT_NE(v.out.find("THE BACKUP DIFFERS FROM ITS CHECKSUMS: "), std::string::npos) << v.out;
    EXPECT_EQ(snapshot(work_.at("data")), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, Damaged, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Check, EachKindOfDifferenceIsCountedOnce) {
    std::string content = integration::read_file(pc("BIN/ALL.BIN"));
    content[0] ^= 1;
    rewrite("BIN/ALL.BIN", content);
    ASSERT_EQ(::unlink(pc("BIN/EMPTY.BIN").c_str()), 0);
    write_file(pc("EXTRA"), "x");
    std::vector<CheckItem> items;
    CheckSummary s = check_collecting(items);
    EXPECT_EQ(s.outcome, CheckOutcome::differs);
    EXPECT_EQ(std::tie(s.matching, s.changed, s.missing, s.not_listed, s.unreadable, s.bad_lines),
              std::make_tuple(3u, 1u, 1u, 1u, 0u, 0u));
    // By path, in byte order, each with its manifest line.
    std::vector<std::string> order;
    for (const CheckItem& item : items)
        order.push_back(item.path);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    for (const CheckItem& item : items) {
        EXPECT_EQ(item.line == 0, item.state == CheckState::not_listed) << item.path;
    }
}

// A line that leaves the folder names nothing that is opened, even a file whose digest it holds.
TEST_F(Check, ALineLeavingTheFolderIsNeverOpened) {
    write_file(work_.at("abc"), "abc");
    append_to_manifest(std::string(kAbcHex) + "  " + name + "/../../../abc\n" + kAbcHex + "  " +
                       work_.at("abc") + "\n" + kAbcHex + "  " + name + "//abc\n");
    std::vector<CheckItem> items;
    CheckSummary s;
    {
        FailingCalls watch({FileCall::openat, "/abc", EACCES});
        s = check_collecting(items);
        EXPECT_EQ(watch.failed(), 0);
    }
    EXPECT_EQ(s.matching, 5u);
    EXPECT_EQ(s.bad_lines, 3u);
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(items[0].state, CheckState::refused_line);
    EXPECT_EQ(items[0].problem, LineProblem::outside);
    EXPECT_EQ(items[0].line, 6u);
    EXPECT_EQ(items[1].problem, LineProblem::outside);
    EXPECT_EQ(items[2].problem, LineProblem::not_plain);
}

TEST_F(Check, NoManifestIsAnOlderBackup) {
    ASSERT_EQ(::unlink(manifest.c_str()), 0);
    Verified v = run();
    EXPECT_EQ(v.status, 2);
    EXPECT_EQ(v.out, "");
    EXPECT_EQ(v.err, "no checksums: " + manifest +
                         " does not exist. The backup was made before checksums were written; the "
                         "next backup into this folder writes them.\n");
}

TEST_F(Check, AFolderThatDoesNotExistCannotBeChecked) {
    Verified v = verify(device_folder + "/NO_SUCH_FOLDER", work_.path());
    EXPECT_EQ(v.status, 2);
    EXPECT_NE(v.err.find("No such file or directory"), std::string::npos) << v.err;
    EXPECT_EQ(verify("", work_.path()).status, 255);
}

TEST_F(Check, AManifestThatIsALinkIsNotFollowed) {
    const std::string elsewhere = work_.at("elsewhere.sha256");
    fs::copy_file(manifest, elsewhere);
    ASSERT_EQ(::unlink(manifest.c_str()), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), manifest.c_str()), 0);
    CheckSummary s = check_backup_folder(backup_folder);
    EXPECT_EQ(s.outcome, CheckOutcome::failed);
    EXPECT_EQ(s.error, ELOOP);
}

TEST_F(Check, ABackupRunningIntoTheDeviceFolderIsWaitedFor) {
    int fd = ::open((device_folder + "/.tavrinex.lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    Verified v = run();
    ::close(fd);
    EXPECT_EQ(v.status, 2);
    EXPECT_EQ(v.err, "a backup is copying into " + backup_folder +
                         " now: check it again when it has ended.\n");
    // The check only tried the lock: a run can take it at once.
    EXPECT_EQ(run().status, 0);
}

// Links and special files below the folder are never followed nor read.
TEST_F(Check, LinksAndPipesAreReportedNotFollowed) {
    const std::string outside = work_.at("outside.bin");
    fs::copy_file(pc("BIN/ALL.BIN"), outside);
    ASSERT_EQ(::unlink(pc("BIN/ALL.BIN").c_str()), 0);
    ASSERT_EQ(::symlink(outside.c_str(), pc("BIN/ALL.BIN").c_str()), 0);  // named by a line
    ASSERT_EQ(::mkfifo(pc("BIN/PIPE").c_str(), 0644), 0);                 // named by none
    ASSERT_EQ(::symlink(work_.path().c_str(), pc("LINKED").c_str()), 0);  // a linked folder
    std::vector<CheckItem> items;
    CheckSummary s = check_collecting(items);
    EXPECT_EQ(s.outcome, CheckOutcome::differs);
    EXPECT_EQ(s.unreadable, 1u);
    EXPECT_EQ(s.not_listed, 2u);
    for (const CheckItem& item : items) {
        if (item.path == line("BIN/ALL.BIN")) {
            EXPECT_EQ(item.state, CheckState::unreadable);
            EXPECT_EQ(item.error, 0) << "not a regular file";
        }
    }
}

TEST_F(Check, FilesAndFoldersThatCannotBeReadAreReportedWithTheirError) {
    std::vector<CheckItem> items;
    CheckSummary s;
    {
        FailingCalls failing({FileCall::openat, name + "/BIN/ALL.BIN", EACCES});
        s = check_collecting(items);
    }
    EXPECT_EQ(s.unreadable, 1u);
    EXPECT_EQ(s.matching, 4u);
    {
        FailingCalls failing({FileCall::read, name + "/BIN/ALL.BIN", EIO});
        s = check_collecting(items);
    }
    EXPECT_EQ(s.unreadable, 1u);
    items.clear();
    {
        // The folder itself: it and both files in it.
        FailingCalls failing({FileCall::openat, name + "/BIN", EACCES});
        s = check_collecting(items);
    }
    EXPECT_EQ(s.outcome, CheckOutcome::differs);
    EXPECT_EQ(s.unreadable, 3u);
    EXPECT_EQ(s.missing, 0u);
    for (const CheckItem& item : items) {
        if (item.path.rfind(line("BIN"), 0) != 0) continue;
        EXPECT_EQ(item.state, CheckState::unreadable) << item.path;
        EXPECT_EQ(item.error, EACCES) << item.path;
    }
}

TEST_F(Check, ProgressCountsTheBytesToTheTotalAndCanStopTheCheck) {
    write_file(pc("BIN/BIG.BIN"), std::string(3 * 1024 * 1024 + 5, 'b'));
    // The manifest of the folder as it stands now, so that every file is read.
    ::chmod(manifest.c_str(), 0644);
    write_file(manifest, sha256sum_of_folder(device_folder, name));
    std::vector<std::pair<uint64_t, uint64_t>> seen;
    CheckCallbacks callbacks;
    callbacks.progress = [&](uint64_t done, uint64_t total) {
        seen.emplace_back(done, total);
        return true;
    };
    CheckSummary s = check_backup_folder(backup_folder, callbacks);
    EXPECT_EQ(s.outcome, CheckOutcome::ok);
    const uint64_t total = 3 * 1024 * 1024 + 5 + 1000 + 3 * 1234;
    EXPECT_EQ(s.bytes_checked, total);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), std::make_pair(uint64_t{0}, total));
    EXPECT_EQ(seen.back(), std::make_pair(total, total));
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_LE(seen[i - 1].first, seen[i].first);

    int calls = 0;
    callbacks.progress = [&](uint64_t done, uint64_t) { return ++calls < 2 || done == 0; };
    std::vector<CheckItem> items;
    callbacks.item = [&](const CheckItem& item) { items.push_back(item); };
    s = check_backup_folder(backup_folder, callbacks);
    EXPECT_EQ(s.outcome, CheckOutcome::cancelled);
    EXPECT_LT(s.bytes_checked, total);
}

// A name holding a terminal's escape codes is shown with every control byte masked, as
// RAPORT.TXT shows it; a line break in a name as sha256sum escapes it. The card names its
// backup folder so (requests never carry that name; MirloSTX refuses control bytes in a path
// it is asked for, and the classic frames begin with ESC).
TEST(CheckNames, ControlBytesInACardNameAreShownMasked) {
    const std::string backup_name = "EJ\x1b[2J\x1b]0;x\a\x1b[31m";
    SimDevice sim("stx-150", [&](sim::Profile& p) { p.backup_folder = backup_name; });
    SimLine line_of_sim(sim, Line::tcp);
    Work work(line_of_sim, true);
    ASSERT_EQ(work.backup(work.at("data")), 0) << work.result_line();
    const std::string folder =
        work.at("data/" + sim.device().profile().card_device_folder() + "/" + backup_name);
    write_file(folder + "/BIN/LF\nNAME", "not listed");
    Verified v = verify(folder, work.path());
    EXPECT_EQ(v.status, 1);
    const std::string shown = "EJ?[2J?]0;x??[31m";
    EXPECT_NE(v.out.find("\n" + shown + "/BIN/ALL.BIN: OK\n"), std::string::npos) << v.out;
    EXPECT_NE(v.out.find("\n\\" + shown + "/BIN/LF\\nNAME: NOT IN MANIFEST\n"), std::string::npos)
        << v.out;
    EXPECT_EQ(v.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(v.out.find('\a'), std::string::npos);
}

// A run that withdrew the manifest before replacing a copy and then failed leaves the old one
// beside it, and the check names it as withdrawn, not as a backup made before checksums. The
// next run that ends writes a manifest and takes the withdrawn one away.
TEST_F(Check, AWithdrawnManifestIsNamedAsSuch) {
    write_file(sim_.card() + "/BIN/ALL.BIN", "a new version");
    set_mtime(sim_.card() + "/BIN/ALL.BIN", 1710000000);
    {
        FailingCalls failing({FileCall::rename, "BIN/ALL.BIN", EXDEV});
        EXPECT_EQ(work_.backup(work_.at("data")), 234) << work_.result_line();
    }
    ASSERT_FALSE(fs::exists(manifest));
    ASSERT_TRUE(fs::exists(manifest + ".withdrawn"));
    Verified v = run();
    EXPECT_EQ(v.status, 2);
    EXPECT_EQ(v.out, "");
    EXPECT_EQ(v.err, "no checksums: " + manifest +
                         " was withdrawn by a backup that replaced a copy and ended before "
                         "writing it anew (the old one is " +
                         manifest + ".withdrawn). The next backup into this folder writes it.\n");
    ASSERT_EQ(work_.backup(work_.at("data")), 0) << work_.result_line();
    EXPECT_FALSE(fs::exists(manifest + ".withdrawn"));
    EXPECT_EQ(run().status, 0);
}

// A run that takes the device folder during the check, or replaces the manifest and ends during
// it, turns what was found into no finding: the check says a backup is running. The progress
// callback is the moment inside the check.
TEST_F(Check, ABackupThatBeginsDuringTheCheckIsReportedNotItsDifferences) {
    const std::string lock = device_folder + "/.tavrinex.lock";
    int held = -1;
    CheckCallbacks callbacks;
    callbacks.progress = [&](uint64_t, uint64_t) {
        if (held < 0) {
            held = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
            ::flock(held, LOCK_EX | LOCK_NB);
            rewrite("BIN/ALL.BIN", "half written");
        }
        return true;
    };
    EXPECT_EQ(check_backup_folder(backup_folder, callbacks).outcome, CheckOutcome::busy);
    ::close(held);

    bool replaced = false;
    callbacks.progress = [&](uint64_t, uint64_t) {
        if (!replaced) {
            replaced = true;
            const std::string text = integration::read_file(manifest);
            ::unlink(manifest.c_str());
            write_file(manifest, text);
        }
        return true;
    };
    EXPECT_EQ(check_backup_folder(backup_folder, callbacks).outcome, CheckOutcome::busy);
}

// Folders nested 18,000 deep (no card's copy): refused plainly, without a walk that deep.
TEST_F(Check, ATreeDeeperThanTheBoundIsRefusedPlainly) {
    constexpr int kDepth = 18000;
    int fd = ::open(backup_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < kDepth; ++i) {
        ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
        int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    ::close(fd);
    EXPECT_EQ(check_backup_folder(backup_folder).outcome, CheckOutcome::too_deep);
    Verified v = run();
    EXPECT_EQ(v.status, 2);
    EXPECT_EQ(v.out, "");
    EXPECT_EQ(v.err, "cannot check " + backup_folder +
                         ": its folders nest deeper than 64 levels, which no backup of a card "
                         "makes.\n");
    // Taken down one level at a time from the top: no path is ever longer than two names.
    int top = ::open(backup_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(top, 0);
    for (int i = 0; i < kDepth; ++i) {
        struct stat st {};
        if (::fstatat(top, "d/d", &st, AT_SYMLINK_NOFOLLOW) == 0) {
            ASSERT_EQ(::renameat(top, "d/d", top, "up"), 0);
            ASSERT_EQ(::unlinkat(top, "d", AT_REMOVEDIR), 0);
            ASSERT_EQ(::renameat(top, "up", top, "d"), 0);
        } else {
            ASSERT_EQ(::unlinkat(top, "d", AT_REMOVEDIR), 0);
            break;
        }
    }
    ::close(top);
    EXPECT_EQ(run().status, 0);
}

}  // namespace
}  // namespace tx::backup::test
