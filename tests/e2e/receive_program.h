#pragma once
// ctavrin-receive as the tests of test_e2e run it (CTAVRIN_RECEIVE: the program built beside
// them).

#include "e2e_support.h"

namespace ctavrin::e2e {

// Runs ctavrin-receive with the arguments as runProgram does, waiting up to two minutes.
inline Outcome receive(const QStringList& arguments) {
    return runProgram(QStringLiteral(CTAVRIN_RECEIVE), arguments, 120000);
}

} // namespace ctavrin::e2e
