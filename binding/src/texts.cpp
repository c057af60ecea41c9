#include "binding/texts.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace ctavrin::binding {

namespace {

// A place is the block's number from 1 in the upper 16 bits and the offset in it in the
// lower 16: blocks hold at most 64 KiB, and there are at most 65535 of them.
constexpr std::size_t kBlock = 65536;
constexpr std::size_t kMaxBlocks = 65535;
// A text this large, with its size, gets a block of its own, its offset 0.
constexpr std::size_t kOwnBlock = kBlock / 2;

std::size_t sizeOfSize(std::size_t pSize) {
    std::size_t octets = 1;
    while (pSize >= 0x80) {
        pSize >>= 7;
        ++octets;
    }
    return octets;
}

void writeSized(char* pDest, std::string_view pText) {
    auto* p = reinterpret_cast<unsigned char*>(pDest);
    std::size_t size = pText.size();
    while (size >= 0x80) {
        *p++ = static_cast<unsigned char>(size | 0x80u);
        size >>= 7;
    }
    *p++ = static_cast<unsigned char>(size);
    std::memcpy(p, pText.data(), pText.size());
}

} // namespace

TTextRef TTextArena::Store(std::string_view pText) {
    if (pText.empty()) {
        return {};
    }
    const std::size_t taken = sizeOfSize(pText.size()) + pText.size();
    if (taken >= kOwnBlock) {
        if (FBlocks.size() >= kMaxBlocks) {
            throw std::length_error("os textos recebidos passam do limite de 4 GiB em memória");
        }
        FBlocks.push_back(std::make_unique_for_overwrite<char[]>(taken));
        FReserved += taken;
        writeSized(FBlocks.back().get(), pText);
        return {static_cast<std::uint32_t>(FBlocks.size() << 16)};
    }
    if (FCapacity - FUsed < taken) {
        if (FBlocks.size() >= kMaxBlocks) {
            throw std::length_error("os textos recebidos passam do limite de 4 GiB em memória");
        }
        const std::size_t size = std::max(FNext, taken);
        FBlocks.push_back(std::make_unique_for_overwrite<char[]>(size));
        FReserved += size;
        FCurrent = FBlocks.size() - 1;
        FUsed = 0;
        FCapacity = size;
        FNext = std::min(FNext * 2, kBlock);
    }
    writeSized(FBlocks[FCurrent].get() + FUsed, pText);
    const TTextRef place{static_cast<std::uint32_t>(((FCurrent + 1) << 16) | FUsed)};
    FUsed += taken;
    return place;
}

} // namespace ctavrin::binding
