// The programs' locale before Qt starts: UTF-8 for the characters, whatever the environment
// says, and every other category as the environment has it.
#include "core/utf8_locale.h"

#include <QByteArray>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <clocale>
#include <map>
#include <string>

#include <langinfo.h>

namespace ctavrin {
namespace {

const char* const kVariables[] = {
    "LANG",       "LC_ALL",       "LC_CTYPE",       "LC_NUMERIC",       "LC_TIME",
    "LC_COLLATE", "LC_MONETARY",  "LC_MESSAGES",    "LC_PAPER",         "LC_NAME",
    "LC_ADDRESS", "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"};

using Environment = std::map<std::string, std::string>;

// The locale's variables as they are now (those set).
Environment localeVariables() {
    Environment set;
    for (const char* name : kVariables)
        if (qEnvironmentVariableIsSet(name))
            set[name] = qgetenv(name).toStdString();
    return set;
}

// Only the given locale variables set, for the test's scope; the process's back after.
class LocaleEnvironment {
public:
    explicit LocaleEnvironment(const Environment& variables) : m_was(localeVariables()) {
        replace(variables);
    }
    ~LocaleEnvironment() {
        replace(m_was);
        std::setlocale(LC_ALL, "C");
    }

private:
    static void replace(const Environment& variables) {
        for (const char* name : kVariables)
            qunsetenv(name);
        for (const auto& [name, value] : variables)
            qputenv(name.c_str(), QByteArray::fromStdString(value));
    }
    Environment m_was;
};

TEST(Utf8Locale, TheCharactersBecomeUtf8AndTheRestStays) {
    // A locale no machine has: the C library takes "C" for it.
    const std::string missing = "xx_YY.UTF-8";
    struct Case {
        const char* name;
        Environment before;
        Environment after;
    } const cases[] = {
        {"no locale at all (cron, a bare unit)", {}, {{"LC_CTYPE", "C.UTF-8"}}},
        {"LANG=C", {{"LANG", "C"}}, {{"LANG", "C"}, {"LC_CTYPE", "C.UTF-8"}}},
        {"POSIX characters under a UTF-8 LANG",
         {{"LANG", "C.UTF-8"}, {"LC_CTYPE", "POSIX"}},
         {{"LANG", "C.UTF-8"}, {"LC_CTYPE", "C.UTF-8"}}},
        {"LC_ALL=C: spread over the categories, the characters alone changed",
         {{"LC_ALL", "C"}, {"LANG", "C.UTF-8"}},
         {{"LANG", "C.UTF-8"},
          {"LC_CTYPE", "C.UTF-8"},
          {"LC_NUMERIC", "C"},
          {"LC_TIME", "C"},
          {"LC_COLLATE", "C"},
          {"LC_MONETARY", "C"},
          {"LC_MESSAGES", "C"},
          {"LC_PAPER", "C"},
          {"LC_NAME", "C"},
          {"LC_ADDRESS", "C"},
          {"LC_TELEPHONE", "C"},
          {"LC_MEASUREMENT", "C"},
          {"LC_IDENTIFICATION", "C"}}},
        {"a LANG this machine lacks: what the C library used, said so it takes the rest",
         {{"LANG", missing}, {"LC_NUMERIC", "C.UTF-8"}},
         {{"LANG", missing},
          {"LC_CTYPE", "C.UTF-8"},
          {"LC_NUMERIC", "C.UTF-8"},
          {"LC_TIME", "C"},
          {"LC_COLLATE", "C"},
          {"LC_MONETARY", "C"},
          {"LC_MESSAGES", "C"},
          {"LC_PAPER", "C"},
          {"LC_NAME", "C"},
          {"LC_ADDRESS", "C"},
          {"LC_TELEPHONE", "C"},
          {"LC_MEASUREMENT", "C"},
          {"LC_IDENTIFICATION", "C"}}},
        {"already UTF-8: nothing changes", {{"LANG", "C.UTF-8"}}, {{"LANG", "C.UTF-8"}}},
        {"LC_ALL UTF-8 over a POSIX LANG: nothing changes",
         {{"LC_ALL", "C.UTF-8"}, {"LANG", "C"}},
         {{"LC_ALL", "C.UTF-8"}, {"LANG", "C"}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        LocaleEnvironment environment(k.before);
        useUtf8Locale();
        EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C") << "the process's own left as it was";
        EXPECT_EQ(localeVariables(), k.after);
        // As Qt applies it when it starts: the whole environment taken, its characters UTF-8.
        ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr);
        EXPECT_STREQ(nl_langinfo(CODESET), "UTF-8");
    }
}

} // namespace
} // namespace ctavrin
