/*
 * Compresses a byte string in a single deflate call at best compression. Kind selects a gzip, zlib
 * or raw deflate stream. Any zlib failure prints a message to stderr and aborts, so a returned
 * string is always a finished stream.
 */
#include "support/compress.h"

#include <cstdio>
#include <cstdlib>
#include <zlib.h>

namespace quillora::testsupport {

std::string Compress(std::string_view data, Stream kind) {
    // MAX_WBITS plus 16 asks zlib for a gzip wrapper, plain MAX_WBITS for a zlib wrapper, and a
    // negative value for raw deflate with no wrapper.
    const int windowBits = kind == Stream::Gzip   ? MAX_WBITS + 16
                           : kind == Stream::Zlib ? MAX_WBITS
                                                  : -MAX_WBITS;
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        std::fprintf(stderr, "deflateInit2 failed\n");
        std::abort();
    }
    // deflateBound sizes the buffer so one Z_FINISH call can complete. The string is then cut to
    // total_out.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    // zlib takes no const input but does not write to it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        std::fprintf(stderr, "deflate did not finish\n");
        std::abort();
    }
    return out;
}

} // namespace quillora::testsupport
