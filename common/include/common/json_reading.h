#pragma once
// The one way the program reads a JSON text: RapidJSON's reader, iterative (the call stack
// stays flat however deep the text nests), stopped at the nesting limit kMaxJsonDepth. The
// service's answers, the field lookup and the binder each give it a handler of their own.
//
//     JsonDepth depth;             // how deep the reading stands, for the handler
//     MyHandler handler(depth);
//     const JsonReading reading = readJson(stream, handler, depth);
//     if (reading.failed()) ... reading.reason(), reading.offset() ...

#include "common/json_limits.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace ctavrin {

// How deep a reading stands: the objects and arrays around the event being handled. The
// start and the end of an object or array stand where its key or element does: "[]" is read
// at depth 0 throughout, and the keys and values of the root object at 1.
class JsonDepth {
public:
    int current() const { return m_current; }
    // The reading stopped at an object or array that would nest deeper than kMaxJsonDepth.
    bool exceeded() const { return m_exceeded; }

private:
    template <typename Handler> friend class DepthLimited;

    int m_current = 0;
    bool m_exceeded = false;
};

// Hands every event of the reader on to a handler, counting the depth; stops the reading
// (the reader then reports kParseErrorTermination) at an object or array that would nest
// deeper than kMaxJsonDepth, before the handler sees it.
template <typename Handler> class DepthLimited {
public:
    DepthLimited(Handler& handler, JsonDepth& depth) : m_handler(handler), m_depth(depth) {}

    bool Null() { return m_handler.Null(); }
    bool Bool(bool b) { return m_handler.Bool(b); }
    bool Int(int i) { return m_handler.Int(i); }
    bool Uint(unsigned u) { return m_handler.Uint(u); }
    bool Int64(std::int64_t i) { return m_handler.Int64(i); }
    bool Uint64(std::uint64_t u) { return m_handler.Uint64(u); }
    bool Double(double d) { return m_handler.Double(d); }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool copy) {
        return m_handler.RawNumber(text, length, copy);
    }
    bool String(const char* text, rapidjson::SizeType length, bool copy) {
        return m_handler.String(text, length, copy);
    }
    bool Key(const char* text, rapidjson::SizeType length, bool copy) {
        return m_handler.Key(text, length, copy);
    }
    bool StartObject() { return mayOpen() && opened(m_handler.StartObject()); }
    bool StartArray() { return mayOpen() && opened(m_handler.StartArray()); }
    bool EndObject(rapidjson::SizeType members) {
        --m_depth.m_current;
        return m_handler.EndObject(members);
    }
    bool EndArray(rapidjson::SizeType elements) {
        --m_depth.m_current;
        return m_handler.EndArray(elements);
    }

private:
    bool mayOpen() {
        m_depth.m_exceeded = m_depth.m_current == kMaxJsonDepth;
        return !m_depth.m_exceeded;
    }
    bool opened(bool goOn) {
        ++m_depth.m_current;
        return goOn;
    }

    Handler& m_handler;
    JsonDepth& m_depth;
};

// What a reading came to.
struct JsonReading {
    rapidjson::ParseResult result; // the reader's error and where it stopped, or none
    bool tooDeep = false;          // it stopped at an object or array past kMaxJsonDepth

    bool failed() const { return result.IsError(); }
    std::size_t offset() const { return result.Offset(); }
    // Why the text was refused, for the messages: "aninhado em mais de 512 níveis" when it
    // nests too deep, else the reader's own words ("Invalid value.").
    std::string reason() const {
        return tooDeep ? jsonTooDeepReason() : rapidjson::GetParseError_En(result.Code());
    }
};

// Reads the text of `stream` with the reader's flags kFlags, iterative always, handing its
// events to `handler`; `depth` tells the handler how deep each event stands. Whatever the
// handler returns false for ends the reading too (kParseErrorTermination).
template <unsigned kFlags = rapidjson::kParseDefaultFlags, typename Stream, typename Handler>
JsonReading readJson(Stream& stream, Handler& handler, JsonDepth& depth) {
    DepthLimited<Handler> limited(handler, depth);
    rapidjson::Reader reader;
    JsonReading reading;
    reading.result = reader.Parse<kFlags | rapidjson::kParseIterativeFlag>(stream, limited);
    reading.tooDeep = depth.exceeded();
    return reading;
}

// The same for a handler that needs no depth of its own.
template <unsigned kFlags = rapidjson::kParseDefaultFlags, typename Stream, typename Handler>
JsonReading readJson(Stream& stream, Handler& handler) {
    JsonDepth depth;
    return readJson<kFlags>(stream, handler, depth);
}

} // namespace ctavrin
