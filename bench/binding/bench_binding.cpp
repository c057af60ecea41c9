// Reading of large operations responses (2,000 operations of 50 titles, 20,000 of 20): the
// peak memory of one reading as a multiple of the response's size, and the binding's
// throughput against the JSON library's own reading of the same text alone: its document
// parse, which the binding must stay within twice the time of, and its SAX reader, which the
// binding drives.

#include "binding/conversor.h"
#include "json_forms.h"

#include <malloc.h>
#include <rapidjson/document.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <new>
#include <string>

// Heap accounting of this process: bytes in use and their high-water mark.
namespace {
std::atomic<std::size_t> gEmUso{0};
std::atomic<std::size_t> gPico{0};

void* Reservar(std::size_t pTamanho) {
    void* p = std::malloc(pTamanho == 0 ? 1 : pTamanho);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    const auto agora =
        gEmUso.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
    auto pico = gPico.load(std::memory_order_relaxed);
    while (agora > pico && !gPico.compare_exchange_weak(pico, agora, std::memory_order_relaxed)) {
    }
    return p;
}

void Liberar(void* p) noexcept {
    if (p != nullptr) {
        gEmUso.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
        std::free(p);
    }
}
} // namespace

void* operator new(std::size_t n) {
    return Reservar(n);
}
void* operator new[](std::size_t n) {
    return Reservar(n);
}
void operator delete(void* p) noexcept {
    Liberar(p);
}
void operator delete[](void* p) noexcept {
    Liberar(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Liberar(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Liberar(p);
}

namespace {

using ctavrin::binding::TConversorJSON;
using ctavrin::binding::TJSONResult;

std::string Uuid(unsigned pSemente) {
    char texto[40];
    std::snprintf(texto, sizeof texto, "%08x-%04x-4%03x-a%03x-%012llx", pSemente * 2654435761u,
                  pSemente & 0xffffu, pSemente % 0xfffu, (pSemente * 7u) % 0xfffu,
                  static_cast<unsigned long long>(pSemente) * 48271ull);
    return texto;
}

// A response as the service sends it: {"data":[[operations...]],"status":"200"}, every value
// a string or null, titles with all 24 keys.
std::string GerarResposta(int kOperacoes, int kTitulosPorOperacao) {
    std::string r;
    r.reserve(static_cast<std::size_t>(kOperacoes) * kTitulosPorOperacao * 1150 + 4096);
    r += R"({"data":[[)";
    unsigned titulo = 1;
    for (int o = 1; o <= kOperacoes; ++o) {
        const std::string id = std::to_string(80000 + o);
        const std::string momento = "2024-03-" + std::to_string(10 + o % 18) +
                                    "T14:22:" + std::to_string(10 + o % 50) + ".000000Z";
        if (o > 1) {
            r += ',';
        }
        r += R"({"id":")" + id + R"(","uuid":")" + Uuid(o) +
             R"(","company_id":"1","merchants_id":")" + std::to_string(3000 + o % 97) +
             R"(","additions_id":")" + std::to_string(50000 + o) + R"(","titles_count":")" +
             std::to_string(kTitulosPorOperacao) + R"(","titles_total":")" +
             std::to_string(100000 + o * 37) + ".45" + R"(","status":"P","created_at":")" +
             momento + R"(","updated_at":")" + momento +
             R"(","deleted_at":null,"operations_titles":[)";
        for (int t = 0; t < kTitulosPorOperacao; ++t, ++titulo) {
            if (t > 0) {
                r += ',';
            }
            const std::string valor =
                std::to_string(500 + titulo % 20000) + "." + std::to_string(10 + titulo % 90);
            r +=
                R"({"id":")" + std::to_string(900000 + titulo) + R"(","uuid":")" +
                Uuid(titulo * 31u) + R"(","company_id":"1","merchants_id":")" +
                std::to_string(3000 + o % 97) + R"(","buyers_id":")" +
                std::to_string(10000 + titulo % 4000) + R"(","additions_id":")" +
                std::to_string(50000 + o) + R"(","operations_id":")" + id + R"(","total":")" +
                valor + R"(","balance":")" + valor +
                R"(","localization":"Cobran\u00e7a Simples - Carteira 109 - Banco Ita\u00fa Unibanco S.A. - Ag\u00eancia Centro",)"
                R"("bank_number":"341","bank_agency":")" +
                std::to_string(1000 + titulo % 8000) + R"(","bank_account":")" +
                std::to_string(10000 + titulo % 89999) + "-" + std::to_string(titulo % 10) +
                R"(","our_number":"000)" + std::to_string(10000000 + titulo) +
                R"(","days_compensation":"2","status":"A","payment_date":null,)"
                R"("due_date":"2024-05-17T00:00:00.000000Z",)"
                R"("published_date":"2024-03-18T00:00:00.000000Z","created_at":")" +
                momento + R"(","updated_at":")" + momento +
                R"(","deleted_at":null,"title_type":"Duplicata Mercantil por Indica\u00e7\u00e3o","buyer":")" +
                std::to_string(10 + titulo % 89) + "." + std::to_string(100 + titulo % 899) + "." +
                std::to_string(100 + titulo % 899) + "/0001-" + std::to_string(10 + titulo % 89) +
                R"("})";
        }
        r += "]}";
    }
    r += R"(]],"status":"200"})";
    return r;
}

long Kib(const char* pCampo) {
    std::ifstream status("/proc/self/status");
    std::string linha;
    while (std::getline(status, linha)) {
        if (linha.rfind(pCampo, 0) == 0) {
            return std::atol(linha.c_str() + std::string(pCampo).size());
        }
    }
    return -1;
}

// The best of three timings of pFazer, in seconds.
template <class F> double Segundos(F pFazer) {
    double melhor = 1e9;
    for (int i = 0; i < 3; ++i) {
        const auto inicio = std::chrono::steady_clock::now();
        pFazer();
        const std::chrono::duration<double> tempo = std::chrono::steady_clock::now() - inicio;
        melhor = std::min(melhor, tempo.count());
    }
    return melhor;
}

// pFormatada: the response pretty-printed (two-space indent, CR LF line ends), as some
// services send it.
void Medir(int pOperacoes, int pTitulos, bool pFormatada = false) {
    std::printf("\n%d operations x %d titles%s\n", pOperacoes, pTitulos,
                pFormatada ? ", pretty-printed" : "");
    auto gerar = [&] {
        std::string resposta = GerarResposta(pOperacoes, pTitulos);
        return pFormatada ? ctavrin::test::Pretty(resposta) : resposta;
    };

    // Memory: the response as the run holds it, exactly its size, moved into one reading.
    std::string texto = gerar();
    texto.shrink_to_fit();
    const double tamanho = static_cast<double>(texto.size());
    const std::size_t base = gEmUso.load() - texto.capacity();
    gPico.store(gEmUso.load());
    std::ofstream("/proc/self/clear_refs") << "5"; // resets the resident high-water mark
    const long rssAntes = Kib("VmRSS:") - static_cast<long>(texto.capacity() / 1024);
    std::size_t operacoes = 0;
    std::size_t registros = 0;
    {
        auto resposta = TConversorJSON::LerRespostaOperacoes(std::move(texto));
        operacoes = resposta.operations->Count();
        registros = gEmUso.load() - base;
    }
    const double picoHeap = static_cast<double>(gPico.load() - base);
    const long rssPico = Kib("VmHWM:");
    std::printf("response: %.1f MB, %zu operations bound\n", tamanho / 1e6, operacoes);
    std::printf("peak heap (response + records): %.0f MB = %.2f x response; records alone "
                "%.2f x\n",
                picoHeap / 1e6, picoHeap / tamanho, static_cast<double>(registros) / tamanho);
    std::printf("resident growth: %.0f MB = %.2f x response\n", (rssPico - rssAntes) * 1024.0 / 1e6,
                (rssPico - rssAntes) * 1024.0 / tamanho);

    // Throughput.
    const std::string copia = gerar();
    const double binding = Segundos([&] {
        auto lista = TConversorJSON::JSONToObjectList<TJSONResult>(copia);
        if (lista->Count() == 0) {
            std::abort();
        }
    });
    const double sax = Segundos([&] {
        rapidjson::BaseReaderHandler<> nada;
        rapidjson::Reader leitor;
        rapidjson::StringStream fluxo(copia.c_str());
        constexpr unsigned kOpcoes =
            rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;
        if (leitor.Parse<kOpcoes>(fluxo, nada).IsError()) {
            std::abort();
        }
    });
    const double dom = Segundos([&] {
        rapidjson::Document documento;
        documento.Parse(copia.c_str(), copia.size());
        if (documento.HasParseError()) {
            std::abort();
        }
    });
    std::printf("binding:               %8.1f MB/s\n", tamanho / 1e6 / binding);
    std::printf("RapidJSON reader only: %8.1f MB/s (binding takes %.2f x its time)\n",
                tamanho / 1e6 / sax, binding / sax);
    std::printf("RapidJSON document:    %8.1f MB/s (binding takes %.2f x its time; target <= 2)\n",
                tamanho / 1e6 / dom, binding / dom);
}

} // namespace

int main() {
    Medir(2000, 50);
    Medir(20000, 20);
    Medir(2000, 50, true);
    return 0;
}
