/*
 * Tests three text helpers: the separator stripper TiraChr, the title taken from an executable
 * path, and the conversion of carriage returns into line breaks for display.
 */
#include "TForm1.h"
#include "dialogs.h"

#include <gtest/gtest.h>

namespace {

// Pairs a UTF‑8 input with the exact output expected for it.
struct TextCase {
    const char* input;
    const char* expected;
};

// Only '.', ',', '-', '/' and ':' are removed; blanks, tabs, letters, accented characters and
// other punctuation are kept.
TEST(TiraChr, RemovesOnlyTheFiveSeparators) {
    const TextCase cases[] = {
        {"", ""},
        {"12.345.678/0001-90", "12345678000190"},
        {"123.456.789-09", "12345678909"},
        {".,-/:", ""},
        {"12 345 678", "12 345 678"},   // blanks stay
        {"ab:cd,ef", "abcdef"},         // letters stay
        {"12;34_56(7)", "12;34_56(7)"}, // other punctuation stays
        {"São-Paulo", "SãoPaulo"},      // non-ASCII stays
        {"1\t2", "1\t2"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(TForm1::TiraChr(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected))
            << "input: " << c.input;
}

// The name is cut at its first dot, its first letter is kept as written and the rest is
// lowercased, so "CTAVRIN.Beta.exe" becomes "Ctavrin".
TEST(ProgramTitle, ExecutableNameCutAtFirstDotWithLowerCaseTail) {
    const TextCase cases[] = {
        {"/opt/ctavrin/ctavrin", "ctavrin"},
        {"/opt/ctavrin/CTavrin.exe", "Ctavrin"},
        {"/x/CTAVRIN.Beta.exe", "Ctavrin"},
        {"/x/my.program", "my"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(ctavrin::programTitle(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected));
}

TEST(DisplayText, CarriageReturnStartsANewLine) {
    EXPECT_EQ(ctavrin::displayText(QStringLiteral("Erro ao Acessar o Banco\rcause")),
              QStringLiteral("Erro ao Acessar o Banco\ncause"));
    // "\r\n" collapses into a single "\n" rather than two line breaks.
    EXPECT_EQ(ctavrin::displayText(QStringLiteral("a\r\nb\nc")), QStringLiteral("a\nb\nc"));
}

} // namespace
