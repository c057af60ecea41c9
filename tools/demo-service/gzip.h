#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace ctavrin::demo {

// One gzip member (RFC 1952) at zlib's default level, written a part at a time: for a text
// too large to hold whole before it is compressed.
class GzipStream {
public:
    GzipStream();
    ~GzipStream();
    GzipStream(const GzipStream&) = delete;
    GzipStream& operator=(const GzipStream&) = delete;

    // Compresses the part after those written before.
    void write(std::string_view part);
    // Ends the member: the compressed data of every part written. Nothing is written after.
    std::string finish();

private:
    struct Deflater;
    std::unique_ptr<Deflater> m_deflater;
    std::string m_out;
};

// The text as one gzip member, at zlib's default level.
std::string gzipped(const std::string& text);

} // namespace ctavrin::demo
