// The one JSON reading: the depth each event stands at, the nesting limit and what a refused
// text reports.
#include "common/json_reading.h"

#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <string>
#include <vector>

namespace ctavrin {
namespace {

// Notes each event with the depth it is read at.
class Recorder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Recorder> {
public:
    explicit Recorder(const JsonDepth& depth) : m_depth(depth) {}

    bool Default() { return note("value"); }
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        return note("key " + std::string(text, length));
    }
    bool StartObject() { return note("{"); }
    bool EndObject(rapidjson::SizeType) { return note("}"); }
    bool StartArray() { return note("["); }
    bool EndArray(rapidjson::SizeType) { return note("]"); }

    std::vector<std::string> events;

private:
    bool note(const std::string& event) {
        events.push_back(event + " @" + std::to_string(m_depth.current()));
        return true;
    }

    const JsonDepth& m_depth;
};

JsonReading read(const std::string& text, Recorder* recorder = nullptr) {
    rapidjson::StringStream stream(text.c_str());
    JsonDepth depth;
    Recorder own(depth);
    Recorder& handler = recorder != nullptr ? *recorder : own;
    return readJson(stream, handler, depth);
}

// The start and end of an object or array stand where its key or element does; its own
// keys and elements one level further in.
TEST(JsonReading, EachEventIsReadAtTheDepthItStandsAt) {
    JsonDepth depth;
    Recorder recorder(depth);
    const std::string text = R"({"a":[1,{}],"b":2})";
    rapidjson::StringStream stream(text.c_str());
    ASSERT_FALSE(readJson(stream, recorder, depth).failed());
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"{ @0", "key a @1", "[ @1", "value @2", "{ @2", "} @2",
                                        "] @1", "key b @1", "value @1", "} @0"}));
    EXPECT_EQ(depth.current(), 0);
}

// Up to kMaxJsonDepth levels are read; one level more stops the reading at that level's
// opening, before the handler hears of it, and says why.
TEST(JsonReading, StopsOneLevelPastTheLimit) {
    struct Case {
        const char* name;
        std::string text;
        bool tooDeep;
        std::size_t offset; // where a refused text stopped
    } const cases[] = {
        {"arrays at the limit", std::string(512, '[') + std::string(512, ']'), false, 0},
        {"arrays one past", std::string(513, '[') + std::string(513, ']'), true, 512},
        {"objects one past, in arrays",
         std::string(511, '[') + R"({"a":{}})" + std::string(511, ']'), true, 516},
        {"a hundred thousand deep", std::string(100000, '['), true, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JsonDepth depth;
        Recorder recorder(depth);
        rapidjson::StringStream stream(c.text.c_str());
        const JsonReading reading = readJson(stream, recorder, depth);
        EXPECT_EQ(reading.failed(), c.tooDeep);
        EXPECT_EQ(reading.tooDeep, c.tooDeep);
        if (!c.tooDeep)
            continue;
        EXPECT_EQ(reading.offset(), c.offset);
        EXPECT_EQ(reading.reason(), "aninhado em mais de 512 níveis");
        std::size_t opened = 0;
        for (const std::string& event : recorder.events)
            opened += event[0] == '[' || event[0] == '{' ? 1 : 0;
        EXPECT_EQ(opened, 512u) << "the refused level reached the handler";
    }
}

// A text that is no JSON is refused in the reader's own words, not as one too deep; a
// handler that stops the reading is not taken for the limit either.
TEST(JsonReading, OtherFailuresAreNotTheLimit) {
    for (const std::string text : {"", "[1,", "{\"a\" 1}", "nul", "[]x"}) {
        SCOPED_TRACE(text);
        const JsonReading reading = read(text);
        EXPECT_TRUE(reading.failed());
        EXPECT_FALSE(reading.tooDeep);
        EXPECT_NE(reading.reason(), "aninhado em mais de 512 níveis");
        EXPECT_FALSE(reading.reason().empty());
    }

    struct Stopper : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Stopper> {
        bool StartArray() { return false; }
    } stopper;
    const std::string text = "[[]]";
    rapidjson::StringStream stream(text.c_str());
    const JsonReading reading = readJson(stream, stopper);
    EXPECT_EQ(reading.result.Code(), rapidjson::kParseErrorTermination);
    EXPECT_FALSE(reading.tooDeep);
}

// A document built through the reading holds the whole text up to the limit.
TEST(JsonReading, BuildsADocument) {
    const std::string text = std::string(511, '[') + R"({"k":"v"})" + std::string(511, ']');
    rapidjson::Document document;
    bool whole = false;
    auto events = [&](rapidjson::Document& target) {
        rapidjson::StringStream stream(text.c_str());
        whole = !readJson(stream, target).failed();
        return whole;
    };
    document.Populate(events);
    ASSERT_TRUE(whole);
    const rapidjson::Value* value = &document;
    for (int level = 0; level < 511; ++level)
        value = &(*value)[0];
    EXPECT_STREQ((*value)["k"].GetString(), "v");
}

} // namespace
} // namespace ctavrin
