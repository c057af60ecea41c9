// The operations found in the answer while it arrives: only objects of the top-level "data"
// array (or of an array inside it) are handed over, whole and byte for byte, whatever the
// parts the body comes in; any other shape ends the scan.
#include "response_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ctavrin::reception {
namespace {

// What the scan hands over for `body`, fed in parts of `size` bytes.
std::vector<std::string> foundOperations(const std::string& body, std::size_t size) {
    ResponseScan scan;
    for (std::size_t at = 0; at < body.size(); at += size)
        scan.Part(std::string_view(body).substr(at, size), at);
    scan.Finish();
    return scan.Take(1000, 1000, std::chrono::milliseconds(0)).texts;
}

struct ScanCase {
    const char* name;
    std::string body;
    std::vector<std::string> found;
};

void PrintTo(const ScanCase& c, std::ostream* os) {
    *os << c.name;
}

class ResponseScanTest : public ::testing::TestWithParam<ScanCase> {};

INSTANTIATE_TEST_SUITE_P(
    Shapes, ResponseScanTest,
    ::testing::Values(
        ScanCase{"TheServicesShape",
                 R"({"status":"200","data":[[{"id":"1","t":[{"x":"}"}]},{"id":"2"}]],"m":"ok"})",
                 {R"({"id":"1","t":[{"x":"}"}]})", R"({"id":"2"})"}},
        ScanCase{"OperationsDirectlyUnderDataInAnyCase",
                 "{\"DaTa\" : [ {\"id\":\"1\"} ,\n {\"id\":\"2\"} ] }",
                 {R"({"id":"1"})", R"({"id":"2"})"}},
        ScanCase{"BracesAndEscapesInsideTexts",
                 R"({"data":[[{"a":"x\"}{[","b":"\\"},{"c":"]]}"}]]})",
                 {R"({"a":"x\"}{[","b":"\\"})", R"({"c":"]]}"})"}},
        ScanCase{
            "DataInsideAnotherValueIsNotTheAnswers",
            R"({"meta":{"data":[[{"id":"9"}]]},"list":["data",{"data":1}],"data":[[{"id":"1"}]]})",
            {R"({"id":"1"})"}},
        ScanCase{"DataThatIsNoArrayEndsTheScan", R"({"data":{"id":"1"}})", {}},
        ScanCase{"DataTwiceEndsTheScanAtTheSecond",
                 R"({"data":[[{"id":"1"}]],"data":[[{"id":"2"}]]})",
                 {R"({"id":"1"})"}},
        ScanCase{"AValueThatIsNoObjectEndsTheScan",
                 R"({"data":[[{"id":"1"},5,{"id":"2"}]]})",
                 {R"({"id":"1"})"}},
        ScanCase{"ArraysDeeperThanTheServicesEndTheScan",
                 R"({"data":[[{"id":"1"},[{"id":"2"}]]]})",
                 {R"({"id":"1"})"}},
        ScanCase{"AKeyWrittenWithEscapesIsNotTakenForData", R"({"d\u0061ta":[[{"id":"1"}]]})", {}},
        ScanCase{"AnAnswerThatIsNoObject", R"([{"id":"1"}])", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(ResponseScanTest, HandsOverTheOperationsWholeWhateverTheParts) {
    const ScanCase& c = GetParam();
    for (const std::size_t size : {std::size_t{1}, std::size_t{5}, c.body.size()}) {
        SCOPED_TRACE("parts of " + std::to_string(size) + " bytes");
        EXPECT_EQ(foundOperations(c.body, size), c.found);
    }
}

// A body that begins after operations were found (a retry, another request) ends the scan;
// one that begins after bodies without operations (the login's answer, an error page) is
// read afresh; a part that does not follow the one before ends it too.
TEST(ResponseScan, AnotherBodyIsReadOnlyWhenNoOperationWasFoundBefore) {
    ResponseScan afterLogin;
    afterLogin.Part(R"({"access_token":"a","data":5})", 0);
    afterLogin.Part("<html><body>503</body></html>", 0);
    afterLogin.Part(R"({"data":[[{"id":"1"}]]})", 0);
    afterLogin.Finish();
    EXPECT_EQ(afterLogin.Take(10, 10, std::chrono::milliseconds(0)).texts,
              std::vector<std::string>{R"({"id":"1"})"});

    ResponseScan retried;
    retried.Part(R"({"data":[[{"id":"1"},{"i)", 0);
    retried.Part(R"({"data":[[{"id":"2"}]]})", 0);
    retried.Finish();
    EXPECT_EQ(retried.Take(10, 10, std::chrono::milliseconds(0)).texts,
              std::vector<std::string>{R"({"id":"1"})"});

    ResponseScan gap;
    gap.Part(R"({"data":[[{"id":"1"},)", 0);
    gap.Part(R"({"id":"2"}]]})", 40);
    EXPECT_TRUE(gap.Take(10, 10, std::chrono::milliseconds(0)).finished)
        << "the scan ended without the download's end";
}

} // namespace
} // namespace ctavrin::reception
