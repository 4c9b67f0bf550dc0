#pragma once

// An NTLM server's CHALLENGE message (the second of the three), read from
// its bytes as they came out of the proxy's token: the flags, the server's
// challenge, and the target information that an NTLMv2 answer is built on.
// Every offset and length is checked against the message, which is itself
// bounded; anything that does not add up makes the message unreadable.

#include "quillora/text.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace quillora::challenge {

// No real challenge comes near this; the token that carries it is bounded
// by the challenge grammar anyway.
inline constexpr std::size_t kMaxNtlmMessageBytes = 16 * 1024;

struct NtlmChallenge {
    std::uint32_t flags = 0;
    std::array<std::uint8_t, 8> serverChallenge{};
    // The AV pairs as sent, up to and including the end-of-list pair.
    text::ByteSet targetInfo;
    // The server's time (MsvAvTimestamp, a FILETIME), when it gave one.
    std::optional<std::uint64_t> timestamp;
};

std::optional<NtlmChallenge> ParseNtlmChallenge(std::span<const std::uint8_t> message);

} // namespace quillora::challenge
