#pragma once

// Which character of an operation the database's character set cannot hold, for the message
// of a write the engine refused with a transliteration error.

#include <string>

namespace ctavrin {
class TConnection;
} // namespace ctavrin

namespace ctavrin::binding {
class TJSONResult;
} // namespace ctavrin::binding

namespace ctavrin::reception {

// When the engine refused a character that the database's character set lacks: which
// character, in which field of which title of `op`, as a sentence; empty otherwise.
std::string unrepresentable(TConnection& connection, const binding::TJSONResult& op,
                            const std::string& taxNumber);

} // namespace ctavrin::reception
