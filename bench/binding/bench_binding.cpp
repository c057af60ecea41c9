// Binding of a large operations response, against the JSON library's own parse of the same
// text. Prints the throughput of both, their ratio, and the peak memory of one binding as a
// multiple of the response's size.

#include "binding/conversor.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <rapidjson/document.h>

#include <atomic>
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

constexpr int kOperacoes = 5000;
constexpr int kTitulosPorOperacao = 25;

std::string Uuid(unsigned pSemente) {
    char texto[40];
    std::snprintf(texto, sizeof texto, "%08x-%04x-4%03x-a%03x-%012llx", pSemente * 2654435761u,
                  pSemente & 0xffffu, pSemente % 0xfffu, (pSemente * 7u) % 0xfffu,
                  static_cast<unsigned long long>(pSemente) * 48271ull);
    return texto;
}

// A response as the service sends it: {"data":[[operations...]],"status":"200"}, every value
// a string or null, titles with all 24 keys.
std::string GerarResposta() {
    std::string r;
    r.reserve(110u << 20);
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

const std::string& Resposta() {
    static const std::string resposta = GerarResposta();
    return resposta;
}

void BM_Binding(benchmark::State& pState) {
    const std::string& texto = Resposta();
    for (auto _ : pState) {
        auto lista = TConversorJSON::JSONToObjectList<TJSONResult>(texto);
        benchmark::DoNotOptimize(lista.get());
        pState.PauseTiming();
        if (lista->Count() != kOperacoes) {
            pState.SkipWithError("wrong number of operations");
        }
        lista.reset();
        pState.ResumeTiming();
    }
    pState.SetBytesProcessed(static_cast<int64_t>(pState.iterations() * texto.size()));
}

void BM_RapidJSON(benchmark::State& pState) {
    const std::string& texto = Resposta();
    for (auto _ : pState) {
        auto documento = std::make_unique<rapidjson::Document>();
        documento->Parse(texto.c_str(), texto.size());
        benchmark::DoNotOptimize(documento.get());
        pState.PauseTiming();
        if (documento->HasParseError()) {
            pState.SkipWithError("parse error");
        }
        documento.reset();
        pState.ResumeTiming();
    }
    pState.SetBytesProcessed(static_cast<int64_t>(pState.iterations() * texto.size()));
}

BENCHMARK(BM_Binding)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RapidJSON)->Unit(benchmark::kMillisecond)->Iterations(5);

// Keeps each benchmark's mean time per iteration besides printing it.
class TRelator : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& pRuns) override {
        for (const auto& run : pRuns) {
            FSegundos[run.benchmark_name()] = run.GetAdjustedRealTime() / 1e3;
        }
        ConsoleReporter::ReportRuns(pRuns);
    }
    std::map<std::string, double> FSegundos;
};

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

} // namespace

int main(int argc, char** argv) {
    const std::string& texto = Resposta();
    const double mb = texto.size() / 1e6;
    std::printf("response: %d operations, %d titles each, %.1f MB\n", kOperacoes,
                kTitulosPorOperacao, mb);

    // Peak memory of one binding, measured before anything else has used the heap.
    const std::size_t base = gEmUso.load();
    gPico.store(base);
    std::ofstream("/proc/self/clear_refs") << "5"; // resets the resident high-water mark
    const long rssAntes = Kib("VmRSS:");
    std::size_t resultado = 0;
    {
        auto lista = TConversorJSON::JSONToObjectList<TJSONResult>(texto);
        resultado = gEmUso.load() - base;
    }
    const long rssPico = Kib("VmHWM:");
    const double picoHeap = static_cast<double>(gPico.load() - base);

    std::fflush(stdout);
    benchmark::Initialize(&argc, argv);
    TRelator relator;
    benchmark::RunSpecifiedBenchmarks(&relator);
    benchmark::Shutdown();

    const double binding = relator.FSegundos["BM_Binding/iterations:5"];
    const double rapidjson = relator.FSegundos["BM_RapidJSON/iterations:5"];
    std::printf("\nbinding:         %8.1f MB/s\n", mb / binding);
    std::printf("RapidJSON parse: %8.1f MB/s\n", mb / rapidjson);
    std::printf("binding time / RapidJSON parse time: %.2f (target <= 2)\n", binding / rapidjson);
    std::printf("peak heap of binding: %.0f MB = %.2f x response (target < 4); the list alone: "
                "%.2f x\n",
                picoHeap / 1e6, picoHeap / texto.size(),
                static_cast<double>(resultado) / texto.size());
    if (rssAntes > 0 && rssPico > 0) {
        std::printf("resident memory growth during binding: %.0f MB = %.2f x response\n",
                    (rssPico - rssAntes) * 1024.0 / 1e6,
                    (rssPico - rssAntes) * 1024.0 / texto.size());
    }
    return 0;
}
