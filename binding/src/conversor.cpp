#include "binding/conversor.h"

#include "internal.h"

namespace ctavrin::binding {

namespace {

using namespace interno;

// One binding of a text: what the reading found, and the binding pass's failure.
struct TVinculo {
    TLeitura FLeitura;
    bool FFalhou = false;
    std::string FMensagem;
};

// Binds pTexto into pLista in one reading. Only when the reader refuses valid JSON (a number
// too large for a double, a lone surrogate escape) is it read a second time, over a
// rewritten text that it accepts: pReescrevivel when given (the same text, rewritten in
// place and put back afterwards), else a copy.
TVinculo Vincular(const TClassDescription& pClasse, const std::string& pTexto,
                  std::string* pReescrevivel, TObjectListBase& pLista) {
    {
        TVinculo vinculo;
        TPassagem passagem(pClasse, pLista);
        if (Ler(pTexto.c_str(), pTexto.size(), nullptr, passagem, vinculo.FLeitura)) {
            vinculo.FFalhou = passagem.Falhou();
            vinculo.FMensagem = passagem.Mensagem();
            return vinculo;
        }
    }
    // Bind again from the start. The numbers that the rewriting replaces are still read from
    // their own texts. The reader finds the same faults in numbers whether it converts them
    // or not, so any other fault is met in the rewritten text as in the response.
    pLista.Clear();
    std::string copia;
    std::string* texto = pReescrevivel;
    if (texto == nullptr) {
        copia = pTexto;
        texto = &copia;
    }
    const std::vector<TTrecho> trechos = Reescrever(*texto);
    TVinculo vinculo;
    TPassagem passagem(pClasse, pLista);
    try {
        Ler(texto->c_str(), texto->size(), &trechos, passagem, vinculo.FLeitura);
    } catch (...) {
        Restaurar(*texto, trechos);
        throw;
    }
    Restaurar(*texto, trechos);
    vinculo.FFalhou = passagem.Falhou();
    vinculo.FMensagem = passagem.Mensagem();
    return vinculo;
}

const char* NomeDaRaiz(TJsonToken pToken) {
    switch (pToken) {
    case TJsonToken::StartArray:
        return "uma lista";
    case TJsonToken::String:
        return "um texto";
    case TJsonToken::Integer:
    case TJsonToken::Float:
        return "um número";
    case TJsonToken::Boolean:
        return "um valor lógico";
    default:
        return "null";
    }
}

} // namespace

void TConversorJSON::PreencherLista(const TClassDescription& pClasse, const std::string& pJSON,
                                    TObjectListBase& pLista) {
    const TVinculo vinculo = Vincular(pClasse, pJSON, nullptr, pLista);
    if (!vinculo.FLeitura.FFalhaSelecao.empty()) {
        throw EConversorJSON(vinculo.FLeitura.FFalhaSelecao);
    }
    if (vinculo.FFalhou) {
        throw EConversorJSON(vinculo.FMensagem);
    }
}

TRespostaOperacoes TConversorJSON::LerRespostaOperacoes(std::string pJSON) {
    TRespostaOperacoes resposta;
    resposta.operacoes = std::make_unique<TListaOperacoes>();
    resposta.operacoes->SetOwnsObjects(true);
    const TVinculo vinculo =
        Vincular(TJSONResult::ClassDescription(), pJSON, &pJSON, *resposta.operacoes);
    const TLeitura& leitura = vinculo.FLeitura;
    resposta.status = leitura.FStatus;
    if (resposta.status == "404") {
        resposta.operacoes->Clear();
        resposta.texto = std::move(pJSON);
        return resposta;
    }
    // Nothing of the text is needed from here on.
    std::string().swap(pJSON);
    if (!leitura.FRaizObjeto) {
        throw ERespostaMalFormada(std::string("A resposta do serviço não é um objeto JSON: é ") +
                                  NomeDaRaiz(leitura.FRaiz) + "." + kConfira +
                                  "\r\nInvalid class typecast");
    }
    if (!leitura.FFalhaSelecao.empty()) {
        throw ERespostaMalFormada(leitura.FFalhaSelecao);
    }
    if (vinculo.FFalhou) {
        throw EConversorJSON(vinculo.FMensagem);
    }
    std::size_t numero = 0;
    for (const TJSONResult* operacao : resposta.operacoes->Items()) {
        ++numero;
        if (operacao->id().empty()) {
            throw ERespostaMalFormada("A operação nº " + std::to_string(numero) +
                                      " da resposta do serviço não traz \"id\": ela não pode "
                                      "ser gravada." +
                                      kConfira);
        }
    }
    return resposta;
}

} // namespace ctavrin::binding
