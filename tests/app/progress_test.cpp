/*
 * Checks the Portuguese summary line built from a run summary. It covers plural and singular
 * forms, the "Nenhuma" wording for zero new operations, and the shorter text of a cancelled run.
 */
#include "app/progress.h"

#include <gtest/gtest.h>

#include <chrono>

namespace ctavrin {
namespace {

// The summary line after a completed run, in the words and numbers of a Brazilian reader.
TEST(SummaryLine, SaysWhatTheRunDid) {
    // Each summary is paired with the exact line expected for it.
    struct Case {
        reception::RunSummary summary;
        const char* line;
    } const cases[] = {
        {{3, 3, 0, 12, std::chrono::milliseconds(4200), false},
         "Recepção concluída em 4,2 s: 3 operações novas com 12 títulos; 0 já registradas"},
        {{2, 1, 1, 1, std::chrono::milliseconds(50), false},
         "Recepção concluída em 0,1 s: 1 operação nova com 1 título; 1 já registrada"},
        {{3, 0, 3, 0, std::chrono::milliseconds(400), false},
         "Recepção concluída em 0,4 s: Nenhuma operação nova; 3 já registradas"},
        {{2000, 1250, 0, 12500, std::chrono::milliseconds(9000), true},
         "Recepção cancelada: 1.250 operações novas gravadas antes de parar"},
    };
    // 50 ms rounds up to "0,1 s", and the final true yields the cancelled wording with 1.250
    // grouped by a dot.
    for (const Case& c : cases)
        EXPECT_EQ(summaryLine(c.summary), QString::fromUtf8(c.line));
}

} // namespace
} // namespace ctavrin
