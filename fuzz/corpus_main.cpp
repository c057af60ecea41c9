// Runs a fuzz target once over every file of the corpus folders given on the command line,
// as a regression test: a crash, a sanitizer report or an abort fails it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    std::size_t arquivos = 0;
    for (int i = 1; i < argc; ++i) {
        std::vector<std::filesystem::path> caminhos;
        for (const auto& entrada : std::filesystem::directory_iterator(argv[i])) {
            if (entrada.is_regular_file()) {
                caminhos.push_back(entrada.path());
            }
        }
        std::sort(caminhos.begin(), caminhos.end());
        for (const auto& caminho : caminhos) {
            std::ifstream arquivo(caminho, std::ios::binary);
            const std::string dados((std::istreambuf_iterator<char>(arquivo)),
                                    std::istreambuf_iterator<char>());
            std::printf("%s\n", caminho.filename().c_str());
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(dados.data()),
                                   dados.size());
            ++arquivos;
        }
    }
    std::printf("%zu corpus files\n", arquivos);
    return arquivos > 0 ? 0 : 1;
}
