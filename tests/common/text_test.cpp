// Texts from outside quoted in messages: what is escaped and what stays.
#include "common/text.h"

#include <gtest/gtest.h>

#include <string>

namespace ctavrin {
namespace {

TEST(Printable, EscapesWhatCouldCutTheMessageOrActOnATerminal) {
    struct Case {
        std::string text;
        std::string shown;
    } const cases[] = {
        {"12.345.678/0001-95 \"ok\" \\ ~", "12.345.678/0001-95 \"ok\" \\ ~"},
        {"Cobran\xC3\xA7"
         "a \xF0\x9F\x98\x80 \xE2\x82\xAC",
         "Cobran\xC3\xA7"
         "a \xF0\x9F\x98\x80 \xE2\x82\xAC"},
        {"a\x1b[2Jb", "a\\x1b[2Jb"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\r\n\t\x7f", "\\x0d\\x0a\\x09\\x7f"},
        // C1 controls (U+0080 to U+009F) as \u escapes; U+00A0 stays.
        {"\xC2\x9B"
         "31m\xC2\x80\xC2\xA0",
         "\\u009b31m\\u0080\xC2\xA0"},
        // Octets that are no UTF-8: a stray continuation, a cut sequence, an overlong form,
        // an encoded surrogate.
        {"\x80 \xff", "\\x80 \\xff"},
        {"x\xE2\x82", "x\\xe2\\x82"},
        {"\xC0\xAF", "\\xc0\\xaf"},
        {"\xED\xA0\x80", "\\xed\\xa0\\x80"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(printable(c.text), c.shown) << c.shown;
}

TEST(Utf8SequenceLength, TellsWellFormedSequencesFromTheRest) {
    struct Case {
        std::string text;
        std::size_t length;
    } const cases[] = {
        {"a", 1},
        {"\xC3\xA9", 2},
        {"\xE2\x82\xAC", 3},
        {"\xF0\x9F\x98\x80", 4},
        {"\xF4\x8F\xBF\xBF", 4},
        {"\xF4\x90\x80\x80", 0},
        {"\xC1\xBF", 0},
        {"\xE0\x9F\xBF", 0},
        {"\xED\xBF\xBF", 0},
        {"\xE2\x82", 0},
        {"\x80", 0},
        {"\xF5\x80\x80\x80", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8SequenceLength(c.text, 0), c.length) << testing::PrintToString(c.text);
}

// Spaces and ASCII controls go from both ends; what stands between them stays, and so does
// every octet of a character beyond ASCII (a no-break space, a letter whose last octet is
// above 0x7F: read as a signed char it would be below the space).
TEST(Trimmed, TakesBlanksAndControlsOffTheEndsOnly) {
    struct Case {
        std::string text;
        std::string kept;
    } const cases[] = {
        {"  a b \t", "a b"},
        {"\r\n\v\fkey\x7f\x01", "key"},
        {std::string("\0x\0", 3), "x"},
        {" \t\r\n", ""},
        {"", ""},
        {"\xC2\xA0"
         "a\xC2\xA0",
         "\xC2\xA0"
         "a\xC2\xA0"},
        {" Jos\xC3\xA9 ", "Jos\xC3\xA9"},
        {"\xFF\x80", "\xFF\x80"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trimmed(c.text), c.kept) << testing::PrintToString(c.text);

    EXPECT_EQ(trimmed(std::u16string_view(u"\t key = value \r")), u"key = value");
    EXPECT_EQ(trimmed(std::u16string_view(u"\u00A0x\u2003")), u"\u00A0x\u2003");
}

} // namespace
} // namespace ctavrin
