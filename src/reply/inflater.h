#pragma once

#include "quillora/reply.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <zlib.h>

namespace quillora::reply {

// Decodes a gzip or deflate body as it arrives, never past a limit: it never
// asks zlib for more than one byte beyond the limit, so a body that would
// decode past it fails on the step that crosses it, however small its
// compressed size.
class Inflater final {
public:
    // The content coding the answer names (RFC 9110 §8.4.1).
    enum class Coding {
        Gzip,    // one or more gzip members (RFC 1952 §2.2), nothing else
        Deflate, // one zlib stream (RFC 1950), or one bare deflate stream
                 // (RFC 1951), and nothing after it
    };

    explicit Inflater(Coding coding) : coding_(coding) {}
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Appends what `input` decodes to to `out`: Failure::None, BodyTooLarge
    // when `out` would grow past `limit`, or BadCoding when the bytes are no
    // stream of the coding (a gzip member's CRC or length that does not
    // match, and bytes after the end, included).
    Failure Feed(std::string_view input, text::ByteSet& out, std::int64_t limit);
    // Whether the bytes so far make a whole body: none at all, or ending
    // where a stream (the last gzip member) ends.
    bool Whole() const { return started_ ? ended_ : head_.empty(); }

private:
    Failure Inflate(std::string_view input, text::ByteSet& out, std::int64_t limit);

    Coding coding_;
    z_stream stream_{};
    bool started_ = false;
    bool ended_ = false;
    std::string head_; // the first byte, until the second comes
    std::array<Bytef, 64 * 1024> buffer_{};
};

} // namespace quillora::reply
