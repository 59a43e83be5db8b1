// SPDX-License-Identifier: MIT
// What a type code tells: the shape of the unique number, the goods search, the identifier,
// the model, the flags and the older types.

#include "device/device_types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tx::device::types {
namespace {

struct UniqueCase {
    uint32_t type;
    uint8_t version;
    const char* letter;
    const char* answer;  // as many characters as the device sends
    uint8_t command, confirmation;
    const char* number;
};

// clang-format off
const std::vector<UniqueCase> kUniqueCases = {
    {31, 2, "", "MNO11112222", 113, 12, "MNO11112222"},         // below 100: as it comes
    {100, 1, "A", "DEF123456789", 113, 13, "DEF123456789"},     // 12 characters, no blank
    {102, 1, "B", "BCA87654321", 113, 12, "BCA 87654321"},      // letter B: 11 and a blank
    {100, 3, "A", "BCA87654321", 113, 12, "BCA 87654321"},
    {114, 1, "A", "ABC12345678", 113, 12, "ABC12345678"},       // 114 keeps it whole
    {132, 3, "A", "GHI1234567890", 101, 14, "GHI 1234567890"},  // 13 characters through 101
    {133, 2, "A", "GHI12345678", 113, 12, "GHI 12345678"},      // older version: 113
    {107, 103, "A", "GHI1234567890", 101, 14, "GHI 1234567890"},
    {107, 102, "A", "GHI12345678", 113, 12, "GHI 12345678"},
    {118, 3, "A", "JKL123456XY", 113, 12, "JKL 123456"},         // 9 characters, then the blank
    {151, 3, "A", "HIJ123456XY", 113, 12, "HIJ123456"},          // 9 characters, no blank
};
// clang-format on

TEST(DeviceTypes, UniqueNumberShape) {
    for (const auto& c : kUniqueCases) {
        SCOPED_TRACE(std::to_string(c.type) + " version " + std::to_string(c.version));
        UniqueShape s = unique_shape(c.type, c.version, c.letter);
        EXPECT_EQ(s.command, c.command);
        EXPECT_EQ(s.length + 1, c.confirmation);
        EXPECT_EQ(shape_unique_number(s, c.answer), c.number);
    }
}

// The search against a device whose goods run from 1 to `last`: the answer is `last`, within
// the probes a binary search over 16 bits needs.
TEST(DeviceTypes, GoodsSearchFindsTheLastNumber) {
    for (uint32_t last : {0u, 1u, 2u, 3u, 1500u, 2000u, 32767u, 32768u, 65534u, 65535u}) {
        SCOPED_TRACE(last);
        GoodsSearch search;
        unsigned probes = 0;
        while (!search.answer() && probes < 100) {
            ++probes;
            if (search.probe() <= last && search.probe() != 0)
                search.exists();
            else
                search.beyond_end();
        }
        EXPECT_EQ(search.answer(), last);
        EXPECT_LE(probes, 18u);
    }
}

TEST(DeviceTypes, GoodsSource) {
    EXPECT_EQ(goods_source(108), GoodsSource::zero);
    EXPECT_EQ(goods_source(130), GoodsSource::zero);
    EXPECT_EQ(goods_source(116), GoodsSource::command_111);
    EXPECT_EQ(goods_source(119), GoodsSource::command_111);  // a price checker of its own kind
    EXPECT_EQ(goods_source(118), GoodsSource::search);
    EXPECT_EQ(goods_source(100), GoodsSource::search);
    EXPECT_EQ(goods_probe_command(109), 172);
    EXPECT_EQ(goods_probe_command(100), 230);
}

struct IdentifierCase {
    IdentifierItems items;
    uint32_t type;
    bool show_goods;
    const char* identifier;
};

TEST(DeviceTypes, Identifier) {
    const IdentifierCase cases[] = {
        {{"Ovu", 2000, "II", "05"}, 116, true, "Ovu 2000 PLU II gen. ver. 05"},
        {{"Ovu", 2000, "II", "05"}, 116, false, "Ovu II gen. ver. 05"},
        {{"Ovu", std::nullopt, "II", "05"}, 116, true, "Ovu II gen. ver. 05"},
        {{"Resa", 0, "0", "07"}, 108, true, "Resa ver. 07"},
        {{"Falin Ovu Prof", 2500, "II", "03"}, 118, true, "Falin Ovu Prof 2500 PLU ver. 03"},
        {{"Sprawdzarka cen", 500, "II", "02"}, 109, true, "Sprawdzarka cen 500 PLU ver. 02"},
        {{"", 2000, "I", "103"}, 31, true, "2000 PLU I gen. ver. 103"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compose_identifier(c.items, c.type, c.show_goods), c.identifier);
}

struct TypeCase {
    uint32_t type;
    uint8_t version;
    const char* model;
    const char* generation;
    uint32_t shown_type;
    uint8_t shown_version;
    bool tries_mirlostx;
    std::optional<bool> no_goods_limit, fpa;  // empty: only MirloSTX tells
};

TEST(DeviceTypes, WhatTheTypeCodeTells) {
    const TypeCase cases[] = {
        {116, 5, "Ovu", "II", 116, 5, false, false, false},
        {132, 3, "Tilo", "II", 107, 103, false, false, false},
        {136, 105, "Quenta", "II", 102, 105, false, false, false},
        {31, 2, "Vorta", "I", 31, 2, false, false, false},
        {108, 1, "Resa", "0", 108, 1, false, false, false},
        {5, 1, "Mirlo", "0", 5, 1, false, true, true},
        {124, 3, "Kolna", "0", 124, 3, true, true, false},
        {124, 2, "Kolna", "0", 124, 2, false, true, false},
        {130, 2, "KolnaF E", "0", 130, 2, true, true, true},
        {151, 3, "Quenta NPB family", "II", 151, 3, true, false, false},
        {150, 2, "Mirlo", "0", 150, 2, true, true, std::nullopt},
        {172, 1, "Mirlo", "", 172, 1, true, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(model_name(c.type), c.model);
        Remapped shown = remap(c.type, c.version);
        EXPECT_EQ(shown.type, c.shown_type);
        EXPECT_EQ(shown.version, c.shown_version);
        EXPECT_EQ(tries_mirlostx(c.type, c.version), c.tries_mirlostx);
        EXPECT_EQ(classic_no_goods_limit(c.type), c.no_goods_limit);
        EXPECT_EQ(classic_fpa(c.type), c.fpa);
        if (c.no_goods_limit) {
            EXPECT_EQ(generation_text(c.type, *c.no_goods_limit), c.generation);
        }
    }
}

}  // namespace
}  // namespace tx::device::types
