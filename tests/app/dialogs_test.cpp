#include "app/dialogs.h"

#include <gtest/gtest.h>

namespace {

struct TextCase {
    const char* input;
    const char* expected;
};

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
    EXPECT_EQ(ctavrin::displayText(QStringLiteral("a\r\nb\nc")), QStringLiteral("a\nb\nc"));
}

} // namespace
