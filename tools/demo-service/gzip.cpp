/*
 * Compresses text into a single gzip member through a zlib deflate stream. write feeds each part
 * without flushing and appends zlib's output to m_out. finish flushes the end with the trailer and
 * hands m_out over, and gzipped does both for a whole text. Parts are written in order and finish
 * is called once; the ended flag rejects anything after.
 */
#include "gzip.h"

#include <zlib.h>

#include <stdexcept>

namespace ctavrin::demo {

struct GzipStream::Deflater {
    z_stream stream{};
    bool ended = false;

    // Feeds the text to zlib and appends what comes out.
    int feed(std::string_view text, int flush, std::string& out) {
        // zlib's next_in is not const, hence the cast.
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        stream.avail_in = static_cast<uInt>(text.size());
        char buffer[1 << 16];
        int result = Z_OK;
        // A buffer filled to its end may mean more output is pending, so deflate runs again until
        // it leaves room.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            result = deflate(&stream, flush);
            if (result == Z_STREAM_ERROR)
                throw std::runtime_error("demo service: zlib cannot compress the response");
            out.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
        return result;
    }
};

GzipStream::GzipStream() : m_deflater(std::make_unique<Deflater>()) {
    // 15 bits of window, plus 16: a gzip header and trailer around the deflate data.
    if (deflateInit2(&m_deflater->stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("demo service: zlib cannot start");
}

GzipStream::~GzipStream() {
    deflateEnd(&m_deflater->stream);
}

void GzipStream::write(std::string_view part) {
    if (m_deflater->ended)
        throw std::logic_error("demo service: gzip data written after its end");
    m_deflater->feed(part, Z_NO_FLUSH, m_out);
}

std::string GzipStream::finish() {
    if (m_deflater->ended)
        throw std::logic_error("demo service: gzip data ended twice");
    m_deflater->ended = true;
    // Z_STREAM_END comes only once all input and the gzip trailer are out.
    if (m_deflater->feed({}, Z_FINISH, m_out) != Z_STREAM_END)
        throw std::runtime_error("demo service: zlib cannot compress the response");
    return std::move(m_out);
}

std::string gzipped(const std::string& text) {
    GzipStream stream;
    stream.write(text);
    return stream.finish();
}

} // namespace ctavrin::demo
