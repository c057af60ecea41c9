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

std::size_t sizeOfSize(std::size_t size) {
    std::size_t octets = 1;
    while (size >= 0x80) {
        size >>= 7;
        ++octets;
    }
    return octets;
}

void writeSized(char* destination, std::string_view text) {
    auto* p = reinterpret_cast<unsigned char*>(destination);
    std::size_t size = text.size();
    while (size >= 0x80) {
        *p++ = static_cast<unsigned char>(size | 0x80u);
        size >>= 7;
    }
    *p++ = static_cast<unsigned char>(size);
    std::memcpy(p, text.data(), text.size());
}

} // namespace

TextRef TextArena::Store(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const std::size_t taken = sizeOfSize(text.size()) + text.size();
    if (taken >= kOwnBlock) {
        if (m_blocks.size() >= kMaxBlocks) {
            throw std::length_error("os textos recebidos passam do limite de 4 GiB em memória");
        }
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(taken));
        m_reserved += taken;
        writeSized(m_blocks.back().get(), text);
        return {static_cast<std::uint32_t>(m_blocks.size() << 16)};
    }
    if (m_capacity - m_used < taken) {
        if (m_blocks.size() >= kMaxBlocks) {
            throw std::length_error("os textos recebidos passam do limite de 4 GiB em memória");
        }
        const std::size_t size = std::max(m_next, taken);
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(size));
        m_reserved += size;
        m_current = m_blocks.size() - 1;
        m_used = 0;
        m_capacity = size;
        m_next = std::min(m_next * 2, kBlock);
    }
    writeSized(m_blocks[m_current].get() + m_used, text);
    const TextRef place{static_cast<std::uint32_t>(((m_current + 1) << 16) | m_used)};
    m_used += taken;
    return place;
}

} // namespace ctavrin::binding
