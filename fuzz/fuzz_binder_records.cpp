// The binder over responses made from known records: the fuzzer's bytes choose the records,
// their texts and key order, keys of other names (data among them) with any value under
// them, the shape of "data" (operations directly or in arrays), other top-level keys and the
// blanks between tokens. Every record must come back with exactly the fields it was written
// with, in order, from both entry points; anything else aborts.

#include "binding/conversor.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace ctavrin::binding;

// The choices, read from the fuzzer's bytes; zeros once they run out.
class TEscolhas {
public:
    TEscolhas(const std::uint8_t* pDados, std::size_t pTamanho)
        : FDados(pDados), FTamanho(pTamanho) {}

    // A number from 0 to pMaximo.
    unsigned Ate(unsigned pMaximo) {
        const unsigned octeto = FPosicao < FTamanho ? FDados[FPosicao++] : 0;
        return octeto % (pMaximo + 1);
    }
    bool Sim() { return Ate(1) == 1; }

private:
    const std::uint8_t* FDados;
    std::size_t FTamanho;
    std::size_t FPosicao = 0;
};

// A record as written: its text fields by property, and for an operation its title list.
struct TRegistro {
    std::vector<std::pair<const TPropertyDescription*, std::string>> FCampos;
    enum class TTitulos { Nenhum, Nulo, Lista } FTitulos = TTitulos::Nenhum;
    std::vector<TRegistro> FLista;
};

class TEscritor {
public:
    explicit TEscritor(TEscolhas& pEscolhas) : FEscolhas(pEscolhas) {}

    std::string FTexto;

    void Branco() {
        static constexpr std::string_view kBrancos[] = {"", "", "", " ", "\r\n  ", "\n\t", "  "};
        FTexto += kBrancos[FEscolhas.Ate(6)];
    }

    void Literal(std::string_view pTexto) {
        Branco();
        FTexto += pTexto;
        Branco();
    }

    // A JSON string; a character may be written as its escape.
    void Texto(std::string_view pTexto) {
        Branco();
        FTexto += '"';
        static constexpr char kHex[] = "0123456789abcdef";
        for (const char c : pTexto) {
            const auto octeto = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                FTexto += '\\';
                FTexto += c;
            } else if (octeto < 0x20 || (octeto < 0x80 && FEscolhas.Ate(15) == 0)) {
                FTexto += "\\u00";
                FTexto += kHex[octeto >> 4];
                FTexto += kHex[octeto & 0xF];
            } else {
                FTexto += c;
            }
        }
        FTexto += '"';
        Branco();
    }

    // A key: the name in any letter case.
    void Chave(std::string pNome) {
        for (char& c : pNome) {
            if (c >= 'a' && c <= 'z' && FEscolhas.Ate(3) == 0) {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
        Texto(pNome);
        FTexto += ':';
    }

    // A text of a few characters, among them quotes, backslashes, controls (no U+0000, which
    // is refused), accented letters and characters beyond the basic plane.
    std::string Valor() {
        static constexpr std::string_view kPedacos[] = {
            "a", "7", " ", "\"", "\\",   "/",  "\x1b",     "\t",   "\xC3\xA9", "\xF0\x9F\x98\x80",
            "{", "[", ",", ":",  "data", "id", "\xC2\x9B", "1e400"};
        std::string texto;
        const unsigned tamanho = FEscolhas.Ate(6);
        for (unsigned i = 0; i < tamanho; ++i) {
            texto += kPedacos[FEscolhas.Ate(std::size(kPedacos) - 1)];
        }
        return texto;
    }

    // Any value under a key that matches no property: its keys may be property names.
    void Ruido(int pProfundidade) {
        static constexpr std::string_view kEscalares[] = {
            "null",     "true", "false", "0",
            "-12",      "2.5",  "1e400", "123456789012345678901234567890",
            "-0.0e-999"};
        switch (pProfundidade > 3 ? 0 : FEscolhas.Ate(4)) {
        case 0:
            Literal(kEscalares[FEscolhas.Ate(std::size(kEscalares) - 1)]);
            break;
        case 1:
            Texto(Valor());
            break;
        case 2:
        case 3: {
            static constexpr std::string_view kChaves[] = {
                "id", "uuid", "status", "total", "data", "operations_titles", "buyer", "x"};
            Literal("{");
            const unsigned chaves = FEscolhas.Ate(3);
            for (unsigned i = 0; i < chaves; ++i) {
                if (i > 0) {
                    FTexto += ',';
                }
                Chave(std::string(kChaves[FEscolhas.Ate(std::size(kChaves) - 1)]));
                Ruido(pProfundidade + 1);
            }
            Literal("}");
            break;
        }
        default: {
            Literal("[");
            const unsigned elementos = FEscolhas.Ate(3);
            for (unsigned i = 0; i < elementos; ++i) {
                if (i > 0) {
                    FTexto += ',';
                }
                Ruido(pProfundidade + 1);
            }
            Literal("]");
        }
        }
    }

    // A key that matches no property of either record, with any value.
    void ChaveSemPropriedade() {
        static constexpr std::string_view kNomes[] = {"data", "x_extra", "meta", "dados", "_id"};
        Chave(std::string(kNomes[FEscolhas.Ate(std::size(kNomes) - 1)]));
        Ruido(0);
    }

    // A record of pClasse with an id and some of its other text fields, each once, with keys
    // of other names among them; an operation may carry a title list.
    TRegistro Registro(const TClassDescription& pClasse, int pId, bool pOperacao) {
        TRegistro registro;
        const TPropertyDescription* listaDeTitulos = nullptr;
        std::vector<const TPropertyDescription*> textos;
        for (const TPropertyDescription& propriedade : pClasse.Properties()) {
            if (propriedade.Kind() == TPropertyKind::Text) {
                if (propriedade.Name() == "id" || FEscolhas.Ate(2) == 0) {
                    textos.push_back(&propriedade);
                }
            } else if (propriedade.Kind() == TPropertyKind::ObjectList) {
                listaDeTitulos = &propriedade;
            }
        }
        // In an order of the choices.
        for (std::size_t i = 1; i < textos.size(); ++i) {
            std::swap(textos[i], textos[FEscolhas.Ate(static_cast<unsigned>(i))]);
        }
        const std::size_t lugarDosTitulos =
            FEscolhas.Ate(static_cast<unsigned>(textos.size())); // among the text fields
        Literal("{");
        bool primeiro = true;
        auto separar = [&] {
            if (!primeiro) {
                FTexto += ',';
            }
            primeiro = false;
        };
        for (std::size_t i = 0; i <= textos.size(); ++i) {
            if (FEscolhas.Ate(3) == 0) {
                separar();
                ChaveSemPropriedade();
            }
            if (pOperacao && listaDeTitulos != nullptr && i == lugarDosTitulos) {
                const unsigned forma = FEscolhas.Ate(3);
                if (forma == 1) {
                    separar();
                    Chave(listaDeTitulos->Name());
                    Literal("null");
                    registro.FTitulos = TRegistro::TTitulos::Nulo;
                } else if (forma >= 2) {
                    separar();
                    Chave(listaDeTitulos->Name());
                    registro.FTitulos = TRegistro::TTitulos::Lista;
                    Literal("[");
                    const unsigned titulos = FEscolhas.Ate(4);
                    for (unsigned t = 0; t < titulos; ++t) {
                        if (t > 0) {
                            FTexto += ',';
                        }
                        if (FEscolhas.Ate(7) == 0) {
                            Literal("null"); // skipped by the list
                            FTexto += ',';
                        }
                        registro.FLista.push_back(
                            Registro(listaDeTitulos->PropertyClass().ElementClass(),
                                     pId * 100 + static_cast<int>(t) + 1, false));
                    }
                    Literal("]");
                }
            }
            if (i < textos.size()) {
                const TPropertyDescription* propriedade = textos[i];
                std::string valor = propriedade->Name() == "id" ? std::to_string(pId) : Valor();
                separar();
                Chave(propriedade->Name());
                Texto(valor);
                registro.FCampos.emplace_back(propriedade, std::move(valor));
            }
        }
        Literal("}");
        return registro;
    }

    // The response: top-level keys of other names around data, whose array holds the
    // operations directly, in arrays of their own, or both, with empty arrays and scalars
    // among them.
    std::vector<TRegistro> Resposta() {
        std::vector<TRegistro> operacoes;
        Literal("{");
        if (FEscolhas.Sim()) {
            Chave("status");
            Literal(FEscolhas.Sim() ? "200" : "\"200\"");
            FTexto += ',';
        }
        if (FEscolhas.Sim()) {
            Chave("meta");
            Ruido(0);
            FTexto += ',';
        }
        Chave("data");
        Literal("[");
        const unsigned elementos = 1 + FEscolhas.Ate(3);
        int id = 1;
        for (unsigned e = 0; e < elementos; ++e) {
            if (e > 0) {
                FTexto += ',';
            }
            switch (FEscolhas.Ate(5)) {
            case 0:
                Literal(FEscolhas.Sim() ? "[]" : "5"); // no operation
                break;
            case 1:
            case 2:
                operacoes.push_back(Registro(TJSONResult::ClassDescription(), id++, true));
                break;
            default: {
                Literal("[");
                const unsigned quantas = FEscolhas.Ate(3);
                for (unsigned k = 0; k < quantas; ++k) {
                    if (k > 0) {
                        FTexto += ',';
                    }
                    operacoes.push_back(Registro(TJSONResult::ClassDescription(), id++, true));
                }
                Literal("]");
            }
            }
        }
        Literal("]");
        if (FEscolhas.Sim()) {
            FTexto += ',';
            Chave(FEscolhas.Sim() ? "message" : "x");
            Ruido(0);
        }
        Literal("}");
        return operacoes;
    }

private:
    TEscolhas& FEscolhas;
};

[[noreturn]] void Falha(const std::string& pTexto, const std::string& pO_que) {
    std::fprintf(stderr, "binder gave another record than was written: %s\n%s\n", pO_que.c_str(),
                 pTexto.c_str());
    std::abort();
}

// pObjeto holds exactly the fields of pRegistro, every other text empty, and its titles.
void Conferir(const TObject& pObjeto, const TRegistro& pRegistro, const std::string& pTexto,
              const std::string& pOnde) {
    for (const TPropertyDescription& propriedade : pObjeto.ClassInfo().Properties()) {
        const auto lido = propriedade.Load(pObjeto);
        if (propriedade.Kind() == TPropertyKind::Text) {
            std::string esperado;
            for (const auto& [campo, valor] : pRegistro.FCampos) {
                if (campo == &propriedade) {
                    esperado = valor;
                }
            }
            if (std::get<std::string>(lido) != esperado) {
                Falha(pTexto, pOnde + " " + propriedade.Name() + ": \"" +
                                  std::get<std::string>(lido) + "\" instead of \"" + esperado +
                                  "\"");
            }
        } else if (propriedade.Kind() == TPropertyKind::ObjectList) {
            const TObject* lista = std::get<const TObject*>(lido);
            if ((lista == nullptr) != (pRegistro.FTitulos == TRegistro::TTitulos::Nenhum)) {
                Falha(pTexto, pOnde + ": title list present or absent unlike written");
            }
            if (lista == nullptr) {
                continue;
            }
            const auto& titulos = dynamic_cast<const TObjectListBase&>(*lista);
            if (titulos.Count() != pRegistro.FLista.size()) {
                Falha(pTexto, pOnde + ": " + std::to_string(titulos.Count()) +
                                  " titles instead of " + std::to_string(pRegistro.FLista.size()));
            }
            for (std::size_t t = 0; t < titulos.Count(); ++t) {
                Conferir(*titulos.Item(t), pRegistro.FLista[t], pTexto,
                         pOnde + " title " + std::to_string(t + 1));
            }
        }
    }
}

void ConferirLista(const TOperationList& pLista, const std::vector<TRegistro>& pOperacoes,
                   const std::string& pTexto) {
    if (pLista.Count() != pOperacoes.size()) {
        Falha(pTexto, std::to_string(pLista.Count()) + " operations instead of " +
                          std::to_string(pOperacoes.size()));
    }
    for (std::size_t i = 0; i < pOperacoes.size(); ++i) {
        Conferir(*pLista[i], pOperacoes[i], pTexto, "operation " + std::to_string(i + 1));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TEscolhas escolhas(data, size);
    TEscritor escritor(escolhas);
    const std::vector<TRegistro> operacoes = escritor.Resposta();
    const std::string& texto = escritor.FTexto;

    try {
        ConferirLista(*TConversorJSON::JSONToObjectList<TJSONResult>(texto), operacoes, texto);
        const auto resposta = TConversorJSON::LerRespostaOperacoes(texto);
        ConferirLista(*resposta.operations, operacoes, texto);
    } catch (const EConversorJSON& e) {
        Falha(texto, std::string("refused: ") + e.what());
    }
    return 0;
}
