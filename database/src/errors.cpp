/*
 * Gives SilentAbort its message, one fixed text on every call.
 */
#include "database/errors.h"

namespace ctavrin {

const char* SilentAbort::what() const noexcept {
    return "Operation aborted";
}

} // namespace ctavrin
