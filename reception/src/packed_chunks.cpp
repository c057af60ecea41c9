// Which units one packed statement carries: their rows placed in the chunks in order, as
// many whole units as the chunks and the statement's text allow.

#include "packed_rows.h"

#include <algorithm>

namespace ctavrin {

using namespace writes;

namespace {

// Whether the rows fit the chunks left after `used` (bytes in each chunk so far).
template <class Rows> bool place(const Rows& rows, std::vector<qsizetype>& used, int chunkBytes) {
    std::vector<qsizetype> next = used;
    // Rows fill the chunks in order: start from the last chunk in use.
    size_t chunk = 0;
    for (size_t k = 0; k < next.size(); ++k)
        if (next[k] > 0)
            chunk = k;
    for (const auto& row : rows) {
        while (chunk < next.size() && next[chunk] + row.data.size() > chunkBytes)
            ++chunk;
        if (chunk == next.size())
            return false;
        next[chunk] += row.data.size();
    }
    used = std::move(next);
    return true;
}

void addShapes(std::vector<int>& shapes, int shape) {
    if (std::find(shapes.begin(), shapes.end(), shape) == shapes.end())
        shapes.insert(std::upper_bound(shapes.begin(), shapes.end(), shape), shape);
}

} // namespace

BlockWriter::Packed BlockWriter::Packer::Pack(const std::vector<Unit>& units, size_t first,
                                              size_t limit) {
    Packed packed;
    const int chunkBytes = chunkBytesFor(m_maxMessageBytes);
    std::vector<qsizetype> used(kChunks, 0);
    std::vector<int> shapes;
    std::vector<Encoded> rows;
    int chunk = 0;
    for (size_t end = first; end < units.size() && packed.Units < limit; ++end) {
        bool packable = false;
        try {
            packable = encode(units[end], end, rows);
        } catch (const WriteError&) {
            // Refused before anything is sent: the units before it go first.
            if (end > first)
                break;
            throw;
        }
        std::vector<int> unitShapes = shapes;
        if (packable) {
            for (const Encoded& r : rows)
                addShapes(unitShapes, r.shape);
            packable = text(unitShapes).size() <= m_maxStatementChars;
        }
        if (!packable || !place(rows, used, chunkBytes))
            break;
        shapes = std::move(unitShapes);
        for (const Encoded& row : rows) {
            if (packed.Data[chunk].size() + row.data.size() > chunkBytes)
                ++chunk;
            packed.Data[chunk].append(row.data);
        }
        ++packed.Units;
    }
    if (packed.Units > 0)
        packed.Text = text(shapes);
    return packed;
}

std::unique_ptr<BlockWriter::Packer> makePacker(const BlockWriter& writer) {
    return std::make_unique<BlockWriter::Packer>(writer.MaxStatementChars, writer.MaxMessageBytes);
}

} // namespace ctavrin
