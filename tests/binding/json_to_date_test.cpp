// JsonToDate: the four rules, tested in their order.

#include "binding/conversor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ctavrin::binding {
namespace {

struct TDateCase {
    std::string text;
    std::optional<double> days; // nullopt: conversion error
};

void PrintTo(const TDateCase& testCase, std::ostream* out) {
    *out << '"' << testCase.text << '"';
}

// Days since 1899-12-30 of a few dates, and a time of day as a fraction.
constexpr double k2021_03_04 = 44259;
constexpr double k2024_02_29 = 45351;
constexpr double kDay1 = -693593;    // 0001-01-01
constexpr double kDay9999 = 2958465; // 9999-12-31
constexpr double timeOfDay(int h, int m, int s) {
    return (h * 3600 + m * 60 + s) / 86400.0;
}

class JsonToDate : public testing::TestWithParam<TDateCase> {};

TEST_P(JsonToDate, Converts) {
    const auto& testCase = GetParam();
    if (testCase.days) {
        EXPECT_DOUBLE_EQ(TConversorJSON::JsonToDate(testCase.text), *testCase.days);
    } else {
        EXPECT_THROW(TConversorJSON::JsonToDate(testCase.text), EConversorJSON);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Binder, JsonToDate,
    testing::Values(
        // 1: the zero date.
        TDateCase{"1899-12-30", 0.0},
        // 2: a capital T anywhere: fixed positions, the rest not looked at.
        TDateCase{"2021-03-04T10:11:12.000000Z", k2021_03_04 + timeOfDay(10, 11, 12)},
        TDateCase{"2021-03-04T10:11:12-03:00", k2021_03_04 + timeOfDay(10, 11, 12)},
        TDateCase{"2021x03y04T10a11b12", k2021_03_04 + timeOfDay(10, 11, 12)},
        TDateCase{"2024-02-29T23:59:59", k2024_02_29 + timeOfDay(23, 59, 59)},
        TDateCase{"0001-01-01T00:00:00", kDay1}, TDateCase{"9999-12-31T00:00:00", kDay9999},
        TDateCase{"1899-12-30T06:00:00", 0.25},
        TDateCase{"1899-12-29T12:00:00", -1.5}, // before the zero date the time counts away
        TDateCase{"2021-03-04T10:11:1",
                  k2021_03_04 + timeOfDay(10, 11, 1)}, // a cut field still counts
        TDateCase{"2021-03-04T10:11", std::nullopt},   // the seconds are cut off
        TDateCase{"2021-03-04T", std::nullopt}, TDateCase{"T", std::nullopt},
        TDateCase{"2021-02-29T00:00:00", std::nullopt},
        TDateCase{"2021-13-01T00:00:00", std::nullopt},
        TDateCase{"2021-00-01T00:00:00", std::nullopt},
        TDateCase{"0000-01-01T00:00:00", std::nullopt},
        TDateCase{"2021-03-04T24:00:00", std::nullopt},
        TDateCase{"2021-03-04T10:60:00", std::nullopt},
        TDateCase{"2021-03-04T10:11:60", std::nullopt},
        TDateCase{"2021-3-04T10:11:12", std::nullopt}, // month "3-"
        TDateCase{"2021-03-04T10:-1:12", std::nullopt},
        TDateCase{"04/03/2021T10:11:12", std::nullopt}, // T wins over "/": year "04/0"
        // 3: a "/": backslashes removed, then fixed positions.
        TDateCase{"04/03/2021 10:11:12", k2021_03_04 + timeOfDay(10, 11, 12)},
        TDateCase{"04\\/03\\/2021 10:11:12", k2021_03_04 + timeOfDay(10, 11, 12)},
        TDateCase{"29/02/2024 00:00:00,999", k2024_02_29}, TDateCase{"04/03/2021", std::nullopt},
        TDateCase{"04/03/2021 10:11", std::nullopt}, TDateCase{"31/04/2021 00:00:00", std::nullopt},
        TDateCase{"/", std::nullopt},
        // 4: a count of days (this process runs with "." as decimal separator).
        TDateCase{"45000", 45000.0}, TDateCase{"45000.5", 45000.5}, TDateCase{"-1.25", -1.25},
        TDateCase{" 2 ", 2.0}, TDateCase{"1e3", 1000.0}, TDateCase{".5", 0.5},
        TDateCase{"1899-12-29", std::nullopt}, TDateCase{"45000,5", std::nullopt},
        TDateCase{"0x10", std::nullopt}, TDateCase{"inf", std::nullopt},
        TDateCase{"nan", std::nullopt}, TDateCase{"1e999", std::nullopt},
        TDateCase{"abc", std::nullopt}, TDateCase{"", std::nullopt}));

TEST(Binder, JsonToDate45000IsTheFifteenthOfMarch2023) {
    // The count of days and the same day written as a date.
    EXPECT_DOUBLE_EQ(TConversorJSON::JsonToDate("45000"),
                     TConversorJSON::JsonToDate("2023-03-15T00:00:00"));
}

} // namespace
} // namespace ctavrin::binding
