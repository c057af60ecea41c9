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
    std::size_t files = 0;
    for (int i = 1; i < argc; ++i) {
        std::vector<std::filesystem::path> paths;
        for (const auto& input : std::filesystem::directory_iterator(argv[i])) {
            if (input.is_regular_file()) {
                paths.push_back(input.path());
            }
        }
        std::sort(paths.begin(), paths.end());
        for (const auto& entry : paths) {
            std::ifstream file(entry, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(file)),
                                    std::istreambuf_iterator<char>());
            std::printf("%s\n", entry.filename().c_str());
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                   bytes.size());
            ++files;
        }
    }
    std::printf("%zu corpus files\n", files);
    return files > 0 ? 0 : 1;
}
