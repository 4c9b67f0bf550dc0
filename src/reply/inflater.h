#pragma once

#include "quillora/reply.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <zlib.h>

namespace quillora::reply {

// Decodes a gzip, zlib or bare deflate body as it arrives, never past a
// limit: it never asks zlib for more than one byte beyond the limit, so a
// body that would decode past it fails on the step that crosses it, however
// small its compressed size. The first two bytes tell the wrapper.
class Inflater final {
public:
    Inflater() = default;
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Appends what `input` decodes to to `out`: Failure::None, BodyTooLarge
    // when `out` would grow past `limit`, or BadCoding when the bytes are no
    // stream (a gzip member's CRC or length that does not match included).
    Failure Feed(std::string_view input, Bytes& out, std::int64_t limit);
    // Whether the bytes so far make a whole body: none at all, or ending
    // where a stream (the last gzip member) ends.
    bool Whole() const { return started_ ? ended_ : head_.empty(); }

private:
    Failure Inflate(std::string_view input, Bytes& out, std::int64_t limit);

    z_stream stream_{};
    bool started_ = false;
    bool bare_ = false;
    bool ended_ = false;
    std::string head_; // the first byte, until the second comes
    std::array<Bytef, 64 * 1024> buffer_{};
};

} // namespace quillora::reply
