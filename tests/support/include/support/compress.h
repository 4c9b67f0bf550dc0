#pragma once

// Bodies compressed for real, as a server sends them. Plain C++ and zlib, so
// the checks without Qt use it too.

#include <string>
#include <string_view>

namespace quillora::testsupport {

enum class Stream {
    Gzip, // one gzip member (RFC 1952)
    Zlib, // a zlib stream (RFC 1950), what "deflate" names
    Bare, // a bare deflate stream (RFC 1951), what some servers send as "deflate"
};

// `data` as one whole stream of `kind`; aborts if zlib cannot make it.
std::string Compress(std::string_view data, Stream kind);

// The same for any byte container with data() and size() (QByteArray).
template <typename Bytes>
requires requires(const Bytes& bytes) {
    bytes.data();
    bytes.size();
}
Bytes Compress(const Bytes& data, Stream kind) {
    const std::string out =
        Compress(std::string_view(data.data(), static_cast<std::size_t>(data.size())), kind);
    return Bytes(out.data(), static_cast<decltype(data.size())>(out.size()));
}

} // namespace quillora::testsupport
