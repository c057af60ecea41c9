#pragma once
// Compact storage of the records' texts. A record keeps, for each text property, only a
// 32-bit place (TextRef) in an arena of texts (TextArena) that it shares: the binder gives
// every record of one reading the same arena, so a title costs its texts' bytes and four
// bytes a property, with no allocation of its own for each text.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace ctavrin::binding {

// Where one text stands in its arena; the default, zero, is the empty text.
struct TextRef {
    std::uint32_t m_place = 0;
};

// Texts, appended one after another into blocks of up to 64 KiB that never move, so a text
// read from the arena stays valid while the arena lives. A text is never freed by itself:
// one written over (a key repeated in an object) stays until the arena is released. Not for
// use from two threads at once.
class TextArena {
public:
    TextArena() = default;
    TextArena(const TextArena&) = delete;
    TextArena& operator=(const TextArena&) = delete;

    // Copies `text` into the arena. The empty text takes no room and gives TextRef{}. Throws
    // std::length_error when the arena's places run out (about 4 GiB of text).
    TextRef Store(std::string_view text);

    // The text at `text`, which Store of this arena gave.
    std::string_view Read(TextRef text) const {
        if (text.m_place == 0) {
            return {};
        }
        const auto* p = reinterpret_cast<const unsigned char*>(
            m_blocks[(text.m_place >> 16) - 1].get() + (text.m_place & 0xFFFFu));
        // The size before the bytes, seven bits an octet, lowest first.
        std::size_t size = 0;
        for (unsigned shift = 0;; shift += 7) {
            const unsigned char octet = *p++;
            size |= static_cast<std::size_t>(octet & 0x7Fu) << shift;
            if ((octet & 0x80u) == 0) {
                break;
            }
        }
        return {reinterpret_cast<const char*>(p), size};
    }

    // Bytes taken by blocks, for measures.
    std::size_t Reserved() const { return m_reserved; }

private:
    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::size_t m_current = 0;  // index of the block being filled, when m_capacity > 0
    std::size_t m_used = 0;     // bytes used in it
    std::size_t m_capacity = 0; // its size
    std::size_t m_next = 256;   // size of the next ordinary block
    std::size_t m_reserved = 0;
};

// The texts of one record: the arena it shares and the reading and writing of its places.
// A record created on its own makes an arena of its own at its first non-empty text.
class RecordTexts {
public:
    std::string_view Read(TextRef text) const {
        return text.m_place == 0 ? std::string_view() : m_arena->Read(text);
    }
    TextRef Store(std::string_view text) {
        if (text.empty()) {
            return {};
        }
        if (m_arena == nullptr) {
            m_arena = std::make_shared<TextArena>();
        }
        return m_arena->Store(text);
    }
    // Texts stored from now on go to `arena`, when the record holds no arena yet.
    void Share(const std::shared_ptr<TextArena>& arena) {
        if (m_arena == nullptr) {
            m_arena = arena;
        }
    }

private:
    std::shared_ptr<TextArena> m_arena;
};

} // namespace ctavrin::binding
