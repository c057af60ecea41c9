// The settings-file reader over any file content: each of the five settings, and a key and
// section named by the content itself, read without fault.

#include "inifile.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// One file per process, in the temporary folder, removed at exit.
const std::string& Caminho() {
    static const std::string caminho = [] {
        std::string modelo = "/tmp/ctavrin-fuzz-ini-XXXXXX";
        const int fd = mkstemp(modelo.data());
        if (fd < 0) {
            std::abort();
        }
        close(fd);
        std::atexit([] { std::remove(Caminho().c_str()); });
        return modelo;
    }();
    return caminho;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* arquivo = std::fopen(Caminho().c_str(), "wb");
    if (arquivo == nullptr) {
        std::abort();
    }
    std::fwrite(data, 1, size, arquivo);
    std::fclose(arquivo);

    const ctavrin::IniFile ini(QString::fromStdString(Caminho()));
    const QString secao = "Parametros do Sistema";
    for (const char* chave : {"BaseUrl", "EmailAut", "PassAut", "HostTavrin", "BancoTavrin"}) {
        const QString valor = ini.ReadString(secao, chave, "padrao");
        if (valor.size() > ctavrin::IniFile::MaxValueLength) {
            std::abort();
        }
    }
    const std::string inicio(reinterpret_cast<const char*>(data), size < 8 ? size : 8);
    static_cast<void>(ini.ReadString(
        QString::fromUtf8(inicio.data(), static_cast<qsizetype>(inicio.size())),
        QString::fromUtf8(inicio.data(), static_cast<qsizetype>(inicio.size())), {}));
    return 0;
}
