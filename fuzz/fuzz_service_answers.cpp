// The service client's readings of an answer's body over any bytes: a login answer gives a
// token that may be sent or says why it gives none, an error body gives the service's
// message fit to be shown or nothing, and neither raises nor crashes, however deep the
// text nests.

#include "answers.h"
#include "common/text.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool isBearerCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' ||
           c == '~' || c == '+' || c == '/' || c == '=';
}

// Text that may stand in a message: well-formed UTF-8 without control characters.
bool isShowable(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto octet = static_cast<unsigned char>(text[at]);
        if (octet < 0x20 || octet == 0x7F)
            return false;
        const std::size_t length = ctavrin::utf8SequenceLength(text, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ctavrin::service::detail;
    const std::string body(reinterpret_cast<const char*>(data), size);

    const LoginAnswer login = readLoginAnswer(body);
    if (login.problem.empty()) {
        if (login.token.empty())
            std::abort(); // an empty token is never sent
        for (const char c : login.token) {
            if (!isBearerCharacter(c))
                std::abort(); // nor one that could change the request
        }
    }

    const std::string message = serviceMessage(body);
    if (message.size() > 300 + 3 || !isShowable(message))
        std::abort();

    static_cast<void>(unknownAssignor(body));
    return 0;
}
