#pragma once

// The challenges of a proxy's Proxy-Authenticate fields (HTTP semantics,
// RFC 9110 sections 11.2, 11.3 and 11.7.1): several challenges in one field or in
// several fields, each a scheme followed by a token68 or by name=value
// parameters, values as tokens or quoted strings. Scheme and parameter
// names compare without regard to case, so they are kept in lower case.
//
// Every part is bounded: the number of challenges, of parameters, and the
// length of every name and value. A field that breaks the grammar or a
// bound makes the whole set unreadable: a client has no business guessing
// which of a proxy's offers it meant.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::challenge {

inline constexpr std::size_t kMaxChallenges = 16;
inline constexpr std::size_t kMaxParams = 32;
// A scheme or parameter name.
inline constexpr std::size_t kMaxNameBytes = 64;
// A parameter's value, or a token68: room for a Kerberos ticket with its
// group list, well below the head's own bound.
inline constexpr std::size_t kMaxValueBytes = 64 * 1024;

struct Param {
    std::string name;  // lower case
    std::string value; // quoted-pairs undone
};

struct Challenge {
    std::string scheme;  // lower case
    std::string token68; // empty when the challenge has parameters or nothing
    std::vector<Param> params;

    // The parameter's value, or nothing when the challenge has no such one.
    const std::string* Find(std::string_view name) const;
};

// All challenges of these field values, in order; nothing when any field
// is malformed or past a bound.
std::optional<std::vector<Challenge>> Parse(const std::vector<std::string>& fieldValues);

// Whether `list` (a comma-separated list of tokens, as Digest's qop) holds
// `token`, compared without regard to case.
bool ListHas(std::string_view list, std::string_view token);

} // namespace quillora::challenge
