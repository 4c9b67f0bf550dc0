#pragma once

// The text layer: plain C++, no toolkit.
//
// Texts are byte strings in the GBK double-byte code page (code page 936).
// Lengths and positions count bytes; positions start at 1. The empty Text and
// a missing one are the same thing here: an empty std::string.
//
// Every operation that scans a Text steps by characters: a byte of 0x80 or
// above and the byte after it form one character, and a match is only tried
// where a character begins. That keeps an ASCII delimiter from matching the
// trail byte of a Chinese character (trail bytes run 0x40-0xFE, so "|" and
// "\\" can be trail bytes).

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillora::text {

using Text = std::string;
using TextView = std::string_view;

// Bytes as they came, in order: an HTTP reply's body, an NTLM challenge's
// target information.
using ByteSet = std::vector<std::uint8_t>;

// True when the byte starts a double-byte character.
constexpr bool IsLeadByte(unsigned char byte) {
    return byte >= 0x80;
}

// Position (1-based, from the start of the whole text) of the first match of
// `sought` tried at character starts from `start` on; -1 when there is none.
// A start of 1 or less means the first byte; a start past the last byte finds
// nothing. An empty `sought` matches at the first character start tried.
std::int64_t Find(TextView text, TextView sought, std::int64_t start = 1);

// `count` bytes from position `start` on, or as many as the text still holds.
// Empty when start is below 1 or past the last byte, or count is 0 or less.
Text Slice(TextView text, std::int64_t start, std::int64_t count);

// The parts one after another in a new Text.
Text Join(std::initializer_list<TextView> parts);

// Byte-for-byte equality; the empty Text equals only the empty Text.
inline bool Equal(TextView a, TextView b) {
    return a == b;
}

// A copy of `text` without any character equal to the single-byte `ch`.
Text DeleteCharacter(TextView text, char ch);

// The bytes before the first zero byte: what the program keeps of a reply.
Text FromByteSet(const ByteSet& bytes);

// A fatal condition found below the shell. The shell's dispatcher catches it
// and turns it into the runtime-error report; nothing else may swallow it.
class RuntimeError : public std::runtime_error {
public:
    RuntimeError(Text message, std::int32_t code)
        : std::runtime_error("quillora runtime error"), message_(std::move(message)), code_(code) {}

    // GBK bytes, shown verbatim in the report.
    const Text& Message() const { return message_; }
    // 0 stands for no code.
    std::int32_t Code() const { return code_; }

private:
    Text message_;
    std::int32_t code_;
};

inline constexpr std::int32_t kIndexAboveCountCode = 1;
inline constexpr std::int32_t kIndexBelowOneCode = 4;

// Memory for `bytes` bytes could not be had: "分配 <bytes> 字节内存失败!".
RuntimeError OutOfMemory(std::uint64_t bytes);

// A one-dimensional array of Texts, members numbered from 1. Every member
// access checks the index first; a bad index is a fatal runtime error that
// travels to the shell as a RuntimeError.
class TextArray final {
public:
    TextArray() = default;
    explicit TextArray(std::vector<Text> members) : members_(std::move(members)) {}

    std::int64_t Count() const { return static_cast<std::int64_t>(members_.size()); }

    // Throws RuntimeError code 4 below 1, code 1 above Count().
    const Text& At(std::int64_t index) const;

    void Append(Text member) { members_.push_back(std::move(member)); }

private:
    std::vector<Text> members_;
};

// Splits at every occurrence of `delimiter` found at a character start. Empty
// pieces before a leading delimiter or between adjacent ones are kept; the
// piece after the last delimiter is kept only when it is not empty; an empty
// text gives an array of no members.
TextArray Split(TextView text, TextView delimiter);

} // namespace quillora::text
