#pragma once

// Packed writes. A statement carries its rows in Packed::kChunks text parameters of octets;
// each row is its shape number in one byte followed by its values, each value its byte
// length and its bytes: an integer in decimal, a text in UTF-8, a floating value as two
// integers m and e with value = m * 2^e (exact both ways). A length takes one byte, or two
// (in base 128, the high digit first) for a text whose column can hold more than 127 bytes.
// No byte of a shape number or a length reaches 128, so that a chunk is well-formed UTF-8
// throughout: the driver passes a text parameter through a UTF-8 decoding, which would
// change a stray byte above 127. A null value is part of the shape and travels as no
// bytes. The block's loop reads the rows back and inserts them with one INSERT per shape,
// so the statement's text does not grow with its rows.
//
// The row format is packed_rows.cpp, the block that reads it back packed_decoder.cpp, the
// rows' placement in the chunks packed_chunks.cpp, and the writes unit_writes.cpp.

#include "column_values.h"
#include "reception/block_writer.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace ctavrin {

// Rows packed for one statement, ahead of the write (see Packer).
struct BlockWriter::Packed {
    static constexpr int kChunks = 3;
    size_t Units = 0; // units carried, from the first one packed; 0 when it cannot be
    QString Text;     // the statement
    QByteArray Data[kChunks];
};

// Packs units for InsertUnits's statements. It touches no connection, so another thread
// may pack the next statement while this one is written; a packer is used by one thread
// at a time, and the tables' columns must not be read again meanwhile.
class BlockWriter::Packer {
public:
    Packer(int maxStatementChars, int maxMessageBytes);
    ~Packer();
    Packer(const Packer&) = delete;
    Packer& operator=(const Packer&) = delete;

    // Packs units[first] and those after it, as many as one statement holds and at most
    // `limit`. Units == 0 when units[first] is too large for one statement or holds a
    // value the packing cannot carry. A unit whose rows the tables refuse (an unknown
    // column, a text too long) raises WriteError when it is units[first]; otherwise
    // the statement ends before it.
    Packed Pack(const std::vector<Unit>& units, size_t first, size_t limit = SIZE_MAX);
    // Forgets what it learnt of the tables: their columns were read again.
    void Reset();
    bool HasLimits(int maxStatementChars, int maxMessageBytes) const {
        return m_maxStatementChars == maxStatementChars && m_maxMessageBytes == maxMessageBytes;
    }

private:
    // The table, columns and value kinds that rows of one shape number share.
    struct Shape {
        const TableColumnSet* table = nullptr;
        std::vector<int> indexes;
        std::vector<writes::ValueKind> kinds;
    };
    // A row in the packed format.
    struct Encoded {
        int shape = 0;
        QByteArray data;
    };
    int shapeIndex(const Row& row, const std::vector<int>& indexes);
    bool encode(const Unit& unit, size_t unitIndex, std::vector<Encoded>& rows);
    // The statement that reads back rows of these shapes (in increasing order).
    const QString& text(const std::vector<int>& shapes);

    int m_maxStatementChars;
    int m_maxMessageBytes;
    std::vector<Shape> m_shapes;
    std::unordered_map<std::string, int> m_shapeIndex;
    std::unordered_map<std::string, QString> m_texts;
};

// A packer with this writer's limits.
std::unique_ptr<BlockWriter::Packer> makePacker(const BlockWriter& writer);

// Writes the units that `packed` carries, units[first] the first of them, as InsertUnits
// would have; `packed` came from Pack(units, first, ...) on a packer of this writer's, the
// tables' columns unchanged since. Returns how many units it wrote.
size_t writePacked(BlockWriter& writer, const std::vector<BlockWriter::Unit>& units, size_t first,
                   const BlockWriter::Packed& packed, const std::function<void(size_t)>& sending);

namespace writes {

constexpr int kChunks = BlockWriter::Packed::kChunks;
// Shape numbers a statement may use: each takes one byte below 128.
constexpr int kMaxShapes = 100;

// Bytes of a value's length: two for a text that may be longer than 127 bytes.
inline int lengthBytes(const ColumnInfo& column, ValueKind kind) {
    if (kind != ValueKind::Text)
        return 1;
    const int chars = textChars(column);
    const bool bytes = column.Type == ColumnInfo::Kind::Text && column.CountsBytes;
    return (bytes ? chars : chars * kBytesPerChar) <= 0x7F ? 1 : 2;
}

// Bytes a chunk may hold under the limit of a statement's parameters.
inline int chunkBytesFor(int maxMessageBytes) {
    return maxMessageBytes / kChunks - 16;
}

} // namespace writes

} // namespace ctavrin
