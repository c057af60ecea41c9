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

using fixtures::Color;
using fixtures::Probe;
using fixtures::Sample;

// A record written out compactly: its non-empty texts in declared order as key:value, and
// its title list as titles:[...] when it has one.
std::string describe(const TObject& object) {
    // Builds a compact image of one bound record to compare with ListCase::records. The text
    // starts as "{", so text.size() > 1 is false only before the first entry and no blank follows
    // the brace: a record with id "1" and status "P" gives "{id:1 status:P}".
    std::string text = "{";
    // Walks the properties in the order the class declares them, not the order the keys came in.
    // In DoisTitulos the JSON's status comes after the title list, yet the image is "{id:1
    // status:P titles:[...]}".
    for (const auto& property : object.ClassInfo().Properties()) {
        // Only the string and object-pointer alternatives of the loaded value are printed;
        // integers, doubles and other readings are passed over, so a record's numbers never show
        // in the image.
        const auto value = property.Load(object);
        // An empty text is left out. That is why "status":"" in TextoComoVeio leaves no status
        // entry, and why a record with nothing filled prints as "{}".
        if (const auto* s = std::get_if<std::string>(&value); s != nullptr && !s->empty()) {
            text += (text.size() > 1 ? " " : "") + property.Name() + ":" + *s;
        } else if (const auto* o = std::get_if<const TObject*>(&value); o != nullptr && *o) {
            const auto& list = dynamic_cast<const TObjectListBase&>(**o);
            // The label is the fixed word titles, not the property's name. An empty list still
            // prints as titles:[] while a null one prints nothing, which is how TitulosVazios and
            // SemTitulos differ.
            text += (text.size() > 1 ? " " : "") + std::string("titles:[");
            for (std::size_t i = 0; i < list.Count(); ++i) {
                // Each item is described by this same function, so titles nest as "{id:1
                // titles:[{id:10}]}", with no separator between items.
                text += describe(*list.Item(i));
            }
            text += "]";
        }
    }
    return text + "}";
}

// Joins the images of a whole result list with no separator. An empty list gives "", the expected
// text of each case that yields no operation.
std::string describe(const TOperationList& list) {
    std::string text;
    for (const TJSONResult* operation : list.Items()) {
        text += describe(*operation);
    }
    return text;
}

// One response case. name labels it in failure output, json is the response written compactly and
// reshaped per form by the test, and records is the concatenation of describe for each operation
// expected, in order.
struct ListCase {
    const char* name;
    std::string json;
    std::string records;
};

// Lets googletest print a case by its name alone instead of dumping the struct's bytes when a
// parameterised test fails.
void PrintTo(const ListCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class ResponseRecords : public testing::TestWithParam<ListCase> {};

// Whatever the blanks between its tokens, a response gives the same records.
TEST_P(ResponseRecords, GivesTheRecords) {
    const auto& testCase = GetParam();
    // Each form in test::kJsonForms is tried in turn, and SCOPED_TRACE tags any failure with the
    // form's name, so a failure that shows up in one layout only can be told apart.
    for (const test::JsonForm form : test::kJsonForms) {
        SCOPED_TRACE(test::formName(form));
        const std::string json = test::writtenAs(testCase.json, form);
        std::unique_ptr<TOperationList> list;
        // A throw becomes a failure that shows the message and the reshaped text, and the loop
        // then moves to the next form, so one bad layout does not hide the results of the others.
        try {
            list = TConversorJSON::JSONToObjectList<TJSONResult>(json);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what() << "\n" << json;
            continue;
        }
        // Stops this case at once on a null list, since the checks that follow dereference it.
        ASSERT_NE(list, nullptr);
        // The list returned by JSONToObjectList owns its operations. A bare TTitleList from
        // CriarObjetoRTTI does not.
        EXPECT_TRUE(list->OwnsObjects());
        EXPECT_EQ(describe(*list), testCase.records) << json;
    }
}

// Two operations shared by many cases. A fills id and status and B fills id and uuid, so their
// images are "{id:1 status:P}" and "{id:2 uuid:u2}".
const std::string A = R"({"id":"1","status":"P"})";
const std::string B = R"({"id":"2","uuid":"u2"})";
// Title fixtures. T1's total keeps its blanks around 12.50, showing that texts are stored as they
// came, and T2's buyer is the text "123", not a number.
const std::string T1 = R"({"id":"10","total":" 12.50 "})";
const std::string T2 = R"({"id":"11","buyer":"123"})";

// Some rules these cases fix: under a repeated text key the last text wins (UltimoTextoVence gives
// id 2); null keeps the earlier value (NuloMantemOValor); an array of texts under a text key
// leaves its last element (ListaDeTextosNaChaveDeTexto gives id b); and a repeated title key keeps
// only the second list.
INSTANTIATE_TEST_SUITE_P(
    Binder, ResponseRecords,
    testing::Values(
        // The response's object: its key data, in any letter case, holds the operations,
        // directly or in arrays; every one of them is bound, in order.
        ListCase{"OperacoesEmData", R"({"data":[)" + A + "," + B + "]}",
                 "{id:1 status:P}{id:2 uuid:u2}"},
        ListCase{"ListaDentroDeData", R"({"data":[[)" + A + "," + B + "]]}",
                 "{id:1 status:P}{id:2 uuid:u2}"},
        ListCase{"RespostaDoServico",
                 R"({"data":[[)" + A + "," + B + R"(],[{"id":"9"}]],"status":"200"})",
                 "{id:1 status:P}{id:2 uuid:u2}{id:9}"},
        ListCase{"ListasEOperacoesEmData", R"({"data":[[)" + A + "]," + B + R"(,[],[{"id":"9"}]]})",
                 "{id:1 status:P}{id:2 uuid:u2}{id:9}"},
        ListCase{"ListaVaziaEmData", R"({"data":[[]]})", ""},
        ListCase{"ListaNaRaiz", "[" + A + "," + B + "]", "{id:1 status:P}{id:2 uuid:u2}"},
        ListCase{"BrancosEmVolta", " \r\n\t[" + A + "] \n", "{id:1 status:P}"},
        ListCase{"BrancoAntes", R"( {"data":[)" + A + "," + B + "]}",
                 "{id:1 status:P}{id:2 uuid:u2}"},
        ListCase{"BrancoDepoisDaChave", R"({ "data" :[)" + A + "," + B + "]}",
                 "{id:1 status:P}{id:2 uuid:u2}"},
        ListCase{"ChaveData", R"({"Data":[)" + A + "," + B + "]}", "{id:1 status:P}{id:2 uuid:u2}"},
        ListCase{"Formatada",
                 "{\n    \"data\": [\n        [\n            " + A + ",\n" + B +
                     "\n        ]\n    ],\n    \"status\": \"200\"\n}\n",
                 "{id:1 status:P}{id:2 uuid:u2}"},
        ListCase{"ChaveAntesDeData", R"({"status":"200","data":[[)" + A + "]]}", "{id:1 status:P}"},
        // The response's other keys hold no operations, whatever they hold.
        ListCase{"OutrasChavesNaRaiz",
                 R"({"meta":{"id":"8"},"x":[{"id":"9"}],"data":[[)" + A + R"(]],"y":{"id":"7"}})",
                 "{id:1 status:P}"},
        // Selected values that hold no object.
        ListCase{"ElementoNumero", R"({"data":[5,)" + A + "]}", "{id:1 status:P}"},
        ListCase{"ElementoTexto", R"({"data":["x"]})", ""},
        ListCase{"ElementoNulo", R"({"data":[null]})", ""}, ListCase{"Numero", "5", ""},
        ListCase{"Texto", R"("abc")", ""}, ListCase{"Nulo", "null", ""},
        ListCase{"Logico", "true", ""}, ListCase{"ListaVazia", "[]", ""},
        ListCase{"ListaDeEscalares", R"([1,"a",null,[true]])", ""},
        // Keys and values.
        ListCase{"MaiusculasNaChave", R"([{"ID":"1"},{"Id":"2"},{"iD":"3"}])",
                 "{id:1}{id:2}{id:3}"},
        ListCase{"ChavesSemPropriedade",
                 R"([{"x":1,"y":1.5,"z":true,"w":null,"v":"s","u":[1,"a",false],"id":"7"}])",
                 "{id:7}"},
        ListCase{"NumeroEnormeSemPropriedade",
                 R"([{"x":123456789012345678901234567890,"y":-1e308,"id":"7"}])", "{id:7}"},
        // Valid JSON that no double holds, or that no UTF-8 text can carry as it is.
        ListCase{"NumeroAlemDoDoubleSemPropriedade", R"([{"x":1e400,"y":-1E+400,"id":"7"}])",
                 "{id:7}"},
        ListCase{"InteiroDe400DigitosSemPropriedade",
                 R"([{"x":-)" + std::string(400, '9') + R"(,"id":"7"}])", "{id:7}"},
        ListCase{"NumeroAlemDoDoubleForaDoElementoZero", R"({"data":[[{"id":"1"}]],"x":1e400})",
                 "{id:1}"},
        ListCase{"NumeroAlemDoDoubleAposOElementoZero", R"({"data":[{"id":"1"},[1e400]]})",
                 "{id:1}"},
        ListCase{"SurrogatoAltoIsoladoSemPropriedade", R"([{"x":"\ud800","id":"7"}])", "{id:7}"},
        ListCase{"SurrogatoAltoIsoladoForaDoElementoZero", R"({"data":[{"id":"1"}],"x":"\uDBFF"})",
                 "{id:1}"},
        // A lone surrogate becomes U+FDD0, the mark the run refuses to store; a pair, an escaped
        // backslash before "u", quotes and number-like text inside strings stay as they are.
        ListCase{"SurrogatoBaixoIsolado", R"([{"id":"a\udc00b"}])",
                 "{id:a\xEF\xB7\x90"
                 "b}"},
        ListCase{"SurrogatoBaixoIsoladoAposBarra", R"([{"id":"\\\uDFFF","x":"\u00e7"}])",
                 "{id:\\\xEF\xB7\x90}"},
        ListCase{"SurrogatosIsoladosEPar",
                 R"([{"id":"\ud800\ud83d\ude00\\ud800\"1e400\udfff","x":1e400}])",
                 "{id:\xEF\xB7\x90\xF0\x9F\x98\x80\\ud800\"1e400\xEF\xB7\x90}"},
        ListCase{"SurrogatoAltoSeguidoDeOutroEscape", R"([{"id":"\uD800\u0041"}])",
                 "{id:\xEF\xB7\x90"
                 "A}"},
        ListCase{"SurrogatoIsoladoNaChave", R"([{"\ud800id":"1","id":"2"}])", "{id:2}"},
        ListCase{"NuloMantemOValor", R"([{"id":"1","id":null}])", "{id:1}"},
        ListCase{"UltimoTextoVence", R"([{"id":"1","ID":"2"}])", "{id:2}"},
        ListCase{"ListaDeTextosNaChaveDeTexto", R"([{"id":["a","b"]}])", "{id:b}"},
        ListCase{"TextoComoVeio", R"([{"id":" a\"b\u00e9\\ ","status":""}])",
                 "{id: a\"b\xC3\xA9\\ }"},
        // An object or array under a key that matches no property is skipped whole, at any
        // depth; its keys never reach the record that holds it.
        ListCase{"ObjetoSobChaveSemPropriedade",
                 R"([{"id":"1","x":{"id":"2","status":"N"},"uuid":"u","y":{"id":"3"},)"
                 R"("status":"Z"}])",
                 "{id:1 uuid:u status:Z}"},
        ListCase{"ObjetoAninhadoSemPropriedade",
                 R"([{"x_extra":{"id":"6999","uuid":"HIJACKED","a":[{"id":"7"}]},"id":"1"}])",
                 "{id:1}"},
        ListCase{"ListaDeObjetosSemPropriedade",
                 R"([{"x":[{"id":"2"},[{"id":"3"}]],"id":"1"},{"id":"4"}])", "{id:1}{id:4}"},
        ListCase{"TitulosSobChaveSemPropriedade",
                 R"([{"id":"1","operations_titles":[{"id":"10"}],)"
                 R"("x_extra":{"operations_titles":[]}}])",
                 "{id:1 titles:[{id:10}]}"},
        ListCase{"ObjetoSemPropriedadeNoTitulo",
                 R"([{"id":"1","operations_titles":[{"total":"5","x_meta":{"total":"0.01"}}]}])",
                 "{id:1 titles:[{total:5}]}"},
        ListCase{"DataNoObjetoSemPropriedade",
                 R"({"meta":{"data":[[{"id":"A"}]]},"data":[[)" + B + "]]}", "{id:2 uuid:u2}"},
        // Inside an operation or a title, data is a key like any other: its value, whatever
        // it is, is skipped whole and rewrites nothing.
        ListCase{"DataNaOperacao",
                 R"({"data":[[{"id":"1","uuid":"u","status":"P",)"
                 R"("data":{"id":"9999","uuid":"evil","status":"X"}},)" +
                     B + "]]}",
                 "{id:1 uuid:u status:P}{id:2 uuid:u2}"},
        ListCase{"DataAntesDosTitulos",
                 R"({"data":[[{"DATA":{"id":"9999"},"id":"1","operations_titles":[)" + T1 + "," +
                     T2 + "]}]]}",
                 "{id:1 titles:[{id:10 total: 12.50 }{id:11 buyer:123}]}"},
        ListCase{"DataNoTitulo",
                 R"([{"id":"1","operations_titles":[{"id":"10","total":"5",)"
                 R"("data":{"id":"666","total":"0","buyer":"evil"}},)" +
                     T2 + "]}]",
                 "{id:1 titles:[{id:10 total:5}{id:11 buyer:123}]}"},
        ListCase{"DataComoListaEEscalar",
                 R"([{"id":"1","data":[{"id":"2"},[{"id":"3"}]],"Data":"2026-01-01",)"
                 R"("data":5,"uuid":"u"},{"id":"4"}])",
                 "{id:1 uuid:u}{id:4}"},
        // The title list.
        ListCase{"SemTitulos", "[" + A + "]", "{id:1 status:P}"},
        ListCase{"TitulosVazios", R"([{"id":"1","operations_titles":[]}])", "{id:1 titles:[]}"},
        ListCase{"DoisTitulos",
                 R"([{"id":"1","operations_titles":[)" + T1 + "," + T2 + R"(],"status":"P"}])",
                 "{id:1 status:P titles:[{id:10 total: 12.50 }{id:11 buyer:123}]}"},
        ListCase{"TitulosEmCadaOperacao",
                 R"({"data":[[{"operations_titles":[)" + T1 + R"(]},{"operations_titles":[)" + T2 +
                     "]}]]}",
                 "{titles:[{id:10 total: 12.50 }]}{titles:[{id:11 buyer:123}]}"},
        ListCase{"ChaveDeTitulosDuasVezes",
                 R"([{"operations_titles":[)" + T1 + R"(],"operations_titles":[)" + T2 + "]}]",
                 "{titles:[{id:11 buyer:123}]}"},
        ListCase{"EscalaresNaListaDeTitulos", R"([{"operations_titles":[1,"a",null,)" + T1 + "]}]",
                 "{titles:[{id:10 total: 12.50 }]}"},
        // A scalar under the title key: a new, empty title list, and the operation goes on.
        ListCase{"TitulosNulosSeguidosDeOutraOperacao",
                 R"({"data":[[{"id":"1","operations_titles":null},{"id":"2",)"
                 R"("operations_titles":[)" +
                     T1 + "]}]]}",
                 "{id:1 titles:[]}{id:2 titles:[{id:10 total: 12.50 }]}"},
        ListCase{"TitulosTexto", R"([{"id":"1","operations_titles":"x","status":"P"},)" + B + "]",
                 "{id:1 status:P titles:[]}{id:2 uuid:u2}"},
        ListCase{"TitulosNumero", R"([{"operations_titles":5,"id":"1"}])", "{id:1 titles:[]}"},
        ListCase{"TitulosFracao", R"([{"operations_titles":2.5,"id":"1"}])", "{id:1 titles:[]}"},
        ListCase{"TitulosLogico", R"([{"operations_titles":false,"id":"1"}])", "{id:1 titles:[]}"},
        ListCase{"TitulosNulosSubstituemLista",
                 R"([{"operations_titles":[)" + T1 + R"(],"operations_titles":null}])",
                 "{titles:[]}"},
        // data as the last key of the response's only operation.
        ListCase{"DataNaOperacaoNoFimDaLista", R"({"data":[{"id":"1","DATA":{"id":"2"}}]})",
                 "{id:1}"}));

// One failing response. json is the input, message is the expected error text, and partial turns
// the check from equality into containment.
struct ErrorCase {
    const char* name;
    std::string json;
    std::string message;
    bool partial = false; // the message only contains `message`
};

// Same role as the ListCase printer: a failure shows only the case name.
void PrintTo(const ErrorCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class BindingError : public testing::TestWithParam<ErrorCase> {};

// A failure that names no place in the text gives the same message whatever the blanks
// between the tokens; one that names a place is only tried as it is.
TEST_P(BindingError, GivesTheMessage) {
    const auto& testCase = GetParam();
    // Expected messages that quote an offset contain "na posição". The offset counts characters of
    // the text as written, and the other forms add blanks that would move it, so such cases run
    // only in the AsIs form.
    const bool hasPosition = testCase.message.find("na posição") != std::string::npos;
    for (const test::JsonForm form : test::kJsonForms) {
        if (hasPosition && form != test::JsonForm::AsIs) {
            continue;
        }
        SCOPED_TRACE(test::formName(form));
        const std::string json = test::writtenAs(testCase.json, form);
        // Any list returned is a failure. describe shows what was bound, so the unexpected success
        // can be read in the output.
        try {
            const auto list = TConversorJSON::JSONToObjectList<TJSONResult>(json);
            ADD_FAILURE() << "gave a list: " << describe(*list) << "\n" << json;
        } catch (const EConversorJSON& e) {
            const std::string message = e.what();
            // With partial set, the expected text need only appear somewhere in the message. This
            // lets a case pin a prefix or an offset without writing out the reader's whole
            // explanation.
            if (testCase.partial) {
                EXPECT_NE(message.find(testCase.message), std::string::npos) << message;
            } else {
                EXPECT_EQ(message, testCase.message);
            }
        }
    }
}

// Prefix added by each object being filled. Errors pile up from the inside, so a failure in a
// title of an operation reads kObjectError + kClassError + kObjectError + the inner message.
const std::string kObjectError = "Erro ao construir objeto\r\n";
// Prefix added each time a failure crosses an object-typed property; it sits between the two
// object prefixes it separates.
const std::string kClassError = "Erro ao tratar propriedades do tipo clase\r\n";
const std::string kListError = "Erro ao converter lista";
// The offset is appended after the final blank. For "[1e400,]" it is 7: counting from 0 at '[',
// that is the ']' right after the trailing comma.
const std::string kInvalidJson = kListError + ": JSON inválido na posição ";
// The offset is the first character after the value, blanks included. "5 " gives 1, "12abc" gives
// 2, and "1e400 x" gives 5, the blank before x.
const std::string kTextAfter = kListError + ": texto após o valor JSON, na posição ";

// Builds the message for a value of the wrong kind: valueName names the token kind, property the
// target, and kind its type, "texto" by default. mismatch("um número inteiro", "id") ends in "na
// propriedade id (texto)".
std::string mismatch(const std::string& valueName, const std::string& property,
                     const std::string& kind = "texto") {
    return "Tipo incompatível: não é possível gravar " + valueName + " na propriedade " + property +
           " (" + kind + ")";
}

INSTANTIATE_TEST_SUITE_P(
    Binder, BindingError,
    testing::Values(
        // Values of the wrong type under text keys; the prefixes pile up from the inside.
        ErrorCase{"InteiroNaOperacao", R"([{"id":1}])",
                  kObjectError + mismatch("um número inteiro", "id") + " da operação nº 1"},
        ErrorCase{"FracaoNaOperacao", R"({"data":[[{"id":"1","status":1.5}]]})",
                  kObjectError + mismatch("um número com fração", "status") +
                      " da operação nº 1 (id 1)"},
        ErrorCase{"LogicoNaOperacao", R"([{"Id":true}])",
                  kObjectError + mismatch("um valor lógico", "id") + " da operação nº 1"},
        ErrorCase{"NumeroNoTitulo", R"([{"id":"1","operations_titles":[{"total":12.5}]}])",
                  kObjectError + kClassError + kObjectError +
                      mismatch("um número com fração", "total") +
                      " do título nº 1 da operação nº 1 (id 1)"},
        ErrorCase{"NumeroNoSegundoTitulo", R"([{"operations_titles":[{"id":"1"},{"id":2}]}])",
                  kObjectError + kClassError + kObjectError + mismatch("um número inteiro", "id") +
                      " do título nº 2 da operação nº 1"},
        ErrorCase{"ObjetoSobChaveDeTexto", R"([{"id":{"status":"Q"},"uuid":"u"}])",
                  kObjectError + mismatch("um objeto", "id") + " da operação nº 1"},
        ErrorCase{"ObjetoNaListaSobChaveDeTexto", R"([{"uuid":["a",{"id":"9"}]}])",
                  kObjectError + mismatch("um objeto", "uuid") + " da operação nº 1"},
        ErrorCase{"ObjetoSobChaveDeTextoNoTitulo",
                  R"([{"id":"1","operations_titles":[{"total":{"v":"1"}}]}])",
                  kObjectError + kClassError + kObjectError + mismatch("um objeto", "total") +
                      " do título nº 1 da operação nº 1 (id 1)"},
        ErrorCase{"ErroNaSegundaOperacao", R"([{"id":"1"},{"uuid":0}])",
                  kObjectError + mismatch("um número inteiro", "uuid") + " da operação nº 2"},
        // The ids of the objects named come from the whole object, also after the failing
        // field, and a title's id from its own keys only.
        ErrorCase{"IdDepoisDoErro",
                  R"({"data":[[{"id":"1"},{"uuid":0,"x":{"id":"no"},"id":"77"},{"id":"3"}]]})",
                  kObjectError + mismatch("um número inteiro", "uuid") +
                      " da operação nº 2 (id 77)"},
        ErrorCase{"IdsDepoisDoErroNoTitulo",
                  R"({"data":[[{"operations_titles":[{"total":1,"x":[{"id":"no"}]},{"id":"12"}],)"
                  R"("id":"7"},{"id":"8"}]]})",
                  kObjectError + kClassError + kObjectError +
                      mismatch("um número inteiro", "total") +
                      " do título nº 1 da operação nº 1 (id 7)"},
        ErrorCase{"IdDoTituloDepoisDoErro",
                  R"([{"id":"7","operations_titles":[{"total":true,"ID":"12"}]}])",
                  kObjectError + kClassError + kObjectError + mismatch("um valor lógico", "total") +
                      " do título nº 1 (id 12) da operação nº 1 (id 7)"},
        // Control characters of an id quoted in a message are written as escapes.
        ErrorCase{"IdComControles", R"([{"id":"7\u001b[2J\u007fx\u009b","uuid":false}])",
                  kObjectError + mismatch("um valor lógico", "uuid") +
                      " da operação nº 1 (id 7\\x1b[2J\\x7fx\\u009b)"},
        // A whole number beyond 64 bits is still a whole number.
        ErrorCase{"InteiroDe30Digitos",
                  R"({"data":[[{"id":"5","status":123456789012345678901234567890}]]})",
                  kObjectError + mismatch("um número inteiro", "status") +
                      " da operação nº 1 (id 5)"},
        // A title list that holds arrays, or an object in its place: the titles after it
        // would be lost, or the next operations taken for titles.
        ErrorCase{
            "ListasNaListaDeTitulos",
            R"({"data":[[{"id":"1"},{"id":"2","operations_titles":[[)" + T1 + "," + T2 + "]," + T1 +
                "]}]]}",
            kObjectError + kClassError +
                "A lista \"operations_titles\" da operação nº 2 (id 2) traz "
                "uma lista no lugar de um título: a resposta não foi gravada. Confira o endereço "
                "do serviço nas configurações ou avise o responsável por ele."},
        ErrorCase{"ListasAninhadasDeTitulos",
                  R"([{"id":"1","operations_titles":[[{"id":"10"}],[{"id":"11"}]]}])",
                  "traz uma lista no lugar de um título", true},
        ErrorCase{"ObjetoNaChaveDeTitulos",
                  R"([{"operations_titles":{"id":"9"},"status":"P","id":"1"},{"id":"2"}])",
                  kObjectError + kClassError +
                      "A lista \"operations_titles\" da operação nº 1 (id 1) traz "
                      "um objeto no lugar da lista: a resposta não foi gravada. Confira o endereço "
                      "do serviço nas configurações ou avise o responsável por ele."},
        // Numbers beyond a double are float tokens.
        ErrorCase{"NumeroAlemDoDoubleNaOperacao", R"([{"x":"\ud800","id":1e400}])",
                  kObjectError + mismatch("um número com fração", "id") + " da operação nº 1"},
        ErrorCase{"InteiroDe400DigitosNaOperacao",
                  R"({"data":[[{"status":)" + std::string(400, '9') + "}]]}",
                  kObjectError + mismatch("um número inteiro", "status") + " da operação nº 1"},
        ErrorCase{
            "NumeroAlemDoDoubleNoTitulo", R"([{"id":"1","operations_titles":[{"total":-1e400}]}])",
            kObjectError + kClassError + kObjectError + mismatch("um número com fração", "total") +
                " do título nº 1 da operação nº 1 (id 1)"},
        // A text that the second reading takes is still refused when it is no JSON.
        ErrorCase{"NumeroAlemDoDoubleEVirgulaSobrando", R"([1e400,])", kInvalidJson + "7", true},
        ErrorCase{"SurrogatoIsoladoETextoIncompleto", R"([{"id":"\ud800"})", kInvalidJson, true},
        ErrorCase{"SurrogatoIsoladoEEscapeInvalido", R"(["\ud800","\x"])", kInvalidJson, true},
        ErrorCase{"SurrogatoComHexInvalido", R"(["\ud80g"])", kInvalidJson, true},
        ErrorCase{"NumeroAlemDoDoubleSemFracao", R"([1e400,1.e5])", kInvalidJson, true},
        ErrorCase{"NumeroAlemDoDoubleComZeroNaFrente", R"([1e400,01])", kInvalidJson, true},
        ErrorCase{"NumeroAlemDoDoubleSeguidoDeTexto", "1e400 x", kTextAfter + "5", true},
        // The response's object without a list of operations under data.
        ErrorCase{"DataVazia", R"({"data":[]})", kListError + ": a lista \"data\" está vazia",
                  true},
        ErrorCase{"DataObjeto", R"({"data":{"id":"1"}})", kListError + ": \"data\" não é uma lista",
                  true},
        ErrorCase{"DataNula", R"({"data":null,"x":[{"id":"1"}]})",
                  kListError + ": \"data\" não é uma lista", true},
        ErrorCase{"SemData", R"({"x":[{"id":"1"}]})", kListError + ": não há \"data\" na resposta",
                  true},
        ErrorCase{"ObjetoVazio", "{}", kListError + ": não há \"data\" na resposta", true},
        ErrorCase{"DataDuasVezes", R"({"data":[[{"id":"1"}]],"Data":[[{"id":"2"}]]})",
                  kListError + ": \"data\" repetido", true},
        ErrorCase{"DataIncompleta", R"({"data":[{"id":"1"})", kInvalidJson, true},
        ErrorCase{"DataComVirgulaSobrando", R"({"data":[{"id":"1"}],})", kInvalidJson, true},
        ErrorCase{"DataSeguidaDeTexto", R"({"data":[{"id":"1"}]} x)", kTextAfter + "21", true},
        ErrorCase{"DataSeguidaDeOutroValor", R"({"data":[{"id":"1"}]}{})", kTextAfter + "21", true},
        // A malformed text fails as a whole, even when element 0 alone would bind or fail.
        ErrorCase{"MalFormadaDepoisDoElementoZero", R"({"data":[[{"id":1}]],)", kInvalidJson, true},
        // Texts that are not one JSON value.
        ErrorCase{"Vazio", "", kInvalidJson, true},
        ErrorCase{"SoBrancos", " \n ", kInvalidJson, true},
        ErrorCase{"ListaIncompleta", R"([{"id":"1"})", kInvalidJson, true},
        ErrorCase{"DoisValores", R"({"id":"1"} {"id":"2"})", kTextAfter + "10", true},
        ErrorCase{"EscalarComBrancoDepois", "5 ", kTextAfter + "1", true},
        ErrorCase{"EscalarComLixo", "12abc", kTextAfter + "2", true},
        ErrorCase{"NuloIncompleto", "nul", kInvalidJson, true},
        ErrorCase{"ChaveSemAspas", R"([{id:"1"}])", kInvalidJson, true},
        ErrorCase{"Comentario", R"([{"id":"1"} /* x */])", kInvalidJson, true},
        ErrorCase{"UTF8Invalido", "[{\"id\":\"\xff\"}]", kInvalidJson, true},
        // A text that ends inside a UTF-8 sequence is refused before the reader looks past
        // its end.
        ErrorCase{"UTF8CortadoNoFim", "[\"\xE2\x82", kInvalidJson + "2", true},
        ErrorCase{"SurrogatoEmUTF8", "[\"\xED\xA0\x80\"]", kInvalidJson + "2", true},
        ErrorCase{"ZeroNoMeio", std::string("[{\"id\":\"1\"}]\0[]", 15), kTextAfter + "12", true}));

// A scalar under an object-list key no longer swallows the next operation: the realistic
// response of two operations, the first with a null title list.
TEST(Binder, NullTitlesDoNotSwallowTheNextOperation) {
    // A realistic response: the first operation has a null title list, and the second has titles
    // carrying operations_id. Both operations must come out, each with its own title list.
    const auto list = TConversorJSON::JSONToObjectList<TJSONResult>(
        R"({"data":[[{"id":"1","operations_titles":null,"status":"P"},)"
        R"({"id":"2","operations_titles":[{"id":"20","operations_id":"2"}],"status":"P"}]],)"
        R"("status":"200"})");
    // Two operations confirm that the null under operations_titles did not take in the second
    // operation as its content.
    ASSERT_EQ(list->Count(), 2u);
    const TJSONResult& first = *(*list)[0];
    EXPECT_EQ(first.id(), "1");
    EXPECT_EQ(first.status(), "P");
    // The null still leaves a non-null, empty title list, the same "titles:[]" seen in
    // TitulosNulosSeguidosDeOutraOperacao.
    ASSERT_NE(first.operations_titles(), nullptr);
    EXPECT_EQ(first.operations_titles()->Count(), 0u);
    const TJSONResult& second = *(*list)[1];
    EXPECT_EQ(second.id(), "2");
    ASSERT_NE(second.operations_titles(), nullptr);
    ASSERT_EQ(second.operations_titles()->Count(), 1u);
    // The title's operations_id reaching the second operation shows that its titles were read into
    // its own list.
    EXPECT_EQ((*second.operations_titles())[0]->operations_id(), "2");
}

// Every object created on the way is released with the list, or with the error.
TEST(Binder, NothingLeftAfterSuccessOrError) {
    // The test reads Probe::Alive as the count of live Probe objects. It is set to 0 first so that
    // only what the readings below create is counted.
    Probe::Alive = 0;
    {
        // The first record names sondas twice: the two probes of the first list go when the second
        // list, with one probe, takes its place. The second record's child holds one more probe,
        // so 1 + 1 = 2 stay alive.
        const auto list = TConversorJSON::JSONToObjectList<Sample>(
            R"([{"sondas":[{},{}],"sondas":[{"id":"c"}]},{"filho":{"sondas":[{}]}}])");
        EXPECT_EQ(Probe::Alive, 2); // the first list went with its two elements
        // The list that remains in the first record is the second one, with its single probe.
        EXPECT_EQ((*list)[0]->probes()->Count(), 1u);
    }
    // Leaving the block destroys the result list, and with it each probe reached through records,
    // children and lists.
    EXPECT_EQ(Probe::Alive, 0);
    {
        // Read twice: what the first reading built went before the second began.
        const auto list = TConversorJSON::JSONToObjectList<Sample>(
            R"([{"sondas":[{},{}]},{"sondas":[{}],"x":1e400}])");
        // The 1e400 makes the text be read a second time. Exactly 2 + 1 = 3 probes stay alive, so
        // nothing built by the first pass is left beside them.
        EXPECT_EQ(list->Count(), 2u);
        EXPECT_EQ(Probe::Alive, 3);
    }
    EXPECT_EQ(Probe::Alive, 0);
    // The third probe's id is a number, so binding fails after two probes were made. The count
    // checked afterwards shows they went with the error.
    EXPECT_THROW(TConversorJSON::JSONToObjectList<Sample>(
                     R"([{"sondas":[{"id":"a"},{"id":"b"},{"id":3}]}])"),
                 EConversorJSON);
    // A text cut short after one probe's object fails as invalid JSON, and again leaves no probe
    // behind.
    EXPECT_THROW(TConversorJSON::JSONToObjectList<Sample>(R"([{"sondas":[{"id":"a"}]})"),
                 EConversorJSON);
    EXPECT_EQ(Probe::Alive, 0);
}

TEST(Binder, CriarObjetoRTTI) {
    // CriarObjetoRTTI builds an object from a class description alone; the dynamic_cast below
    // checks that the concrete type matches the description.
    const auto operation = TConversorJSON::CriarObjetoRTTI(TJSONResult::ClassDescription());
    ASSERT_NE(dynamic_cast<TJSONResult*>(operation.get()), nullptr);
    // A new operation starts with no title list. This matches SemTitulos, where a response without
    // the title key prints no titles entry.
    EXPECT_EQ(static_cast<TJSONResult&>(*operation).operations_titles(), nullptr);
    const auto list = TConversorJSON::CriarObjetoRTTI(TTitleList::ClassDescription());
    ASSERT_NE(dynamic_cast<TTitleList*>(list.get()), nullptr);
    // A list made this way does not own its items, unlike the list that JSONToObjectList returns.
    EXPECT_FALSE(static_cast<TTitleList&>(*list).OwnsObjects());
}

// Every kind of property, filled from one response.
TEST(Binder, EveryKindOfProperty) {
    // One record that touches the kinds the TokenValue table also uses: text, 64-bit integer,
    // float, date-time, enumeration by name, boolean, a read-only text, a child object and a probe
    // list.
    const auto list = TConversorJSON::JSONToObjectList<Sample>(
        R"([{"texto":"t","inteiro":-9223372036854775808,"numero":2,"momento":"04/03/2021 )"
        R"(10:11:12","cor":"Azul","ativo":true,"fixo":"x","filho":{"texto":"f","cor":1},)"
        R"("sondas":[{"id":"s1"},{"id":"s2"}]}])");
    ASSERT_EQ(list->Count(), 1u);
    const Sample& a = *(*list)[0];
    EXPECT_EQ(a.text(), "t");
    // The lowest int64 value arrives as an integer token and is stored without overflow.
    EXPECT_EQ(a.integer(), INT64_MIN);
    // The integer token 2 lands in the float property as 2.0.
    EXPECT_EQ(a.number(), 2.0);
    // The date text is read day first. TextoEmDataHora fixes 1899-12-30 as 0, so 44259 days later
    // is 4 March 2021, and 10:11:12 adds 36672 / 86400 ≈ 0.42444 of a day.
    EXPECT_DOUBLE_EQ(a.moment(), 44259 + (10 * 3600 + 11 * 60 + 12) / 86400.0);
    EXPECT_EQ(a.color(), Color::Blue);
    EXPECT_TRUE(a.active());
    // fixo is read-only, so "x" is dropped and the initial text stays.
    EXPECT_EQ(a.fixed(), "inicial");
    ASSERT_NE(a.child(), nullptr);
    EXPECT_EQ(a.child()->text(), "f");
    // The child's "cor":1 is an integer token taken as the enumeration's value 1, the same value
    // the name "Verde" gives in the TokenValue table.
    EXPECT_EQ(a.child()->color(), Color::Green);
    // A child object with no filho key of its own keeps a null child.
    EXPECT_EQ(a.child()->child(), nullptr);
    ASSERT_NE(a.probes(), nullptr);
    ASSERT_EQ(a.probes()->Count(), 2u);
    // The probes keep the array's order.
    EXPECT_EQ((*a.probes())[1]->id(), "s2");
}

// Under an object key: a scalar gives an empty instance and the object goes on; an array is
// read by the new instance's filling up to the first end-object.
TEST(Binder, ObjectPropertyValue) {
    // Three records: a null, a text and an array under the object key filho.
    const auto list = TConversorJSON::JSONToObjectList<Sample>(
        R"([{"filho":null,"texto":"a"},{"filho":"x","texto":"b"},)"
        R"({"filho":[{"texto":"c"}],"texto":"d"}])");
    ASSERT_EQ(list->Count(), 3u);
    // The first two records each get an empty child and still read the texto that follows, "a" and
    // "b".
    for (std::size_t i = 0; i < 2; ++i) {
        const Sample& a = *(*list)[i];
        ASSERT_NE(a.child(), nullptr);
        EXPECT_EQ(a.child()->text(), "");
        EXPECT_EQ(a.text(), i == 0 ? "a" : "b");
    }
    const Sample& c = *(*list)[2];
    ASSERT_NE(c.child(), nullptr);
    // The array's object fills the child, and the outer record still reads its texto "d"
    // afterwards.
    EXPECT_EQ(c.child()->text(), "c");
    EXPECT_EQ(c.text(), "d");
}

TEST(Binder, ErrorInChildObject) {
    try {
        // The integer property gets a text two child levels down.
        TConversorJSON::JSONToObjectList<Sample>(R"([{"filho":{"filho":{"inteiro":"x"}}}])");
        FAIL();
    } catch (const EConversorJSON& e) {
        // Three objects are being filled (record, child and grandchild), so kObjectError appears
        // three times, with a kClassError for each of the two filho steps between them. The place
        // names the path from the inside out and the record as TAmostra nº 1.
        EXPECT_EQ(std::string(e.what()), kObjectError + kClassError + kObjectError + kClassError +
                                             kObjectError +
                                             mismatch("um texto", "inteiro", "inteiro") +
                                             " de \"filho\" de \"filho\" do objeto TAmostra nº 1");
    }
}

// SetValorPropriedade: the token's kind and the property's kind decide.
struct ValueCase {
    const char* name;
    const char* property; // nullptr: no current property
    // The token kind and its value are given separately, so a case can pair any kind with any
    // value; null and structural tokens carry an empty value.
    JsonToken token;
    TJsonTokenValue value;
    TPropertyReading expected; // the property afterwards; ignored when error is set
    const char* error = nullptr;
};

void PrintTo(const ValueCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class TokenValue : public testing::TestWithParam<ValueCase> {};

// Each case works on a fresh default Sample, so the initial values listed in the table's first
// comment are what an untouched property loads as.
TEST_P(TokenValue, IntoTheProperty) {
    const auto& testCase = GetParam();
    Sample sample;
    const TPropertyDescription* property =
        testCase.property ? Sample::ClassDescription().FindProperty(testCase.property) : nullptr;
    // A name missing from the description fails here rather than quietly running the no-property
    // path.
    ASSERT_TRUE(testCase.property == nullptr || property != nullptr);
    if (testCase.error != nullptr) {
        try {
            // In the error path the call must throw EConversorJSON with exactly the expected text;
            // reaching FAIL means the call returned instead.
            TConversorJSON::SetValorPropriedade(sample, property, testCase.value, testCase.token);
            FAIL() << "no error";
        } catch (const EConversorJSON& e) {
            EXPECT_EQ(std::string(e.what()), testCase.error);
        }
        return;
    }
    TConversorJSON::SetValorPropriedade(sample, property, testCase.value, testCase.token);
    if (property != nullptr) {
        // The whole reading is compared, so a case such as TextoEmNumeroNaoGrava, expecting
        // Loaded{-1.0}, proves that the property kept its initial value.
        EXPECT_EQ(property->Load(sample), testCase.expected);
    } else {
        // With no property nothing is written. describe then shows the read-only fixo as the
        // record's only non-empty text.
        EXPECT_EQ(describe(sample), "{fixo:inicial}");
    }
}

using Token = TJsonTokenValue;
using Loaded = TPropertyReading;
constexpr auto kI = JsonToken::Integer;
constexpr auto kF = JsonToken::Float;
constexpr auto kB = JsonToken::Boolean;
constexpr auto kS = JsonToken::String;

// Rules the table fixes: an integer token fits integer, float, date-time and enumeration
// properties, while a float token fits only float and date-time, and infinity is out of range.
// Texts go into text and date-time properties, and into enumerations by exact name: "Verde" gives
// 1, "verde" is refused, and "True" gives 1 for the boolean. A text under a float property writes
// nothing and raises nothing, leaving -1. Null, start and end tokens write nothing.
INSTANTIATE_TEST_SUITE_P(
    Binder, TokenValue,
    testing::Values(
        // Initial values: text "", integer -1, number -1, moment -1, color 0, active 0.
        ValueCase{"InteiroEmInteiro", "inteiro", kI, Token{std::int64_t{42}},
                  Loaded{std::int64_t{42}}},
        ValueCase{"InteiroEmNumero", "numero", kI, Token{std::int64_t{3}}, Loaded{3.0}},
        ValueCase{"InteiroEmDataHora", "momento", kI, Token{std::int64_t{45000}}, Loaded{45000.0}},
        ValueCase{"InteiroEmEnumeracao", "cor", kI, Token{std::int64_t{2}},
                  Loaded{std::int64_t{2}}},
        ValueCase{"InteiroForaDaEnumeracao", "cor", kI, Token{std::int64_t{3}}, Loaded{},
                  "3 não é um valor de TCor (propriedade cor)"},
        ValueCase{"InteiroEmTexto", "texto", kI, Token{std::int64_t{1}}, Loaded{},
                  "Tipo incompatível: não é possível gravar um número inteiro na propriedade "
                  "texto (texto)"},
        ValueCase{"InteiroEmObjeto", "filho", kI, Token{std::int64_t{1}}, Loaded{},
                  "Tipo incompatível: não é possível gravar um número inteiro na propriedade "
                  "filho (objeto)"},
        ValueCase{"FracaoEmNumero", "numero", kF, Token{2.5}, Loaded{2.5}},
        ValueCase{"FracaoEmDataHora", "momento", kF, Token{0.25}, Loaded{0.25}},
        ValueCase{"InfinitoEmNumero", "numero", kF, Token{-std::numeric_limits<double>::infinity()},
                  Loaded{}, "Número fora do alcance: não cabe na propriedade numero (número)"},
        ValueCase{"InfinitoEmDataHora", "momento", kF,
                  Token{std::numeric_limits<double>::infinity()}, Loaded{},
                  "Número fora do alcance: não cabe na propriedade momento (data e hora)"},
        ValueCase{"FracaoEmInteiro", "inteiro", kF, Token{2.5}, Loaded{},
                  "Tipo incompatível: não é possível gravar um número com fração na "
                  "propriedade inteiro (inteiro)"},
        ValueCase{"FracaoEmEnumeracao", "cor", kF, Token{1.0}, Loaded{},
                  "Tipo incompatível: não é possível gravar um número com fração na "
                  "propriedade cor (enumeração)"},
        ValueCase{"FracaoEmLista", "sondas", kF, Token{1.0}, Loaded{},
                  "Tipo incompatível: não é possível gravar um número com fração na "
                  "propriedade sondas (lista de objetos)"},
        ValueCase{"LogicoEmLogico", "ativo", kB, Token{true}, Loaded{std::int64_t{1}}},
        ValueCase{"FalsoEmLogico", "ativo", kB, Token{false}, Loaded{std::int64_t{0}}},
        ValueCase{"LogicoEmOutraEnumeracao", "cor", kB, Token{true}, Loaded{},
                  "Tipo incompatível: não é possível gravar um valor lógico na propriedade "
                  "cor (enumeração)"},
        ValueCase{"LogicoEmInteiro", "inteiro", kB, Token{true}, Loaded{},
                  "Tipo incompatível: não é possível gravar um valor lógico na propriedade "
                  "inteiro (inteiro)"},
        ValueCase{"LogicoEmNumero", "numero", kB, Token{true}, Loaded{},
                  "Tipo incompatível: não é possível gravar um valor lógico na propriedade "
                  "numero (número)"},
        ValueCase{"TextoEmTexto", "texto", kS, Token{std::string_view(" x ")},
                  Loaded{std::string(" x ")}},
        ValueCase{"TextoEmDataHora", "momento", kS, Token{std::string_view("1899-12-30")},
                  Loaded{0.0}},
        ValueCase{"DataInvalidaEmDataHora", "momento", kS, Token{std::string_view("ontem")},
                  Loaded{}, "'ontem' não é uma data e hora válida"},
        ValueCase{"TextoEmNumeroNaoGrava", "numero", kS, Token{std::string_view("3.5")},
                  Loaded{-1.0}},
        ValueCase{"NomeDaEnumeracao", "cor", kS, Token{std::string_view("Verde")},
                  Loaded{std::int64_t{1}}},
        ValueCase{"NomeDeLogico", "ativo", kS, Token{std::string_view("True")},
                  Loaded{std::int64_t{1}}},
        ValueCase{"NomeForaDaEnumeracao", "cor", kS, Token{std::string_view("verde")}, Loaded{},
                  "'verde' não é um valor de TCor (propriedade cor)"},
        ValueCase{"TextoEmInteiro", "inteiro", kS, Token{std::string_view("1")}, Loaded{},
                  "Tipo incompatível: não é possível gravar um texto na propriedade inteiro "
                  "(inteiro)"},
        ValueCase{"TextoEmLista", "sondas", kS, Token{std::string_view("x")}, Loaded{},
                  "Tipo incompatível: não é possível gravar um texto na propriedade sondas "
                  "(lista de objetos)"},
        ValueCase{"NuloNaoGrava", "texto", JsonToken::Null, Token{}, Loaded{std::string()}},
        ValueCase{"NuloEmObjeto", "filho", JsonToken::Null, Token{},
                  Loaded{static_cast<const TObject*>(nullptr)}},
        ValueCase{"InicioDeObjetoNaoGrava", "inteiro", JsonToken::StartObject, Token{},
                  Loaded{std::int64_t{-1}}},
        ValueCase{"InicioDeListaNaoGrava", "sondas", JsonToken::StartArray, Token{},
                  Loaded{static_cast<const TObject*>(nullptr)}},
        ValueCase{"FimDeListaNaoGrava", "numero", JsonToken::EndArray, Token{}, Loaded{-1.0}},
        ValueCase{"SomenteLeitura", "fixo", kS, Token{std::string_view("x")},
                  Loaded{std::string("inicial")}},
        ValueCase{"SemPropriedade", nullptr, kI, Token{std::int64_t{1}}, Loaded{}}));

// The integer and float tokens: a whole number that fits 64 bits is an integer, any other
// number a float.
TEST(Binder, WholeAndFractionalNumbers) {
    // Each number text is paired with whether it must be an integer token. 9223372036854775807 is
    // the int64 maximum and one more is a float; "-0" is an integer, while "1.0" and "1e2" are
    // floats despite their whole values.
    struct {
        const char* number;
        bool integer;
    } const cases[] = {{"9223372036854775807", true},
                       {"-9223372036854775808", true},
                       {"0", true},
                       {"-0", true},
                       {"9223372036854775808", false},
                       {"18446744073709551616", false},
                       {"-9223372036854775809", false},
                       {"1.0", false},
                       {"1e2", false},
                       {"-0.5", false}};
    // Each text goes first into the integer property, where a float token is refused, and then
    // into the float property, which takes both kinds.
    for (const auto& testCase : cases) {
        const std::string json = std::string(R"([{"inteiro":)") + testCase.number + "}]";
        if (testCase.integer) {
            EXPECT_NO_THROW(TConversorJSON::JSONToObjectList<Sample>(json)) << testCase.number;
        } else {
            EXPECT_THROW(TConversorJSON::JSONToObjectList<Sample>(json), EConversorJSON)
                << testCase.number;
        }
        // In the float property each of these texts binds, and the value must equal std::stod of
        // the same text.
        const auto list = TConversorJSON::JSONToObjectList<Sample>(std::string(R"([{"numero":)") +
                                                                   testCase.number + "}]");
        EXPECT_EQ((*list)[0]->number(), std::stod(testCase.number)) << testCase.number;
    }
}

// Float values are the nearest double to the number's text, with its sign, wherever the
// number stands; the reader's own quick conversion misses the nearest double by one step for
// some texts, such as the first one here.
TEST(Binder, FractionalNumbersRoundedToNearest) {
    // Each JSON holds one record and the exact double its float property must hold.
    struct {
        std::string json;
        double number;
    } const cases[] = {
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
    // Worked cases: -1e-400 underflows to -0.0, and 4.9406564584124654e-324 is the smallest
    // subnormal. 9223372036854775808 exceeds int64, so it arrives as a float equal to 2^63. An
    // array under numero writes each element in turn, so -2.5E1, that is -25, is what stays.
    for (const auto& testCase : cases) {
        const auto list = TConversorJSON::JSONToObjectList<Sample>(testCase.json);
        ASSERT_EQ(list->Count(), 1u) << testCase.json;
        // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign is checked separately with
        // std::signbit.
        EXPECT_EQ((*list)[0]->number(), testCase.number) << testCase.json;
        EXPECT_EQ(std::signbit((*list)[0]->number()), std::signbit(testCase.number))
            << testCase.json;
    }
}

// Numbers beyond a double, read from the whole text: the numbers around them keep their own
// kind and value, also when the text had to be read a second time.
TEST(Binder, NumbersBeyondADouble) {
    // Each text holds a number beyond a double or a lone surrogate beside the bound numbers, with
    // the float and integer values expected.
    struct {
        std::string json;
        double number;
        std::int64_t integer;
    } const cases[] = {
        {R"([{"x":1e400,"inteiro":5,"numero":2.5}])", 2.5, 5},
        {R"([{"x":"\ud800","numero":1e-400,"inteiro":-7}])", 0.0, -7},
        {R"([{"numero":-1e-400,"x":[1e400,-)" + std::string(400, '9') + R"(],"inteiro":3}])", -0.0,
         3},
        {R"([{"numero":0.)" + std::string(400, '0') + R"(1e401,"inteiro":1,"x":1E+0400}])", 1e0, 1},
        {R"([{"numero":1234567890123e-10,"x":-0.00e999,"inteiro":9}])", 123.4567890123, 9},
    };
    // Worked cases: the 0. followed by 400 zeros and a 1 is 1e-401, and times 1e401 it gives
    // exactly 1. 1234567890123e-10 is 123.4567890123, and -0.00e999 is a zero, not a number beyond
    // a double.
    for (const auto& testCase : cases) {
        const auto list = TConversorJSON::JSONToObjectList<Sample>(testCase.json);
        ASSERT_EQ(list->Count(), 1u) << testCase.json;
        EXPECT_EQ((*list)[0]->number(), testCase.number) << testCase.json;
        EXPECT_EQ(std::signbit((*list)[0]->number()), std::signbit(testCase.number))
            << testCase.json;
        // The integer property shows that an integer token standing next to these numbers kept its
        // kind.
        EXPECT_EQ((*list)[0]->integer(), testCase.integer) << testCase.json;
    }
    // Into a float or date-time property, a number beyond a double is refused.
    const std::pair<const char*, const char*> refused[] = {
        {R"([{"numero":1e400}])", "numero (número)"},
        {R"([{"momento":-1e400}])", "momento (data e hora)"},
        {R"([{"x":"\udbff","numero":1e309}])", "numero (número)"}};
    // Each refused text must fail with the out-of-range message for its property, placed in the
    // first TAmostra. 1e309 exceeds the largest double, about 1.8e308, so it counts as beyond as
    // well.
    for (const auto& [json, property] : refused) {
        try {
            TConversorJSON::JSONToObjectList<Sample>(json);
            ADD_FAILURE() << json;
        } catch (const EConversorJSON& e) {
            EXPECT_EQ(std::string(e.what()),
                      kObjectError + "Número fora do alcance: não cabe na propriedade " + property +
                          " do objeto TAmostra nº 1");
        }
    }
}

} // namespace
} // namespace ctavrin::binding
