// SPDX-License-Identifier: MIT
// The off-site copy against real restic (Debian's package): a folder repository and a REST
// repository served by rclone on 127.0.0.1.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "offsite/offsite_run.h"
#include "offsite/offsite_support.h"

namespace tx::offsite {
namespace {

using test::ScratchFolder;

// The device folder's name under data(); make_backup() and device() must agree on it, and the
// two-till test writes the same literal for the first till.
constexpr const char* kUnique = "ABC12345678";

// Each test gets a fresh scratch folder holding a work folder (kasa1) and a data folder; every
// path the helpers return is built from scratch_.
class Offsite : public ::testing::Test {
  protected:
    // The cache folder is a function-level static, so it outlives every test in the suite, and
    // setenv's last argument 1 overwrites any XDG_CACHE_HOME already set.
    static void SetUpTestSuite() {
        // restic's cache stays out of the tester's home.
        static ScratchFolder cache;
        ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
    }

    // The work folder is owner-only (0700) because the password file lives in it; the data folder
    // takes the device folders that make_backup() writes, and both are new since scratch_ is new
    // for each test.
    void SetUp() override {
        ::mkdir(work_path().c_str(), 0700);
        ::mkdir(data().c_str(), 0755);
    }

    std::string work_path() const { return scratch_.path() + "/kasa1"; }
    std::string data() const { return scratch_.path() + "/data"; }
    // For example data()/ABC12345678, the folder that make_backup(data(), kUnique, ...) fills and
    // send_copy() reads.
    std::string device() const { return data() + "/" + kUnique; }

    // Sets only the work folder and the repository; every other field, such as time_limit, keeps
    // its default from Options.
    Options options_for(const std::string& repository) const {
        Options o;
        o.work.path = work_path();
        o.repository = repository;
        return o;
    }

    // Runs prepare_repository with an empty password, which creates the repository and a new
    // password file as the first test shows. EXPECT rather than ASSERT, because an ASSERT cannot
    // return from a function that returns a value.
    Options prepared(const std::string& repository) {
        Options o = options_for(repository);
        const PrepareOutcome prepared = prepare_repository(o, {});
        EXPECT_TRUE(prepared.ok()) << prepared.text();
        return o;
    }

    ScratchFolder scratch_;
};

// The first prepare creates the repository and a 32-character password, the second reuses both,
// and a third with another password is refused without touching the kept file.
TEST_F(Offsite, PrepareCreatesThenAcceptsAndKeepsThePasswordPrivate) {
    const Options o = options_for(scratch_.path() + "/repo");
    const PrepareOutcome first = prepare_repository(o, {});
    ASSERT_TRUE(first.ok()) << first.text();
    EXPECT_TRUE(first.created);
    EXPECT_TRUE(first.new_password);
    EXPECT_EQ(first.password.size(), 32u);
    struct stat st;
    // The password file must be mode 0600, owner read and write only.
    ASSERT_EQ(::stat(o.work.password_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(read_password_file(o.work.password_file()), first.password);

    const PrepareOutcome again = prepare_repository(o, {});
    ASSERT_TRUE(again.ok()) << again.text();
    EXPECT_FALSE(again.created);
    EXPECT_FALSE(again.new_password);

    // Another password does not fit the repository: refused, the kept one stays.
    const PrepareOutcome other = prepare_repository(o, "inne-haslo");
    EXPECT_EQ(other.failure, Failure::kWrongPassword) << other.text();
    EXPECT_EQ(read_password_file(o.work.password_file()), first.password);
    // A refused password leaves no candidate file behind beside the kept one.
    EXPECT_FALSE(std::filesystem::exists(o.work.password_file() + ".candidate"));
}

// A repository whose parent folder is missing, as with an unmounted USB drive, is refused, and
// prepare creates neither that parent nor a password file.
TEST_F(Offsite, PrepareRefusesAFolderWhoseParentIsMissing) {
    const PrepareOutcome outcome =
        prepare_repository(options_for(scratch_.path() + "/usb-not-mounted/repo"), {});
    EXPECT_EQ(outcome.failure, Failure::kNoRepository);
    EXPECT_NE(outcome.text().find("nie istnieje"), std::string::npos) << outcome.text();
    EXPECT_FALSE(std::filesystem::exists(scratch_.path() + "/usb-not-mounted"));
    EXPECT_FALSE(std::filesystem::exists(work_path() + "/offsite-password"));
}

// Eight 32 KiB files go up, one is rewritten with new bytes of the same size, and the second copy
// must send only that one file.
TEST_F(Offsite, FirstCopyThenAnIncrementalOneAddsOnlyTheChangedFile) {
    const Options o = prepared(scratch_.path() + "/repo");
    test::make_backup(data(), kUnique, "EJ_1", 8, 32 * 1024, 1);
    std::vector<int> percents;
    const CopyOutcome first = send_copy(o, device(), "EJ_1", [&](int p) { percents.push_back(p); });
    ASSERT_TRUE(first.ok()) << first.text();
    EXPECT_FALSE(first.snapshot_id.empty());
    EXPECT_EQ(first.files_new, 9u);  // eight files and the manifest
    // At least the 8 × 32 KiB = 262144 bytes of file data, plus whatever the repository adds
    // around them.
    EXPECT_GE(first.bytes_added, 8u * 32 * 1024);
    for (int p : percents)
        EXPECT_TRUE(p >= 0 && p <= 100);

    // The manifest is not rewritten, so only this file differs from the first snapshot.
    test::rewrite_file(device() + "/EJ_1/E00003.TXT", 99);
    const CopyOutcome second = send_copy(o, device(), "EJ_1");
    ASSERT_TRUE(second.ok()) << second.text();
    EXPECT_NE(second.snapshot_id, first.snapshot_id);
    EXPECT_EQ(second.files_new, 0u);
    EXPECT_EQ(second.files_changed, 1u);
    // 9 files in all: 7 untouched data files plus the manifest make the 8 unmodified, and the
    // rewritten one is changed.
    EXPECT_EQ(second.files_unmodified, 8u);
    // The file's 32 KiB and the trees that lead to it, nothing of the other seven files.
    EXPECT_GE(second.bytes_added, 32u * 1024);
    // Below 2 × 32 KiB = 65536 bytes, so the data of none of the seven other files went up again.
    EXPECT_LT(second.bytes_added, 2u * 32 * 1024);
    EXPECT_NE(second.text().find("1 zmieniony"), std::string::npos) << second.text();
}

// One good check, then a corrupted pack, then a missing snapshot; each case must show in the
// per-device result.
TEST_F(Offsite, RestoreCheckPassesThenNamesADamagedPackAndAMissingSnapshot) {
    const std::string repo = scratch_.path() + "/repo";
    const Options o = prepared(repo);
    test::make_backup(data(), kUnique, "EJ_1", 4, 64 * 1024, 2);
    ASSERT_TRUE(send_copy(o, device(), "EJ_1").ok());

    // Compares the off-site copy of each device folder found under data() with the local files.
    const CheckOutcome good = restore_check(o, data());
    ASSERT_TRUE(good.ok()) << good.text();
    ASSERT_EQ(good.devices.size(), 1u);
    EXPECT_TRUE(good.all_match()) << check_text(good.devices[0]);
    EXPECT_EQ(good.devices[0].matching, 4u);
    EXPECT_NE(check_text(good.devices[0]).find("ZGODNA"), std::string::npos);
    // The temporary folder is gone.
    for (const auto& name : std::filesystem::directory_iterator(work_path()))
        EXPECT_EQ(name.path().filename().string().rfind("offsite-check", 0), std::string::npos);

    // One byte of the largest pack (the files' data) changed.
    std::filesystem::path largest;
    // The largest file under repo/data is taken as the pack that holds the four 64 KiB files.
    for (const auto& e : std::filesystem::recursive_directory_iterator(repo + "/data")) {
        if (e.is_regular_file() &&
            (largest.empty() || e.file_size() > std::filesystem::file_size(largest)))
            largest = e.path();
    }
    ASSERT_FALSE(largest.empty());
    // Write permission is added first, in case the pack file was left read-only.
    std::filesystem::permissions(largest, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    {
        FILE* f = std::fopen(largest.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        // Offset 1000 lies inside a pack that holds 256 KiB of file data; XOR with 0x5A always
        // changes the byte, since 0x5A is not zero.
        std::fseek(f, 1000, SEEK_SET);
        const int c = std::fgetc(f);
        std::fseek(f, 1000, SEEK_SET);
        std::fputc(c ^ 0x5A, f);
        std::fclose(f);
    }
    const CheckOutcome damaged = restore_check(o, data());
    // The check itself still succeeds (ok()); the damage shows only in the device's result.
    ASSERT_TRUE(damaged.ok()) << damaged.text();
    ASSERT_EQ(damaged.devices.size(), 1u);
    EXPECT_FALSE(damaged.all_match());
    const DeviceCheck& d = damaged.devices[0];
    // Corruption may surface as a restore error or as files that differ or are missing, so any of
    // these is accepted.
    EXPECT_TRUE(!d.restore_errors.empty() || d.changed + d.missing > 0) << check_text(d);
    EXPECT_NE(check_text(d).find("NIEZGODNA"), std::string::npos) << check_text(d);

    // The only snapshot file removed: the local device folder has no off-site copy.
    for (const auto& e : std::filesystem::directory_iterator(repo + "/snapshots"))
        std::filesystem::remove(e.path());
    // With no snapshot left, the device folder is still listed, now with an empty snapshot id.
    const CheckOutcome gone = restore_check(o, data());
    ASSERT_TRUE(gone.ok()) << gone.text();
    ASSERT_EQ(gone.devices.size(), 1u);
    EXPECT_FALSE(gone.all_match());
    EXPECT_TRUE(gone.devices[0].snapshot_id.empty());
    EXPECT_NE(check_text(gone.devices[0]).find("BRAK KOPII POZA SKLEPEM"), std::string::npos);
}

// Overwriting the password file after prepare makes the repository refuse the copy; the silent
// status then marks a good backup (0) with a failed off-site copy.
TEST_F(Offsite, WrongPasswordIsNamed) {
    const Options o = prepared(scratch_.path() + "/repo");
    test::make_backup(data(), kUnique, "EJ_1", 2, 1024, 3);
    ASSERT_EQ(write_password_file(o.work.password_file(), "nie-to-haslo"), 0);
    const CopyOutcome copy = send_copy(o, device(), "EJ_1");
    EXPECT_EQ(copy.failure, Failure::kWrongPassword) << copy.text();
    EXPECT_NE(copy.text().find("złe hasło"), std::string::npos);
    EXPECT_EQ(silent_status(0, &copy), kOffsiteFailedStatus);
}

TEST_F(Offsite, ResticMissingIsNeverACopyMade) {
    const Options o = prepared(scratch_.path() + "/repo");
    test::make_backup(data(), kUnique, "EJ_1", 2, 1024, 4);
    // PATH is saved and then restored right after send_copy, before any check runs, so a failing
    // EXPECT cannot leave later tests without restic.
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", (scratch_.path() + "/empty").c_str(), 1);
    const CopyOutcome copy = send_copy(o, device(), "EJ_1");
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(copy.failure, Failure::kNotInstalled);
    EXPECT_FALSE(copy.ok());
    // The text must say how to install restic.
    EXPECT_NE(copy.text().find("apt install restic"), std::string::npos) << copy.text();
}

// Two work folders share one password file and one repository, and both copies run at the same
// time; both must succeed.
TEST_F(Offsite, TwoTillsSendToOneRepositoryAtOnce) {
    const std::string repo = scratch_.path() + "/repo";
    const Options till1 = prepared(repo);
    Options till2 = till1;
    till2.work.path = scratch_.path() + "/kasa2";
    ::mkdir(till2.work.path.c_str(), 0700);
    std::filesystem::copy_file(till1.work.password_file(), till2.work.password_file());
    test::make_backup(data(), "ABC12345678", "EJ_1", 4, 16 * 1024, 5);
    test::make_backup(data(), "XYZ87654321", "EJ_1", 4, 16 * 1024, 6);
    CopyOutcome first, second;
    std::thread a([&] { first = send_copy(till1, device(), "EJ_1"); });
    std::thread b([&] { second = send_copy(till2, data() + "/XYZ87654321", "EJ_1"); });
    a.join();
    b.join();
    EXPECT_TRUE(first.ok()) << first.text();
    EXPECT_TRUE(second.ok()) << second.text();
    // Each till's check sees its own device folder only.
    const CheckOutcome check = restore_check(till2, {});
    ASSERT_TRUE(check.ok()) << check.text();
    ASSERT_EQ(check.devices.size(), 1u);
    EXPECT_EQ(check.devices[0].device_folder, data() + "/XYZ87654321");
    EXPECT_TRUE(check.all_match());
}

// The proxy cuts the server off after 2,000,000 of 12 × 1 MiB = 12582912 bytes. The failed copy
// must leave the local backup as it was, and a later copy through a new server over the same
// folder must succeed and check clean.
TEST_F(Offsite, RestRepositorySurvivesAServerKilledMidUpload) {
    ScratchFolder served;
    // Held in a unique_ptr so that it can be replaced later on; the proxy's callback captures this
    // pointer by reference and kills whichever server it holds when the cut happens.
    auto server = std::make_unique<test::RestServer>(served.path());
    // Cut once 2 MB of the 12 MB went up: the upload is under way, nowhere near its end.
    test::CutProxy proxy(server->port(), 2'000'000, [&] { server->kill(); });
    Options o = prepared("rest:http://127.0.0.1:" + std::to_string(proxy.port()) + "/shop");
    test::make_backup(data(), kUnique, "EJ_1", 12, 1024 * 1024, 7);
    // restic retries a server that is gone for minutes; the time limit ends it sooner.
    o.time_limit = std::chrono::seconds(15);
    const CopyOutcome cut = send_copy(o, device(), "EJ_1");
    // The cut must have happened, or the test would not show a failure in mid-upload.
    EXPECT_TRUE(proxy.cut());
    EXPECT_FALSE(cut.ok());
    EXPECT_EQ(silent_status(0, &cut), kOffsiteFailedStatus);
    EXPECT_EQ(test::files_in(device()).size(), 1u);  // the local backup untouched: its manifest
    EXPECT_EQ(test::files_in(device() + "/EJ_1").size(), 12u);

    // The new server gets a new port, but the proxy's port stays the same, so the repository
    // address in o remains valid.
    server = std::make_unique<test::RestServer>(served.path());
    // Without this, the proxy refuses every connection after the cut.
    proxy.forward_to(server->port());
    o.time_limit = std::chrono::minutes(5);
    const CopyOutcome next = send_copy(o, device(), "EJ_1");
    ASSERT_TRUE(next.ok()) << next.text();
    const CheckOutcome check = restore_check(o, data());
    ASSERT_TRUE(check.ok()) << check.text();
    EXPECT_TRUE(check.all_match()) << check_text(check.devices.at(0));
}

// A server killed after prepare leaves a port with nothing on it: the connection is refused, and
// the failure is kUnreachable.
TEST_F(Offsite, RestServerThatIsGoneIsUnreachable) {
    ScratchFolder served;
    test::RestServer server(served.path());
    Options o = prepared("rest:http://127.0.0.1:" + std::to_string(server.port()) + "/shop");
    server.kill();
    test::make_backup(data(), kUnique, "EJ_1", 1, 1024, 8);
    const CopyOutcome copy = send_copy(o, device(), "EJ_1");
    EXPECT_EQ(copy.failure, Failure::kUnreachable) << copy.text();
}

// SilentPort takes the connection and never answers, so only the two-second limit can end restic.
// The password file is written by hand because prepare would hang on the same port.
TEST_F(Offsite, TimeLimitStopsResticAtAServerThatNeverAnswers) {
    ScratchFolder served;
    test::SilentPort silent;
    // The password file as a prepared work folder has it; the repository never answers.
    ASSERT_EQ(write_password_file(work_path() + "/offsite-password", "haslo"), 0);
    Options o = options_for("rest:http://127.0.0.1:" + std::to_string(silent.port()) + "/shop");
    o.time_limit = std::chrono::seconds(2);
    test::make_backup(data(), kUnique, "EJ_1", 1, 1024, 9);
    const auto start = Clock::now();
    const CopyOutcome copy = send_copy(o, device(), "EJ_1");
    // The elapsed time must be at least the limit: the copy may not give up early.
    EXPECT_GE(Clock::now() - start, o.time_limit);
    EXPECT_EQ(copy.failure, Failure::kTimeLimit) << copy.text();
    EXPECT_NE(copy.text().find("limit czasu"), std::string::npos);
}

// A nonzero backup status always wins. An off-site result counts only after a good backup (0), and
// nullptr means the off-site copy is off.
TEST(OffsiteStatus, SilentRunExitStatus) {
    Outcome ok;
    Outcome failed;
    failed.failure = Failure::kUnreachable;
    Outcome missing;
    missing.failure = Failure::kNotInstalled;
    struct Case {
        int backup;
        const Outcome* offsite;
        int status;
    } const cases[] = {
        {0, nullptr, 0},                      // off-site copy off
        {0, &ok, 0},                          // both made
        {0, &failed, kOffsiteFailedStatus},   // backup made, off-site copy failed
        {0, &missing, kOffsiteFailedStatus},  // restic missing: not made, never made
        {64, nullptr, 64},                    // a failed backup keeps its error number
        {64, &failed, 64},
        {255, nullptr, 255},
    };
    for (const Case& c : cases)
        EXPECT_EQ(silent_status(c.backup, c.offsite), c.status);
    // Its own number: none of the shell's or systemd's, and one without a Driver text.
    EXPECT_NE(kOffsiteFailedStatus, 0);
    // Shells use 126 and above for "not executable", "not found" and death by signal (128+n).
    EXPECT_LT(kOffsiteFailedStatus, 126);
}

// classify() turns restic's exit status and error text into a Failure. The connection-refused case
// also contains the "Is there a repository" line, yet it must come out as kUnreachable, not
// kNoRepository.
TEST(OffsiteClassify, ResticErrorsOfItsOwnWords) {
    struct Case {
        int status;
        const char* errors;
        Failure failure;
    } const cases[] = {
        {1, "Fatal: wrong password or no key found\n", Failure::kWrongPassword},
        {1,
         "unable to create lock in backend: repository is already locked exclusively by PID 7 "
         "on till by root (UID 0, GID 0)\n",
         Failure::kLocked},
        {1,
         "Fatal: unable to open config file: stat /media/usb/repo/config: no such file or "
         "directory\nIs there a repository at the following location?\n/media/usb/repo\n",
         Failure::kNoRepository},
        {1,
         "Fatal: unable to open config file: client.Head: Head \"http://127.0.0.1:1/config\": "
         "dial tcp 127.0.0.1:1: connect: connection refused\nIs there a repository at the "
         "following location?\n",
         Failure::kUnreachable},
        {1, "Save(<data/1f2e>) failed: write /media/usb/repo/data/1f: no space left on device\n",
         Failure::kDiskFull},
        {1, "Fatal: create repository at /srv failed: mkdir /srv/data: permission denied\n",
         Failure::kNotWritable},
        {3, "Warning: at least one source file could not be read\n", Failure::kSourceUnreadable},
        {1, "Fatal: something new\n", Failure::kOther},
        {0, "", Failure::kNone},
    };
    for (const Case& c : cases) {
        ResticExit exit;
        exit.status = c.status;
        exit.errors = c.errors;
        EXPECT_EQ(classify(exit), c.failure) << c.errors;
    }
    // A timeout wins even with status 0 and no error text.
    ResticExit late;
    late.timed_out = true;
    EXPECT_EQ(classify(late), Failure::kTimeLimit);
    // Failing to start restic with ENOENT means restic is not installed.
    ResticExit absent;
    absent.spawn_error = ENOENT;
    EXPECT_EQ(classify(absent), Failure::kNotInstalled);
    // The reason is taken from the line that carries "Fatal: ", after that prefix; other lines are
    // skipped.
    EXPECT_EQ(restic_reason("note\nFatal: wrong password or no key found\n"),
              "wrong password or no key found");
}

}  // namespace
}  // namespace tx::offsite
