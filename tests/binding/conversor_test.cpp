// The JSON-to-object binder: response texts and the records they give, texts and the errors
// they give, the conversion of token values into properties.

#include "binding/conversor.h"
#include "json_forms.h"
#include "sample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace ctavrin::binding {
namespace {

using teste::TAmostra;
using teste::TCor;
using teste::TSonda;

// A record written out compactly: its non-empty texts in declared order as key:value, and
// its title list as titles:[...] when it has one.
std::string Descrever(const TObject& pObjeto) {
    std::string texto = "{";
    for (const auto& propriedade : pObjeto.ClassInfo().Properties()) {
        const auto valor = propriedade.Load(pObjeto);
        if (const auto* s = std::get_if<std::string>(&valor); s != nullptr && !s->empty()) {
            texto += (texto.size() > 1 ? " " : "") + propriedade.Name() + ":" + *s;
        } else if (const auto* o = std::get_if<const TObject*>(&valor); o != nullptr && *o) {
            const auto& lista = dynamic_cast<const TObjectListBase&>(**o);
            texto += (texto.size() > 1 ? " " : "") + std::string("titles:[");
            for (std::size_t i = 0; i < lista.Count(); ++i) {
                texto += Descrever(*lista.Item(i));
            }
            texto += "]";
        }
    }
    return texto + "}";
}

std::string Descrever(const TOperationList& pLista) {
    std::string texto;
    for (const TJSONResult* operacao : pLista.Items()) {
        texto += Descrever(*operacao);
    }
    return texto;
}

struct TCasoLista {
    const char* nome;
    std::string json;
    std::string registros;
};

void PrintTo(const TCasoLista& pCaso, std::ostream* pSaida) {
    *pSaida << pCaso.nome;
}

class Resposta : public testing::TestWithParam<TCasoLista> {};

// Whatever the blanks between its tokens, a response gives the same records.
TEST_P(Resposta, DaOsRegistros) {
    const auto& caso = GetParam();
    for (const test::JsonForm forma : test::kJsonForms) {
        SCOPED_TRACE(test::Name(forma));
        const std::string json = test::Written(caso.json, forma);
        std::unique_ptr<TOperationList> lista;
        try {
            lista = TConversorJSON::JSONToObjectList<TJSONResult>(json);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what() << "\n" << json;
            continue;
        }
        ASSERT_NE(lista, nullptr);
        EXPECT_TRUE(lista->OwnsObjects());
        EXPECT_EQ(Descrever(*lista), caso.registros) << json;
    }
}

const std::string A = R"({"id":"1","status":"P"})";
const std::string B = R"({"id":"2","uuid":"u2"})";
const std::string T1 = R"({"id":"10","total":" 12.50 "})";
const std::string T2 = R"({"id":"11","buyer":"123"})";

INSTANTIATE_TEST_SUITE_P(
    Conversor, Resposta,
    testing::Values(
        // The response's object: its key data, in any letter case, holds the operations,
        // directly or in arrays; every one of them is bound, in order.
        TCasoLista{"OperacoesEmData", R"({"data":[)" + A + "," + B + "]}",
                   "{id:1 status:P}{id:2 uuid:u2}"},
        TCasoLista{"ListaDentroDeData", R"({"data":[[)" + A + "," + B + "]]}",
                   "{id:1 status:P}{id:2 uuid:u2}"},
        TCasoLista{"RespostaDoServico",
                   R"({"data":[[)" + A + "," + B + R"(],[{"id":"9"}]],"status":"200"})",
                   "{id:1 status:P}{id:2 uuid:u2}{id:9}"},
        TCasoLista{"ListasEOperacoesEmData",
                   R"({"data":[[)" + A + "]," + B + R"(,[],[{"id":"9"}]]})",
                   "{id:1 status:P}{id:2 uuid:u2}{id:9}"},
        TCasoLista{"ListaVaziaEmData", R"({"data":[[]]})", ""},
        TCasoLista{"ListaNaRaiz", "[" + A + "," + B + "]", "{id:1 status:P}{id:2 uuid:u2}"},
        TCasoLista{"BrancosEmVolta", " \r\n\t[" + A + "] \n", "{id:1 status:P}"},
        TCasoLista{"BrancoAntes", R"( {"data":[)" + A + "," + B + "]}",
                   "{id:1 status:P}{id:2 uuid:u2}"},
        TCasoLista{"BrancoDepoisDaChave", R"({ "data" :[)" + A + "," + B + "]}",
                   "{id:1 status:P}{id:2 uuid:u2}"},
        TCasoLista{"ChaveData", R"({"Data":[)" + A + "," + B + "]}",
                   "{id:1 status:P}{id:2 uuid:u2}"},
        TCasoLista{"Formatada",
                   "{\n    \"data\": [\n        [\n            " + A + ",\n" + B +
                       "\n        ]\n    ],\n    \"status\": \"200\"\n}\n",
                   "{id:1 status:P}{id:2 uuid:u2}"},
        TCasoLista{"ChaveAntesDeData", R"({"status":"200","data":[[)" + A + "]]}",
                   "{id:1 status:P}"},
        // The response's other keys hold no operations, whatever they hold.
        TCasoLista{"OutrasChavesNaRaiz",
                   R"({"meta":{"id":"8"},"x":[{"id":"9"}],"data":[[)" + A + R"(]],"y":{"id":"7"}})",
                   "{id:1 status:P}"},
        // Selected values that hold no object.
        TCasoLista{"ElementoNumero", R"({"data":[5,)" + A + "]}", "{id:1 status:P}"},
        TCasoLista{"ElementoTexto", R"({"data":["x"]})", ""},
        TCasoLista{"ElementoNulo", R"({"data":[null]})", ""}, TCasoLista{"Numero", "5", ""},
        TCasoLista{"Texto", R"("abc")", ""}, TCasoLista{"Nulo", "null", ""},
        TCasoLista{"Logico", "true", ""}, TCasoLista{"ListaVazia", "[]", ""},
        TCasoLista{"ListaDeEscalares", R"([1,"a",null,[true]])", ""},
        // Keys and values.
        TCasoLista{"MaiusculasNaChave", R"([{"ID":"1"},{"Id":"2"},{"iD":"3"}])",
                   "{id:1}{id:2}{id:3}"},
        TCasoLista{"ChavesSemPropriedade",
                   R"([{"x":1,"y":1.5,"z":true,"w":null,"v":"s","u":[1,"a",false],"id":"7"}])",
                   "{id:7}"},
        TCasoLista{"NumeroEnormeSemPropriedade",
                   R"([{"x":123456789012345678901234567890,"y":-1e308,"id":"7"}])", "{id:7}"},
        // Valid JSON that no double holds, or that no UTF-8 text can carry as it is.
        TCasoLista{"NumeroAlemDoDoubleSemPropriedade", R"([{"x":1e400,"y":-1E+400,"id":"7"}])",
                   "{id:7}"},
        TCasoLista{"InteiroDe400DigitosSemPropriedade",
                   R"([{"x":-)" + std::string(400, '9') + R"(,"id":"7"}])", "{id:7}"},
        TCasoLista{"NumeroAlemDoDoubleForaDoElementoZero", R"({"data":[[{"id":"1"}]],"x":1e400})",
                   "{id:1}"},
        TCasoLista{"NumeroAlemDoDoubleAposOElementoZero", R"({"data":[{"id":"1"},[1e400]]})",
                   "{id:1}"},
        TCasoLista{"SurrogatoAltoIsoladoSemPropriedade", R"([{"x":"\ud800","id":"7"}])", "{id:7}"},
        TCasoLista{"SurrogatoAltoIsoladoForaDoElementoZero",
                   R"({"data":[{"id":"1"}],"x":"\uDBFF"})", "{id:1}"},
        // A lone surrogate becomes U+FDD0, the mark the run refuses to store; a pair, an escaped
        // backslash before "u", quotes and number-like text inside strings stay as they are.
        TCasoLista{"SurrogatoBaixoIsolado", R"([{"id":"a\udc00b"}])",
                   "{id:a\xEF\xB7\x90"
                   "b}"},
        TCasoLista{"SurrogatoBaixoIsoladoAposBarra", R"([{"id":"\\\uDFFF","x":"\u00e7"}])",
                   "{id:\\\xEF\xB7\x90}"},
        TCasoLista{"SurrogatosIsoladosEPar",
                   R"([{"id":"\ud800\ud83d\ude00\\ud800\"1e400\udfff","x":1e400}])",
                   "{id:\xEF\xB7\x90\xF0\x9F\x98\x80\\ud800\"1e400\xEF\xB7\x90}"},
        TCasoLista{"SurrogatoAltoSeguidoDeOutroEscape", R"([{"id":"\uD800\u0041"}])",
                   "{id:\xEF\xB7\x90"
                   "A}"},
        TCasoLista{"SurrogatoIsoladoNaChave", R"([{"\ud800id":"1","id":"2"}])", "{id:2}"},
        TCasoLista{"NuloMantemOValor", R"([{"id":"1","id":null}])", "{id:1}"},
        TCasoLista{"UltimoTextoVence", R"([{"id":"1","ID":"2"}])", "{id:2}"},
        TCasoLista{"ListaDeTextosNaChaveDeTexto", R"([{"id":["a","b"]}])", "{id:b}"},
        TCasoLista{"TextoComoVeio", R"([{"id":" a\"b\u00e9\\ ","status":""}])",
                   "{id: a\"b\xC3\xA9\\ }"},
        // An object or array under a key that matches no property is skipped whole, at any
        // depth; its keys never reach the record that holds it.
        TCasoLista{"ObjetoSobChaveSemPropriedade",
                   R"([{"id":"1","x":{"id":"2","status":"N"},"uuid":"u","y":{"id":"3"},)"
                   R"("status":"Z"}])",
                   "{id:1 uuid:u status:Z}"},
        TCasoLista{"ObjetoAninhadoSemPropriedade",
                   R"([{"x_extra":{"id":"6999","uuid":"HIJACKED","a":[{"id":"7"}]},"id":"1"}])",
                   "{id:1}"},
        TCasoLista{"ListaDeObjetosSemPropriedade",
                   R"([{"x":[{"id":"2"},[{"id":"3"}]],"id":"1"},{"id":"4"}])", "{id:1}{id:4}"},
        TCasoLista{"TitulosSobChaveSemPropriedade",
                   R"([{"id":"1","operations_titles":[{"id":"10"}],)"
                   R"("x_extra":{"operations_titles":[]}}])",
                   "{id:1 titles:[{id:10}]}"},
        TCasoLista{"ObjetoSemPropriedadeNoTitulo",
                   R"([{"id":"1","operations_titles":[{"total":"5","x_meta":{"total":"0.01"}}]}])",
                   "{id:1 titles:[{total:5}]}"},
        TCasoLista{"DataNoObjetoSemPropriedade",
                   R"({"meta":{"data":[[{"id":"A"}]]},"data":[[)" + B + "]]}", "{id:2 uuid:u2}"},
        // Inside an operation or a title, data is a key like any other: its value, whatever
        // it is, is skipped whole and rewrites nothing.
        TCasoLista{"DataNaOperacao",
                   R"({"data":[[{"id":"1","uuid":"u","status":"P",)"
                   R"("data":{"id":"9999","uuid":"evil","status":"X"}},)" +
                       B + "]]}",
                   "{id:1 uuid:u status:P}{id:2 uuid:u2}"},
        TCasoLista{"DataAntesDosTitulos",
                   R"({"data":[[{"DATA":{"id":"9999"},"id":"1","operations_titles":[)" + T1 + "," +
                       T2 + "]}]]}",
                   "{id:1 titles:[{id:10 total: 12.50 }{id:11 buyer:123}]}"},
        TCasoLista{"DataNoTitulo",
                   R"([{"id":"1","operations_titles":[{"id":"10","total":"5",)"
                   R"("data":{"id":"666","total":"0","buyer":"evil"}},)" +
                       T2 + "]}]",
                   "{id:1 titles:[{id:10 total:5}{id:11 buyer:123}]}"},
        TCasoLista{"DataComoListaEEscalar",
                   R"([{"id":"1","data":[{"id":"2"},[{"id":"3"}]],"Data":"2026-01-01",)"
                   R"("data":5,"uuid":"u"},{"id":"4"}])",
                   "{id:1 uuid:u}{id:4}"},
        // The title list.
        TCasoLista{"SemTitulos", "[" + A + "]", "{id:1 status:P}"},
        TCasoLista{"TitulosVazios", R"([{"id":"1","operations_titles":[]}])", "{id:1 titles:[]}"},
        TCasoLista{"DoisTitulos",
                   R"([{"id":"1","operations_titles":[)" + T1 + "," + T2 + R"(],"status":"P"}])",
                   "{id:1 status:P titles:[{id:10 total: 12.50 }{id:11 buyer:123}]}"},
        TCasoLista{"TitulosEmCadaOperacao",
                   R"({"data":[[{"operations_titles":[)" + T1 + R"(]},{"operations_titles":[)" +
                       T2 + "]}]]}",
                   "{titles:[{id:10 total: 12.50 }]}{titles:[{id:11 buyer:123}]}"},
        TCasoLista{"ChaveDeTitulosDuasVezes",
                   R"([{"operations_titles":[)" + T1 + R"(],"operations_titles":[)" + T2 + "]}]",
                   "{titles:[{id:11 buyer:123}]}"},
        TCasoLista{"EscalaresNaListaDeTitulos",
                   R"([{"operations_titles":[1,"a",null,)" + T1 + "]}]",
                   "{titles:[{id:10 total: 12.50 }]}"},
        // A scalar under the title key: a new, empty title list, and the operation goes on.
        TCasoLista{"TitulosNulosSeguidosDeOutraOperacao",
                   R"({"data":[[{"id":"1","operations_titles":null},{"id":"2",)"
                   R"("operations_titles":[)" +
                       T1 + "]}]]}",
                   "{id:1 titles:[]}{id:2 titles:[{id:10 total: 12.50 }]}"},
        TCasoLista{"TitulosTexto", R"([{"id":"1","operations_titles":"x","status":"P"},)" + B + "]",
                   "{id:1 status:P titles:[]}{id:2 uuid:u2}"},
        TCasoLista{"TitulosNumero", R"([{"operations_titles":5,"id":"1"}])", "{id:1 titles:[]}"},
        TCasoLista{"TitulosFracao", R"([{"operations_titles":2.5,"id":"1"}])", "{id:1 titles:[]}"},
        TCasoLista{"TitulosLogico", R"([{"operations_titles":false,"id":"1"}])",
                   "{id:1 titles:[]}"},
        TCasoLista{"TitulosNulosSubstituemLista",
                   R"([{"operations_titles":[)" + T1 + R"(],"operations_titles":null}])",
                   "{titles:[]}"},
        // data as the last key of the response's only operation.
        TCasoLista{"DataNaOperacaoNoFimDaLista", R"({"data":[{"id":"1","DATA":{"id":"2"}}]})",
                   "{id:1}"}));

struct TCasoErro {
    const char* nome;
    std::string json;
    std::string mensagem;
    bool parte = false; // the message only contains `mensagem`
};

void PrintTo(const TCasoErro& pCaso, std::ostream* pSaida) {
    *pSaida << pCaso.nome;
}

class Erro : public testing::TestWithParam<TCasoErro> {};

// A failure that names no place in the text gives the same message whatever the blanks
// between the tokens; one that names a place is only tried as it is.
TEST_P(Erro, DaAMensagem) {
    const auto& caso = GetParam();
    const bool posicao = caso.mensagem.find("na posição") != std::string::npos;
    for (const test::JsonForm forma : test::kJsonForms) {
        if (posicao && forma != test::JsonForm::AsIs) {
            continue;
        }
        SCOPED_TRACE(test::Name(forma));
        const std::string json = test::Written(caso.json, forma);
        try {
            const auto lista = TConversorJSON::JSONToObjectList<TJSONResult>(json);
            ADD_FAILURE() << "gave a list: " << Descrever(*lista) << "\n" << json;
        } catch (const EConversorJSON& e) {
            const std::string mensagem = e.what();
            if (caso.parte) {
                EXPECT_NE(mensagem.find(caso.mensagem), std::string::npos) << mensagem;
            } else {
                EXPECT_EQ(mensagem, caso.mensagem);
            }
        }
    }
}

const std::string kObjeto = "Erro ao construir objeto\r\n";
const std::string kClasse = "Erro ao tratar propriedades do tipo clase\r\n";
const std::string kLista = "Erro ao converter lista";
const std::string kJSONInvalido = kLista + ": JSON inválido na posição ";
const std::string kTextoApos = kLista + ": texto após o valor JSON, na posição ";

std::string Incompativel(const std::string& pValor, const std::string& pPropriedade,
                         const std::string& pTipo = "texto") {
    return "Tipo incompatível: não é possível gravar " + pValor + " na propriedade " +
           pPropriedade + " (" + pTipo + ")";
}

INSTANTIATE_TEST_SUITE_P(
    Conversor, Erro,
    testing::Values(
        // Values of the wrong type under text keys; the prefixes pile up from the inside.
        TCasoErro{"InteiroNaOperacao", R"([{"id":1}])",
                  kObjeto + Incompativel("um número inteiro", "id") + " da operação nº 1"},
        TCasoErro{"FracaoNaOperacao", R"({"data":[[{"id":"1","status":1.5}]]})",
                  kObjeto + Incompativel("um número com fração", "status") +
                      " da operação nº 1 (id 1)"},
        TCasoErro{"LogicoNaOperacao", R"([{"Id":true}])",
                  kObjeto + Incompativel("um valor lógico", "id") + " da operação nº 1"},
        TCasoErro{"NumeroNoTitulo", R"([{"id":"1","operations_titles":[{"total":12.5}]}])",
                  kObjeto + kClasse + kObjeto + Incompativel("um número com fração", "total") +
                      " do título nº 1 da operação nº 1 (id 1)"},
        TCasoErro{"NumeroNoSegundoTitulo", R"([{"operations_titles":[{"id":"1"},{"id":2}]}])",
                  kObjeto + kClasse + kObjeto + Incompativel("um número inteiro", "id") +
                      " do título nº 2 da operação nº 1"},
        TCasoErro{"ObjetoSobChaveDeTexto", R"([{"id":{"status":"Q"},"uuid":"u"}])",
                  kObjeto + Incompativel("um objeto", "id") + " da operação nº 1"},
        TCasoErro{"ObjetoNaListaSobChaveDeTexto", R"([{"uuid":["a",{"id":"9"}]}])",
                  kObjeto + Incompativel("um objeto", "uuid") + " da operação nº 1"},
        TCasoErro{"ObjetoSobChaveDeTextoNoTitulo",
                  R"([{"id":"1","operations_titles":[{"total":{"v":"1"}}]}])",
                  kObjeto + kClasse + kObjeto + Incompativel("um objeto", "total") +
                      " do título nº 1 da operação nº 1 (id 1)"},
        TCasoErro{"ErroNaSegundaOperacao", R"([{"id":"1"},{"uuid":0}])",
                  kObjeto + Incompativel("um número inteiro", "uuid") + " da operação nº 2"},
        // The ids of the objects named come from the whole object, also after the failing
        // field, and a title's id from its own keys only.
        TCasoErro{"IdDepoisDoErro",
                  R"({"data":[[{"id":"1"},{"uuid":0,"x":{"id":"no"},"id":"77"},{"id":"3"}]]})",
                  kObjeto + Incompativel("um número inteiro", "uuid") +
                      " da operação nº 2 (id 77)"},
        TCasoErro{"IdsDepoisDoErroNoTitulo",
                  R"({"data":[[{"operations_titles":[{"total":1,"x":[{"id":"no"}]},{"id":"12"}],)"
                  R"("id":"7"},{"id":"8"}]]})",
                  kObjeto + kClasse + kObjeto + Incompativel("um número inteiro", "total") +
                      " do título nº 1 da operação nº 1 (id 7)"},
        TCasoErro{"IdDoTituloDepoisDoErro",
                  R"([{"id":"7","operations_titles":[{"total":true,"ID":"12"}]}])",
                  kObjeto + kClasse + kObjeto + Incompativel("um valor lógico", "total") +
                      " do título nº 1 (id 12) da operação nº 1 (id 7)"},
        // Control characters of an id quoted in a message are written as escapes.
        TCasoErro{"IdComControles", R"([{"id":"7\u001b[2J\u007fx\u009b","uuid":false}])",
                  kObjeto + Incompativel("um valor lógico", "uuid") +
                      " da operação nº 1 (id 7\\x1b[2J\\x7fx\\u009b)"},
        // A whole number beyond 64 bits is still a whole number.
        TCasoErro{"InteiroDe30Digitos",
                  R"({"data":[[{"id":"5","status":123456789012345678901234567890}]]})",
                  kObjeto + Incompativel("um número inteiro", "status") +
                      " da operação nº 1 (id 5)"},
        // A title list that holds arrays, or an object in its place: the titles after it
        // would be lost, or the next operations taken for titles.
        TCasoErro{
            "ListasNaListaDeTitulos",
            R"({"data":[[{"id":"1"},{"id":"2","operations_titles":[[)" + T1 + "," + T2 + "]," + T1 +
                "]}]]}",
            kObjeto + kClasse +
                "A lista \"operations_titles\" da operação nº 2 (id 2) traz "
                "uma lista no lugar de um título: a resposta não foi gravada. Confira o endereço "
                "do serviço nas configurações ou avise o responsável por ele."},
        TCasoErro{"ListasAninhadasDeTitulos",
                  R"([{"id":"1","operations_titles":[[{"id":"10"}],[{"id":"11"}]]}])",
                  "traz uma lista no lugar de um título", true},
        TCasoErro{"ObjetoNaChaveDeTitulos",
                  R"([{"operations_titles":{"id":"9"},"status":"P","id":"1"},{"id":"2"}])",
                  kObjeto + kClasse +
                      "A lista \"operations_titles\" da operação nº 1 (id 1) traz "
                      "um objeto no lugar da lista: a resposta não foi gravada. Confira o endereço "
                      "do serviço nas configurações ou avise o responsável por ele."},
        // Numbers beyond a double are float tokens.
        TCasoErro{"NumeroAlemDoDoubleNaOperacao", R"([{"x":"\ud800","id":1e400}])",
                  kObjeto + Incompativel("um número com fração", "id") + " da operação nº 1"},
        TCasoErro{"InteiroDe400DigitosNaOperacao",
                  R"({"data":[[{"status":)" + std::string(400, '9') + "}]]}",
                  kObjeto + Incompativel("um número inteiro", "status") + " da operação nº 1"},
        TCasoErro{"NumeroAlemDoDoubleNoTitulo",
                  R"([{"id":"1","operations_titles":[{"total":-1e400}]}])",
                  kObjeto + kClasse + kObjeto + Incompativel("um número com fração", "total") +
                      " do título nº 1 da operação nº 1 (id 1)"},
        // A text that the second reading takes is still refused when it is no JSON.
        TCasoErro{"NumeroAlemDoDoubleEVirgulaSobrando", R"([1e400,])", kJSONInvalido + "7", true},
        TCasoErro{"SurrogatoIsoladoETextoIncompleto", R"([{"id":"\ud800"})", kJSONInvalido, true},
        TCasoErro{"SurrogatoIsoladoEEscapeInvalido", R"(["\ud800","\x"])", kJSONInvalido, true},
        TCasoErro{"SurrogatoComHexInvalido", R"(["\ud80g"])", kJSONInvalido, true},
        TCasoErro{"NumeroAlemDoDoubleSemFracao", R"([1e400,1.e5])", kJSONInvalido, true},
        TCasoErro{"NumeroAlemDoDoubleComZeroNaFrente", R"([1e400,01])", kJSONInvalido, true},
        TCasoErro{"NumeroAlemDoDoubleSeguidoDeTexto", "1e400 x", kTextoApos + "5", true},
        // The response's object without a list of operations under data.
        TCasoErro{"DataVazia", R"({"data":[]})", kLista + ": a lista \"data\" está vazia", true},
        TCasoErro{"DataObjeto", R"({"data":{"id":"1"}})", kLista + ": \"data\" não é uma lista",
                  true},
        TCasoErro{"DataNula", R"({"data":null,"x":[{"id":"1"}]})",
                  kLista + ": \"data\" não é uma lista", true},
        TCasoErro{"SemData", R"({"x":[{"id":"1"}]})", kLista + ": não há \"data\" na resposta",
                  true},
        TCasoErro{"ObjetoVazio", "{}", kLista + ": não há \"data\" na resposta", true},
        TCasoErro{"DataDuasVezes", R"({"data":[[{"id":"1"}]],"Data":[[{"id":"2"}]]})",
                  kLista + ": \"data\" repetido", true},
        TCasoErro{"DataIncompleta", R"({"data":[{"id":"1"})", kJSONInvalido, true},
        TCasoErro{"DataComVirgulaSobrando", R"({"data":[{"id":"1"}],})", kJSONInvalido, true},
        TCasoErro{"DataSeguidaDeTexto", R"({"data":[{"id":"1"}]} x)", kTextoApos + "21", true},
        TCasoErro{"DataSeguidaDeOutroValor", R"({"data":[{"id":"1"}]}{})", kTextoApos + "21", true},
        // A malformed text fails as a whole, even when element 0 alone would bind or fail.
        TCasoErro{"MalFormadaDepoisDoElementoZero", R"({"data":[[{"id":1}]],)", kJSONInvalido,
                  true},
        // Texts that are not one JSON value.
        TCasoErro{"Vazio", "", kJSONInvalido, true},
        TCasoErro{"SoBrancos", " \n ", kJSONInvalido, true},
        TCasoErro{"ListaIncompleta", R"([{"id":"1"})", kJSONInvalido, true},
        TCasoErro{"DoisValores", R"({"id":"1"} {"id":"2"})", kTextoApos + "10", true},
        TCasoErro{"EscalarComBrancoDepois", "5 ", kTextoApos + "1", true},
        TCasoErro{"EscalarComLixo", "12abc", kTextoApos + "2", true},
        TCasoErro{"NuloIncompleto", "nul", kJSONInvalido, true},
        TCasoErro{"ChaveSemAspas", R"([{id:"1"}])", kJSONInvalido, true},
        TCasoErro{"Comentario", R"([{"id":"1"} /* x */])", kJSONInvalido, true},
        TCasoErro{"UTF8Invalido", "[{\"id\":\"\xff\"}]", kJSONInvalido, true},
        // A text that ends inside a UTF-8 sequence is refused before the reader looks past
        // its end.
        TCasoErro{"UTF8CortadoNoFim", "[\"\xE2\x82", kJSONInvalido + "2", true},
        TCasoErro{"SurrogatoEmUTF8", "[\"\xED\xA0\x80\"]", kJSONInvalido + "2", true},
        TCasoErro{"ZeroNoMeio", std::string("[{\"id\":\"1\"}]\0[]", 15), kTextoApos + "12", true}));

// A scalar under an object-list key no longer swallows the next operation: the realistic
// response of two operations, the first with a null title list.
TEST(Conversor, TitulosNulosNaoEngolemAOperacaoSeguinte) {
    const auto lista = TConversorJSON::JSONToObjectList<TJSONResult>(
        R"({"data":[[{"id":"1","operations_titles":null,"status":"P"},)"
        R"({"id":"2","operations_titles":[{"id":"20","operations_id":"2"}],"status":"P"}]],)"
        R"("status":"200"})");
    ASSERT_EQ(lista->Count(), 2u);
    const TJSONResult& primeira = *(*lista)[0];
    EXPECT_EQ(primeira.id(), "1");
    EXPECT_EQ(primeira.status(), "P");
    ASSERT_NE(primeira.operations_titles(), nullptr);
    EXPECT_EQ(primeira.operations_titles()->Count(), 0u);
    const TJSONResult& segunda = *(*lista)[1];
    EXPECT_EQ(segunda.id(), "2");
    ASSERT_NE(segunda.operations_titles(), nullptr);
    ASSERT_EQ(segunda.operations_titles()->Count(), 1u);
    EXPECT_EQ((*segunda.operations_titles())[0]->operations_id(), "2");
}

// Every object created on the way is released with the list, or with the error.
TEST(Conversor, NadaSobraDepoisDoSucessoOuDoErro) {
    TSonda::Vivas = 0;
    {
        const auto lista = TConversorJSON::JSONToObjectList<TAmostra>(
            R"([{"sondas":[{},{}],"sondas":[{"id":"c"}]},{"filho":{"sondas":[{}]}}])");
        EXPECT_EQ(TSonda::Vivas, 2); // the first list went with its two elements
        EXPECT_EQ((*lista)[0]->sondas()->Count(), 1u);
    }
    EXPECT_EQ(TSonda::Vivas, 0);
    {
        // Read twice: what the first reading built went before the second began.
        const auto lista = TConversorJSON::JSONToObjectList<TAmostra>(
            R"([{"sondas":[{},{}]},{"sondas":[{}],"x":1e400}])");
        EXPECT_EQ(lista->Count(), 2u);
        EXPECT_EQ(TSonda::Vivas, 3);
    }
    EXPECT_EQ(TSonda::Vivas, 0);
    EXPECT_THROW(TConversorJSON::JSONToObjectList<TAmostra>(
                     R"([{"sondas":[{"id":"a"},{"id":"b"},{"id":3}]}])"),
                 EConversorJSON);
    EXPECT_THROW(TConversorJSON::JSONToObjectList<TAmostra>(R"([{"sondas":[{"id":"a"}]})"),
                 EConversorJSON);
    EXPECT_EQ(TSonda::Vivas, 0);
}

TEST(Conversor, CriarObjetoRTTI) {
    const auto operacao = TConversorJSON::CriarObjetoRTTI(TJSONResult::ClassDescription());
    ASSERT_NE(dynamic_cast<TJSONResult*>(operacao.get()), nullptr);
    EXPECT_EQ(static_cast<TJSONResult&>(*operacao).operations_titles(), nullptr);
    const auto lista = TConversorJSON::CriarObjetoRTTI(TTitleList::ClassDescription());
    ASSERT_NE(dynamic_cast<TTitleList*>(lista.get()), nullptr);
    EXPECT_FALSE(static_cast<TTitleList&>(*lista).OwnsObjects());
}

// Every kind of property, filled from one response.
TEST(Conversor, TodosOsTiposDePropriedade) {
    const auto lista = TConversorJSON::JSONToObjectList<TAmostra>(
        R"([{"texto":"t","inteiro":-9223372036854775808,"numero":2,"momento":"04/03/2021 )"
        R"(10:11:12","cor":"Azul","ativo":true,"fixo":"x","filho":{"texto":"f","cor":1},)"
        R"("sondas":[{"id":"s1"},{"id":"s2"}]}])");
    ASSERT_EQ(lista->Count(), 1u);
    const TAmostra& a = *(*lista)[0];
    EXPECT_EQ(a.texto(), "t");
    EXPECT_EQ(a.inteiro(), INT64_MIN);
    EXPECT_EQ(a.numero(), 2.0);
    EXPECT_DOUBLE_EQ(a.momento(), 44259 + (10 * 3600 + 11 * 60 + 12) / 86400.0);
    EXPECT_EQ(a.cor(), TCor::Azul);
    EXPECT_TRUE(a.ativo());
    EXPECT_EQ(a.fixo(), "inicial");
    ASSERT_NE(a.filho(), nullptr);
    EXPECT_EQ(a.filho()->texto(), "f");
    EXPECT_EQ(a.filho()->cor(), TCor::Verde);
    EXPECT_EQ(a.filho()->filho(), nullptr);
    ASSERT_NE(a.sondas(), nullptr);
    ASSERT_EQ(a.sondas()->Count(), 2u);
    EXPECT_EQ((*a.sondas())[1]->id(), "s2");
}

// Under an object key: a scalar gives an empty instance and the object goes on; an array is
// read by the new instance's filling up to the first end-object.
TEST(Conversor, ValorDePropriedadeObjeto) {
    const auto lista = TConversorJSON::JSONToObjectList<TAmostra>(
        R"([{"filho":null,"texto":"a"},{"filho":"x","texto":"b"},)"
        R"({"filho":[{"texto":"c"}],"texto":"d"}])");
    ASSERT_EQ(lista->Count(), 3u);
    for (std::size_t i = 0; i < 2; ++i) {
        const TAmostra& a = *(*lista)[i];
        ASSERT_NE(a.filho(), nullptr);
        EXPECT_EQ(a.filho()->texto(), "");
        EXPECT_EQ(a.texto(), i == 0 ? "a" : "b");
    }
    const TAmostra& c = *(*lista)[2];
    ASSERT_NE(c.filho(), nullptr);
    EXPECT_EQ(c.filho()->texto(), "c");
    EXPECT_EQ(c.texto(), "d");
}

TEST(Conversor, ErroNoObjetoFilho) {
    try {
        TConversorJSON::JSONToObjectList<TAmostra>(R"([{"filho":{"filho":{"inteiro":"x"}}}])");
        FAIL();
    } catch (const EConversorJSON& e) {
        EXPECT_EQ(std::string(e.what()), kObjeto + kClasse + kObjeto + kClasse + kObjeto +
                                             Incompativel("um texto", "inteiro", "inteiro") +
                                             " de \"filho\" de \"filho\" do objeto TAmostra nº 1");
    }
}

// SetValorPropriedade: the token's kind and the property's kind decide.
struct TCasoValor {
    const char* nome;
    const char* propriedade; // nullptr: no current property
    TJsonToken token;
    TJsonTokenValue valor;
    TPropertyReading esperado; // the property afterwards; ignored when erro is set
    const char* erro = nullptr;
};

void PrintTo(const TCasoValor& pCaso, std::ostream* pSaida) {
    *pSaida << pCaso.nome;
}

class Valor : public testing::TestWithParam<TCasoValor> {};

TEST_P(Valor, NaPropriedade) {
    const auto& caso = GetParam();
    TAmostra amostra;
    const TPropertyDescription* propriedade =
        caso.propriedade ? TAmostra::ClassDescription().FindProperty(caso.propriedade) : nullptr;
    ASSERT_TRUE(caso.propriedade == nullptr || propriedade != nullptr);
    if (caso.erro != nullptr) {
        try {
            TConversorJSON::SetValorPropriedade(amostra, propriedade, caso.valor, caso.token);
            FAIL() << "no error";
        } catch (const EConversorJSON& e) {
            EXPECT_EQ(std::string(e.what()), caso.erro);
        }
        return;
    }
    TConversorJSON::SetValorPropriedade(amostra, propriedade, caso.valor, caso.token);
    if (propriedade != nullptr) {
        EXPECT_EQ(propriedade->Load(amostra), caso.esperado);
    } else {
        EXPECT_EQ(Descrever(amostra), "{fixo:inicial}");
    }
}

using TV = TJsonTokenValue;
using TL = TPropertyReading;
constexpr auto kI = TJsonToken::Integer;
constexpr auto kF = TJsonToken::Float;
constexpr auto kB = TJsonToken::Boolean;
constexpr auto kS = TJsonToken::String;

INSTANTIATE_TEST_SUITE_P(
    Conversor, Valor,
    testing::Values(
        // Initial values: texto "", inteiro -1, numero -1, momento -1, cor 0, ativo 0.
        TCasoValor{"InteiroEmInteiro", "inteiro", kI, TV{std::int64_t{42}}, TL{std::int64_t{42}}},
        TCasoValor{"InteiroEmNumero", "numero", kI, TV{std::int64_t{3}}, TL{3.0}},
        TCasoValor{"InteiroEmDataHora", "momento", kI, TV{std::int64_t{45000}}, TL{45000.0}},
        TCasoValor{"InteiroEmEnumeracao", "cor", kI, TV{std::int64_t{2}}, TL{std::int64_t{2}}},
        TCasoValor{"InteiroForaDaEnumeracao", "cor", kI, TV{std::int64_t{3}}, TL{},
                   "3 não é um valor de TCor (propriedade cor)"},
        TCasoValor{"InteiroEmTexto", "texto", kI, TV{std::int64_t{1}}, TL{},
                   "Tipo incompatível: não é possível gravar um número inteiro na propriedade "
                   "texto (texto)"},
        TCasoValor{"InteiroEmObjeto", "filho", kI, TV{std::int64_t{1}}, TL{},
                   "Tipo incompatível: não é possível gravar um número inteiro na propriedade "
                   "filho (objeto)"},
        TCasoValor{"FracaoEmNumero", "numero", kF, TV{2.5}, TL{2.5}},
        TCasoValor{"FracaoEmDataHora", "momento", kF, TV{0.25}, TL{0.25}},
        TCasoValor{"InfinitoEmNumero", "numero", kF, TV{-std::numeric_limits<double>::infinity()},
                   TL{}, "Número fora do alcance: não cabe na propriedade numero (número)"},
        TCasoValor{"InfinitoEmDataHora", "momento", kF, TV{std::numeric_limits<double>::infinity()},
                   TL{}, "Número fora do alcance: não cabe na propriedade momento (data e hora)"},
        TCasoValor{"FracaoEmInteiro", "inteiro", kF, TV{2.5}, TL{},
                   "Tipo incompatível: não é possível gravar um número com fração na "
                   "propriedade inteiro (inteiro)"},
        TCasoValor{"FracaoEmEnumeracao", "cor", kF, TV{1.0}, TL{},
                   "Tipo incompatível: não é possível gravar um número com fração na "
                   "propriedade cor (enumeração)"},
        TCasoValor{"FracaoEmLista", "sondas", kF, TV{1.0}, TL{},
                   "Tipo incompatível: não é possível gravar um número com fração na "
                   "propriedade sondas (lista de objetos)"},
        TCasoValor{"LogicoEmLogico", "ativo", kB, TV{true}, TL{std::int64_t{1}}},
        TCasoValor{"FalsoEmLogico", "ativo", kB, TV{false}, TL{std::int64_t{0}}},
        TCasoValor{"LogicoEmOutraEnumeracao", "cor", kB, TV{true}, TL{},
                   "Tipo incompatível: não é possível gravar um valor lógico na propriedade "
                   "cor (enumeração)"},
        TCasoValor{"LogicoEmInteiro", "inteiro", kB, TV{true}, TL{},
                   "Tipo incompatível: não é possível gravar um valor lógico na propriedade "
                   "inteiro (inteiro)"},
        TCasoValor{"LogicoEmNumero", "numero", kB, TV{true}, TL{},
                   "Tipo incompatível: não é possível gravar um valor lógico na propriedade "
                   "numero (número)"},
        TCasoValor{"TextoEmTexto", "texto", kS, TV{std::string_view(" x ")},
                   TL{std::string(" x ")}},
        TCasoValor{"TextoEmDataHora", "momento", kS, TV{std::string_view("1899-12-30")}, TL{0.0}},
        TCasoValor{"DataInvalidaEmDataHora", "momento", kS, TV{std::string_view("ontem")}, TL{},
                   "'ontem' não é uma data e hora válida"},
        TCasoValor{"TextoEmNumeroNaoGrava", "numero", kS, TV{std::string_view("3.5")}, TL{-1.0}},
        TCasoValor{"NomeDaEnumeracao", "cor", kS, TV{std::string_view("Verde")},
                   TL{std::int64_t{1}}},
        TCasoValor{"NomeDeLogico", "ativo", kS, TV{std::string_view("True")}, TL{std::int64_t{1}}},
        TCasoValor{"NomeForaDaEnumeracao", "cor", kS, TV{std::string_view("verde")}, TL{},
                   "'verde' não é um valor de TCor (propriedade cor)"},
        TCasoValor{"TextoEmInteiro", "inteiro", kS, TV{std::string_view("1")}, TL{},
                   "Tipo incompatível: não é possível gravar um texto na propriedade inteiro "
                   "(inteiro)"},
        TCasoValor{"TextoEmLista", "sondas", kS, TV{std::string_view("x")}, TL{},
                   "Tipo incompatível: não é possível gravar um texto na propriedade sondas "
                   "(lista de objetos)"},
        TCasoValor{"NuloNaoGrava", "texto", TJsonToken::Null, TV{}, TL{std::string()}},
        TCasoValor{"NuloEmObjeto", "filho", TJsonToken::Null, TV{},
                   TL{static_cast<const TObject*>(nullptr)}},
        TCasoValor{"InicioDeObjetoNaoGrava", "inteiro", TJsonToken::StartObject, TV{},
                   TL{std::int64_t{-1}}},
        TCasoValor{"InicioDeListaNaoGrava", "sondas", TJsonToken::StartArray, TV{},
                   TL{static_cast<const TObject*>(nullptr)}},
        TCasoValor{"FimDeListaNaoGrava", "numero", TJsonToken::EndArray, TV{}, TL{-1.0}},
        TCasoValor{"SomenteLeitura", "fixo", kS, TV{std::string_view("x")},
                   TL{std::string("inicial")}},
        TCasoValor{"SemPropriedade", nullptr, kI, TV{std::int64_t{1}}, TL{}}));

// The integer and float tokens: a whole number that fits 64 bits is an integer, any other
// number a float.
TEST(Conversor, NumerosInteirosEComFracao) {
    struct {
        const char* numero;
        bool inteiro;
    } const casos[] = {{"9223372036854775807", true},
                       {"-9223372036854775808", true},
                       {"0", true},
                       {"-0", true},
                       {"9223372036854775808", false},
                       {"18446744073709551616", false},
                       {"-9223372036854775809", false},
                       {"1.0", false},
                       {"1e2", false},
                       {"-0.5", false}};
    for (const auto& caso : casos) {
        const std::string json = std::string(R"([{"inteiro":)") + caso.numero + "}]";
        if (caso.inteiro) {
            EXPECT_NO_THROW(TConversorJSON::JSONToObjectList<TAmostra>(json)) << caso.numero;
        } else {
            EXPECT_THROW(TConversorJSON::JSONToObjectList<TAmostra>(json), EConversorJSON)
                << caso.numero;
        }
        const auto lista = TConversorJSON::JSONToObjectList<TAmostra>(
            std::string(R"([{"numero":)") + caso.numero + "}]");
        EXPECT_EQ((*lista)[0]->numero(), std::stod(caso.numero)) << caso.numero;
    }
}

// Float values are the nearest double to the number's text, with its sign, wherever the
// number stands; the reader's own quick conversion misses the nearest double by one step for
// some texts, such as the first one here.
TEST(Conversor, NumerosComFracaoArredondados) {
    struct {
        std::string json;
        double numero;
    } const casos[] = {
        {R"([{"numero":458.12455122160236}])", 458.12455122160236},
        {R"([{"numero":885.30455675050666,"inteiro":1}])", 885.30455675050666},
        {R"([{"numero":-0.0}])", -0.0},
        {R"([{"numero":-1e-400}])", -0.0},
        {R"([{"numero":4.9406564584124654e-324}])", std::numeric_limits<double>::denorm_min()},
        {R"([{"numero":9223372036854775808}])", 9223372036854775808.0},
        {"[{\"numero\":\r\n 2.5 ,\"x\":[ 1.25,-2.5E1]}]", 2.5},
        {R"([{"numero":[ 1.25,-2.5E1]}])", -25.0},
        {R"({"data":[{"numero":1.0e-1}],"x":3.5})", 0.1},
    };
    for (const auto& caso : casos) {
        const auto lista = TConversorJSON::JSONToObjectList<TAmostra>(caso.json);
        ASSERT_EQ(lista->Count(), 1u) << caso.json;
        EXPECT_EQ((*lista)[0]->numero(), caso.numero) << caso.json;
        EXPECT_EQ(std::signbit((*lista)[0]->numero()), std::signbit(caso.numero)) << caso.json;
    }
}

// Numbers beyond a double, read from the whole text: the numbers around them keep their own
// kind and value, also when the text had to be read a second time.
TEST(Conversor, NumerosAlemDoDouble) {
    struct {
        std::string json;
        double numero;
        std::int64_t inteiro;
    } const casos[] = {
        {R"([{"x":1e400,"inteiro":5,"numero":2.5}])", 2.5, 5},
        {R"([{"x":"\ud800","numero":1e-400,"inteiro":-7}])", 0.0, -7},
        {R"([{"numero":-1e-400,"x":[1e400,-)" + std::string(400, '9') + R"(],"inteiro":3}])", -0.0,
         3},
        {R"([{"numero":0.)" + std::string(400, '0') + R"(1e401,"inteiro":1,"x":1E+0400}])", 1e0, 1},
        {R"([{"numero":1234567890123e-10,"x":-0.00e999,"inteiro":9}])", 123.4567890123, 9},
    };
    for (const auto& caso : casos) {
        const auto lista = TConversorJSON::JSONToObjectList<TAmostra>(caso.json);
        ASSERT_EQ(lista->Count(), 1u) << caso.json;
        EXPECT_EQ((*lista)[0]->numero(), caso.numero) << caso.json;
        EXPECT_EQ(std::signbit((*lista)[0]->numero()), std::signbit(caso.numero)) << caso.json;
        EXPECT_EQ((*lista)[0]->inteiro(), caso.inteiro) << caso.json;
    }
    // Into a float or date-time property, a number beyond a double is refused.
    const std::pair<const char*, const char*> recusados[] = {
        {R"([{"numero":1e400}])", "numero (número)"},
        {R"([{"momento":-1e400}])", "momento (data e hora)"},
        {R"([{"x":"\udbff","numero":1e309}])", "numero (número)"}};
    for (const auto& [json, propriedade] : recusados) {
        try {
            TConversorJSON::JSONToObjectList<TAmostra>(json);
            ADD_FAILURE() << json;
        } catch (const EConversorJSON& e) {
            EXPECT_EQ(std::string(e.what()),
                      kObjeto + "Número fora do alcance: não cabe na propriedade " + propriedade +
                          " do objeto TAmostra nº 1");
        }
    }
}

} // namespace
} // namespace ctavrin::binding
