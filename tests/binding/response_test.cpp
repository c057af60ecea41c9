// One reading of the operations response: its top-level "status" and its operations, or the
// error that says what was wrong with it.

#include "binding/conversor.h"
#include "json_forms.h"

#include <gtest/gtest.h>

#include <string>

namespace ctavrin::binding {
namespace {

enum class TFim { Registros, Invalido, MalFormada, Conversao };

struct TCasoResposta {
    const char* nome;
    std::string json;
    std::string status;
    TFim fim;
    // Registros: the operations as "id,uuid,titles;" each; otherwise a part of the message.
    std::string esperado;
};

void PrintTo(const TCasoResposta& pCaso, std::ostream* pSaida) {
    *pSaida << pCaso.nome;
}

std::string Resumo(const TOperationList& pLista) {
    std::string texto;
    for (const TJSONResult* operacao : pLista.Items()) {
        texto += std::string(operacao->id()) + "," + std::string(operacao->uuid()) + ",";
        if (const auto* titulos = operacao->operations_titles()) {
            for (const TItems* titulo : titulos->Items()) {
                texto += std::string(titulo->id()) + "=" + std::string(titulo->total()) + " ";
            }
        }
        texto += ";";
    }
    return texto;
}

class LeituraDaResposta : public testing::TestWithParam<TCasoResposta> {};

// Whatever the blanks between its tokens, a response gives the same reading; a failure that
// names a place in the text is only tried as it is.
TEST_P(LeituraDaResposta, UmaLeitura) {
    const auto& caso = GetParam();
    for (const test::JsonForm forma : test::kJsonForms) {
        if (forma != test::JsonForm::AsIs && caso.esperado.find("posição") != std::string::npos) {
            continue;
        }
        SCOPED_TRACE(test::Name(forma));
        const std::string json = test::Written(caso.json, forma);
        try {
            const auto resposta = TConversorJSON::LerRespostaOperacoes(json);
            ASSERT_EQ(caso.fim, TFim::Registros) << "gave " << Resumo(*resposta.operations);
            EXPECT_EQ(resposta.status, caso.status);
            EXPECT_EQ(Resumo(*resposta.operations), caso.esperado);
            // The text comes back, unchanged, only with a 404.
            EXPECT_EQ(resposta.text, caso.status == "404" ? json : "");
        } catch (const EInvalidJSON& e) {
            EXPECT_EQ(caso.fim, TFim::Invalido) << e.what();
            EXPECT_NE(std::string(e.what()).find(caso.esperado), std::string::npos) << e.what();
        } catch (const EMalformedResponse& e) {
            EXPECT_EQ(caso.fim, TFim::MalFormada) << e.what();
            EXPECT_NE(std::string(e.what()).find(caso.esperado), std::string::npos) << e.what();
        } catch (const EConversorJSON& e) {
            EXPECT_EQ(caso.fim, TFim::Conversao) << e.what();
            EXPECT_NE(std::string(e.what()).find(caso.esperado), std::string::npos) << e.what();
        }
    }
}

const std::string kOp = R"({"id":"1","uuid":"u1","operations_titles":[{"id":"10","total":"5"}]})";

// Arrays nested pNiveis deep.
std::string Aninhado(int pNiveis) {
    return std::string(static_cast<std::size_t>(pNiveis), '[') +
           std::string(static_cast<std::size_t>(pNiveis), ']');
}

INSTANTIATE_TEST_SUITE_P(
    Conversor, LeituraDaResposta,
    testing::Values(
        // The service's answer, and the status the run compares.
        TCasoResposta{"Servico", R"({"data":[[)" + kOp + R"(]],"status":200})", "200",
                      TFim::Registros, "1,u1,10=5 ;"},
        TCasoResposta{"StatusTexto", R"({"data":[[)" + kOp + R"(]],"status":"OK"})", "OK",
                      TFim::Registros, "1,u1,10=5 ;"},
        TCasoResposta{"SemStatus", R"({"data":[[)" + kOp + "]]}", "", TFim::Registros,
                      "1,u1,10=5 ;"},
        TCasoResposta{"Formatada", "{\n  \"data\": [[" + kOp + "]]\n}\n", "", TFim::Registros,
                      "1,u1,10=5 ;"},
        // A 404 in any text form: no operations and no shape error, the text kept.
        TCasoResposta{"Status404Numero", R"({"status":404,"message":"x"})", "404", TFim::Registros,
                      ""},
        TCasoResposta{"Status404Texto", R"({"message":"x","status":"404"})", "404", TFim::Registros,
                      ""},
        TCasoResposta{"Status404Fracao", R"({"status":4.04e2})", "404", TFim::Registros, ""},
        TCasoResposta{"Status404ComData", R"({"data":[[{"id":1}]],"status":404})", "404",
                      TFim::Registros, ""},
        TCasoResposta{"Status404EmBrancos", R"({" status ":404})", "404", TFim::Registros, ""},
        TCasoResposta{"UltimoStatusVence", R"({"data":[[]],"status":404,"status":"200"})", "200",
                      TFim::Registros, ""},
        // Only the top level counts, in its letter case.
        TCasoResposta{"StatusAninhado", R"({"data":[[{"id":"1","status":"404"}]]})", "",
                      TFim::Registros, "1,,;"},
        TCasoResposta{"StatusMaiusculo", R"({"data":[[]],"Status":"404"})", "", TFim::Registros,
                      ""},
        TCasoResposta{"StatusNulo", R"({"data":[[]],"status":null})", "null", TFim::Registros, ""},
        // Valid JSON that the plain reader refuses, under keys the program does not use.
        TCasoResposta{"NumeroAlemDoDouble", R"({"data":[[)" + kOp + R"(]],"x":1e400})", "",
                      TFim::Registros, "1,u1,10=5 ;"},
        TCasoResposta{"NumeroDeMuitosDigitos",
                      R"({"data":[[)" + kOp + R"(]],"x":)" + std::string(100000, '7') + "}", "",
                      TFim::Registros, "1,u1,10=5 ;"},
        TCasoResposta{"StatusAlemDoDouble", R"({"data":[[]],"status":-1e400})", "-1E400",
                      TFim::Registros, ""},
        TCasoResposta{"SurrogatoIsolado", R"({"data":[[{"id":"1","uuid":"a\ud800"}]]})", "",
                      TFim::Registros, "1,a\xEF\xB7\x90,;"},
        // The mend: nested values under keys without property stay out of the records.
        TCasoResposta{"OperacaoSequestrada",
                      R"({"data":[[{"id":"1","x_extra":{"id":"6999","uuid":"HIJACKED"}}]]})", "",
                      TFim::Registros, "1,,;"},
        TCasoResposta{"TituloAlterado",
                      R"({"data":[[{"id":"1","operations_titles":[{"id":"10","total":"5",)"
                      R"("x_meta":{"total":"0.01"}}]}]]})",
                      "", TFim::Registros, "1,,10=5 ;"},
        TCasoResposta{"TitulosApagados",
                      R"({"data":[[)" + kOp +
                          R"(,{"id":"2","operations_titles":[{"id":"20"}],)"
                          R"("x_extra":{"operations_titles":[]}}]]})",
                      "", TFim::Registros, "1,u1,10=5 ;2,,20= ;"},
        TCasoResposta{"DataDentroDeMeta",
                      R"({"meta":{"data":[[{"id":"9"}]]},"data":[[)" + kOp + "]]}", "",
                      TFim::Registros, "1,u1,10=5 ;"},
        // Every operation under data, directly or in arrays; the other keys hold none.
        TCasoResposta{"OperacoesDiretas",
                      R"({"data":[)" + kOp + R"(,{"id":"2","uuid":"u2"}],"status":200})", "200",
                      TFim::Registros, "1,u1,10=5 ;2,u2,;"},
        TCasoResposta{"DataNaOperacao",
                      R"({"data":[[{"id":"1","uuid":"u1","data":{"id":"9999","uuid":"evil"}},)"
                      R"({"id":"2","operations_titles":[{"id":"20","total":"3",)"
                      R"("data":{"id":"21","total":"0"}}]}]]})",
                      "", TFim::Registros, "1,u1,;2,,20=3 ;"},
        TCasoResposta{"OperacoesForaDeData", R"({"x":[)" + kOp + R"(],"data":[[]]})", "",
                      TFim::Registros, ""},
        // The shape of the response.
        TCasoResposta{
            "ListaNaRaiz",
            "[" + kOp + "]",
            "",
            TFim::MalFormada,
            "não é um objeto JSON: é uma lista.",
        },
        TCasoResposta{"ListaNaRaizTypecast", "[" + kOp + "]", "", TFim::MalFormada,
                      "\r\nInvalid class typecast"},
        TCasoResposta{"TextoNaRaiz", R"("x")", "", TFim::MalFormada, "é um texto."},
        TCasoResposta{"ObjetoVazio", "{}", "", TFim::MalFormada, "não traz o campo \"data\""},
        TCasoResposta{"SemData", R"({"status":200,"message":"ok"})", "", TFim::MalFormada,
                      "não traz o campo \"data\""},
        TCasoResposta{"DataObjeto", R"({ "data":{"id":"1"}})", "", TFim::MalFormada,
                      "O campo \"data\" da resposta do serviço não traz uma lista"},
        TCasoResposta{"DataObjetoCompacta", R"({"data":{"id":"1"}})", "", TFim::MalFormada,
                      "O campo \"data\" da resposta do serviço não traz uma lista de operações. "
                      "Confira o endereço do serviço nas configurações ou avise o responsável "
                      "por ele.\r\nErro ao converter lista: \"data\" não é uma lista"},
        TCasoResposta{"DataVazia", R"({"data":[]})", "", TFim::MalFormada,
                      "está vazia: não há operações nela.\r\nErro ao converter lista"},
        TCasoResposta{"DataDuasVezes", R"({"data":[[)" + kOp + R"(]],"DATA":[[]]})", "",
                      TFim::MalFormada, "traz o campo \"data\" mais de uma vez"},
        TCasoResposta{"TitulosEmListas",
                      R"({"data":[[{"id":"4","operations_titles":[[{"id":"40"}],{"id":"41"}]}]]})",
                      "", TFim::Conversao,
                      "A lista \"operations_titles\" da operação nº 1 (id 4) traz uma lista no "
                      "lugar de um título"},
        TCasoResposta{"OperacaoSemId", R"({"data":[[{"id":"1"},{"uuid":"u"}]]})", "",
                      TFim::MalFormada, "A operação nº 2 da resposta do serviço não traz \"id\""},
        // Binding errors keep their texts; a string with U+0000 is refused, naming where.
        TCasoResposta{"NumeroNaOperacao", R"({"data":[[{"id":1}]]})", "", TFim::Conversao,
                      "Erro ao construir objeto\r\nTipo incompatível"},
        TCasoResposta{"NuloNaOperacao", R"({"data":[[{"id":"7","uuid":"Cart\u0000eira"}]]})", "",
                      TFim::Conversao,
                      "Erro ao construir objeto\r\nO texto do campo \"uuid\" da operação nº 1 "
                      "(id 7) contém o caractere nulo (U+0000)"},
        TCasoResposta{"NuloNoTitulo",
                      R"({"data":[[{"id":"1"},{"id":"8","operations_titles":[{"id":"3"},)"
                      R"({"id":"4","buyer":"a\u0000"}]}]]})",
                      "", TFim::Conversao,
                      "Erro ao construir objeto\r\nErro ao tratar propriedades do tipo "
                      "clase\r\nErro ao construir objeto\r\nO texto do campo \"buyer\" do "
                      "título nº 2 (id 4) da operação nº 2 (id 8) contém o caractere nulo"},
        // Text that is not JSON, whatever it says.
        TCasoResposta{"Html", "<html>404</html>", "", TFim::Invalido,
                      "A resposta do serviço não é JSON"},
        TCasoResposta{"Vazio", "", "", TFim::Invalido, "Erro ao converter lista: JSON inválido"},
        TCasoResposta{"MarcaDeOrdem", "\xEF\xBB\xBF{\"status\":404}", "", TFim::Invalido,
                      "posição 0"},
        TCasoResposta{"CortadoDepoisDo404", R"({"status":404,"data":[)", "", TFim::Invalido,
                      "JSON inválido"},
        // A response nests 512 levels deep at most; one level more is no JSON, its status
        // unread.
        TCasoResposta{"AninhadaAteOLimite", R"({"data":[[{"id":"1","x":)" + Aninhado(508) + "}]]}",
                      "", TFim::Registros, "1,,;"},
        TCasoResposta{"AninhadaAlemDoLimite",
                      R"({"data":[[{"id":"1","x":)" + Aninhado(509) + "}]]}", "", TFim::Invalido,
                      " (aninhado em mais de 512 níveis)"},
        TCasoResposta{"Status404AlemDoLimite", R"({"status":404,"x":)" + Aninhado(512) + "}", "",
                      TFim::Invalido, " (aninhado em mais de 512 níveis)"}));

} // namespace
} // namespace ctavrin::binding
