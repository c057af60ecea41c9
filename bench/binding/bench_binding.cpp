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
// Both counters hold usable sizes from malloc_usable_size, not requested sizes, so allocator
// rounding is included in every figure.
std::atomic<std::size_t> bytesInUse{0};
std::atomic<std::size_t> bytesPeak{0};

void* allocate(std::size_t size) {
    // A request for zero bytes asks for one, so each call still gets a distinct non-null block.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    const auto now = bytesInUse.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) +
                     malloc_usable_size(p);
    auto peak = bytesPeak.load(std::memory_order_relaxed);
    // The peak only ever rises: a failed exchange reloads peak, and the loop stops once now is no
    // longer above it.
    while (now > peak && !bytesPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    return p;
}

void deallocate(void* p) noexcept {
    if (p != nullptr) {
        // This subtracts the same usable size allocate added, which keeps bytesInUse balanced for
        // every block.
        bytesInUse.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
        std::free(p);
    }
}
} // namespace

// These replacements route every C++ new and delete in the process through the accounting above.
// Direct malloc calls are not counted.
void* operator new(std::size_t n) {
    return allocate(n);
}
void* operator new[](std::size_t n) {
    return allocate(n);
}
void operator delete(void* p) noexcept {
    deallocate(p);
}
void operator delete[](void* p) noexcept {
    deallocate(p);
}
void operator delete(void* p, std::size_t) noexcept {
    deallocate(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    deallocate(p);
}

namespace {

using ctavrin::binding::TConversorJSON;
using ctavrin::binding::TJSONResult;

std::string uuidOf(unsigned seed) {
    // The formatted text is 36 characters. snprintf bounds it to the 40-byte buffer in any case.
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-4%03x-a%03x-%012llx", seed * 2654435761u,
                  seed & 0xffffu, seed % 0xfffu, (seed * 7u) % 0xfffu,
                  static_cast<unsigned long long>(seed) * 48271ull);
    return text;
}

// A response as the service sends it: {"data":[[operations...]],"status":"200"}, every value
// a string or null, titles with all 24 keys.
std::string makeResponse(int operations, int titlesPerOperation) {
    std::string r;
    // The reserve is only an estimate of about 1150 bytes per title plus slack, to avoid regrowing
    // the string. Underestimating costs only reallocations.
    r.reserve(static_cast<std::size_t>(operations) * titlesPerOperation * 1150 + 4096);
    r += R"({"data":[[)";
    // The title counter runs across all operations, so title ids and uuids stay distinct over the
    // whole response.
    unsigned title = 1;
    for (int o = 1; o <= operations; ++o) {
        const std::string id = std::to_string(80000 + o);
        const std::string moment = "2024-03-" + std::to_string(10 + o % 18) +
                                   "T14:22:" + std::to_string(10 + o % 50) + ".000000Z";
        if (o > 1) {
            r += ',';
        }
        r += R"({"id":")" + id + R"(","uuid":")" + uuidOf(o) +
             R"(","company_id":"1","merchants_id":")" + std::to_string(3000 + o % 97) +
             R"(","additions_id":")" + std::to_string(50000 + o) + R"(","titles_count":")" +
             std::to_string(titlesPerOperation) + R"(","titles_total":")" +
             std::to_string(100000 + o * 37) + ".45" + R"(","status":"P","created_at":")" + moment +
             R"(","updated_at":")" + moment + R"(","deleted_at":null,"operations_titles":[)";
        for (int t = 0; t < titlesPerOperation; ++t, ++title) {
            if (t > 0) {
                r += ',';
            }
            const std::string value =
                std::to_string(500 + title % 20000) + "." + std::to_string(10 + title % 90);
            r +=
                R"({"id":")" + std::to_string(900000 + title) + R"(","uuid":")" +
                uuidOf(title * 31u) + R"(","company_id":"1","merchants_id":")" +
                std::to_string(3000 + o % 97) + R"(","buyers_id":")" +
                std::to_string(10000 + title % 4000) + R"(","additions_id":")" +
                std::to_string(50000 + o) + R"(","operations_id":")" + id + R"(","total":")" +
                value + R"(","balance":")" + value +
                R"(","localization":"Cobran\u00e7a Simples - Carteira 109 - Banco Ita\u00fa Unibanco S.A. - Ag\u00eancia Centro",)"
                R"("bank_number":"341","bank_agency":")" +
                std::to_string(1000 + title % 8000) + R"(","bank_account":")" +
                std::to_string(10000 + title % 89999) + "-" + std::to_string(title % 10) +
                R"(","our_number":"000)" + std::to_string(10000000 + title) +
                R"(","days_compensation":"2","status":"A","payment_date":null,)"
                R"("due_date":"2024-05-17T00:00:00.000000Z",)"
                R"("published_date":"2024-03-18T00:00:00.000000Z","created_at":")" +
                moment + R"(","updated_at":")" + moment +
                R"(","deleted_at":null,"title_type":"Duplicata Mercantil por Indica\u00e7\u00e3o","buyer":")" +
                std::to_string(10 + title % 89) + "." + std::to_string(100 + title % 899) + "." +
                std::to_string(100 + title % 899) + "/0001-" + std::to_string(10 + title % 89) +
                R"("})";
        }
        // This closes the operation's operations_titles array and its object.
        r += "]}";
    }
    r += R"(]],"status":"200"})";
    return r;
}

long kibOf(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // rfind at position 0 checks whether the line starts with field. atol then skips the
        // padding and stops before " kB", so the value is in KiB. The result is -1 if no line
        // matches.
        if (line.rfind(field, 0) == 0) {
            return std::atol(line.c_str() + std::string(field).size());
        }
    }
    return -1;
}

// The best of three timings of work, in seconds.
template <class F> double bestSeconds(F work) {
    // The initial value is larger than any run, so the first timing always replaces it.
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    return best;
}

// pretty: the response pretty-printed (two-space indent, CR LF line ends), as some
// services send it.
void measure(int operations, int titles, bool pretty = false) {
    std::printf("\n%d operations x %d titles%s\n", operations, titles,
                pretty ? ", pretty-printed" : "");
    auto make = [&] {
        std::string response = makeResponse(operations, titles);
        return pretty ? ctavrin::test::pretty(response) : response;
    };

    // Memory: the response as the run holds it, exactly its size, moved into one reading.
    std::string text = make();
    // shrink_to_fit is only a request. The capacity, not the size, is what the accounting uses
    // below.
    text.shrink_to_fit();
    const double size = static_cast<double>(text.size());
    // base is the heap in use apart from the response text, so the peak below counts the response
    // plus whatever the reading allocates.
    const std::size_t base = bytesInUse.load() - text.capacity();
    bytesPeak.store(bytesInUse.load());
    // On Linux, writing 5 to clear_refs resets VmHWM, so the later reading reflects only this
    // measurement.
    std::ofstream("/proc/self/clear_refs") << "5"; // resets the resident high-water mark
    // The response's own pages are taken out of the baseline, so the resident growth includes the
    // response just as the heap peak does.
    const long rssBefore = kibOf("VmRSS:") - static_cast<long>(text.capacity() / 1024);
    std::size_t bound = 0;
    std::size_t records = 0;
    {
        auto response = TConversorJSON::LerRespostaOperacoes(std::move(text));
        bound = response.operations->Count();
        // This is taken while the reading's result is still alive, before it is destroyed at the
        // end of the block.
        records = bytesInUse.load() - base;
    }
    // bytesPeak was reset to the in-use level just before the reading, so this is the high-water
    // mark of that one reading above base.
    const double heapPeak = static_cast<double>(bytesPeak.load() - base);
    const long rssPeak = kibOf("VmHWM:");
    std::printf("response: %.1f MB, %zu operations bound\n", size / 1e6, bound);
    std::printf("peak heap (response + records): %.0f MB = %.2f x response; records alone "
                "%.2f x\n",
                heapPeak / 1e6, heapPeak / size, static_cast<double>(records) / size);
    std::printf("resident growth: %.0f MB = %.2f x response\n",
                (rssPeak - rssBefore) * 1024.0 / 1e6, (rssPeak - rssBefore) * 1024.0 / size);

    // Throughput.
    const std::string copy = make();
    const double binding = bestSeconds([&] {
        auto list = TConversorJSON::JSONToObjectList<TJSONResult>(copy);
        // An empty list means the reading failed. Aborting keeps a failed reading from being
        // reported as a fast one.
        if (list->Count() == 0) {
            std::abort();
        }
    });
    const double sax = bestSeconds([&] {
        // BaseReaderHandler accepts and ignores every event, so this times the tokenising alone,
        // with the same flags given below.
        rapidjson::BaseReaderHandler<> ignored;
        rapidjson::Reader reader;
        rapidjson::StringStream stream(copy.c_str());
        constexpr unsigned kOptions =
            rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;
        if (reader.Parse<kOptions>(stream, ignored).IsError()) {
            std::abort();
        }
    });
    const double dom = bestSeconds([&] {
        rapidjson::Document document;
        // This is the library's in-memory document parse, the yardstick for the factor of two
        // printed below.
        document.Parse(copy.c_str(), copy.size());
        if (document.HasParseError()) {
            std::abort();
        }
    });
    std::printf("binding:               %8.1f MB/s\n", size / 1e6 / binding);
    std::printf("RapidJSON reader only: %8.1f MB/s (binding takes %.2f x its time)\n",
                size / 1e6 / sax, binding / sax);
    std::printf("RapidJSON document:    %8.1f MB/s (binding takes %.2f x its time; target <= 2)\n",
                size / 1e6 / dom, binding / dom);
}

} // namespace

int main() {
    // The three cases are: few operations with many titles, many operations with few titles, and
    // the first again pretty-printed.
    measure(2000, 50);
    measure(20000, 20);
    measure(2000, 50, true);
    return 0;
}
