#pragma once
// What the service's tests share: the paths of the login and of the query for the tax number
// "1", the login's advice, options whose retry waits are spent at once, a value nested to
// any depth, and small helpers over errors and recorded requests.

#include "fake_service/fake_service.h"
#include "service/rest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace ctavrin::testing {

inline constexpr char kLoginPath[] = "/api/v1/auth/login";
inline constexpr char kQueryPath[] = "/api/v1/operations/get/1";
inline constexpr char kCheckLogin[] = " Confira \"Email de Autenticação\" e \"Senha de "
                                      "autenticação\" na aba \"Configuração\" e tente de novo.";

// Retry waits are spent at once (an observer still hears of them); no answer is waited for
// longer than 20 s of silence.
inline service::TransportOptions quickRetries() {
    service::TransportOptions options;
    options.connectTimeout = std::chrono::seconds(5);
    options.stallTimeout = std::chrono::seconds(20);
    options.retrySleep = [](std::chrono::milliseconds) {};
    return options;
}

// The error raised by `action`, or nothing (and a test failure).
template <typename Error, typename Action> std::optional<Error> caught(Action action) {
    try {
        action();
    } catch (const Error& e) {
        return e;
    }
    ADD_FAILURE() << "no error raised";
    return std::nullopt;
}

// How many of the requests went to `path`.
inline std::size_t countOf(const std::vector<RecordedRequest>& requests, const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : requests)
        n += r.path == path ? 1 : 0;
    return n;
}

enum class Nesting { Arrays, Objects };

inline void PrintTo(Nesting kind, std::ostream* os) {
    *os << (kind == Nesting::Arrays ? "arrays" : "objects");
}

// A value `levels` deep: arrays in arrays, or objects in objects.
inline std::string nested(Nesting kind, int levels) {
    if (kind == Nesting::Arrays)
        return std::string(levels, '[') + std::string(levels, ']');
    std::string text;
    for (int level = 1; level < levels; ++level)
        text += R"({"a":)";
    text += "{}";
    text.append(static_cast<std::size_t>(levels - 1), '}');
    return text;
}

} // namespace ctavrin::testing
