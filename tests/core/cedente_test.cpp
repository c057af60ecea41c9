#include "cedente.h"

#include <QString>
#include <gtest/gtest.h>

#include <utility>

namespace {

struct TextCase {
    const char* input;
    const char* expected;
};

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
        EXPECT_EQ(ctavrin::tiraChr(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected))
            << "input: " << c.input;
}

// The tax number a run would send, or the reason it is refused.
TEST(CedenteValido, DigitsOfACpfOrCnpj) {
    struct Case {
        const char* typed;
        const char* sent; // empty: refused
        const char* reason;
    } cases[] = {
        {"12.345.678/0001-90", "12345678000190", ""},
        {"  123.456.789-09 ", "12345678909", ""},
        {"12345678000190", "12345678000190", ""},
        {"", "", "Informe o CPF ou o CNPJ"},
        {" ./- ", "", "Informe o CPF ou o CNPJ"},
        {"1234567890", "", "tem 10 dígitos"},
        {"123456789012345", "", "tem 15 dígitos"},
        {"12.345.678/0001-9O", "", "não é um CPF nem um CNPJ"},
        {"123 456 789 09", "", "não é um CPF nem um CNPJ"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.typed);
        QString erro;
        EXPECT_EQ(ctavrin::cedenteValido(QString::fromUtf8(k.typed), erro),
                  QString::fromUtf8(k.sent));
        EXPECT_TRUE(erro.contains(QString::fromUtf8(k.reason))) << erro.toStdString();
        EXPECT_EQ(erro.isEmpty(), *k.reason == 0);
    }
}

// The compact window's tax number in its usual form; anything else as it is.
TEST(CedenteFormatado, PunctuatesACnpjOrACpf) {
    const std::pair<const char*, const char*> cases[] = {
        {"12345678000190", "12.345.678/0001-90"},
        {"12345678909", "123.456.789-09"},
        {"1234567890", "1234567890"},
        {"1234567800019O", "1234567800019O"},
        {"", ""},
    };
    for (const auto& [digits, shown] : cases)
        EXPECT_EQ(ctavrin::cedenteFormatado(QString::fromUtf8(digits)), QString::fromUtf8(shown))
            << digits;
}

} // namespace
