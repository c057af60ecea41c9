#include "core/cedente.h"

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
        EXPECT_EQ(ctavrin::TiraChr(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected))
            << "input: " << c.input;
}

// The tax number a run would send, or the reason it is refused.
TEST(CedenteValido, CpfNumericAndAlphanumericCnpj) {
    struct Case {
        const char* typed;
        const char* sent; // empty: refused
        const char* reason;
    } cases[] = {
        // Accepted: punctuated or not, blanks around, letters in any case.
        {"12.345.678/0001-95", "12345678000195", ""},
        {"  123.456.789-09 ", "12345678909", ""}, // remainder 1 gives the 0
        {"12345678000195", "12345678000195", ""},
        {"11.222.333/0001-81", "11222333000181", ""},
        {"12.ABC.345/01DE-35", "12ABC34501DE35", ""},
        {"12.abc.345/01de-35", "12ABC34501DE35", ""},
        {"12AbC34501dE35", "12ABC34501DE35", ""},
        {"ABCDEFGHIJKL80", "ABCDEFGHIJKL80", ""},
        {"99.888.777/0001-00", "99888777000100", ""}, // remainders of 1 give 0
        // Nothing to send.
        {"", "", "Informe o CPF ou o CNPJ"},
        {" ./- ", "", "Informe o CPF ou o CNPJ"},
        // Wrong lengths, around both.
        {"1234567890", "", "\"1234567890\" tem 10 dígitos"},
        {"123456789012", "", "tem 12 dígitos"},
        {"1234567890123", "", "tem 13 dígitos"},
        {"123456789012345", "", "tem 15 dígitos"},
        {"12ABC34501DE3", "", "tem 13 caracteres; um CNPJ tem 14"},
        {"12ABC34501DE355", "", "tem 15 caracteres"},
        // Characters that stand in no tax number.
        {"12.345.678/0001_95", "", "\"_\" não cabe em nenhum dos dois"},
        {"123 456 789 09", "", "um espaço não cabe"},
        {"12.ÁBC.345/01DE-35", "", "\"Á\" não cabe"},
        {"12345678\x1b[2J909", "", "\"\\x1b\" não cabe"},
        // Letters where only digits go.
        {"1234567890A", "", "mas um CPF só tem dígitos"},
        {"12ABC34501DE3A", "", "os dígitos verificadores, são sempre dígitos"},
        // Check digits that do not match name the right ones.
        {"12.345.678/0001-90", "",
         "Os dígitos verificadores do CNPJ \"12.345.678/0001-90\" não conferem: para "
         "12.345.678/0001 eles seriam 95, e não 90."},
        {"12.abc.345/01de-36", "", "para 12.ABC.345/01DE eles seriam 35, e não 36"},
        {"123.456.789-00", "",
         "Os dígitos verificadores do CPF \"123.456.789-00\" não conferem: para 123.456.789 "
         "eles seriam 09, e não 00."},
        {"11222333000180", "", "seriam 81, e não 80"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.typed);
        QString error;
        EXPECT_EQ(ctavrin::checkedTaxNumber(QString::fromUtf8(k.typed), error),
                  QString::fromUtf8(k.sent));
        EXPECT_TRUE(error.contains(QString::fromUtf8(k.reason))) << error.toStdString();
        EXPECT_EQ(error.isEmpty(), *k.reason == 0);
        if (!error.isEmpty()) {
            EXPECT_TRUE(error.endsWith(QStringLiteral("Nada foi enviado ao serviço.")))
                << error.toStdString();
        }
    }
}

// A tax number in its usual form, whatever its check digits; any other text as it is.
TEST(CedenteFormatado, PunctuatesACnpjOrACpf) {
    const std::pair<const char*, const char*> cases[] = {
        {"12345678000195", "12.345.678/0001-95"},
        {"12345678000190", "12.345.678/0001-90"},
        {"12ABC34501DE35", "12.ABC.345/01DE-35"},
        {"12.abc.345/01de-35", "12.ABC.345/01DE-35"},
        {"12345678909", "123.456.789-09"},
        {"1234567890", "1234567890"},
        {"1234567800019O", "1234567800019O"},
        {"1234567890A", "1234567890A"},
        {"", ""},
    };
    for (const auto& [typed, shown] : cases)
        EXPECT_EQ(ctavrin::formattedTaxNumber(QString::fromUtf8(typed)), QString::fromUtf8(shown))
            << typed;
}

} // namespace
