#include "quillora/ntlm_message.h"

#include <algorithm>
#include <string_view>

namespace quillora::challenge {
namespace {

constexpr std::string_view kSignature{"NTLMSSP\0", 8};
constexpr std::uint32_t kChallengeType = 2;
// Signature, type, target name, flags, server challenge, reserved, target info.
constexpr std::size_t kFixedPart = 48;
constexpr std::uint16_t kAvEol = 0;
constexpr std::uint16_t kAvTimestamp = 7;

std::uint16_t U16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t U32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(U16(bytes, at)) |
           (static_cast<std::uint32_t>(U16(bytes, at + 2)) << 16);
}

// A length and offset pair; the bytes it points at, when they lie inside
// the message.
std::optional<std::span<const std::uint8_t>> Field(std::span<const std::uint8_t> message,
                                                   std::size_t at) {
    const std::size_t length = U16(message, at);
    const std::size_t offset = U32(message, at + 4);
    if (offset > message.size() || length > message.size() - offset) {
        return std::nullopt;
    }
    return message.subspan(offset, length);
}

} // namespace

std::optional<NtlmChallenge> ParseNtlmChallenge(std::span<const std::uint8_t> message) {
    if (message.size() < kFixedPart || message.size() > kMaxNtlmMessageBytes ||
        !std::equal(kSignature.begin(), kSignature.end(), message.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }) ||
        U32(message, 8) != kChallengeType) {
        return std::nullopt;
    }
    NtlmChallenge out;
    if (!Field(message, 12)) {
        return std::nullopt; // the target name, not needed but must fit
    }
    out.flags = U32(message, 20);
    std::copy_n(message.begin() + 24, 8, out.serverChallenge.begin());
    const std::optional<std::span<const std::uint8_t>> info = Field(message, 40);
    if (!info) {
        return std::nullopt;
    }
    // An NTLMv2 answer needs the target information: a list of pairs
    // (id, length, value) closed by an end-of-list pair.
    std::size_t at = 0;
    for (;;) {
        if (info->size() - at < 4) {
            return std::nullopt;
        }
        const std::uint16_t id = U16(*info, at);
        const std::size_t length = U16(*info, at + 2);
        at += 4;
        if (length > info->size() - at) {
            return std::nullopt;
        }
        if (id == kAvEol) {
            break;
        }
        if (id == kAvTimestamp) {
            if (length != 8) {
                return std::nullopt;
            }
            out.timestamp = static_cast<std::uint64_t>(U32(*info, at)) |
                            (static_cast<std::uint64_t>(U32(*info, at + 4)) << 32);
        }
        at += length;
    }
    out.targetInfo.assign(info->begin(), info->begin() + static_cast<std::ptrdiff_t>(at));
    return out;
}

} // namespace quillora::challenge
