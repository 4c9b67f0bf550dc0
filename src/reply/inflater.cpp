#include "inflater.h"

#include <algorithm>

namespace quillora::reply {

Inflater::~Inflater() {
    if (started_) {
        inflateEnd(&stream_);
    }
}

Failure Inflater::Feed(std::string_view input, text::ByteSet& out, std::int64_t limit) {
    if (started_) {
        return Inflate(input, out, limit);
    }
    const std::size_t take = std::min(2 - head_.size(), input.size());
    head_.append(input.substr(0, take));
    if (head_.size() < 2) {
        return Failure::None;
    }
    int windowBits = MAX_WBITS + 16; // gzip members only
    if (coding_ == Coding::Deflate) {
        // "deflate" names the zlib wrapper, whose two header bytes are a
        // multiple of 31 (RFC 1950 §2.2); some servers send the bare stream
        // without it, which the first bytes tell apart.
        const auto first = static_cast<unsigned char>(head_[0]);
        const auto second = static_cast<unsigned char>(head_[1]);
        const bool zlib = (first & 0x0f) == Z_DEFLATED && (first * 256 + second) % 31 == 0;
        windowBits = zlib ? MAX_WBITS : -MAX_WBITS;
    }
    if (inflateInit2(&stream_, windowBits) != Z_OK) {
        return Failure::BadCoding;
    }
    started_ = true;
    const Failure head = Inflate(head_, out, limit);
    if (head != Failure::None) {
        return head;
    }
    return Inflate(input.substr(take), out, limit);
}

Failure Inflater::Inflate(std::string_view input, text::ByteSet& out, std::int64_t limit) {
    // zlib takes no const input but does not write to it.
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream_.avail_in = static_cast<uInt>(input.size());
    for (;;) {
        if (ended_) {
            if (stream_.avail_in == 0) {
                return Failure::None;
            }
            // More after the end: only gzip goes on, with another member
            // (RFC 1952 §2.2); the reset keeps zlib reading gzip alone, so a
            // zlib or bare stream there fails. A deflate body is one stream.
            if (coding_ != Coding::Gzip || inflateReset(&stream_) != Z_OK) {
                return Failure::BadCoding;
            }
            ended_ = false;
        }
        const auto room = static_cast<uInt>(
            std::min<std::int64_t>(static_cast<std::int64_t>(buffer_.size()),
                                   limit - static_cast<std::int64_t>(out.size()) + 1));
        stream_.next_out = buffer_.data();
        stream_.avail_out = room;
        const int result = inflate(&stream_, Z_NO_FLUSH);
        const uInt produced = room - stream_.avail_out;
        // The limit first: it is crossed at the same byte however the input
        // was cut, while a broken stream further on may show in this step
        // or a later one.
        if (static_cast<std::int64_t>(out.size() + produced) > limit) {
            return Failure::BodyTooLarge;
        }
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
            return Failure::BadCoding;
        }
        out.insert(out.end(), buffer_.begin(), buffer_.begin() + produced);
        if (result == Z_STREAM_END) {
            ended_ = true;
        } else if (stream_.avail_out != 0) {
            return Failure::None; // all input taken, nothing held back
        }
    }
}

} // namespace quillora::reply
