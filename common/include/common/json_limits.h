#pragma once
// How deep a JSON text may nest, for every reading of one in the program: the service
// client's answers, the field lookup and the binder (each through common/json_reading.h).

#include <string>

namespace ctavrin {

// The most objects and arrays that may stand one inside another in a JSON text; "[]" and
// "{}" nest 1 deep, "[[]]" 2. A text that nests deeper is refused as one that is not JSON.
// The service's answers nest a handful of levels (the answer, its "data", an operation or a
// list of them, its titles, a title); 512 leaves ample room for any shape it may take, and
// keeps what a reading holds per level (the reader's stack, the binder's frames, a parsed
// document) small when a hostile service sends a text nested hundreds of thousands deep.
inline constexpr int kMaxJsonDepth = 512;

// Why such a text is refused, for the messages: "aninhado em mais de 512 níveis".
inline std::string jsonTooDeepReason() {
    return "aninhado em mais de " + std::to_string(kMaxJsonDepth) + " níveis";
}

} // namespace ctavrin
