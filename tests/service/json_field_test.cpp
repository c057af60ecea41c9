#include "service/errors.h"
#include "service/json_field.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using ctavrin::service::getCamposJsonString;

struct LookupCase {
    const char* name;
    std::string json;
    std::string key;
    std::string expected;
};

void PrintTo(const LookupCase& c, std::ostream* os) {
    *os << c.name;
}

class FieldLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(FieldLookup, GivesTheTextFormOfTheTopLevelField) {
    const auto& c = GetParam();
    EXPECT_EQ(getCamposJsonString(c.json, c.key), c.expected) << c.json;
}

INSTANTIATE_TEST_SUITE_P(
    Values, FieldLookup,
    ::testing::Values(
        LookupCase{"NumberStatus", R"({"status":404,"data":[]})", "status", "404"},
        LookupCase{"StringStatus", R"({"status":"404"})", "status", "404"},
        LookupCase{"WholeFloat", R"({"status":404.0})", "status", "404"},
        LookupCase{"Fraction", R"({"v":404.50})", "v", "404.5"},
        LookupCase{"NegativeExponent", R"({"v":-12.340e1})", "v", "-123.4"},
        LookupCase{"PositiveExponent", R"({"v":1e3})", "v", "1000"},
        LookupCase{"SmallFraction", R"({"v":1.5E-3})", "v", "0.0015"},
        LookupCase{"NegativeZero", R"({"v":-0.0})", "v", "0"},
        LookupCase{"LongWholeNumber", R"({"v":123456789012345678901234567890})", "v",
                   "123456789012345678901234567890"},
        LookupCase{"LongWholeFloat", R"({"v":12345678901234567.0})", "v", "12345678901234567"},
        LookupCase{"LargeExponent", R"({"v":2.5e20})", "v", "250000000000000000000"},
        LookupCase{"True", R"({"v":true})", "v", "true"},
        LookupCase{"False", R"({"v":false})", "v", "false"},
        LookupCase{"Null", R"({"status":null})", "status", "null"},
        LookupCase{"ObjectValue", R"({"status":{"code":404}})", "status", ""},
        LookupCase{"ArrayValue", R"({"status":[404]})", "status", ""},
        LookupCase{"OnlyNested", R"({"data":{"status":"404"},"list":[{"status":1}]})", "status",
                   ""},
        LookupCase{"Missing", R"({"message":"ok"})", "status", ""},
        LookupCase{"EmptyObject", "{}", "status", ""},
        LookupCase{"LastMatchWins", R"({"status":"1","x":0,"status":"2"})", "status", "2"},
        LookupCase{"LastMatchWinsWhenEmpty", R"({"status":"1","status":""})", "status", ""},
        LookupCase{"LastMatchWinsWhenObject", R"({"status":"1","status":{"a":2}})", "status", ""},
        LookupCase{"NestedSameNameDoesNotOverride", R"({"status":"1","d":{"status":"2"}})",
                   "status", "1"},
        LookupCase{"BlanksAroundName", R"({"  status ":"ok"})", "status", "ok"},
        LookupCase{"ControlCharactersAroundName", R"({"\tstatus\r\n":"ok"})", "status", "ok"},
        LookupCase{"CaseDiffers", R"({"Status":"ok"})", "status", ""},
        LookupCase{"ObjectThenLineBreak", "{\"status\":\"404\"}\r\n", "status", "404"},
        LookupCase{"WhitespaceBefore", " \t\r\n{\"status\":1}", "status", "1"},
        LookupCase{"Escapes", R"({"s":"a\"b\\c\/d\te"})", "s", "a\"b\\c/d\te"},
        LookupCase{"AccentsFolded",
                   "{\"nome\":\"Jos\xC3\xA9 Concei\xC3\xA7\xC3\xA3o \xC3\x81vila\"}", "nome",
                   "Jose Conceicao Avila"},
        LookupCase{"OtherCharactersBecomeQuestionMarks",
                   "{\"s\":\"\xE2\x82\xAC 5 \xC2\xBD \xF0\x9F\x98\x80 \xC3\x9F\"}", "s",
                   "? 5 ? ? ?"},
        LookupCase{"InvalidUtf8Octet",
                   "{\"s\":\"a\xFF"
                   "b\"}",
                   "s", "a?b"},
        LookupCase{"EscapedAccentFolded", R"({"s":"Jos\u00e9"})", "s", "Jose"},
        LookupCase{"AccentedNameFolded", "{\"situa\xC3\xA7\xC3\xA3o\":\"ok\"}", "situacao", "ok"},
        LookupCase{"LongToken", R"({"token_type":"bearer","access_token":"eyJhbGciOi.x-y_z"})",
                   "access_token", "eyJhbGciOi.x-y_z"}),
    [](const auto& info) { return std::string(info.param.name); });

enum class Failure { Typecast, NotJson };

struct FailureCase {
    const char* name;
    std::string json;
    Failure failure;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class FieldLookupFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FieldLookupFailure, RaisesTheMatchingError) {
    const auto& c = GetParam();
    try {
        getCamposJsonString(c.json, "status");
        FAIL() << "no error for " << c.json.substr(0, 80);
    } catch (const ctavrin::service::InvalidTypecast& e) {
        EXPECT_EQ(c.failure, Failure::Typecast) << e.what();
        EXPECT_STREQ(e.what(), "Invalid class typecast");
    } catch (const ctavrin::service::NotJson& e) {
        EXPECT_EQ(c.failure, Failure::NotJson) << e.what();
        EXPECT_TRUE(std::string(e.what()).starts_with("The service's answer is not JSON: "))
            << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, FieldLookupFailure,
    ::testing::Values(
        FailureCase{"Array", R"([{"status":"404"}])", Failure::Typecast},
        FailureCase{"String", R"("404")", Failure::Typecast},
        FailureCase{"Number", "404", Failure::Typecast},
        FailureCase{"Null", "null", Failure::Typecast},
        FailureCase{"True", "true", Failure::Typecast},
        FailureCase{"DeepArray", std::string(100000, '[') + std::string(100000, ']'),
                    Failure::Typecast},
        FailureCase{"Empty", "", Failure::NotJson}, FailureCase{"Blank", " \r\n", Failure::NotJson},
        FailureCase{"HtmlPage", "<html><body><h1>502 Bad Gateway</h1></body></html>",
                    Failure::NotJson},
        FailureCase{"TextAfterObject", R"({"status":1} x)", Failure::NotJson},
        FailureCase{"TwoObjects", R"({"status":1}{})", Failure::NotJson},
        FailureCase{"Truncated", R"({"status":)", Failure::NotJson},
        FailureCase{"NulAfterObject", std::string("{\"status\":1}\0{", 14), Failure::NotJson},
        FailureCase{"UnclosedDeepObject", "{\"a\":" + std::string(100000, '['), Failure::NotJson}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FieldLookupDepth, DeeplyNestedValueIsSkipped) {
    const std::string json =
        "{\"status\":\"ok\",\"deep\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_EQ(getCamposJsonString(json, "status"), "ok");
    EXPECT_EQ(getCamposJsonString(json, "deep"), "");
}

} // namespace
