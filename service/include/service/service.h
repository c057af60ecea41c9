#pragma once

namespace ctavrin::service {

// Version tag of the web-service client library.
const char* libraryName();

} // namespace ctavrin::service
