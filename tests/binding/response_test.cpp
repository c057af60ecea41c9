// One reading of the operations response: its top-level "status" and its operations, or the
// error that says what was wrong with it.

#include "binding/conversor.h"
#include "json_forms.h"

#include <gtest/gtest.h>

#include <string>

namespace ctavrin::binding {
namespace {

// Tells where a reading must end: Records when LerRespostaOperacoes returns, and each other value
// names the one catch clause in OneReading that must be reached. The clauses are tried in the
// order they are written, so an exception that matches an earlier clause never reaches a later
// one.
enum class Outcome { Records, Invalid, Malformed, Conversion };

// One row of the table: the response text, the status that a successful reading must report, where
// the reading must end, and the expected summary or part of the message.
struct ResponseCase {
    const char* name;
    std::string json;
    // Compared with the reading's status only when the reading returns. When it is "404", the
    // reading's text must also equal the input it was given; in every other case the text must be
    // empty.
    std::string status;
    Outcome end;
    // Records: the operations as "id,uuid,titles;" each; otherwise a part of the message.
    std::string expected;
};

// Googletest prints a test parameter through this overload, so listings and failures show only the
// case's name instead of its JSON, which can run to 100000 digits.
void PrintTo(const ResponseCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

// Renders a list in the form the cases compare: for each operation "id,uuid,", then "id=total "
// for each title, then ";". kOp alone gives "1,u1,10=5 ;", an operation with only an id gives
// "1,,;", and an empty list gives "".
std::string summary(const TOperationList& list) {
    std::string text;
    for (const TJSONResult* operation : list.Items()) {
        text += std::string(operation->id()) + "," + std::string(operation->uuid()) + ",";
        // When the operation has no titles list, only its separators are written, the same as when
        // the list is empty.
        if (const auto* titles = operation->operations_titles()) {
            for (const TItems* title : titles->Items()) {
                // Each title ends with a blank, so the last one's blank stands before the
                // operation's ";", as in "10=5 ;" or "20= ;" when the total is absent.
                text += std::string(title->id()) + "=" + std::string(title->total()) + " ";
            }
        }
        text += ";";
    }
    return text;
}

// Parameterized over the ResponseCase table below; it holds no state of its own.
class ResponseReading : public testing::TestWithParam<ResponseCase> {};

// Whatever the blanks between its tokens, a response gives the same reading; a failure that
// names a place in the text is only tried as it is.
TEST_P(ResponseReading, OneReading) {
    const auto& testCase = GetParam();
    // Each case is read once per form of the same JSON, so a single case checks every spacing of
    // its tokens.
    for (const test::JsonForm form : test::kJsonForms) {
        // A message that names a position is true only of the exact text, because another spacing
        // moves that position. Such cases therefore run in the AsIs form only.
        if (form != test::JsonForm::AsIs &&
            testCase.expected.find("posição") != std::string::npos) {
            continue;
        }
        SCOPED_TRACE(test::formName(form));
        // The reading gets the text as rewritten for this form, so a 404 must give back this
        // rewritten text and not the case's original one.
        const std::string json = test::writtenAs(testCase.json, form);
        try {
            const auto response = TConversorJSON::LerRespostaOperacoes(json);
            // An assertion, not an expectation: when a case that should fail yields records, the
            // test stops here and reports the summary it got, instead of comparing a status and
            // records that mean nothing.
            ASSERT_EQ(testCase.end, Outcome::Records) << "gave " << summary(*response.operations);
            EXPECT_EQ(response.status, testCase.status);
            EXPECT_EQ(summary(*response.operations), testCase.expected);
            // The text comes back, unchanged, only with a 404.
            EXPECT_EQ(response.text, testCase.status == "404" ? json : "");
        } catch (const EInvalidJSON& e) {
            // An error case passes when the outcome matches and the expected text appears anywhere
            // in the message. Expected can therefore hold a fragment, such as one line of a
            // message with several lines or a text that starts with a line break.
            EXPECT_EQ(testCase.end, Outcome::Invalid) << e.what();
            EXPECT_NE(std::string(e.what()).find(testCase.expected), std::string::npos) << e.what();
        } catch (const EMalformedResponse& e) {
            EXPECT_EQ(testCase.end, Outcome::Malformed) << e.what();
            EXPECT_NE(std::string(e.what()).find(testCase.expected), std::string::npos) << e.what();
        } catch (const EConversorJSON& e) {
            // The most general binding error is caught last. A thrown type that matches none of
            // the three clauses leaves the loop, and googletest reports it as a failure.
            EXPECT_EQ(testCase.end, Outcome::Conversion) << e.what();
            EXPECT_NE(std::string(e.what()).find(testCase.expected), std::string::npos) << e.what();
        }
    }
}

// One full operation with one title; every case built on it expects "1,u1,10=5 ;" from summary,
// unless the case adds operations of its own.
const std::string kOp = R"({"id":"1","uuid":"u1","operations_titles":[{"id":"10","total":"5"}]})";

// Arrays nested `levels` deep.
std::string nested(int levels) {
    // Writes `levels` opening brackets and then as many closing ones, so nested(3) is "[[[]]]", an
    // array `levels` deep.
    return std::string(static_cast<std::size_t>(levels), '[') +
           std::string(static_cast<std::size_t>(levels), ']');
}

// Depth counts: in AninhadaAteOLimite the outer object, the data array, the inner array and the
// operation object make four levels, and nested(508) adds 508, for 512 in all; nested(509) makes
// 513. Status404AlemDoLimite has one object level plus 512, also 513, and fails before its 404 is
// read. Status404Fracao writes 4.04e2, which is 404. UltimoStatusVence repeats the key and expects
// the last value, "200", with no records.
INSTANTIATE_TEST_SUITE_P(
    Binder, ResponseReading,
    testing::Values(
        // The service's answer, and the status the run compares.
        ResponseCase{"Servico", R"({"data":[[)" + kOp + R"(]],"status":200})", "200",
                     Outcome::Records, "1,u1,10=5 ;"},
        ResponseCase{"StatusTexto", R"({"data":[[)" + kOp + R"(]],"status":"OK"})", "OK",
                     Outcome::Records, "1,u1,10=5 ;"},
        ResponseCase{"SemStatus", R"({"data":[[)" + kOp + "]]}", "", Outcome::Records,
                     "1,u1,10=5 ;"},
        ResponseCase{"Formatada", "{\n  \"data\": [[" + kOp + "]]\n}\n", "", Outcome::Records,
                     "1,u1,10=5 ;"},
        // A 404 in any text form: no operations and no shape error, the text kept.
        ResponseCase{"Status404Numero", R"({"status":404,"message":"x"})", "404", Outcome::Records,
                     ""},
        ResponseCase{"Status404Texto", R"({"message":"x","status":"404"})", "404", Outcome::Records,
                     ""},
        ResponseCase{"Status404Fracao", R"({"status":4.04e2})", "404", Outcome::Records, ""},
        ResponseCase{"Status404ComData", R"({"data":[[{"id":1}]],"status":404})", "404",
                     Outcome::Records, ""},
        ResponseCase{"Status404EmBrancos", R"({" status ":404})", "404", Outcome::Records, ""},
        ResponseCase{"UltimoStatusVence", R"({"data":[[]],"status":404,"status":"200"})", "200",
                     Outcome::Records, ""},
        // Only the top level counts, in its letter case.
        ResponseCase{"StatusAninhado", R"({"data":[[{"id":"1","status":"404"}]]})", "",
                     Outcome::Records, "1,,;"},
        ResponseCase{"StatusMaiusculo", R"({"data":[[]],"Status":"404"})", "", Outcome::Records,
                     ""},
        ResponseCase{"StatusNulo", R"({"data":[[]],"status":null})", "null", Outcome::Records, ""},
        // Valid JSON that the plain reader refuses, under keys the program does not use.
        ResponseCase{"NumeroAlemDoDouble", R"({"data":[[)" + kOp + R"(]],"x":1e400})", "",
                     Outcome::Records, "1,u1,10=5 ;"},
        ResponseCase{"NumeroDeMuitosDigitos",
                     R"({"data":[[)" + kOp + R"(]],"x":)" + std::string(100000, '7') + "}", "",
                     Outcome::Records, "1,u1,10=5 ;"},
        ResponseCase{"StatusAlemDoDouble", R"({"data":[[]],"status":-1e400})", "-1E400",
                     Outcome::Records, ""},
        ResponseCase{"SurrogatoIsolado", R"({"data":[[{"id":"1","uuid":"a\ud800"}]]})", "",
                     Outcome::Records, "1,a\xEF\xB7\x90,;"},
        // The mend: nested values under keys without property stay out of the records.
        ResponseCase{"OperacaoSequestrada",
                     R"({"data":[[{"id":"1","x_extra":{"id":"6999","uuid":"HIJACKED"}}]]})", "",
                     Outcome::Records, "1,,;"},
        ResponseCase{"TituloAlterado",
                     R"({"data":[[{"id":"1","operations_titles":[{"id":"10","total":"5",)"
                     R"("x_meta":{"total":"0.01"}}]}]]})",
                     "", Outcome::Records, "1,,10=5 ;"},
        ResponseCase{"TitulosApagados",
                     R"({"data":[[)" + kOp +
                         R"(,{"id":"2","operations_titles":[{"id":"20"}],)"
                         R"("x_extra":{"operations_titles":[]}}]]})",
                     "", Outcome::Records, "1,u1,10=5 ;2,,20= ;"},
        ResponseCase{"DataDentroDeMeta",
                     R"({"meta":{"data":[[{"id":"9"}]]},"data":[[)" + kOp + "]]}", "",
                     Outcome::Records, "1,u1,10=5 ;"},
        // Every operation under data, directly or in arrays; the other keys hold none.
        ResponseCase{"OperacoesDiretas",
                     R"({"data":[)" + kOp + R"(,{"id":"2","uuid":"u2"}],"status":200})", "200",
                     Outcome::Records, "1,u1,10=5 ;2,u2,;"},
        ResponseCase{"DataNaOperacao",
                     R"({"data":[[{"id":"1","uuid":"u1","data":{"id":"9999","uuid":"evil"}},)"
                     R"({"id":"2","operations_titles":[{"id":"20","total":"3",)"
                     R"("data":{"id":"21","total":"0"}}]}]]})",
                     "", Outcome::Records, "1,u1,;2,,20=3 ;"},
        ResponseCase{"OperacoesForaDeData", R"({"x":[)" + kOp + R"(],"data":[[]]})", "",
                     Outcome::Records, ""},
        // The shape of the response.
        ResponseCase{
            "ListaNaRaiz",
            "[" + kOp + "]",
            "",
            Outcome::Malformed,
            "não é um objeto JSON: é uma lista.",
        },
        ResponseCase{"ListaNaRaizTypecast", "[" + kOp + "]", "", Outcome::Malformed,
                     "\r\nInvalid class typecast"},
        ResponseCase{"TextoNaRaiz", R"("x")", "", Outcome::Malformed, "é um texto."},
        ResponseCase{"ObjetoVazio", "{}", "", Outcome::Malformed, "não traz o campo \"data\""},
        ResponseCase{"SemData", R"({"status":200,"message":"ok"})", "", Outcome::Malformed,
                     "não traz o campo \"data\""},
        ResponseCase{"DataObjeto", R"({ "data":{"id":"1"}})", "", Outcome::Malformed,
                     "O campo \"data\" da resposta do serviço não traz uma lista"},
        ResponseCase{"DataObjetoCompacta", R"({"data":{"id":"1"}})", "", Outcome::Malformed,
                     "O campo \"data\" da resposta do serviço não traz uma lista de operações. "
                     "Confira o endereço do serviço nas configurações ou avise o responsável "
                     "por ele.\r\nErro ao converter lista: \"data\" não é uma lista"},
        ResponseCase{"DataVazia", R"({"data":[]})", "", Outcome::Malformed,
                     "está vazia: não há operações nela.\r\nErro ao converter lista"},
        ResponseCase{"DataDuasVezes", R"({"data":[[)" + kOp + R"(]],"DATA":[[]]})", "",
                     Outcome::Malformed, "traz o campo \"data\" mais de uma vez"},
        ResponseCase{"TitulosEmListas",
                     R"({"data":[[{"id":"4","operations_titles":[[{"id":"40"}],{"id":"41"}]}]]})",
                     "", Outcome::Conversion,
                     "A lista \"operations_titles\" da operação nº 1 (id 4) traz uma lista no "
                     "lugar de um título"},
        ResponseCase{"OperacaoSemId", R"({"data":[[{"id":"1"},{"uuid":"u"}]]})", "",
                     Outcome::Malformed, "A operação nº 2 da resposta do serviço não traz \"id\""},
        // Binding errors keep their texts; a string with U+0000 is refused, naming where.
        ResponseCase{"NumeroNaOperacao", R"({"data":[[{"id":1}]]})", "", Outcome::Conversion,
                     "Erro ao construir objeto\r\nTipo incompatível"},
        ResponseCase{"NuloNaOperacao", R"({"data":[[{"id":"7","uuid":"Cart\u0000eira"}]]})", "",
                     Outcome::Conversion,
                     "Erro ao construir objeto\r\nO texto do campo \"uuid\" da operação nº 1 "
                     "(id 7) contém o caractere nulo (U+0000)"},
        ResponseCase{"NuloNoTitulo",
                     R"({"data":[[{"id":"1"},{"id":"8","operations_titles":[{"id":"3"},)"
                     R"({"id":"4","buyer":"a\u0000"}]}]]})",
                     "", Outcome::Conversion,
                     "Erro ao construir objeto\r\nErro ao tratar propriedades do tipo "
                     "clase\r\nErro ao construir objeto\r\nO texto do campo \"buyer\" do "
                     "título nº 2 (id 4) da operação nº 2 (id 8) contém o caractere nulo"},
        // Text that is not JSON, whatever it says.
        ResponseCase{"Html", "<html>404</html>", "", Outcome::Invalid,
                     "A resposta do serviço não é JSON"},
        ResponseCase{"Vazio", "", "", Outcome::Invalid, "Erro ao converter lista: JSON inválido"},
        ResponseCase{"MarcaDeOrdem", "\xEF\xBB\xBF{\"status\":404}", "", Outcome::Invalid,
                     "posição 0"},
        ResponseCase{"CortadoDepoisDo404", R"({"status":404,"data":[)", "", Outcome::Invalid,
                     "JSON inválido"},
        // A response nests 512 levels deep at most; one level more is no JSON, its status
        // unread.
        ResponseCase{"AninhadaAteOLimite", R"({"data":[[{"id":"1","x":)" + nested(508) + "}]]}", "",
                     Outcome::Records, "1,,;"},
        ResponseCase{"AninhadaAlemDoLimite", R"({"data":[[{"id":"1","x":)" + nested(509) + "}]]}",
                     "", Outcome::Invalid, " (aninhado em mais de 512 níveis)"},
        ResponseCase{"Status404AlemDoLimite", R"({"status":404,"x":)" + nested(512) + "}", "",
                     Outcome::Invalid, " (aninhado em mais de 512 níveis)"}));

} // namespace
} // namespace ctavrin::binding
