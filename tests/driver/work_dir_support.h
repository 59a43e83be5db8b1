// SPDX-License-Identifier: MIT
#pragma once
// A fresh temporary folder as the current directory of a test, with helpers to write and
// read files byte for byte. TAVRINEX_MIRLO_DIR points into it (absent unless a test makes it).

#include <gtest/gtest.h>

#include <string>

namespace tx::test {

class WorkDir : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Writes bytes to a file relative to the folder.
    void write(const std::string& name, const std::string& bytes);
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
    void make_mirlo();  // creates the MIRLO folder

    std::string dir_;
    std::string mirlo_;

  private:
    std::string old_cwd_;
};

}  // namespace tx::test
