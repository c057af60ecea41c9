#pragma once
// How a benchmark ends when it cannot go on: its name and what went wrong, on standard error.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace ctavrin::bench {

[[noreturn]] inline void fail(const std::string& what) {
    // The program's own name ("bench_reception"), as glibc keeps it.
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
    std::exit(1);
}

} // namespace ctavrin::bench
