#pragma once

namespace ctavrin::binding {

const char* libraryName();

} // namespace ctavrin::binding
