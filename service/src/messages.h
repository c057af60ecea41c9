#pragma once

#include "service/errors.h"

#include <chrono>
#include <cstdint>
#include <string>

// The texts of the service client's errors, in one place.
namespace ctavrin::service::detail {

// What happened when no answer arrived, and what to do; `attempts` above 1 says how
// many tries were made.
std::string transportMessage(RequestFailed::Reason reason, int attempts,
                             std::chrono::seconds stallTimeout, std::uint64_t bodyBytes = 0);

} // namespace ctavrin::service::detail
