/*
 * Makes sure child code that reads the environment sees a UTF-8 character locale, while the C
 * library's own locale is left at "C". When the user's locale is already UTF-8, nothing changes.
 * Otherwise LC_ALL is spread into each category variable and removed, LC_CTYPE gets a UTF-8 form
 * of the user's locale, and any category that fails to load is set to C.
 */
#include "core/utf8_locale.h"

#include <clocale>
#include <cstdlib>
#include <string>

#include <langinfo.h>
#include <strings.h>

namespace ctavrin {

namespace {

struct Category {
    int id;
    const char* name;
};

const Category kCategories[] = {
    {LC_CTYPE, "LC_CTYPE"},
    {LC_NUMERIC, "LC_NUMERIC"},
    {LC_TIME, "LC_TIME"},
    {LC_COLLATE, "LC_COLLATE"},
    {LC_MONETARY, "LC_MONETARY"},
    {LC_MESSAGES, "LC_MESSAGES"},
    {LC_PAPER, "LC_PAPER"},
    {LC_NAME, "LC_NAME"},
    {LC_ADDRESS, "LC_ADDRESS"},
    {LC_TELEPHONE, "LC_TELEPHONE"},
    {LC_MEASUREMENT, "LC_MEASUREMENT"},
    {LC_IDENTIFICATION, "LC_IDENTIFICATION"},
};

bool charactersAreUtf8() {
    const char* codeset = nl_langinfo(CODESET);
    return ::strcasecmp(codeset, "UTF-8") == 0 || ::strcasecmp(codeset, "utf8") == 0;
}

// The UTF-8 form of a locale's name (its language and country, without its character set
// or variant), when this machine has it; else C.UTF-8, which the C library always has.
std::string utf8Form(const char* locale) {
    std::string base = locale ? locale : "";
    // Drops the character set and variant: "pt_BR.ISO-8859-1" tries "pt_BR.UTF-8", then "C.UTF-8".
    // Calling setlocale here changes LC_CTYPE as a side effect, which useUtf8Locale undoes at its
    // end.
    base = base.substr(0, base.find_first_of(".@"));
    for (const std::string& name : {base + ".UTF-8", std::string("C.UTF-8")})
        if (!base.empty() && std::setlocale(LC_CTYPE, name.c_str()) && charactersAreUtf8())
            return name;
    return "C.UTF-8";
}

} // namespace

void useUtf8Locale() {
    // Loads the environment's locale only to test it; the next line puts the process back to "C"
    // either way.
    const bool utf8 = std::setlocale(LC_ALL, "") && charactersAreUtf8();
    std::setlocale(LC_ALL, "C");
    if (utf8)
        return;
    // LC_ALL overrides every LC_* variable, so setting LC_CTYPE would have no effect while it
    // stays set. Its value is copied into each category first.
    if (const char* all = std::getenv("LC_ALL"); all && *all) {
        const std::string value = all;
        for (const Category& category : kCategories)
            ::setenv(category.name, value.c_str(), 1);
        ::unsetenv("LC_ALL");
    }
    for (const Category& category : kCategories) {
        const char* locale = std::setlocale(category.id, "");
        if (category.id == LC_CTYPE) {
            if (!locale || !charactersAreUtf8())
                ::setenv(category.name, utf8Form(locale).c_str(), 1);
        } else if (!locale) {
            ::setenv(category.name, "C", 1);
        }
    }
    std::setlocale(LC_ALL, "C");
}

} // namespace ctavrin
