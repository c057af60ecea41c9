// The packed row format: a unit's rows checked, given their shape numbers and encoded
// (packed_rows.h describes the format).

#include "packed_rows.h"

#include "block_statements.h"

#include <charconv>
#include <cmath>

namespace ctavrin {

using namespace writes;

BlockWriter::Packer::Packer(int maxStatementChars, int maxMessageBytes)
    : m_maxStatementChars(maxStatementChars), m_maxMessageBytes(maxMessageBytes) {}

BlockWriter::Packer::~Packer() = default;

// Must run whenever the tables' columns are read again, because the shapes and the cached
// statement texts hold column indexes from the previous reading.
void BlockWriter::Packer::Reset() {
    m_shapes.clear();
    m_shapeIndex.clear();
    m_texts.clear();
}

// Returns the row's shape number, adding a new shape when none matches. It returns -1 once
// kMaxShapes shapes exist, which keeps every shape number below 128 so it fits its one byte.
int BlockWriter::Packer::shapeIndex(const Row& row, const std::vector<int>& indexes) {
    // Most rows have the shape of one met before: it is found without building a key.
    for (size_t s = m_shapes.size(); s-- > 0;) {
        const Shape& shape = m_shapes[s];
        if (shape.table != row.Table || shape.indexes != indexes)
            continue;
        bool same = true;
        for (size_t i = 0; same && i < row.Values->size(); ++i)
            same = shape.kinds[i] == kindOf((*row.Values)[i].Value);
        if (same)
            return static_cast<int>(s);
    }
    const std::string key = shapeOf(row.Table, *row.Values, indexes);
    const auto found = m_shapeIndex.find(key);
    if (found != m_shapeIndex.end())
        return found->second;
    if (static_cast<int>(m_shapes.size()) >= kMaxShapes)
        return -1;
    Shape shape;
    shape.table = row.Table;
    shape.indexes = indexes;
    for (const FieldValue& v : *row.Values)
        shape.kinds.push_back(kindOf(v.Value));
    m_shapes.push_back(std::move(shape));
    const int index = static_cast<int>(m_shapes.size()) - 1;
    m_shapeIndex.emplace(key, index);
    return index;
}

namespace {

// False when the value is too long for its length's bytes.
bool appendField(QByteArray& data, const char* value, qsizetype size, int lengthBytes) {
    // A one-byte length holds up to 127 and a two-byte one up to 16383, written high base-128
    // digit first: a size of 300 gives bytes 2 and 44. Neither byte reaches 128.
    if (size > (lengthBytes == 1 ? 0x7F : 0x3FFF))
        return false;
    if (lengthBytes == 2)
        data.append(static_cast<char>(size >> 7));
    data.append(static_cast<char>(size & 0x7F));
    data.append(value, size);
    return true;
}

void appendNumber(QByteArray& data, long long value) {
    char text[24];
    // A long long has at most 20 characters, so its length always fits in one byte and appendField
    // never refuses it.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    appendField(data, text, end - text, 1);
}

} // namespace

// Encodes each row of the unit into rows, which is cleared first. A row that the table's Check
// refuses raises WriteError carrying the unit's and the row's positions. A value the format cannot
// carry, or a row longer than one chunk, makes it return false with rows only partly filled.
bool BlockWriter::Packer::encode(const Unit& unit, size_t unitIndex, std::vector<Encoded>& rows) {
    rows.clear();
    rows.reserve(unit.size());
    const int chunkBytes = chunkBytesFor(m_maxMessageBytes);
    for (size_t r = 0; r < unit.size(); ++r) {
        const Row& row = unit[r];
        std::vector<int> indexes;
        try {
            indexes = row.Table->Check(*row.Values);
        } catch (const Error& e) {
            throw WriteError(QString::fromStdString(e.what()), 0, unitIndex, static_cast<int>(r),
                             {});
        }
        const int shape = shapeIndex(row, indexes);
        if (shape < 0)
            return false;
        Encoded encoded;
        encoded.shape = shape;
        encoded.data.reserve(128);
        encoded.data.append(static_cast<char>(shape));
        for (size_t i = 0; i < row.Values->size(); ++i) {
            const QVariant& value = (*row.Values)[i].Value;
            const ColumnInfo& column = row.Table->Columns()[static_cast<size_t>(indexes[i])];
            switch (kindOf(value)) {
            case ValueKind::Null:
                break;
            case ValueKind::Integer:
                appendNumber(encoded.data, value.toLongLong());
                break;
            case ValueKind::Floating: {
                const double v = value.toDouble();
                // Negative zero is refused because a zero travels as mantissa 0 and exponent 0,
                // which carries no sign.
                if (!std::isfinite(v) || (v == 0 && std::signbit(v)))
                    return false;
                int exponent = 0;
                qint64 mantissa = 0;
                if (v != 0) {
                    // frexp gives a fraction in [0.5, 1), and scaling it by 2^53 makes it an exact
                    // integer. For 3.0 the fraction is 0.75 and the exponent 2, giving mantissa
                    // 6755399441055744 and exponent -51; 6755399441055744 * 2^-51 = 3.
                    const double fraction = std::frexp(v, &exponent);
                    mantissa = static_cast<qint64>(std::ldexp(fraction, 53));
                    exponent -= 53;
                    if (exponent < -1000 || exponent > 960)
                        return false;
                }
                appendNumber(encoded.data, mantissa);
                appendNumber(encoded.data, exponent);
                break;
            }
            case ValueKind::Text: {
                // A text bound for a blob column is not packed.
                if (column.Type == ColumnInfo::Kind::Blob)
                    return false;
                const QByteArray text = value.toString().toUtf8();
                if (!appendField(encoded.data, text.constData(), text.size(),
                                 lengthBytes(column, ValueKind::Text)))
                    return false;
                break;
            }
            }
        }
        // A row must fit one chunk whole, because rows are never split across chunks.
        if (encoded.data.size() > chunkBytes)
            return false;
        rows.push_back(std::move(encoded));
    }
    return true;
}

} // namespace ctavrin
