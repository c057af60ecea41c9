// JsonToDate: the four rules, tested in their order.

#include "binding/conversor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ctavrin::binding {
namespace {

struct DateCase {
    std::string text;
    std::optional<double> days; // nullopt: conversion error
};

void PrintTo(const DateCase& testCase, std::ostream* out) {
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

class JsonToDate : public testing::TestWithParam<DateCase> {};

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
        DateCase{"1899-12-30", 0.0},
        // 2: a capital T anywhere: fixed positions, the rest not looked at.
        DateCase{"2021-03-04T10:11:12.000000Z", k2021_03_04 + timeOfDay(10, 11, 12)},
        DateCase{"2021-03-04T10:11:12-03:00", k2021_03_04 + timeOfDay(10, 11, 12)},
        DateCase{"2021x03y04T10a11b12", k2021_03_04 + timeOfDay(10, 11, 12)},
        DateCase{"2024-02-29T23:59:59", k2024_02_29 + timeOfDay(23, 59, 59)},
        DateCase{"0001-01-01T00:00:00", kDay1}, DateCase{"9999-12-31T00:00:00", kDay9999},
        DateCase{"1899-12-30T06:00:00", 0.25},
        DateCase{"1899-12-29T12:00:00", -1.5}, // before the zero date the time counts away
        DateCase{"2021-03-04T10:11:1",
                 k2021_03_04 + timeOfDay(10, 11, 1)}, // a cut field still counts
        DateCase{"2021-03-04T10:11", std::nullopt},   // the seconds are cut off
        DateCase{"2021-03-04T", std::nullopt}, DateCase{"T", std::nullopt},
        DateCase{"2021-02-29T00:00:00", std::nullopt},
        DateCase{"2021-13-01T00:00:00", std::nullopt},
        DateCase{"2021-00-01T00:00:00", std::nullopt},
        DateCase{"0000-01-01T00:00:00", std::nullopt},
        DateCase{"2021-03-04T24:00:00", std::nullopt},
        DateCase{"2021-03-04T10:60:00", std::nullopt},
        DateCase{"2021-03-04T10:11:60", std::nullopt},
        DateCase{"2021-3-04T10:11:12", std::nullopt}, // month "3-"
        DateCase{"2021-03-04T10:-1:12", std::nullopt},
        DateCase{"04/03/2021T10:11:12", std::nullopt}, // T wins over "/": year "04/0"
        // 3: a "/": backslashes removed, then fixed positions.
        DateCase{"04/03/2021 10:11:12", k2021_03_04 + timeOfDay(10, 11, 12)},
        DateCase{"04\\/03\\/2021 10:11:12", k2021_03_04 + timeOfDay(10, 11, 12)},
        DateCase{"29/02/2024 00:00:00,999", k2024_02_29}, DateCase{"04/03/2021", std::nullopt},
        DateCase{"04/03/2021 10:11", std::nullopt}, DateCase{"31/04/2021 00:00:00", std::nullopt},
        DateCase{"/", std::nullopt},
        // 4: a count of days (this process runs with "." as decimal separator).
        DateCase{"45000", 45000.0}, DateCase{"45000.5", 45000.5}, DateCase{"-1.25", -1.25},
        DateCase{" 2 ", 2.0}, DateCase{"1e3", 1000.0}, DateCase{".5", 0.5},
        DateCase{"1899-12-29", std::nullopt}, DateCase{"45000,5", std::nullopt},
        DateCase{"0x10", std::nullopt}, DateCase{"inf", std::nullopt},
        DateCase{"nan", std::nullopt}, DateCase{"1e999", std::nullopt},
        DateCase{"abc", std::nullopt}, DateCase{"", std::nullopt}));

TEST(Binder, JsonToDate45000IsTheFifteenthOfMarch2023) {
    // The count of days and the same day written as a date.
    EXPECT_DOUBLE_EQ(TConversorJSON::JsonToDate("45000"),
                     TConversorJSON::JsonToDate("2023-03-15T00:00:00"));
}

} // namespace
} // namespace ctavrin::binding
