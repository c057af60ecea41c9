#include "exchange_fixtures.h"
#include "service/errors.h"
#include "service/json_field.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using ctavrin::service::getCamposJsonString;
using ctavrin::testing::nested;
using ctavrin::testing::Nesting;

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

// Each character beyond ASCII becomes one ASCII character, inside a string value.
struct FoldCase {
    const char* name;
    std::string text; // the string value as it stands in the JSON text
    std::string folded;
};

void PrintTo(const FoldCase& c, std::ostream* os) {
    *os << c.name;
}

class AsciiFolding : public ::testing::TestWithParam<FoldCase> {};

TEST_P(AsciiFolding, GivesOneAsciiCharacterPerCharacter) {
    const auto& c = GetParam();
    EXPECT_EQ(getCamposJsonString("{\"s\":\"" + c.text + "\"}", "s"), c.folded);
}

INSTANTIATE_TEST_SUITE_P(
    Characters, AsciiFolding,
    ::testing::Values(
        // Accented Latin letters beyond Latin-1 and Latin Extended-A lose their accent.
        FoldCase{"CaronExtendedB", "\xC7\x8D\xC7\x8E", "Aa"},                       // Ǎǎ
        FoldCase{"CommaBelow", "\xC8\x98\xC8\x99\xC8\x9A\xC8\x9B", "SsTt"},         // ȘșȚț
        FoldCase{"DotBelow", "\xE1\xBA\xA0\xE1\xBA\xA1", "Aa"},                     // Ạạ
        FoldCase{"TwoMarks", "\xE1\xBB\x87\xE1\xB8\x89", "ec"},                     // ệḉ
        FoldCase{"Horn", "\xC6\xA0\xC6\xA1\xC6\xAF\xC6\xB0", "OoUu"},               // ƠơƯư
        FoldCase{"GraveN", "\xC7\xB8", "N"},                                        // Ǹ
        FoldCase{"AngstromSign", "\xE2\x84\xAB", "A"},                              // Å
        FoldCase{"Latin1AndExtendedA", "\xC3\x87\xC3\xB1\xC4\x9F\xC5\xBE", "Cngz"}, // Çñğž
        FoldCase{"EscapedCaron", "\\u01cd\\u1EA1", "Aa"},
        // Letters whose mark has no decomposition keep their base letter.
        FoldCase{"Strokes", "\xC3\x98\xC3\xB8\xC4\x90\xC4\x91\xC5\x81\xC5\x82\xC4\xA6\xC4\xA7",
                 "OoDdLlHh"}, // ØøĐđŁłĦħ
        FoldCase{"EthDotlessIMiddleDot", "\xC3\x90\xC3\xB0\xC4\xB1\xC5\x80", "Ddil"}, // Ððıŀ
        // Letters with no plain form, other scripts, signs: "?".
        FoldCase{"NoPlainForm", "\xC3\x9F\xC3\xA6\xC5\x93\xC3\xBE\xC5\x8B", "?????"}, // ßæœþŋ
        FoldCase{"GreekAndCyrillic", "\xCE\xAC\xD0\xB9", "??"},                       // άй
        FoldCase{"SignsDecomposingToAscii", "\xE2\x89\xA0\xE1\xBF\xAF", "??"}, // ≠ and varia
        FoldCase{"CompatibilityForms", "\xEF\xAC\x81\xEF\xBC\xA1\xC2\xAA\xC2\xB2", "????"},
        FoldCase{"CombiningMarkAlone", "e\xCC\x81", "e?"},
        FoldCase{"OutsideTheBasicPlane", "\xF0\x9D\x90\x80\xF0\x9F\x98\x80", "??"},
        FoldCase{"EscapedSurrogatePair", "\\ud83d\\ude00", "?"},
        FoldCase{"ByteOrderMark",
                 "a\xEF\xBB\xBF"
                 "b",
                 "a?b"},
        // Every octet of an ill-formed sequence is "?" on its own.
        FoldCase{"Overlong", "\xC0\xAF", "??"}, FoldCase{"EncodedSurrogate", "\xED\xA0\x80", "???"},
        FoldCase{"TruncatedBeforeAscii", "\xE2\x82z", "??z"},
        FoldCase{"StrayContinuation", "\x80\xC3\xA9", "?e"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AsciiFoldingOfNames, AccentedNameMatchesItsPlainForm) {
    EXPECT_EQ(getCamposJsonString("{\"\xC8\x99tatus\":\"ok\"}", "status"), "ok");
    EXPECT_EQ(getCamposJsonString("{\"\xC3\x9Ftatus\":\"ok\"}", "status"), "");
}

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
        EXPECT_TRUE(std::string(e.what()).starts_with(
            "A resposta do serviço não está no formato JSON esperado. Tente de novo mais tarde; "
            "se continuar, avise o responsável pelo serviço.\r\nDetalhe técnico: "))
            << e.what();
        EXPECT_FALSE(e.cause().empty());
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
                    Failure::NotJson},
        FailureCase{"Empty", "", Failure::NotJson}, FailureCase{"Blank", " \r\n", Failure::NotJson},
        FailureCase{"HtmlPage", "<html><body><h1>502 Bad Gateway</h1></body></html>",
                    Failure::NotJson},
        FailureCase{"TextAfterObject", R"({"status":1} x)", Failure::NotJson},
        FailureCase{"TwoObjects", R"({"status":1}{})", Failure::NotJson},
        FailureCase{"Truncated", R"({"status":)", Failure::NotJson},
        FailureCase{"NulAfterObject", std::string("{\"status\":1}\0{", 14), Failure::NotJson},
        FailureCase{"UnclosedDeepObject", "{\"a\":" + std::string(100000, '['), Failure::NotJson}),
    [](const auto& info) { return std::string(info.param.name); });

// A text nests 512 levels deep at most: a value nested to that limit is skipped like any
// other, and one level more makes the whole text no JSON, whatever came before it.
class FieldLookupDepth : public ::testing::TestWithParam<Nesting> {};

TEST_P(FieldLookupDepth, AValueNestedToTheLimitIsSkipped) {
    const std::string json = R"({"status":"ok","deep":)" + nested(GetParam(), 511) + "}";
    EXPECT_EQ(getCamposJsonString(json, "status"), "ok");
    EXPECT_EQ(getCamposJsonString(json, "deep"), "");
    // A root that is no object is still read to its end, and is no object.
    EXPECT_THROW(getCamposJsonString("[" + nested(GetParam(), 511) + "]", "status"),
                 ctavrin::service::InvalidTypecast);
}

TEST_P(FieldLookupDepth, OneLevelMoreIsNotJsonAndSaysWhy) {
    for (const std::string& json :
         {R"({"status":"ok","deep":)" + nested(GetParam(), 512) + "}",
          "[" + nested(GetParam(), 512) + "]",
          R"({"status":"ok","deep":)" + nested(GetParam(), 200000) + "}"}) {
        try {
            getCamposJsonString(json, "status");
            ADD_FAILURE() << "no error for " << json.size() << " characters";
        } catch (const ctavrin::service::NotJson& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(
                "A resposta do serviço não está no formato JSON esperado."))
                << e.what();
            EXPECT_TRUE(e.cause().starts_with("JSON aninhado em mais de 512 níveis, na posição "))
                << e.cause();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FieldLookupDepth,
                         ::testing::Values(Nesting::Arrays, Nesting::Objects),
                         [](const auto& info) {
                             return std::string(info.param == Nesting::Arrays ? "Arrays"
                                                                              : "Objects");
                         });

} // namespace
