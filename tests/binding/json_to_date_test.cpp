// JsonToDate: the four rules, tested in their order.

#include "binding/conversor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ctavrin::binding {
namespace {

struct TCasoData {
    std::string texto;
    std::optional<double> dias; // nullopt: conversion error
};

void PrintTo(const TCasoData& pCaso, std::ostream* pSaida) {
    *pSaida << '"' << pCaso.texto << '"';
}

// Days since 1899-12-30 of a few dates, and a time of day as a fraction.
constexpr double k2021_03_04 = 44259;
constexpr double k2024_02_29 = 45351;
constexpr double kDia1 = -693593;    // 0001-01-01
constexpr double kDia9999 = 2958465; // 9999-12-31
constexpr double Hora(int h, int m, int s) {
    return (h * 3600 + m * 60 + s) / 86400.0;
}

class JsonToDate : public testing::TestWithParam<TCasoData> {};

TEST_P(JsonToDate, Converte) {
    const auto& caso = GetParam();
    if (caso.dias) {
        EXPECT_DOUBLE_EQ(TConversorJSON::JsonToDate(caso.texto), *caso.dias);
    } else {
        EXPECT_THROW(TConversorJSON::JsonToDate(caso.texto), EConversorJSON);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Conversor, JsonToDate,
    testing::Values(
        // 1: the zero date.
        TCasoData{"1899-12-30", 0.0},
        // 2: a capital T anywhere: fixed positions, the rest not looked at.
        TCasoData{"2021-03-04T10:11:12.000000Z", k2021_03_04 + Hora(10, 11, 12)},
        TCasoData{"2021-03-04T10:11:12-03:00", k2021_03_04 + Hora(10, 11, 12)},
        TCasoData{"2021x03y04T10a11b12", k2021_03_04 + Hora(10, 11, 12)},
        TCasoData{"2024-02-29T23:59:59", k2024_02_29 + Hora(23, 59, 59)},
        TCasoData{"0001-01-01T00:00:00", kDia1}, TCasoData{"9999-12-31T00:00:00", kDia9999},
        TCasoData{"1899-12-30T06:00:00", 0.25},
        TCasoData{"1899-12-29T12:00:00", -1.5}, // before the zero date the time counts away
        TCasoData{"2021-03-04T10:11:1", k2021_03_04 + Hora(10, 11, 1)}, // a cut field still counts
        TCasoData{"2021-03-04T10:11", std::nullopt},                    // the seconds are cut off
        TCasoData{"2021-03-04T", std::nullopt}, TCasoData{"T", std::nullopt},
        TCasoData{"2021-02-29T00:00:00", std::nullopt},
        TCasoData{"2021-13-01T00:00:00", std::nullopt},
        TCasoData{"2021-00-01T00:00:00", std::nullopt},
        TCasoData{"0000-01-01T00:00:00", std::nullopt},
        TCasoData{"2021-03-04T24:00:00", std::nullopt},
        TCasoData{"2021-03-04T10:60:00", std::nullopt},
        TCasoData{"2021-03-04T10:11:60", std::nullopt},
        TCasoData{"2021-3-04T10:11:12", std::nullopt}, // month "3-"
        TCasoData{"2021-03-04T10:-1:12", std::nullopt},
        TCasoData{"04/03/2021T10:11:12", std::nullopt}, // T wins over "/": year "04/0"
        // 3: a "/": backslashes removed, then fixed positions.
        TCasoData{"04/03/2021 10:11:12", k2021_03_04 + Hora(10, 11, 12)},
        TCasoData{"04\\/03\\/2021 10:11:12", k2021_03_04 + Hora(10, 11, 12)},
        TCasoData{"29/02/2024 00:00:00,999", k2024_02_29}, TCasoData{"04/03/2021", std::nullopt},
        TCasoData{"04/03/2021 10:11", std::nullopt}, TCasoData{"31/04/2021 00:00:00", std::nullopt},
        TCasoData{"/", std::nullopt},
        // 4: a count of days (this process runs with "." as decimal separator).
        TCasoData{"45000", 45000.0}, TCasoData{"45000.5", 45000.5}, TCasoData{"-1.25", -1.25},
        TCasoData{" 2 ", 2.0}, TCasoData{"1e3", 1000.0}, TCasoData{".5", 0.5},
        TCasoData{"1899-12-29", std::nullopt}, TCasoData{"45000,5", std::nullopt},
        TCasoData{"0x10", std::nullopt}, TCasoData{"inf", std::nullopt},
        TCasoData{"nan", std::nullopt}, TCasoData{"1e999", std::nullopt},
        TCasoData{"abc", std::nullopt}, TCasoData{"", std::nullopt}));

TEST(Conversor, JsonToDate45000EhQuinzeDeMarcoDe2023) {
    // The count of days and the same day written as a date.
    EXPECT_DOUBLE_EQ(TConversorJSON::JsonToDate("45000"),
                     TConversorJSON::JsonToDate("2023-03-15T00:00:00"));
}

} // namespace
} // namespace ctavrin::binding
