// SPDX-License-Identifier: MIT
#include "driver/work_dir_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tx::test {

// mkdtemp creates a unique folder, which becomes the current directory. The old directory is kept
// for TearDown. The MIRLO path is exported but not created.
void WorkDir::SetUp() {
    char tmpl[] = "/tmp/tavrinex-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    mirlo_ = dir_ + "/MIRLO";
    setenv("TAVRINEX_MIRLO_DIR", mirlo_.c_str(), 1);
}

void WorkDir::TearDown() {
    // chdir is called only if SetUp got far enough to save the old directory. The error_code form
    // keeps remove_all from throwing.
    if (!old_cwd_.empty()) (void)chdir(old_cwd_.c_str());
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void WorkDir::write(const std::string& name, const std::string& bytes) {
    // Binary mode writes the bytes unchanged and replaces any existing file.
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
}

std::string WorkDir::read(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool WorkDir::exists(const std::string& name) const {
    struct stat st;
    // stat succeeds for any kind of entry, folders included.
    return stat((dir_ + "/" + name).c_str(), &st) == 0;
}

void WorkDir::make_mirlo() {
    // create_directories also creates any missing parents and does nothing if MIRLO already
    // exists.
    std::filesystem::create_directories(mirlo_);
}

}  // namespace tx::test
