/*
 * Gives the binding library's name as a fixed text.
 */
#include "binding/binding.h"

namespace ctavrin::binding {

// The pointer is to a string literal, valid for the whole run.
const char* libraryName() {
    return "binding";
}

} // namespace ctavrin::binding
