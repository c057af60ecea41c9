#pragma once

#include <stdexcept>
#include <string>

namespace ctavrin {

// An error whose text is meant for the user as it stands. Any std::exception that
// leaves an event handler is shown the same way; this type only marks errors that
// the system raises on purpose.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// Ends the current action without a message: the action has already told the user
// what happened (for example, the service does not know the assignor).
class SilentAbort : public std::exception {
public:
    const char* what() const noexcept override;
};

} // namespace ctavrin
