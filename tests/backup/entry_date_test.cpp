// SPDX-License-Identifier: MIT
// Entry dates: 14 digits of local time, and the 1980 date of classic and text access.

#include "backup/entry_date.h"

#include <gtest/gtest.h>

#include <ctime>

namespace tx::backup {
namespace {

std::tm local(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

TEST(EntryDate, FourteenDigitsReadAsLocalTime) {
    auto t = entry_date("20240102103005");
    ASSERT_TRUE(t);
    std::tm tm = local(*t);
    EXPECT_EQ(tm.tm_year, 124);
    EXPECT_EQ(tm.tm_mon, 0);
    EXPECT_EQ(tm.tm_mday, 2);
    EXPECT_EQ(tm.tm_hour, 10);
    EXPECT_EQ(tm.tm_min, 30);
    EXPECT_EQ(tm.tm_sec, 5);
}

TEST(EntryDate, WhatIsNoDate) {
    for (const char* text : {
             "2024010210300",    // 13 digits
             "202401021030050",  // 15 digits
             "2024O102103005",   // a letter
             "2024 102103005",   // a blank
             "18991231235959",   // before 1900
             "20241302103005",   // month 13
             "20240002103005",   // month 0
             "20240100103005",   // day 0
             "20240431103005",   // 31 April
             "20230229103005",   // 29 February of a common year
             "20240102243005",   // hour 24
             "20240102106005",   // minute 60
             "20240102103060",   // second 60
             "",
         })
        EXPECT_FALSE(entry_date(text)) << text;
    EXPECT_TRUE(entry_date("20240229000000"));  // a leap year
}

TEST(EntryDate, FallbackIsTheFirstOfJanuary1980AtMidnight) {
    std::tm tm = local(fallback_date());
    EXPECT_EQ(tm.tm_year, 80);
    EXPECT_EQ(tm.tm_mon, 0);
    EXPECT_EQ(tm.tm_mday, 1);
    EXPECT_EQ(tm.tm_hour, 0);
    EXPECT_EQ(tm.tm_min, 0);
    EXPECT_EQ(tm.tm_sec, 0);
    EXPECT_EQ(entry_date_or_fallback("20241302103005"), fallback_date());
    EXPECT_EQ(entry_date_or_fallback("20240102103005"), *entry_date("20240102103005"));
}

}  // namespace
}  // namespace tx::backup
