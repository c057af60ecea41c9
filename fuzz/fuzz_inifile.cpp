// The settings-file reader over any file content: each of the five settings, and a key and
// section named by the content itself, read without fault.

#include "core/inifile.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The content goes to a file in memory that has no name in any folder, so that nothing is
// left behind however the process ends (a crash, a timeout, the fuzzer's time limit). The
// reader opens it by the path /proc/self/fd/N, which opens it anew at its start each time.
int memoryFile() {
    static const int fd = memfd_create("ctavrin-fuzz-ini", MFD_CLOEXEC);
    if (fd < 0) {
        std::abort();
    }
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = memoryFile();
    if (ftruncate(fd, 0) != 0) {
        std::abort();
    }
    for (std::size_t written = 0; written < size;) {
        const ssize_t n = pwrite(fd, data + written, size - written, static_cast<off_t>(written));
        if (n <= 0) {
            std::abort();
        }
        written += static_cast<std::size_t>(n);
    }

    const ctavrin::IniFile ini(QStringLiteral("/proc/self/fd/%1").arg(fd));
    const QString section = "Parametros do Sistema";
    for (const char* key : {"BaseUrl", "EmailAut", "PassAut", "HostTavrin", "BancoTavrin"}) {
        const QString value = ini.ReadString(section, key, "padrao");
        if (value.size() > ctavrin::IniFile::kMaxValueLength) {
            std::abort();
        }
    }
    const std::string inicio(reinterpret_cast<const char*>(data), size < 8 ? size : 8);
    static_cast<void>(ini.ReadString(
        QString::fromUtf8(inicio.data(), static_cast<qsizetype>(inicio.size())),
        QString::fromUtf8(inicio.data(), static_cast<qsizetype>(inicio.size())), {}));
    return 0;
}
